// The QSL print order: forwarding callsigns and the print work table that
// the card printing walks (bureau order or record order).
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/Engine.h"
#include "engine/Nubrix50.h"

namespace nubrix {

using namespace nubrix::engine;

namespace {

// Works out the callsign a QSL card is forwarded to and fills a table of fixed-size entries that
// lists a log's records in printing order. JARL_sort hands over a range of record numbers and
// JARL_sort_records a list. Both go through sortInto, which holds the engine lock while it reads
// the raw records, builds a SortItem for each undeleted one, puts them in order and copies the
// entries out. QslForwardingCall answers for one decoded record through the same forwardingCall
// rule.
bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string_view trimRight(std::string_view s)
{
    // A text without a NUL gives npos here, and min turns that into the whole length.
    s = s.substr(0, std::min(s.find('\0'), s.size()));
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

} // namespace

// Of "A/B" the longer part (the first when as long); without "/" the callsign.
std::string_view engine::BaseCallOf(std::string_view call)
{
    call = trimRight(call);
    const auto s1 = call.find('/');
    if (s1 == std::string_view::npos)
        return call;
    const auto first = call.substr(0, s1);
    auto second = call.substr(s1 + 1);
    // A third part is cut off before the lengths are compared: "DL/JA1ABC/P" compares "DL" with
    // "JA1ABC" and gives "JA1ABC".
    second = second.substr(0, std::min(second.find_first_of("/ "), second.size()));
    return second.size() > first.size() ? second : first;
}

namespace {

// The manager after "@" (letters, digits, "/"); empty when none.
std::string_view managerIn(std::string_view remarks)
{
    const auto at = remarks.find('@');
    if (at == std::string_view::npos)
        return {};
    std::size_t end = at + 1;
    // The first character that is no letter, digit or slash ends the manager, so "@ JA1ABC" yields
    // an empty one and the caller looks further.
    while (end < remarks.size() && (isAsciiAlnum(remarks[end]) || remarks[end] == '/'))
        ++end;
    return remarks.substr(at + 1, end - at - 1);
}

// The one forwarding rule, over the record's texts as they are stored.
std::string_view forwardingCall(std::string_view call, char route, std::string_view rem1, std::string_view rem2)
{
    // The first remark wins over the second; with no manager in either, route M falls through to
    // the base callsign like the other routes. The result is a view into the caller's texts.
    if (route == 'M' || route == 'm')
        for (const std::string_view r : {rem1, rem2})
            if (const auto m = managerIn(r); !m.empty())
                return m.substr(0, std::min<std::size_t>(m.size(), 20));
    return BaseCallOf(call);
}

// The two-character entries of the comma list prefixes, for a look-up per key.
class PrefixSet {
public:
    explicit PrefixSet(std::string_view prefixes) : bits_(65536 / 64, 0)
    {
        while (!prefixes.empty()) {
            const auto comma = std::min(prefixes.find(','), prefixes.size());
            std::string_view e = prefixes.substr(0, comma);
            while (!e.empty() && e.front() == ' ')
                e.remove_prefix(1);
            e = trimRight(e);
            // Entries of another length are ignored, so "JA, JE,JA1" sets the bits of JA and JE.
            // Case counts.
            if (e.size() == 2)
                set(code(e[0], e[1]));
            prefixes.remove_prefix(std::min(comma + 1, prefixes.size()));
        }
    }
    bool Has(const char* key) const
    {
        const unsigned c = code(key[0], key[1]);
        return bits_[c / 64] >> (c % 64) & 1;
    }

private:
    // The two bytes make a 16-bit number, one bit each in bits_: "JA" is 0x4A41 = 19009, which is
    // bit 1 of word 297. The casts keep bytes above 0x7F from turning negative.
    static unsigned code(char a, char b) { return unsigned(std::uint8_t(a)) << 8 | std::uint8_t(b); }
    void set(unsigned c) { bits_[c / 64] |= std::uint64_t(1) << (c % 64); }
    std::vector<std::uint64_t> bits_;
};

// A byte string whose order is the bureau order; the record number last.
struct SortItem {
    std::uint8_t Key[24];
    std::uint8_t Entry[kQslEntrySize];
};

// Stored in the machine's own byte order, unlike the copy in the sort key, which has to compare
// byte by byte.
void putRecNo(std::uint8_t* entry, std::int32_t recno) { std::memcpy(entry + 26, &recno, 4); }

// Builds the key that memcmp compares, so the fields stand in order of weight. Home callsigns go
// by area, suffix, then prefix: JA1ABC, JE1ABC, JA1ABD. The others go by their first seven
// characters. The entry's callsign and code must be filled in before the call.
void bureauKey(SortItem& it, bool home, bool byCode, std::int32_t recno)
{
    const std::uint8_t* k = it.Entry + 1;
    std::uint8_t* o = it.Key;
    std::memset(o, 0, sizeof it.Key);
    if (home) {
        // Area digit 1-9 then 0, the suffix, the first two characters.
        const std::uint8_t d = k[2];
        o[0] = 0;
        // Area 0 ranks as 10, after 9; a third character that is no digit ranks as 11, after all
        // areas, and o[2] then orders those among themselves.
        o[1] = d >= '1' && d <= '9' ? std::uint8_t(d - '0') : d == '0' ? 10 : 11;
        o[2] = d;
        std::memcpy(o + 3, k + 3, 4);
        std::memcpy(o + 7, k, 2);
    } else {
        o[0] = 1;
        std::memcpy(o + 1, k, 7);
    }
    // The code weighs less than the whole callsign part, so it orders cards that go to the same
    // callsign.
    if (byCode)
        std::memcpy(o + 10, it.Entry + 8, 6);
    // High byte first, so that memcmp orders the numbers: 255 (00 00 00 FF) comes before 256 (00
    // 00 01 00). As record numbers differ, no two keys tie.
    o[20] = std::uint8_t(std::uint32_t(recno) >> 24);
    o[21] = std::uint8_t(std::uint32_t(recno) >> 16);
    o[22] = std::uint8_t(std::uint32_t(recno) >> 8);
    o[23] = std::uint8_t(recno);
}

} // namespace

extern "C" {

// Returns the length written without the NUL, or -1 for a null argument, with out left alone. The
// caller provides the room; a manager takes at most 20 characters and the NUL.
int QslForwardingCall(const QsoRecord* qso, char* out)
{
    if (!qso || !out)
        return -1;
    const std::string_view f =
        forwardingCall(std::string_view(qso->Call, strnlen(qso->Call, sizeof qso->Call)), qso->QSL[0],
                       std::string_view(qso->Remarks1(), strnlen(qso->Remarks1(), 256)),
                       std::string_view(qso->Remarks2(), strnlen(qso->Remarks2(), 256)));
    std::memcpy(out, f.data(), f.size());
    out[f.size()] = '\0';
    return int(f.size());
}

} // extern "C"

namespace {

// The work table of the records forEach hands over, in ascending order.
template <class ForEach>
int sortInto(LogBlock* log, void* table, int capacity, const char* prefixes, int kind, int expected, ForEach forEach)
{
    std::lock_guard<EngineLock> g(engineMutex());
    // Kinds 1 and 2 are the bureau order, up and down; 3 and 4 are the order handed over, forward
    // and reversed. Adding 8 brings the code into the key, which is refused for 3 and 4 as they
    // build none.
    const int base = kind & ~8;
    if (!log || !table || capacity < 1 || base < 1 || base > 4 || ((kind & 8) && base > 2))
        return kErrArgument;
    Table* t = tableOfHandle(&log->QsoDbf);
    if (!t || !isQsoTable(*t))
        return t ? kErrBadFile : kErrNotOpen;
    const QsoShape shape = shapeOf(*t);
    const PrefixSet home(prefixes ? std::string_view(prefixes) : std::string_view());
    std::vector<SortItem> items;
    // The expected number is a hint for the reserve, held to the table's count so that a huge
    // range does not ask for huge memory.
    items.reserve(std::size_t(std::clamp(expected, 0, int(t->count()))));
    forEach(int(t->count()), [&](int n) {
        const std::uint8_t* raw = t->record(n);
        // A leading '*' marks a deleted record, which gets no entry.
        if (!raw || raw[0] == '*')
            return;
        SortItem& it = items.emplace_back();
        std::uint8_t* e = it.Entry;
        std::memset(e, 0, kQslEntrySize);
        auto text = [&](std::size_t off, std::size_t len) {
            return std::string_view(reinterpret_cast<const char*>(raw) + off, len);
        };
        const char route = char(raw[39]);
        const std::string_view fwd = forwardingCall(
            text(1, 20), route,
            route == 'M' || route == 'm' ? text(shape.from[VRemarks1], shape.width[VRemarks1]) : std::string_view(),
            route == 'M' || route == 'm' ? text(shape.from[VRemarks2], shape.width[VRemarks2]) : std::string_view());
        // Seven places padded with blanks: a longer callsign is cut, and a short one still gives
        // the prefix look-up and the key defined bytes.
        std::memset(e + 1, ' ', 7);
        std::memcpy(e + 1, fwd.data(), std::min<std::size_t>(fwd.size(), 7));
        std::memcpy(e + 8, raw + 27, 6);
        const bool domestic = home.Has(reinterpret_cast<const char*>(e + 1));
        e[0] = domestic ? 'J' : 'D';
        putRecNo(e, n);
        if (base <= 2)
            bureauKey(it, domestic, kind & 8, n);
    });
    // One entry more than the records is needed for the closing one. The check comes before
    // anything is written, so a table too small stays untouched.
    if (items.size() + 1 > std::size_t(capacity))
        return kErrArgument;
    if (base <= 2)
        std::sort(items.begin(), items.end(),
                  [](const SortItem& a, const SortItem& b) { return std::memcmp(a.Key, b.Key, sizeof a.Key) < 0; });
    // Reversing the sorted items turns the record numbers round too, so equal callsigns come out
    // with the later record first.
    if (base == 2 || base == 4)
        std::reverse(items.begin(), items.end());
    auto* out = static_cast<std::uint8_t*>(table);
    for (std::size_t i = 0; i < items.size(); ++i)
        std::memcpy(out + i * kQslEntrySize, items[i].Entry, kQslEntrySize);
    // The all-zero entry ends the table: its first byte is neither 'J' nor 'D'. With no records it
    // is the sole entry.
    std::memset(out + items.size() * kQslEntrySize, 0, kQslEntrySize);
    return 0;
}

} // namespace

extern "C" {

int JARL_sort(LogBlock* log, void* table, int capacity, const char* prefixes, int from, int to, int kind)
{
    // Counted in 64 bits because to - from + 1 can overflow an int; a reversed range gives 0.
    const int span = int(std::clamp<long long>(static_cast<long long>(to) - from + 1, 0, INT32_MAX));
    return sortInto(log, table, capacity, prefixes, kind, span, [&](int count, auto&& take) {
        for (int n = std::max(from, 1); n <= std::min(to, count); ++n)
            take(n);
    });
}

int JARL_sort_records(LogBlock* log, void* table, int capacity, const char* prefixes, const int* records, int count,
                      int kind)
{
    if (count < 0 || (count > 0 && !records))
        return kErrArgument;
    return sortInto(log, table, capacity, prefixes, kind, count, [&](int last, auto&& take) {
        // Numbers outside the table are skipped, and so is one not greater than the number just
        // before it in the list: 3, 3, 7 gives 3 and 7. Pass the list in ascending order.
        for (int i = 0; i < count; ++i)
            if (records[i] >= 1 && records[i] <= last && (i == 0 || records[i] > records[i - 1]))
                take(records[i]);
    });
}

} // extern "C"

} // namespace nubrix
