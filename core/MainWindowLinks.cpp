// The main window's side of the online services: the LinkHost the links
// windows reach the program through, and the menu commands that open them.
#include "core/AboutBox.h"
#include "core/MainWindow.h"
#include "core/LinkMaster.h"
#include "core/LogGridView.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "engine/Nubrix50.h"
#include "online/UserListService.h"
#include "online/LicenceLookup.h"
#include "platform/Shell.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

namespace nubrix {

namespace {

// Gives the windows of the online services a narrow way into the main window, and adds the menu
// items that open them. MainLinkHost keeps just a reference to the MainWindow and passes settings,
// input fields, the user list and log data through it. Input text crosses this interface as CP932
// bytes and is converted at the edit fields. BuildLinkItems makes the host, so it has to run
// before either service window is opened. The user list service runs as a modal dialog, while the
// licence window is kept and shown again.
class MainLinkHost : public LinkHost {
public:
    explicit MainLinkHost(MainWindow& main) : main_(main) { }

    WebHosts Hosts() override
    {
        // The base address is held apart from the other hosts in the settings, so it is filled
        // into a copy and the settings stay as they are.
        WebHosts h = TheEnvSettings.Web;
        h.WebBaseUrl = TheEnvSettings.WebBaseUrl;
        return h;
    }
    std::string ReadString(std::string_view s, std::string_view i, std::string_view def) override
    {
        return main_.MainIni->ReadString(s, i, def);
    }
    void WriteString(std::string_view s, std::string_view i, std::string_view v) override
    {
        main_.MainIni->WriteString(s, i, v);
    }
    std::string ReadCodes(std::string_view s, std::string_view i) override { return main_.MainIni->ReadCodes(s, i); }
    void WriteCodes(std::string_view s, std::string_view i, std::string_view v) override
    {
        main_.MainIni->WriteCodes(s, i, v);
    }
    // Picks the window that the links read from and write to. The number is checked against the
    // array bounds before it is used as an index. Null comes back only when LOG A does not exist
    // either, so callers test for it.
    InputWindow* active()
    {
        const int n = main_.ActiveInputNo;
        InputWindow* w = n >= 0 && n < kInputWindowCount ? InputWindows[static_cast<std::size_t>(n)] : nullptr;
        // Tools and the search form are no input window to fill: LOG A then.
        if (!w || n > kEditWindowNo)
            w = InputWindows[0];
        return w;
    }
    LinkInput ReadInput() override
    {
        LinkInput in;
        InputWindow* w = active();
        if (!w)
            return in;
        in.Visible = w->isVisible();
        in.Call = toCp932(w->CallsEd->text());
        in.Code = toCp932(w->CodeEd->text());
        in.Qth = toCp932(w->QthEd->text());
        in.Name = toCp932(w->NameEd->text());
        in.Remarks1 = toCp932(w->Rmk1Ed->text());
        in.Remarks2 = toCp932(w->Rmk2Ed->text());
        return in;
    }
    void FillInput(const LinkInput& v) override
    {
        InputWindow* w = active();
        if (!w)
            return;
        const std::pair<ByteLimitedEdit*, const std::string*> fields[] = {{w->CallsEd, &v.Call},
                                                                          {w->CodeEd, &v.Code},
                                                                          {w->QthEd, &v.Qth},
                                                                          {w->Rmk1Ed, &v.Remarks1},
                                                                          {w->Rmk2Ed, &v.Remarks2}};
        // An empty value leaves its field alone, so a result that holds just a QTH does not wipe
        // the call already typed.
        for (const auto& [edit, text] : fields)
            if (edit && !text->empty())
                edit->SetTextLimited(fromCp932(*text));
    }
    void ShowInput() override
    {
        if (InputWindow* w = active()) {
            w->show();
            w->raise();
            w->activateWindow();
        }
    }
    std::string NationalPrefixes() override { return TheEnvSettings.Area2; }
    // Count doubles as the open mark: -1 is closed, while 0 or more is open, so a list without
    // entries still counts as open.
    bool UserListOpen() override { return main_.UserLists[0].Count >= 0; }
    std::string UserListTitle() override { return main_.UserLists[0].Title; }
    QString UserListPath() override { return fromCp932(main_.MainIni->ReadString("Config", "LogUser_U", "")); }
    void CloseUserList() override
    {
        User_close(&main_.UserLists[0]);
        // Set here so that UserListOpen answers false from now on, whatever User_close leaves in
        // the handle. The stored path is kept, which lets ReopenUserListU find the file again.
        main_.UserLists[0].Count = -1;
    }
    void SetUserListPath(const QString& path) override
    {
        // This is the key UV0Click reads for list 0, so the new path is used at the next
        // reopening.
        main_.MainIni->WriteString("Config", "LogUser_U", toCp932(path));
    }
    QString ProgramFolder() override { return QFileInfo(main_.Options().ProgramPath).absolutePath(); }
    std::vector<MasterArea> MasterAreas(std::string_view prefecture) override
    {
        return main_.LogOpen() ? ReadMasterArea(LOG, prefecture) : std::vector<MasterArea>();
    }
    bool AreaPosition(std::string_view code, unsigned char position[6]) override
    {
        return main_.LogOpen() && ReadAreaPosition(LOG, code, position);
    }
    bool BrowseForFolder(const QString& title, QString& folder) override
    {
        // The namespace is needed: without it the name would resolve to this method, which would
        // then call itself.
        return nubrix::BrowseForFolder(title, folder);
    }
    QFont ViewerFont() override { return main_.VwrGrid1 ? main_.VwrGrid1->font() : QApplication::font(); }
    int ViewerRowHeight() override { return 24; }

private:
    MainWindow& main_;
};

} // namespace

void MainWindow::BuildLinkItems(QMenu* help)
{
    // Made before the items, because QA1Click dereferences LinksHost for both windows.
    LinksHost = std::make_unique<MainLinkHost>(*this);
    // QA3 comes from buildMenus and serves as the anchor, with QA1 placed directly above it. If it
    // is not found, Qt appends QA1 at the end of the menu.
    QAction* qa3 = findChild<QAction*>(QStringLiteral("QA3"));
    QAction* qa1 = new QAction(QStringLiteral("ユーザーリスト Zad'o(&U)..."), help);
    qa1->setObjectName(QStringLiteral("QA1"));
    help->insertAction(qa3, qa1);
    connect(qa1, &QAction::triggered, this, [this] { QA1Click(0); });
    // Qt flips a checkable item before it emits triggered, so the handler first puts the mark back
    // to the stored bit.
    if (qa3)
        connect(qa3, &QAction::triggered, this, [this, qa3] {
            // The item's check mark is the start-up bit, not the window's state.
            qa3->setChecked(AutoOpenFlags & 1);
            QA1Click(1, QApplication::keyboardModifiers() & Qt::ShiftModifier);
        });
    help->addSeparator();
    connect(addItem(help, "TH1", QStringLiteral("最新版のダウンロード(&D)")), &QAction::triggered, this,
            &MainWindow::TH1Click);
    connect(addItem(help, "KV4", QStringLiteral("バージョン情報(&V)...")), &QAction::triggered, this,
            &MainWindow::KV4Click);
}

void MainWindow::KV4Click()
{
    if (!TheAboutBox)
        return;
    if (TheAboutBox->ShowAboutBox() == 6)
        close();
}

void MainWindow::TH1Click() { ShellOpen(fromCp932(TheEnvSettings.WebBaseUrl + "zyx/")); }

void MainWindow::QA1Click(int tag, bool shift)
{
    if (tag == 0) {
        UserListService w(*LinksHost, this);
        w.exec();
        // A result above 1 opens the list again from its stored path; 0 and 1 leave it as it is.
        if (w.ResultFlags > 1)
            ReopenUserListU();
        return;
    }
    if (shift) {
        // Shift flips bit 0 alone, since H1Click keeps its marks for the user links in the higher
        // bits. Flags of 5 become 4, which clears the mark and opens nothing; flags of 4 become 5
        // and the window opens.
        AutoOpenFlags ^= 1;
        MainIni->WriteInteger("Config", "Gets", AutoOpenFlags);
        if (QAction* qa3 = findChild<QAction*>(QStringLiteral("QA3")))
            qa3->setChecked(AutoOpenFlags & 1);
        if (!(AutoOpenFlags & 1))
            return;
    }
    // Created only while there is none, so a repeated click raises the existing window.
    if (!LicenceWindow)
        LicenceWindow = new LicenceLookup(*LinksHost, this);
    LicenceWindow->show();
    LicenceWindow->raise();
}

void MainWindow::RefreshLicenceInfo(const std::string& callsign)
{
    if (LicenceWindow && LicenceWindow->isVisible())
        LicenceWindow->RefreshLicenceInfo(callsign);
}

// Passing false skips the file dialog; a blank path or a file that is gone leaves the list as it
// is.
void MainWindow::ReopenUserListU() { UV0Click(0, false); }

} // namespace nubrix
