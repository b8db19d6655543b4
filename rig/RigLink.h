#pragma once
// The rig link: keeps the active input window's Freq and Mode in step with
// the transceiver and sends frequency, mode, VFO and PTT to it. It runs on
// the GUI thread over three seams: the ports (serial ports or recorders), a
// clock (short waits and the follow-up timer) and the window (RigTarget).
#include "rig/RigCodecs.h"
#include "rig/RigTarget.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace nubrix {

// One serial port as the link uses it.
class RigPort {
public:
    virtual ~RigPort() = default;
    virtual int Handle() const = 0; // -1 closed
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Send(const void* buffer, int length) = 0;
    virtual int Receive(void* buffer, int length) = 0;
    virtual void SetRTS(bool on) = 0;
    virtual void SetDTR(bool on) = 0;
    // Waits until every queued byte went out, at most timeoutMs.
    virtual bool WaitSent(int timeoutMs) = 0;
    virtual int TimeOutTrans() const { return 3000; }
};

// Time as the link sees it.
class RigClock {
public:
    virtual ~RigClock() = default;
    virtual void Sleep(int ms) = 0;
    virtual void ProcessEvents() = 0;
    // The one-shot follow-up timer; when it fires, RigLink::Timer1Timer runs.
    virtual void StartTimer1(int ms) = 0;
    virtual void StopTimer1() = 0;
};

// The environment's rig settings, as values.
struct RigSettings {
    std::array<bool, 13>
        RigComUse{}; // 1..7 port in use, 8 CAT off at exit, 9 CI-V connection 2 on port 2, 10 not after confirming
    std::array<int, 9> SrCom{}; // COM numbers of ports 1..7 (index 0..6), speed choices of ports 1 and 2
    std::array<bool, 13> Bps{}; // speed and stop-bit buttons, 9/10 mode naming
    std::string Fsk = "FSK";
    std::array<bool, 8> PulseRts{}; // [port]: "RigCom"/"RTS<COM>" is 0
    std::array<bool, 8> PulseDtr{};
};

class RigLink {
public:
    explicit RigLink(RigClock& clock);
    ~RigLink();

    // Takes the settings: mode naming and the FSK text.
    void ApplySettings(const RigSettings& settings);

    // The active input window when it is one of LOG A..F, else null.
    std::function<RigTarget*()> ActiveTarget;
    // Band index of a frequency text (below 3: lower sideband): the log
    // engine's band table, given by the program. Without it no frequency
    // counts as lower sideband.
    std::function<int(const char*)> FreqBand;

    // --- operations (GUI thread) ---
    void SwitchRigPorts(bool open);
    void StartRigQuery(RigTarget& w, bool reread = false);
    void PollRig(RigTarget& w);
    void SetRigMode(const std::string& modeText, const std::string& freqText, RigTarget& w);
    void SetRigFrequency(const std::string& freqText, RigTarget& w);
    void SwitchRigVfo(RigTarget& w);
    void SetRigPtt(RigTarget& w, int action);
    // PTT on, returning once the keying frame has gone out (at most waitMs):
    // what follows is sent on the air.
    void KeyPtt(RigTarget& w, int waitMs = 200);
    // PTT off to the rig that was keyed, whichever window is active now.
    // True when it sent something.
    bool ReleasePtt();
    void Timer1Timer();
    // The first window with a keying port setting brings the port; later ones keep it.
    bool AttachKeyingPort(std::unique_ptr<RigPort> port);

    // --- receive handlers, one per port ---
    void OnCivPortRead();
    void OnKenwood1PortRead();
    void OnKenwood2PortRead();
    void OnFt847PortRead();
    void OnFt920PortRead();
    void OnFt1000mpPortRead();
    void OnJstPortRead();

    bool RigReplyUnwanted(RigTarget& w);
    bool PortOpen(int i) const;

    // --- state ---
    RigSettings Settings;
    std::array<std::unique_ptr<RigPort>, 8> RigPorts; // 1..7
    std::unique_ptr<RigPort> KeyingPort;
    int CurrentCivPort = 1;
    int CurrentKenwoodPort = 3;
    int ModeNaming = 3; // 1 designators, 2 names, 3 mode not fetched
    std::string FskText = "FSK";
    unsigned char QueryPending = 0;
    unsigned char CivBusy = 0;
    unsigned char ForceNextReply = 0;
    unsigned char Kenwood9Digits = 0;
    int PttOn = 0;
    int PollCount = 0;
    unsigned char PortsOpened = 0;
    int FreqDigits = 7;
    std::array<char, 2> KenwoodVfo{'0', '0'}; // ports 2 and 3
    unsigned char CivVfoB = 0;
    char JstVfo = 'A';
    std::array<unsigned char, 2> YaesuVfoB{}; // FT-920, FT-1000MP
    int Timer1Tag = 0;
    std::string LastCivKenwoodFreq, LastCivRawFreq, LastKenwoodMode, LastYaesuFreq, LastYaesuRawFreq, LastYaesuJstMode,
        LastJstFreq, LastJstRawFreq;

    CivCodec CivBuffer; // CI-V connection 1
    CivCodec Civ2Buffer; // CI-V connection 2 on port 2
    KenwoodCodec Kenwood1Buffer, Kenwood2Buffer;
    YaesuCodec Ft847Buffer{YaesuRig::Ft847}, Ft920Buffer{YaesuRig::Ft920}, Ft1000mpBuffer{YaesuRig::Ft1000mp};
    JstCodec JstBuffer;

private:
    struct PttFrame {
        int port;
        RigBytes bytes;
    };
    // The CAT frame keying a rig code on or off, with its port (0: none).
    static PttFrame pttFrame(int code, int flags, bool on);
    int keyedCode_ = -1;
    int keyedFlags_ = 0;

    // The family's port of a rig code becomes the current one; true when open.
    bool useKenwoodPort(int rigCode);
    bool useCivPort(int rigCode);
    // Every fourth poll asks for the mode instead of the frequency.
    bool modePollDue();
    bool send(int port, const RigBytes& bytes);
    std::string readPort(int port, int max);
    RigTarget* target();
    void feedCiv(CivCodec& codec, const std::string& bytes, RigTarget& w);
    void kenwoodRead(int port, KenwoodCodec& codec, int rigCode);
    void yaesuRead(int port, YaesuCodec& codec, int rigCode);
    void applyFreq(RigTarget& w, const std::string& raw, std::string* lastRaw, std::string& lastShown);
    void applyMode(RigTarget& w, const std::string& text, std::string* last);
    bool lowerSideband(const std::string& freqText) const;

    RigClock& clock_;
};

// The clock of the running program: real waits and a QTimer.
class RigTimerClock : public RigClock {
public:
    RigTimerClock();
    ~RigTimerClock() override;
    std::function<void()> OnTimer1;
    void Sleep(int ms) override;
    void ProcessEvents() override;
    void StartTimer1(int ms) override;
    void StopTimer1() override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace nubrix
