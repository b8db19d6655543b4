// Rules of the input window's callsign lookup (texts in CP932).
#include "core/LookupRules.h"

#include "core/Helpers.h"
#include "engine/LogRecords.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace nubrix {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Cuts trailing blanks by the CP932 rule, but at the front only single-byte blanks.
std::string trimmed(std::string_view s)
{
    s = cp932::trimRight(s);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    return std::string(s);
}

// The view is bounded by the field's width, so a field filled to its last byte needs no
// terminator.
std::string column(const char* p, std::size_t width)
{
    return std::string(cp932::trimRight(std::string_view(p, width)));
}

// "&Q．" .. "&U．": the letter and the full-width full stop.
std::string historyPrefix(int i) { return std::string("&") + char('Q' + i) + "\x81\x44"; }

} // namespace

std::string LookupKey(std::string_view callsign, bool dxChecked, int tableVersion)
{
    // The callsign ends at its first NUL; without one, find gives npos and substr takes it whole.
    if (dxChecked && tableVersion != 3)
        return cp932::padRight(callsign.substr(0, callsign.find('\0')), 20);
    return BaseCallsign(callsign);
}

// "ABC/1" passes with length 3; "A/1" fails on its digit, "ABCD" on its length, and "/P" or an
// empty entry because nothing stands before the separator.
bool IsSuffixEntry(std::string_view entry)
{
    for (std::size_t i = 0; i < 3 && i < entry.size(); ++i)
        if (isDigit(entry[i]))
            return false;
    const auto end = entry.find_first_of(" /");
    const std::size_t len = end == std::string_view::npos ? entry.size() : end;
    return len > 0 && len <= 3;
}

// With Ctrl "JA1" gives 4 and "ABC" gives 1; wildcards make these 6 and 3, and give 2 without
// Ctrl. Digits are looked for before the key is normalised, so in the key as typed.
int PartialSearchMode(std::string& key, bool ctrl)
{
    int mode = 0;
    if (ctrl) {
        mode = 1;
        for (std::size_t i = 0; i < 3 && i < key.size(); ++i)
            if (isDigit(key[i]))
                mode = 4;
    }
    if (WildcardNormalise(key))
        mode += 2;
    return mode;
}

// The chosen list moves to the front and the other two keep their order; values other than 1 and 2
// give the plain order.
std::array<int, 3> SeekOrder(int hitf)
{
    switch (hitf) {
    case 1: return {1, 0, 2};
    case 2: return {2, 0, 1};
    default: return {0, 1, 2};
    }
}

UserHit SplitUserRecord(const UserListRecord& r)
{
    UserHit h;
    h.Key = column(r.Col1, sizeof r.Col1);
    h.Name = column(r.Col2, sizeof r.Col2);
    h.Code = column(r.Col3, sizeof r.Col3);
    h.Qth = column(r.Col4, sizeof r.Col4);
    h.NqslUser = static_cast<unsigned char>(r.Col5[0]) == 127;
    // Skipping the mark byte leaves one byte less to read, which keeps the cut inside the field.
    h.Remarks = h.NqslUser ? column(r.Col5 + 1, sizeof r.Col5 - 1) : column(r.Col5, sizeof r.Col5);
    return h;
}

// "Tokyo GL:PM95UX" gives "PM95UX" and before "Tokyo"; "GL:PM95ux" gives "PM95", as the fifth
// character is not a capital. The before text is set even when no locator is returned.
std::string GridLocatorIn(std::string_view text, std::string* before)
{
    const auto at = text.find("GL:");
    if (before)
        *before = at == std::string_view::npos ? std::string(text) : std::string(cp932::trimRight(text.substr(0, at)));
    if (at == std::string_view::npos)
        return {};
    const std::string_view rest = text.substr(at + 3);
    // The trim also turns down four bytes that end in a blank, such as "PM9 ".
    if (rest.size() < 4 || cp932::trimRight(rest.substr(0, 4)).size() < 4)
        return {};
    // Counted from the 'G', the 8th character: the locator's fifth.
    const bool six = rest.size() >= 6 && rest[4] >= 'A' && rest[4] <= 'Z';
    return std::string(cp932::cut(rest, six ? 6 : 4));
}

std::string HitPanelText(std::string_view title, const UserHit& hit)
{
    std::string text = std::string(cp932::trimRight(title)) + "\x81\x46"; // "："
    // The first "20" counts: remarks "ok 2024" of an nQSL user leave "24" after the quote.
    const auto at = hit.Remarks.find("20");
    if (hit.NqslUser && at != std::string::npos)
        return text +
            "\x81\x9a"
            "nQSL_user"
            "\x81\x9a"
            "'" +
            hit.Remarks.substr(at + 2);
    return text + hit.Remarks;
}

std::string HitHint(const UserHit& hit)
{
    std::string s = hit.Key + " " + hit.Name + " " + hit.Code + " " + hit.Qth + " " + hit.Remarks;
    int breaks = 0;
    for (std::size_t i = 0; i < s.size() && breaks < 2; ++i) {
        // A double-byte character is passed over whole, so only single-byte ones are compared with
        // the line breaks. A CR LF pair uses up both replacements.
        if (cp932::isLeadByte(static_cast<unsigned char>(s[i]))) {
            ++i;
            continue;
        }
        if (s[i] == '\n' || s[i] == '\r') {
            s[i] = ' ';
            ++breaks;
        }
    }
    return cp932::cut(s, 200);
}

