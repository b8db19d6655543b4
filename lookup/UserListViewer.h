#pragma once
// The user-list viewer: one of the three lists in a grid, in three orders,
// with search, narrowing, the QSO of a row, and the callsign handed back.
#include "engine/LogRecords.h"

#include <QDialog>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenuBar;
class QProgressBar;
class QTableView;

namespace nubrix {

class IniAccess;
class UserListModel;

class UserListViewer : public QDialog {
    Q_OBJECT
public:
    UserListViewer(LogBlock& log, std::array<UserListHandle, 3>& lists, IniAccess* store, QWidget* parent = nullptr);
    ~UserListViewer() override;

    // Shows list 0, 1 or 2 modally; the callsign handed back, or empty.
    std::string ShowUserList(int list);

    // The commands.
    void NextOrder();
    void FindFirst();
    void FindNext(int step);
    // 0 URL list, 1 worked, 2 not worked; false when nothing qualified.
    bool Narrow(int kind);
    void SearchQsoData();
    void Transfer();
    void OpenLink(int row);
    void SelectRow(int row);
    int CurrentRow() const;
    // The callsign of a row (0-based).
    std::string CallsignOfRow(int row);

    char Order() const;
    std::vector<int> Filter() const;

    QTableView* UsGrid1 = nullptr;
    UserListModel* Model = nullptr;
    QMenuBar* SMenu = nullptr;
    QAction *Cap1 = nullptr, *UrlItem = nullptr, *WorkedItem = nullptr, *NotWorkedItem = nullptr;
    QProgressBar* Progress = nullptr;
    // Opens an address (tests see it); the default opens it as a URL.
    static inline std::function<void(const QString&)> OpenUrl;
    // Asks a text (caption, prompt); false = cancelled. The default is the
    // line-input dialog.
    static inline std::function<bool(const QString&, const QString&, std::string&)> AskText;

    void done(int r) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateCap();
    void saveLayout();
    LogBlock& log_;
    std::array<UserListHandle, 3>& lists_;
    IniAccess* store_;
    int list_ = 0;
    std::string result_, searchText_;
    static inline std::array<int, 3> lastRow_{};
};

// Sets the main window's hook.
void RegisterUserListViewer();

} // namespace nubrix
