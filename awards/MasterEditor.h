#pragma once
// The master data editor: adds, corrects and deletes master records, deletes
// whole classes and merges the village class into the towns; the table is
// packed, sorted and its indexes rebuilt once the editor is gone.
#include <QDialog>
#include <array>
#include <string>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollBar;

namespace nubrix {

class IniAccess;
struct LogBlock;

class MasterEditor : public QDialog {
    Q_OBJECT
public:
    MasterEditor(LogBlock& log, IniAccess& mainIni, QWidget* parent = nullptr);

    // For the code typed at the prompt: true when the editor is to be shown
    // (the record found, or a new one the operator agreed to add).
    bool PrepareFor(const std::string& text);
    // The record in MasterRecord (current record number of the master table).
    void LoadDisplay();
    // A new record: the code in MasterRecord, the rest empty.
    void LoadNew();
    // "保存(&S)"; asNew saves the edits as a new record this once. False when
    // nothing was written.
    bool Save(bool asNew = false);
    // Browsing: steps records along the browsing order, wrapping at the ends.
    void Scroll(int steps);
    // Pop-up items.
    void DeleteClass(int tag);
    void DeleteOne();
    void AddAsNew();
    void MergeVillages();

    int Changes = 0; // MasterChange bits
    bool NewRecord = false;
    int RecNo = 0;

    QLineEdit* Edit1 = nullptr; // code
    QLineEdit* Edit2 = nullptr; // name
    QLineEdit* Edit3 = nullptr; // flag
    QLineEdit* Edit4 = nullptr; // position
    std::array<QLineEdit*, 16> wEd{};
    QScrollBar* ScrBar1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Panel1 = nullptr;
    QMenu* PopupMenu1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void sizeEdits();
    void scrollAction(int action);

    LogBlock& log_;
    IniAccess& ini_;
    QAction* addItem_ = nullptr;
};

// Runs the editor on the program's log: from the viewer once on the record
// it read, otherwise for each code the operator types until he cancels; then
// the closing work.
void EditMasterData(bool fromViewer);
// The same on any open log.
void RunMasterEditor(LogBlock& log, IniAccess& mainIni, bool fromViewer);
// The closing work for the change bits: pack, sort, close, the master index
// files deleted, reopen (holding LogBusy throughout). False when the log did
// not open again (the main window is then closed).
bool FinishMasterEdit(LogBlock& log, int changes);


} // namespace nubrix
