/*
 * Works out what the input window's fields should hold, using only the values passed in and no
 * widgets. TypeItemKey, TypeDateKey and TypeTimeKey change an EditState in place and tell the
 * caller whether the key was used; a dropped key leaves the state as it was. Free text is limited
 * by its CP932 byte length through InsertWithinBytes, while dates and times are typed over a fixed
 * shape. The other functions convert date and time texts, apply report patterns, find the next
 * field and read or write window positions. Several return an empty optional when the input gives
 * no answer.
 */
#include "core/InputWindowKeys.h"

#include "core/Helpers.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace nubrix {

namespace {

// ASCII digits only; QChar::isDigit would also accept full-width ones.
bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isAsciiAlnum(QChar c)
{
    return isAsciiDigit(c) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
        (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

// Half-width kana keys become the Latin key at their place, a-z upper case.
QChar normalised(QChar key)
{
    // These characters are single bytes in CP932, and the key mapping works on that byte in place.
    if (key.unicode() >= 0xFF61 && key.unicode() <= 0xFF9F) {
        std::string b = toCp932(QString(key));
        if (b.size() == 1) {
            NormalizeCallsignKey(b[0]);
            return QChar::fromLatin1(b[0]);
        }
        return key;
    }
    if (key >= QLatin1Char('a') && key <= QLatin1Char('z'))
        return key.toUpper();
    return key;
}

// Puts the text in its fixed shape: the template's characters where the
// text is short, the rest cut.
QString shaped(const QString& text, const char* shape, int length)
{
    QString t = text.left(length);
    // The template is padded to the full length so that the fill loop cannot read past its end.
    // With a shape of "  /  /  ", the text "12" becomes "12/  /  ".
    const QString tpl = QString::fromLatin1(shape).leftJustified(length, QLatin1Char(' '));
    while (t.size() < length)
        t.append(tpl.at(t.size()));
    return t;
}

} // namespace

int ByteLength(const QString& text) { return static_cast<int>(toCp932(text).size()); }

// A limit of 0 or less means no limit. Text that fits is returned as it is, without a round trip
// through CP932.
QString CutToBytes(const QString& text, int limit)
{
    if (limit <= 0)
        return text;
    const std::string bytes = toCp932(text);
    if (static_cast<int>(bytes.size()) <= limit)
        return text;
    return fromCp932(cp932::cut(bytes, static_cast<std::size_t>(limit)));
}

void InsertWithinBytes(EditState& edit, const QString& text, int limit)
{
    QString rest = edit.Text;
    int at = std::clamp(edit.Caret, 0, static_cast<int>(rest.size()));
    // The selection goes first, so its bytes count as room: 5 bytes with 3 selected and a limit of
    // 6 leave room for 4. Only the new text is cut, not what was there.
    if (edit.HasSelection()) {
        at = std::clamp(edit.SelStart, 0, static_cast<int>(rest.size()));
        rest.remove(at, edit.SelLength);
    }
    QString take = text;
    if (limit > 0) {
        const int room = limit - ByteLength(rest);
        take = room > 0 ? CutToBytes(text, room) : QString();
    }
    rest.insert(at, take);
    edit.Text = rest;
    edit.Caret = at + static_cast<int>(take.size());
    edit.SelStart = -1;
    edit.SelLength = 0;
}

// Refuses or alters the key by item, then tries it on a copy, so a key without room leaves the
// edit untouched.
KeyOutcome TypeItemKey(const TypingContext& ctx, EditState& edit, QChar key)
{
    if (key == QLatin1Char('\r') || key == QLatin1Char('\n') || key == QChar(0x1B))
        return KeyOutcome::Dropped;
    if (key == QLatin1Char('\b'))
        return ctx.Item == 10 ? KeyOutcome::Dropped : KeyOutcome::Pass;
    if (key.unicode() < 0x20)
        return KeyOutcome::Pass;
    if (ctx.Item <= 10) {
        key = normalised(key);
        // Tested after the mapping, so a kana key that became a Latin letter still gets through.
        if (ctx.Item <= 9 && key.unicode() > 'z')
            return KeyOutcome::Dropped;
    }
    if (ctx.Item == 1 && key == QLatin1Char(' ') && ctx.SpaceToSlash && ctx.WindowNo <= 6)
        key = QLatin1Char('/');
    if (ctx.Item == 6 && key == QLatin1Char(' '))
        return KeyOutcome::Dropped;
    // The letter was made upper case above; here Shift lowers it, except at the very start of the
    // text.
    if (ctx.Item == 10 && ctx.Shift && edit.Caret > 0 && key >= QLatin1Char('A') && key <= QLatin1Char('Z'))
        key = key.toLower();
    EditState next = edit;
    if (ctx.Overwrite && !next.HasSelection() && next.Caret < next.Text.size())
        next.Text.remove(next.Caret, 1);
    // Taken after the overwritten character is gone; otherwise typing A over an A would look like
    // a key without room.
    const QString before = next.Text;
    InsertWithinBytes(next, QString(key), ctx.ByteLimit);
    if (next.Text == before)
        return KeyOutcome::Dropped; // no room: the text stays as it was
    edit = next;
    return KeyOutcome::Changed;
}

KeyOutcome TypeDateKey(EditState& edit, QChar key)
{
    if (!isAsciiDigit(key))
        return KeyOutcome::Dropped;
    int p = edit.HasSelection() ? edit.SelStart : edit.Caret;
    // Columns 2 and 5 hold the separators. A digit typed at 2 lands in 3, and one typed at 1
    // leaves the caret at 3.
    if (p == 2 || p == 5)
        ++p;
    if (p < 0 || p >= 8)
        return KeyOutcome::Dropped;
    QString t = shaped(edit.Text, kEmptyDate, 8);
    t[p] = key;
    edit.Text = t;
    edit.Caret = p + 1;
    if (edit.Caret == 2 || edit.Caret == 5)
        ++edit.Caret;
    edit.SelStart = -1;
    edit.SelLength = 0;
    return KeyOutcome::Changed;
}

KeyOutcome TypeTimeKey(EditState& edit, QChar key)
{
    int p = edit.HasSelection() ? edit.SelStart : edit.Caret;
    if (p == 2)
        ++p;
    if (p < 0 || p >= 6)
        return KeyOutcome::Dropped;
    // Columns 0 to 4 take digits around the separator at 2; column 5 takes the zone letter J, U or
    // Z in either case.
    if (p < 5) {
        if (!isAsciiDigit(key))
            return KeyOutcome::Dropped;
    } else {
        key = key.toUpper();
        if (key != QLatin1Char('J') && key != QLatin1Char('U') && key != QLatin1Char('Z'))
            return KeyOutcome::Dropped;
    }
    QString t = shaped(edit.Text, kEmptyTime, 6);
    t[p] = key;
    edit.Text = t;
    edit.Caret = p + 1;
    if (edit.Caret == 2)
        ++edit.Caret;
    edit.SelStart = -1;
    edit.SelLength = 0;
    return KeyOutcome::Changed;
}

DateTimeTexts NowDateTime(int mode, bool zulu, std::int64_t unixSeconds)
{
    const int kind = mode <= 0 ? 1 : zulu ? 103 : 101;
    const std::string text = NowText(kind, std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds)));
    // The date and the time come back in one text, parted by a tab.
    const auto tab = text.find('\t');
    return {QString::fromLatin1(text.substr(0, tab).c_str()), QString::fromLatin1(text.substr(tab + 1).c_str())};
}

