// The main window's side of the command interface: other programs fill,
// clear, save and dupe-check the input windows, key the rig, close and
// reopen the log and ask for texts and records; the companion gets records.
#include "core/MainWindow.h"

#include "core/ByteLimitedEdit.h"
#include "core/CopyDataRules.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "core/InputSettingsDialog.h"
#include "core/InputWindow.h"
#include "core/LogGridModel.h"
#include "core/LogGridView.h"
#include "engine/Nubrix50.h"
#include "platform/CopyData.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>

#include <cstring>

namespace nubrix {

namespace {

// Handles of windows that are not input windows.
constexpr std::uint64_t kPrevQsoListHandle = 0x2000;

// Other programs send these numbers, so they must keep their values. Their order matters too:
// WMCopyData compares against 100, cdSetFields, cdAskWindow and cdAskDataFile. Commands 0 to 14
// (set one item) and 101 to 114 (ask for one item) have no names here because the item number is
// worked out from the command.
enum Command : int {
    cdSetFields = 15,
    cdClear = 16,
    cdDupeCheck = 17,
    cdSave = 18,
    cdCodeEntry = 19,
    cdOpenRecord = 20,
    cdFillEditWindow = 21,
    cdPttToggle = 22,
    cdPttOn = 23,
    cdPttOff = 24,
    cdCheckOn = 25,
    cdCheckOff = 26,
    cdCloseData = 27,
    cdReopenData = 28,
    cdWindowControl = 30,
    cdAskRecordNo = 100,
    cdAskWindow = 115,
    cdAskDataFile = 116,
    cdAskPositionLabel = 117,
    cdAskViewerRecord = 118,
    cdReadRecord = 119,
};

// Commands that go to the edit window whichever input window is active; WMCopyData takes both the
// window and the returned handle from this choice.
bool onEditWindow(int command)
{
    switch (command) {
    case cdOpenRecord:
    case cdFillEditWindow:
    case cdCloseData:
    case cdReopenData:
    case cdWindowControl:
    case cdAskDataFile:
    case cdAskViewerRecord:
    case cdReadRecord: return true;
    default: return false;
    }
}

QCheckBox* checkBox(InputWindow& w, int box)
{
    switch (box) {
    case 1: return w.CQchk;
    case 2: return w.Check1;
    case 3: return w.Check2;
    default: return w.DxChk;
    }
}

int flagsOf(InputWindow& w)
{
    return (w.DxChk->isChecked() ? kFlagDx : 0) | (w.CQchk->isChecked() ? kFlagCq : 0) |
        (w.Check1->isChecked() ? kFlagFree1 : 0) | (w.Check2->isChecked() ? kFlagFree2 : 0);
}

// The reverse of flagsOf. A box whose bit is missing is cleared, not left as it was, and bits
// outside these four are ignored.
void setFlags(InputWindow& w, int flags)
{
    w.DxChk->setChecked(flags & kFlagDx);
    w.CQchk->setChecked(flags & kFlagCq);
    w.Check1->setChecked(flags & kFlagFree1);
    w.Check2->setChecked(flags & kFlagFree2);
}

// Item text travels as CP932 bytes while the widgets hold QString, so itemOf and setItem convert
// at this border.
std::string itemOf(InputWindow& w, int item) { return toCp932(w.Items[std::size_t(item)]->text()); }

void setItem(InputWindow& w, int item, const std::string& text)
{
    w.Items[std::size_t(item)]->SetTextLimited(fromCp932(text));
}

// sendEvent delivers at once, so whatever Enter sets off in the handlers has run on return. It
// also does not take ownership, which is why the events can live on the stack.
void pressEnter(QWidget* target)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(target, &release);
}

// The current record in the lines of command 119.
std::string recordLines(int recordNo)
{
    // The caller must have read the record into LOG.Qso. The result is 16 lines: the number, 14
    // items and the flags. An empty item still gets its line, so each item stays at its own index,
    // the same one applyListText uses.
    std::string text = std::to_string(recordNo) + "\r\n";
    for (int i = ItCall; i <= ItRemarks2; ++i)
        text += std::string(cp932::trimRight(ItemText(LOG.Qso, i))) + "\r\n";
    return text + std::to_string(LOG.Qso.Flags) + "\r\n";
}

} // namespace

