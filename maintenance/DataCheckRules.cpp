// The QSO data checker's rules: the nine checks, the walk and the report.
#include "maintenance/DataCheckRules.h"

#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace nubrix {

namespace {

// A text as CP932 (the sources are UTF-8).
std::string jp(const char* utf8) { return cp932::fromUtf8(utf8); }

// Bytes of the character at i of s.
std::size_t charSize(std::string_view s, std::size_t i)
{
    return cp932::isLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

std::size_t characterCount(std::string_view s)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += charSize(s, i))
        ++n;
    return n;
}

// The character starts of a callsign (at most 20 bytes).
struct CallChars {
    explicit CallChars(std::string_view call) : text(call)
    {
        for (std::size_t i = 0; i < call.size() && count < 21; i += charSize(call, i))
            start[count++] = std::uint8_t(i);
        start[count] = std::uint8_t(call.size());
    }
    std::string_view at(std::size_t k) const { return text.substr(start[k], std::size_t(start[k + 1] - start[k])); }
    bool digitAt(std::size_t k) const
    {
        const std::string_view c = at(k);
        return c.size() == 1 && c[0] >= '0' && c[0] <= '9';
    }
    std::string_view text;
    std::uint8_t start[22] = {};
    std::size_t count = 0;
};

bool inRange(char c, char lo, char hi) { return c >= lo && c <= hi; }

// The finding texts, in CP932 once.
struct FindingTexts {
    std::string badDate = jp("不正な日付または時間"), order = jp("日付・時間順でない"), rst = "HisRST==",
                myRst = ", MyRST==", fullBlankCode = jp("コードが全角スペース"),
                noCode = jp("存在しないコード=="), masterDiff = jp("マスターデータとの不一致=="),
                noBand = jp("認識できないバンド=="), comma = jp("周波数にカンマ=="), mode = jp("変なモード=="),
                qsl = jp("QSL欄が空白"), areaCode = jp("エリア番号とJCC/Gコードの不一致=="),
                portable = jp("移動エリアが/P=="), domestic = jp("変な国内局=="),
                control = jp("化け文字（&H01～&H1F）あり"), split = jp("化け文字（漢字分断）あり"),
                fullBlank = jp("　");
};

const FindingTexts& texts()
{
    static const FindingTexts t;
    return t;
}

bool digitalReport(std::string_view r)
{
    return r.size() == 3 && ((r[0] == '+' && inRange(r[1], '0', '4')) || (r[0] == '-' && inRange(r[1], '0', '3'))) &&
        inRange(r[2], '0', '9');
}
bool cwReport(std::string_view r)
{
    return r.size() == 3 && inRange(r[0], '3', '5') && inRange(r[1], '1', '9') && inRange(r[2], '5', '9');
}
bool phoneReport(std::string_view r)
{
    return (r.size() == 2 || (r.size() == 3 && r[2] == '+')) && inRange(r[0], '3', '5') && inRange(r[1], '1', '9');
}

int twoDigits(const char* p)
{
    if (!inRange(p[0], '0', '9') || !inRange(p[1], '0', '9'))
        return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

std::string_view trimmed(const QsoRecord& q, int item) { return cp932::trimRight(ItemView(q, item)); }

// Call area of a domestic callsign; -1 when it cannot be told.
int callArea(const CallChars& call, const std::string& area1)
{
    for (std::size_t i = 0; i < call.count; ++i) {
        if (call.at(i) != "/")
            continue;
        int digit = -1;
        for (std::size_t j = i + 1; j < call.count; ++j)
            if (call.digitAt(j))
                digit = call.at(j)[0] - '0';
        if (digit >= 0)
            return digit;
        break;
    }
    if (call.count >= 2 && area1.find(call.text.substr(0, call.start[2])) != std::string::npos)
        return 1;
    return call.count >= 3 && call.digitAt(2) ? call.at(2)[0] - '0' : -1;
}

// Characters of want (up to its first '*' or blank) that have no equal at
// the same place in have.
std::size_t differingCharacters(std::string_view want, std::string_view have)
{
    want = want.substr(0, std::min(want.find('*'), want.find(' ')));
    std::size_t differ = 0, h = 0;
    for (std::size_t w = 0; w < want.size();) {
        const std::size_t wn = charSize(want, w);
        const std::size_t hn = h < have.size() ? charSize(have, h) : 0;
        differ += hn == 0 || have.substr(h, hn) != want.substr(w, wn);
        w += wn;
        h += hn;
    }
    return differ;
}

// The date and time as the number ccyymmddhhmm in JST; -1 when invalid.
long long dateTimeNumberJst(std::string_view date, std::string_view time)
{
    if (date.size() < 8 || time.size() < 5 || date[2] != '/' || date[5] != '/' || time[2] != ':')
        return -1;
    const int yy = twoDigits(&date[0]), mm = twoDigits(&date[3]), dd = twoDigits(&date[6]);
    const int hh = twoDigits(&time[0]), mi = twoDigits(&time[3]);
    if (yy < 0 || mm < 1 || mm > 12 || dd < 1 || hh < 0 || hh > 23 || mi < 0 || mi > 59)
        return -1;
    int year = (yy > 51 ? 1900 : 2000) + yy;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    auto monthDays = [](int y, int m) {
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return days[m - 1] + (m == 2 && leap ? 1 : 0);
    };
    if (dd > monthDays(year, mm))
        return -1;
    int month = mm, day = dd, hour = hh;
    // Only 'J' marks a JST time; everything else was logged in UTC.
    if (time.size() < 6 || time[5] != 'J') {
        hour += 9;
        if (hour >= 24) {
            hour -= 24;
            if (++day > monthDays(year, month)) {
                day = 1;
                if (++month > 12) {
                    month = 1;
                    ++year;
                }
            }
        }
    }
    return (((year * 100LL + month) * 100 + day) * 100 + hour) * 100 + mi;
}

} // namespace

