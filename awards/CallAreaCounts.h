#pragma once
// The window of QSO counts by band and call area over a record range, with
// the records whose area or band cannot be told and the distinct stations.
#include "awards/AreaCountRules.h"

#include <QDialog>

#include <memory>

class QLineEdit;
class QListWidget;
class QMenu;
class QPrinter;
class QProgressBar;
class QPushButton;
class QTableView;
class QLabel;

namespace nubrix {

class IniAccess;
class TextCellModel;
class WorkerThreads;

class CallAreaCounts : public QDialog {
    Q_OBJECT
public:
    // area1: the prefixes of call area 1 (CP932).
    CallAreaCounts(LogBlock& log, IniAccess& mainIni, std::string area1, QWidget* parent = nullptr);
    ~CallAreaCounts() override;

    void FormShow();
    void FormActivate();
    bool FormCloseQuery();
    void Speed1Click();
    void Speed2Click() { reject(); }
    void Close1Click() { reject(); }
    void List1Exit();
    // Asks, then prints the window on the default printer.
    void P1Click();
    // The window on one printer page with today's date.
    void PrintForm(QPrinter& printer);
    // The table as a spreadsheet; the file written, empty when none.
    QString E1Click(const QString& path = {});
    // The count itself.
    void CountByArea();
    // The comma rows E1Click exports.
    std::vector<std::string> ExportRows() const;

    QTableView* EriaGrid = nullptr;
    TextCellModel* Model = nullptr;
    QListWidget* List1 = nullptr;
    QProgressBar* ProgBar1 = nullptr;
    QLineEdit* Spin1 = nullptr;
    QLineEdit* Spin2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Speed1 = nullptr;
    QPushButton* Speed2 = nullptr;
    QLabel* Label1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    AreaCounts Counts;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillGrid();

    LogBlock& log_;
    IniAccess& ini_;
    std::string area1_;
    // The counts' threads, from when the window shows until it closes.
    std::unique_ptr<WorkerThreads> threads_;
    bool activated_ = false;
    bool running_ = false;
    bool escape_ = false;
};

} // namespace nubrix
