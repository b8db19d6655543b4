#pragma once
// The Wkd/Cfm tally window: worked and confirmed master areas by class and
// band, re-tallied from the QSO data on request.
#include "awards/WkdCfmCount.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QMenu;
class QPrinter;
class QProgressBar;
class QPushButton;
class QTableView;

namespace nubrix {

class IniAccess;
class TextCellModel;
struct LogBlock;

class WkdCfmWindow : public QDialog {
    Q_OBJECT
public:
    WkdCfmWindow(LogBlock& log, IniAccess& mainIni, QWidget* parent = nullptr);

    // The mode filter from the active tally name, the status bar laid out,
    // then modal. Returns the dialog's result.
    int ShowWkdCfmTally();
    // Fills the counts from the master data and the grid from them.
    void CountWkdCfm();
    // real: an activation (start number from the settings); otherwise a
    // re-tally from the start-number edit.
    void FormActivate(bool real);
    // "再集計" (withCtrl: the reset alone) and "&Wkd/Cfm初期化のみ".
    void ResetClick(bool withCtrl);
    // "結果の印刷(&P)": asks, then PrintForm on the default printer.
    void PrintClick();
    // The window on one printer page: white, the grid and bar 84 pixels
    // in, Label1 with today's date.
    void PrintForm(QPrinter& printer);
    // "エクセルに出力(&E)"; the file written, empty when none.
    QString ExportClick();
    bool FormCloseQuery();

    QTableView* WcGrid1 = nullptr;
    TextCellModel* Model = nullptr;
    QLineEdit* Edit1 = nullptr; // mode filter
    QLineEdit* Spin1 = nullptr; // start number
    QLabel* Panel0 = nullptr; // " Mode指定"
    QLabel* Panel1 = nullptr; // " 集計開始番号"
    QPushButton* Button1 = nullptr; // "再集計"
    QPushButton* Button2 = nullptr; // "閉"
    QWidget* StatusBar1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Label1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    WkdCfmCounts Counts;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;
    void showEvent(QShowEvent* event) override;

private:
    void fillGrid();
    // From the start-number edit; fromBlank resets the marks on the way.
    void retally(bool fromBlank);

    LogBlock& log_;
    IniAccess& ini_;
    bool activated_ = false;
};

} // namespace nubrix
