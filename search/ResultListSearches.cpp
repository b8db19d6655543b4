// The main window's lists shown in the result list: the substring searches,
// the QSL received marks of a callsign and the QSL lists (rules in
// ListSearchRules.h).
#include "search/ResultList.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>

#include "core/LineInputDialog.h"
#include "core/EnvSettings.h"
#include "core/MainWindow.h"
#include "core/InputWindow.h"
#include "core/Helpers.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "search/ListSearchRules.h"

namespace nubrix {

namespace {

// The main window's progress bar and Esc while a list is gathered.
class ScanProgress : public QObject {
public:
    // Shows the bar and the wait cursor for as long as the object lives; the destructor takes both
    // back, however the scan ends. One step of the bar is 100 records, so 2550 records give a
    // range of 25, and fewer than 100 still give 1.
    ScanProgress(int maximum, bool askOnEsc) : askOnEsc_(askOnEsc)
    {
        bar_ = TheMainWindow ? TheMainWindow->Prog1 : nullptr;
        if (bar_) {
            bar_->setRange(0, std::max(1, maximum / 100));
            bar_->setValue(0);
            bar_->show();
        }
        if (askOnEsc_)
            qApp->installEventFilter(this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~ScanProgress() override
    {
        QApplication::restoreOverrideCursor();
        if (bar_)
            bar_->hide();
    }
    // Every 100 records: true to stop.
    bool Tick(int counter)
    {
        if (bar_)
            bar_->setValue(std::min(bar_->maximum(), counter / 100));
        // Without this the key events would wait until the scan is over and esc_ would not be set
        // in time.
        QCoreApplication::processEvents();
        if (esc_) {
            // Cleared before the question, so one press asks once. The wait cursor is taken off
            // for the message box and put back after it, which keeps Qt's cursor stack balanced
            // for the destructor.
            esc_ = false;
            QApplication::restoreOverrideCursor();
            stop_ = hhMessageBox(QStringLiteral("ESCキーが押されました。\r\r検索を中断しますか？"),
                                 QString::fromLatin1(kProductTitle), MB_YESNO | MB_ICONQUESTION) == IDYES;
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
        return stop_;
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // With a modal window open, Esc is left to that window, such as the question asked by
        // Tick.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            !QApplication::activeModalWidget()) {
            esc_ = true;
            return true;
        }
        return false;
    }

private:
    QProgressBar* bar_ = nullptr;
    bool askOnEsc_ = false, esc_ = false, stop_ = false;
};

void noData(const QString& caption)
{
    hhMessageBox(QStringLiteral("該当データがありません"), caption, MB_OK | MB_ICONINFORMATION);
}

// Kind 10 with a single QSO: that record straight into the edit window.
void editOnly(int n)
{
    InputWindow* w = InputWindows[kEditWindowNo];
    // Loads the record whose key text the next call needs, so a failed read ends here.
    if (!w || ZVK_read(&LOG, n, 3) != 0)
        return;
    ZVK_idxrmv(&LOG, n, 16, std::string(LOG.KeyText, 6).c_str());
    w->EditRecordNo = n;
    w->EditSource = 16;
    TheMainWindow->ShowEditWindow(true);
}

// Outlives the calls, so the prompt offers the last accepted text again. The loop works on a copy,
// and a cancelled entry leaves it unchanged.
std::string searchText;

} // namespace

// After each list, or a search without a result, the prompt comes back; a cancelled or blank entry
// ends the loop. A pick ends after its first list.
void RunSubstringSearch(int kind, bool pick)
{
    struct Texts {
        int kind;
        const char* caption;
        const char* prompt;
    };
    static const Texts texts[] = {{kFindCall, "コールサイン部分文字列検索", "コールサイン"},
                                  {kFindName, "氏名の部分文字列検索", "氏　名"},
                                  {kFindQth, "QTHの部分文字列検索", "QTH"},
                                  {kFindRemarks, "Remarksの部分文字列検索", "Remarks１・２"},
                                  {kFindQslMark, "QSL受領マーク", "コールサイン"}};
    const Texts* t = std::find_if(std::begin(texts), std::end(texts), [&](const Texts& x) { return x.kind == kind; });
    if (!TheMainWindow || !TheMainWindow->MainAccess || !TheMainWindow->LogOpen() || t == std::end(texts) ||
        (pick && kind == kFindQslMark))
        return;
    // Zeroed first, so every way out without a choice reports no record.
    if (pick)
        TheMainWindow->SelectedRecordNo = 0;
    // Closing the edit window packs the records deleted in it, which changes record numbers. It
    // therefore has to happen before the hits are gathered.
    if (InputWindow* edit = InputWindows[kEditWindowNo])
        edit->close();
    std::unique_ptr<LineInputDialog> own;
    // The shared input dialog is used if there is one; otherwise own holds a temporary one until
    // the function returns.
    LineInputDialog* dialog = TheLineInputDialog;
    if (!dialog) {
        own = std::make_unique<LineInputDialog>(*TheMainWindow->MainAccess, TheMainWindow);
        dialog = own.get();
    }
    const QString caption = QString::fromUtf8(t->caption);
    for (;;) {
        std::string text = searchText;
        if (dialog->AskLineInput(caption, QString::fromUtf8(t->prompt), 0, text,
                                 kind == kFindQslMark ? 86 : 59 + kind) != LineInputDialog::Accepted ||
            IsBlank(text))
            return;
        searchText = text;
        std::vector<int> hits;
        int preselected = -1;
        if (kind == kFindQslMark) {
            QslMarkHits h = FindQslMarks(LOG, text, TheEnvSettings.KSet14, TheEnvSettings.NonRcv);
            // No rows but a received count above 0 means that all hits were left out as received.
            // Yes searches again with that exclusion off; No, the default button, goes back to the
            // prompt.
            if (h.rows.empty() && h.received > 0 &&
                hhMessageBox(QStringLiteral("すべてQSL受領済みです。表示しますか？"), caption,
                             MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES)
                h = FindQslMarks(LOG, text, false, TheEnvSettings.NonRcv);
            else if (h.rows.empty() && h.received > 0)
                continue;
            if (h.allNoQsl &&
                hhMessageBox(QStringLiteral("すべてノーQSLです。表示しますか？"), caption,
                             MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
                continue;
            // One hit needs no list: its QSO opens for editing and the prompt returns.
            if (h.rows.size() == 1) {
                editOnly(h.rows[0]);
                continue;
            }
            hits = h.rows;
            preselected = h.preselected;
        } else {
            // The braces end the progress object before the list opens, so the list doesn't run
            // under a wait cursor.
            ScanProgress progress(LOG.RecordCount(), true);
            hits = ScanSubstring(LOG, kind, text, helperOptions().caseSensitiveSearch,
                                 [&](int counter) { return progress.Tick(counter); });
        }
        if (hits.empty()) {
            noData(fromCp932(text));
            continue;
        }
        // A global that the list's keys and menu read, so it is set before the list is built and
        // run.
        ResultListMode = 0;
        ResultList list(LOG, *TheMainWindow->MainAccess, TheMainWindow);
        // This kind reaches editRecord when a row is opened; with 16 it also handles the record's
        // callsign index key.
        list.RowIndexKind = kind == kFindQslMark ? 16 : 24;
        list.ResultRecNo = hits;
        list.StartRow = preselected;
        list.setWindowTitle(caption + QStringLiteral("（\"") + fromCp932(text) + QStringLiteral("\"は") +
                            QString::number(hits.size()) + QStringLiteral("件）"));
        list.ChoiceWanted = pick;
        list.exec();
        if (pick) {
            // Stays 0 if the list was closed without Enter on a row.
            TheMainWindow->SelectedRecordNo = list.ChosenRecord;
            return;
        }
    }
}

// One ResultList serves all rounds, so what the user typed in its filter fields is still there
// when a redisplay gathers the rows again.
void RunQslList(int kind)
{
    const char* title = kind == 1 ? "QSL受領／発行状況一覧"
        : kind == 4               ? "QSL未着コールサイン順一覧（QSL受領チェック用）"
                                  : "QSL未着一覧";
    if (!TheMainWindow || !TheMainWindow->MainAccess || !TheMainWindow->LogOpen() ||
        (kind != 1 && kind != 2 && kind != 4))
        return;
    ResultListMode = kind;
    ResultList list(LOG, *TheMainWindow->MainAccess, TheMainWindow);
    list.setProperty("HelpContext", kind == 1 ? 64 : kind == 4 ? 100 : 63);
    bool byCall = kind == 4;
    for (;;) {
        // Read afresh in each round, since the fields may have been changed while the list was
        // open.
        QslListFilter f;
        f.kind = kind;
        f.notReceived = toCp932(list.Edit2->text());
        f.nonRcv = TheEnvSettings.NonRcv;
        f.nonRcvCounts = !TheEnvSettings.KSet25;
        f.via = toCp932(list.Edit3->text());
        f.sent = toCp932(list.Edit4->text());
        f.received = toCp932(list.Edit5->text());
        f.sentOn = list.Check3->isChecked();
        f.receivedOn = list.Check4->isChecked();
        int from = 1;
        if (kind == 4) {
            from = CallOrderStart(list.Spin1->value(), LOG.RecordCount());
            // The start actually used is written back, so the field agrees with the rows shown.
            list.Spin1->setValue(from);
        }
        std::vector<int> hits;
        {
            // Only the records from the start on are counted: of 10000 with start 9001, 1000
            // remain and the bar gets 10 steps. Esc is not watched here.
            ScanProgress progress(LOG.RecordCount() - from + 1, false);
            hits = ScanQslList(LOG, f, from, [&](int counter) { return progress.Tick(counter); });
        }
        if (hits.empty()) {
            noData(QString::fromUtf8(title));
            // Kind 2 ends here. Kinds 1 and 4 open even without rows, so their filters can be
            // changed and the search repeated.
            if (kind == 2)
                break;
        }
        // Keys of an earlier round must not remain beside the new rows.
        list.KeyTable.clear();
        if (byCall) {
            list.KeyTable = CallOrderKeys(LOG, hits, list.SuffixCheck->isChecked());
            // The rows take their order from the keys, so row i and KeyTable[i] are the same
            // record; the callsign search relies on this to turn a key's position into a row.
            for (std::size_t i = 0; i < hits.size(); ++i)
                hits[i] = list.KeyTable[i].recno;
        }
        list.ResultRecNo = hits;
        list.setWindowTitle(QStringLiteral("%1, （計%2件） ")
                                .arg(QString::fromUtf8(title), fromCp932(FormatThousands(long(hits.size())))));
        // Reset before each showing; a 1099 left from the last round would otherwise repeat the
        // list after a plain close.
        list.Tag = 0;
        list.Shown = false;
        list.exec();
        if (list.Tag != 1000 && list.Tag != 1099)
            break;
        // Once a suffix switch (1000) has asked for callsign order, it stays on for later rounds;
        // a plain redisplay leaves the order as it was.
        byCall = byCall || list.Tag == 1000;
    }
    // Every end of the loop comes through here, so later lists don't take over this mode.
    ResultListMode = 0;
}

void RegisterMainLists()
{
    MainWindow::KK3Click = [](int tag) { RunSubstringSearch(tag); };
    // Returns the record chosen with Enter, or 0 when nothing was picked or there is no main
    // window.
    MainWindow::PickBySubstring = [](int kind) {
        RunSubstringSearch(kind, true);
        return TheMainWindow ? TheMainWindow->SelectedRecordNo : 0;
    };
    MainWindow::KQ3Click = [](int tag) { RunQslList(tag); };
}

} // namespace nubrix
