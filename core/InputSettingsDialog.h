#pragma once
// TFormAK: the per-window settings dialog, made once at start-up. Today it
// holds its rig part: the rig link, its seven ports and the keying port.
#include "core/Kankyo.h"
#include "links/CommX.h"
#include "links/RigLink.h"

#include <QDialog>

#include <array>
#include <string>

namespace nubrix {

class TForm_A;

// How rig port i (1..7) is set up from the environment.
struct RigPortSetup {
    int PortNo = 1;
    int BitRate = 9600;
    TCommStopBits StopBit = csb1;
};
std::array<RigPortSetup, 8> RigPortTable(const TEnvSettings& env);
// The link's settings from the environment and the main store's "RigCom"
// section (RTS<COM>/DTR<COM> 0 pulses that line when the port opens).
RigSettings RigSettingsOf(const TEnvSettings& env, IniAccess& main);

class TFormAK : public QDialog {
    Q_OBJECT
public:
    // main: the main settings store.
    explicit TFormAK(IniAccess& main, QWidget* parent = nullptr);
    ~TFormAK() override;

    RigTimerClock Clock;
    RigLink Link{Clock};

    // Ports of the table, made closed with the window (RigPorts[1..7]).
    TCommX* RigPort(int i) const;

    // Mode naming and the FSK text from the environment, at creation and
    // each activation.
    void RefreshRigSettings();
    void SwitchRigPorts(bool open);
    // The keying port of a window's "PTT" setting ("<n>" or "<n>DTR"):
    // made by the first window that has one; the RigFlags bit to use.
    int AttachKeyingPort(const std::string& pttSetting);

    void StartRigQuery(TForm_A& w, bool reread = false) { Link.StartRigQuery(*asTarget(w), reread); }
    void PollRig(TForm_A& w) { Link.PollRig(*asTarget(w)); }
    void SetRigMode(const std::string& mode, const std::string& freq, TForm_A& w) { Link.SetRigMode(mode, freq, *asTarget(w)); }
    void SetRigFrequency(const std::string& freq, TForm_A& w) { Link.SetRigFrequency(freq, *asTarget(w)); }
    void SwitchRigVfo(TForm_A& w) { Link.SwitchRigVfo(*asTarget(w)); }
    void SetRigPtt(TForm_A& w, int action) { Link.SetRigPtt(*asTarget(w), action); }

    unsigned char PortsOpened() const { return Link.PortsOpened; }
    int& FreqDigits() { return Link.FreqDigits; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    static RigTarget* asTarget(TForm_A& w);
    void makePorts();

    IniAccess& main_;
};

// The one rig window of the run (null before it is made and after it goes).
extern TFormAK* FormAK;

} // namespace nubrix
