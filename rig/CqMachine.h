#pragma once
// CqMachine: the CQ machine window. Eight recorded calls, each played on a
// button with the transmitter keyed around it, repeated after a pause while
// the window stays active; it also starts a sound recorder.
#include "rig/CqMachineRun.h"

#include <QWidget>

#include <array>
#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace nubrix {

// The main settings store's "MPlay" section, CP932 values; writing an
// empty value deletes the key.
struct CqSettings {
    std::function<std::string(const std::string& key, const std::string& def)> Read;
    std::function<void(const std::string& key, const std::string& value)> Write;
};

class CqMachine : public QWidget {
    Q_OBJECT
public:
    CqMachine(CqHost host, CqSettings settings, QWidget* parent = nullptr);
    ~CqMachine() override;

    std::array<QPushButton*, 8> Butt{};
    std::array<QLineEdit*, 8> Edit{};
    QCheckBox* Check1 = nullptr; // PTT
    QCheckBox* Check2 = nullptr; // repeat
    QSpinBox* Spin1 = nullptr;
    QRadioButton* Radio1 = nullptr; // play
    QRadioButton* Radio2 = nullptr; // assign files
    QPushButton* Button1 = nullptr; // recorder
    QPushButton* BitBtn1 = nullptr; // close
    QPushButton* BitBtn2 = nullptr; // abort
    CqRun Run;
    int CurrentSlot = 0;

    // Ends a call under way, PTT off (the main window closing).
    void Abort() { Run.Abort(); }
    bool Playing() const { return Run.Playing(); }

    void Butt0Click(int slot);
    void Button1Click();
    void Radio1Click();
    void BitBtn2Click() { Run.Abort(); }
    // The recorder chosen when "Exec" holds none.
    static QString DefaultRecorder();
    // Tests answer the file dialogs here (empty: cancelled).
    static inline std::function<QString(const QString& caption, const QString& dir)> OpenFileSeam;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setPlaying(bool on);
    void setSlotFile(int slot, const QString& path);
    void storeOptions();
    QString chooseFile(const QString& caption, const QString& dir, const QString& filter);

    CqSettings settings_;
    std::array<QString, 8> files_;
    QString recorder_;
};

} // namespace nubrix
