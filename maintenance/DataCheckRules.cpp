// The QSO data checker's rules: the nine checks, the walk and the report.
#include "maintenance/DataCheckRules.h"

#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace nubrix {

namespace {

// A text as CP932 (the sources are UTF-8).
std::string jp(const char* utf8) { return cp932::fromUtf8(utf8); }

// The text split into whole CP932 characters.
std::vector<std::string> characters(std::string_view s)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = cp932::isLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
        out.emplace_back(s.substr(i, n));
        i += n;
    }
    return out;
}

bool isDigit(const std::string& c) { return c.size() == 1 && c[0] >= '0' && c[0] <= '9'; }
bool inRange(char c, char lo, char hi) { return c >= lo && c <= hi; }

std::string line(const char* utf8Format, int n, const std::string& value = {})
{
    const std::string format = jp(utf8Format);
    char head[32];
    std::snprintf(head, sizeof head, "No.%d\t", n);
    return head + format + value;
}

bool digitalReport(const std::string& r)
{
    return r.size() == 3 && ((r[0] == '+' && inRange(r[1], '0', '4')) || (r[0] == '-' && inRange(r[1], '0', '3'))) &&
        inRange(r[2], '0', '9');
}
bool cwReport(const std::string& r)
{
    return r.size() == 3 && inRange(r[0], '3', '5') && inRange(r[1], '1', '9') && inRange(r[2], '5', '9');
}
bool phoneReport(const std::string& r)
{
    return (r.size() == 2 || (r.size() == 3 && r[2] == '+')) && inRange(r[0], '3', '5') && inRange(r[1], '1', '9');
}

