// The QSO data checker's rules: the nine checks, the walk and the report.
#include "maintenance/DataCheckRules.h"
#include "maintenance/DataCheckRaw.h"

#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"


#ifdef __x86_64__
#include <immintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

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

// The character starts of a callsign (at most 20 bytes); a callsign of
// single-byte characters alone needs no table.
struct CallChars {
    CallChars(std::string_view call, bool plain) : text(call), plain(plain)
    {
        if (plain) {
            count = call.size();
            return;
        }
        for (std::size_t i = 0; i < call.size() && count < 21; i += charSize(call, i))
            start[count++] = std::uint8_t(i);
        start[count] = std::uint8_t(call.size());
    }
    std::size_t from(std::size_t k) const { return plain ? k : start[k]; }
    std::string_view at(std::size_t k) const { return text.substr(from(k), from(k + 1) - from(k)); }
    bool digitAt(std::size_t k) const
    {
        const std::string_view c = at(k);
        return c.size() == 1 && c[0] >= '0' && c[0] <= '9';
    }
    std::string_view text;
    bool plain;
    std::uint8_t start[22] = {};
    std::size_t count = 0;
};

bool inRange(char c, char lo, char hi) { return c >= lo && c <= hi; }

// The finding texts, in CP932 once.
struct FindingTexts {
    std::string badDate = jp("不正な日付または時間"), order = jp("日付・時間順でない"),
                rst = "HisRST==", myRst = ", MyRST==", fullBlankCode = jp("コードが全角スペース"),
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

// The text without its trailing blanks (the view already ends at a NUL).
std::string_view trimmed(std::string_view s)
{
    constexpr std::uint64_t blanks = 0x2020202020202020ull;
    while (s.size() >= 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + s.size() - 8, 8);
        if (w != blanks) {
            // The highest bytes that equal a blank are the last ones.
            static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
            s.remove_suffix(std::size_t(__builtin_clzll(w ^ blanks)) / 8);
            return s;
        }
        s.remove_suffix(8);
    }
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// trimmed() for a text that may be read 16 bytes at a time from its start
// and up to 16 bytes before its end (a raw record's, with room after it).
std::string_view trimmedWide(std::string_view s)
{
#ifndef __SSE2__
    return trimmed(s);
#else
    const __m128i blanks = _mm_set1_epi8(' ');
    std::size_t n = s.size();
    auto unblank = [&](std::size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
        return ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blanks))) & 0xFFFFu;
    };
    for (; n > 16; n -= 16)
        if (const unsigned m = unblank(n - 16))
            return s.substr(0, n - 16 + std::size_t(32 - __builtin_clz(m)));
    const unsigned m = unblank(0) & ((1u << n) - 1);
    return s.substr(0, m ? std::size_t(32 - __builtin_clz(m)) : 0);
#endif
}

// True when every byte of s is printable single-byte text (0x20..0x7F),
// sixteen at a time: such a text holds neither a control character nor a
// double-byte one.
bool plainText(std::string_view s)
{
    const char* p = s.data();
    const std::size_t n = s.size();
    // As signed bytes, both a control character and a byte of 0x80 or more
    // are below 0x20.
    using Bytes16 = signed char __attribute__((vector_size(16)));
    auto plain16 = [p](std::size_t at) {
        Bytes16 v;
        std::memcpy(&v, p + at, 16);
        const Bytes16 low = v < Bytes16{} + 0x20;
        std::uint64_t w[2];
        std::memcpy(w, &low, 16);
        return (w[0] | w[1]) == 0;
    };
    if (n >= 16) {
        for (std::size_t i = 0; i + 16 < n; i += 16)
            if (!plain16(i))
                return false;
        // The last bytes as the end of a block that overlaps the one before.
        return plain16(n - 16);
    }
    constexpr std::uint64_t highs = 0x8080808080808080ull, blanks = 0x2020202020202020ull;
    auto plain8 = [p](std::size_t at) {
        std::uint64_t w;
        std::memcpy(&w, p + at, 8);
        return !((w | ((w - blanks) & ~w)) & highs);
    };
    if (n >= 8)
        return plain8(0) && plain8(n - 8);
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c >= 0x80)
            return false;
    }
    return true;
}

// Bit i of out[w] set when byte 64 w + i of rec is not plain text, for words
// 64-byte words.
void oddBytes(const char* rec, std::size_t words, std::uint64_t* out)
{
    for (std::size_t w = 0; w < words; ++w) {
        const char* p = rec + w * 64;
        std::uint64_t bits = 0;
#ifdef __SSE2__
        for (int i = 0; i < 4; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
            bits |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20))))) << (16 * i);
        }
