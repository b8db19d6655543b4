/*
 * Turns the environment settings into the setup of seven serial ports and owns the link that talks
 * to the rigs through them. The constructor applies the rig settings, makes the ports closed and
 * then builds the controls. SwitchRigPorts opens or closes the ports, and received data goes from
 * a port's callback to the link handler chosen for that port. The link asks ActiveTarget for the
 * window to report to at the time of the call, so it follows the active window. The global
 * environment, the window table and the link are the shared state.
 */
#include "core/InputSettingsDialog.h"
#include "engine/Nubrix50.h"

#include "core/MainWindow.h"
#include "core/InputWindow.h"
#include "core/SettingsStore.h"

#include <cstdlib>

namespace nubrix {

InputSettingsDialog* TheInputSettingsDialog = nullptr;

namespace {

// Entry 2 and anything out of range fall to 9600, so an odd setting still gives a valid speed.
int speedOfEntry(int entry)
{
    switch (entry) {
    case 0: return 1200;
    case 1: return 4800;
    case 3: return 19200;
    case 4: return 38400;
    default: return 9600;
    }
}

} // namespace

std::array<RigPortSetup, 8> RigPortTable(const EnvSettings& env)
{
    // Slot 0 keeps its defaults so that the index equals the port number. SrCom holds COM numbers
    // in 0-6 and the speed entries of ports 1 and 2 in 7 and 8.
    std::array<RigPortSetup, 8> t{};
    for (int i = 1; i <= 7; ++i)
        t[static_cast<std::size_t>(i)].PortNo = env.SrCom[static_cast<std::size_t>(i - 1)];
    const auto& b = env.Bps;
    t[1].BitRate = speedOfEntry(env.SrCom[7]);
    t[1].StopBit = csb1;
    t[2].BitRate = speedOfEntry(env.SrCom[8]);
    t[2].StopBit = (env.RigComUse[9] || b[5]) ? csb1 : csb2;
    // The first set flag wins: with b[0] and b[2] both set the speed is 4800, with none of the
    // three 9600.
    t[3].BitRate = b[0] ? 4800 : b[1] ? 9600 : b[2] ? 38400 : 9600;
    t[3].StopBit = b[7] ? csb1 : csb2;
    t[4].BitRate = b[3] ? 4800 : b[4] ? 9600 : b[12] ? 38400 : 9600;
    t[4].StopBit = csb2;
    t[5] = {t[5].PortNo, 4800, csb2};
    t[6] = {t[6].PortNo, 4800, csb2};
    t[7] = {t[7].PortNo, 4800, csb1};
    return t;
}

RigSettings RigSettingsOf(const EnvSettings& env, IniAccess& main)
{
    RigSettings s;
    s.RigComUse = env.RigComUse;
    for (std::size_t i = 0; i < s.SrCom.size(); ++i)
        s.SrCom[i] = env.SrCom[i];
    s.Bps = env.Bps;
    s.Fsk = env.FSK;
    for (int i = 1; i <= 7; ++i) {
        const std::string com = std::to_string(env.SrCom[static_cast<std::size_t>(i - 1)]);
        // A missing key reads as 1 and so gives no pulse. With COM 3 on port 1 the keys are RTS3
        // and DTR3.
        s.PulseRts[static_cast<std::size_t>(i)] = main.ReadInteger("RigCom", "RTS" + com, 1) == 0;
        s.PulseDtr[static_cast<std::size_t>(i)] = main.ReadInteger("RigCom", "DTR" + com, 1) == 0;
    }
    return s;
}

InputSettingsDialog::InputSettingsDialog(IniAccess& main, QWidget* parent) : QDialog(parent), main_(main)
{
    setObjectName(QStringLiteral("FormAK"));
    TheInputSettingsDialog = this;
    Clock.OnTimer1 = [this] { Link.Timer1Timer(); };
    Link.FreqBand = FreqPCheck;
    Link.ActiveTarget = []() -> RigTarget* {
        if (!TheMainWindow)
            return nullptr;
        const int n = TheMainWindow->ActiveInputNo;
        if (n < 0 || n >= kLogWindows)
            return nullptr; // the edit window and the condition form take no reports
        return InputWindows[static_cast<std::size_t>(n)];
    };
    RefreshRigSettings();
    makePorts();
    buildUi();
}

// The ports are closed while the link and its callbacks still exist. The global is cleared only
// when it points here, so another dialog's pointer survives.
InputSettingsDialog::~InputSettingsDialog()
{
    Link.SwitchRigPorts(false);
    if (TheInputSettingsDialog == this)
        TheInputSettingsDialog = nullptr;
}

void InputSettingsDialog::makePorts()
{
    const auto table = RigPortTable(TheEnvSettings);
    using Handler = void (RigLink::*)();
    const Handler handlers[8] = {nullptr,
                                 &RigLink::OnCivPortRead,
                                 &RigLink::OnKenwood1PortRead,
                                 &RigLink::OnKenwood2PortRead,
                                 &RigLink::OnFt847PortRead,
                                 &RigLink::OnFt920PortRead,
                                 &RigLink::OnFt1000mpPortRead,
                                 &RigLink::OnJstPortRead};
    for (int i = 1; i <= 7; ++i) {
        const auto& setup = table[static_cast<std::size_t>(i)];
        auto port = std::make_unique<SerialPort>();
        port->setObjectName(QStringLiteral("RigCom%1").arg(i));
        port->SetPortNo(setup.PortNo);
        port->SetBitRate(setup.BitRate);
        port->SetStopBit(setup.StopBit);
        const Handler h = handlers[i];
        port->OnReceive = [this, h](CustomSerialPort*, int) { (Link.*h)(); };
        Link.RigPorts[static_cast<std::size_t>(i)] = std::move(port);
    }
}

SerialPort* InputSettingsDialog::RigPort(int i) const
{
    if (i < 1 || i > 7)
        return nullptr;
    // The cast relies on makePorts putting a SerialPort into each of the slots 1-7.
    return static_cast<SerialPort*>(Link.RigPorts[static_cast<std::size_t>(i)].get());
}

void InputSettingsDialog::RefreshRigSettings() { Link.ApplySettings(RigSettingsOf(TheEnvSettings, main_)); }

void InputSettingsDialog::SwitchRigPorts(bool open)
{
    if (open)
        RefreshRigSettings(); // the line pulses are read as the ports open
    Link.SwitchRigPorts(open);
    if (!open)
        return;
    for (int i = 0; i < kLogWindows; ++i)
        if (InputWindow* w = InputWindows[static_cast<std::size_t>(i)])
            w->AttachRigLink();
}

int InputSettingsDialog::AttachKeyingPort(const std::string& pttSetting)
{
    // atoi stops at the first non-digit: "3DTR" gives port 3 and bit 0x200, "3" gives 0x100, an
    // empty text gives 0.
    const int n = std::atoi(pttSetting.c_str());
    if (n <= 0)
        return 0;
    if (!Link.KeyingPort) {
        auto port = std::make_unique<SerialPort>();
        port->setObjectName(QStringLiteral("KeyingPort"));
        port->SetPortNo(n);
        Link.AttachKeyingPort(std::move(port));
    } else if (KeyingPortNo() != n) {
        return 0; // only one keying port exists: keying it would key another transmitter
    }
    return pttSetting.find("DTR") != std::string::npos ? 0x200 : 0x100;
}

int InputSettingsDialog::KeyingPortNo() const
{
    const auto* port = dynamic_cast<const SerialPort*>(Link.KeyingPort.get());
    return port ? port->PortNo() : 0;
}

void InputSettingsDialog::showEvent(QShowEvent* event)
{
    RefreshRigSettings();
    QDialog::showEvent(event);
}

// accept() and reject() both end here, so the store is flushed on Save and on Cancel alike.
void InputSettingsDialog::done(int r)
{
    if (InputStore)
        InputStore->UpdateFile();
    QDialog::done(r);
}

RigTarget* InputSettingsDialog::asTarget(InputWindow& w) { return &w; }

} // namespace nubrix
