/*
 * Translates between the byte protocols of several transceiver families and the program's own
 * terms, without touching a port itself. Each codec's Feed takes whatever piece a read delivered,
 * collects it in a buffer until a frame or line is complete, and returns the frequency, mode and
 * VFO events found in it. Frequencies leave as decimal MHz text. In the other direction,
 * RigFrequencyDigits turns such text into ten digits, four of MHz and six below, which the set
 * functions pack into commands. Mode codes are indexes into the tables here, which RigModeText and
 * FindRigMode translate to and from text.
 */
#include "rig/RigCodecs.h"

#include "platform/text/Cp932.h"

#include <cstdio>
#include <cstdlib>

namespace nubrix {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// after must not exceed the length, or insert throws; the callers check or fix the digit count
// first.
std::string insertPoint(std::string digits, std::size_t after)
{
    digits.insert(after, 1, '.');
    return digits;
}

} // namespace

// --- Conversions -----------------------------------------------------------

std::optional<std::array<char, 2>> BcdToDigits(std::uint8_t b)
{
    // Both halves must be 0 to 9: 0x73 gives '7' and '3', while 0x7A and 0xA0 are refused.
    if (b >= 0xA0 || (b & 0x0F) > 9)
        return std::nullopt;
    return std::array<char, 2>{static_cast<char>('0' + (b >> 4)), static_cast<char>('0' + (b & 0x0F))};
}

std::uint8_t DigitsToBcd(char first, char second)
{
    // A character that is no digit counts as 0, so the result is valid BCD whatever comes in: '7'
    // and '3' give 7 * 16 + 3 = 0x73.
    const int hi = isDigit(first) ? first - '0' : 0;
    const int lo = isDigit(second) ? second - '0' : 0;
    return static_cast<std::uint8_t>(hi * 16 + lo);
}

// Leaves at least one digit before the point: "007.050" becomes "7.050", "000.500" becomes "0.500"
// and an empty text "0".
std::string TrimRigZeros(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == '0')
        ++i;
    std::string out(text.substr(i));
    if (out.empty() || out[0] == '.')
        out.insert(out.begin(), '0');
    return out;
}

// Works in a fixed order: the MHz offset, then the decimals, then the length. The final cut thus
// applies to the text as it will be shown.
std::string FormatRigFrequency(std::string_view text, int flags, int offset, int freqDigits)
{
    std::string s(text);
    if (offset != 0) {
        const auto point = s.find('.');
        // Only the MHz part is changed and the decimals are carried over as text. With offset 116,
        // "28.500000" becomes "144.500000", then "144.5000" after the cut to eight characters.
        const long mhz = std::strtol(s.c_str(), nullptr, 10) + offset;
        s = std::to_string(mhz) + (point == std::string::npos ? std::string() : s.substr(point));
        if (s.size() > 8)
            s.resize(8);
    }
    const auto point = s.find('.');
    // Flag 0x10 keeps the decimals as they are. Otherwise 0x08 rounds to three decimals, and
    // without it the text is simply cut there.
    if (!(flags & 0x10) && point != std::string::npos) {
        if (flags & 0x08) {
            long mhz = std::strtol(s.c_str(), nullptr, 10);
            // Four decimals are enough to round to three. Short or odd input is filled with zeros,
            // so dec[3] exists and strtol reads all four.
            std::string dec = s.substr(point + 1, 4);
            while (dec.size() < 4)
                dec.push_back('0');
            for (char& c : dec)
                if (!isDigit(c))
                    c = '0';
            long v = std::strtol(dec.c_str(), nullptr, 10);
            if (dec[3] >= '5')
                v += 5;
            // Carries into the MHz: for "7.9996" v is 9996 + 5 = 10001, so mhz becomes 8, v
            // becomes 1 and the text "8.000".
            if (v > 9999) {
                ++mhz;
                v -= 10000;
            }
            char buf[32];
            std::snprintf(buf, sizeof buf, "%ld.%.3ld", mhz, v / 10);
            s = buf;
        } else if (s.size() > point + 4) {
            s.resize(point + 4);
        }
    }
    // The point counts as a character here: with 6, "145.000" becomes "145.00". A negative
    // freqDigits means no limit.
    if (freqDigits >= 0 && s.size() > static_cast<std::size_t>(freqDigits))
        s.resize(static_cast<std::size_t>(freqDigits));
    return s;
}

