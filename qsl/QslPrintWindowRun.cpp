// QslPrintWindow: the print run (start, browse, continuous printing,
// interrupt), the sent marks, the quick print and the member data.
#include "qsl/QslPrintWindow.h"

#include "core/DateTimes.h"
#include "core/LineInputDialog.h"
#include "core/LogGridModel.h"
#include "core/LookupRules.h"
#include "core/MainWindow.h"
#include "core/SaveRules.h"
#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"
#include "qsl/PrinterSettings.h"
#include "qsl/QslCheckList.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTimer>

#include <cstring>

namespace nubrix {

namespace {

// Messages are kept and passed on as CP932, so a UTF-8 literal goes through here before it reaches
// ShowMessage or is compared with CP932 text.
std::string J(const char* utf8) { return cp932::fromUtf8(utf8); }

const char* const kCaption = "QSLカード印刷";

// The strnlen bound lets a fixed-width record field be filled to its last byte with no terminating
// zero; the read then ends at room. Trailing blanks are dropped from the copy that is returned.
std::string fieldText(const char* p, std::size_t room)
{
    return std::string(cp932::trimRight(std::string_view(p, strnlen(p, room))));
}

} // namespace

// Reads the controls afresh at each call, so a box changed during a browse takes effect on the
// next card tested. AdifMode and NonRcv come from State_ instead, which is why startRun sets
// AdifMode before its first call here.
QslSelectOptions QslPrintWindow::SelectOptions() const
{
    QslSelectOptions o;
    o.NoQsl = toCp932(Edit4->text());
    o.SentAlso = cp932::cut(toCp932(Edit5->text()), 3);
    o.QslC2 = QslC[2]->isChecked();
    o.QslC3 = QslC[3]->isChecked();
    o.QslC4 = QslC[4]->isChecked();
    o.QslC7 = QslC[7]->isChecked();
    o.QslC8 = QslC[8]->isChecked();
    o.QslC10 = QslC[10]->isChecked();
    o.DxChoice = DxCmb2->currentIndex();
    o.Field = Combo3->currentIndex();
    o.AdifMode = State_.AdifMode;
    o.NonRcv = State_.NonRcv;
    // A ticked box that is disabled counts as off: Timer1Timer disables it when the member list is
    // not usable, without clearing the tick.
    o.MemberCheck = CheckJ->isChecked() && CheckJ->isEnabled();
    o.Prefixes = Prefixes;
    return o;
}

bool QslPrintWindow::IsQslStateWanted()
{
    return State_.Log && nubrix::IsQslStateWanted(State_.Log->Qso, SelectOptions());
}

// A result of 1 or more means the card is wanted; callers skip the entry on anything less. The
// record must already be in Log->Qso, since index supplies just the record number and station key.
// Events are pumped after the test, so a long search through refused entries still lets the user
// stop.
int QslPrintWindow::FilterQslCard(const std::string& filter, int index)
{
    if (!State_.Log)
        return 0;
    const auto& t = State_.PrintWorkTable;
    const std::string key = index >= 0 && index < int(t.size()) ? t[std::size_t(index)].StationKey : std::string();
    const int r =
        nubrix::FilterQslCard(State_.Log->Qso, recNoAt(index), key, filter, SelectOptions(), *Members, &ExclusionList);
    pump();
    return r;
}

// An index outside the work table gives 0. The run relies on this as its end test: with 3 entries,
// index 3 yields 0, which readEntry turns into false and PrintQslCards reads as "all cards done".
int QslPrintWindow::recNoAt(int index) const
{
    const auto& t = State_.PrintWorkTable;
    return index >= 0 && index < int(t.size()) ? t[std::size_t(index)].RecNo : 0;
}

// Loads the entry's record into Log->Qso, replacing what was there. The end of the table and a
// failed read both give false, and the callers tell them apart, where it matters, by asking
// recNoAt.
bool QslPrintWindow::readEntry(int index)
{
    const int n = recNoAt(index);
    return n > 0 && State_.Log && ZVK_read(State_.Log, n, 3) == 0;
}

// Handles waiting events for up to 20 ms. Button and key handlers can run inside this call and
// change Go, escSeen_ or the controls, so a loop has to test its flags again afterwards.
void QslPrintWindow::pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

// Callers show the record before ConvertQsoTimeZone changes it in memory, so the label carries the
// date and time as stored, while filter and card work on the converted ones.
void QslPrintWindow::ShowCurrentQso()
{
    if (!State_.Log)
        return;
    const QsoRecord& q = State_.Log->Qso;
    char head[160];
    std::snprintf(head, sizeof head, "No%-9d%-19s%-12s%s\r", State_.Log->CurRecNo(),
                  fieldText(q.Call, sizeof q.Call).c_str(), fieldText(q.Date, sizeof q.Date).c_str(),
                  fieldText(q.Time, sizeof q.Time).c_str());
    const std::string sep = "   ";
    std::string text = head;
    text += fieldText(q.His(), 255) + sep + fieldText(q.My(), 255) + sep + fieldText(q.Freq(), 255) + sep +
        fieldText(q.Mode(), 255) + sep + fieldText(q.Code, sizeof q.Code) + sep + fieldText(q.GL, sizeof q.GL) + sep +
        fieldText(q.QSL, sizeof q.QSL) + "\r";
    text += fieldText(q.Name(), 255) + "    " + fieldText(q.QTH(), 255) + "\r";
    text += fieldText(q.Remarks1(), 255) + fieldText(q.Remarks2(), 255);
    Label4->setText(fromCp932(text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

// The mark is the first byte of Edit3; 0 stands for "no mark", which the writing methods skip.
unsigned char QslPrintWindow::editMark() const
{
    const std::string m = toCp932(Edit3->text());
    const unsigned char c = m.empty() ? 0 : static_cast<unsigned char>(m[0]);
    // A lead byte cannot be a one-byte mark.
    return cp932::isLeadByte(c) ? 0 : c;
}

// ---------------------------------------------------------------- start

void QslPrintWindow::Button1Click()
{
    // The button serves as both start and stop; a Tag of 1 means a run is on, and the press ends
    // it.
    if (Button1->property("Tag").toInt() == 1) {
        Interrupt();
        return;
    }
    // One start at a time: a second press while the first pumps does nothing.
    if (starting_ || inLoop_)
        return;
    // startRun pumps events while it searches, so this button can be pressed again before it
    // returns. The flag covers that phase and inLoop_ covers the printing phase.
    starting_ = true;
    Go = true;
    const bool running = startRun();
    starting_ = false;
    if (!running)
        return;
    // With QslC[2] ticked the cards print in one go. Otherwise the run stays open on the first
    // card found and Button6Click moves through it.
    if (QslC[2]->isChecked()) {
        if (QslC[9]->isChecked() && CheckList) {
            if (CheckList->ChooseQsos(State_.Log, State_.PrintWorkTable) != 1) {
                State_.Running = false;
                Go = false;
                SetIdleControls(true);
                return;
            }
            State_.CurIndex = 0;
            FirstIndex = 0;
            // The check list is handed the work table itself and may change it, so the mark tables
            // are sized again and the run starts at entry 0 instead of the entry startRun found.
            MarkRecNo.assign(State_.PrintWorkTable.size() + 1, 0);
            MarkChar.assign(State_.PrintWorkTable.size() + 1, editMark());
        }
        PrintQslCards(false);
    } else {
        Button6->setFocus();
    }
}

// Prepares a run and looks for its first card. On true, CurIndex and FirstIndex stand on a wanted
// entry whose record is loaded and time-converted. The steps depend on each other: the definition
// lines must be loaded before FindDefCommand is asked, and the ADIF mode must be known before the
// work table is made.
bool QslPrintWindow::startRun()
{
    QslState& st = State_;
    const QString def = definitionPath();
    if (def.isEmpty() || !QFileInfo(def).isFile()) {
        Button4Click();
        return false;
    }
    st.MarkText.clear();
    st.AdifPath.clear();
    st.OutputCount = st.DrawCount = 0;
    // Text that is not a number becomes 0, so an empty end field with a start of 1 or more stops
    // here.
    const int from = Edit1->text().trimmed().toInt(), to = Edit2->text().trimmed().toInt();
    if (to < from)
        return false;
    ProgBar1->setRange(0, to - from + 1);
    ProgBar1->setValue(0);
    st.DefPath = def;
    if (!LoadDefinitionLines(def, st.DefLines)) {
        Button4Click();
        return false;
    }
    // AdifJ gives 2 and wins when both commands are present; Adif alone gives 1. Mode 1 differs
    // later: it forces kind 3 and does not ask for sent marks.
    st.AdifMode = FindDefCommand("AdifJ") != kNoDefCommand ? 2 : FindDefCommand("Adif") != kNoDefCommand ? 1 : 0;
    // ADIF output works only as a continuous run. If the box is off, it is ticked and the start is
    // given up, so the user sees the change and has to press again.
    if (st.AdifMode && !QslC[2]->isChecked()) {
        QslC[2]->setChecked(true);
        return false;
    }
    int prnLine = -1;
    if (FindDefCommand("PrnLoad", &prnLine) != kNoDefCommand && prnLine >= 0) {
        const std::string& line = st.DefLines[std::size_t(prnLine)];
        const auto name = QuotedPartText(line);
        if (!name) {
            ShowMessage(J("パラメータ不足、又はカンマがありません！"), line, MB_ICONERROR);
            return false;
        }
        // A relative name is taken from ProgramDir, while an absolute path passes through
        // absoluteFilePath unchanged.
        QString f = fromCp932(*name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        f = QDir(ProgramDir).absoluteFilePath(f);
        if (!LoadPrinterSettings(Printer, f)) {
            ShowMessage(J("プリンタ設定ファイルがオープンできません！"), *name, MB_ICONERROR);
            return false;
        }
        Button6->setToolTip(GetPaperNameText(Printer));
    }
    // From here on, each way out has to call SetBusy(false), as the two returns below do.
    SetBusy(true);
    // Entry 0 is the heading; excluded stations follow it. finishExclusionList depends on this
    // layout and writes nothing while the heading stands alone.
    ExclusionList = {J("※QSL印刷除外リスト（JARL非会員＋会員局名録非掲載）")};
    int kind = 2;
    for (int i = 1; i <= 4; ++i)
        if (jButton[i]->isChecked())
            kind = i;
    if (st.AdifMode == 1)
        kind = 3;
    // Reade or Readf in the definition turns kind 1 into 9 and kind 2 into 10; kinds 3 and 4 stay
    // as they are.
    if (kind <= 2 && (FindDefCommand("Reade") != kNoDefCommand || FindDefCommand("Readf") != kNoDefCommand))
        kind += 8;
    // These values are copied once for the run, so moving the offsets or changing these boxes
    // later does not alter the copies.
    st.QslC1 = QslC[1]->isChecked();
    st.QslC2 = QslC[2]->isChecked();
    st.QslC6 = QslC[6]->isChecked();
    st.SpinX = SpinX->value();
    st.SpinY = SpinY->value();
    st.CoBox1 = toCp932(CoBox1->currentText());
    const std::string filter = toCp932(CoBox2->currentText());
    const int maxCall = FindDefCommand("MaxCall");
    const int rc = st.Log ? MakeWorkTable(*st.Log, from, to, kind, Prefixes, SelectOptions(), filter, *Members,
                                          &ExclusionList, maxCall != kNoDefCommand ? maxCall : 0, st.PrintWorkTable)
                          : kErrNotOpen;
    if (rc != 0) {
        SetBusy(false);
        return false;
    }
    ProgBar1->setMaximum(int(st.PrintWorkTable.size()));
    SetIdleControls(false);
    // Both tables run parallel to the work table by index. Record number 0 means nothing to mark,
    // and the mark starts as Edit3's, which RecordSentMark may replace card by card.
    MarkRecNo.assign(st.PrintWorkTable.size() + 1, 0);
    MarkChar.assign(st.PrintWorkTable.size() + 1, editMark());
    FailedMarks.clear();
    Documents.clear();
    endedIndex_ = -1;
    st.AdifFile = nullptr;
    // The loop below increments before it reads, so -1 makes entry 0 the first one tried.
    st.CurIndex = -1;
    escSeen_ = false;
    st.Running = true;
    do {
        pump();
        ++st.CurIndex;
        // The read comes first, then the stop flags, which the pump above may have changed. Esc
        // therefore ends the search even when the entry is readable.
        st.Running = readEntry(st.CurIndex) && !escSeen_ && Go;
        if (!st.Running)
            break;
        ShowCurrentQso();
        // Conversion precedes the filter, so the selection judges the converted date and time. If
        // entries 0 and 1 are refused and entry 2 is accepted, the loop leaves CurIndex, and then
        // FirstIndex, at 2.
        ConvertQsoTimeZone(st.Log->Qso, 1);
    } while (FilterQslCard(filter, st.CurIndex) < 1);
    FirstIndex = st.CurIndex;
    if (!st.Running)
        SetIdleControls(true);
    SetBusy(false);
    if (!st.Running) {
        ShowMessage(J("印刷対象のデータが見つかりませんでした。"), J(kCaption), MB_ICONINFORMATION);
        finishExclusionList();
        return false;
    }
    return true;
}

// While the print loop is running, this just lowers the flags; the loop sees them after its
// current card and does the finishing itself. In a browse there is no loop, so the finishing
// happens here: through PrintQslCards(true) when a record is still current, or by moving the start
// number when the entries have run out.
void QslPrintWindow::Interrupt()
{
    SetIdleControls(true);
    const bool loop = inLoop_;
    State_.Running = false;
    Go = false;
    if (loop)
        return; // the loop ends after its card and finishes the run
    if (recNoAt(State_.CurIndex) > 0)
        PrintQslCards(true);
    else {
        bool ok = false;
        const int n = Edit2->text().trimmed().toInt(&ok);
        // The next range starts after this one: an end of 120 gives a start of 121. If the end is
        // not a number, the log's record count takes its place.
        Edit1->setText(QString::number((ok ? n : (State_.Log ? State_.Log->RecordCount() : 0)) + 1));
    }
}

// ---------------------------------------------------------------- documents

bool QslPrintWindow::beginDocument()
{
    if (Printer.outputFormat() == QPrinter::PdfFormat) {
        // A PDF file each: the first keeps the name, later ones "name-2.pdf" ...
        if (Documents.isEmpty())
            pdfBase_ = Printer.outputFileName();
        QString name = pdfBase_;
        if (!Documents.isEmpty()) {
            // completeBaseName drops the last suffix alone, so "a.b.pdf" is followed by
            // "a.b-2.pdf". The number is the count of documents already begun plus one.
            const QFileInfo fi(pdfBase_);
            name = fi.dir().filePath(fi.completeBaseName() + QStringLiteral("-%1.").arg(Documents.size() + 1) +
                                     fi.suffix());
        }
        Printer.setOutputFileName(name);
        Documents << name;
    } else {
        Documents << Printer.printerName();
    }
    return printerPage_.BeginDoc();
}

// Prints from CurIndex to the end of the table, then settles the marks. With finishOnly it skips
// both and does just the closing work: exclusion list, grid, focus and a pending close. Running
// turns false at the end of the table or on a failure, Go on a user's stop; the loop needs both.
void QslPrintWindow::PrintQslCards(bool finishOnly)
{
    QslState& st = State_;
    bool stopped = false;
    if (!finishOnly) {
        inLoop_ = true;
        CoBox1->setEnabled(false);
        Button5->setEnabled(false);
        Button6->setEnabled(false);
        Button7->setEnabled(false);
        // 0 puts the whole run into one document.
        const int pagesPerDoc = std::max(0, Spin1->value());
        const bool adif = st.AdifMode > 0;
        bool docOpen = false;
        if (!adif) {
            // The orientation is set before the document begins, so that the first page already
            // has it.
            SetLandscape(FindDefCommand("Yoko") != kNoDefCommand);
            docOpen = beginDocument();
            st.Running = st.Running && docOpen;
        }
        while (st.Running && Go) {
            if (!adif && st.QslC1)
                st.Running = ChooseRigAntRow(true) > 0;
            if (!st.Running)
                break;
            const int before = st.OutputCount;
            st.Running = RunQslDefinition(true, false);
            if (!st.Running)
                break;
            // RunQslDefinition can succeed without putting out a card. Comparing the count keeps
            // such an entry from being marked as sent.
            if (st.OutputCount != before)
                RecordSentMark(recNoAt(st.CurIndex), st.CurIndex);
            // The index moves on only after the card succeeded. A failure above leaves it on the
            // unprinted entry, which the test after the loop recognises as a stop.
            ++st.CurIndex;
            st.Running = readEntry(st.CurIndex);
            ProgBar1->setValue(std::min(st.CurIndex, ProgBar1->maximum()));
            if (st.Running) {
                ShowCurrentQso();
                ConvertQsoTimeZone(st.Log->Qso, 1);
            }
            pump();
            if (escSeen_)
                Go = false;
            // No new page is begun after the last card, which would leave a blank sheet, nor when
            // the definition keeps the next card on the same page.
            if (st.NoPageBreak || adif || !st.Running)
                continue;
            if (pagesPerDoc > 0 && printerPage_.PageNumber() >= pagesPerDoc) {
                // The document ended well: its cards may be marked even if a later one fails.
                const bool ended = printerPage_.EndDoc();
                // Cleared at once, so that if ending this document or beginning the next fails,
                // the code after the loop does not end it a second time.
                docOpen = false;
                if (!ended) {
                    st.Running = false;
                    break;
                }
                // CurIndex already points at the next card, hence the minus one.
                endedIndex_ = st.CurIndex - 1;
                docOpen = beginDocument();
                st.Running = docOpen;
            } else if (!printerPage_.NewPage()) {
                st.Running = false;
            }
        }
        // A record still current means that cards are left over. With 3 entries, a stop after the
        // first card leaves CurIndex at 1 and counts as stopped; after the third it is 3, recNoAt
        // gives 0, and the run counts as complete.
        stopped = recNoAt(st.CurIndex) > 0;
        CoBox1->setEnabled(true);
        Button6->setEnabled(true);
        bool outputOk = true;
        if (adif) {
            outputOk = CloseAdif();
        } else if (stopped) {
            // Aborting leaves endedIndex_ at the last document that ended. With one card per page
            // and 10 pages per document, a stop at index 14 drops the open document, and marks are
            // offered for entries 0 to 9.
            printerPage_.AbortDoc();
        } else if (docOpen) {
            outputOk = printerPage_.EndDoc();
        }
        if (!stopped && outputOk && !adif)
            endedIndex_ = st.CurIndex - 1;
        SetIdleControls(true);
        inLoop_ = false;
        if (adif && !outputOk) {
            ShowMessage(J("ADIFファイルが書き込めません"), toCp932(st.AdifPath), MB_ICONERROR);
        } else if (stopped || !outputOk) {
            ShowMessage(J("印刷を中断しました"), J(kCaption), MB_ICONINFORMATION);
            // Documents that ended before the stop hold printed cards.
            if (endedIndex_ >= 0 && st.AdifMode != 1)
                askAndWriteMarks(endedIndex_);
        } else {
            // The question is put only if something was drawn; a run that drew nothing goes
            // straight on to moving the start number.
            const bool asked = st.AdifMode != 1 && st.DrawCount > 0;
            bool answered = true;
            if (asked)
                answered = askAndWriteMarks(st.CurIndex - 1);
            if (st.AdifMode) {
                char msg[160];
                std::snprintf(msg, sizeof msg, J("ADIF形式で %d件のQSOデータを出力しました。").c_str(), st.OutputCount);
                ShowMessage(msg, toCp932(st.AdifPath), MB_ICONINFORMATION);
            }
            // A cancelled question leaves the start where it was.
            if (answered) {
                bool ok = false;
                const int n = Edit2->text().trimmed().toInt(&ok);
                Edit1->setText(QString::number((ok ? n : (st.Log ? st.Log->RecordCount() : 0)) + 1));
            }
        }
    }
    finishExclusionList();
    redrawGrid();
    st.Running = false;
    CoBox1->setEnabled(true);
    Edit1->setFocus();
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        // The close is posted to the event loop, so this method and its callers return before the
        // window handles it.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

// Writes the excluded stations to No_JARL.txt and opens the file. Several paths can reach this for
// the same run; cutting the list back to its heading at the end makes a second call return at
// once.
void QslPrintWindow::finishExclusionList()
{
    if (ExclusionList.size() < 2)
        return;
    const std::string mark = J("◎");
    std::string all;
    for (const auto& l : ExclusionList)
        all += l + "\r\n";
    const auto at = all.find(mark);
    std::string header = ExclusionList[0];
    // The legend for the mark is added to the heading only when an entry below it carries that
    // mark.
    if (at != std::string::npos && at > 20 && header.find(mark) == std::string::npos)
        header += J("◎=転送不要会員");
    const QString path = QDir(ProgramDir).filePath(QStringLiteral("No_JARL.txt"));
    // QSaveFile replaces the old list only on commit, so a write that fails halfway leaves the
    // earlier file whole.
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(header.data(), qint64(header.size()));
        f.write("\r\n");
        for (std::size_t i = 1; i < ExclusionList.size(); ++i) {
            f.write(ExclusionList[i].data(), qint64(ExclusionList[i].size()));
            f.write("\r\n");
        }
        if (f.commit()) {
            if (OpenExclusionList)
                OpenExclusionList(path);
            else if (!Quiet)
                ShellOpen(path);
        }
    }
    ExclusionList.resize(1);
}

// ---------------------------------------------------------------- marks

void QslPrintWindow::RecordSentMark(int recNo, int index)
{
    if (recNo <= 0)
        return;
    QslState& st = State_;
    if (QslC[2]->isChecked() && index >= 0) {
        if (std::size_t(index) >= MarkRecNo.size())
            return;
        MarkRecNo[std::size_t(index)] = recNo;
        // The record number stays noted even when marking is off, so the card can still be named
        // as the last one printed; the 0 makes WriteSentMarks pass over it.
        if (!st.MarkEnabled)
            MarkChar[std::size_t(index)] = 0;
        else if (!st.MarkText.empty())
            MarkChar[std::size_t(index)] = static_cast<unsigned char>(st.MarkText[0]);
        return;
    }
    const unsigned char mark = !st.MarkText.empty() ? static_cast<unsigned char>(st.MarkText[0]) : editMark();
    if (st.MarkEnabled && writeMarkNow(recNo, mark, 40))
        redrawGrid();
}

// Returns true when the log itself took the mark and was flushed. A failed mirror copy is reported
// but does not change the result, so the caller still redraws the grid.
bool QslPrintWindow::writeMarkNow(int recNo, unsigned char mark, int mirrorKind)
{
    // An empty mark writes nothing (it would erase the mark there).
    if (mark <= 0x1F || cp932::isLeadByte(mark) || !State_.Log)
        return false;
    if (QSL_Send(State_.Log, recNo, mark) != 0 || ZVK_flush(State_.Log) != 0) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "No.%d", recNo);
        ShowMessage(J("QSOデータに書き込めません！"), msg, MB_ICONERROR);
        return false;
    }
    if (Mirror && MirrorOn && *MirrorOn) {
        const std::uint16_t kind = std::uint16_t(mirrorKind);
        // The kind goes into the first two bytes of Reserved before the append calls: 40 from the
        // card run, 32 from the quick print of a record being edited.
        std::memcpy(Mirror->Reserved, &kind, 2);
        if (QDBdupAppend(State_.Log, Mirror, recNo, mark) != 0 || QDBdupAppend(State_.Log, Mirror, 0, 255) != 0)
            ShowMessage(J("二重化QSOデータに書き込めません！"), std::string(), MB_ICONERROR);
    }
    return true;
}

// Asks which record printed last and marks the cards up to it. Returns false, with nothing
// written, when the question is cancelled or there is no dialog to ask with.
bool QslPrintWindow::askAndWriteMarks(int upToIndex)
{
    int last = 0;
    // Walks back to the nearest entry that put out a card and offers its number. With record
    // numbers 101, 0, 103, 0 and upToIndex 3 the proposal is 103.
    for (int i = std::min(upToIndex, int(MarkRecNo.size()) - 1); i >= 0 && last <= 0; --i)
        last = MarkRecNo[std::size_t(i)];
    std::string text = std::to_string(last);
    for (;;) {
        bool ok = false;
        if (AskLastPrinted) {
            ok = AskLastPrinted(text);
        } else if (TheLineInputDialog) {
            ok = TheLineInputDialog->AskLineInput(QString::fromUtf8("QSL発送済みマーク書き込み"),
                                                  QString::fromUtf8("正常に印刷できた最後の番号は？"), 0,
                                                  text) == LineInputDialog::Accepted;
        }
        if (!ok)
            return false;
        // Only a number says which card printed last.
        const std::string t(cp932::trimBlanks(text));
        // At most nine digits keep std::stoi within an int. Empty text or "12a" brings the
        // question back.
        if (!t.empty() && t.find_first_not_of("0123456789") == std::string::npos && t.size() <= 9) {
            WriteSentMarks(std::stoi(t), upToIndex);
            return true;
        }
    }
}

// Walks the entries in table order and stops by equality, so lastRecNo names one entry and is not
// an upper limit. With records 101, 107 and 103 and an answer of 107, 101 and 107 are marked.
void QslPrintWindow::WriteSentMarks(int lastRecNo, int upToIndex)
{
    LogBlock* log = State_.Log;
    FailedMarks.clear();
    if (!log)
        return;
    const bool mirror = Mirror && MirrorOn && *MirrorOn;
    dbf_write_batch_begin(&log->QsoDbf);
    const int end = std::min(upToIndex, int(MarkRecNo.size()) - 1);
    std::vector<std::pair<int, unsigned char>> written;
    for (int i = 0; i <= end; ++i) {
        const int n = MarkRecNo[std::size_t(i)];
        if (n <= 0)
            continue;
        const unsigned char c = MarkChar[std::size_t(i)];
        if (c > 0x1F && !cp932::isLeadByte(c)) {
            if (QSL_Send(log, n, c) == 0)
                written.emplace_back(n, c);
            else
                FailedMarks.push_back(n);
        }
        // Tested outside the mark check, so an entry without a mark can still end the walk.
        if (n == lastRecNo)
            break;
    }
    if (dbf_write_batch_end(&log->QsoDbf) != 0 || ZVK_flush(log) != 0) {
        // If the batch or the flush fails, no mark in it counts as stored: all move to the failed
        // list, and emptying written keeps the mirror from getting marks that the log may lack.
        for (const auto& w : written)
            FailedMarks.push_back(w.first);
        written.clear();
    }
    if (mirror && !written.empty()) {
        const std::uint16_t kind = 40;
        std::memcpy(Mirror->Reserved, &kind, 2);
        bool ok = true;
        for (const auto& [n, c] : written)
            ok = ok && QDBdupAppend(log, Mirror, n, c) == 0;
        // The call stands left of the &&, so it is made even after an append failed; the appends
        // above stop at the first failure.
        ok = QDBdupAppend(log, Mirror, 0, 255) == 0 && ok;
        if (!ok)
            ShowMessage(J("二重化QSOデータに書き込めません！"), std::string(), MB_ICONERROR);
    }
    if (!FailedMarks.empty()) {
        std::string list;
        for (const int n : FailedMarks)
            list += (list.empty() ? "" : ", ") + std::to_string(n);
        ShowMessage(J("QSL発送済みマークを書き込めませんでした：") + list, J(kCaption), MB_ICONERROR);
    }
}

void QslPrintWindow::redrawGrid()
{
    if (TheMainWindow && TheMainWindow->VwrModel) {
        TheMainWindow->ViewerRowCache = -1;
        TheMainWindow->VwrModel->Refresh();
    }
}

// ---------------------------------------------------------------- browse

void QslPrintWindow::Button6Click(int tag)
{
    QslState& st = State_;
    if (tag == 100) {
        if (Quiet)
            return;
        QPrintDialog dlg(&Printer, this);
        if (dlg.exec() == QDialog::Accepted && SavePrinterSettings(Printer, qslPrintDev_)) {
            Button6->setToolTip(GetPaperNameText(Printer));
            if (QAction* ni5 = PopupMenu1->findChild<QAction*>(QStringLiteral("NI5")))
                ni5->setEnabled(true);
        }
        return;
    }
    if (!st.Running)
        return;
    const std::string filter = toCp932(CoBox2->currentText());
    if (tag == 0) {
        // The card is tested again because the options may have changed since it was shown. If it
        // is now refused, nothing prints and the browse moves on.
        if (FilterQslCard(filter, st.CurIndex) > 0) {
            if (st.AdifMode == 0 && st.QslC1 && ChooseRigAntRow(true) <= 0) {
                Interrupt();
                return;
            }
            if (!RunQslDefinition(true, false)) {
                Interrupt();
                return;
            }
            const unsigned char mark = !st.MarkText.empty() ? static_cast<unsigned char>(st.MarkText[0]) : editMark();
            if (st.MarkEnabled && writeMarkNow(recNoAt(st.CurIndex), mark, 40))
                redrawGrid();
        }
        tag = 1;
    }
    for (;;) {
        if (tag == 1) {
            ++st.CurIndex;
        } else if (st.CurIndex <= FirstIndex) {
            st.CurIndex = FirstIndex;
            QApplication::beep();
        } else {
            --st.CurIndex;
        }
        const bool read = readEntry(st.CurIndex);
        if (read) {
            ShowCurrentQso();
            ConvertQsoTimeZone(st.Log->Qso, 1);
        }
        ProgBar1->setValue(std::clamp(st.CurIndex, 0, ProgBar1->maximum()));
        if (!read) {
            // Past the last entry, Interrupt only moves the start number, so the exclusion list is
            // written here.
            Interrupt();
            finishExclusionList();
            return;
        }
        // The first card is accepted without the filter. If changed options refused it, a step
        // back would otherwise beep and repeat on it without end.
        if (tag == 2 && st.CurIndex == FirstIndex)
            return;
        if (IsQslStateWanted() && FilterQslCard(filter, st.CurIndex) >= 1)
            return;
    }
}

// ---------------------------------------------------------------- quick print

bool QslPrintWindow::QuickQslPrint(const std::array<std::string, 14>& items, int editRecordNo, std::string* qslText)
{
    QslState& st = State_;
    LogBlock* log = st.Log;
    if (!log)
        return false;
    st.OutputCount = st.DrawCount = 0;
    st.MarkText.clear();
    const int saved = log->CurRecNo();
    FormShow(false);
    FillQsoItems(log->Qso, items);
    // Back to the record as stored, whatever the run changed in memory.
    auto restore = [&] {
        if (saved > 0)
            ZVK_read(log, saved, 3);
    };
    st.DefPath = definitionPath();
    if (!QFileInfo(st.DefPath).isFile() || !LoadDefinitionLines(st.DefPath, st.DefLines)) {
        restore();
        return false;
    }
    st.AdifMode = 0;
    if (FindDefCommand("Adif") != kNoDefCommand) {
        restore();
        return false;
    }
    // A QSO not yet stored gets -1, which RecordSentMark and readEntry both treat as having no
    // record.
    st.PrintWorkTable = {{std::string(), editRecordNo > 0 ? editRecordNo : -1}};
    st.CurIndex = 0;
    st.QslC1 = QslC[1]->isChecked();
    st.QslC2 = false;
    st.QslC6 = QslC[6]->isChecked();
    st.SpinX = SpinX->value();
    st.SpinY = SpinY->value();
    st.CoBox1 = toCp932(CoBox1->currentText());
    ConvertQsoTimeZone(log->Qso, 1);
    const bool ok = RunQslDefinition(true, true);
    if (ok) {
        const unsigned char mark = !st.MarkText.empty() ? static_cast<unsigned char>(st.MarkText[0]) : editMark();
        // Hands the caller its QSL item with the mark in the second position, padding a short one
        // first: "J" with mark "*" becomes "J*". This does not depend on whether a mark is written
        // to the log.
        if (qslText && mark > 0x1F) {
            std::string q = items[ItQSL - 1];
            q.resize(std::max<std::size_t>(q.size(), 2), ' ');
            q[1] = char(mark);
            *qslText = q;
        }
        if (editRecordNo > 0 && st.MarkEnabled && writeMarkNow(editRecordNo, mark, 32))
            redrawGrid();
    }
    st.PrintWorkTable.clear();
    restore();
    return ok;
}

// ---------------------------------------------------------------- member data

void QslPrintWindow::Timer1Timer()
{
    const QStringList& m = *Members;
    if (m.size() == 1) {
        char msg[256];
        std::snprintf(msg, sizeof msg, J("JARL.mDAT %s版を使用中です。\r\r最新版を使ってください！").c_str(),
                      toCp932(m[0]).c_str());
        ShowMessage(msg, J(kCaption), MB_ICONWARNING);
    }
    if (MemberListUsable(m)) {
        CheckJ->setEnabled(true);
        CheckJ->setText(QString::fromUtf8("JARL.mDAT %1版を使う").arg(m[0]));
    } else {
        CheckJ->setEnabled(false);
        ShowMessage(J("JARL.mDAT 最新版をダウンロードしてください！"), J(kCaption), MB_ICONWARNING);
    }
}

// Reads the version from the web page, asks, then downloads the file named there. A page or file
// that does not arrive with status 200 ends the method without a message.
void QslPrintWindow::JarlDatClick()
{
    if (!HttpGet)
        return;
    const std::string base = WebBaseUrl;
    std::string page;
    if (HttpGet(base + "zyx/jarldata.html", &page, QString()) != 200)
        return;
    std::string norm;
    for (std::size_t i = 0; i < page.size(); ++i)
        if (page[i] != '\r')
            norm += page[i];
    // The version is the 10 bytes from "20" on. The full-width bracket takes two bytes in CP932
    // and the ASCII one takes one, hence p + 2 and q + 1: "(2024/01/15)" gives "2024/01/15". A
    // first hit before byte 50 is not accepted.
    std::size_t start = std::string::npos;
    const std::string wide = J("（20");
    if (auto p = norm.find(wide); p != std::string::npos && p > 49)
        start = p + 2;
    else if (auto q = norm.find("(20"); q != std::string::npos && q >= 50)
        start = q + 1;
    if (start == std::string::npos || start + 10 > norm.size()) {
        ShowMessage(J("ダウンロード情報が見つかりません！"), base, MB_ICONERROR);
        return;
    }
    const std::string version = norm.substr(start, 10);
    const QStringList& m = *Members;
    const std::string current = MemberListUsable(m) ? toCp932(m[0]) : std::string();
    int answer;
    // Plain text comparison orders the versions correctly as long as they are year-first and of
    // fixed width: "2024/02/01" is greater than "2024/01/15".
    if (!MemberListUsable(m) || version > current) {
        char msg[200];
        std::snprintf(msg, sizeof msg, J("%s版が見つかりました！\r").c_str(), version.c_str());
        answer = ShowMessage(msg + J("ダウンロードしますか？"), J(kCaption), MB_YESNO | MB_ICONQUESTION);
    } else {
        answer = ShowMessage(J("使用中のJARL.mDATは最新版です。\rかまわず") + J("ダウンロードしますか？"), J(kCaption),
                             MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    }
    if (answer != IDYES)
        return;
    const auto b = norm.find("<B>");
    const auto e = b == std::string::npos ? std::string::npos : norm.find("</B>", b + 3);
    // The first bold text is the file name, limited to 128 bytes. With <B> at 200 and </B> at 208,
    // the name is 208 - 200 - 3 = 5 bytes long.
    if (b == std::string::npos || b < 1 || e == std::string::npos || e - b - 3 > 128)
        return;
    const std::string url = base + norm.substr(b + 3, e - b - 3);
    // The list is replaced only by a complete file that loads.
    const QString target = QDir(ProgramDir).filePath(QStringLiteral("JARL.mDAT"));
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    // The download is loaded as a trial under its temporary name, so an incomplete or unreadable
    // file is removed before the list in use is touched.
    if (HttpGet(url, nullptr, part) != 200 || LoadMemberFile(part).isEmpty()) {
        QFile::remove(part);
        return;
    }
    // QFile::rename does not overwrite an existing file, so the old list has to go first.
    QFile::remove(target);
    if (!QFile::rename(part, target)) {
        QFile::remove(part);
        return;
    }
    ShowMessage(J("ダウンロード完了！"), std::string(), MB_ICONINFORMATION);
    if (ReloadMembers)
        ReloadMembers();
    // Members is read again here because the reload may have changed the list, and the box shows
    // the new version.
    if (!Members->isEmpty()) {
        CheckJ->setText(QString::fromUtf8("JARL.mDAT %1版を使う").arg((*Members)[0]));
        CheckJ->setEnabled(true);
    }
}

} // namespace nubrix
