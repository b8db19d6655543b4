// WSJT-X UDP message codec and the store of received Decodes.
#include "ft8/WsjtxUdp.h"

#include <cstring>

namespace nubrix {

namespace {

// Big-endian reads that fail, rather than run on, at the datagram's end.
class Reader {
public:
    // The reader keeps only a view, so the bytes must outlive it. One failed read clears ok_ for
    // good, which lets a parser read many fields and test ok() once afterwards.
    explicit Reader(std::string_view b) : b_(b) { }
    bool ok() const { return ok_; }
    std::size_t pos() const { return pos_; }

    std::uint64_t uint(int bytes)
    {
        // pos_ never passes the size, so the subtraction cannot wrap. After a failure reads give 0
        // and pos_ stays put.
        if (!ok_ || b_.size() - pos_ < static_cast<std::size_t>(bytes)) {
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | static_cast<unsigned char>(b_[pos_++]);
        return v;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(uint(4)); }
    bool boolean() { return uint(1) != 0; }
    double real()
    {
        // The eight bytes are assembled as an integer and then copied bit for bit, so no numeric
        // conversion touches the value.
        std::uint64_t raw = uint(8);
        double d;
        std::memcpy(&d, &raw, sizeof d);
        return d;
    }
    // A QByteArray: a 32-bit length, 0xFFFFFFFF for a null one.
    std::string bytes()
    {
        std::uint32_t n = u32();
        if (!ok_ || n == 0xFFFFFFFFu)
            return {};
        // Comparing n with the bytes left, rather than adding it to pos_, keeps a huge length from
        // overflowing.
        if (b_.size() - pos_ < n) {
            ok_ = false;
            return {};
        }
        std::string s(b_.substr(pos_, n));
        pos_ += n;
        return s;
    }
    // A QDateTime as Qt 5.4 streams it; a time-zone kind is not followed.
    void dateTime()
    {
        // Day number, milliseconds, then the time-spec byte; spec 2 is followed by a four-byte UTC
        // offset. Spec 3 fails the reader, and with it the whole message.
        uint(8);
        uint(4);
        auto timeKind = uint(1);
        if (timeKind == 2)
            uint(4);
        else if (timeKind == 3)
            ok_ = false;
    }

private:
    std::string_view b_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Overwrites four existing bytes, highest first; out must already reach at + 4.
void putU32(std::string& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

} // namespace

WsjtxClient ClassifyClient(std::string_view id)
{
    auto named = [&](std::string_view name) {
        if (id == name)
            return true;
        // At least one character must follow the separator: "JTDX - A" is Jtdx, while "JTDX - "
        // and "JTDX2" are Other.
        return id.size() > name.size() + 3 && id.substr(0, name.size()) == name && id.substr(name.size(), 3) == " - ";
    };
    if (named("JTDX"))
        return WsjtxClient::Jtdx;
    if (named("WSJT-X"))
        return WsjtxClient::Wsjtx;
    return WsjtxClient::Other;
}

std::optional<WsjtxMessage> ParseWsjtx(std::string_view bytes)
{
    Reader r(bytes);
    WsjtxMessage m;
    m.header.magic = r.u32();
    m.header.schema = r.u32();
    m.header.type = r.u32();
    m.header.id = r.bytes();
    if (!r.ok())
        return std::nullopt;
    m.header.end = r.pos();
    switch (static_cast<WsjtxType>(m.header.type)) {
    case WsjtxType::Heartbeat:
        m.heartbeat.maxSchema = r.u32();
        // Version and revision are optional as a pair: a heartbeat ending after maxSchema is still
        // accepted.
        if (r.ok() && r.pos() < bytes.size()) {
            m.heartbeat.version = r.bytes();
            m.heartbeat.revision = r.bytes();
        }
        break;
    case WsjtxType::Status:
        m.status.dialFrequency = r.uint(8);
        m.status.mode = r.bytes();
        m.status.dxCall = r.bytes();
        m.status.report = r.bytes();
        m.status.txMode = r.bytes();
        m.status.txEnabled = r.boolean();
        m.status.transmitting = r.boolean();
        m.status.decoding = r.boolean();
        break;
    case WsjtxType::Decode:
    case WsjtxType::Reply: {
        const bool reply = m.header.type == static_cast<std::uint32_t>(WsjtxType::Reply);
        auto& d = m.decode;
        if (!reply)
            d.isNew = r.boolean();
        // Taken after a Decode's New byte, which a Reply lacks, so the span from here to
        // messageEnd has the same layout in both types and can be copied between them.
        d.fieldsBegin = r.pos();
        d.timeMs = r.u32();
        d.snr = static_cast<std::int32_t>(r.u32());
        d.dt = r.real();
        d.df = r.u32();
        d.mode = r.bytes();
        d.message = r.bytes();
        d.messageEnd = r.pos();
        // Older clients end the Decode here.
        if (r.ok() && r.pos() < bytes.size())
            d.lowConfidence = r.boolean();
        // A Reply without its modifiers byte is refused, whereas a Decode may stop early and leave
        // offAir false.
        if (reply)
            d.modifiers = static_cast<std::uint8_t>(r.uint(1));
        else if (r.ok() && r.pos() < bytes.size())
            d.offAir = r.boolean();
        break;
    }
    case WsjtxType::QsoLogged: {
        auto& q = m.logged;
        r.dateTime();
        q.dxCall = r.bytes();
        q.dxGrid = r.bytes();
        q.txFrequency = r.uint(8);
        q.mode = r.bytes();
        q.reportSent = r.bytes();
        q.reportReceived = r.bytes();
        break;
    }
    default: break;
    }
    if (!r.ok())
        return std::nullopt;
    // Bytes after the known fields are tolerated, so end may be smaller than the datagram.
    m.end = r.pos();
    return m;
}

std::string BuildReply(std::string_view decodeBytes, const WsjtxMessage& parsed)
{
    // decodeBytes must be the very datagram parsed came from, and a Decode, because the offsets
    // index into it.
    const auto& d = parsed.decode;
    std::string out(decodeBytes.substr(0, parsed.header.end));
    // The type is the third 32-bit word, after magic and schema, hence offset 8.
    putU32(out, 8, static_cast<std::uint32_t>(WsjtxType::Reply));
    out.append(decodeBytes.substr(d.fieldsBegin, d.messageEnd - d.fieldsBegin));
    out.push_back(d.lowConfidence ? 1 : 0);
    out.push_back(d.offAir ? 1 : 0);
    return out;
}

int SnrFromReportField(std::string_view field)
{
    // Characters below '-' are skipped, blanks and '+' among them: " +05" gives 5 and "-10  0.1"
    // gives -10. A field without a leading number gives 0.
    std::size_t i = 0;
    while (i < field.size() && static_cast<unsigned char>(field[i]) < '-')
        ++i;
    bool negative = false;
    if (i < field.size() && field[i] == '-') {
        negative = true;
        ++i;
    }
    int v = 0;
    // The bound stops after six significant digits at the latest, so v cannot overflow.
    while (i < field.size() && field[i] >= '0' && field[i] <= '9' && v < 100000)
        v = v * 10 + (field[i++] - '0');
    return negative ? -v : v;
}

std::string ReplyMessageText(std::string_view rowMessage)
{
    auto trimRight = [](std::string_view s) {
        while (!s.empty() && s.back() == ' ')
            s.remove_suffix(1);
        return s;
    };
    std::string_view s = trimRight(rowMessage);
    // Just one mark is dropped, then the blanks before it: "CQ DX *" becomes "CQ DX".
    if (!s.empty() && (s.back() == '*' || s.back() == '^'))
        s = trimRight(s.substr(0, s.size() - 1));
    return std::string(s);
}

void DecodeRing::Add(StoredDecode entry)
{
    // newest_ starts at -1, so the first entry lands in slot 0; once 500 are held, each new one
    // replaces the oldest.
    newest_ = (newest_ + 1) % kSize;
    entries_[newest_] = std::move(entry);
    if (count_ < kSize)
        ++count_;
}

// index must lie in 0 to count_ - 1. Adding kSize keeps the dividend positive: newest_ 2 and index
// 5 give slot 497.
const StoredDecode& DecodeRing::At(int index) const { return entries_[(newest_ - index + kSize) % kSize]; }

int DecodeRing::FindStoredDecode(int snr, std::string_view message) const
{
    std::string_view wanted = message;
    while (!wanted.empty() && wanted.back() == ' ')
        wanted.remove_suffix(1);
    // The search runs from the newest back, so a repeated message resolves to its latest Decode.
    for (int i = 0; i < count_; ++i) {
        const auto& e = At(i);
        if (e.client == WsjtxClient::Other || e.parsed.decode.snr != snr)
            continue;
        std::string_view m = e.parsed.decode.message;
        while (!m.empty() && m.back() == ' ')
            m.remove_suffix(1);
        if (m == wanted)
            return i;
    }
    return -1;
}

} // namespace nubrix