// "7.05" becomes "0007050000". One to four MHz digits are required; decimals past the sixth are
// dropped, and reading stops at the first character that is no digit.
std::optional<std::string> RigFrequencyDigits(std::string_view freqText)
{
    std::size_t n = 0;
    while (n < freqText.size() && isDigit(freqText[n]))
        ++n;
    if (n == 0 || n > 4)
        return std::nullopt;
    std::string ten(4 - n, '0');
    ten.append(freqText.substr(0, n));
    if (n < freqText.size() && freqText[n] == '.') {
        for (std::size_t i = n + 1; i < freqText.size() && ten.size() < 10 && isDigit(freqText[i]); ++i)
            ten.push_back(freqText[i]);
    }
    while (ten.size() < 10)
        ten.push_back('0');
    return ten;
}

// --- Mode tables -----------------------------------------------------------

namespace {

// One table row. Its position is the rig's mode code, so rows must not be moved or left out; a
// code without a mode keeps its place with empty strings.
struct ModeEntry {
    const char* name;
    const char* designator;
};
constexpr const char* kFsk = nullptr; // stands for the environment's FSK text

constexpr ModeEntry kCiv[] = {{"SSB", "J3E"}, {"SSB", "J3E"}, {"AM", "A3E"}, {"CW", "A1A"}, {kFsk, kFsk},
                              {"FM", "F3E"},  {"FM", "F3E"},  {"CW", "A1A"}, {kFsk, kFsk},  {"DV", "F7W"}};
constexpr ModeEntry kKenwood[] = {{"", ""},       {"SSB", "J3E"}, {"SSB", "J3E"}, {"CW", "A1A"},  {"FM", "F3E"},
                                  {"AM", "A3E"},  {kFsk, kFsk},   {"CW", "A1A"},  {"PKT", "F2D"}, {kFsk, kFsk},
                                  {"PKT", "F2D"}, {"FM", "F3E"},  {"PKT", "F2D"}, {"AM", "A3E"},  {"C4FM", "F7W"}};
// Codes 5, 7, 9 and 11 are gaps. The 13 rows match the limit that ParseYaesuReply puts on this
// rig's mode byte.
constexpr ModeEntry kFt847[] = {{"SSB", "J3E"}, {"SSB", "J3E"}, {"CW", "A1A"}, {"CW", "A1A"}, {"AM", "A3E"},
                                {"", ""},       {"FM", "F3E"},  {"", ""},      {"FM", "F3E"}, {"", ""},
                                {"DIG", "F7W"}, {"", ""},       {"PKT", "F2D"}};
constexpr ModeEntry kFt920Status[] = {{"SSB", "J3E"}, {"CW", "A1A"}, {"AM", "A3E"}, {"FM", "F3E"},
                                      {kFsk, kFsk},   {kFsk, kFsk},  {"PKT", "F2D"}};
constexpr ModeEntry kFt1000mpStatus[] = {{"SSB", "J3E"}, {"SSB", "J3E"}, {"CW", "A1A"}, {"AM", "A3E"},
                                         {"FM", "F3E"},  {kFsk, kFsk},   {"PKT", "F2D"}};
constexpr ModeEntry kYaesuSet[] = {{"SSB", "J3E"}, {"SSB", "J3E"}, {"CW", "A1A"}, {"CW", "A1A"},
                                   {"AM", "A3E"},  {"AM", "A3E"},  {"FM", "F3E"}, {"FM", "F3E"},
                                   {kFsk, kFsk},   {kFsk, kFsk},   {kFsk, kFsk},  {"PKT", "F2D"}};
constexpr ModeEntry kJst245[] = {{kFsk, kFsk},   {"CW", "A1A"}, {"SSB", "J3E"},
                                 {"SSB", "J3E"}, {"AM", "A3E"}, {"FM", "F3E"}};

// Takes the row count from the array type, so a table can grow without a separate count to keep in
// step.
template <std::size_t N> constexpr std::pair<const ModeEntry*, int> span(const ModeEntry (&a)[N])
{
    return {a, static_cast<int>(N)};
}

std::pair<const ModeEntry*, int> tableOf(RigModeTable t)
{
    switch (t) {
    case RigModeTable::Civ: return span(kCiv);
    case RigModeTable::Kenwood: return span(kKenwood);
    case RigModeTable::Ft847: return span(kFt847);
    case RigModeTable::Ft920Status: return span(kFt920Status);
    case RigModeTable::Ft1000mpStatus: return span(kFt1000mpStatus);
    case RigModeTable::YaesuSet: return span(kYaesuSet);
    case RigModeTable::Jst245: return span(kJst245);
    }
    // For a value outside the enum: with a count of 0 the range checks of the callers turn back
    // before the null pointer is used.
    return {nullptr, 0};
}

} // namespace

