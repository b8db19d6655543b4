// The main window's lists and links: the user lists and their viewer, the
// record handed to an input window for a dupe check, the input windows'
// arrangement, the counts base, and the user, lookup and map links.
#include "core/MainWindow.h"

#include "core/FileHelpers.h"
#include "core/Helpers.h"
#include "core/InputWindow.h"
#include "core/LogGridModel.h"
#include "core/LogGridView.h"
#include "core/TextHelpers.h"
#include "core/ByteLimitedEdit.h"
#include "platform/text/Cp932.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>

#include <cstring>

namespace nubrix {

namespace {

// Opens and closes the three user lists, and carries callsigns between the grid, the lists, the
// input windows and web pages. The list number 0 to 2 selects the letter, the index extension, the
// settings key and the menu item, and a Count of -1 marks a closed list. UV0Click finds the file,
// from the settings or a dialog, and OpenUserList does the opening. Commands that need a logged
// record read it into LOG first and take its text from LOG.Qso.
constexpr long long kListFree = 2097152;
// Same order as kIndexExt: list 1 has the letter V, the key LogUser_V and the index extension
// .vdx.
const char kLetters[3] = {'U', 'V', 'W'};
const char* const kIndexExt[3] = {".usx", ".vdx", ".wdx"};

std::string listKey(int n) { return std::string("LogUser_") + kLetters[n]; }

// A null window gives an empty string, so ActiveCallsign and ActiveCode need no test of their own.
QString itemText(InputWindow* w, int item) { return w ? w->Items[std::size_t(item)]->text() : QString(); }

} // namespace

// A number beyond the LOG windows, such as that of the edit window, falls back to LOG A. The slot
// itself may still be empty, so the result can be null.
InputWindow* MainWindow::ActiveInputWindow() const
{
    const int n = ActiveInputNo > kLogWindows - 1 ? 0 : ActiveInputNo;
    return InputWindows[std::size_t(n)];
}

std::string MainWindow::ActiveCallsign() const { return toCp932(itemText(ActiveInputWindow(), ItCall).trimmed()); }

std::string MainWindow::ActiveCode() const { return toCp932(itemText(ActiveInputWindow(), ItCode).trimmed()); }

// Replaces list n with the given file and tells whether it is open afterwards. After a failure the
// list stays closed and its key is deleted, so a later reopening does not try that file again.
bool MainWindow::OpenUserList(int n, const QString& file)
{
    UserListHandle& list = UserLists[std::size_t(n)];
    if (list.Count >= 0)
        User_close(&list);
    list.Count = -1;
    const QFileInfo fi(file);
    // The old index beside the file goes first, so that User_open cannot meet an outdated one. For
    // list 0 and UserList.usr this removes UserList.usx.
    QFile::remove(fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QString::fromLatin1(kIndexExt[n]));
    // Less than 2 MiB free stops the opening with a message. A negative answer does not count as a
    // shortage, and the opening goes ahead.
    const long long free = DiskFreeBytes(fi.absolutePath());
    if (free >= 0 && free < kListFree) {
        hhMessageBox(QStringLiteral("ディスク容量が不足です！"), file, MB_ICONERROR);
    } else {
        const QByteArray path = QFile::encodeName(file);
        if (User_open(nullptr, n, &list, path.constData()) != 0)
            list.Count = -1;
    }
    // Runs after a failure too, because the former list 0 has been closed either way.
    if (n == 0)
        LookupOwnUserEntry();
    if (list.Count >= 0)
        MainIni->WriteString("Config", listKey(n), toCp932(file));
    else
        MainIni->DeleteKey("Config", listKey(n));
    // Needs the items made by buildMenus, so a list can be opened only once the menus are built.
    findChild<QAction*>(QStringLiteral("UV%1").arg(n))->setChecked(list.Count >= 0);
    UpdateStatusBar();
    return list.Count >= 0;
}

void MainWindow::UV0Click(int n, bool fromMenu)
{
    if (n < 0 || n > 2)
        return;
    UserListHandle& list = UserLists[std::size_t(n)];
    const QString current = fromCp932(MainIni->ReadString("Config", listKey(n), ""));
    // Without the menu no dialog appears: the stored file is opened if it still exists, and
    // otherwise nothing changes.
    if (!fromMenu) {
        if (!current.trimmed().isEmpty() && QFileInfo::exists(current))
            OpenUserList(n, current);
        return;
    }
    const bool users = n == 0;
    QFileDialog dlg(this,
                    users ? QStringLiteral("ユーザーリスト（UserList.usr）") : QStringLiteral("登録済みテキストデータ"),
                    QFileInfo(current).absolutePath(),
                    users ? QStringLiteral("ユーザーリスト(UserList.usr)") : QStringLiteral("ﾃｷｽﾄ･ﾃﾞｰﾀ(*.txt)"));
    dlg.setObjectName(QStringLiteral("OpenDlg1"));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(users ? QStringLiteral("usr") : QStringLiteral("txt"));
    dlg.setProperty("HelpContext", users ? 11 : 12);
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
        OpenUserList(n, dlg.selectedFiles().first());
        return;
    }
    QAction* item = findChild<QAction*>(QStringLiteral("UV%1").arg(n));
    // Reached when the dialog is cancelled. Qt has already flipped the item's mark, so a closed
    // list needs it cleared again.
    if (list.Count < 0) {
        item->setChecked(false);
        return;
    }
    // With a list open, cancelling the dialog is the way to close it, after a question that names
    // the file.
    const QString path = QFile::decodeName(QByteArray(list.Path));
    if (hhMessageBox(path + QStringLiteral("\r\r・・・を閉じますか？"), QString::fromLatin1(kProductTitle),
                     MB_YESNO | MB_ICONQUESTION) == IDYES) {
        User_close(&list);
        list.Count = -1;
        MainIni->DeleteKey("Config", listKey(n));
        if (users)
            LookupOwnUserEntry();
        UpdateStatusBar();
    }
    item->setChecked(list.Count >= 0);
}