#else
        for (int i = 0; i < 64; ++i)
            bits |= std::uint64_t(static_cast<signed char>(p[i]) < 0x20) << i;
#endif
        out[w] = bits;
    }
}

#ifdef __x86_64__
// The same 32 bytes at a time, where the processor can.
__attribute__((target("avx2"))) void oddBytesWide(const char* rec, std::size_t words, std::uint64_t* out)
{
    const __m256i limit = _mm256_set1_epi8(0x20);
    for (std::size_t w = 0; w < words; ++w) {
        const char* p = rec + w * 64;
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const auto a = unsigned(_mm256_movemask_epi8(_mm256_cmpgt_epi8(limit, lo)));
        const auto b = unsigned(_mm256_movemask_epi8(_mm256_cmpgt_epi8(limit, hi)));
        out[w] = a | std::uint64_t(b) << 32;
    }
}
#endif

// 1 when text holds a control character, 2 when a double-byte character
// is cut in two (its trail missing or below 0x40: past the text comes the
// joining comma), whichever comes first; else 0.
unsigned char damageOf(std::string_view text)
{
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c < 0x20)
            return 1;
        if (cp932::isLeadByte(c)) {
            if (k + 1 >= text.size() || static_cast<unsigned char>(text[k + 1]) < 0x40)
                return 2;
            ++k;
        }
    }
    return 0;
}

// Which two bytes stand side by side somewhere in a text: whether a text of
// two bytes is found in it, without a search.
struct BytePairs {
    std::uint64_t Bits[1024] = {};
    void Set(std::string_view s)
    {
        for (std::size_t i = 0; i + 1 < s.size(); ++i) {
            const unsigned k = pairKey(s[i], s[i + 1]);
            Bits[k / 64] |= 1ull << (k % 64);
        }
    }
    bool Has(char a, char b) const
    {
        const unsigned k = pairKey(a, b);
        return (Bits[k / 64] >> (k % 64)) & 1u;
    }
    static unsigned pairKey(char a, char b) { return unsigned(std::uint8_t(a)) << 8 | std::uint8_t(b); }
};

// Call area of a domestic callsign; -1 when it cannot be told.
int callArea(const CallChars& call, const std::string& area1, const BytePairs& area1Pairs)
{
    if (call.plain) {
        // Characters are bytes.
        const std::string_view c = call.text;
        if (const std::size_t slash = c.find('/'); slash != std::string_view::npos) {
            int digit = -1;
            for (std::size_t j = slash + 1; j < c.size(); ++j)
                if (inRange(c[j], '0', '9'))
                    digit = c[j] - '0';
            if (digit >= 0)
                return digit;
        }
        if (c.size() >= 2 && area1Pairs.Has(c[0], c[1]))
            return 1;
        return c.size() >= 3 && inRange(c[2], '0', '9') ? c[2] - '0' : -1;
    }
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
    if (call.count >= 2 && area1.find(call.text.substr(0, call.from(2))) != std::string::npos)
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

// A valid date "yy/mm/dd" (two-digit years above 51 are 19yy).
struct Day {
    int Year = 0, Month = 0, Date = 0;
};

int monthDays(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return days[m - 1] + (m == 2 && leap ? 1 : 0);
}

bool parseDay(std::string_view date, Day& day)
{
    if (date.size() < 8 || date[2] != '/' || date[5] != '/')
        return false;
    const int yy = twoDigits(&date[0]), mm = twoDigits(&date[3]), dd = twoDigits(&date[6]);
    if (yy < 0 || mm < 1 || mm > 12 || dd < 1)
        return false;
    day.Year = (yy > 51 ? 1900 : 2000) + yy;
    day.Month = mm;
    day.Date = dd;
    return dd <= monthDays(day.Year, mm);
}

// The day after.
Day nextDay(Day day)
{
    if (++day.Date > monthDays(day.Year, day.Month)) {
        day.Date = 1;
        if (++day.Month > 12) {
            day.Month = 1;
            ++day.Year;
        }
    }
    return day;
}

// The number ccyymmdd0000 of the day.
long long dayNumber(Day day) { return ((day.Year * 100LL + day.Month) * 100 + day.Date) * 10000; }

// The number ccyymmddhhmm in JST of a time on the day (dayNumber of it and
// of the next); -1 when the time is invalid. A UTC time is 9 hours on.
long long dayTimeNumber(long long day, long long next, int hh, int mi, bool utc)
{
    if (hh < 0 || hh > 23 || mi < 0 || mi > 59)
        return -1;
    if (utc && (hh += 9) >= 24) {
        hh -= 24;
        day = next;
    }
    return day + hh * 100 + mi;
}

long long dayTimeNumber(Day day, int hh, int mi, bool utc)
{
    return dayTimeNumber(dayNumber(day), dayNumber(nextDay(day)), hh, mi, utc);
}

long long dayTimeNumberJst(Day day, std::string_view time)
{
    if (time.size() < 5 || time[2] != ':')
        return -1;
    // Only 'J' marks a JST time; everything else was logged in UTC.
    return dayTimeNumber(day, twoDigits(&time[0]), twoDigits(&time[3]), time.size() < 6 || time[5] != 'J');
}

// The date and time as the number ccyymmddhhmm in JST; -1 when invalid.
long long dateTimeNumberJst(std::string_view date, std::string_view time)
{
    Day day;
    return parseDay(date, day) ? dayTimeNumberJst(day, time) : -1;
}

} // namespace

