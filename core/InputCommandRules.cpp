// Rules of the input window's commands without widgets.
#include "core/InputCommandRules.h"

#include "core/InputWindowKeys.h"
#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

#include <QStringList>
#include <algorithm>

namespace nubrix {

// Reads the first two digits as a number and looks up its range: 2501 gives 25, which lies in 22
// to 27, so 3. Numbers in no range (0, 10 to 17, 48 and up) give 1, as does a code that does not
// start with two digits.
int CallAreaDigitOfCode(const std::string& code)
{
    int n = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        if (i >= code.size() || code[i] < '0' || code[i] > '9')
            return 1;
        n = n * 10 + (code[i] - '0');
    }
    struct Span {
        int From, To, Digit;
    };
    static constexpr Span table[] = {{1, 1, 8},   {2, 7, 7},   {8, 9, 0},   {18, 21, 2}, {22, 27, 3},
                                     {28, 30, 9}, {31, 35, 4}, {36, 39, 5}, {40, 47, 6}};
    for (const Span& s : table)
        if (n >= s.From && n <= s.To)
            return s.Digit;
    return 1;
}

// Tries in turn the portable area, a call that is a lone digit, the area1 list, the digit in third
// place and last ownArea, held to 0 to 9. When the earlier steps find nothing, JH4ABC gives 4.
int AreaCodeStartArea(const std::string& call, int classTag, const std::string& area1, int ownArea)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    int area = isPortable(call.c_str());
    // A lone digit overrides the result of isPortable, but only for a classTag up to 4.
    if (classTag <= 4 && call.size() == 1 && digit(call[0]))
        area = call[0] - '0';
    if (area >= 0 && area <= 9)
        return area;
    if (PrefixInList(call, area1))
        return 1;
    if (call.size() < 3 || !digit(call[2]) || cp932::isTrailAt(call, 2))
        return std::clamp(ownArea, 0, 9);
    return call[2] - '0';
}

QString PortableLocationText(const std::string& code, const QString& name)
{
    // Code 2501 with name X gives %%/3 X#2501%%, as arg leaves a doubled percent sign alone. Name
    // and code go in with one call, so a %3 inside the name is not taken for a placeholder.
    return QStringLiteral("%%/%1 %2#%3%%").arg(CallAreaDigitOfCode(code)).arg(name, QString::fromLatin1(code.c_str()));
}

// Takes offset off the whole part only and keeps the fraction as typed: 1294.500 with offset 1200
// gives 94.500, and 145 with offset 0 gives 145.000.
std::optional<std::string> RigFrequencyText(const QString& freq, long offset)
{
    const QString t = freq.trimmed();
    qsizetype i = 0;
    // isDigit also accepts full-width digits, hence the ASCII test.
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 0x80)
        ++i;
    if (i == 0 || i > 9)
        return std::nullopt;
    QString fraction = t.mid(i);
    if (fraction.isEmpty())
        fraction = QStringLiteral(".000");
    if (fraction[0] != QLatin1Char('.') || fraction.size() < 2)
        return std::nullopt;
    bool fractionNonZero = false;
    for (qsizetype k = 1; k < fraction.size(); ++k) {
        if (!fraction[k].isDigit() || fraction[k].unicode() >= 0x80)
            return std::nullopt;
        fractionNonZero = fractionNonZero || fraction[k] != QLatin1Char('0');
    }
    const long long mhz = t.left(i).toLongLong() - offset;
    // A whole part of 0 needs a fraction above zero: 0.475 passes, 0.000 does not.
    if (mhz < 0 || (mhz == 0 && !fractionNonZero))
        return std::nullopt;
    return std::to_string(mhz) + fraction.toStdString();
}

std::optional<std::array<QString, kPasteLines>> SplitPasteLines(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Just one closing line break is forgiven; a second one counts as a further line.
    if (t.endsWith(QLatin1Char('\n')))
        t.chop(1);
    // Counting first keeps a huge clipboard from being split for nothing.
    if (t.count(QLatin1Char('\n')) != kPasteLines - 1)
        return std::nullopt;
    const QStringList parts = t.split(QLatin1Char('\n'));
    std::array<QString, kPasteLines> lines;
    // split keeps empty lines, so after the count above parts has exactly kPasteLines entries.
    for (int i = 0; i < kPasteLines; ++i)
        lines[std::size_t(i)] = parts[i];
    return lines;
}

std::optional<QChar> UnpasteableCharacter(const std::array<QString, kPasteLines>& lines)
{
    for (const QString& line : lines) {
        bool lineOk = true;
        // The line is converted once as a whole; single characters are tried only when that fails,
        // to find the one to report.
        cp932::fromUtf8(line.toStdString(), &lineOk);
        for (QChar c : line) {
            // CP932 holds nothing beyond the basic plane.
            if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.isSurrogate())
                return c;
            bool ok = true;
            if (!lineOk)
                cp932::fromUtf8(QString(c).toStdString(), &ok);
            if (!ok)
                return c;
        }
    }
    return std::nullopt;
}

QString FilterPastedLine(int item, const QString& line, int byteLimit, bool spaceToSlash)
{
    // Feeds the line through the typing rules key by key. Dates and times are typed over their
    // empty template, other items into an empty text, and what is left in edit is the result.
    EditState edit;
    if (item == 2 || item == 3) {
        edit.Text = QString::fromLatin1(item == 2 ? kEmptyDate : kEmptyTime);
        for (QChar c : line)
            (void)(item == 2 ? TypeDateKey(edit, c) : TypeTimeKey(edit, c));
        return edit.Text;
    }
    TypingContext ctx;
    ctx.Item = item;
    ctx.ByteLimit = byteLimit;
    ctx.SpaceToSlash = spaceToSlash;
    for (QChar c : line)
        (void)TypeItemKey(ctx, edit, c);
    return edit.Text;
}

std::optional<QString> CutQthAtPrefecture(const QString& name)
{
    // The order matters: 京都府宇治市 is cut after 府 and gives 京都府, while trying 都 first would stop at
    // 京都.
    for (const char16_t mark : {u'府', u'県', u'都', u'道'}) {
        const qsizetype at = name.indexOf(QChar(mark));
        if (at >= 0)
            return name.left(at + 1);
    }
    return std::nullopt;
}

} // namespace nubrix
