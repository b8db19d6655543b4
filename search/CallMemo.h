#pragma once
// CallMemo: "コールサイン・メモ", a 20-row pad of callsigns, kHz and memos kept
// for the run; Enter on a row puts its callsign and kHz into the active
// input window (rules in CallMemoRules.h).
#include <QDialog>

#include <functional>

class QTableWidget;

namespace nubrix {

class IniAccess;
class InputWindow;

class CallMemo : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRows = 20;
    // main: the store of Config/F2KeyIn.
    explicit CallMemo(IniAccess& main, QWidget* parent = nullptr);

    QTableWidget* PopGrid = nullptr; // columns: row number, Call, kHz, Memo
    bool Used = false;
    // The active input window when it is an enabled one, else null.
    std::function<InputWindow*()> TargetWindow;
    // Bytes of the log's frequency field.
    int FreqWidth = 10;
    // Blank typed in a callsign becomes '/'; taken rows are removed.
    bool SpaceToSlash = false;
    bool ClearTaken = false;

    // Takes row (0-based) into the target window and closes; false when
    // there is no target.
    bool TakeRow(int row);
    QString Cell(int row, int column) const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IniAccess& main_;
};

// The pad while it exists (made at start-up).
extern CallMemo* TheCallMemo;
// Sets the start list's hooks and the LOG windows' KK2.
void RegisterCallMemo();

} // namespace nubrix