OddBytesScan PickOddBytesScan()
{
#ifdef __x86_64__
    if (__builtin_cpu_supports("avx2"))
        return oddBytesWide;
#endif
    return oddBytes;
}

RawTextPlaces::RawTextPlaces(const QsoRawLayout& layout)
{
    Words = (std::size_t(layout.RecordLength) + 63) / 64;
    place(ItCall, 1, 20);
    place(ItCode, 27, 6);
    place(ItGL, 33, 6);
    place(ItQSL, 39, 3);
    static constexpr int items[kVarFields] = {ItHis, ItMy, ItFreq, ItMode, ItName, ItQTH, ItRemarks1, ItRemarks2};
    for (int k = 0; k < kVarFields; ++k)
        place(items[k], std::size_t(layout.Offset[k]), std::size_t(layout.Width[k]));
}

void RawTextPlaces::place(int item, std::size_t at, std::size_t width)
{
    At[item] = at;
    Width[item] = width;
    At32[item] = std::uint32_t(at);
    Width16[item] = std::uint16_t(width);
    for (std::size_t b = at; b < at + width && b < Words * 64; ++b) {
        ItemAt[b] = std::uint8_t(item);
        TextBits[b / 64] |= 1ull << (b % 64);
    }
}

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

namespace {

// Call areas of the prefectures 1..47, worked out at compile time: a lookup
// a record costs no guard.
struct PrefectureAreas {
    signed char Of[48] = {};
    constexpr PrefectureAreas()
    {
        const struct {
            int From, To, Area;
        } table[] = {{1, 1, 8},   {2, 7, 7},   {8, 9, 0},   {10, 17, 1}, {18, 21, 2},
                     {22, 27, 3}, {28, 30, 9}, {31, 35, 4}, {36, 39, 5}, {40, 47, 6}};
        Of[0] = -1;
        for (const auto& r : table)
            for (int i = r.From; i <= r.To; ++i)
                Of[i] = static_cast<signed char>(r.Area);
    }
};
constexpr PrefectureAreas kPrefectureAreas;

int prefectureArea(int p) { return p >= 0 && p < 48 ? kPrefectureAreas.Of[p] : -1; }

} // namespace

int PrefectureArea(int p) { return prefectureArea(p); }

std::string DateTimeKeyJst(const std::string& date, const std::string& time)
{
    const long long key = dateTimeNumberJst(date, time);
    return key < 0 ? std::string() : std::to_string(key);
}


namespace {

// How a line is kept: a head byte, its kind and how the rest is kept. A
// finding then gives its record number: 4 bytes, or 1 byte of the step down
// from the line before, or nothing for the same record; then its value's
// length (1 byte, 2 when the head says so, none for an empty value) and the
// value. A report's value is kept as the length of his report (1 byte), his
// report and mine. A plain line gives its length (4 bytes) and its bytes.
// A chunk's last line is followed by the jump mark and the next chunk's place.
constexpr unsigned char kKindBits = 0x0F, kPlainLine = 0x0F, kEmptyValue = 0x10, kStep = 0x20, kLongValue = 0x40,
                        kNumbered = 0x80, kJump = 0xFF;
static_assert(std::size_t(DataFinding::Split) < kPlainLine);

const std::string& findingText(DataFinding what)
{
    static const FindingTexts& say = texts();
    static const std::string* const of[] = {&say.badDate,  &say.order,      &say.rst,      &say.fullBlankCode,
                                            &say.noCode,   &say.masterDiff, &say.noBand,   &say.comma,
                                            &say.mode,     &say.qsl,        &say.areaCode, &say.portable,
                                            &say.domestic, &say.control,    &say.split};
    static_assert(sizeof of / sizeof *of == std::size_t(DataFinding::Split) + 1);
    return *of[std::size_t(what)];
}

} // namespace

