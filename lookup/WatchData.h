#pragma once
// The watch-data window: the stations heard and kept for a later QSO, with
// the grid, its menu and the store that keeps each change on disk.
#include "engine/LogRecords.h"
#include "lookup/WatchDataRules.h"

#include <QWidget>

class QAction;
class QLineEdit;
class QTableView;

namespace nubrix {

class WatchDataModel;

class WatchData : public QWidget {
    Q_OBJECT
public:
    explicit WatchData(QWidget* parent = nullptr);
    ~WatchData() override;

    QTableView* Grid = nullptr;
    WatchDataModel* Model = nullptr;
    QAction* N6 = nullptr; // "降順に表示させる"
    QWidget* MaxPanel = nullptr;
    QLineEdit* MaxEdit = nullptr;

    // Asks and stores the record (a new entry, or the one being edited);
    // IDYES, IDNO or IDCANCEL. A store that cannot be written is taken
    // back with a message and answers IDCANCEL.
    int StoreWatchData(const QsoRecord& record);
    // Forgets the entry being edited.
    void ResetSelection() { editing_.clear(), editHint_ = -1; }
    // The entries, oldest first, of the list beside the open log.
    const std::vector<std::string>& Lines();
    int Count() { return int(Lines().size()); }

    // The menu's commands on the current row.
    void EditEntry(int row);
    void DeleteEntry(int row);
    void TakeEntry(int row);
    void SetDescending(bool on);
    void ChangeMax();
    // Shows the window with the newest entry selected.
    void ShowList();
    // WchWin and WchTop into the main store.
    void SaveLayout();

    // The entry shown in a grid row, or -1 (the empty row).
    int EntryOfRow(int row);
    int RowOfEntry(int entry);
    bool Descending() const { return descending_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void sync();
    void updateCaption();
    void refresh(int selectEntry);

    WatchStore store_;
    std::string editing_; // the line taken for the edit
    int editHint_ = -1;
    bool descending_ = false;
    bool shown_ = false;
};

// Sets the hooks by which core reaches the window.
void RegisterWatchData();

} // namespace nubrix
