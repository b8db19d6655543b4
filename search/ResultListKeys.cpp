// The search result list's keys: marks, QSL received marks, editing a row
// in the edit window (with the list put right after a pack), the QR check
// of scanned cards and the incremental callsign search.
#include "search/ResultList.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QTableView>
#include <algorithm>
#include <cstring>

#include "core/EnvSettings.h"
#include "core/MainWindow.h"
#include "core/MirrorRules.h"
#include "core/InputWindow.h"
#include "core/SaveRules.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "engine/Nubrix50.h"
#include "platform/Ime.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "search/ResultModel.h"

namespace nubrix {

namespace {

int showMessage(const SaveMessage& m) { return hhMessageBoxA(m.Text.c_str(), m.Caption.c_str(), m.Flags); }

// Reads the single byte at offset 0 of record n, the dBASE delete flag, which is '*' for a record
// deleted but not yet packed. Record numbers start at 1, so 0 gives false, and so does a failed
// read.
bool deletedRecord(LogBlock& log, int n)
{
    char b = 0;
    return n > 0 && dbf_read2(&log.QsoDbf, n, &b, 0, 1) == 0 && b == '*';
}

// Notes the edit window's pending delete when the window starts to close,
// before its pack runs (a filter installed later sees events first).
class PackWatch : public QObject {
public:
    // The watcher is a child of the window and dies with it. It keeps a reference to a vector on
    // editRecord's stack, so editRecord must delete it before returning.
    PackWatch(InputWindow* w, std::vector<int>& deleted) : QObject(w), w_(w), deleted_(deleted)
    {
        w->installEventFilter(this);
    }
    void note()
    {
        // Runs from the close event and from the KK2 action, perhaps several times for one record;
        // the search through deleted_ keeps each number in the list once.
        if (w_->DeletePending && deletedRecord(LOG, w_->EditRecordNo) &&
            std::find(deleted_.begin(), deleted_.end(), w_->EditRecordNo) == deleted_.end())
            deleted_.push_back(w_->EditRecordNo);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == w_ && event->type() == QEvent::Close)
            note();
        // False lets the window go on to handle its own close event.
        return false;
    }

private:
    InputWindow* w_;
    std::vector<int>& deleted_;
};

} // namespace

