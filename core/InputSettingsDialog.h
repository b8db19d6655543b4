#pragma once
// InputSettingsDialog: the per-window settings dialog, made once at start-up. Today it
// holds its rig part: the rig link, its seven ports and the keying port.
#include "core/EnvSettings.h"
#include "rig/SerialPort.h"
#include "rig/RigLink.h"

#include <QDialog>

#include <array>
#include <string>

namespace nubrix {

class InputWindow;

// How rig port i (1..7) is set up from the environment.
struct RigPortSetup {
    int PortNo = 1;
    int BitRate = 9600;
    SerialStopBits StopBit = csb1;
};
std::array<RigPortSetup, 8> RigPortTable(const EnvSettings& env);
// The link's settings from the environment and the main store's "RigCom"
// section (RTS<COM>/DTR<COM> 0 pulses that line when the port opens).
RigSettings RigSettingsOf(const EnvSettings& env, IniAccess& main);

class InputSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // main: the main settings store.
    explicit InputSettingsDialog(IniAccess& main, QWidget* parent = nullptr);
    ~InputSettingsDialog() override;

    RigTimerClock Clock;
    RigLink Link{Clock};

    // Ports of the table, made closed with the window (RigPorts[1..7]).
    SerialPort* RigPort(int i) const;

    // Mode naming and the FSK text from the environment, at creation and
    // each activation.
    void RefreshRigSettings();
    void SwitchRigPorts(bool open);
    // The keying port of a window's "PTT" setting ("<n>" or "<n>DTR"):
    // made by the first window that has one; the RigFlags bit to use.
    int AttachKeyingPort(const std::string& pttSetting);

    void StartRigQuery(InputWindow& w, bool reread = false) { Link.StartRigQuery(*asTarget(w), reread); }
    void PollRig(InputWindow& w) { Link.PollRig(*asTarget(w)); }
    void SetRigMode(const std::string& mode, const std::string& freq, InputWindow& w)
    {
        Link.SetRigMode(mode, freq, *asTarget(w));
    }
    void SetRigFrequency(const std::string& freq, InputWindow& w) { Link.SetRigFrequency(freq, *asTarget(w)); }
    void SwitchRigVfo(InputWindow& w) { Link.SwitchRigVfo(*asTarget(w)); }
    void SetRigPtt(InputWindow& w, int action) { Link.SetRigPtt(*asTarget(w), action); }

    unsigned char PortsOpened() const { return Link.PortsOpened; }
    int& FreqDigits() { return Link.FreqDigits; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    static RigTarget* asTarget(InputWindow& w);
    void makePorts();

    IniAccess& main_;
};

// The one rig window of the run (null before it is made and after it goes).
extern InputSettingsDialog* TheInputSettingsDialog;

} // namespace nubrix
