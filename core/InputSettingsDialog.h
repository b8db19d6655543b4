#pragma once
// InputSettingsDialog: the per-window settings dialog, made once at start-up:
// the two tabs of a window's own settings ("ログ入力設定", "リグ接続設定")
// and the rig link with its seven ports and the keying port.
#include "core/EnvSettings.h"
#include "core/InputWindowSettings.h"
#include "rig/SerialPort.h"
#include "rig/RigLink.h"

#include <QDialog>
#include <QFont>

#include <array>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace nubrix {

class InputWindow;
class SettingsStore;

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
    // made by the first window that has one; the RigFlags bit to use, 0
    // when the setting names another port than the one keying port.
    int AttachKeyingPort(const std::string& pttSetting);
    // The keying port's COM number, 0 without one.
    int KeyingPortNo() const;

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

    // ---- the settings tabs (InputSettingsDialogUi.cpp)
    // The input store the window sections live in; flushed on closing.
    IniAccess* Input = nullptr;
    SettingsStore* InputStore = nullptr;
    int WindowIndex = 0;
    int FontChanges = 0;
    QTabWidget* Page1 = nullptr;
    // Shows the dialog modally for window index.
    void ShowFor(int index);
    // Fills the controls from window index (the activation).
    void FormActivate(int index);
    // Checks, stores and applies the values to WindowIndex; false (with a
    // message) when a value is refused. Closes the dialog when done.
    bool SaveBtnClick();
    // The controls into window index; with write also stored and read
    // back. False when a value was refused (nothing stored).
    bool SaveInputWindowSettings(int index, bool write);
    // "同じ内容で設定": every enabled LOG window takes this window's fonts
    // and colours and is stored.
    void Button1Click();
    // The font button with the keys held: Shift callsign, Ctrl date, else window.
    void fNameBtnClick(Qt::KeyboardModifiers mods);
    // Font and colour choices without their dialogs, for the handlers and tests.
    void SetChosenFont(Qt::KeyboardModifiers mods, const QFont& font);
    void SetEditColour(std::int32_t colour);
    void SetHighlightColour(std::int32_t colour);
    void SetWindowColour(std::int32_t colour);
    void RCheck0Click();
    void Rig5Click();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void buildUi();
    void buildLogPage();
    void buildRigPage();
    InputWindow* window(int index) const;
    // The settings of window index with the controls' values.
    InputWindowSettings collect(int index) const;
    void applyStored(InputWindow& w);
    void fontButtonClicked();

    QCheckBox* Check_[19] = {}; // Check2..Check18
    QCheckBox* Ime_[5] = {};
    QCheckBox* ListOpt_[10] = {};
    QCheckBox *Keep1_ = nullptr, *Keep2_ = nullptr;
    QRadioButton* RCheck_[3] = {};
    QRadioButton* Rig_[kRigButtons] = {};
    QComboBox *TimeZone_ = nullptr, *Fetch_ = nullptr;
    QLineEdit *Edit1_ = nullptr, *RigMemo_ = nullptr;
    QSpinBox *Spin1_ = nullptr, *Spin2_ = nullptr;
    QCheckBox *Extended_ = nullptr, *Ft2000_ = nullptr;
    QPushButton *Button1_ = nullptr, *fNameBtn_ = nullptr;
    // Colours chosen in this showing (stored form).
    std::int32_t editColour_ = 0, highlightColour_ = 255, formColour_ = 0;
    static RigTarget* asTarget(InputWindow& w);
    void makePorts();

    IniAccess& main_;
};

// The one rig window of the run (null before it is made and after it goes).
extern InputSettingsDialog* TheInputSettingsDialog;

} // namespace nubrix