const char* DataCheckReport::skipJump(const char* p, const char* end)
{
    if (p != end && static_cast<unsigned char>(*p) == kJump)
        std::memcpy(&p, p + 1, sizeof p);
    return p;
}

const char* DataCheckReport::lineAt(const char* p, int& n, std::string& line)
{
    const auto head = static_cast<unsigned char>(*p++);
    const unsigned kind = head & kKindBits;
    if (kind == kPlainLine) {
        std::uint32_t length;
        std::memcpy(&length, p, 4);
        line.assign(p + 4, length);
        return p + 4 + length;
    }
    if (head & kNumbered) {
        std::int32_t number;
        std::memcpy(&number, p, 4);
        n = number;
        p += 4;
    } else if (head & kStep) {
        n -= static_cast<unsigned char>(*p++);
    }
    std::size_t length = 0;
    if (!(head & kEmptyValue)) {
        length = static_cast<unsigned char>(*p++);
        if (head & kLongValue)
            length |= std::size_t(static_cast<unsigned char>(*p++)) << 8;
    }
    char number[16] = "No.";
    char* at = std::to_chars(number + 3, number + sizeof number - 1, n).ptr;
    *at++ = '\t';
    line.assign(number, at);
    const auto what = static_cast<DataFinding>(kind);
    line += findingText(what);
    if (what == DataFinding::Rst && length > 0) {
        const std::size_t his = std::min<std::size_t>(static_cast<unsigned char>(*p), length - 1);
        line.append(p + 1, his);
        line += texts().myRst;
        line.append(p + 1 + his, length - 1 - his);
    } else {
        line.append(p, length);
    }
    return p + length;
}

std::string DataCheckReport::operator[](std::size_t i) const
{
    if (starts_.size() != count_) {
        starts_.clear();
        starts_.reserve(count_);
        auto index = [this](const char* p, const char* end) {
            std::string line;
            for (int n = 0; (p = skipJump(p, end)) != end;) {
                // The number the line counts from, not its own.
                starts_.push_back({p, n});
                p = lineAt(p, n, line);
            }
        };
        for (const Piece& p : pieces_)
            index(p.Begin, p.End);
        index(ownFrom_, at_);
    }
    std::string line;
    int n = starts_[i].N;
    lineAt(starts_[i].At, n, line);
    return line;
}

ChunkArena& DataCheckReport::arena()
{
    if (!arena_) {
        ownArena_ = std::make_unique<ChunkArena>();
        arena_ = ownArena_.get();
    }
    return *arena_;
}

void DataCheckReport::nextChunk(std::size_t n)
{
    std::size_t got;
    char* const chunk = arena().Take(n + kJumpBytes, got);
    if (at_) {
        *at_ = char(kJump);
        std::memcpy(at_ + 1, &chunk, sizeof chunk);
    }
    // Lines of this report's own not yet in a piece start where they were.
    if (ownFrom_ == at_)
        ownFrom_ = chunk;
    at_ = chunk;
    end_ = chunk + got;
}

const char* DataCheckReport::RunPlace()
{
    if (!at_)
        nextChunk(0);
    lastN_ = -1;
    return at_;
}

void DataCheckReport::Add(std::initializer_list<std::string_view> pieces)
{
    std::uint32_t length = 0;
    for (const std::string_view p : pieces)
        length += std::uint32_t(p.size());
    char* at = extend(1 + 4 + length);
    *at = char(kPlainLine);
    std::memcpy(at + 1, &length, 4);
    at += 1 + 4;
    for (const std::string_view p : pieces) {
        std::memcpy(at, p.data(), p.size());
        at += p.size();
    }
    ++count_;
    ++ownLines_;
}

void DataCheckReport::MakeParts(std::size_t n)
{
    parts_.clear();
    parts_.resize(n);
    for (DataCheckReport& part : parts_)
        part.arena_ = &arena();
}