int RigModeCount(RigModeTable table) { return tableOf(table).second; }

std::string RigModeText(RigModeTable table, int index, int naming, std::string_view fskText)
{
    const auto [entries, n] = tableOf(table);
    if (index < 0 || index >= n)
        return {};
    // A naming of 2 selects the name, another value the designator. A null entry is replaced by
    // the caller's FSK text.
    const char* t = naming == 2 ? entries[index].name : entries[index].designator;
    return t ? std::string(t) : std::string(fskText);
}

int FindRigMode(RigModeTable table, int first, int last, std::string_view text, std::string_view fskText)
{
    const auto [entries, n] = tableOf(table);
    // The lowest match in first to last, both included, wins. As names repeat, the range decides
    // which code is found: "CW" in the CI-V table gives 3 from 0 on, but 7 from 4 on. Empty rows
    // never match, not even an empty text.
    for (int i = std::max(first, 0); i <= last && i < n; ++i) {
        const std::string name = RigModeText(table, i, 2, fskText);
        const std::string des = RigModeText(table, i, 1, fskText);
        if ((!name.empty() && name == text) || (!des.empty() && des == text))
            return i;
    }
    return -1;
}

std::string RigFskText(std::string_view envFsk) { return cp932::cut(envFsk, 18); }

// --- CI-V ------------------------------------------------------------------

std::optional<std::string> CivFrequencyText(std::string_view data)
{
    const std::size_t n = data.size();
    if (n < 4 || n > 6)
        return std::nullopt;
    std::string digits;
    // The lowest digits come first on the wire, so the bytes are read from the back: 00 50 02 14
    // 00 gives "0014025000" and, with the point after four digits, "14.025000". The test before
    // the decrement keeps the unsigned index from wrapping at 0.
    for (std::size_t i = n; i-- > 0;) {
        const auto d = BcdToDigits(static_cast<std::uint8_t>(data[i]));
        if (!d)
            return std::nullopt;
        digits.push_back((*d)[0]);
        digits.push_back((*d)[1]);
    }
    // The most significant byte holds 10 MHz (4 bytes), 1 GHz (5) or 100 GHz (6).
    const std::size_t point = n == 4 ? 2 : n == 5 ? 4 : 6;
    return TrimRigZeros(insertPoint(std::move(digits), point));
}

