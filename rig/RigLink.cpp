/*
 * Links the active target to its transceiver over ports 1 to 7, turning received bytes into
 * frequency and mode texts and user actions into CAT commands. The read handlers drain a port,
 * feed the family's codec and pass accepted events to applyFreq and applyMode. The sending side
 * picks port and frame from the bits of RigCode and RigFlags. QueryPending and ForceNextReply join
 * both directions: requests set them, and RigReplyUnwanted consults them before a reply may touch
 * the target. A CI-V query takes two steps, frequency first and mode from Timer1, with CivBusy
 * holding off a second query in between. Keying is remembered apart from the target, so that
 * closing the ports can release it first.
 */
#include "rig/RigLink.h"

#include "platform/PttGuard.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include <sys/ioctl.h>

namespace nubrix {

namespace {

enum class Family { None, Civ, Kenwood, Yaesu, Jst };

// The tests run in order and the first match wins: 1 means no rig, then bits 0x1000, 0x2000 and
// 0x4000 are tried. What remains is CI-V, so 0x1002 is Kenwood, 0x2004 Yaesu, and 0x158 CI-V with
// address 0x58 on port 2. Code 0 is CI-V too, with address 0.
Family familyOf(int rigCode)
{
    if (rigCode == 1)
        return Family::None;
    if (rigCode & 0x1000)
        return Family::Kenwood;
    if (rigCode & 0x2000)
        return Family::Yaesu;
    if (rigCode & 0x4000)
        return Family::Jst;
    return Family::Civ;
}

// Port 2 serves either the second CI-V line or the first Kenwood line; Settings.RigComUse[9]
// decides which in OnKenwood1PortRead.
int civPortOf(int rigCode) { return (rigCode & 0x100) ? 2 : 1; }
// The result is 2 or 3, and callers subtract 2 to index KenwoodVfo; another port number here would
// run past that indexing.
int kenwoodPortOf(int rigCode) { return rigCode == 0x1001 ? 2 : 3; }
int civAddr(int rigCode) { return rigCode & 0xFF; }

std::string capped(const std::string& s, std::size_t n) { return s.size() > n ? s.substr(0, n) : s; }

} // namespace

RigLink::RigLink(RigClock& clock) : clock_(clock) { }

RigLink::~RigLink() = default;

void RigLink::ApplySettings(const RigSettings& settings)
{
    Settings = settings;
    // Bps[9] wins when both are set. The value 3 stands for no mode display: modePollDue then asks
    // for no mode and the read handlers drop mode events.
    ModeNaming = settings.Bps[9] ? 1 : settings.Bps[10] ? 2 : 3;
    FskText = RigFskText(settings.Fsk);
}

bool RigLink::useKenwoodPort(int rigCode)
{
    CurrentKenwoodPort = kenwoodPortOf(rigCode);
    return PortOpen(CurrentKenwoodPort);
}

bool RigLink::useCivPort(int rigCode)
{
    CurrentCivPort = civPortOf(rigCode);
    return PortOpen(CurrentCivPort);
}

// True on each fourth call: from a count of 0 the calls give false, false, false, true, so three
// frequency requests go out for one mode request. CI-V and the FT-2000 class share the count.
bool RigLink::modePollDue()
{
    // Without mode names nothing is asked for, and the count stands still.
    return ModeNaming < 3 && ++PollCount % 4 == 0;
}

// Valid ports are 1 to 7. Index 0, an index out of range, an empty slot and a handle below 1 all
// count as closed, so callers may ask before any port exists.
bool RigLink::PortOpen(int i) const
{
    if (i == 0)
        return false;
    const RigPort* p = i > 0 && i < 8 ? RigPorts[static_cast<std::size_t>(i)].get() : nullptr;
    return p && p->Handle() >= 1;
}

// A closed port gives false without sending, which lets callers skip their own check; SetRigMode
// uses the result to decide whether to wait for the rig.
bool RigLink::send(int port, const RigBytes& bytes)
{
    if (!PortOpen(port))
        return false;
    return RigPorts[static_cast<std::size_t>(port)]->Send(bytes.data(), static_cast<int>(bytes.size()));
}

// Gives an empty string when the port is closed or the read returns zero or an error. The handlers
// call it before looking at the target, so bytes nobody wants still leave the port.
std::string RigLink::readPort(int port, int max)
{
    std::string buf(static_cast<std::size_t>(max), '\0');
    const int n = PortOpen(port) ? RigPorts[static_cast<std::size_t>(port)]->Receive(buf.data(), max) : -1;
    buf.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return buf;
}

RigTarget* RigLink::target() { return ActiveTarget ? ActiveTarget() : nullptr; }

// Chooses the sideband by band index: below 3 is lower, the rest upper. Without a FreqBand
// callback the answer is false, that is upper sideband.
bool RigLink::lowerSideband(const std::string& freqText) const { return FreqBand && FreqBand(freqText.c_str()) < 3; }

// Not a pure test: a set ForceNextReply is used up by the call, so ask once for each reply or
// batch to be judged.
bool RigLink::RigReplyUnwanted(RigTarget& w)
{
    // This comes before the idle test, so the answer to an explicit reread gets through even while
    // the target is not idle.
    if (ForceNextReply) {
        ForceNextReply = 0;
        return false;
    }
    if (Settings.RigComUse[10] && w.Idle == 0)
        return true;
    // With one of these flags set, reports are taken without a request; otherwise a reply passes
    // only while a query is open.
    if (w.RigFlags & (0x01 | 0x08 | 0x10))
        return false;
    return !QueryPending;
}

// --- reporting -----------------------------------------------------------------

void RigLink::applyFreq(RigTarget& w, const std::string& raw, std::string* lastRaw, std::string& lastShown)
{
    // A null lastRaw means the caller keeps no raw cache, and the rig's text is then stored on
    // each report.
    if (!lastRaw || raw != *lastRaw) {
        w.LastRigText.Freq = capped(raw, 23);
        if (lastRaw)
            *lastRaw = raw;
    }
    // The shown text is compared on its own, since flags, offset or digit count may have changed
    // while the raw frequency stayed the same. Clearing lastShown, as StartRigQuery does, makes
    // the next report rewrite the field even at an unchanged frequency.
    const std::string shown = FormatRigFrequency(raw, w.RigFlags, w.TransverterOffset, FreqDigits);
    if (shown != lastShown) {
        w.SetFreqEdText(shown);
        w.FreqChanged = 0;
        lastShown = shown;
    }
}

void RigLink::applyMode(RigTarget& w, const std::string& text, std::string* last)
{
    // CI-V passes null for last, so its mode is written on each report; the other families write
    // only when the text differs.
    if (!last || text != *last) {
        w.SetModeEdText(text);
        if (last)
            *last = text;
    }
    w.LastRigText.Mode = capped(text, 19);
}

// --- receive handlers -------------------------------------------------------------

void RigLink::feedCiv(CivCodec& codec, const std::string& bytes, RigTarget& w)
{
    // Address 0 in the rig code switches the sender check off, and frames from any station are
    // then accepted.
    const int addr = civAddr(w.RigCode);
    for (const RigEvent& e : codec.Feed(bytes)) {
        if (addr != 0 && e.source != addr)
            continue; // another station on the bus, or our own request echoed
        // Judged per event, unlike the other families. The first accepted event closes the query,
        // so a second one in the same read passes only under a flag that allows unrequested
        // reports; otherwise the rest is dropped.
        if (RigReplyUnwanted(w))
            return;
        QueryPending = 0;
        if (e.kind == RigEvent::Freq) {
            applyFreq(w, e.text, &LastCivRawFreq, LastCivKenwoodFreq);
        } else if (e.kind == RigEvent::Mode) {
            // Zero means the report had no filter, so the earlier one is kept; SetRigMode sends it
            // back with modes 3 and 7.
            if (e.filter)
                w.CivFilter = static_cast<unsigned char>(e.filter);
            if (ModeNaming < 3)
                applyMode(w, RigModeText(RigModeTable::Civ, e.code, ModeNaming, FskText), nullptr);
        }
    }
}

void RigLink::OnCivPortRead()
{
    const std::string bytes = readPort(1, 1024);
    RigTarget* w = target();
    if (!w || familyOf(w->RigCode) != Family::Civ || (w->RigCode & 0x100)) {
        // The half frame is dropped as well, or its start would be joined to bytes that arrive
        // after the target returns to this port.
        CivBuffer.Reset();
        return;
    }
    feedCiv(CivBuffer, bytes, *w);
}

void RigLink::kenwoodRead(int port, KenwoodCodec& codec, int rigCode)
{
    const std::string bytes = readPort(port, 2048);
    RigTarget* w = target();
    // The read is judged before it is parsed, so a refusal also discards the part of a reply
    // already collected.
    if (!w || w->RigCode != rigCode || RigReplyUnwanted(*w)) {
        codec.Reset();
        return;
    }
    QueryPending = 0;
    const int ft2000 = w->RigFlags & 0x60;
    for (const RigEvent& e : codec.Feed(bytes, ft2000)) {
        if (e.kind == RigEvent::Mode) {
            if (ModeNaming < 3)
                applyMode(*w, RigModeText(RigModeTable::Kenwood, e.code, ModeNaming, FskText), &LastKenwoodMode);
        } else if (e.kind == RigEvent::Vfo) {
            // Port 2 maps to entry 0 and port 3 to entry 1. SetRigFrequency and SwitchRigVfo rely
            // on this to know the VFO in use.
            KenwoodVfo[static_cast<std::size_t>(port - 2)] = static_cast<char>(e.code);
        } else if (e.kind == RigEvent::Freq) {
            // Remembered so that SetRigFrequency answers with as many digits as the rig itself
            // uses.
            if (ft2000)
                Kenwood9Digits = e.nineDigits ? 1 : 0;
            applyFreq(*w, e.text, nullptr, LastCivKenwoodFreq);
        }
    }
}

void RigLink::OnKenwood1PortRead()
{
    // With this setting port 2 carries CI-V, and the target must have bit 0x100 in its code;
    // without it the same port speaks Kenwood for code 0x1001.
    if (Settings.RigComUse[9]) {
        const std::string bytes = readPort(2, 2048);
        RigTarget* w = target();
        if (!w || familyOf(w->RigCode) != Family::Civ || !(w->RigCode & 0x100)) {
            Civ2Buffer.Reset();
            return;
        }
        feedCiv(Civ2Buffer, bytes, *w);
        return;
    }
    kenwoodRead(2, Kenwood1Buffer, 0x1001);
}

void RigLink::OnKenwood2PortRead() { kenwoodRead(3, Kenwood2Buffer, 0x1002); }

void RigLink::yaesuRead(int port, YaesuCodec& codec, int rigCode)
{
    const std::string bytes = readPort(port, port == 4 ? 1024 : 2048);
    RigTarget* w = target();
    if (!w || w->RigCode != rigCode) {
        codec.Reset();
        return;
    }
    const RigEvents events = codec.Feed(bytes, (w->RigFlags & 0x04) != 0);
    // The order matters: an incomplete frame yields no events and returns before RigReplyUnwanted,
    // so it does not use up ForceNextReply or close the query.
    if (events.empty() || RigReplyUnwanted(*w))
        return;
    QueryPending = 0;
    const RigModeTable table = rigCode == 0x2001 ? RigModeTable::Ft847
        : rigCode == 0x2004                      ? RigModeTable::Ft1000mpStatus
                                                 : RigModeTable::Ft920Status;
    for (const RigEvent& e : events) {
        if (e.kind == RigEvent::Freq)
            applyFreq(*w, e.text, &LastYaesuRawFreq, LastYaesuFreq);
        else if (e.kind == RigEvent::Mode && ModeNaming < 3)
            applyMode(*w, RigModeText(table, e.code, ModeNaming, FskText), &LastYaesuJstMode);
    }
}

void RigLink::OnFt847PortRead() { yaesuRead(4, Ft847Buffer, 0x2001); }
void RigLink::OnFt920PortRead() { yaesuRead(5, Ft920Buffer, 0x2002); }
void RigLink::OnFt1000mpPortRead() { yaesuRead(6, Ft1000mpBuffer, 0x2004); }

void RigLink::OnJstPortRead()
{
    const std::string bytes = readPort(7, 2048);
    RigTarget* w = target();
    if (!w || w->RigCode != 0x4001 || RigReplyUnwanted(*w)) {
        JstBuffer.Reset();
        return;
    }
    QueryPending = 0;
    for (const RigEvent& e : JstBuffer.Feed(bytes)) {
        switch (e.kind) {
        case RigEvent::Vfo: JstVfo = static_cast<char>(e.code); break;
        // The codec cannot send, so a request to repeat an unreadable state line comes out as an
        // event and is sent here.
        case RigEvent::Answer: send(7, e.text); break;
        case RigEvent::Freq: applyFreq(*w, e.text, &LastJstRawFreq, LastJstFreq); break;
        case RigEvent::Mode:
            if (ModeNaming < 3)
                applyMode(*w, RigModeText(RigModeTable::Jst245, e.code, ModeNaming, FskText), &LastYaesuJstMode);
            break;
        }
    }
}

// --- operations -------------------------------------------------------------------

void RigLink::SwitchRigPorts(bool open)
{
    // The release must come before the loop at the end, because it travels over the same ports
    // that loop closes. The waits are skipped when nothing was keyed.
    if (!open) {
        // A rig keyed through CAT would go on sending after its port closes.
        if (ReleasePtt())
            for (int i = 1; i <= 7; ++i)
                if (PortOpen(i))
                    RigPorts[static_cast<std::size_t>(i)]->WaitSent(RigPorts[static_cast<std::size_t>(i)]->TimeOutTrans());
    }
    if (open) {
        for (int i = 1; i <= 7; ++i) {
            auto& port = RigPorts[static_cast<std::size_t>(i)];
            // Opening does not create ports: an enabled slot without an object is passed over.
            if (!Settings.RigComUse[static_cast<std::size_t>(i)] || !port)
                continue;
            port->Open();
            // The line is raised, pending events are handled, and it is dropped again, so the port
            // is left with the line low.
            if (Settings.PulseRts[static_cast<std::size_t>(i)]) {
                port->SetRTS(true);
                clock_.ProcessEvents();
                port->SetRTS(false);
            }
            if (Settings.PulseDtr[static_cast<std::size_t>(i)]) {
                port->SetDTR(true);
                clock_.ProcessEvents();
                port->SetDTR(false);
            }
            PortsOpened = 1;
        }
        return;
    }
    if (KeyingPort) {
        KeyingPort->Close();
        KeyingPort.reset();
    }
    for (int i = 7; i >= 1; --i) {
        auto& port = RigPorts[static_cast<std::size_t>(i)];
        if (PortOpen(i)) {
            // The CAT-off frame is for the FT-847 on port 4 and goes out only if this setting is
            // on and the port is still open.
            if (i == 4 && Settings.RigComUse[8]) {
                const RigBytes off = Ft847CatOff();
                port->Send(off.data(), static_cast<int>(off.size()));
                // Closing purges what is still queued: let the CAT-off go out first.
                port->WaitSent(port->TimeOutTrans());
            }
            port->Close();
        }
        // The object goes too, open or not, so RigPorts must be filled anew before the next
        // SwitchRigPorts(true).
        port.reset();
    }
}

void RigLink::StartRigQuery(RigTarget& w, bool reread)
{
    // Set before the port checks, so the query counts as open even when the family branch returns
    // without sending.
    QueryPending = 1;
    if (reread)
        ForceNextReply = 1;
    const int code = w.RigCode;
    switch (familyOf(code)) {
    case Family::None: return;
    case Family::Kenwood: {
        if (!useKenwoodPort(code))
            return;
        // With the remembered texts gone, the answer is written to the target even if the rig has
        // not moved.
        LastCivKenwoodFreq.clear();
        LastKenwoodMode.clear();
        send(CurrentKenwoodPort, (w.RigFlags & 0x04) ? "AI2;" : "AI1;");
        // Blocks the thread for 150 ms to separate the AI command from the query that follows.
        clock_.Sleep(150);
        send(CurrentKenwoodPort, (w.RigFlags & 0x40) ? "FA;" : (w.RigFlags & 0x20) ? "FB;" : "IF;");
        if (w.RigFlags & 0x60) {
            // The tag tells Timer1Timer what to ask: 0x1000 marks Kenwood and the VFO bits come
            // along. Flags 0x40 give 0x1040 and later "MD0;"; flags 0x20 give 0x1020 and "MD1;".
            Timer1Tag = w.RigFlags | 0x1000;
            clock_.StartTimer1(300);
        }
        return;
    }
    case Family::Yaesu:
        LastYaesuFreq.clear();
        LastYaesuJstMode.clear();
        if (code == 0x2001 && PortOpen(4) && !(w.RigFlags & 0x04)) {
            Ft847Buffer.Reset();
            send(4, Ft847CatOn());
        }
        return;
    case Family::Jst:
        if (PortOpen(7)) {
            LastJstFreq.clear();
            LastJstRawFreq.clear();
            JstBuffer.Reset();
            send(7, "I1\r\nL\r\n");
        }
        return;
    case Family::Civ:
        // While CivBusy is set an earlier query still waits for its mode step, and a new one would
        // overwrite the tag and restart the timer.
        if (!useCivPort(code) || CivBusy)
            return;
        CivBusy = 1;
        LastCivKenwoodFreq.clear();
        send(CurrentCivPort, CivRead(civAddr(code), 0x03));
        Timer1Tag = code;
        clock_.StartTimer1(300);
        return;
    }
}

// Second step of a query: asks for the mode after the frequency request. It uses the port chosen
// when the query began, which CurrentKenwoodPort or CurrentCivPort still holds unless another
// operation changed it.
void RigLink::Timer1Timer()
{
    QueryPending = 1;
    if (Timer1Tag & 0x1000)
        send(CurrentKenwoodPort, (Timer1Tag & 0x20) ? "MD1;" : "MD0;");
    else
        send(CurrentCivPort, CivRead(civAddr(Timer1Tag), 0x04));
    // The frequency reply has normally closed the query by now, so the mode answer is let through
    // by force.
    ForceNextReply = 1;
    clock_.StopTimer1();
    CivBusy = 0;
}

// Sends at most one request per call and leaves QueryPending alone; whether the reply is used
// depends on the target's flags or on a query already open. JST rigs are not polled.
void RigLink::PollRig(RigTarget& w)
{
    const int code = w.RigCode;
    switch (familyOf(code)) {
    case Family::None:
    case Family::Jst: return;
    case Family::Yaesu:
        // A status request starts a new frame: a half frame left over is stale.
        if (code == 0x2001 && PortOpen(4)) {
            Ft847Buffer.Reset();
            send(4, YaesuFrame(0, 0, 0, 0, 0x03));
        } else if (code == 0x2002 && PortOpen(5)) {
            Ft920Buffer.Reset();
            send(5, YaesuFrame(0, 0, 0, 2, 0x10));
        } else if (code == 0x2004 && PortOpen(6)) {
            Ft1000mpBuffer.Reset();
            send(6, YaesuFrame(0, 0, 0, 2, 0x10));
        }
        return;
    case Family::Kenwood: {
        if (!useKenwoodPort(code))
            return;
        const int ft = w.RigFlags & 0x60;
        // Plain Kenwood gets the same request each time, while the FT-2000 class mixes in the
        // mode: flags 0x40 give "FA;" three times, then "MD0;".
        if (!ft) {
            send(CurrentKenwoodPort, "IF;");
            return;
        }
        const bool a = (ft & 0x40) != 0;
        const bool mode = modePollDue();
        send(CurrentKenwoodPort, mode ? (a ? "MD0;" : "MD1;") : (a ? "FA;" : "FB;"));
        return;
    }
    case Family::Civ: {
        if (!useCivPort(code))
            return;
        const bool mode = modePollDue();
        send(CurrentCivPort, CivRead(civAddr(code), mode ? 0x04 : 0x03));
        return;
    }
    }
}

void RigLink::SetRigMode(const std::string& modeText, const std::string& freqText, RigTarget& w)
{
    clock_.ProcessEvents();
    const int code = w.RigCode;
    const bool lsb = lowerSideband(freqText);
    bool sent = false;
    switch (familyOf(code)) {
    case Family::None: return;
    case Family::Kenwood: {
        if (!useKenwoodPort(code))
            return;
        int m = FindRigMode(RigModeTable::Kenwood, 1, 14, modeText, FskText);
        if (m < 0)
            return;
        // Either sideband name ends up as the one usual for the band: the frequency decides, not
        // the name asked for.
        if (m == 1 || m == 2)
            m = lsb ? 1 : 2;
        // The VFO digit is present only for the FT-2000 class. Index 2 gives "MD2;" for plain
        // Kenwood and "MD02;" with flag 0x40; index 10 is sent as the letter A.
        std::string cmd = "MD";
        if (w.RigFlags & 0x40)
            cmd += '0';
        else if (w.RigFlags & 0x20)
            cmd += '1';
        cmd += "0123456789ABCDE"[m];
        cmd += ';';
        sent = send(CurrentKenwoodPort, cmd);
        break;
    }
    case Family::Yaesu: {
        if (code == 0x2001) {
            if (!PortOpen(4))
                return;
            int m = FindRigMode(RigModeTable::Ft847, 0, 12, modeText, FskText);
            if (m == 6)
                m = 8; // the FT-847's FM is 08; 06 is no mode of it
            if (m < 0)
                return;
            if (m <= 1)
                m = lsb ? 0 : 1;
            sent = send(4, YaesuFrame(m, 0, 0, 0, 0x07));
        } else if ((code == 0x2002 && PortOpen(5)) || (code == 0x2004 && PortOpen(6))) {
            // If the port is closed the whole branch is skipped and sent stays false, so there is
            // no wait at the end.
            int m = FindRigMode(RigModeTable::YaesuSet, 0, 11, modeText, FskText);
            if (m < 0)
                return;
            if (m <= 1)
                m = lsb ? 0 : 1;
            sent = send(code == 0x2002 ? 5 : 6, YaesuFrame(0, 0, 0, m, 0x0C));
        }
        break;
    }
    case Family::Jst: {
        if (!PortOpen(7))
            return;
        int m = FindRigMode(RigModeTable::Jst245, 0, 5, modeText, FskText);
        if (m < 0)
            return;
        // The pair is the other way round from the other tables: 3 is lower sideband and 2 upper.
        if (m == 2 || m == 3)
            m = lsb ? 3 : 2;
        std::string cmd = "H1\r\nD0\r\nH0\r\nI1\r\n";
        // Position 5 is the digit after D, so mode 3 turns "D0" into "D3"; changing the text
        // before it moves the position.
        cmd[5] = static_cast<char>('0' + m);
        sent = send(7, cmd);
        break;
    }
    case Family::Civ: {
        if (!useCivPort(code))
            return;
        int m = FindRigMode(RigModeTable::Civ, 0, 9, modeText, FskText);
        if (m < 0)
            return;
        if (m <= 1)
            m = lsb ? 0 : 1;
        // A stored filter outside 1 to 3 becomes 0, which sends the mode without one.
        const int filter = ((m == 3 || m == 7) && w.CivFilter >= 1 && w.CivFilter <= 3) ? w.CivFilter : 0;
        // Table index 9 is sent as mode 0x17; the lower indexes are sent as they are.
        sent = send(CurrentCivPort, CivSetMode(civAddr(code), m == 9 ? 0x17 : m, filter));
        break;
    }
    }
    if (sent) {
        // The thread stands still for 200 ms after a command that went out, then catches up on
        // waiting events.
        clock_.Sleep(200);
        clock_.ProcessEvents();
    }
}

void RigLink::SetRigFrequency(const std::string& freqText, RigTarget& w)
{
    const int code = w.RigCode;
    const auto ten = RigFrequencyDigits(freqText);
    // A text that gives no ten digits is dropped here, before anything is sent.
    if (!ten)
        return;
    switch (familyOf(code)) {
    case Family::None: return;
    case Family::Kenwood: {
        if (!useKenwoodPort(code))
            return;
        const int ft = w.RigFlags & 0x60;
        char vfo = 'A';
        // A VFO fixed by the flags wins over the one the rig last reported; 0x40 wins when both
        // bits are set.
        if (ft & 0x40)
            vfo = 'A';
        else if (ft & 0x20)
            vfo = 'B';
        else if (KenwoodVfo[static_cast<std::size_t>(CurrentKenwoodPort - 2)] == '1')
            vfo = 'B';
        std::string cmd = "F";
        cmd += vfo;
        // Plain Kenwood takes eleven digits, the FT-2000 class nine or eight. For 7.074 the ten
        // digits are 0007074000, giving 00007074000, 007074000 or 07074000 after the VFO letter.
        if (!ft)
            cmd += '0' + *ten;
        else
            cmd += Kenwood9Digits ? ten->substr(1) : ten->substr(2);
        cmd += ';';
        send(CurrentKenwoodPort, cmd);
        break;
    }
    case Family::Jst: send(7, JstSetFrequency(*ten, JstVfo)); break;
    case Family::Yaesu:
        if (code == 0x2001)
            send(4, YaesuSetFrequency(YaesuRig::Ft847, *ten));
        else if (code == 0x2002)
            send(5, YaesuSetFrequency(YaesuRig::Ft920, *ten));
        else if (code == 0x2004)
            send(6, YaesuSetFrequency(YaesuRig::Ft1000mp, *ten));
        break;
    case Family::Civ:
        CurrentCivPort = civPortOf(code);
        send(CurrentCivPort, CivSetFrequency(civAddr(code), *ten));
        break;
    }
    clock_.ProcessEvents();
}

void RigLink::SwitchRigVfo(RigTarget& w)
{
    // CivBusy guards this for each family, not just CI-V, so a switch is ignored while a CI-V
    // query is waiting for its mode step.
    if (CivBusy)
        return;
    CivBusy = 1;
    const int code = w.RigCode;
    switch (familyOf(code)) {
    case Family::None: break;
    case Family::Kenwood: {
        if (!useKenwoodPort(code))
            break;
        if (w.RigFlags & 0x60) {
            send(CurrentKenwoodPort, "SV;");
            break;
        }
        char& vfo = KenwoodVfo[static_cast<std::size_t>(CurrentKenwoodPort - 2)];
        const char next = vfo == '0' ? '1' : '0';
        std::string cmd = "FT0;FR0;";
        // Positions 2 and 6 are the digits of FT and FR, so transmit and receive move together:
        // from '0' the command becomes "FT1;FR1;".
        cmd[2] = cmd[6] = next;
        send(CurrentKenwoodPort, cmd);
        vfo = next;
        break;
    }
    case Family::Yaesu:
        if (code == 0x2001) {
            // Without this flag the FT-847 gets no command at all.
            if (w.RigFlags & 0x04)
                send(4, YaesuFrame(0, 0, 0, 0, 0x81));
        } else if (code == 0x2002 || code == 0x2004) {
            const int port = code == 0x2002 ? 5 : 6;
            if (PortOpen(port)) {
                // Each switch goes to the other VFO.
                unsigned char& b = YaesuVfoB[code == 0x2002 ? 0 : 1];
                b ^= 1;
                send(port, YaesuFrame(0, 0, 0, b, 0x05));
            }
        }
        break;
    case Family::Jst:
        if (PortOpen(7)) {
            // Kept as the new VFO because SetRigFrequency names it in its command.
            JstVfo = JstVfo == 'A' ? 'B' : 'A';
            std::string cmd = "H1\r\nFA\r\nH0\r\nI1\r\n";
            cmd[5] = JstVfo;
            send(7, cmd);
        }
        break;
    case Family::Civ: {
        if (!useCivPort(code))
            break;
        int sub;
        // With this flag the sub-command is fixed and no state is kept; otherwise CivVfoB flips
        // between 0 and 1 on each switch.
        if (w.RigFlags & 0x04) {
            sub = 0xB0;
        } else {
            CivVfoB ^= 1;
            sub = CivVfoB;
        }
        // Both frames go in one send, and the timer asks for the mode 300 ms later.
        send(CurrentCivPort, CivVfo(civAddr(code), sub) + CivRead(civAddr(code), 0x03));
        Timer1Tag = code;
        clock_.StartTimer1(300);
        return; // the follow-up timer clears CivBusy
    }
    }
    CivBusy = 0;
}

// Builds the keying frame without sending it, so SetRigPtt can also prepare the release in
// advance. Port 0 means the rig has no CAT keying here, as for JST, and callers must test it
// before indexing RigPorts.
RigLink::PttFrame RigLink::pttFrame(int code, int flags, bool on)
{
    const unsigned char state = on ? 1 : 0;
    switch (familyOf(code)) {
    case Family::None:
    case Family::Jst: break;
    case Family::Kenwood:
        if (flags & 0x60)
            return {kenwoodPortOf(code), on ? "MX1;" : "MX0;"};
        return {kenwoodPortOf(code), on ? "TX;" : "RX;"};
    case Family::Yaesu:
        if (code == 0x2001)
            return {4, YaesuFrame(0, 0, 0, 0, on ? 0x08 : 0x88)};
        if (code == 0x2002)
            return {5, YaesuFrame(0, 0, 0, state, 0x0F)};
        if (code == 0x2004)
            return {6, YaesuFrame(0, 0, 0, state, 0x0F)};
        break;
    case Family::Civ: return {civPortOf(code), CivPtt(civAddr(code), on)};
    }
    return {0, {}};
}

void RigLink::SetRigPtt(RigTarget& w, int action)
{
    const int code = w.RigCode & 0xFFFF;
    // Action 0 releases, 1 keys, and any other value toggles the present state.
    PttOn = action == 0 ? 0 : action == 1 ? 1 : (PttOn ? 0 : 1);
    const bool on = PttOn != 0;
    if (familyOf(code) == Family::Civ)
        CurrentCivPort = civPortOf(code);
    const PttFrame frame = pttFrame(code, w.RigFlags, on);
    // The guard hears of the release first: should the program die while
    // sending it, the guard sends it again.
    if (!on)
        PttGuardReleased();
    if (frame.port)
        send(frame.port, frame.bytes);
    int line = 0;
    if (KeyingPort && KeyingPort->Handle() >= 1) {
        // The hardware line is driven in addition to the CAT frame, and RTS wins when both flags
        // are set.
        if (w.RigFlags & 0x100) {
            KeyingPort->SetRTS(on);
            line = TIOCM_RTS;
        } else if (w.RigFlags & 0x200) {
            KeyingPort->SetDTR(on);
            line = TIOCM_DTR;
        }
    }
    if (!on) {
        keyedCode_ = -1;
        return;
    }
    // Code and flags are copied because the target may be switched to another rig before the
    // release, which must still reach the one keyed.
    keyedCode_ = code;
    keyedFlags_ = w.RigFlags;
    PttGuardReleased();
    // The guard gets the release frame, not the keying one: "RX;" for plain Kenwood, with the
    // handle of the open port.
    if (frame.port && PortOpen(frame.port))
        PttGuardKeyed(RigPorts[static_cast<std::size_t>(frame.port)]->Handle(),
                      pttFrame(code, w.RigFlags, false).bytes, 0);
    if (line)
        PttGuardKeyed(KeyingPort->Handle(), {}, line);
}

// Keys the rig, then waits on its CAT port with waitMs as the limit. A rig keyed just by a
// hardware line has no frame, so there is no wait.
void RigLink::KeyPtt(RigTarget& w, int waitMs)
{
    SetRigPtt(w, 1);
    const PttFrame frame = pttFrame(w.RigCode & 0xFFFF, w.RigFlags, true);
    if (frame.port && PortOpen(frame.port))
        RigPorts[static_cast<std::size_t>(frame.port)]->WaitSent(waitMs);
}

bool RigLink::ReleasePtt()
{
    if (!PttOn || keyedCode_ < 0)
        return false;
    // A stand-alone target with empty setters carries the saved code and flags into SetRigPtt, so
    // the release works without an active target.
    struct Keyed : RigTarget {
        void SetFreqEdText(const std::string&) override { }
        void SetModeEdText(const std::string&) override { }
    } keyed;
    keyed.RigCode = keyedCode_;
    keyed.RigFlags = keyedFlags_;
    SetRigPtt(keyed, 0);
    return true;
}

// Takes ownership of the port. When one is already attached the new one is refused and destroyed
// on return, and the old one stays.
bool RigLink::AttachKeyingPort(std::unique_ptr<RigPort> port)
{
    if (KeyingPort || !port)
        return false;
    KeyingPort = std::move(port);
    KeyingPort->Open();
    // Both lines are raised and dropped again, leaving them off so that attaching does not leave
    // the rig keyed.
    KeyingPort->SetRTS(true);
    KeyingPort->SetDTR(true);
    KeyingPort->SetRTS(false);
    KeyingPort->SetDTR(false);
    return true;
}

// --- the program's clock -------------------------------------------------------------

struct RigTimerClock::Impl {
    QTimer timer;
};

RigTimerClock::RigTimerClock() : d_(std::make_unique<Impl>())
{
    // One timeout per start, as each query has a single follow-up step.
    d_->timer.setSingleShot(true);
    // OnTimer1 is looked up when the timer fires, so it may be set after construction. The
    // captured pointer stays valid because the timer belongs to this object and dies with it.
    QObject::connect(&d_->timer, &QTimer::timeout, [this] {
        if (OnTimer1)
            OnTimer1();
    });
}

RigTimerClock::~RigTimerClock() = default;

// Stops the calling thread, and with it the event loop when called from there.
void RigTimerClock::Sleep(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }
// Waiting events are handled inside this call, port reads among them, so link state may differ
// after it returns.
void RigTimerClock::ProcessEvents() { QCoreApplication::processEvents(); }
// Starting a running timer begins its time anew, so two starts in a row give one timeout.
void RigTimerClock::StartTimer1(int ms) { d_->timer.start(ms); }
void RigTimerClock::StopTimer1() { d_->timer.stop(); }

} // namespace nubrix