int twoDigits(const char* p)
{
    if (!inRange(p[0], '0', '9') || !inRange(p[1], '0', '9'))
        return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

std::string trimmed(const std::string& s) { return std::string(cp932::trimRight(s)); }

// Call area of a domestic callsign; -1 when it cannot be told.
int callArea(const std::vector<std::string>& call, const std::string& area1)
{
    for (std::size_t i = 0; i < call.size(); ++i) {
        if (call[i] != "/")
            continue;
        int digit = -1;
        for (std::size_t j = i + 1; j < call.size(); ++j)
            if (isDigit(call[j]))
                digit = call[j][0] - '0';
        if (digit >= 0)
            return digit;
        break;
    }
    if (call.size() >= 2 && area1.find(call[0] + call[1]) != std::string::npos)
        return 1;
    return call.size() >= 3 && isDigit(call[2]) ? call[2][0] - '0' : -1;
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
    return characters(stored).size() < 12 ? std::string(kDefaultModeLists) : stored;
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
    if (date.size() < 8 || time.size() < 5 || date[2] != '/' || date[5] != '/' || time[2] != ':')
        return {};
    const int yy = twoDigits(&date[0]), mm = twoDigits(&date[3]), dd = twoDigits(&date[6]);
    const int hh = twoDigits(&time[0]), mi = twoDigits(&time[3]);
    if (yy < 0 || mm < 1 || mm > 12 || dd < 1 || hh < 0 || hh > 23 || mi < 0 || mi > 59)
        return {};
    int year = (yy > 51 ? 1900 : 2000) + yy;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    auto monthDays = [](int y, int m) {
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return days[m - 1] + (m == 2 && leap ? 1 : 0);
    };
    if (dd > monthDays(year, mm))
        return {};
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
    char key[32];
    std::snprintf(key, sizeof key, "%d%.2d%.2d%.2d%.2d%.2d", year / 100, year % 100, month, day, hour, mi);
    return key;
}

QsoChecker::QsoChecker(const DataCheckOptions& options, MasterNameLookup lookup)
    : options_(options), lookup_(std::move(lookup)), lastKey_(14, '9')
{
    options_.Set = EffectiveCheckSet(options_.Set);
    const std::size_t semi = options_.ModeLists.find(';');
    digital_ = options_.ModeLists.substr(0, semi);
    if (semi != std::string::npos)
        cw_ = options_.ModeLists.substr(semi + 1);
}

void QsoChecker::Check(int n, const QsoRecord& q, std::vector<std::string>& out)
{
    const unsigned set = options_.Set;
    const bool dx = (q.Flags & kFlagDx) != 0;
    const std::string call = trimmed(ItemText(q, ItCall));
    const auto callChars = characters(call);
    const std::string code = trimmed(ItemText(q, ItCode));

    if (set & kCheckDateTime) {
        const std::string key = DateTimeKeyJst(ItemText(q, ItDate), ItemText(q, ItTime));
        if (key.empty())
            out.push_back(line("不正な日付または時間", n));
        else {
            if (key > lastKey_)
                out.push_back(line("日付・時間順でない", n));
            lastKey_ = key;
        }
    }
    if (set & kCheckRst) {
        const std::string mode = trimmed(ItemText(q, ItMode));
        const std::string his = trimmed(ItemText(q, ItHis)), my = trimmed(ItemText(q, ItMy));
        bool (*rule)(const std::string&) = phoneReport;
        if (!mode.empty() && digital_.find(mode) != std::string::npos)
            rule = digitalReport;
        else if (!mode.empty() && cw_.find(mode) != std::string::npos)
            rule = cwReport;
        if (!rule(his) || !rule(my))
            out.push_back(line("HisRST==", n, his + ", MyRST==" + my));
    }
    if ((set & kCheckCode) && code.find_first_not_of(' ') < 4 && lookup_) {
        std::string name;
        if (!lookup_(code, name)) {
            if (code.find(jp("　")) != std::string::npos)
                out.push_back(line("コードが全角スペース", n));
            else
                out.push_back(line("存在しないコード==", n, code));
        } else if (code[0] >= '0' && code[0] <= '4') {
            const std::size_t cutAt = std::min(name.find('*'), name.find(' '));
            const auto want = characters(name.substr(0, cutAt));
            const auto have = characters(ItemText(q, ItQTH));
            std::size_t differ = 0;
            for (std::size_t i = 0; i < want.size(); ++i)
                differ += i >= have.size() || have[i] != want[i];
            if (differ > 1)
                out.push_back(line("マスターデータとの不一致==", n, trimmed(ItemText(q, ItQTH))));
        }
    }
    if (set & kCheckFreq) {
        const std::string freq = trimmed(ItemText(q, ItFreq));
        if (FreqPCheck(freq.c_str()) == 16)
            out.push_back(line("認識できないバンド==", n, freq));
        if (freq.find(',') != std::string::npos)
            out.push_back(line("周波数にカンマ==", n, freq));
    }
    if (set & kCheckMode) {
        const std::string mode = trimmed(ItemText(q, ItMode));
        if (mode.size() < 2 || !inRange(mode[0], 'A', 'Z'))
            out.push_back(line("変なモード==", n, mode));
    }
    if ((set & kCheckQsl) && (q.QSL[1] == ' ' || q.QSL[1] == '\0'))
        out.push_back(line("QSL欄が空白", n));
    if ((set & kCheckAreaCode) && !dx) {
        const int area = callArea(callChars, options_.Area1);
        const int pref = code.size() >= 2 ? twoDigits(code.c_str()) : -1;
        const int codeArea = pref >= 0 ? PrefectureArea(pref) : -1;
        if (area >= 0 && codeArea >= 0 && area != codeArea)
            out.push_back(line("エリア番号とJCC/Gコードの不一致==", n, call));
    }
    if ((set & kCheckPortable) && call.size() >= 2 && call.compare(call.size() - 2, 2, "/P") == 0)
        out.push_back(line("移動エリアが/P==", n, call));
    if ((set & kCheckCall) && !dx) {
        const bool first = !callChars.empty() && (callChars[0] == "7" || callChars[0] == "8" || callChars[0] == "J");
        if (!first || callChars.size() < 3 || !isDigit(callChars[2]))
            out.push_back(line("変な国内局==", n, call));
    }

    // Broken text: a control character, or a double-byte character cut in two.
    std::string joined;
    for (int item = ItCall; item <= ItRemarks2; ++item)
        joined += ItemText(q, item) + ",";
    for (std::size_t i = 0; i < joined.size(); ++i) {
        const auto c = static_cast<unsigned char>(joined[i]);
        if (c < 0x20) {
            out.push_back(line("化け文字（&H01～&H1F）あり", n));
            break;
        }
        if (cp932::isLeadByte(c)) {
            if (i + 1 >= joined.size() || static_cast<unsigned char>(joined[i + 1]) < 0x40) {
                out.push_back(line("化け文字（漢字分断）あり", n));
                break;
            }
            ++i;
        }
    }
}

std::vector<std::string> DataCheckHeader()
{
    return {jp("※以下、必ずしも間違いではありませんので、よくご確認ください。"), std::string()};
}

std::vector<std::string> RunDataCheck(const LogBlock& log, int start, const DataCheckOptions& options,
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
    std::vector<std::string> report = DataCheckHeader();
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
