#pragma once
// WSJT-X UDP message codec of the FT8 link: datagrams from WSJT-X or JTDX
// parsed within the bytes received (Heartbeat, Status, Decode, QSO Logged,
// Clear), the Reply built from a stored Decode, and the ring of the last
// 500 Decodes with the client and port each came from. No sockets here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nubrix {

enum class WsjtxType : std::uint32_t {
    Heartbeat = 0,
    Status = 1,
    Decode = 2,
    Clear = 3,
    Reply = 4,
    QsoLogged = 5,
};

// Which decoder a client id names: "JTDX", "WSJT-X", either followed by
// " - " and a rig name; anything else is Other and never answered.
enum class WsjtxClient { Other = 0, Jtdx = 1, Wsjtx = 2 };
WsjtxClient ClassifyClient(std::string_view id);

struct WsjtxHeader {
    std::uint32_t magic = 0, schema = 0, type = 0;
    std::string id;
    std::size_t end = 0; // offset of the first byte after the id
};

struct WsjtxDecode {
    bool isNew = false;
    std::uint32_t timeMs = 0;
    std::int32_t snr = 0;
    double dt = 0;
    std::uint32_t df = 0;
    std::string mode, message; // UTF-8
    bool lowConfidence = false, offAir = false;
    std::uint8_t modifiers = 0; // a Reply's, in place of New and Off air
    std::size_t fieldsBegin = 0, messageEnd = 0; // Time .. Message in the datagram
};

struct WsjtxHeartbeat {
    std::uint32_t maxSchema = 0;
    std::string version, revision;
};

struct WsjtxStatus {
    std::uint64_t dialFrequency = 0;
    std::string mode, dxCall, report, txMode;
    bool txEnabled = false, transmitting = false, decoding = false;
};

struct WsjtxQsoLogged {
    std::string dxCall, dxGrid, mode, reportSent, reportReceived;
    std::uint64_t txFrequency = 0;
};

// One parsed datagram; kind tells which of the parts below is filled.
struct WsjtxMessage {
    WsjtxHeader header;
    WsjtxHeartbeat heartbeat;
    WsjtxStatus status;
    WsjtxDecode decode;
    WsjtxQsoLogged logged;
    std::size_t end = 0; // offset after the last field read
};

// Nothing when the header or a field the type needs runs past the bytes.
// A Reply is read into decode. Other types give the header only.
std::optional<WsjtxMessage> ParseWsjtx(std::string_view bytes);

// The Reply answering a Decode datagram: its header with type 4, the
// Decode's fields without New, and Off air as the Modifiers byte.
std::string BuildReply(std::string_view decodeBytes, const WsjtxMessage& parsed);

// The signal report at the start of a row's report field ("-10  0.1 1234").
int SnrFromReportField(std::string_view field);

// The row's message as it meets a Decode: a final "*" or "^" and trailing
// blanks dropped.
std::string ReplyMessageText(std::string_view rowMessage);

struct StoredDecode {
    std::string bytes; // the whole datagram
    WsjtxMessage parsed;
    WsjtxClient client = WsjtxClient::Other;
    std::uint16_t port = 0; // the sender's port
};

// The last 500 Decodes, index 0 the newest.
class DecodeRing {
public:
    static constexpr int kSize = 500;
    void Add(StoredDecode entry);
    int Count() const { return count_; }
    const StoredDecode& At(int index) const;
    // The newest answerable entry whose message equals message whole and
    // whose snr equals snr; -1 when none.
    int FindStoredDecode(int snr, std::string_view message) const;
    void Clear() { count_ = 0; }

private:
    std::array<StoredDecode, kSize> entries_;
    int newest_ = -1;
    int count_ = 0;
};

} // namespace nubrix
