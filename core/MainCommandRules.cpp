// Rules of the main window's data commands: ranges, the install text, the
// window-position keys and the text search inside a record.
#include "core/MainCommandRules.h"
#include "core/TextHelpers.h"

#include <cctype>
#include <charconv>

namespace nubrix {

namespace {

// A leading decimal number after blanks; 0 when there is none.
int leadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    long long v = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // The cap at 2147483647 is applied after each digit, so v * 10 + 9 still fits a long long and
    // a very long digit run ends at the int maximum. Reading stops at the first other character
    // and ignores the rest: " 12x" gives 12.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = std::min<long long>(v * 10 + (text[i] - '0'), 2147483647LL);
    return static_cast<int>(negative ? -v : v);
}

std::optional<RecordRange> parseRange(std::string_view text)
{
    // The split is at the first '-', so a sign survives only in the second half: "5--3" gives 5
    // and -3. In "-5-9" the first half is empty and counts as 0, which both callers refuse through
    // First < 1.
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    return RecordRange{leadingNumber(text.substr(0, dash)), leadingNumber(text.substr(dash + 1))};
}

} // namespace

std::optional<RecordRange> ParseSortRange(std::string_view text)
{
    auto r = parseRange(text);
    if (!r || r->First < 1 || r->First >= r->Last)
        return std::nullopt;
    return r;
}

std::optional<RecordRange> ParseDeleteRange(std::string_view text)
{
    auto r = parseRange(text);
    if (!r || r->First < 1 || r->Last < r->First)
        return std::nullopt;
    return r;
}

std::optional<RecordRange> ClampRange(RecordRange range, int recordCount)
{
    // Only the upper end is cut. With 100 records, 90-120 becomes 90-100, while 101-120 becomes
    // 101-100 and is dropped as empty. A log with no records leaves nothing of any range.
    range.Last = std::min(range.Last, recordCount);
    if (range.First < 1 || range.First > range.Last)
        return std::nullopt;
    return range;
}

bool ValidInstallCallsign(std::string_view callsign)
{
    if (callsign.empty())
        return false;
    for (const char c : callsign) {
        const auto u = static_cast<unsigned char>(c);
        // The cast comes first because isalnum is undefined for negative values. The test below
        // 0x80 keeps a locale from letting bytes outside ASCII through.
        if (!(std::isalnum(u) && u < 0x80) && c != ' ' && c != '-' && c != '_')
            return false;
    }
    return true;
}

std::string InstallerCopyArgument(const std::string& callsign, const std::string& programFile,
                                  const std::string& homeFolder)
{
    std::string folder = homeFolder;
    // One closing slash is dropped so that "/home/x/" and "/home/x" give the same text. With
    // callsign AB1 and program file prog, both give "AB1/prog//home/x/AB1".
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return callsign + "/" + programFile + "/" + folder + "/" + callsign;
}

const std::vector<StoredKey>& WindowPositionKeys()
{
    // The list is built on the first call and kept for the rest of the run, so callers may hold
    // the reference.
    static const std::vector<StoredKey> keys = [] {
        std::vector<StoredKey> k;
        // This gives "A_NUBRIX" to "H_NUBRIX", the only entries in the input store; the ones added
        // below belong to the main store.
        for (char c = 'A'; c <= 'H'; ++c)
            k.push_back({true, std::string(1, c) + "_NUBRIX", "XY"});
        for (const char* key : {"JccgPos", "EriaWin", "DxccWin", "WchWin", "QthWin", "F2KeyIn", "UsDisp", "MasVwr",
                                "MasXY", "Sfix", "List", "DupWin", "WcDisp", "BandCfm", "RigWin"})
            k.push_back({false, "Config", key});
        k.push_back({false, "Fukugo", "Window"});
        k.push_back({false, "LGets", "LPos"});
        k.push_back({false, "WkdCfmList", "Window"});
        k.push_back({false, "WSJT", "Window"});
        for (const char* section : {"QSL", "Ketugo", "Fukugo", "View", "MPlay", "WkdCfmList", "BackUp", "EriaWin"})
            k.push_back({false, section, "XY"});
        return k;
    }();
    return keys;
}

int FindTextInItems(const QsoRecord& record, std::string_view part)
{
    for (int item = ItCall; item <= ItRemarks2; ++item)
        if (ContainsText(ItemText(record, item), part))
            return item;
    return -1;
}

} // namespace nubrix
