#pragma once
// Transceiver CAT codecs without state of the link: each family is fed the
// bytes a port received and gives events (frequency as the rig said it,
// mode, VFO, bytes to answer); the frame builders make every command the
// link sends. Texts are CP932 bytes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

using RigBytes = std::string;

// One thing a rig reported.
struct RigEvent {
    enum Kind { Freq, Mode, Vfo, Answer } kind = Freq;
    std::string text; // Freq: the frequency text in MHz; Answer: bytes to send back
    int code = -1; // Mode: index into the family's table; Vfo: '0'/'1' or 'A'/'B'
    int filter = 0; // CI-V CW mode: filter 1..3 when reported, else 0
    int source = -1; // CI-V: the sender's address
    bool nineDigits = false; // FT-2000 class: the frequency had nine digits or more
};
using RigEvents = std::vector<RigEvent>;

// --- Conversions -----------------------------------------------------------

// Two ASCII digits of a BCD byte; nothing when the byte is not BCD.
std::optional<std::array<char, 2>> BcdToDigits(std::uint8_t b);
// (first - '0') * 16 + (second - '0'), a non-digit counting as '0'.
std::uint8_t DigitsToBcd(char first, char second);
// Leading zeros dropped, one zero kept before a leading point.
std::string TrimRigZeros(std::string_view text);
// The shown frequency: transverter offset added, cut or rounded to kHz
// unless flags has 0x10, then cut to freqDigits characters.
std::string FormatRigFrequency(std::string_view text, int flags, int offset, int freqDigits);
// Ten digits of a frequency text in MHz ("7.074" -> "0007074000", the last
// one 1 Hz); nothing when the integer part has no digit or more than four.
std::optional<std::string> RigFrequencyDigits(std::string_view freqText);

// --- Mode tables -----------------------------------------------------------

enum class RigModeTable { Civ, Kenwood, Ft847, Ft920Status, Ft1000mpStatus, YaesuSet, Jst245 };
// Number of entries of a table.
int RigModeCount(RigModeTable table);
// The entry's text: naming 2 the mode name, 1 the emission designator; FSK
// entries give fskText; "" for an empty entry or an index out of range.
std::string RigModeText(RigModeTable table, int index, int naming, std::string_view fskText);
// First index in first..last whose name or designator equals text; -1 none.
int FindRigMode(RigModeTable table, int first, int last, std::string_view text, std::string_view fskText);
// The environment's FSK text as the tables use it: at most 18 bytes.
std::string RigFskText(std::string_view envFsk);

// --- CI-V ------------------------------------------------------------------

// Collects the bytes of one CI-V connection and gives frequency (commands
// 00/03) and mode (01/04) reports. Frames of other kinds (our own echoed
// requests, FB/FA answers) and malformed frames are skipped to their FD.
class CivCodec {
public:
    RigEvents Feed(std::string_view bytes);
    void Reset() { buf_.clear(); }
    std::size_t Pending() const { return buf_.size(); }

private:
    std::string buf_; // the unfinished frame
};

// The frequency text of a CI-V frequency frame's data (BCD, least significant
// byte first); nothing when malformed or shorter than 4 bytes.
std::optional<std::string> CivFrequencyText(std::string_view data);

RigBytes CivRead(int addr, int cmd); // FE FE addr E0 cmd FD
RigBytes CivSetFrequency(int addr, std::string_view ten); // cmd 05, ten digits
RigBytes CivSetMode(int addr, int mode, int filter); // cmd 06, filter 0 = none
RigBytes CivVfo(int addr, int sub); // cmd 07
RigBytes CivPtt(int addr, bool on); // cmd 1C 00

// --- Kenwood text (also the FT-2000 class) ----------------------------------

// Collects replies up to ';'.
class KenwoodCodec {
public:
    // ft2000: RigFlags & 0x60 (0x40 VFO-A, 0x20 VFO-B); 0 for plain Kenwood.
    RigEvents Feed(std::string_view bytes, int ft2000);
    void Reset() { buf_.clear(); }
    std::size_t Pending() const { return buf_.size(); }

private:
    std::string buf_;
};

// Events of one reply (up to and including ';').
RigEvents ParseKenwoodReply(std::string_view reply, int ft2000);
// Mode index of a Kenwood mode character ('1'..'9', 'A'..'E' -> 1..14), else -1.
int KenwoodModeIndex(char c);

// --- Yaesu five-byte protocol ------------------------------------------------

enum class YaesuRig { Ft847, Ft920, Ft1000mp };
// Status frame length: 5, 28, 16.
int YaesuFrameLength(YaesuRig rig);

// Collects a status frame. FT-847: bytes after a complete frame in the
// same read are dropped; FT-920 and FT-1000MP: a collection that does not
// end exactly with its frame is dropped whole.
class YaesuCodec {
public:
    explicit YaesuCodec(YaesuRig rig) : rig_(rig) { }
    // extended: RigFlags & 0x04 (FT-1000MP frequency as value >> 8 x 10).
    RigEvents Feed(std::string_view bytes, bool extended);
    void Reset() { buf_.clear(); }
    std::size_t Pending() const { return buf_.size(); }

private:
    YaesuRig rig_;
    std::string buf_;
};

RigEvents ParseYaesuReply(YaesuRig rig, std::string_view frame, bool extended);

inline RigBytes YaesuFrame(int p1, int p2, int p3, int p4, int op)
{
    return RigBytes{static_cast<char>(p1), static_cast<char>(p2), static_cast<char>(p3), static_cast<char>(p4),
                    static_cast<char>(op)};
}
inline RigBytes Ft847CatOn() { return YaesuFrame(0, 0, 0, 0, 0x00); }
inline RigBytes Ft847CatOff() { return YaesuFrame(0, 0, 0, 0, 0x80); }
RigBytes YaesuSetFrequency(YaesuRig rig, std::string_view ten);

// --- JRC JST-245 -------------------------------------------------------------

// Collects a state line; a line without nine digits before its VFO letter
// is answered with "L\r\n".
class JstCodec {
public:
    RigEvents Feed(std::string_view bytes);
    void Reset() { line_.clear(); }
    std::size_t Pending() const { return line_.size(); }

private:
    std::string line_;
};

inline constexpr std::size_t kJstLineMax = 12;
RigBytes JstSetFrequency(std::string_view ten, char vfo);

} // namespace nubrix
