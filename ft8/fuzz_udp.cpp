// libFuzzer target: any datagram reaching the FT8 link's port is parsed
// within its own bytes or refused; a Decode's Reply parses back as the
// Reply of the very same fields; the ring finds the Decode it just stored.
// Seeds: tests/ft8/udp_fuzz_seeds (test_ft8 runs them through here).
#include "ft8/WsjtxUdp.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace nubrix {

// What went wrong with one datagram; empty when nothing did.
inline std::string CheckWsjtxDatagram(std::string_view bytes)
{
    SnrFromReportField(bytes);
    ReplyMessageText(bytes);
    const auto m = ParseWsjtx(bytes);
    if (!m)
        return {};
    if (m->end > bytes.size() || m->header.end > m->end)
        return "parsed past the datagram";
    if (m->header.type != static_cast<std::uint32_t>(WsjtxType::Decode))
        return {};
    const WsjtxDecode& d = m->decode;
    if (d.fieldsBegin < m->header.end || d.fieldsBegin > d.messageEnd || d.messageEnd > m->end)
        return "Decode fields out of place";
    const std::string reply = BuildReply(bytes, *m);
    const auto back = ParseWsjtx(reply);
    if (!back || back->header.type != static_cast<std::uint32_t>(WsjtxType::Reply) || back->end != reply.size())
        return "the Reply does not parse whole";
    const WsjtxDecode& r = back->decode;
    if (back->header.id != m->header.id || r.timeMs != d.timeMs || r.snr != d.snr ||
        std::memcmp(&r.dt, &d.dt, sizeof d.dt) != 0 || r.df != d.df || r.mode != d.mode || r.message != d.message ||
        r.lowConfidence != d.lowConfidence || r.modifiers != (d.offAir ? 1 : 0))
        return "the Reply's fields differ from the Decode's";
    static DecodeRing ring;
    StoredDecode e;
    e.bytes = std::string(bytes);
    e.parsed = *m;
    e.client = ClassifyClient(m->header.id);
    e.port = 2237;
    ring.Add(std::move(e));
    const int found = ring.FindStoredDecode(d.snr, d.message);
    if (ClassifyClient(m->header.id) != WsjtxClient::Other && found != 0)
        return "the stored Decode is not found";
    return {};
}

} // namespace nubrix

#ifndef NUBRIX_FUZZ_SEEDS_ONLY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!nubrix::CheckWsjtxDatagram(std::string_view(reinterpret_cast<const char*>(data), size)).empty())
        std::abort();
    return 0;
}
#endif