std::optional<DateTimeTexts> ConvertShownDateTime(const QString& date, const QString& time, int mode, bool zulu)
{
    const std::string d = date.toLatin1().toStdString(), t = time.toLatin1().toStdString();
    auto st = ParseQsoDateTime(d, t);
    if (!st)
        return std::nullopt;
    // Anything but J, even a missing letter, is read as UTC. With a local zone nine hours ahead,
    // 24/01/01 08:30J in mode 1 with zulu becomes 23/12/31 23:30Z.
    const char letter = t.size() > 5 ? t[5] : ' ';
    if (letter == 'J' && mode > 0) {
        if (!ConvertLocalUtc(*st, true))
            return std::nullopt;
    } else if (letter != 'J' && mode <= 0) {
        if (!ConvertLocalUtc(*st, false))
            return std::nullopt;
    }
    const char zone = mode <= 0 ? 'J' : zulu ? 'Z' : 'U';
    return DateTimeTexts{QString::asprintf("%.2d/%.2d/%.2d", st->year % 100, st->month, st->day),
                         QString::asprintf("%.2d:%.2d%c", st->hour, st->minute, zone)};
}

bool DateTimeAcceptable(const QString& date, const QString& time)
{
    // Padding on the left makes a short or empty text start with a blank, and that is accepted
    // without parsing; otherwise both must form a valid date and time.
    const QString d = date.rightJustified(8, QLatin1Char(' ')), t = time.rightJustified(6, QLatin1Char(' '));
    if (d.startsWith(QLatin1Char(' ')) || t.startsWith(QLatin1Char(' ')))
        return true;
    return ParseQsoDateTime(d.toLatin1().toStdString(), t.toLatin1().toStdString()).has_value();
}

