#pragma once
// The bulk replace window: a text replaced by another in one field over a
// record range, each replacement confirmed on the main window when asked.
#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace nubrix {

class IniAccess;
struct DbfHandle;
struct LogBlock;

class BulkReplaceWindow : public QDialog {
    Q_OBJECT
public:
    // mirror: the mirror table while it is in use, else null.
    BulkReplaceWindow(LogBlock& log, IniAccess& mainIni, DbfHandle* mirror, QWidget* parent = nullptr);

    void FormShow();
    void FormClose();
    // Runs the replace; the number of texts replaced, -1 when it failed.
    int Button1Click();
    void Spin1Exit();
    void Spin2Exit();
    // The input method is off for Freq, Mode, G・L and QSL.
    void Edit1Enter();

    // Shows record n's field (its item number) on the main window before a
    // confirmation; the main window sets it.
    static inline std::function<void(int recNo, int item)> ShowRecord;
    // Off while the log is closed and opened again for the write, on after
    // it (the viewer reads the records anew); the main window sets it.
    static inline std::function<void(bool on)> GridDrawing;

    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Spin1 = nullptr;
    QLineEdit* Spin2 = nullptr;
    std::array<QRadioButton*, 8> Radio{};
    QCheckBox* Check1 = nullptr;
    QCheckBox* Check2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QProgressBar* Prog1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int field() const;

    LogBlock& log_;
    IniAccess& ini_;
    DbfHandle* mirror_;
};

} // namespace nubrix