RigEvents CivCodec::Feed(std::string_view bytes)
{
    RigEvents out;
    // The collision code throws away what was being received.
    if (bytes.find("\xFC\xFC\xFC\xFC") != std::string_view::npos) {
        buf_.clear();
        return out;
    }
    buf_.append(bytes);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t start = buf_.find("\xFE\xFE", pos);
        if (start == std::string::npos) {
            // Keep a lone FE that may start the next frame.
            const bool fe = buf_.size() > pos && static_cast<unsigned char>(buf_.back()) == 0xFE;
            buf_ = fe ? std::string("\xFE") : std::string();
            return out;
        }
        std::size_t p = start + 2;
        // A preamble may be longer than two FE bytes; p ends up on the first byte after it.
        while (p < buf_.size() && static_cast<unsigned char>(buf_[p]) == 0xFE)
            ++p;
        const std::size_t end = buf_.find('\xFD', p);
        if (end == std::string::npos) {
            // The unfinished frame is kept from its preamble on, to be completed by the next read.
            buf_.erase(0, start);
            if (buf_.size() >= 256) // no FD in sight: not a frame
                buf_.clear();
            return out;
        }
        // A new preamble before the FD means the earlier frame was cut short.
        const std::size_t again = buf_.find("\xFE\xFE", p);
        if (again != std::string::npos && again < end) {
            pos = again;
            continue;
        }
        pos = end + 1;
        // A view into buf_, valid because buf_ is not changed again until the search for a further
        // preamble or its end fails.
        const std::string_view frame(buf_.data() + p, end - p); // dest, source, command, data
        if (frame.size() < 3)
            continue;
        const int source = static_cast<unsigned char>(frame[1]);
        const int cmd = static_cast<unsigned char>(frame[2]);
        const std::string_view data = frame.substr(3);
        // In CI-V, 00 and 01 are sent unasked when the operator changes something, and 03 and 04
        // answer a read. An echo of the request from CivRead has no data and so makes no event.
        if (cmd == 0x00 || cmd == 0x03) {
            if (auto text = CivFrequencyText(data)) {
                RigEvent e;
                e.kind = RigEvent::Freq;
                e.text = *text;
                e.source = source;
                out.push_back(std::move(e));
            }
        } else if ((cmd == 0x01 || cmd == 0x04) && !data.empty()) {
            int m = static_cast<unsigned char>(data[0]);
            // Code 0x17 lies far beyond the table and is mapped to its last row, 9, which keeps
            // the table short. Other codes from 10 up are ignored.
            if (m == 0x17)
                m = 9;
            if (m >= 10)
                continue;
            RigEvent e;
            e.kind = RigEvent::Mode;
            e.code = m;
            e.source = source;
            // The filter is taken only for the two CW codes and only when it is 1 to 3; otherwise
            // the event keeps its default.
            if ((m == 3 || m == 7) && data.size() >= 2) {
                const int f = static_cast<unsigned char>(data[1]);
                if (f >= 1 && f <= 3)
                    e.filter = f;
            }
            out.push_back(std::move(e));
        }
    }
}

RigBytes CivRead(int addr, int cmd)
{
    return RigBytes{'\xFE', '\xFE', static_cast<char>(addr), '\xE0', static_cast<char>(cmd), '\xFD'};
}

RigBytes CivSetFrequency(int addr, std::string_view ten)
{
    RigBytes f{'\xFE', '\xFE', static_cast<char>(addr), '\xE0', '\x05'};
    // Packs the digits in pairs, lowest first, as CivFrequencyText reads them: "0014025000" goes
    // out as 00 50 02 14 00. ten must hold ten characters, since the indexes are not checked.
    for (int i = 8; i >= 0; i -= 2)
        f.push_back(
            static_cast<char>(DigitsToBcd(ten[static_cast<std::size_t>(i)], ten[static_cast<std::size_t>(i) + 1])));
    f.push_back('\xFD');
    return f;
}

RigBytes CivSetMode(int addr, int mode, int filter)
{
    RigBytes f{'\xFE', '\xFE', static_cast<char>(addr), '\xE0', '\x06', static_cast<char>(mode)};
    // With filter 0 the byte is left out altogether, not sent as 0.
    if (filter)
        f.push_back(static_cast<char>(filter));
    f.push_back('\xFD');
    return f;
}

RigBytes CivVfo(int addr, int sub)
{
    return RigBytes{'\xFE', '\xFE', static_cast<char>(addr), '\xE0', '\x07', static_cast<char>(sub), '\xFD'};
}

RigBytes CivPtt(int addr, bool on)
{
    return RigBytes{'\xFE', '\xFE', static_cast<char>(addr),       '\xE0',
                    '\x1C', '\x00', static_cast<char>(on ? 1 : 0), '\xFD'};
}

// --- Kenwood ----------------------------------------------------------------

int KenwoodModeIndex(char c)
{
    // '1' to '9' and 'A' to 'E' give 1 to 14, the rows of the Kenwood table. '0' is refused, as
    // row 0 is empty.
    if (c >= '1' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'E')
        return c - 'A' + 10;
    return -1;
}