// Entries look like "CW,RTTY=599;SSB=59". The first one naming the mode exactly wins and gives at
// most four characters after the equals sign.
std::optional<QString> RstPatternFor(const QString& mode, const std::string& setRst)
{
    const QString m = mode.trimmed();
    if (m.isEmpty())
        return std::nullopt;
    const QStringList entries = fromCp932(setRst).split(QLatin1Char(';'));
    for (const QString& entry : entries) {
        const int eq = static_cast<int>(entry.indexOf(QLatin1Char('=')));
        if (eq < 0)
            continue;
        const QStringList modes = entry.left(eq).split(QLatin1Char(','));
        for (const QString& one : modes)
            if (one.trimmed() == m)
                return entry.mid(eq + 1, 4);
    }
    return std::nullopt;
}

QString ApplyRstPattern(const QString& rst, const QString& pattern)
{
    QString out = rst;
    for (int i = 0; i < pattern.size(); ++i) {
        // A star keeps the character already there: "47" with "5*9" becomes "579".
        if (pattern.at(i) == QLatin1Char('*'))
            continue;
        while (out.size() <= i)
            out.append(QLatin1Char(' '));
        out[i] = pattern.at(i);
    }
    while (out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

// Returns 15 when no item is left. Without skip it is simply the next item; with skip, from 3 with
// stops at 5 and 9 it is 5.
int NextStopItem(int from, const std::array<bool, 16>& enterStops, bool skip)
{
    int i = from;
    for (int n = 0; n < 14; ++n) {
        ++i;
        if (i >= 15)
            return 15;
        if (!skip || enterStops[static_cast<std::size_t>(i)])
            return i;
    }
    return 15;
}

// Returns 0 when no stop lies before the item.
int PreviousStopItem(int from, const std::array<bool, 16>& enterStops)
{
    for (int i = from - 1; i >= 1; --i)
        if (enterStops[static_cast<std::size_t>(i)])
            return i;
    return 0;
}

WindowXY ParseWindowXY(const std::string& text)
{
    WindowXY xy;
    if (text.empty() || static_cast<unsigned char>(text[0]) <= ' ')
        return xy;
    const char* c = text.c_str();
    long v[3] = {0, 0, 0};
    // Missing numbers stay 0, and anything after a number is skipped up to the comma: "12px,40"
    // gives 12, 40 and 0.
    for (int i = 0; i < 3 && *c; ++i) {
        char* end = nullptr;
        v[i] = std::strtol(c, &end, 10);
        c = end;
        while (*c && *c != ',')
            ++c;
        if (*c == ',')
            ++c;
    }
    xy.HasPosition = true;
    xy.Left = static_cast<int>(v[0]);
    xy.Top = static_cast<int>(v[1]);
    xy.Flags = static_cast<std::uint32_t>(v[2]);
    return xy;
}

std::string FormatWindowXY(int left, int top, std::uint32_t flags)
{
    // Flags are written signed, so 0xFFFFFFFF becomes -1, which ParseWindowXY turns back into the
    // same bits.
    return std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(static_cast<int>(flags));
}

std::optional<bool> DxFromCallsign(const QString& callsign, const std::string& area2)
{
    const QString call = callsign.trimmed().left(20);
    // An empty result means it cannot be told yet: the call needs three characters, the first two
    // ASCII letters or digits, and a digit somewhere. For "JA1" the prefix looked up is "JA".
    if (call.size() < 3 || !isAsciiAlnum(call.at(0)) || !isAsciiAlnum(call.at(1)))
        return std::nullopt;
    bool digit = false;
    for (QChar c : call)
        digit = digit || isAsciiDigit(c);
    if (!digit)
        return std::nullopt;
    return IsPrefixUnlisted(call.left(2).toLatin1().toStdString(), area2);
}

} // namespace nubrix