void MainWindow::KU0Click(int n)
{
    if (!ShowUserListViewer)
        return;
    // An empty result leaves the input window untouched.
    const std::string callsign = ShowUserListViewer(n);
    InputWindow* w = ActiveInputWindow();
    if (callsign.empty() || !w)
        return;
    w->show();
    w->raise();
    w->Items[ItCall]->setText(fromCp932(callsign));
    w->FocusItemAt(ItCall, 0);
}

void MainWindow::DK1Click()
{
    const int n = VwrModel->RecordOfGridRow(VwrGrid1->Row());
    InputWindow* w = ActiveInputWindow();
    if (!w || n < 1 || ZVK_read(&LOG, n, 3) != 0)
        return;
    // Copied out before the window is cleared, so nothing done to LOG.Qso from here on can change
    // the call being checked.
    const std::string callsign = ItemText(LOG.Qso, ItCall);
    w->ClrBtnClick(nullptr);
    w->show();
    w->Items[ItCall]->setText(fromCp932(std::string(cp932::trimRight(callsign))));
    w->Dup1Click();
}

void MainWindow::A2Click()
{
    InputWindow* w = ActiveInputWindow();
    if (!w)
        return;
    if (w->isVisible())
        w->NextBtnClick();
    else
        w->show();
}

// Tag 0 staggers the LOG windows from the active one, and other tags put them all in one place.
// With the base at 100, 80 and two more windows enabled, tag 0 moves those to 120, 100 and 140,
// 120.
void MainWindow::KD1Click(int tag)
{
    int active = ActiveInputNo > kLogWindows - 1 ? 0 : ActiveInputNo;
    if (!TheEnvSettings.InChk[std::size_t(active)] || !InputWindows[std::size_t(active)])
        active = 0;
    InputWindow* base = InputWindows[std::size_t(active)];
    if (!base)
        return;
    QRect screen(0, 0, 1024, 768);
    if (QScreen* s = QGuiApplication::primaryScreen())
        screen = s->geometry();
    int x = base->x(), y = base->y();
    // Up to 20 pixels beyond the left or top edge are accepted, so x = -10 stays. On a screen 1024
    // wide, x = 1300 becomes 424.
    if (x < -20)
        x = 0;
    if (x >= screen.width())
        x = screen.width() - 600;
    if (y < -20)
        y = 0;
    if (y >= screen.height())
        y = screen.height() - 300;
    base->move(x, y);
    int offset = 0;
    for (int k = 1; k < kLogWindows; ++k) {
        // Starts after the base and wraps around: with six windows and active 4 the order is 5, 0,
        // 1, 2, 3. Absent or disabled windows are skipped before the offset grows, so they leave
        // no gap.
        const int i = (active + k) % kLogWindows;
        InputWindow* w = InputWindows[std::size_t(i)];
        if (!w || !TheEnvSettings.InChk[std::size_t(i)])
            continue;
        if (tag == 0)
            offset += 20;
        w->move(x + offset, y + offset);
    }
    base->show();
    base->raise();
}

