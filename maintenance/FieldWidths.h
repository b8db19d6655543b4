#pragma once
// The field-width window: new maximum widths of the QSO fields, the QSO
// data rebuilt with them, then the program ends.
#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace nubrix {

struct LogBlock;

class FieldWidthWindow : public QDialog {
    Q_OBJECT
public:
    explicit FieldWidthWindow(LogBlock& log, QWidget* parent = nullptr);

    void FormShow();
    // Puts an edit's width into its range (the nearer end).
    void Keta1Exit(QLineEdit* edit);
    void Keta1Change(QLineEdit* edit);
    // Asks, converts; true when the log was converted (the program ends).
    bool Button1Click();

    // Set after a conversion: the main window ends the program.
    static inline std::function<void()> ExitRequested;
    // Before the conversion, which ends the program: false when unsaved input is kept.
    static inline std::function<bool()> MayEndProgram;

    std::array<QLineEdit*, 7> Keta{}; // Keta1..Keta7, Tags 1..7
    QCheckBox* Check1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* BitBtn1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LogBlock& log_;
    bool changed_ = false;
    bool converted_ = false;
};

} // namespace nubrix