void DataCheckReport::AddRun(const char* begin, const char* end, std::size_t lines)
{
    if (!lines)
        return;
    if (ownLines_) {
        pieces_.push_back({ownFrom_, at_, ownLines_});
        ownLines_ = 0;
        lastN_ = -1;
    }
    ownFrom_ = at_;
    if (!pieces_.empty() && pieces_.back().End == begin) {
        pieces_.back().End = end;
        pieces_.back().Lines += lines;
    } else {
        pieces_.push_back({begin, end, lines});
    }
    count_ += lines;
}

void DataCheckReport::AddFinding(int n, DataFinding what, std::initializer_list<std::string_view> value)
{
    const bool rst = what == DataFinding::Rst;
    std::size_t length = rst ? 1 : 0;
    for (const std::string_view p : value)
        length += p.size();
    if (length > 0xFFFF || (rst && (value.size() != 2 || value.begin()->size() > 0xFF))) {
        // Values are field texts, far shorter; any other goes whole as text.
        std::string line = "No." + std::to_string(n) + "\t" + findingText(what);
        for (const std::string_view p : value)
            line += p;
        Add(line);
        lastN_ = -1;
        return;
    }
    const long long step = static_cast<long long>(lastN_) - n;
    const bool same = n == lastN_, byStep = lastN_ >= 0 && step > 0 && step <= 0xFF;
    const bool empty = length == 0, longValue = length > 0xFF;
    char* at = extend(1 + (same ? 0 : byStep ? 1 : 4) + (empty ? 0 : longValue ? 2 : 1) + length);
    *at++ = char(static_cast<unsigned char>(what) | (same ? 0 : byStep ? kStep : kNumbered) |
                 (empty ? kEmptyValue : 0) | (longValue ? kLongValue : 0));
    if (byStep) {
        *at++ = char(step);
    } else if (!same) {
        const std::int32_t number = n;
        std::memcpy(at, &number, 4);
        at += 4;
    }
    lastN_ = n;
    if (!empty) {
        *at++ = char(length & 0xFF);
        if (longValue)
            *at++ = char(length >> 8);
    }
    if (rst)
        *at++ = char(value.begin()->size());
    for (const std::string_view p : value) {
        std::memcpy(at, p.data(), p.size());
        at += p.size();
    }
    ++count_;
    ++ownLines_;
}

// The item texts of one record, each with whether it is plain text.
struct QsoChecker::Texts {
    // Texts as places from a base: a raw record's are the run's places with
    // their widths, copied in one go.
    const char* base;
    const std::uint32_t* at;
    std::uint16_t size[16];
    std::uint32_t ownAt[16]; // of a record's texts
    std::uint32_t notPlain = 0; // bit i: item i is not plain text
    char qslSent = 0;
    std::uint16_t flags = 0;
    const unsigned char* stamp = nullptr; // a raw record's stamp, in place of the date and time texts

    Texts(const Texts&) = delete;
    std::string_view item(int i) const { return std::string_view(base + at[i], size[i]); }
    bool plain(int i) const { return !((notPlain >> i) & 1u); }
    // Without its trailing blanks.
    std::string_view trim(int i) const { return stamp ? trimmedWide(item(i)) : trimmed(item(i)); }
    // Each text up to its NUL.
    explicit Texts(const QsoRecord& q)
        : base(reinterpret_cast<const char*>(&q)), at(ownAt), size(), ownAt(), qslSent(q.QSL[1]), flags(q.Flags)
    {
        for (int i = ItCall; i <= ItRemarks2; ++i) {
            const std::string_view v = ItemView(q, i);
            ownAt[i] = std::uint32_t(v.data() - base);
            size[i] = std::uint16_t(v.size());
            notPlain |= plainText(v) ? 0u : 1u << i;
        }
    }
    // A raw record (64 bytes may be read past its end): a text fills its
    // width unless it holds a NUL, which only a text that is not plain can.
    // The stamp's texts (date, time) are digits and signs.
    Texts(const char* rec, const RawTextPlaces& raw)
        : base(rec), at(raw.At32), qslSent(rec[40]),
          flags(std::uint16_t(std::uint8_t(rec[42]) | std::uint8_t(rec[43]) << 8)),
          stamp(reinterpret_cast<const unsigned char*>(rec + 21))
    {
        std::memcpy(size, raw.Width16, sizeof size);
        // The record's bytes that are not plain text, found once for all its
        // texts; each text they fall in is looked at past its first such byte.
        std::uint64_t odd[RawTextPlaces::kWords];
        raw.Odd(rec, raw.Words, odd);
        for (std::size_t w = 0; w < raw.Words; ++w) {
            for (std::uint64_t bits = odd[w] & raw.TextBits[w]; bits;) {
                const int i = raw.ItemAt[w * 64 + std::size_t(__builtin_ctzll(bits))];
                if (plain(i)) {
                    notPlain |= 1u << i;
                    size[i] = std::uint16_t(strnlen(base + at[i], size[i]));
                }
                // On past the text's end.
                const std::size_t end = raw.At[i] + raw.Width[i] - w * 64;
                bits = end >= 64 ? 0 : bits & ~((1ull << end) - 1);
            }
        }
    }
};

