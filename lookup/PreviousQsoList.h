#pragma once
// The previous-QSO list: every earlier QSO with the callsign an input
// window looks up, filled in short slices from the event loop so typing
// never waits, with the QSO's number and card count for the input window.
#include "core/MainWindow.h"
#include "engine/LogRecords.h"
#include "lookup/PreviousQsoRules.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <string>
#include <vector>

class QAction;
class QElapsedTimer;
class QTableView;

namespace nubrix {

class InputWindow;
class PreviousQsoModel;
class PreviousQsoList;

// The fill job: made for one callsign, it runs FillPrevQsoList a slice
// at a time; a slice of an older generation ends touching nothing.
class PreviousQsoJob {
public:
    PreviousQsoJob(PreviousQsoList& list, unsigned generation) : list_(list), generation_(generation) { }
    static void Create(PreviousQsoList& list, const std::string& callsign);
    // One slice; schedules the next.
    void Execute();

private:
    PreviousQsoList& list_;
    const unsigned generation_;
};

class PreviousQsoList : public QWidget {
    Q_OBJECT
public:
    explicit PreviousQsoList(QWidget* parent = nullptr);
    ~PreviousQsoList() override;

    QTableView* Qso2nd = nullptr;
    QAction* N8 = nullptr; // "降順に表示させる"
    QAction* N10 = nullptr; // "データの修正(&E)", grey on the watch row
    // N1-N6, the commands that take a row's items into the input window.
    std::array<QAction*, 6> TakeActions{};
    PreviousQsoModel* Model = nullptr;
    std::string TitleText; // CP932
    bool FocusAfterFill = false, OneWay = false;

    // Collects the record numbers and starts the fill; the QSOs found.
    int StartPrevQsoSearch(const MainWindow::PrevQsoRequest& request);
    // Pays the first showing's one-time costs while the list is hidden:
    // its window and buffer, style polish, header sizes, fonts and glyphs.
    void PrepareFirstShowing();
    // Closes the list when it belongs to window (or to the edit window).
    void ClosePrevQsoList(int window);
    bool FormCloseQuery();
    // Ends a running fill and empties the list.
    void Clear();
    // One slice of the fill (about 2 ms of reading); false when it ended.
    bool FillPrevQsoList(unsigned generation);
    // Copies row's items into the input window (what: 0 all, 1 Name,
    // 2 Code and QTH, 3 Remarks1, 4 Remarks2, 5 G-L).
    void TakeRow(int row, int what);
    // "データの修正(&E)": row's record into the edit window.
    void EditRow(int row);
    // "メインウインドウへ(&M)": row's record selected in the main grid.
    void ShowInMainWindow(int row);

    // How long one slice reads (64 records at least) before it gives the
    // event loop back; tests set 0.
    static qint64 SliceNs;
    static constexpr qint64 kSliceNs = 2'000'000; // SliceNs at the start
    // State read by the model and the tests.
    unsigned Generation = 0;
    bool Filling() const { return filling_; }
    int Window() const { return window_; }
    int Total() const { return total_; }
    int Received() const { return received_; }
    const std::vector<int>& Rows() const { return rows_; }
    LogBlock& Context() { return ctx_; }
    // Shown rows; the last of the hits is the newest QSO (first in reverse).
    std::vector<int> rows_;
    // The row of the station's watch-data entry in rows_.
    static constexpr int kWatchRow = 0;
    const QsoRecord& WatchRecord() const { return watch_; }
    bool HasWatchRow() const { return hasWatch_; }
    // The newest QSO listed; 0 none.
    int NewestRecord() const;

signals:
    void FillFinished();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void finish(unsigned generation);
    // The filled list shown, the keyboard where it belongs, FillFinished.
    void showFilled(unsigned generation, QPointer<InputWindow> f);
    // A running fill ended before its finish (clear, close, log closed).
    void stopFill();
    void fitNumberColumn();
    // The input window's current item takes the keyboard; false when hidden.
    bool backToInput();
    // Activates w, trying again up to tries times while a request is
    // ignored; from: the window active before the last try.
    static constexpr int kActivateTries = 15;
    void bringForward(QPointer<QWidget> w, int tries, unsigned generation, QPointer<QWidget> from);
    // Call-text memos, QSL images and band matrix of the station looked up.
    void ShowStationWindows(InputWindow& f);
    InputWindow* inputWindow() const;
    // Walks the callsign index for the station's QSOs until clock passes
    // SliceNs (with untilFirst, until the first of them if that comes
    // sooner); true when the walk is over (listed_ and total_ are then set).
    bool collect(const QElapsedTimer& clock, bool untilFirst = false);
    // A QSO's callsign is the station looked up (its base callsign, or the
    // whole field with the DX box).
    bool sameStation(const std::string& call) const;

    LogBlock ctx_{};
    RecordRing ring_; // the station's QSOs while the index is walked
    bool collecting_ = false;
    bool finishDue_ = false; // the rows are read: the next slice shows them
    int walkRecord_ = 0; // the index entry the walk reads next
    std::size_t keyLength_ = 0; // the callsign without its blanks
    std::vector<int> listed_; // the collected record numbers
    std::size_t next_ = 0; // the next listed entry to read
    std::string key_; // padded to 20
    bool byBase_ = true;
    bool filling_ = false, reverse_ = false;
    int window_ = 0, total_ = 0, received_ = 0;
    int newestPlain_ = 0; // newest hit without a portable designator
    std::string memo_;
    QsoRecord watch_{}; // the watch row's entry
    bool hasWatch_ = false;
};

// The list while it exists.
extern QPointer<PreviousQsoList> ThePreviousQsoList;
// Sets the main window's StartPrevQsoSearch / ClosePrevQsoList.
void RegisterPrevQsoList();

} // namespace nubrix