bool ResultList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // A false result hands the key on to the grid, which then moves the cursor as usual.
        if (watched == JkGrid)
            return JkGridKeyPress(k);
        if (watched == Edit1 && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            // qrMode_ is dropped before the check because Edit1Change ignores text while it is
            // set, and a failed check types the callsign into Edit1.
            if (qrMode_) {
                qrMode_ = false;
                CheckQrText(toCp932(Edit1->text().left(126)));
            } else if (k->modifiers() & Qt::ControlModifier) {
                RedisplayClick(Qt::ControlModifier);
            } else {
                JkGrid->setFocus();
            }
            return true;
        }
        // Taken here, since QDialog would otherwise close on Esc.
        if (watched == Edit1 && k->key() == Qt::Key_Escape) {
            qrMode_ = false;
            JkGrid->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The order of the tests is the priority of the keys: fixed keys first, then QSL marks, and last
// the letters and digits that start a callsign search. A key claimed by an earlier test doesn't
// reach a later one.
bool ResultList::JkGridKeyPress(QKeyEvent* e)
{
    const int key = e->key();
    const Qt::KeyboardModifiers m = e->modifiers();
    const bool shift = m & Qt::ShiftModifier, ctrl = m & Qt::ControlModifier, alt = m & Qt::AltModifier;
    const int row = CurrentRow();
    const QString text = e->text();
    // While the output step runs, every key is swallowed so that the rows can't change under it;
    // Esc only raises StopFlag.
    if (OutputRunning) {
        if (key == Qt::Key_Escape)
            StopFlag = 1;
        return true;
    }
    if (key == Qt::Key_Space || text == QChar(31)) {
        ToggleMark(row);
        // The cursor moves down after the mark, or up from the last row. With 3 rows, row 1 goes
        // to 2 and row 2 back to 1; in a list of one row, next is -1 and the cursor stays.
        const int next = row + 1 < Model->rowCount() ? row + 1 : row - 1;
        if (next >= 0)
            JkGrid->setCurrentIndex(Model->index(next, std::max(0, JkGrid->currentIndex().column())));
        return true;
    }
    if (shift && !ctrl && !alt && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        ToggleMark(row);
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The record is stored before done(), because the caller reads ChosenRecord once exec()
        // has returned. Without a waiting caller, Enter edits the row; column -1 keeps it out of
        // the QSL column's branch.
        if (ChoiceWanted && row >= 0) {
            ChosenRecord = ResultRecNo[std::size_t(row)];
            done(13);
            return true;
        }
        JkGridDblClick(row, -1);
        return true;
    }
    if (key == Qt::Key_Escape) {
        // In mode 4 Esc goes to the search field, and Esc there comes back to the grid, so neither
        // closes the list.
        if (ResultListMode == 4)
            Edit1->setFocus();
        else
            close();
        return true;
    }
    // A card's QR text starts with "!!": the first one starts QR mode, the
    // rest of the text arrives in Edit1.
    if (text == QStringLiteral("!")) {
        Status1->show();
        // Clearing the field must not start a search, so its signals are blocked. The first '!' is
        // swallowed here and the second lands in Edit1, which leaves the one '!' that CheckQrText
        // expects.
        QSignalBlocker quiet(Edit1);
        Edit1->clear();
        Edit1->setFocus();
        qrMode_ = true;
        return true;
    }
    if (key == Qt::Key_Alt) {
        Edit1->setFocus();
        return true;
    }
    const std::string typed = toCp932(text);
    int mark = ResultMarkKey({key, shift, ctrl, alt, typed}, qslList());
    // A mapped key has no fixed mark: the main window supplies it for this record, or '*' stands
    // in without a main window. The cast keeps a byte above 127 positive, so applyMark refuses it
    // as greater than 'z'. Without a current row the mark stays kMarkMapped and is not applied.
    if (mark == kMarkMapped && row >= 0)
        mark = TheMainWindow ? static_cast<unsigned char>(TheMainWindow->MappedQslMark(ResultRecNo[std::size_t(row)]))
                             : '*';
    if (mark != kMarkNone && mark != kMarkMapped) {
        applyMark(row, mark);
        return true;
    }
    // The first letter or digit replaces the old search text and moves the focus. The cursor is
    // put at the end so that the following keys, which now go to Edit1 directly, are appended.
    if (ResultListMode == 4 && text.size() == 1 && !ctrl && !alt) {
        const QChar c = NormalizeCallsignKey(text[0]);
        if (c.isLetterOrNumber() && c.unicode() < 0x80) {
            Edit1->setFocus();
            Edit1->setText(QString(c));
            Edit1->end(false);
            return true;
        }
    }
    return false;
}

void ResultList::applyMark(int row, int mark)
{
    // Marks run from '!' to 'z', so a blank is refused. Nothing is written while LogBusy is set.
    if (row < 0 || row >= int(ResultRecNo.size()) || mark < '!' || mark > 'z' || LogBusy)
        return;
    SaveTarget t;
    t.Log = &log_;
    // The mirror copies the program's log only.
    if (&log_ == &LOG) {
        t.Mirror = &TheEnvSettings.MirrorDbf;
        t.MirrorOn = &TheEnvSettings.RigComUse[11];
        // QsoPath is a fixed-size buffer, so strnlen bounds the copy even if no terminator is
        // found.
        t.MirrorPath =
            MirrorPathFor(TheEnvSettings.QDB2, std::string(LOG.QsoPath, strnlen(LOG.QsoPath, sizeof LOG.QsoPath)));
    }
    t.Notify = showMessage;
    // A mark that did not reach the log has been reported; nothing is redrawn.
    if (!SetReceivedMark(t, ResultRecNo[std::size_t(row)], char(mark)))
        return;
    Model->RefreshRow(row);
    Beep();
}

void ResultList::JkGridDblClick(int row, int column)
{
    if (row < 0 || row >= int(ResultRecNo.size()))
        return;
    const int recno = ResultRecNo[std::size_t(row)];
    // The read fills the log's current record, from which the companion block and editRecord's
    // index key are taken; it must succeed before either is used.
    if (ZVK_read(&log_, recno, 3) != 0)
        return;
    // From the main window's lists the QSL column goes to the e-mail QSL
    // companion first.
    if (column == 10 && !search_ && TheMainWindow && &log_ == &LOG) {
        // The block is "-999" followed by items 1 to 14, each on a new line. If the companion
        // takes it, the edit window stays closed; otherwise the row is edited as usual.
        std::string block = "-999";
        LOG.PointFields();
        for (int i = 1; i <= 14; ++i)
            block += "\r\n" + ItemText(LOG.Qso, i);
        if (TheMainWindow->SendToCompanion(block)) {
            Model->RefreshRow(row);
            return;
        }
    }
    editRecord(recno, RowIndexKind, false);
}

void ResultList::editRecord(int recno, int kind, bool fromQr)
{
    InputWindow* w = InputWindows[kEditWindowNo];
    if (!TheMainWindow || !w || &log_ != &LOG)
        return;
    if (kind == 16 || kind == 17) {
        // The key is six characters of the record last read, KeyText for kind 16 and Code for 17.
        // The caller must therefore have read recno just before; another read in between would
        // pair the number with a foreign key.
        const std::string key = kind == 16 ? std::string(LOG.KeyText, 6) : std::string(LOG.Qso.Code, 6);
        ZVK_idxrmv(&LOG, recno, kind, key.c_str());
    }
    // Records deleted in the edit window are packed when it closes; the
    // rows must then be put right.
    std::vector<int> deleted;
    // A delete may still be pending from an earlier use of the window. It is noted now because
    // EditRecordNo is about to be overwritten.
    if (w->DeletePending && deletedRecord(LOG, w->EditRecordNo))
        deleted.push_back(w->EditRecordNo);
    QPointer<PackWatch> watch = new PackWatch(w, deleted);
    QMetaObject::Connection deletes;
    if (QAction* kk2 = w->Item("KK2"))
        deletes = connect(kk2, &QAction::triggered, watch, [watch] {
            if (watch)
                watch->note();
        });
    w->EditRecordNo = recno;
    w->EditSource = fromQr ? 16 : kind;
    w->LoadedFromList = fromQr;
    // A lower count afterwards shows that the pack really ran; a noted delete alone doesn't prove
    // it.
    const int before = LOG.RecordCount();
    // Shown over this modal list, and waited for.
    if (w->isVisible())
        w->hide();
    w->setWindowModality(Qt::ApplicationModal);
    QPointer<InputWindow> alive(w);
    // Taken now, since resetting the model loses the view's current row.
    const int row = CurrentRow();
    TheMainWindow->ShowEditWindow(false);
    if (alive)
        alive->FirstLbl->setText(QStringLiteral("No%1").arg(recno));
    // The local loop ends when the window closes or is destroyed, so it can't wait for a window
    // that is gone. If the window did not open, there is no wait.
    if (alive && alive->isVisible()) {
        QEventLoop loop;
        connect(w, &InputWindow::Closed, &loop, &QEventLoop::quit);
        connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    disconnect(deletes);
    // The watcher refers to the local vector and must go first. If the window took it along, the
    // QPointer is null and the delete does nothing.
    delete watch;
    if (alive) {
        alive->setWindowModality(Qt::NonModal);
        alive->LoadedFromList = false;
    }
    if (!deleted.empty() && LOG.RecordCount() < before) {
        // The old numbers are kept because KeyTable is still lined up with them. With rows 5, 8,
        // 12 and record 8 packed away, the keys of 5 and 12 stay, and each then takes the number
        // its row now has in ResultRecNo.
        const std::vector<int> old = ResultRecNo;
        DropPackedRecords(ResultRecNo, RowMark, deleted);
        if (KeyTable.size() == old.size()) {
            std::vector<ListKey> keys;
            for (std::size_t i = 0; i < old.size(); ++i)
                if (std::find(deleted.begin(), deleted.end(), old[i]) == deleted.end())
                    keys.push_back(KeyTable[i]);
            for (std::size_t i = 0; i < keys.size() && i < ResultRecNo.size(); ++i)
                keys[i].recno = ResultRecNo[i];
            KeyTable = keys;
        }
    }
    Model->Reset();
    SetImeOpen(JkGrid, false);
    if (ResultRecNo.empty()) {
        close();
        return;
    }
    // If the last row went, the cursor lands on the new last one: row 4 of 5 becomes min(4, 3) =
    // 3.
    ShowRow(std::min(row, int(ResultRecNo.size()) - 1));
}

void ResultList::Edit1Change()
{
    if (ResultListMode != 4 || qrMode_)
        return;
    const QString text = Edit1->text().toUpper();
    if (text.isEmpty() || KeyTable.empty()) {
        lastSearchText_ = text;
        return;
    }
    const std::string prefix = toCp932(text);
    int row = -1;
    // FindKeyPrefix is used only when the keys are in order; otherwise a scan from the top finds
    // the first key with the prefix.
    if (std::is_sorted(KeyTable.begin(), KeyTable.end(),
                       [](const ListKey& a, const ListKey& b) { return a.key < b.key; }))
        row = FindKeyPrefix(KeyTable, prefix);
    else
        for (std::size_t i = 0; i < KeyTable.size() && row < 0; ++i)
            if (KeyTable[i].key.compare(0, prefix.size(), prefix) == 0)
                row = int(i);
    // A text without a match is put back to the last one that had one: with "JA1" found and "JA1X"
    // not, the field shows "JA1" again. Blocked signals keep this from starting another search.
    if (row < 0) {
        Beep();
        QSignalBlocker quiet(Edit1);
        Edit1->setText(lastSearchText_);
        return;
    }
    lastSearchText_ = text;
    ShowRow(row);
}

void ResultList::typeIntoSearch(const std::string& text)
{
    {
        QSignalBlocker quiet(Edit1);
        Edit1->clear();
    }
    // Otherwise a first character without a match would bring back the text of an earlier search.
    lastSearchText_.clear();
    // Character by character, as if typed, so the search follows each.
    for (QChar c : fromCp932(text))
        Edit1->setText(Edit1->text() + c);
}

void ResultList::CheckQrText(const std::string& text)
{
    const QString caption = QString::fromLatin1(kProductTitle);
    const QrCheck r = FindQrRecord(log_, text);
    switch (r.kind) {
    case QrCheck::Found:
        // The record is read first because editRecord takes its index key from it. A record found
        // in the log but absent from the list is edited too, with the cursor left where it is.
        if (ZVK_read(&log_, r.recno, 3) == 0) {
            const auto at = std::find(ResultRecNo.begin(), ResultRecNo.end(), r.recno);
            if (at != ResultRecNo.end())
                ShowRow(int(at - ResultRecNo.begin()));
            editRecord(r.recno, 16, true);
        }
        return;
    case QrCheck::BadRecord:
        hhMessageBox(QStringLiteral("QSOデータの日付または時刻が不正です！\r\rNo%1　%2　%3　%4")
                         .arg(r.recno)
                         .arg(fromCp932(r.date), fromCp932(r.time), fromCp932(QrCallPart(text, false))),
                     caption, MB_OK | MB_ICONERROR);
        return;
    case QrCheck::BadQrDate:
        hhMessageBox(QStringLiteral("QRコード内の日付または時刻が不正です！\r\r") + fromCp932(text), caption,
                     MB_OK | MB_ICONERROR);
        return;
    case QrCheck::NotFound: break;
    }
    hhMessageBox(fromCp932(text) + QStringLiteral("\r\rQRコードから検索できませんでした！"), caption,
                 MB_OK | MB_ICONWARNING);
    // Only a text with a '_' and more than three bytes is split for its callsign, which then
    // starts a search as a substitute for the failed check.
    if (text.size() > 3 && text.find('_') != std::string::npos)
        typeIntoSearch(QrCallPart(text, SuffixCheck->isChecked()));
}

void ResultList::PasteQrClick()
{
    const QString text = QApplication::clipboard()->text();
    if (!text.startsWith(QStringLiteral("!!")))
        return;
    // One of the two '!' is cut off, then only the first line is kept, and trimming removes a
    // carriage return left at its end: "!!A\r\nB" becomes "!A".
    CheckQrText(toCp932(text.mid(1).section(QLatin1Char('\n'), 0, 0).trimmed().left(126)));
}

} // namespace nubrix
