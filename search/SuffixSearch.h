#pragma once
// The suffix search window: the callsigns matching a partly heard one, in a
// small modal list, the chosen one put back into the Call field.
#include "engine/LogRecords.h"
#include "search/SuffixSearchRules.h"

#include <QDialog>

#include <array>

class QTableView;
class QLineEdit;

namespace nubrix {

class IniAccess;
class SuffixSearchModel;

class SuffixSearch : public QDialog {
    Q_OBJECT
public:
    SuffixSearch(LogBlock& log, std::array<UserListHandle, 3>& lists, IniAccess* store,
                 QWidget* parent = nullptr);
    ~SuffixSearch() override;

    // Collects the hits of pattern (mode bits kSuffixMode, kWildcardMode)
    // and, when there are any, shows them modally; a chosen callsign goes
    // into edit with the caret at its end. The callsign chosen, or empty.
    std::string SearchPartialCall(QLineEdit& edit, const std::string& pattern, int flags);
    // Config/Sfix, once the widths are known.
    void SaveSuffixWindowLayout();

    QTableView* Grid7 = nullptr;
    SuffixSearchModel* Model = nullptr;
    int Chosen = 0; // 1-based row, 0 = none

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void choose(int row);
    LogBlock& log_;
    std::array<UserListHandle, 3>& lists_;
    IniAccess* store_;
    std::array<int, 5> widths_{};
    bool placed_ = false, widthsKnown_ = false, choosing_ = false;
};

// Sets the start list's hooks and the input window's partial search.
void RegisterSuffixSearch();

} // namespace nubrix