namespace {

// The run of digits at pos.
std::string_view digitsAt(std::string_view s, std::size_t pos)
{
    std::size_t n = 0;
    while (pos + n < s.size() && isDigit(s[pos + n]))
        ++n;
    // pos may lie past the end of a short reply; substr would throw there, so it is clamped and
    // the result is empty.
    return s.substr(std::min(pos, s.size()), n);
}

void pushFreq(RigEvents& out, std::string text, bool nine = false)
{
    RigEvent e;
    e.kind = RigEvent::Freq;
    e.text = std::move(text);
    e.nineDigits = nine;
    out.push_back(std::move(e));
}

void pushMode(RigEvents& out, char c)
{
    const int m = KenwoodModeIndex(c);
    if (m < 0)
        return;
    RigEvent e;
    e.kind = RigEvent::Mode;
    e.code = m;
    out.push_back(std::move(e));
}

void pushVfo(RigEvents& out, char c)
{
    RigEvent e;
    e.kind = RigEvent::Vfo;
    // The character itself is the code, so VFO '0' is stored as 48 and not as 0.
    e.code = static_cast<unsigned char>(c);
    out.push_back(std::move(e));
}

// Plain Kenwood: exactly eleven digits, 1 Hz last.
std::optional<std::string> kenwoodFreq(std::string_view reply, std::size_t pos)
{
    // "00014025000" gives "14.025000". Another count means the reply was cut short or ran into
    // something else, and is refused.
    const auto d = digitsAt(reply, pos);
    if (d.size() != 11)
        return std::nullopt;
    return TrimRigZeros(insertPoint(std::string(d), 5));
}

} // namespace

// A nonzero ft2000 selects a different reply layout, and its bit 0x40 decides whether FA with VFO
// '0' or FB with VFO '1' is read. Codes are searched for anywhere in the reply, so leading noise
// does not hide them.
RigEvents ParseKenwoodReply(std::string_view reply, int ft2000)
{
    RigEvents out;
    const auto fa = reply.find("FA");
    const auto fb = reply.find("FB");
    const auto md = reply.find("MD");
    const auto ifc = reply.find("IF");
    constexpr auto npos = std::string_view::npos;
    if (ft2000) {
        const std::size_t at = (ft2000 & 0x40) ? fa : fb;
        const char vfo = (ft2000 & 0x40) ? '0' : '1';
        // In this layout a VFO digit stands between MD and the mode: "MD03;" is mode 3 of VFO '0'.
        // A reply for the other VFO is ignored.
        if (md != npos && md + 3 < reply.size() && reply[md + 2] == vfo)
            pushMode(out, reply[md + 3]);
        if (at != npos) {
            const auto d = digitsAt(reply, at + 2);
            if (d.size() >= 8) {
                // Eight digits put the point after two and nine after three, so "14025000" and
                // "014025000" both read "14.025000".
                const bool nine = d.size() >= 9;
                pushFreq(out, TrimRigZeros(insertPoint(std::string(d), nine ? 3 : 2)), nine);
            }
        }
        return out;
    }
    if (md != npos && md + 2 < reply.size())
        pushMode(out, reply[md + 2]);
    // A reply cut short without its ';' runs into the next one: a code
    // whose frequency does not read gives way to the one after it.
    if (fa != npos) {
        // The VFO event goes ahead of the frequency, so a reader taking them in order knows which
        // VFO the frequency belongs to.
        if (auto f = kenwoodFreq(reply, fa + 2)) {
            pushVfo(out, '0');
            pushFreq(out, *f);
            return out;
        }
    }
    if (fb != npos) {
        if (auto f = kenwoodFreq(reply, fb + 2)) {
            pushVfo(out, '1');
            pushFreq(out, *f);
            return out;
        }
    }
    if (ifc != npos && ifc + 30 < reply.size() && reply[ifc + 30] != ';') {
        // A full IF reply reaches past offset 30 before its ';'.
        if (auto f = kenwoodFreq(reply, ifc + 2)) {
            pushMode(out, reply[ifc + 29]);
            pushVfo(out, reply[ifc + 30]);
            pushFreq(out, *f);
        }
    }
    return out;
}

