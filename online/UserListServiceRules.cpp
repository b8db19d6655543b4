/*
 * Pure text functions on byte strings, with no shared state and no network or window access.
 * Server pages go through a few private helpers that find a marker, cut at a byte limit, turn
 * breaks into CR and strip tags. PageDateText picks the date out of a version page, and its result
 * is the newDate that CheckListVersion compares with the open list. The rest builds form bodies,
 * checks an own entry before it is sent and picks a server from a tick count.
 */
#include "online/UserListServiceRules.h"

#include "online/HttpText.h"
#include "platform/MessageBox.h"
#include "platform/text/Cp932.h"

#include <cstdint>

namespace nubrix {

namespace {

// Japanese literals here are UTF-8 while the texts they are searched in or joined to are CP932, so
// an unconverted one would never match.
std::string sj(const char* utf8) { return cp932::fromUtf8(utf8); }

std::string replaceAll(std::string text, std::string_view from, std::string_view to)
{
    // The search resumes behind the inserted text. Replacing "\n" by "\r\n" would otherwise find
    // its own "\n" again and never end.
    for (std::size_t at = FindSjis(text, from); at != std::string::npos; at = FindSjis(text, from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string normaliseBreaks(std::string_view text)
{
    // CR LF is first reduced to LF, or the second step would turn it into CR CR LF.
    return replaceAll(replaceAll(std::string(text), "\r\n", "\n"), "\n", "\r\n");
}

// At most n bytes, never half a character.
std::string cutTo(std::string_view text, std::size_t n) { return cp932::cut(text, n); }

std::string afterMarkerUpTo(std::string_view text, std::string_view marker, std::string_view end, std::size_t limit)
{
    const std::size_t at = FindSjis(text, marker);
    if (at == std::string_view::npos)
        return {};
    // The limit is applied before the end mark is sought, so an end mark beyond it, or none at
    // all, gives up to limit bytes.
    std::string part = cutTo(text.substr(at + marker.size()), limit);
    if (const std::size_t stop = FindSjis(part, end); stop != std::string::npos)
        part.resize(stop);
    return part;
}

// Text from marker (found at byte minAt or later), CR LF removed, the given
// breaks made CR, tags stripped.
std::string answerFrom(std::string_view page, std::initializer_list<std::string_view> markers, std::size_t minAt,
                       std::initializer_list<std::string_view> breaks)
{
    std::size_t at = std::string_view::npos;
    // The order of markers decides, not their position: the first one that occurs anywhere is
    // taken. If it lies before minAt the answer is empty, and no later occurrence is tried.
    for (std::string_view m : markers) {
        at = FindSjis(page, m);
        if (at != std::string_view::npos)
            break;
    }
    if (at == std::string_view::npos || at < minAt)
        return {};
    std::string part = cutTo(page.substr(at), 2048);
    part = replaceAll(replaceAll(part, "\r", ""), "\n", "");
    // Breaks must become CR before StripTags runs, which would delete them like other tags and
    // join the lines.
    for (std::string_view b : breaks)
        part = replaceAll(part, b, "\r");
    return StripTags(part);
}

} // namespace

int ListDateValue(std::string_view text)
{
    // A number that is missing stays 0, so text without digits gives 0.
    int numbers[3] = {0, 0, 0};
    std::size_t i = 0;
    for (int& n : numbers) {
        while (i < text.size() && (text[i] < '0' || text[i] > '9'))
            ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            n = n * 10 + (text[i++] - '0');
    }
    // "2024/03/15" gives 2024000 + 93 + 15 = 2024108. Month and day add at most 403, less than the
    // 1000 between years, so values compare in date order.
    return numbers[0] * 1000 + numbers[1] * 31 + numbers[2];
}

std::optional<std::string> PageDateText(std::string_view page, bool mirror)
{
    const std::string text = normaliseBreaks(page);
    std::size_t from = 0;
    if (mirror) {
        from = FindSjis(text, "NUBRIX_");
        if (from == std::string::npos)
            return std::nullopt;
    }
    const std::size_t at = FindSjis(text, "20", from);
    if (at == std::string::npos)
        return std::nullopt;
    return cutTo(std::string_view(text).substr(at), 10);
}

VersionCheck CheckListVersion(std::string_view currentTitle, std::string_view newDate)
{
    VersionCheck v;
    const std::size_t at = FindSjis(currentTitle, "20");
    const std::string current = at == std::string_view::npos ? std::string() : cutTo(currentTitle.substr(at), 10);
    // With no open list the value is 0, so any date with a value above 0 counts as newer. Equal
    // dates count as up to date.
    const int currentValue = current.empty() ? 0 : ListDateValue(current);
    if (currentValue >= ListDateValue(newDate)) {
        v.StatusText = sj("現在使用中のユーザーリストは最新版なので、\r\rダウンロードする必要はありません。");
        return v;
    }
    v.Newer = true;
    v.StatusText = sj("新しいユーザーリストがダウンロードできます。\r\r現在（") +
        (current.empty() ? sj("？") : current) + sj("版）→（") + std::string(newDate) + sj("版）");
    return v;
}

DownloadAnswer ParseDownloadAnswer(std::string_view answer)
{
    DownloadAnswer a;
    // A message wins over "EditOk=" when the answer holds both.
    if (FindSjis(answer, "Mess:") != std::string_view::npos) {
        a.kind = DownloadAnswer::Message;
        std::string text = cutTo(answer.substr(FindSjis(answer, "Mess:") + 5), 256);
        text = replaceAll(text, "<BR>", "\r");
        if (const std::size_t end = FindSjis(text, "</P>"); end != std::string::npos)
            text.resize(end);
        a.Text = text;
        return a;
    }
    const std::size_t ok = FindSjis(answer, "EditOk=");
    if (ok == std::string_view::npos)
        return a;
    const std::string text = cutTo(answer.substr(ok + 7), 256);
    // The path counts only if its "<BR>" lies within the 256 bytes kept; otherwise the result is
    // NoPath with empty Text.
    const std::size_t br = FindSjis(text, "<BR>");
    if (br == std::string::npos) {
        a.kind = DownloadAnswer::NoPath;
        return a;
    }
    a.kind = DownloadAnswer::Path;
    a.Text = text.substr(0, br);
    return a;
}

std::string LoginCheckUrl(std::string_view url)
{
    const std::size_t scheme = url.find("://");
    const std::size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t pathStart = url.find('/', hostStart);
    if (pathStart == std::string_view::npos)
        return std::string(url);
    // "host/a/b.txt" becomes "host/a/". Without a second slash in the path the whole URL is
    // returned.
    const std::size_t dirEnd = url.find('/', pathStart + 1);
    return std::string(url.substr(0, dirEnd == std::string_view::npos ? url.size() : dirEnd + 1));
}

std::string StripTags(std::string_view in)
{
    std::string text(in);
    for (;;) {
        // A plain byte search works on CP932, as neither bracket can be the second byte of a
        // character. Each pass removes at least one byte, so the loop ends; a bracket without its
        // partner stays in the text.
        const std::size_t open = text.find('<');
        const std::size_t close = text.find('>');
        if (open == std::string::npos || close == std::string::npos)
            return text;
        // A ">" before the first "<" ends a deletion that runs backwards: the
        // classic loop deletes nothing then and would never end.
        if (close < open) {
            text.erase(close, 1);
            continue;
        }
        text.erase(open, close - open + 1);
    }
}

StatusPage ParseStatusPage(std::string_view page)
{
    StatusPage s;
    std::string text = normaliseBreaks(page);
    text = replaceAll(text, "\r\n", "");
    // Source line breaks are gone by now, so these CRs mark the displayed lines, and the fields
    // below end at them.
    text = replaceAll(text, "<BR>", "\r");
    text = afterMarkerUpTo(text, "<P>", "</P>", 4048);
    s.Text = StripTags(text);
    auto field = [&](const char* label) {
        // A label that is not on the page gives an empty field.
        std::string v = afterMarkerUpTo(s.Text, sj(label), "\r", 256);
        return v;
    };
    s.SecretQuestion = field("秘密の質問：");
    s.SecretAnswer = field("秘密の回答：");
    return s;
}

std::string SecretAnswerText(std::string_view page)
{
    // The marker phrase itself stays at the head of the answer.
    return answerFrom(page, {sj("以下のとおり")}, 20, {"<BR>", "<br>"});
}

std::string EntryAnswerText(std::string_view page)
{
    // The text starts at the body tag, which StripTags then removes. Adjoining table cells end up
    // on separate lines.
    return answerFrom(page, {"<BODY", "<body"}, 11, {"<BR>", "<br>", "</TD><TD>"});
}

std::string DownloadAuthBody(bool mirror, std::string_view callsign)
{
    // The callsign is converted to EUC first, so the percent codes stand for EUC bytes.
    return std::string("mode=downloader&sever=") + (mirror ? "qxj5&idCallx=" : "zyx4&idCallx=") +
        UrlEncode(SjisToEuc(callsign));
}

std::string SecretBody(std::string_view question, std::string_view answer)
{
    return "mode=setKeyw&ques=" + UrlEncode(SjisToEuc(question)) + "&anser=" + UrlEncode(SjisToEuc(answer));
}

std::string EntryBody(std::string_view code, std::string_view name, std::string_view qth, std::string_view remarks)
{
    return "mode=addUser&code=" + UrlEncode(SjisToEuc(code)) + "&name=" + UrlEncode(SjisToEuc(name)) +
        "&qth=" + UrlEncode(SjisToEuc(qth)) + "&rmks=" + UrlEncode(SjisToEuc(remarks));
}

std::optional<EntryRefusal> CheckOwnEntry(std::string_view name, std::string_view code, std::string_view remarks2)
{
    const std::string caption = sj("ユーザーリストへの登録");
    // Steps by whole characters, so that a second byte is never taken for a lead byte. A lead byte
    // at the very end is passed over as a single byte.
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (!cp932::isLeadByte(c) || i + 1 >= name.size()) {
            ++i;
            continue;
        }
        // Bytes 0x87 0x40 give 0x8740, the first refused code. The message then opens with the
        // name from that character on.
        const unsigned code2 = c << 8 | static_cast<unsigned char>(name[i + 1]);
        if ((code2 >= 0x8740 && code2 <= 0x878F) || (code2 >= 0xED40 && code2 <= 0xFC4F))
            return EntryRefusal{
                std::string(name.substr(i)) +
                    sj("\r\r環境依存文字は文字が化けてしまいますので、ホームページから登録してください。"),
                caption, MB_ICONWARNING};
        i += 2;
    }
    if (name.empty())
        return EntryRefusal{sj("お名前を登録してください。姓だけでもOKです。\r\rハンドルネームだけではNG"), caption,
                            MB_ICONERROR};
    // The limit is in bytes: six double-byte characters make 12 and pass.
    if (name.size() >= 13)
        return EntryRefusal{sj("氏名は12バイトまでです。"), std::string(name), MB_ICONINFORMATION};
    // An empty code is accepted only with at least 12 bytes of remarks.
    if (code.empty() && remarks2.size() < 12)
        return EntryRefusal{
            sj("ご自分のQTH情報を登録したくない場合は、\r\rRemarks２にグリッドロケーターやコメントを記入してください"),
            caption, MB_ICONERROR};
    return std::nullopt;
}

bool MainServerByTick(std::int32_t ticks)
{
    // The choice changes at most every 3 ticks: 27 gives 9, the main server, and 15 gives 5, the
    // mirror. From 0 up, six of ten steps pick the main server. A negative count gives -9 to 0, of
    // which only 0 does.
    const int r = (ticks / 3) % 10;
    return (r >= 0 && r <= 4) || r == 9;
}

} // namespace nubrix