void MainWindow::StartCommandServer()
{
    // The server and its handler are made once, but Listen below runs on each call, because the
    // server name comes from the folder of DataPath and changes with the log.
    if (!CommandServer) {
        CommandServer = new CopyDataServer(this);
        CommandServer->Command = [this](std::uint32_t word, const QByteArray& bytes, std::uint64_t sender) {
            CopyDataReply reply;
            const std::uint64_t result = WMCopyData(word, bytes.toStdString(), sender, reply);
            // The reply goes out before the result is returned. A named window class is tried
            // first; if it does not take the text, the sender gets it.
            if (reply.Sent && CommandServer) {
                const QByteArray text = QByteArray::fromStdString(reply.Text);
                if (reply.ToClass.empty() ||
                    !CommandServer->SendToClass(QByteArray::fromStdString(reply.ToClass), reply.Word, reply.Handle,
                                                text))
                    CommandServer->SendToHandle(sender, reply.Word, reply.Handle, text);
            }
            return result;
        };
    }
    CommandServer->Listen(CopyDataServerName(QFileInfo(DataPath).absolutePath()));
}

void MainWindow::applyListText(InputWindow& w, const CopyDataCommand& c, const std::string& text)
{
    const auto lines = SplitLines(text);
    // The seek and the Enter key below can move the log's current record, so its number is kept
    // and put back as the last step.
    const int saved = LOG.QsoDbf.CurRecNo;
    const auto line = [&](std::size_t n) { return n < lines.size() ? lines[n] : std::string(); };
    if (lines.size() > 15 && !lines[15].empty())
        setFlags(w, int(StrToLong(lines[15].c_str())));
    // Runs downwards, so the callsign is set last. In the edit window the callsign is skipped and
    // the record keeps its own.
    for (int n = ItRemarks2; n >= ItCall; --n) {
        const std::string t = line(std::size_t(n));
        if (t.empty() || (n == ItCall && w.Tag == kEditWindowNo))
            continue;
        if ((n == ItRemarks1 || n == ItRemarks2) && (c.Append || c.Prepend))
            setItem(w, n, JoinRemarks(itemOf(w, n), t, c.Prepend));
        else
            setItem(w, n, t);
        if (n == ItCode && TheEnvSettings.KSet30 && InputWindow::ShowBandMatrix)
            InputWindow::ShowBandMatrix(t);
    }
    if ((c.Flags & cfQthFromCode) && lines.size() > 8 && !IsBlank(lines[8])) {
        // The seek key is exactly six bytes: "1234" is padded to "1234  " and longer codes are
        // cut. This comes after the loop, so a QTH found in the master data replaces the one in
        // the list; a miss leaves it.
        std::string key = lines[8].substr(0, 6);
        key.resize(6, ' ');
        if (ZVK_seek(&LOG, key.data(), 34) == 0) {
            char qth[35];
            MasterQthText(&LOG.Master, qth);
            setItem(w, ItQTH, qth);
        }
    }
    if (c.Flags & cfShowWindow) {
        w.show();
        w.FocusItemAt(w.FocusItem, 0);
    }
    if (c.Flags & cfPressEnter)
        pressEnter(w.Items[ItCall]);
    LOG.QsoDbf.CurRecNo = saved;
}