RigEvents KenwoodCodec::Feed(std::string_view bytes, int ft2000)
{
    RigEvents out;
    for (char c : bytes) {
        buf_.push_back(c);
        // Each ';' completes a reply, so one read may yield the events of several, and a reply
        // split over two reads is joined. Without a ';' the buffer is dropped once it passes 480
        // bytes.
        if (c == ';') {
            auto ev = ParseKenwoodReply(buf_, ft2000);
            out.insert(out.end(), ev.begin(), ev.end());
            buf_.clear();
        } else if (buf_.size() > 480) {
            buf_.clear();
        }
    }
    return out;
}

// --- Yaesu -------------------------------------------------------------------

int YaesuFrameLength(YaesuRig rig)
{
    // Feed collects by these lengths and ParseYaesuReply relies on them for its byte indexes, so
    // both must go by this function.
    switch (rig) {
    case YaesuRig::Ft847: return 5;
    case YaesuRig::Ft920: return 28;
    case YaesuRig::Ft1000mp: return 16;
    }
    return 5;
}

RigEvents ParseYaesuReply(YaesuRig rig, std::string_view frame, bool extended)
{
    RigEvents out;
    if (frame.size() < static_cast<std::size_t>(YaesuFrameLength(rig)))
        return out;
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(frame[i]); };
    std::string text;
    if (rig == YaesuRig::Ft847) {
        std::string digits;
        // Four BCD bytes, highest first, in steps of 10 Hz: 01 40 25 00 gives "014.02500", trimmed
        // to "14.02500".
        for (std::size_t i = 0; i < 4; ++i) {
            const auto d = BcdToDigits(byte(i));
            if (!d)
                return out;
            digits.push_back((*d)[0]);
            digits.push_back((*d)[1]);
        }
        text = insertPoint(std::move(digits), 3);
    } else {
        // These rigs send a binary number, highest byte first, in bytes 1 to 4.
        std::uint64_t v =
            (std::uint64_t{byte(1)} << 24) | (std::uint64_t{byte(2)} << 16) | (std::uint64_t{byte(3)} << 8) | byte(4);
        // Brings the value to Hz. The plain form counts sixteenths of 10 Hz: 22440000 * 10 / 16 =
        // 14025000. The extended form drops the last byte and counts tens of Hz: 1402500 * 10
        // gives the same. Multiplying first keeps the precision, and 64 bits leave room for it.
        if (rig == YaesuRig::Ft1000mp)
            v = extended ? (v >> 8) * 10 : v * 10 / 16;
        char buf[32];
        // Padding to eight digits keeps the point in place below 10 MHz: 7050000 becomes
        // "07050000" and finally "7.050000".
        std::snprintf(buf, sizeof buf, "%.8llu", static_cast<unsigned long long>(v));
        text = insertPoint(buf, 2);
    }
    // Pushed before the mode is looked at, so a frame with an unknown mode still reports its
    // frequency.
    pushFreq(out, TrimRigZeros(text));
    int m;
    if (rig == YaesuRig::Ft847) {
        m = byte(4);
        // The top bit is removed before the lookup: 0x82 is read as 2, CW.
        if (m >= 0x80)
            m -= 0x80;
        if (m >= 13)
            return out;
    } else {
        // Three bits give 0 to 7, but both status tables end at 6, so 7 yields no mode event.
        m = byte(7) & 7;
        if (m == 7)
            return out;
    }
    RigEvent e;
    e.kind = RigEvent::Mode;
    e.code = m;
    out.push_back(std::move(e));
    return out;
}