unsigned EffectiveCheckSet(unsigned set)
{
    set &= kAllDataChecks;
    return set ? set : kCheckDateTime;
}

CheckSetting ParseCheckSetting(const std::string& text)
{
    CheckSetting s;
    const std::size_t comma = text.find(',');
    const long set = StrToLong(text.substr(0, comma).c_str());
    s.Set = set > 0 ? unsigned(set) & kAllDataChecks : 0;
    if (comma != std::string::npos) {
        const long start = StrToLong(text.substr(comma + 1).c_str());
        s.Start = start >= 1 && start < 100000000 ? int(start) : 1;
    }
    return s;
}

std::string FormatCheckSetting(unsigned set, int start) { return std::to_string(set) + "," + std::to_string(start); }

std::string EffectiveModeLists(const std::string& stored)
{
    return characterCount(stored) < 12 ? std::string(kDefaultModeLists) : stored;
}

int PrefectureArea(int p)
{
    static const struct {
        int From, To, Area;
    } table[] = {{1, 1, 8},   {2, 7, 7},   {8, 9, 0},   {10, 17, 1}, {18, 21, 2},
                 {22, 27, 3}, {28, 30, 9}, {31, 35, 4}, {36, 39, 5}, {40, 47, 6}};
    for (const auto& r : table)
        if (p >= r.From && p <= r.To)
            return r.Area;
    return -1;
}

std::string DateTimeKeyJst(const std::string& date, const std::string& time)
{
    const long long key = dateTimeNumberJst(date, time);
    return key < 0 ? std::string() : std::to_string(key);
}

std::string_view DataCheckReport::operator[](std::size_t i) const
{
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
    return std::string_view(text_).substr(starts_[i], end - 1 - starts_[i]);
}

void DataCheckReport::Add(std::initializer_list<std::string_view> pieces)
{
    starts_.push_back(text_.size());
    for (const std::string_view p : pieces)
        text_.append(p);
    text_ += '\0';
}

void DataCheckReport::AddFinding(int n, std::string_view what, std::initializer_list<std::string_view> value)
{
    starts_.push_back(text_.size());
    char head[16] = "No.";
    const auto end = std::to_chars(head + 3, head + sizeof head - 1, n).ptr;
    *end = '\t';
    text_.append(head, std::size_t(end + 1 - head));
    text_.append(what);
    for (const std::string_view p : value)
        text_.append(p);
    text_ += '\0';
}

QsoChecker::QsoChecker(const DataCheckOptions& options, MasterNameLookup lookup)
    : options_(options), lookup_(std::move(lookup)), lastKey_(99999999999999LL)
{
    options_.Set = EffectiveCheckSet(options_.Set);
    const std::size_t semi = options_.ModeLists.find(';');
    digital_ = options_.ModeLists.substr(0, semi);
    if (semi != std::string::npos)
        cw_ = options_.ModeLists.substr(semi + 1);
}

void QsoChecker::Check(int n, const QsoRecord& q, std::vector<std::string>& out)
{
    DataCheckReport report;
    Check(n, q, report);
    for (std::size_t i = 0; i < report.size(); ++i)
        out.emplace_back(report[i]);
}

