#pragma once
// AreaQsoList: every QSO of the active input window's area code (by city or
// county, or by the whole code; optionally on its band and/or mode), found
// by a walk of the code index, in a grid read from the engine on demand.
#include "engine/LogRecords.h"

#include <QDialog>

#include <vector>

class QAction;
class QTableView;

namespace nubrix {

class IniAccess;
class InputWindow;
class ResultModel;

class AreaQsoList : public QDialog {
    Q_OBJECT
public:
    AreaQsoList(LogBlock& log, IniAccess& main, QWidget* parent = nullptr);
    ~AreaQsoList() override;

    QTableView* Grid = nullptr;
    ResultModel* Model = nullptr;
    QAction *N1 = nullptr, *X1 = nullptr; // "降順に表示させる", "閉じる(&X)"
    std::vector<int> Rows; // record numbers as shown
    std::vector<char> Marks;
    bool Searching = false, Stop = false, Shown = false;
    int Count = 0; // QSOs found
    // Records up to this number are drawn in blue (EnvSettings.QCount[0]).
    int CountedQsos = 0;

    // The list of window's code for mode 0-7: 0 when it was shown, 12 when
    // no QSO has the code. modal false: filled without showing (tests).
    int FindQthByCode(InputWindow& window, int mode, bool modal = true);
    // Fills the list for code, mode, band, mode text; the title as shown.
    int Search(const std::string& code, int mode, int band, const std::string& modeText);
    // Opens row's QSO in the edit window.
    void OpenRow(int row);
    bool Reverse() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int r) override;

private:
    void show_rows(bool reverse);
    LogBlock& log_;
    IniAccess& main_;
    std::vector<int> found_;
    bool fromEditWindow_ = false;
};

extern AreaQsoList* TheAreaQsoList;
void RegisterAreaQsoList();

} // namespace nubrix