namespace {

// Answers for short texts that recur from record to record (modes,
// frequencies, codes), kept by the text's bytes.
template <class Value, std::size_t KeyBytes, std::size_t SlotBits>
class TextMemo {
    static_assert(KeyBytes == 8 || KeyBytes == 16);

public:
    struct Slot {
        std::uint64_t Key[2] = {};
        std::size_t Size = ~std::size_t(0);
        Value Answer{};
    };
    // Whether the answer for text is known; slot is where it is or goes
    // (null when text is too long to keep).
    // wide: 16 bytes may be read from the text's start.
    bool Find(std::string_view text, Slot*& slot, bool wide = false)
    {
        slot = nullptr;
        if (text.size() > KeyBytes)
            return false;
        std::uint64_t key[2];
        if (wide) {
            std::memcpy(key, text.data(), sizeof key);
            const std::size_t n = text.size();
            key[0] &= n >= 8 ? ~0ull : (1ull << (8 * n)) - 1;
            key[1] &= n >= 16 ? ~0ull : n <= 8 ? 0 : (1ull << (8 * (n - 8))) - 1;
        } else {
            unsigned char bytes[16] = {};
            for (std::size_t i = 0; i < text.size(); ++i)
                bytes[i] = static_cast<unsigned char>(text[i]);
            std::memcpy(key, bytes, sizeof key);
        }
        // The slots come with the first text: a check that is off costs none.
        if (!slots_)
            slots_ = std::make_unique<Slot[]>(std::size_t(1) << SlotBits);
        const std::uint64_t h = (key[0] * 0x9E3779B97F4A7C15ull) ^ (key[1] * 0xC2B2AE3D27D4EB4Full) ^ text.size();
        slot = &slots_[(h * 0xFF51AFD7ED558CCDull) >> (64 - SlotBits)];
        if (slot->Size == text.size() && slot->Key[0] == key[0] && slot->Key[1] == key[1])
            return true;
        slot->Key[0] = key[0];
        slot->Key[1] = key[1];
        slot->Size = text.size();
        return false;
    }

private:
    std::unique_ptr<Slot[]> slots_;
};

using ReportRule = bool (*)(std::string_view);

struct MasterAnswer {
    bool Found = false;
    std::string Name;
    // The last QTH seen with the code and whether it differs from the name.
    bool QthKnown = false, QthDiffers = false;
    std::string Qth;
};

} // namespace

struct QsoChecker::Memo {
    // The last date (its text or its stamp bytes) and what it gave: a log's
    // QSOs of a day come together.
    std::string_view LastDate;
    char LastDateBytes[8] = {};
    bool DateKnown = false, DayValid = false;
    Day LastDay;
    std::uint32_t LastStampDay = 0;
    bool StampDayKnown = false;
    long long DayNumber = 0, NextDayNumber = 0; // of LastDay
    BytePairs Area1Pairs;
    TextMemo<ReportRule, 8, 6> Rules;
    TextMemo<unsigned char, 16, 8> Freqs; // bit 0: no band, bit 1: a comma
    TextMemo<MasterAnswer, 8, 13> Codes;
};

QsoChecker::QsoChecker(const DataCheckOptions& options, MasterNameLookup lookup)
    : options_(options), lookup_(std::move(lookup)), lastKey_(kNoKey), memo_(std::make_unique<Memo>())
{
    options_.Set = EffectiveCheckSet(options_.Set);
    memo_->Area1Pairs.Set(options_.Area1);
    const std::size_t semi = options_.ModeLists.find(';');
    digital_ = options_.ModeLists.substr(0, semi);
    if (semi != std::string::npos)
        cw_ = options_.ModeLists.substr(semi + 1);
}