void MainWindow::N21Click()
{
    QAction* n21 = findChild<QAction*>(QStringLiteral("N21"));
    if (n21->isChecked()) {
        // Changed in memory only, which is why clearing the mark can bring back the stored value.
        TheEnvSettings.QCount[0] = VwrModel->RecordOfGridRow(VwrGrid1->Row());
    } else {
        const std::string stored = MainIni->ReadString("Kankyo", "QCount", "");
        TheEnvSettings.QCount[0] = static_cast<std::int32_t>(StrToLong(stored.c_str()));
    }
    UpdateStatusBar();
}

QString MainWindow::LookupSiteUrl(const std::string& callsign)
{
    const QString base = QStringLiteral("https://www.qrz.com/");
    if (IsBlank(callsign))
        return base;
    // At most 20 bytes go into 21 zeroed ones, so BaseCallsign receives a terminated text even for
    // a longer call.
    char call[21] = {};
    std::memcpy(call, callsign.data(), std::min<std::size_t>(callsign.size(), 20));
    BaseCallsign(call);
    std::string lower(cp932::trimRight(call));
    // The cast keeps bytes above 127 from reaching tolower as negative numbers, for which its
    // behaviour is undefined.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return base + QStringLiteral("db/") + QString::fromLatin1(lower.c_str()) + QLatin1Char('/');
}

QString MainWindow::AprsMapUrl(const std::string& locator)
{
    const QString base = QStringLiteral("https://aprs.fi/");
    if (IsBlank(locator))
        return base;
    return base + QStringLiteral("#!addr=") + QString::fromLatin1(std::string(cp932::trimRight(locator)).c_str());
}

void MainWindow::H1Click(int tag, bool shift)
{
    if (tag >= 0 && tag < kUserLinks) {
        QAction* h = findChild<QAction*>(QStringLiteral("H%1").arg(tag));
        if (shift && h) {
            // Bit 0 belongs to the licence window, so link 0 uses bit 1 and link 2 uses bit 3.
            // Flags of 1 become 9 when link 2 is clicked with Shift. Switching a mark off stores
            // it and opens nothing.
            AutoOpenFlags ^= 1 << (tag + 1);
            h->setCheckable(true);
            h->setChecked((AutoOpenFlags >> (tag + 1)) & 1);
            MainIni->WriteInteger("Config", "Gets", AutoOpenFlags);
            if (!h->isChecked())
                return;
        }
        if (!TheEnvSettings.URL1[std::size_t(tag)].empty())
            ShellOpen(fromCp932(TheEnvSettings.URL1[std::size_t(tag)]));
        return;
    }
    if (tag != 20 && tag != 21)
        return;
    const int item = tag == 20 ? ItCall : ItGL;
    std::string text;
    InputWindow* w = ActiveInputWindow();
    // Text in a visible input window comes first; otherwise the record selected in the grid
    // supplies it.
    if (w && w->isVisible() && !itemText(w, item).trimmed().isEmpty()) {
        text = toCp932(itemText(w, item).trimmed());
    } else {
        const int n = VwrModel->RecordOfGridRow(VwrGrid1->Row());
        if (LOG.RecordCount() < 1 || n < 1 || ZVK_read(&LOG, n, 3) != 0)
            return;
        text = ItemText(LOG.Qso, item);
    }
    ShellOpen(tag == 20 ? LookupSiteUrl(text) : AprsMapUrl(text));
}

void MainWindow::buildPopupCommands()
{
    PMenu1->addSeparator();
    QAction* n21 = PMenu1->addAction(QStringLiteral("このデータ以降を集計(&K)"));
    // N21Click finds the item by this name to read its mark.
    n21->setObjectName(QStringLiteral("N21"));
    n21->setCheckable(true);
    connect(n21, &QAction::triggered, this, &MainWindow::N21Click);
}

} // namespace nubrix
