#pragma once
// The master data viewer: every area of the master data in a grid, in
// record order or in class order, with its spreadsheet export.
#include "awards/MasterRecords.h"

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QGroupBox;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableView;

namespace nubrix {

class IniAccess;
class MasterGridModel;
struct LogBlock;

class MasterViewer : public QWidget {
    Q_OBJECT
public:
    MasterViewer(LogBlock& log, IniAccess& mainIni, QWidget* parent = nullptr);
    ~MasterViewer() override;

    // Asks for a start position with the line-input dialog and shows the
    // viewer there; false when cancelled.
    bool OpenMasterViewer();
    // Positions the view for a dialog result (1 = Enter, 3..8 = F4..F9) and
    // an entered code; false when nothing was found.
    bool PositionFor(int mode, const std::string& code);
    // withSender false: only the class-order table is rebuilt (the editor
    // calls it after re-sorting the data).
    void FormCreate(bool withSender);
    // Frees the class-order table (the editor calls it before closing the data).
    void FormDestroy();
    void FormShow();
    bool FormCloseQuery();
    // The text of grid cell (column, row); row 0 the titles. Empty when the
    // record cannot be read.
    QString MasGridDrawCell(int column, int row);
    // The record number of grid row (0 = none).
    int RecordOfRow(int row) const;
    // Pop-up items: Tag 3..8 class order at the record under the cursor,
    // Tag 0 record order.
    void ClassItemClick(int tag);
    void RecordOrderClick();
    // "データの編集(&H)" and a double click: the editor on the row's record.
    void EditRecordOfRow(int row);
    void WkdCfmItemClick();
    void ExportItemClick();
    // "出力": the rows to the spreadsheet; the file written, empty when none.
    QString ExportClick();

    int CurrentRow() const;
    void SetCurrentRow(int row);

    int ViewMode = 0; // 0, 1 record order; 3..8 class order
    std::vector<std::int32_t> ClassOrder; // empty = missing
    int ClassRowCount = 1;
    int SavedRow = 1;
    int CachedRow = -1;
    MasterRowTexts Cached;
    bool ShownOnce = false;
    int RowCount = 1;

    QTableView* MasGrid = nullptr;
    MasterGridModel* Model = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* CheckBox1 = nullptr; // "消滅地域を除く"
    QCheckBox* CheckBox2 = nullptr; // "国内を除く"
    QCheckBox* CheckBox3 = nullptr; // "ＤＸを除く"
    QPushButton* Button1 = nullptr; // "出力"
    QProgressBar* ProgressBar1 = nullptr;

    LogBlock& Log() { return log_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void layOut();
    void readSettings();

    LogBlock& log_;
    IniAccess& ini_;
    std::string tablePath_;
    int tableCount_ = -1;
    std::array<int, 4> widths_{56, 226, 36, 64};
    int pendingRow_ = 0;
};

// The viewer once made; null before.
extern MasterViewer* TheMasterViewer;

// Registers the award tools' handlers in the main window and the program
// block (the viewer, the tally, the band matrix, the area-code entry).
void RegisterAwardTools();
// The About box's country-file line from the area-code entry window (part
// of RegisterAwardTools).
void RegisterCountryFileNote();

} // namespace nubrix