QsoChecker::~QsoChecker() = default;

void QsoChecker::BeginBlock()
{
    lastKey_ = kNoKey;
    edge_ = BlockEdge();
}

void QsoChecker::Check(int n, const QsoRecord& q, std::vector<std::string>& out)
{
    DataCheckReport report;
    Check(n, q, report);
    for (std::size_t i = 0; i < report.size(); ++i)
        out.emplace_back(report[i]);
}

void QsoChecker::Check(int n, const QsoRecord& q, DataCheckReport& out) { check(n, Texts(q), out); }

void QsoChecker::CheckRaw(int first, int count, const char* rows, std::size_t length, const RawTextPlaces& places,
                          DataCheckReport& out)
{
    for (int i = count - 1; i >= 0; --i)
        check(first + i, Texts(rows + std::size_t(i) * length, places), out);
}

void QsoChecker::JoinBlock(DataCheckReport& report, const BlockLines& b, const BlockEdge& e, long long& laterKey)
{
    if (e.FirstDated && laterKey != kNoKey && e.FirstKey > laterKey) {
        report.AddRun(b.Begin, e.FirstPlace, e.FirstLines - b.FirstLine);
        report.AddFinding(e.FirstDated, DataFinding::Order);
        report.AddRun(e.FirstPlace, b.End, b.EndLine - e.FirstLines);
    } else {
        report.AddRun(b.Begin, b.End, b.EndLine - b.FirstLine);
    }
    if (e.FirstDated)
        laterKey = e.LastKey;
}


