#pragma once
// The search result list ResultList: the hits as a grid read from the engine
// on demand, row marks that move with their rows, QSL marks by key, the
// QR check of scanned cards, the incremental callsign search of the QSL
// list in callsign order, and the output step that writes the list as
// ADIF, CSV or spreadsheet rows. Menu and copy in ResultListMenu.cpp, keys,
// editing and the QR check in ResultListKeys.cpp; rules in ResultRows.h.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "engine/LogRecords.h"
#include "search/ResultRows.h"

class QAction;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;
class QWidget;

namespace nubrix {

class IniAccess;
class ListOutput;
class ResultModel;
class SearchDialog;

// Which list the result window shows: 0 the search and the substring lists,
// else the QSL list's menu tag (1 received/issued state, 2 not received,
// 4 not received in callsign order).
inline int ResultListMode = 0;

class ResultList : public QDialog {
    Q_OBJECT
public:
    // The compound search's list: rows, title and output from the dialog.
    ResultList(LogBlock& log, SearchDialog& search, QWidget* parent = nullptr);
    // The main window's lists: rows filled by the caller, no search dialog.
    ResultList(LogBlock& log, IniAccess& main, QWidget* parent = nullptr);
    ~ResultList() override;

    std::vector<int>& ResultRecNo;
    std::vector<char> RowMark; // nonzero = marked, one per row
    int RowIndexKind = 24; // 16 for lists in callsign order
    std::vector<ListKey> KeyTable; // mode 4: one key per row, sorted as the rows
    int Tag = 0; // 1000 suffix switch, 1099 redisplay
    bool Shown = false;
    // Set by a caller that waits for a choice: Enter closes with 13 and the
    // row's record in ChosenRecord.
    bool ChoiceWanted = false;
    int ChosenRecord = 0;
    // The row the cursor starts on (-1: as the list's kind has it).
    int StartRow = -1;

    // Output state, shared with the log-list definitions.
    bool OutputRunning = false;
    unsigned char StopFlag = 1;
    int SequenceNo = 1, SequenceWidth = 5, PageNo = 1;
    // Runs the log-list definition of the search dialog: 0 and 4 the
    // editor's preview pages, 1 the printer, 2 the text file. False when it
    // stopped, failed or nothing ran.
    bool RunLogListDefinition(int mode);
    // The interpreter of log-list definitions (LogList.h).
    static inline std::function<bool(ResultList&, int)> LogListDefinition;
    // The text file of mode 2, open while the output step runs it.
    ListOutput* TextOut = nullptr;
    LogBlock& Log() { return log_; }
    // The search dialog of the compound search's list; null for the others.
    SearchDialog* Search() { return search_; }

    QTableView* JkGrid = nullptr;
    ResultModel* Model = nullptr;
    QProgressBar* ProgBar = nullptr;
    // Mode 4: callsign or suffix search, not-received marks, options.
    QWidget* Status1 = nullptr;
    QLabel* Panel1 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr;
    QCheckBox *SuffixCheck = nullptr, *RowSelectCheck = nullptr, *NumLockCheck = nullptr;
    QSpinBox* Spin1 = nullptr;
    // Mode 1: QSL filters.
    QWidget* Status2 = nullptr;
    QLineEdit *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr;
    QCheckBox *Check3 = nullptr, *Check4 = nullptr;
    // Menu items by their captions' order in the menu.
    QAction *E1 = nullptr, *D1 = nullptr, *R1 = nullptr, *S1 = nullptr, *S2 = nullptr, *A1 = nullptr, *U1 = nullptr,
            *F1 = nullptr, *X1 = nullptr, *O1 = nullptr, *C1 = nullptr, *C2 = nullptr, *Q1 = nullptr,
            *Redisplay = nullptr;

    void FormShow();
    // The output step for the dialog's target; withSender: after a search.
    void FormActivate(bool withSender);
    bool FormCloseQuery();

    // Grid keys; true when the key was taken.
    bool JkGridKeyPress(QKeyEvent* key);
    // Edits the row's QSO (column: the grid column clicked).
    void JkGridDblClick(int row, int column);
    // Removes the marked rows from the list.
    void RemoveSelected();
    // Removes the rows whose QSL card was received.
    void RemoveReceived();
    void SortRows(bool descending);
    void SelectAll(bool mark);
    // Toggles the mark of a row.
    void ToggleMark(int row);
    // Copies the marked rows to the clipboard, tab-separated or for a spreadsheet.
    void C1Click(bool spreadsheet);
    // Mode 4: the incremental callsign search of Edit1.
    void Edit1Change();
    // "再表示" (Ctrl or Shift held: the main window's callsign search).
    void RedisplayClick(Qt::KeyboardModifiers modifiers);
    // The QR check of a card's text (starting with one '!').
    void CheckQrText(const std::string& text);
    // "QRコードから貼り付け照合": the clipboard's "!!..." text.
    void PasteQrClick();
    // Sets the current row and shows it with a few rows around it.
    void ShowRow(int row);
    int CurrentRow() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void buildMenu();
    void buildStatusBars();
    void removeMarked(std::vector<char> marks);
    void afterRowsChanged();
    void applyMark(int row, int mark);
    void editRecord(int row, int kind, bool fromQr);
    void typeIntoSearch(const std::string& text);
    bool qslList() const { return ResultListMode != 0; }
    LogBlock& log_;
    SearchDialog* search_ = nullptr;
    IniAccess& main_;
    std::vector<int> ownRows_;
    bool qrMode_ = false;
    bool numLockBefore_ = false;
    int lastMouseColumn_ = -1;
    QString lastSearchText_;
};

// Sets SearchDialog's result-list hooks: the list shown modally, and the output
// step run without showing it.
void RegisterResultList();
// The main window's substring searches (tags 0-3) and QSL received marks by
// callsign (10), and its QSL lists (tags 1, 2, 4), in the result list. A
// pick (kinds 0-3) ends with the list, its Enter record in SelectedRecordNo.
void RunSubstringSearch(int kind, bool pick = false);
void RunQslList(int kind);
// Sets the main window's hooks for them.
void RegisterMainLists();

} // namespace nubrix
