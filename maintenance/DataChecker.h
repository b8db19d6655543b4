#pragma once
// The QSO data checker window: the checks to run and a start number; the
// findings go to QsoError.txt beside the QSO data.
#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace nubrix {

class WorkerThreads;
class IniAccess;
struct LogBlock;

class DataChecker : public QDialog {
    Q_OBJECT
public:
    // area1: the prefixes of call area 1 (CP932).
    DataChecker(LogBlock& log, IniAccess& mainIni, std::string area1, QWidget* parent = nullptr);
    ~DataChecker() override;

    void FormShow();
    bool FormCloseQuery();
    // Runs the checks; the report file written, empty when nothing was found
    // or it could not be written.
    QString Button1Click();
    // Digits only: true when the key is refused.
    bool Spin1KeyPress(QKeyEvent* event);

    // Opens the finished report; the shell by default.
    std::function<void(const QString& path)> OpenReport;

    std::array<QCheckBox*, 9> Check{}; // Check1..Check9
    QLineEdit* Spin1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QProgressBar* Prog1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* BitBtn1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    unsigned checkSet() const;
    void tick(unsigned set);

    LogBlock& log_;
    IniAccess& ini_;
    std::string area1_;
    bool running_ = false;
    bool cancel_ = false;
    // Started when the window shows, while the operator picks the checks.
    std::unique_ptr<WorkerThreads> threads_;
};

} // namespace nubrix