void QsoChecker::check(int n, const Texts& t, DataCheckReport& out)
{
    static const FindingTexts& say = texts();
    const unsigned set = options_.Set;
    const bool dx = (t.flags & kFlagDx) != 0;
    const std::string_view call = t.trim(ItCall);
    const CallChars callChars(call, t.plain(ItCall));
    const std::string_view code = t.trim(ItCode);
    const std::string_view mode = set & (kCheckRst | kCheckMode) ? t.trim(ItMode) : std::string_view();

    if (set & kCheckDateTime) {
        Memo& m = *memo_;
        long long key = -1;
        if (const unsigned char* s = t.stamp) {
            // The day as the engine's text of it reads; the time from its
            // bytes as that text shows them (two digits of each, bit 7 of
            // the minute byte for a UTC time).
            std::uint32_t day;
            std::memcpy(&day, s, 4);
            if (!m.StampDayKnown || day != m.LastStampDay) {
                char date[9], time[7];
                QsoStampText(s, date, time);
                m.DayValid = parseDay(std::string_view(date, 8), m.LastDay);
                m.LastStampDay = day;
                m.StampDayKnown = true;
                if (m.DayValid) {
                    m.DayNumber = dayNumber(m.LastDay);
                    m.NextDayNumber = dayNumber(nextDay(m.LastDay));
                }
            }
            if (m.DayValid)
                key = dayTimeNumber(m.DayNumber, m.NextDayNumber, s[4] % 100, (s[5] & 0x7F) % 100,
                                    (s[5] & 0x80) != 0);
        } else {
            const std::string_view date = t.item(ItDate);
            if (!m.DateKnown || date != m.LastDate) {
                m.DayValid = parseDay(date, m.LastDay);
                // Only a date that fits is kept.
                m.DateKnown = date.size() <= sizeof m.LastDateBytes;
                if (m.DateKnown) {
                    std::memcpy(m.LastDateBytes, date.data(), date.size());
                    m.LastDate = std::string_view(m.LastDateBytes, date.size());
                }
            }
            if (m.DayValid)
                key = dayTimeNumberJst(m.LastDay, t.item(ItTime));
        }
        if (key < 0) {
            out.AddFinding(n, DataFinding::BadDate);
        } else {
            if (lastKey_ == kNoKey)
                edge_ = {n, key, key, out.RunPlace(), out.size()};
            else if (key > lastKey_)
                out.AddFinding(n, DataFinding::Order);
            lastKey_ = edge_.LastKey = key;
        }
    }
    if (set & kCheckRst) {
        const std::string_view his = t.trim(ItHis), my = t.trim(ItMy);
        TextMemo<ReportRule, 8, 6>::Slot* slot;
        ReportRule rule;
        if (memo_->Rules.Find(mode, slot, t.stamp)) {
            rule = slot->Answer;
        } else {
            rule = phoneReport;
            if (!mode.empty() && digital_.find(mode) != std::string::npos)
                rule = digitalReport;
            else if (!mode.empty() && cw_.find(mode) != std::string::npos)
                rule = cwReport;
            if (slot)
                slot->Answer = rule;
        }
        if (!rule(his) || !rule(my))
            out.AddFinding(n, DataFinding::Rst, {his, my});
    }
    if ((set & kCheckCode) && code.find_first_not_of(' ') < 4 && lookup_) {
        // The master does not change during a run: each code is looked up once.
        TextMemo<MasterAnswer, 8, 13>::Slot* slot;
        MasterAnswer fresh;
        const bool known = memo_->Codes.Find(code, slot, t.stamp);
        MasterAnswer& answer = slot ? slot->Answer : fresh;
        if (!known) {
            answer = MasterAnswer();
            answer.Found = lookup_(std::string(code), answer.Name);
        }
        if (!answer.Found) {
            if (code.find(say.fullBlank) != std::string_view::npos)
                out.AddFinding(n, DataFinding::FullBlankCode);
            else
                out.AddFinding(n, DataFinding::NoCode, {code});
        } else if (code[0] >= '0' && code[0] <= '4') {
            const std::string_view qth = t.item(ItQTH);
            if (!answer.QthKnown || qth != answer.Qth) {
                answer.QthDiffers = differingCharacters(answer.Name, qth) > 1;
                answer.Qth.assign(qth);
                answer.QthKnown = true;
            }
            if (answer.QthDiffers)
                out.AddFinding(n, DataFinding::MasterDiff, {trimmed(qth)});
        }
    }
    if (set & kCheckFreq) {
        const std::string_view freq = t.trim(ItFreq);
        TextMemo<unsigned char, 16, 8>::Slot* slot;
        unsigned char faults;
        if (memo_->Freqs.Find(freq, slot, t.stamp)) {
            faults = slot->Answer;
        } else {
            char text[64];
            const std::size_t len = std::min(freq.size(), sizeof text - 1);
            std::memcpy(text, freq.data(), len);
            text[len] = 0;
            faults = (FreqPCheck(text) == 16 ? 1 : 0) | (freq.find(',') != std::string_view::npos ? 2 : 0);
            if (slot)
                slot->Answer = faults;
        }
        if (faults & 1)
            out.AddFinding(n, DataFinding::NoBand, {freq});
        if (faults & 2)
            out.AddFinding(n, DataFinding::Comma, {freq});
    }
    if (set & kCheckMode) {
        if (mode.size() < 2 || !inRange(mode[0], 'A', 'Z'))
            out.AddFinding(n, DataFinding::Mode, {mode});
    }
    if ((set & kCheckQsl) && (t.qslSent == ' ' || t.qslSent == '\0'))
        out.AddFinding(n, DataFinding::Qsl);
    if ((set & kCheckAreaCode) && !dx) {
        const int area = callArea(callChars, options_.Area1, memo_->Area1Pairs);
        const int pref = code.size() >= 2 ? twoDigits(code.data()) : -1;
        const int codeArea = prefectureArea(pref);
        if (area >= 0 && codeArea >= 0 && area != codeArea)
            out.AddFinding(n, DataFinding::AreaCode, {call});
    }
    if ((set & kCheckPortable) && call.size() >= 2 && call.compare(call.size() - 2, 2, "/P") == 0)
        out.AddFinding(n, DataFinding::Portable, {call});
    if ((set & kCheckCall) && !dx) {
        const std::string_view first = callChars.count ? callChars.at(0) : std::string_view();
        const bool known = first == "7" || first == "8" || first == "J";
        if (!known || callChars.count < 3 || !callChars.digitAt(2))
            out.AddFinding(n, DataFinding::Domestic, {call});
    }

    // Broken text over the items joined by commas: a control character, or
    // a double-byte character cut in two (its trail missing or below 0x40).
    for (std::uint32_t bits = t.notPlain; bits; bits &= bits - 1) {
        const int i = __builtin_ctz(bits);
        // Blanks after the last character change nothing.
        if (const unsigned char damage = damageOf(t.trim(i))) {
            out.AddFinding(n, damage == 1 ? DataFinding::Control : DataFinding::Split);
            return;
        }
    }
}

std::vector<std::string> DataCheckHeader()
{
    return {jp("※以下、必ずしも間違いではありませんので、よくご確認ください。"), std::string()};
}

} // namespace nubrix
