#pragma once
// The Wkd/Cfm area list window: the list built on its first activation, the
// jump into the edit window, and the list printed, written or handed to the
// spreadsheet.
#include "awards/AreaListOptions.h"

#include <QColor>
#include <QDialog>
#include <vector>

class QLabel;
class QProgressBar;
class QTableView;

namespace nubrix {

class AreaListModel;
class PrintPage;
class PrintProgressBox;

// Prints lines through the print progress box on page: at the left margin
// from the top margin (tenths of a millimetre) in font, a new page when the
// next line would pass the page height minus one line; the run stops when
// the box is cancelled. Returns the pages printed, 0 when the document
// could not begin, -1 when cancelled or failed (the box has said why).
int PrintAreaLines(PrintProgressBox& box, PrintPage& page, const std::vector<std::string>& lines, const QFont& font,
                   int lmgn, int tmgn, const QColor& color = Qt::black);

class AreaList : public QDialog {
    Q_OBJECT
public:
    AreaList(LogBlock& log, IniAccess& mainIni, AreaListRequest request, AreaListOutput output, int kind,
             QWidget* parent = nullptr);
    ~AreaList() override;

    // Builds the list (once); false when the work index was stale and the
    // window is to close.
    bool FormActivate();
    // Prints or writes the list; asks first. False when nothing was put out.
    bool OutputWkdList(int kind);
    // Enter or double click on a cell: the QSO into the edit window.
    void EditCell(int row, int column);
    // A left click on the title of a call column: all eight take its width.
    void TitleClick(int column);
    bool FormCloseQuery();

    const std::vector<AreaRow>& Rows() const { return rows_; }
    int Confirmed() const { return confirmed_; }

    QTableView* WkdGrid1 = nullptr;
    AreaListModel* Model = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Label1 = nullptr; // the edit window's note

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    LogBlock& log_;
    IniAccess& ini_;
    AreaListRequest request_;
    AreaListOutput output_;
    int kind_;
    std::vector<AreaRow> rows_;
    int confirmed_ = 0;
    bool built_ = false;
    bool printing_ = false;
};

} // namespace nubrix