// Decodes the command, picks a window, applies the refusals and then dispatches. The return value
// is the window's handle unless a case sets another, and 0 means refused or unknown. Asks do not
// send anything themselves: they fill reply, and the handler set in StartCommandServer sends it.
std::uint64_t MainWindow::WMCopyData(std::uint32_t word, const std::string& data, std::uint64_t sender,
                                     CopyDataReply& reply)
{
    (void)sender;
    const std::string text = CopyDataText(data);
    if (ActiveInputNo > kEditWindowNo)
        return 0;
    const CopyDataCommand c = DecodeCopyDataWord(word);
    const bool editAllowed = c.Flags & (cfEditWindowAsk | cfEditWindowDirect);
    int target = ActiveInputNo;
    // Without one of the two edit flags an active edit window is past the limit, so the command
    // falls back to window 0.
    if (target > (editAllowed ? kEditWindowNo : kLogWindows - 1))
        target = 0;
    // Only commands that write fields ask first, and only with cfEditWindowAsk. The question comes
    // before the window is shown or filled, so Cancel changes nothing.
    if (c.Command <= cdSetFields && target == kEditWindowNo && (c.Flags & cfEditWindowAsk) &&
        hhMessageBox(QStringLiteral("修正ウインドウにデータが送られます。"), QString::fromLatin1(kProductTitle),
                     MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
        return 0;
    const int windowNo = onEditWindow(c.Command) ? kEditWindowNo : target;
    InputWindow* w = InputWindows[std::size_t(windowNo)];
    if (!w)
        return 0;
    if (CopyDataSuspendCount == 0 && !w->isVisible()) {
        w->show();
        QApplication::processEvents();
    }
    std::uint64_t result = HandleOfWindow(windowNo);
    // While the log is lent out only the edit window takes commands; the
    // reopen always runs, or a close without its flags would be for good.
    if (c.Command < 100 && !editAllowed && CopyDataSuspendCount > 0 && c.Command != cdReopenData)
        return result;

    // Word tells the receiver whether the window has a callsign, and the text carries a closing
    // NUL. For asks below cdAskDataFile the incoming text names the receiving window class; from
    // there on it is not a class, for cdReadRecord it selects the record.
    const auto answer = [&](const std::string& replyText) {
        reply.Sent = true;
        reply.Word = IsBlank(itemOf(*w, ItCall)) ? 0 : 1;
        reply.Text = replyText + '\0';
        reply.Handle = (c.Flags & cfReplyFromMain) ? MainHandle : HandleOfWindow(windowNo);
        if (c.Command < cdAskDataFile && !text.empty())
            reply.ToClass = text;
        result = reply.Handle;
    };

    if (c.Command >= 0 && c.Command <= 14) {
        // Command 0 is a second way to set the callsign. Append and prepend count for the two
        // remarks only; other items are overwritten.
        const int item = c.Command == 0 ? ItCall : c.Command;
        std::string value = text;
        if ((item == ItRemarks1 || item == ItRemarks2) && (c.Append || c.Prepend))
            value = JoinRemarks(itemOf(*w, item), text, c.Prepend);
        setItem(*w, item, value);
        if (c.Flags & cfShowWindow) {
            w->show();
            w->FocusItemAt(item, 0);
        }
        if (c.Flags & cfPressEnter)
            pressEnter(w->Items[std::size_t(item)]);
        return result;
    }
    switch (c.Command) {
    case cdSetFields: applyListText(*w, c, text); break;
    case cdClear: w->ClrBtnClick(nullptr); break;
    case cdDupeCheck:
        w->Dup1Click();
        result = kPrevQsoListHandle;
        break;
    case cdSave: {
        // The confirm setting is changed for this one save and then restored. If both flags are
        // set, Off wins because it is tested last.
        const bool saved = TheEnvSettings.KSet13;
        if (c.Flags & cfConfirmSaveOn)
            TheEnvSettings.KSet13 = true;
        if (c.Flags & cfConfirmSaveOff)
            TheEnvSettings.KSet13 = false;
        w->SaveBtnClick(nullptr);
        TheEnvSettings.KSet13 = saved;
        break;
    }
    case cdCodeEntry:
        w->show();
        w->FocusItemAt(ItCode, 0);
        w->FieldButtonAction(ItCode, false);
        break;
    case cdOpenRecord:
        if (!EditWindowModal && logOpen_)
            ShowFoundRecord(RecordNumberFor(text, LOG.RecordCount()), 24, std::string(), false);
        break;
    case cdFillEditWindow:
        if (EditWindowModal || !logOpen_)
            break;
        if (!w->isVisible())
            VwrGrid1DblClick(VwrModel->RecordOfGridRow(VwrGrid1->Row()), 0);
        applyListText(*w, c, text);
        break;
    case cdPttToggle:
    case cdPttOn:
    case cdPttOff:
        if (TheInputSettingsDialog)
            TheInputSettingsDialog->SetRigPtt(*w, c.Command == cdPttToggle ? 3 : (c.Command == cdPttOn ? 1 : 0));
        break;
    case cdCheckOn:
    case cdCheckOff: checkBox(*w, CheckBoxOf(text))->setChecked(c.Command == cdCheckOn); break;
    case cdCloseData:
        // Closing counts only when the log is open, so repeated closes add one suspension, which a
        // single reopen takes back. Drawing stops before the close so that the grid does not read
        // a closed log.
        if (logOpen_) {
            ++CopyDataSuspendCount;
            EnableGridDrawing(false);
            NubrixClose(&LOG, 0);
            logOpen_ = false;
        }
        break;
    case cdReopenData:
        // If the open fails, the count and the stopped drawing stay as they are, and a later
        // reopen can try again. The row cache is dropped before the rows are set up, as it may
        // hold a row from before the close.
        if (!logOpen_ && NubrixOpen(nullptr, &LOG, nullptr, 0) == 0) {
            logOpen_ = true;
            ViewerRowCache = -1;
            SetViewerRows();
            EnableGridDrawing(true);
            if (CopyDataSuspendCount > 0)
                --CopyDataSuspendCount;
        }
        break;
    case cdWindowControl: {
        const long n = StrToLong(text.c_str());
        if ((n == 1 || n == 2) && SetAreaCodeEntryHold)
            SetAreaCodeEntryHold(n == 1);
        else if (n == 3)
            showMinimized();
        else if (n == 4)
            showNormal();
        break;
    }
    case cdAskRecordNo: answer(std::to_string(LOG.CurRecNo())); break;
    case cdAskWindow: {
        std::array<std::string, 14> items;
        for (int i = ItCall; i <= ItRemarks2; ++i)
            items[std::size_t(i - 1)] = itemOf(*w, i);
        answer(QsoListText(NumberFromLabel(toCp932(w->FirstLbl->text())), items, flagsOf(*w)));
        break;
    }
    case cdAskDataFile:
        answer("Count=" + std::to_string(LOG.RecordCount()) + "\r\nQDB=" + std::string(LOG.QsoPath) + "\r\n");
        break;
    case cdAskPositionLabel: answer(toCp932(w->IchiLbl->text())); break;
    case cdAskViewerRecord: {
        // A closed log has no records to read.
        const int n = VwrModel->RecordOfGridRow(VwrGrid1->Row());
        if (logOpen_ && n >= 1 && ZVK_read(&LOG, n, 3) == 0)
            answer(recordLines(LOG.CurRecNo()));
        break;
    }
    case cdReadRecord: {
        const int n = RecordNumberFor(text, LOG.RecordCount());
        // recordLines reads LOG.Qso, so the read must succeed first. Otherwise no reply is sent
        // and the caller just gets the window's handle.
        if (logOpen_ && n >= 1 && ZVK_read(&LOG, n, 3) == 0)
            answer(recordLines(n));
        break;
    }
    default:
        // The item number is the command less 100: 108 answers with item 8.
        if (c.Command > cdAskRecordNo && c.Command < cdAskWindow)
            answer(itemOf(*w, c.Command - cdAskRecordNo));
        else
            result = 0;
        break;
    }
    return result;
}

// True means that a receiver took the message; it says nothing about what the receiver did with
// it.
bool MainWindow::SendToCompanion(const std::string& text)
{
    // The companion listens under its class name; absent, nobody takes it.
    return SendCopyData(QStringLiteral("TZvmlQSL"), QByteArrayLiteral("TZvkin"), cdAskWindow,
                        QByteArray::fromStdString(text) + '\0')
        .has_value();
}

} // namespace nubrix
