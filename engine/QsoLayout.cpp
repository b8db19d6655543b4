// QSO and master table layouts, and QSO records between the table's raw
// bytes and the QsoRecord the program reads: every record read decodes here.
#include <cctype>
#include <cstddef>
#include <cstring>

#include "engine/Engine.h"
#include "engine/FieldCopy.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

namespace nubrix::engine {

std::vector<FieldDesc> qsoFields(const std::uint8_t (&w)[kVarFields])
{
    static const char* const names[] = {"CALL", "DATETIME", "CODE", "GL", "QSL", "FLAGS",
                                        "HIS", "MY", "FREQ", "MODE", "NAME", "QTH", "REMARKS1", "REMARKS2"};
    static const std::uint8_t fixed[] = {20, 6, 6, 6, 3, 2};
    std::vector<FieldDesc> f;
    std::uint32_t at = 1;
    for (int i = 0; i < 14; ++i) {
        FieldDesc d;
        d.name = names[i];
        d.length = i < 6 ? fixed[i] : w[i - 6];
        d.offset = at;
        at += d.length;
        f.push_back(d);
    }
    return f;
}

std::vector<FieldDesc> masterFields()
{
    static const char* const names[] = {"CODE", "QTH", "FLAG", "WKDCFM", "POSITION"};
    static const std::uint8_t len[] = {6, 34, 4, 5, 6};
    std::vector<FieldDesc> f;
    std::uint32_t at = 1;
    for (int i = 0; i < 5; ++i) {
        FieldDesc d;
        d.name = names[i];
        d.length = len[i];
        d.offset = at;
        at += d.length;
        f.push_back(d);
    }
    return f;
}

bool isQsoTable(const Table& t)
{
    const auto& f = t.fields();
    static const std::uint8_t fixed[] = {20, 6, 6, 6, 3, 2};
    if (f.size() != 14)
        return false;
    int sum = 0;
    for (int i = 0; i < 14; ++i) {
        if (i < 6 && f[std::size_t(i)].length != fixed[i])
            return false;
        if (i >= 6)
            sum += f[std::size_t(i)].length;
    }
    return sum <= kRawFieldArea;
}

namespace {

int two(const char* p)
{
    if (!std::isdigit(static_cast<unsigned char>(p[0])) || !std::isdigit(static_cast<unsigned char>(p[1])))
        return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

} // namespace

void encodeStamp(const char* date, const char* time, std::uint8_t* s)
{
    std::memset(s, 0, 6);
    const int y = two(date), mo = two(date + 3), d = two(date + 6);
    if (y < 0 || mo < 0 || d < 0)
        return;
    int h = two(time), mi = two(time + 3);
    if (h < 0 || mi < 0)
        h = mi = 0;
    s[0] = std::uint8_t(y > 51 ? 19 : 20);
    s[1] = std::uint8_t(y);
    s[2] = std::uint8_t(mo);
    s[3] = std::uint8_t(d);
    s[4] = std::uint8_t(h);
    const char z = time[5];
    s[5] = std::uint8_t((mi & 0x7F) | (z == 'U' || z == 'Z' || z == 'u' || z == 'z' ? 0x80 : 0));
}

namespace {

// The two decimal digits of every byte value modulo 100, as the low bytes
// of a little-endian word: stamps decode on every record read.
struct DigitPairs {
    std::uint16_t word[256];
    constexpr DigitPairs() : word()
    {
        for (unsigned v = 0; v < 256; ++v)
            word[v] = std::uint16_t(('0' + v % 100 / 10) | ('0' + v % 10) << 8);
    }
};
constexpr DigitPairs kDigitPairs;

inline std::uint64_t twoDigits(std::uint8_t v) { return kDigitPairs.word[v]; }

// Bytes of a little-endian word in the order they are stored.
inline void storeWord(char* p, std::uint64_t w, std::size_t n)
{
    if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__)
        w = __builtin_bswap64(w);
    std::memcpy(p, &w, n);
}

} // namespace

namespace {

// The stamp's texts; timeBytes 8 when the byte after the time's NUL may be
// written over (a record's Code comes after it).
template <std::size_t timeBytes>
inline void decodeStampInto(const std::uint8_t* s, char* date, char* time)
{
    if (s[0] == 0 && s[1] == 0 && s[2] == 0 && s[3] == 0) {
        std::memcpy(date, "        ", 9);
        std::memcpy(time, "      ", 7);
        return;
    }
    // "yy/mm/dd" NUL and "hh:mm" zone NUL, each put together in a word: a
    // stamp is decoded on every record read.
    storeWord(date, twoDigits(s[1]) | std::uint64_t('/') << 16 | twoDigits(s[2]) << 24 | std::uint64_t('/') << 40 |
                  twoDigits(s[3]) << 48, 8);
    date[8] = 0;
    const char zone = (s[5] & 0x80) ? g_utcLetter : 'J';
    storeWord(time, twoDigits(s[4]) | std::uint64_t(':') << 16 | twoDigits(std::uint8_t(s[5] & 0x7F)) << 24 |
                  std::uint64_t(std::uint8_t(zone)) << 40, timeBytes);
}

} // namespace

void decodeStamp(const std::uint8_t* s, char* date, char* time) { decodeStampInto<7>(s, date, time); }

namespace {

// The widths every new log gets. Their records decode through moves whose
// places are known when this is compiled: no loop over the shape, no
// offsets read (a record read costs a third less).
constexpr std::uint8_t kUsualWidths[kVarFields] = {3, 3, 7, 4, 12, 28, 54, 54};

constexpr std::size_t usualFrom(int k) { return k ? usualFrom(k - 1) + kUsualWidths[k - 1] : 44u; }
constexpr std::size_t usualTo(int k) { return k ? usualTo(k - 1) + kUsualWidths[k - 1] + 1u : 57u; }
constexpr std::size_t kUsualRecordLength = usualFrom(kVarFields);

// Field K and those after it, each as the loop in rawToQso moves it.
template <int K>
inline void copyUsualFields(char* base, const std::uint8_t* raw)
{
    if constexpr (K < kVarFields) {
        constexpr std::size_t width = kUsualWidths[K], chunks = (width + 15) / 16;
        char* const dst = base + usualTo(K);
        const std::uint8_t* const src = raw + usualFrom(K);
        if constexpr (usualFrom(K) + 16 * chunks <= kUsualRecordLength) {
            for (std::size_t c = 0; c < chunks; ++c)
                std::memcpy(dst + 16 * c, src + 16 * c, 16);
        } else {
            copyField(dst, src, width);
        }
        dst[width] = 0;
        copyUsualFields<K + 1>(base, raw);
    }
}

} // namespace

QsoShape shapeOf(const Table& t)
{
    QsoShape shape{};
    QsoRecord q{};
    for (int k = 0; k < kVarFields; ++k) {
        const auto& d = t.fields()[std::size_t(6 + k)];
        q.FieldWidth[k] = d.length;
        shape.from[k] = std::uint16_t(d.offset);
    }
    q.PointFields();
    std::memcpy(shape.addr, q.FieldAddr, sizeof shape.addr);
    std::memcpy(shape.width, q.FieldWidth, sizeof shape.width);
    // Moves may run on into the field offsets, which are written last.
    constexpr std::size_t roomEnd = offsetof(QsoRecord, FieldWidth);
    for (int k = 0; k < kVarFields; ++k) {
        const std::size_t span = (shape.width[k] + 15u) / 16u * 16u;
        const std::size_t dst = k ? shape.addr[k - 1] : 57u;
        if (shape.from[k] + span <= t.recordLength() && dst + span <= roomEnd)
            shape.chunks[k] = std::uint8_t(span / 16);
    }
    shape.usual = t.recordLength() == kUsualRecordLength;
    for (int k = 0; k < kVarFields; ++k)
        shape.usual = shape.usual && shape.width[k] == kUsualWidths[k] && shape.from[k] == usualFrom(k);
    return shape;
}

void rawToQso(const std::uint8_t* raw, const QsoShape& shape, QsoRecord& q)
{
    std::memcpy(q.Call, raw + 1, 20);
    q.Call[20] = 0;
    static_assert(offsetof(QsoRecord, Code) == offsetof(QsoRecord, Time) + 7);
    decodeStampInto<8>(raw + 21, q.Date, q.Time);
    // Code, GL and QSL are next to each other in both: each move runs on
    // into the next, which is written after it, then the NULs.
    static_assert(offsetof(QsoRecord, GL) == 44 && offsetof(QsoRecord, QSL) == 51 && offsetof(QsoRecord, Flags) == 55);
    std::memcpy(q.Code, raw + 27, 8);
    std::memcpy(q.GL, raw + 33, 8);
    std::memcpy(q.QSL, raw + 39, 4);
    q.Code[6] = 0;
    q.GL[6] = 0;
    q.QSL[3] = 0;
    q.Flags = std::uint16_t(raw[42] | raw[43] << 8);
    // In field order, each NUL after its field's moves: a move that runs on
    // lands where a later field (or the offsets) is written.
    char* const base = reinterpret_cast<char*>(&q);
    if (shape.usual) {
        copyUsualFields<0>(base, raw);
        std::memcpy(q.FieldAddr, shape.addr, sizeof q.FieldAddr);
        std::memcpy(q.FieldWidth, shape.width, sizeof q.FieldWidth);
        return;
    }
    for (int k = 0; k < kVarFields; ++k) {
        char* const dst = base + (k ? shape.addr[k - 1] : 57u);
        const std::uint8_t* const src = raw + shape.from[k];
        if (const int n = shape.chunks[k]) {
            for (int c = 0; c < n; ++c)
                std::memcpy(dst + 16 * c, src + 16 * c, 16);
        } else {
            copyField(dst, src, shape.width[k]);
        }
        dst[shape.width[k]] = 0;
    }
    std::memcpy(q.FieldAddr, shape.addr, sizeof q.FieldAddr);
    std::memcpy(q.FieldWidth, shape.width, sizeof q.FieldWidth);
}

namespace {

// src (up to room bytes or a NUL) into a blank-padded field, cut on a
// character boundary.
void putText(std::uint8_t* dst, std::size_t width, const char* src, std::size_t room)
{
    const std::size_t n = cp932::safeLength(std::string_view(src, strnlen(src, room)), width);
    std::memcpy(dst, src, n);
    std::memset(dst + n, ' ', width - n);
}

} // namespace

void qsoToRaw(const QsoRecord& q, const Table& t, std::uint8_t* raw)
{
    const auto& f = t.fields();
    raw[0] = ' ';
    putText(raw + 1, 20, q.Call, sizeof q.Call);
    encodeStamp(q.Date, q.Time, raw + 21);
    putText(raw + 27, 6, q.Code, sizeof q.Code);
    putText(raw + 33, 6, q.GL, sizeof q.GL);
    putText(raw + 39, 3, q.QSL, sizeof q.QSL);
    raw[42] = std::uint8_t(q.Flags);
    raw[43] = std::uint8_t(q.Flags >> 8);
    for (int k = 0; k < kVarFields; ++k) {
        const auto& d = f[std::size_t(6 + k)];
        const std::size_t start = q.VarOffset(k);
        putText(raw + d.offset, d.length, q.Var(k), start < 821 ? 821 - start : 0);
    }
}

} // namespace nubrix::engine