void QsoChecker::Check(int n, const QsoRecord& q, DataCheckReport& out)
{
    const FindingTexts& say = texts();
    const unsigned set = options_.Set;
    const bool dx = (q.Flags & kFlagDx) != 0;
    const std::string_view call = trimmed(q, ItCall);
    const CallChars callChars(call);
    const std::string_view code = trimmed(q, ItCode);

    if (set & kCheckDateTime) {
        const long long key = dateTimeNumberJst(ItemView(q, ItDate), ItemView(q, ItTime));
        if (key < 0)
            out.AddFinding(n, say.badDate);
        else {
            if (key > lastKey_)
                out.AddFinding(n, say.order);
            lastKey_ = key;
        }
    }
    if (set & kCheckRst) {
        const std::string_view mode = trimmed(q, ItMode);
        const std::string_view his = trimmed(q, ItHis), my = trimmed(q, ItMy);
        bool (*rule)(std::string_view) = phoneReport;
        if (!mode.empty() && digital_.find(mode) != std::string::npos)
            rule = digitalReport;
        else if (!mode.empty() && cw_.find(mode) != std::string::npos)
            rule = cwReport;
        if (!rule(his) || !rule(my))
            out.AddFinding(n, say.rst, {his, say.myRst, my});
    }
    if ((set & kCheckCode) && code.find_first_not_of(' ') < 4 && lookup_) {
        std::string name;
        if (!lookup_(std::string(code), name)) {
            if (code.find(say.fullBlank) != std::string_view::npos)
                out.AddFinding(n, say.fullBlankCode);
            else
                out.AddFinding(n, say.noCode, {code});
        } else if (code[0] >= '0' && code[0] <= '4') {
            if (differingCharacters(name, ItemView(q, ItQTH)) > 1)
                out.AddFinding(n, say.masterDiff, {trimmed(q, ItQTH)});
        }
    }
    if (set & kCheckFreq) {
        const std::string_view freq = trimmed(q, ItFreq);
        char text[64];
        const std::size_t len = std::min(freq.size(), sizeof text - 1);
        std::memcpy(text, freq.data(), len);
        text[len] = 0;
        if (FreqPCheck(text) == 16)
            out.AddFinding(n, say.noBand, {freq});
        if (freq.find(',') != std::string_view::npos)
            out.AddFinding(n, say.comma, {freq});
    }
    if (set & kCheckMode) {
        const std::string_view mode = trimmed(q, ItMode);
        if (mode.size() < 2 || !inRange(mode[0], 'A', 'Z'))
            out.AddFinding(n, say.mode, {mode});
    }
    if ((set & kCheckQsl) && (q.QSL[1] == ' ' || q.QSL[1] == '\0'))
        out.AddFinding(n, say.qsl);
    if ((set & kCheckAreaCode) && !dx) {
        const int area = callArea(callChars, options_.Area1);
        const int pref = code.size() >= 2 ? twoDigits(code.data()) : -1;
        const int codeArea = pref >= 0 ? PrefectureArea(pref) : -1;
        if (area >= 0 && codeArea >= 0 && area != codeArea)
            out.AddFinding(n, say.areaCode, {call});
    }
    if ((set & kCheckPortable) && call.size() >= 2 && call.compare(call.size() - 2, 2, "/P") == 0)
        out.AddFinding(n, say.portable, {call});
    if ((set & kCheckCall) && !dx) {
        const std::string_view first = callChars.count ? callChars.at(0) : std::string_view();
        const bool known = first == "7" || first == "8" || first == "J";
        if (!known || callChars.count < 3 || !callChars.digitAt(2))
            out.AddFinding(n, say.domestic, {call});
    }

    // Broken text over the items joined by commas: a control character, or
    // a double-byte character cut in two (its trail missing or below 0x40).
    for (int item = ItCall; item <= ItRemarks2; ++item) {
        const std::string_view t = ItemView(q, item);
        for (std::size_t i = 0; i < t.size(); ++i) {
            const auto c = static_cast<unsigned char>(t[i]);
            if (c < 0x20) {
                out.AddFinding(n, say.control);
                return;
            }
            if (cp932::isLeadByte(c)) {
                // Past the text comes the joining comma.
                if (i + 1 >= t.size() || static_cast<unsigned char>(t[i + 1]) < 0x40) {
                    out.AddFinding(n, say.split);
                    return;
                }
                ++i;
            }
        }
    }
}

std::vector<std::string> DataCheckHeader()
{
    return {jp("※以下、必ずしも間違いではありませんので、よくご確認ください。"), std::string()};
}

DataCheckReport RunDataCheck(const LogBlock& log, int start, const DataCheckOptions& options,
                             const std::function<bool(int)>& progress)
{
    auto ctx = std::make_unique<LogBlock>();
    CopyLogContext(log, *ctx);
    LogBlock* walk = ctx.get();
    QsoChecker checker(options, [walk](const std::string& code, std::string& name) {
        std::string key = cp932::padRight(code, 6);
        if (ZVK_seek(walk, key.data(), 34) != 0)
            return false;
        name = std::string(walk->Master.QTH, strnlen(walk->Master.QTH, sizeof walk->Master.QTH));
        return true;
    });
    DataCheckReport report;
    for (const std::string& l : DataCheckHeader())
        report.Add(l);
    auto q = std::make_unique<QsoRecord>();
    for (int n = ctx->RecordCount(); n >= std::max(start, 1); --n) {
        if (ZVK_readv(walk, n, q.get()) != 0)
            break;
        checker.Check(n, *q, report);
        if (progress && !progress(n))
            break;
    }
    return report;
}

} // namespace nubrix