RigEvents YaesuCodec::Feed(std::string_view bytes, bool extended)
{
    const std::size_t len = static_cast<std::size_t>(YaesuFrameLength(rig_));
    if (rig_ != YaesuRig::Ft847) {
        // A status reply fills the read up to its last byte: a collection
        // that runs past the frame holds a byte the rig did not send as part
        // of it (line noise before the reply), and no frame of it is sure.
        buf_.append(bytes);
        if (buf_.size() < len)
            return {};
        std::string frame;
        // The swap empties the buffer whether or not the frame is accepted, so the next reply
        // starts from nothing.
        frame.swap(buf_);
        if (frame.size() != len)
            return {};
        return ParseYaesuReply(rig_, frame, extended);
    }
    for (char c : bytes) {
        buf_.push_back(c);
        if (buf_.size() == len) {
            std::string frame;
            frame.swap(buf_);
            // At most one frame is taken per call; the bytes after it in this read are not looked
            // at.
            return ParseYaesuReply(rig_, frame, extended);
        }
    }
    return {};
}

RigBytes YaesuSetFrequency(YaesuRig rig, std::string_view ten)
{
    std::array<char, 4> b{};
    // Uses ten[1] to ten[8], from 100 MHz down to 10 Hz. "0014025000" gives 01 40 25 00, sent in
    // that order to the FT-847 and reversed, 00 25 40 01, to the others.
    for (std::size_t i = 0; i < 4; ++i)
        b[i] = static_cast<char>(DigitsToBcd(ten[1 + 2 * i], ten[2 + 2 * i]));
    if (rig == YaesuRig::Ft847)
        return YaesuFrame(b[0], b[1], b[2], b[3], 0x01);
    return YaesuFrame(b[3], b[2], b[1], b[0], 0x0A);
}

// --- JST-245 -----------------------------------------------------------------

RigEvents JstCodec::Feed(std::string_view bytes)
{
    RigEvents out;
    for (char c : bytes) {
        // The VFO is reported as soon as its letter arrives, ahead of the line end and of the
        // check of the digits. The letter is also stored with the line.
        if (c == 'A' || c == 'B') {
            RigEvent e;
            e.kind = RigEvent::Vfo;
            e.code = c;
            out.push_back(std::move(e));
        }
        // Digits and letters are collected; a character below '0', such as CR, LF or a space, ends
        // the line.
        if (static_cast<unsigned char>(c) >= '0') {
            if (line_.size() >= kJstLineMax) // no line end in sight: start again
                line_.clear();
            line_.push_back(c);
            continue;
        }
        // A line end; an empty line (the LF after a CR) is nothing.
        if (line_.empty())
            continue;
        std::string line;
        line.swap(line_);
        line.pop_back(); // the VFO letter
        // The last nine characters must be digits, one for the mode and eight for the frequency in
        // Hz: "214025000" is mode 2 on "14.025000". Characters before them are ignored.
        bool ok = line.size() >= 9;
        const std::string_view nine = ok ? std::string_view(line).substr(line.size() - 9) : std::string_view();
        for (char d : nine)
            ok = ok && isDigit(d);
        if (!ok) {
            RigEvent e;
            // A line that does not read produces an Answer event carrying this text, and the rest
            // of the read is dropped.
            e.kind = RigEvent::Answer;
            e.text = "L\r\n";
            out.push_back(std::move(e));
            return out;
        }
        std::string freq = insertPoint(std::string(nine.substr(1)), 2);
        // Zeros are stripped without putting one back before the point, unlike TrimRigZeros:
        // "07.050000" becomes "7.050000", but "00.500000" becomes ".500000".
        std::size_t z = 0;
        while (z < freq.size() && freq[z] == '0')
            ++z;
        pushFreq(out, freq.substr(z));
        // 0 to 5 are the six rows of the JST table; with another digit only the frequency is
        // reported.
        if (nine[0] >= '0' && nine[0] <= '5') {
            RigEvent e;
            e.kind = RigEvent::Mode;
            e.code = nine[0] - '0';
            out.push_back(std::move(e));
        }
        return out; // the rest of the read is dropped
    }
    return out;
}

RigBytes JstSetFrequency(std::string_view ten, char vfo)
{
    RigBytes s = "H1\r\nF";
    // Takes the eight digits from 10 MHz down to 1 Hz: "0014025000" with VFO 'A' makes the line
    // "F14025000A".
    s.append(ten.substr(2, 8));
    s.push_back(vfo);
    s += "\r\nH0\r\nI1\r\n";
    return s;
}

} // namespace nubrix
