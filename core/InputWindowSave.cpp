// Saving an input window's QSO, and the edit window's delete, pack and
// QSL-received keys: the window's side of SaveRules.
#include "core/InputWindow.h"
#include "core/WatchDataLink.h"

#include "core/ByteLimitedEdit.h"
#include "core/AboutBox.h"
#include "core/MainWindow.h"
#include "core/MirrorRules.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/ShareLock.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <cstring>

namespace nubrix {

int InputWindow::SaveHoldMs = 100;

namespace {

int showSaveMessage(const SaveMessage& m) { return hhMessageBoxA(m.Text.c_str(), m.Caption.c_str(), m.Flags); }

// The engine's question before a write: No keeps the entry like a cancel.
int confirmSave(const char* text, const char* caption)
{
    return hhMessageBoxA(text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES ? kAnswerWritten : kAnswerCancelled;
}

SaveTarget saveTarget()
{
    SaveTarget t;
    t.Log = &LOG;
    t.Mirror = &TheEnvSettings.MirrorDbf;
    t.MirrorOn = &TheEnvSettings.RigComUse[11];
    t.MirrorPath =
        MirrorPathFor(TheEnvSettings.QDB2, std::string(LOG.QsoPath, strnlen(LOG.QsoPath, sizeof LOG.QsoPath)));
    t.Shared = SetDbsShare(0) != 0;
    t.HostName = ShareLock::HostName();
    t.HoldMs = InputWindow::SaveHoldMs;
    if (TheMainWindow && TheMainWindow->TextTable[34])
        t.Tally.ModeFilter = TheMainWindow->TextTable[34];
    t.Tally.NotReceived = TheEnvSettings.NonRcv;
    t.Tally.ExcludedRoutes = TheEnvSettings.NoWkd;
    t.Notify = showSaveMessage;
    return t;
}

struct BusyGuard {
    BusyGuard() { LogBusy = 1; }
    ~BusyGuard() { LogBusy = 0; }
};

// The main window takes in the change: item addresses, status bar, grid.
void refreshMain()
{
    if (!TheMainWindow)
        return;
    TheMainWindow->FormActivate();
    if (TheMainWindow->VwrGrid1)
        TheMainWindow->EnableGridDrawing(true);
}

// Keys of the edit window's scroll bar and the window's close.
class SavingFilter : public QObject {
public:
    explicit SavingFilter(InputWindow* w) : QObject(w), w_(w), win_(w), bar_(w->ScrBar1) { }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Compared before the window is touched: a window being destroyed
        // still passes events through here.
        if (watched == bar_ && event->type() == QEvent::KeyPress)
            return w_->ScrBar1KeyDown(static_cast<QKeyEvent*>(event));
        // Before the window's own close step, so a pending delete is packed
        // whichever way the window goes.
        if (watched == win_ && event->type() == QEvent::Close && w_->DeletePending)
            w_->PackAtClose();
        return false;
    }

private:
    InputWindow* w_;
    QObject* win_;
    QObject* bar_;
};

} // namespace

QsoItems InputWindow::ItemBytes() const
{
    QsoItems items;
    for (int i = 1; i <= 14; ++i)
        items[std::size_t(i - 1)] = toCp932(Items[std::size_t(i)]->text());
    return items;
}

SaveResult InputWindow::SaveBtnClick(QObject* sender)
{
    // A second save from the engine's question, the FT8 transfer or another
    // window would write over the record the first one is building; a data
    // tool holds the file for its whole run.
    if (LogBusy || ToolBusy)
        return SaveResult::Busy;
    BusyGuard busy;
    if (Tag == kEditWindowNo && (QApplication::keyboardModifiers() & Qt::ShiftModifier)) {
        FocusItemAt(ItQSL, 2);
        return SaveResult::Refused;
    }
    if (Tag == kConditionFormNo) {
        FocusItemAt(ItCall, 0);
        return SaveResult::Refused;
    }
    FocusItem = std::min(FocusItem, 14);
    const bool edit = Tag == kEditWindowNo;
    if (WatchMode && (edit || !sender))
        return SaveToWatchData();
    if (edit && !RecordLoaded) {
        ScrBar1->setFocus();
        return SaveResult::Refused;
    }

    SaveTarget target = saveTarget();
    SaveRequest req;
    req.EditWindow = edit;
    req.Idle = Idle;
    req.Items = ItemBytes();
    req.Flags = QsoFlags(DxChk->isChecked(), CQchk->isChecked(), Check1->isChecked(), Check2->isChecked());
    req.EditRecordNo = EditRecordNo;
    req.AppendFlags = SaveAppendFlag;
    if (edit) {
        req.Ask = TheMainWindow ? TheMainWindow->EditWindowModal : 0;
        req.Tally = TheEnvSettings.KSet18 && sender;
    } else {
        req.Ask = TheEnvSettings.KSet13 ? 1 : 0;
    }
    NubrixSetConfirm(confirmSave);
    const SaveReport rep = SaveQso(target, req);
    if (rep.LogClosed && TheMainWindow && TheMainWindow->VwrGrid1)
        TheMainWindow->EnableGridDrawing(false);

    switch (rep.Result) {
    case SaveResult::Refused:
        if (rep.Focus >= 1 && rep.Focus <= 14)
            FocusItemAt(rep.Focus, 0);
        return rep.Result;
    case SaveResult::Busy: SaveBtn->setFocus(); return rep.Result;
    case SaveResult::Cancelled:
    case SaveResult::Failed:
        if (edit)
            ScrBar1->setFocus();
        else
            FocusItemAt(FocusItem, Items[std::size_t(FocusItem)]->cursorPosition());
        return rep.Result;
    case SaveResult::Written: break;
    }

    if (rep.Reopened && TheMainWindow) {
        // The save reopened the log already: the view only takes in the rows.
        if (QAction* r21 = TheMainWindow->findChild<QAction*>(QStringLiteral("R21")))
            r21->setProperty("Tag", 1);
    }
    if (edit) {
        refreshMain();
        ReadEditRecord();
        ScrBar1->setFocus();
    } else {
        UpdateQthHistoryMenu(std::string(cp932::trimRight(req.Items[ItCode - 1])),
                             std::string(cp932::trimRight(req.Items[ItQTH - 1])));
        if (TheMainWindow && TheMainWindow->VwrGrid1) {
            if (rep.Reopened)
                TheMainWindow->EnableGridDrawing(true);
            TheMainWindow->ShowNewQso(rep.RecordNo);
        }
        // The next clear keeps no undo copy of what was just saved.
        ClearTag = 10;
        ClrBtnClick(Qbtn[15]);
        // On the screen now: the operator types the next QSO here, and the
        // main window's grid and status bar would otherwise be painted first.
        if (isVisible())
            repaint();
    }
    if (TheMainWindow)
        TheMainWindow->UpdateStatusBar();
    return rep.Result;
}

SaveResult InputWindow::SaveToWatchData()
{
    if (!WatchDataLink::Present())
        return SaveResult::Refused;
    const bool edit = Tag == kEditWindowNo;
    QsoRecord record{};
    CopyQsoRecord(LOG.Qso, record);
    const QsoItems items = ItemBytes();
    FillQsoItems(record, items);
    record.Flags = QsoFlags(DxChk->isChecked(), CQchk->isChecked(), Check1->isChecked(), Check2->isChecked());
    if (!edit)
        WatchDataLink::ResetSelection();
    const int answer = WatchDataLink::Store(record);
    if (edit) {
        if (answer != IDCANCEL) {
            for (int i = 1; i <= 14; ++i)
                Items[std::size_t(i)]->clear();
            WatchMode = false;
            close();
        }
        return answer == IDYES ? SaveResult::Written : SaveResult::Cancelled;
    }
    UpdateQthHistoryMenu(std::string(cp932::trimRight(items[ItCode - 1])),
                         std::string(cp932::trimRight(items[ItQTH - 1])));
    if (answer == IDCANCEL) {
        FocusItemAt(FocusItem, Items[std::size_t(FocusItem)]->cursorPosition());
        return SaveResult::Cancelled;
    }
    ClrBtnClick(Qbtn[15]);
    if (TheMainWindow)
        TheMainWindow->UpdateStatusBar();
    return answer == IDYES ? SaveResult::Written : SaveResult::Cancelled;
}

void InputWindow::AttachSaving()
{
    if (property("SavingAttached").toBool())
        return;
    setProperty("SavingAttached", true);
    if (Tag != kEditWindowNo)
        return;
    auto* filter = new SavingFilter(this);
    ScrBar1->installEventFilter(filter);
    installEventFilter(filter);
    if (QAction* kk2 = Item("KK2")) {
        kk2->setText(QStringLiteral("QSOデータの削除"));
        kk2->setShortcut(QKeySequence());
        kk2->setEnabled(true);
        connect(kk2, &QAction::triggered, this, [this] { KK2Click(); });
    }
}

void InputWindow::KK2Click()
{
    if (Tag != kEditWindowNo || (TheMainWindow && TheMainWindow->EditWindowModal) || !RecordLoaded || LogBusy)
        return;
    QsoRecord q{};
    if (ZVK_readv(&LOG, EditRecordNo, &q) != 0)
        return;
    const QString text = QStringLiteral("削除してよろしいですか？\r\rNo%1　%2")
                             .arg(EditRecordNo)
                             .arg(fromCp932(std::string(cp932::trimRight(ItemText(q, ItCall)))));
    if (hhMessageBox(text, QString::fromLatin1(kProductTitle), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    BusyGuard busy;
    SaveTarget target = saveTarget();
    if (!DeleteQsoRecord(target, EditRecordNo))
        return;
    DeletePending = true;
    Panel0->setText(QStringLiteral("このウインドウを閉じるときに削除します"));
    Panel0->setAlignment(Qt::AlignCenter);
    Panel0->setAutoFillBackground(true);
    QPalette pal = Panel0->palette();
    pal.setColor(QPalette::Window, palette().color(QPalette::Button));
    Panel0->setPalette(pal);
    if (!Panel0->isVisible()) {
        Panel0->show();
        PanelCount = std::max(PanelCount, 1);
        setFixedSize(width(), height() + 26);
    }
    QApplication::beep();
}

bool InputWindow::PackAtClose()
{
    if (!DeletePending || LogBusy)
        return false;
    BusyGuard busy;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (TheAboutBox)
        TheAboutBox->ShowSplashMessage(QStringLiteral("削除処理中"));
    if (TheMainWindow && TheMainWindow->VwrGrid1)
        TheMainWindow->EnableGridDrawing(false);
    SaveTarget target = saveTarget();
    const PackResult r = PackDeletedRecords(target, ShowSplashNote);
    if (r != PackResult::ReopenFailed && TheMainWindow && TheMainWindow->VwrGrid1) {
        TheMainWindow->EnableGridDrawing(true);
        TheMainWindow->SetViewerRows();
    }
    // Only a pack that failed leaves the delete waiting; after a failed
    // reopen the records are gone already.
    if (r != PackResult::PackFailed) {
        DeletePending = false;
        ClearInfoPanels();
    }
    if (TheAboutBox)
        TheAboutBox->close();
    QApplication::restoreOverrideCursor();
    // A log that could not be reopened leaves nothing to work on.
    if (r == PackResult::ReopenFailed && TheMainWindow) {
        TheMainWindow->ExitRequested = 1;
        TheMainWindow->close();
    }
    return r == PackResult::Packed;
}

bool InputWindow::ScrBar1KeyDown(QKeyEvent* key)
{
    if (Tag != kEditWindowNo || WatchMode)
        return false;
    const Qt::KeyboardModifiers m = key->modifiers();
    int mark = QslKeyMark(key->key(), m & Qt::ShiftModifier, m & Qt::ControlModifier, m & Qt::AltModifier);
    if (mark == kQslKeyNone)
        return false;
    if (mark == kQslKeyHome) {
        NextBtnClick();
        return true;
    }
    if (!RecordLoaded || LogBusy)
        return true;
    if (mark == kQslKeyInsert)
        mark = TheMainWindow ? static_cast<unsigned char>(TheMainWindow->MappedQslMark(EditRecordNo)) : '*';
    BusyGuard busy;
    SaveTarget target = saveTarget();
    // The record as it was: a received mark taken back takes its 'C' with it.
    auto before = std::make_unique<LogBlock>();
    const bool hadBefore = ZVK_read(&LOG, EditRecordNo, 12) == 0;
    if (hadBefore)
        CopyLogContext(LOG, *before);
    if (!SetReceivedMark(target, EditRecordNo, char(mark)))
        return true;
    if (ZVK_read(&LOG, EditRecordNo, 12) == 0) {
        if (TheEnvSettings.KSet18) {
            if (!hadBefore)
                CopyLogContext(LOG, *before);
            ClearOldCodeWkdBit(LOG, *before, EditRecordNo, target.Tally);
        }
        QslEd->SetTextLimited(fromCp932(std::string(LOG.Qso.QSL, strnlen(LOG.Qso.QSL, 3))));
    }
    QslMarkPending = QslMarkPendsFocus(char(mark));
    if (!QslMarkPending)
        FocusItemAt(ItQSL, 2);
    refreshMain();
    return true;
}

} // namespace nubrix
