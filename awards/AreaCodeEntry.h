#pragma once
// The area-code entry dialog: an area code picked from the master data by
// code, class, call-area digit or reading, for an input window's Code
// field; and the DX entity of a callsign from the country file.
#include "awards/DxEntities.h"

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QAction;

namespace nubrix {

class IniAccess;
class JccGridModel;
class InputWindow;
struct LogBlock;

class AreaCodeEntry : public QDialog {
    Q_OBJECT
public:
    // programDir: where CTY.DAT is looked for.
    AreaCodeEntry(LogBlock& log, IniAccess& mainIni, const QString& programDir, QWidget* parent = nullptr);
    ~AreaCodeEntry() override;

    // kind 34: rows from the code in start; 36: the class / reading entry.
    // mode: -3, -2 no input window, city; -1 no input window, DX; 0..4 the
    // active input window, city .. village; 5 and above DX. inout gets the
    // chosen code (with a tab and the name for modes below -2). Returns 1
    // when nothing was chosen (also when nothing was shown), 0 otherwise.
    int InputJccCode(const std::string& start, int kind, std::string& inout, const std::string& digit, int mode);
    // Fills QTH and Code of input window n from the country file.
    void FindDxEntity(int window);
    // The copy-data command 30 with 1 (off) and 2 (on).
    void SetLookupDisabled(bool disabled) { lookupDisabled_ = disabled; }
    bool LookupDisabled() const { return lookupDisabled_; }

    // The country file beside the program; empty when missing or too short.
    QString CtyDatPath;
    const CtyDatabase& Cty() const { return cty_; }

    // One grid row.
    struct Row {
        std::string Code, Name, Flag, Position, Marks;
        int RecNo = 0;
    };
    std::array<Row, 12> Rows;
    // The key that picks each row, shown in the row's first column.
    static constexpr const char* PickKeys[12] = {"/", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A"};
    int ClassSel = 0; // -1 DX, 0 city .. 4 village
    int Kind = 36;
    char Digit = '1';
    std::string KeyText; // the key typed (CP932), rows that begin with it are black
    bool Filters = true;
    bool Cancelled = true;
    std::string ResultCode, ResultName;

    // Controls (objectNames as the fields).
    std::array<QPushButton*, 6> JccB{}; // JccB0 (DX) .. JccB5
    std::array<QAction*, 6> DX{}; // DX0 .. DX5
    QLineEdit* HedEd = nullptr;
    QLineEdit* KenEd = nullptr;
    QLabel* HedLbl = nullptr;
    QLabel* KenLbl = nullptr;
    QLabel* KenLbl2 = nullptr;
    QLabel* Panel1 = nullptr;
    QTableView* JccGrid = nullptr;
    JccGridModel* Model = nullptr;
    QPushButton* UpBtn = nullptr; // "▲"
    QPushButton* DownBtn = nullptr; // "▼"
    QPushButton* StarBtn = nullptr; // "*"
    QCheckBox* CheckBox1 = nullptr; // "消滅した地名は表示させない"
    QMenu* PopupMenu1 = nullptr;

    // Handlers reached by keys and clicks; public for the input window.
    void SetClass(int classSel);
    void RefreshLabels();
    // Enter in an edit with text: builds the key and searches.
    bool SearchFromEdit(QLineEdit* edit);
    // Rows from the record the walk stands on.
    void FillRows();
    void PickRow(int row);
    // One record up or down (scrolling at the ends), 11 for the pages.
    void StepRows(int delta);
    void FormResize();
    // Binds the pop-up's class items to the active input window's code items.
    void FormShow();
    bool FormCloseQuery();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;

private:
    bool editKey(QLineEdit* edit, class QKeyEvent* key);
    bool gridKey(class QKeyEvent* key);
    void showGrid(bool on);
    bool seekKey(std::string key, int kind);
    int stepWrap(int recno, int n);
    InputWindow* target() const;

    LogBlock& log_;
    IniAccess& ini_;
    std::unique_ptr<LogBlock> walk_; // the dialog's own position in the master data
    CtyDatabase cty_;
    bool lookupDisabled_ = false;
    bool placed_ = false;
    bool menuCaptioned_ = false;
    bool shown_ = false;
    int mode_ = 0;
    InputWindow* window_ = nullptr;
    int bandWidth_ = 21;
};

// The one instance, made at start-up after the line-input dialog.
extern AreaCodeEntry* TheAreaCodeEntry;

} // namespace nubrix