std::string AllHitsEntry(const UserHit& hit) { return cp932::padRight(hit.Qth, 22) + " | " + hit.Remarks; }

std::string SpeedCaption(int index, int count) { return std::to_string(index) + "/" + std::to_string(count); }

// With three hits the index runs 1, 2, 3, 1; without hits it is 0.
int NextHitIndex(int index, int count) { return count <= 0 ? 0 : index >= count ? 1 : index + 1; }

std::string CallMemoLine(std::string_view call, std::string_view name, std::string_view code, std::string_view qth,
                         std::string_view remarks)
{
    // Padding lets a callsign shorter than four bytes be compared; an empty one becomes all blanks
    // and gives no line.
    const std::string padded = cp932::padRight(call, 20);
    if (padded.compare(0, 4, "    ") == 0)
        return {};
    std::string line = "'";
    const std::pair<std::string_view, std::size_t> cols[] = {
        {call, 6}, {name, 12}, {code, 6}, {qth, 28}, {remarks, 54}};
    for (const auto& [text, width] : cols)
        line += cp932::padRight(cp932::cut(text, width), width);
    line.erase(cp932::trimRight(line).size());
    return line + "\r\n";
}

// write may take only part of the line, so the loop goes on from where it stopped. After a failure
// the part already written stays in the file. The result of close counts too, since a write error
// can show up there.
bool AppendCallMemoFile(const std::string& path, const std::string& line)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    return ::close(fd) == 0 && done == line.size();
}

bool AddQthHistory(std::array<std::string, 5>& captions, std::string_view code, std::string_view qth)
{
    const std::string c = trimmed(code);
    if (c.size() <= 1 || trimmed(qth).empty())
        return false;
    const std::string padded = cp932::padRight(c, 6);
    // The code starts at byte 4, after '&', the letter and the two-byte full stop. Comparing it
    // padded keeps "12" from matching "123".
    for (const auto& cap : captions)
        if (cap.size() >= 4 && cap.compare(4, 6, padded) == 0)
            return false;
    // Runs from the bottom up, so each caption is copied before it is overwritten, and the oldest
    // drops out. The prefix belongs to the place, not the entry: "&Q．" becomes "&R．" one place
    // down.
    for (int i = 4; i > 0; --i)
        captions[i] = captions[i - 1].size() >= 4 ? historyPrefix(i) + captions[i - 1].substr(4) : std::string();
    captions[0] = historyPrefix(0) + padded + trimmed(qth);
    return true;
}

void QthHistoryEntry(std::string_view caption, std::string& code, std::string& qth)
{
    // The size tests come first because substr throws when it starts past the end; a short caption
    // gives empty texts.
    code = caption.size() > 4 ? trimmed(caption.substr(4, 6)) : std::string();
    qth = caption.size() > 10 ? trimmed(cp932::cut(caption.substr(10), 54)) : std::string();
}

std::string MemberNote(const QStringList& members, std::string_view baseKey, bool& oneWay)
{
    oneWay = false;
    if (members.size() <= 10000)
        return {};
    std::string key = trimmed(baseKey);
    if (key.empty())
        return {};
    const auto find = [&](const std::string& k) {
        const QString q = fromCp932(k);
        // Starts at 1 because entry 0 is the edition. The mark added to the key makes the match
        // exact: "JA1AB," does not find "JA1ABC,".
        for (qsizetype i = 1; i < members.size(); ++i)
            if (members[i].startsWith(q))
                return true;
        return false;
    };
    const std::string edition = toCp932(members.front());
    // Tried before the "-" form, so a callsign listed both ways gets the member note and oneWay
    // stays false.
    if (find(key + ",")) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "\x81\x40\x81\x79JARL.mDAT %s\x94\xc5\x81\x7a", edition.c_str());
        return buf;
    }
    if (find(key + "-")) {
        oneWay = true;
        char buf[160];
        std::snprintf(buf, sizeof buf, "\x81\x69JARL.mDAT %s\x94\xc5 1Way\x8b\xc7\x81\x6a", edition.c_str());
        return buf;
    }
    return {};
}

// Accepts LF or CR LF line ends. One malformed line makes the whole list empty, not just that
// entry.
QStringList LoadMemberFile(const QString& path)
{
    QFile f(path);
    // A member list is a few megabytes; anything far larger is not one.
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() > (64 << 20) || !f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    const QByteArray all = f.readAll();
    for (QByteArray line : all.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines << fromCp932(std::string_view(line.constData(), std::size_t(line.size())));
    }
    // The newline at the end of the file leaves an empty last line, which the key check below
    // would reject.
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    if (lines.isEmpty() || lines[0].size() != 10)
        return {};
    // A key is 2 to 21 characters long, its closing "," or "-" included; MemberNote searches for
    // that mark.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& k = lines[i];
        if (k.size() < 2 || k.size() > 21 || !(k.endsWith(QLatin1Char(',')) || k.endsWith(QLatin1Char('-'))) ||
            k.contains(QLatin1Char(' ')))
            return {};
    }
    // The version is taken out while the keys are sorted, or it could end up among them;
    // MemberNote expects it first.
    const QString version = lines.takeFirst();
    lines.sort();
    lines.prepend(version);
    return lines;
}

} // namespace nubrix
