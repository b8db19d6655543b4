// The main window's searches: by callsign, by area code, by record number
// and for a text in any item, each showing what it finds in the edit window
// or the grid.
#include "core/MainWindow.h"

#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "core/InputWindow.h"
#include "core/LineInputDialog.h"
#include "core/LogGridModel.h"
#include "core/LogGridView.h"
#include "core/MainCommandRules.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <cstring>

namespace nubrix {

namespace {

const QString kNotFound = QStringLiteral("該当データがありません");

// Index kinds of the QSO data and the flag that reports several matches.
constexpr int kCallKind = 16, kCodeKind = 17, kSeveral = 0x200;

// Reads at most size bytes, since a fixed-width field need not end in a zero, and drops the
// padding blanks.
std::string trimmed(const char* text, std::size_t size)
{
    std::string s(text, strnlen(text, size));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

// An empty severalKey labels the window with the record number; otherwise the label names the key
// that has several matches and a beep sounds. Nothing is shown or changed if the edit window is
// missing or the record cannot be read.
void MainWindow::ShowFoundRecord(int recordNo, int source, const std::string& severalKey, bool modal)
{
    InputWindow* w = InputWindows[kEditWindowNo];
    if (!w || ZVK_read(&LOG, recordNo, 3) != 0)
        return;
    w->EditRecordNo = recordNo;
    w->EditSource = source;
    const QString label = severalKey.empty() ? QStringLiteral("No%1").arg(recordNo)
                                             : QStringLiteral("[%1]は複数あります").arg(fromCp932(severalKey));
    if (!severalKey.empty())
        Beep();
    // The window's first show clears its label; the record's goes on after it.
    QPointer<InputWindow> shown(w);
    // Queued before the window is shown because a modal show does not return until the window
    // closes; the timer then fires inside its event loop. The QPointer covers a window destroyed
    // in the meantime.
    QTimer::singleShot(0, w, [shown, label] {
        if (shown)
            shown->FirstLbl->setText(label);
    });
    ShowEditWindow(modal);
    if (!modal)
        w->FirstLbl->setText(label);
}

// Asks again after a miss, with the entry emptied, until a record is found or the user cancels or
// enters blanks.
void MainWindow::KC1Click()
{
    if (!TheLineInputDialog)
        return;
    for (;;) {
        std::string text;
        if (TheLineInputDialog->AskLineInput(QStringLiteral("コールサイン検索"), QStringLiteral("コールサイン"), 0,
                                             text, 18) <= 0 ||
            IsBlank(text))
            return;
        // Six characters at most take part in the search, so "JA1ABC/1" looks for "JA1ABC". The
        // zeroed eight-byte buffer therefore keeps its terminator.
        std::string key = text.substr(0, 6);
        char seek[8] = {};
        std::memcpy(seek, key.data(), key.size());
        if (ZVK_seek(&LOG, seek, kCallKind | kSeveral) != 0) {
            hhMessageBox(kNotFound, fromCp932(key), MB_ICONINFORMATION);
            continue;
        }
        // The seek reports several matches by clearing seek[0]. That is why the text is kept in
        // key as well: the label still needs it afterwards.
        ShowFoundRecord(LOG.CurRecNo(), kCallKind, seek[0] ? std::string() : key, false);
        return;
    }
}

void MainWindow::SearchCallsign(const std::string& text)
{
    // The newest record of that callsign, for the window that asked.
    std::string key = text.substr(0, 6);
    // This search uses a blank-padded key of exactly six characters: "JA1AB" becomes "JA1AB" and
    // one blank, and anything longer is cut.
    key.resize(6, ' ');
    const int n = idxLsearch(&LOG.Slot(CallIdx), key.c_str());
    if (n <= 0 || ZVK_read(&LOG, n, 3) != 0) {
        hhMessageBox(kNotFound, fromCp932(text), MB_ICONINFORMATION);
        return;
    }
    ShowFoundRecord(n, kCallKind, std::string(), true);
}

// Takes either a code, cut to six characters, or a single character that opens a list of codes to
// choose from. A miss or an empty choice asks again; cancelling or entering blanks ends the
// search.
void MainWindow::KJ1Click()
{
    if (!TheLineInputDialog)
        return;
    for (;;) {
        std::string text;
        if (TheLineInputDialog->AskLineInput(QStringLiteral("JCC/G検索"), QStringLiteral("数字1文字でエリア"), 0, text,
                                             19) <= 0 ||
            IsBlank(text))
            return;
        std::string key;
        // Stays 0 for a typed code, so the class walk further down runs just for codes picked from
        // the list.
        int listClass = 0;
        if (text.size() == 1) {
            if (!ShowAreaCodeList)
                return;
            key = ShowAreaCodeList(text[0]);
            while (!key.empty() && key.back() == ' ')
                key.pop_back();
            if (key.empty())
                continue;
            listClass = ChosonCheck(key.c_str());
        } else {
            key = text.substr(0, 6);
        }
        char seek[8] = {};
        std::memcpy(seek, key.data(), std::min<std::size_t>(key.size(), 6));
        if (ZVK_seek(&LOG, seek, kCodeKind | kSeveral) != 0) {
            hhMessageBox(kNotFound, fromCp932(key), MB_ICONINFORMATION);
            continue;
        }
        // Read at once from the buffer the seek has changed; the walk below may move to another
        // record, but the label still reports what the seek found.
        const bool several = !seek[0];
        if (listClass == 4 || listClass == 5) {
            // A city with its wards, a county with its towns: the first QSO of
            // that class or the one below it among the codes that begin alike.
            const auto width = static_cast<std::size_t>(listClass);
            bool found = false;
            do {
                const std::string code = trimmed(LOG.Qso.Code, sizeof LOG.Qso.Code);
                // The walk follows the code index, where equal beginnings lie together, so the
                // first different one ends it. found is still false here, because a hit would
                // already have left the loop.
                if (code.compare(0, width, key, 0, width) != 0)
                    break;
                const int c = ChosonCheck(code.c_str());
                found = c == listClass || c == listClass + 2;
            } while (!found && ZVK_skip(&LOG, 1, kCodeKind) == 0);
            if (!found) {
                hhMessageBox(kNotFound, fromCp932(key), MB_ICONINFORMATION);
                continue;
            }
        }
        ShowFoundRecord(LOG.CurRecNo(), kCodeKind, several ? key : std::string(), false);
        return;
    }
}

void MainWindow::KR2Click()
{
    if (!TheLineInputDialog)
        return;
    std::string text;
    if (TheLineInputDialog->AskLineInput(QStringLiteral("レコード番号で検索"), QStringLiteral("レコード番号"), 0, text,
                                         21) <= 0)
        return;
    const int n = static_cast<int>(StrToLong(text.c_str()));
    // Zero, negative numbers and unreadable records end the command without a message. Reading
    // first also keeps the grid from moving to a row whose record does not exist.
    if (n < 1 || ZVK_read(&LOG, n, 3) != 0)
        return;
    VwrGrid1->SetRow(ViewerRowOf(n));
    ShowFoundRecord(n, 24, std::string(), false);
}

// Returns 100 when the record number is below 1 or the read fails, which ends a scan. Otherwise
// the result is that of FindTextInItems, which findFrom takes as an item number if positive and as
// no match if 0.
int MainWindow::FindTextInRecord(int recordNo)
{
    if (recordNo < 1 || ZVK_read(&LOG, recordNo, 3) != 0)
        return 100;
    return FindTextInItems(LOG.Qso, SearchText);
}

namespace {

// From start in steps of step until an item holds the text.
void findFrom(MainWindow& main, int start, int step)
{
    // The loop has no bound of its own and relies on the 100 from FindTextInRecord. With three
    // records and step -1 it tries 3, 2, 1 and stops at 0; with step 1 it stops at the first
    // number that cannot be read.
    for (int n = start;; n += step) {
        const int item = main.FindTextInRecord(n);
        if (item == 100) {
            main.ViewerRowCache = -1;
            hhMessageBox(kNotFound, fromCp932(main.SearchText), MB_ICONINFORMATION);
            return;
        }
        if (item > 0) {
            // The item number serves directly as the grid column, so the cell holding the text
            // becomes the current one.
            main.VwrGrid1->SetCell(main.ViewerRowOf(n), item);
            return;
        }
    }
}

} // namespace

void MainWindow::V1Click()
{
    if (!TheLineInputDialog)
        return;
    // The dialog starts with the previous search text. SearchText is replaced after a confirmed,
    // non-empty entry, so cancelling keeps the old search usable.
    std::string text = SearchText;
    if (TheLineInputDialog->AskLineInput(QStringLiteral("メインウインドウから検索"), QStringLiteral("部分文字列"), 0,
                                         text, 101) <= 0 ||
        text.empty())
        return;
    SearchText = text;
    // Both continue a search and have nothing to look for until a text has been entered.
    for (const char* name : {"S2", "P1"})
        findChild<QAction*>(QString::fromLatin1(name))->setEnabled(true);
    // Starts at the highest record number and works down. An empty log starts at 0 and goes
    // straight to the not-found message.
    findFrom(*this, LOG.RecordCount(), -1);
}

void MainWindow::S2Click()
{
    // Continues from the grid's current row, not from a remembered hit, so moving the selection
    // moves the starting point. From record 120 this tries 119 first, and P1Click tries 121.
    if (!SearchText.empty())
        findFrom(*this, VwrModel->RecordOfGridRow(VwrGrid1->Row()) - 1, -1);
}

void MainWindow::P1Click()
{
    if (!SearchText.empty())
        findFrom(*this, VwrModel->RecordOfGridRow(VwrGrid1->Row()) + 1, 1);
}

} // namespace nubrix
