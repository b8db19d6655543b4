// The log-list run: the page loop over the definition's commands, the
// records of the result rows (or the newest QSOs for a preview), text lines,
// printed pages through the print progress box.
#include "search/LogList.h"

#include "core/PrintPage.h"
#include "core/PrintProgressBox.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"
#include "core/MainWindow.h"
#include "search/ListWriters.h"
#include "search/ResultList.h"
#include "search/SearchDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPrinter>
#include <QSpinBox>
#include <QLineEdit>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

namespace nubrix {

namespace {

// The red part sits in the low byte, green above it and blue above that, so 0x0000FF is pure red
// and 0xFF0000 pure blue. Bits above the low 24 are ignored. The editor packs its pen colour in
// the same order.
QColor colourOf(std::uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Stands in for a record when there is none to read: nextRecord calls it past the last row and Run
// calls it when Rows is empty.
void clearRecord(LogBlock& b)
{
    // The field layout stays; the texts go, so later items print empty.
    std::memset(&b.Qso, 0, offsetof(QsoRecord, FieldAddr));
    b.QsoDbf.CurRecNo = 0;
}

bool isText(LogListOp op)
{
    return op == LogListOp::Print || op == LogListOp::PrintK || op == LogListOp::Data || op == LogListOp::DataK;
}

// With isText this decides what a "#While" without "#End" can repeat; a following command of
// neither kind is passed over.
bool isLine(LogListOp op)
{
    return op == LogListOp::LineX || op == LogListOp::LineY || op == LogListOp::LineR || op == LogListOp::LineC ||
        op == LogListOp::Line;
}

} // namespace

// Records are read and stepped through copy_, not through the caller's block.
LogList::LogList(const LogBlock& log) { CopyLogContext(log, copy_); }

bool LogList::Landscape() const
{
    // Only the first line counts, and it must hold at least the five characters of "#Yoko". Run
    // itself does nothing for this command, so the caller has to ask here before it sets up the
    // printer.
    return !Lines.empty() && Lines.front().size() >= 5 &&
        ParseLogListLine(Lines.front()).op == LogListOp::Yoko;
}

bool LogList::stopRequested()
{
    // Pumping every line costs more than the line; a bounded rate keeps Esc
    // and Cancel within a tenth of a second.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // After a pump at 1000 ms a call at 1030 answers false at once, and the next real check comes
    // at 1050 or later. The first call of an object pumps straight away because lastPump_ starts
    // at 0.
    if (now - lastPump_ < 50)
        return false;
    lastPump_ = now;
    // Without a Pump callback the run cannot be stopped from here.
    return Pump && Pump();
}

// Called by textLine after a Data line has used the current record, so copy_ then holds the record
// for the next line. False means a failed read; running out of rows is not a failure.
bool LogList::nextRecord(int mode)
{
    // Run's page loop reads this flag to decide whether another page makes sense.
    usedRecord_ = true;
    if (mode == kPreview || mode == kNextPreview) {
        // The preview walks back from the newest, wrapping at the start.
        if (ZVK_skip(&copy_, -1, 24) != 0 && ZVK_btm(&copy_, 24) != 0)
            return false;
        return true;
    }
    // Counts the record just used up, not the one about to be read.
    ++RecordsUsed;
    ++row_;
    if (row_ >= Rows.size()) {
        clearRecord(copy_);
        exhausted_ = true;
        return true;
    }
    if (ZVK_read(&copy_, Rows[row_], 3) != 0) {
        Failure = QStringLiteral("ファイルが書き込めません");
        return false;
    }
    return true;
}

void LogList::applyFont(QPainter& p)
{
    // Until a "#FontName" comes, the painter's own family stays in use.
    QFont f(font_.name.empty() ? p.font().family() : fromCp932(font_.name));
    // Qt wants a point size above zero, so a size of 0 or less becomes 1.
    f.setPointSize(std::clamp(font_.size, 1, 500));
    // The style number is a sum of bits: 1 bold, 2 italic, 4 underline, 8 strike-out. A value of 5
    // is bold and underlined. InsertFontLines in the editor writes the same bits.
    f.setBold(font_.style & 1);
    f.setItalic(font_.style & 2);
    f.setUnderline(font_.style & 4);
    f.setStrikeOut(font_.style & 8);
    p.setFont(f);
    p.setPen(colourOf(font_.colour));
    p.setBrush(Qt::NoBrush);
}

// y is the top of the text; the ascent is added because Qt draws from the baseline. box matters
// only in the width form, where trailing blanks are cut first so that they take no part in the
// fitting.
void LogList::drawText(QPainter& p, int x, int y, int box, bool widthForm, const std::string& text)
{
    applyFont(p);
    // The metrics must be taken after applyFont, or they would describe the font of the previous
    // text.
    const QFontMetrics fm = p.fontMetrics();
    if (!widthForm) {
        p.drawText(QPoint(x, y + fm.ascent()), fromCp932(text));
        return;
    }
    const std::string cut(cp932::trimRight(text));
    if (cut.empty())
        return;
    // box packs two values: bit 15 asks for centring and the low 15 bits are the width in 0.1 mm.
    // 0x8000 + 300 centres the text in 30 mm.
    const bool centre = box & 0x8000;
    const int width = Page->TenthMmToDevX(box & 0x7FFF);
    const QString q = fromCp932(cut);
    if (centre) {
        const int w = fm.horizontalAdvance(q);
        // Text wider than the box starts at x and runs over on the right, instead of starting left
        // of x.
        p.drawText(QPoint(x + std::max(0, (width - w) / 2), y + fm.ascent()), q);
        return;
    }
    DrawTextInWidth(p, x, y + fm.ascent(), width, q);
}

// firstY comes apart from the command because inside a "#While" block the running Y replaces the Y
// written in the line.
void LogList::drawLine(QPainter& p, const LogListCommand& c, int firstY)
{
    const bool onPrinter = Page->OnPrinter();
    int w = pen_.width;
    // On a printer the width is in 0.1 mm; on the picture it is scaled by two thirds in whole
    // numbers, so 3 gives 2 pixels and 1 gives 0, which Qt draws as its thinnest line.
    w = onPrinter ? Page->TenthMmToDevX(w) : w * 20 / 30;
    // Indexed by the style of "#LineS", in the order of the editor's style buttons. Run stores
    // only 0 to 4 in pen_.style, which keeps the index inside the table; a new style needs both
    // places changed.
    static const Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                           Qt::DashDotDotLine};
    QPen pen(colourOf(pen_.colour), w, kStyles[pen_.style]);
    pen.setCosmetic(pen_.width == 0);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The margin is added before the conversion, and a result left of pixel 1 is moved to 1. Y has
    // no such limit.
    auto X = [&](int v) { return std::max(1, Page->TenthMmToDevX(v + LeftMargin)); };
    auto Y = [&](int v) { return Page->TenthMmToDevY(v + TopMargin); };
    const int x1 = X(c.Num(0)), y1 = Y(firstY);
    switch (c.op) {
    // The third number is a length here, not a coordinate: "#LineX 100, 50, 300" runs from 100 to
    // 400, plus the left margin.
    case LogListOp::LineX: p.drawLine(x1, y1, X(c.Num(0) + c.Num(2)), y1); break;
    case LogListOp::LineY: p.drawLine(x1, y1, x1, Y(firstY + c.Num(2))); break;
    case LogListOp::LineR: p.drawRect(QRect(QPoint(x1, y1), QPoint(X(c.Num(2)), Y(c.Num(3))))); break;
    case LogListOp::LineC:
        // The last two numbers are the full width and height of the corner ellipse, while Qt takes
        // radii, hence the halves: 40 gives a radius of 2 mm.
        p.drawRoundedRect(QRect(QPoint(x1, y1), QPoint(X(c.Num(2)), Y(c.Num(3)))),
                          Page->TenthMmToDevX(c.Num(4)) / 2.0, Page->TenthMmToDevY(c.Num(5)) / 2.0);
        break;
    default: p.drawLine(x1, y1, X(c.Num(2)), Y(c.Num(3))); break;
    }
}

void LogList::preparePreview(int w, int h)
{
    // The paper is limited to 420 mm each way, which bounds the size of the picture; negative
    // sizes become 0.
    w = std::clamp(w, 0, 4200);
    h = std::clamp(h, 0, 4200);
    // Only a picture page can be resized; for another kind of page "#Size" has no effect.
    auto* image = dynamic_cast<ImagePage*>(Page);
    if (!image)
        return;
    const int pw = image->TenthMmToDevX(w), ph = image->TenthMmToDevY(h);
    // The extra 15 and 40 pixels leave room for the grey paper frame, which reaches to pw + 3 and
    // ph + 10. The painter is fetched only after this Reset.
    image->Reset(pw + 15, ph + 40);
    PreviewSize = QSize(pw + 15, ph + 40);
    QPainter& p = *image->Painter();
    p.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 0));
    p.drawRect(QRect(QPoint(0, 0), QPoint(pw + 3, ph + 10)));
}

// Checks the definition and the outputs, loads the first record, then runs the whole command list
// once per page until the records are used up. Lines, Rows and the output pointers for the mode
// must be set beforehand. Pen, font and trim settings are reset once per run, so they carry over
// from page to page.
bool LogList::Run(int mode)
{
    Failure.clear();
    RecordsUsed = 0;
    PreviewTexts.clear();
    const bool preview = mode == kPreview || mode == kNextPreview;
    const bool printer = mode == kPrinter;
    const bool text = mode == kText;
    auto message = [this](const QString& t, const QString& caption) {
        if (Message)
            Message(t, caption);
        else
            hhMessageBox(t, caption, MB_OK | MB_ICONERROR);
    };
    const std::vector<LogListCommand> cmds = ParseLogList(Lines);
    // The whole definition is checked before the first output, so a missing quote on the last line
    // leaves no partly printed list. The caption shows the offending line.
    for (const LogListCommand& c : cmds)
        if (c.quotesMissing) {
            Failure = QStringLiteral(" \" がありません");
            message(Failure, fromCp932(cp932::cut(c.line, 260)));
            return false;
        }
    // Text mode needs only Text, the other modes need Page, and the printer needs Box as well.
    if ((text && !Text) || (!text && !Page) || (printer && !Box))
        return false;
    Counters.width = 5;
    // A following preview page continues the page count of the run before it.
    if (mode != kNextPreview)
        Counters.page = 1;
    exhausted_ = false;
    row_ = 0;
    if (preview) {
        // kNextPreview skips this step: the last Data line of the previous run already moved copy_
        // to the next older QSO, so the caller must keep the same LogList object.
        if (mode == kPreview && ZVK_btm(&copy_, 24) != 0) {
            Failure = QStringLiteral("empty log");
            return false;
        }
    } else if (Rows.empty()) {
        // An empty result still gives one page, with its fixed texts and lines but blank fields.
        clearRecord(copy_);
        exhausted_ = true;
    } else if (ZVK_read(&copy_, Rows[0], 3) != 0) {
        Failure = QStringLiteral("ファイルが書き込めません");
        return false;
    }
    // The print job starts only after the first record was read, so an unreadable first row starts
    // no job.
    if (printer && !Box->PrintBoxBeginDoc(*Page)) {
        Failure = Box->LastFailure();
        return false;
    }
    pen_ = Pen{};
    font_ = Font{};
    trim_ = false;
    bool ok = true, stopped = false;
    // One date and time for the whole list (and the clock is read once).
    const std::tm now = PrintClock();
    // A Print or Data line at y: written or drawn, then the next record when
    // a Data line consumed this one.
    auto textLine = [&](const LogListCommand& c, int y, QPainter* p) {
        const bool widthForm = c.op == LogListOp::PrintK || c.op == LogListOp::DataK;
        const bool data = c.op == LogListOp::Data || c.op == LogListOp::DataK;
        // The placeholders are replaced first, so PrintDataFmt gets a format in which they are
        // already filled in.
        std::string s = ReplaceLogListPlaceholders(c.text, Counters, now);
        char out[512];
        const int consumed = PrintDataFmt(&copy_, out, s.c_str());
        s = CleanLogListText(out);
        // Positions mean nothing in the text file: each Print or Data line becomes one line there,
        // in command order. "#Trim" takes effect only here.
        if (text) {
            if (!Text->Puts(trim_ ? std::string(cp932::trimRight(s)) : s)) {
                Failure = QStringLiteral("ファイルが書き込めません");
                return false;
            }
        } else if (p) {
            if (preview)
                PreviewTexts.push_back(s);
            drawText(*p, Page->TenthMmToDevX(c.Num(0) + LeftMargin), Page->TenthMmToDevY(y + TopMargin), c.Num(2),
                     widthForm, s);
        }
        // A Print line does not move on, so several Print lines can show the same QSO before a
        // Data line uses it up. A Data line that consumed nothing also stays on the record.
        return !(data && consumed) || nextRecord(mode);
    };
    for (;;) {
        usedRecord_ = false;
        // The While block: running Y, pitch, remaining count, "#End" line.
        bool inWhile = false;
        // There is one set of these values, so "#While" blocks do not nest: an inner one
        // overwrites the start line and count of the outer one.
        int whileY = 0, pitch = 0, remaining = 0;
        std::size_t whileLine = 0;
        bool hasEnd = false;
        for (std::size_t i = 0; i < cmds.size() && ok; ++i) {
            const LogListCommand& c = cmds[i];
            if (c.op == LogListOp::None)
                continue;
            // Two ways to stop: the progress box no longer printing, or the pump. Both set stopped
            // as well as ok, so that the end of Run can tell a stop from a failure.
            if ((printer && !Box->Printing()) || stopRequested()) {
                stopped = true;
                ok = false;
                break;
            }
            // Fetched again for each command, since a "#Size" just before may have reset the
            // picture. Null in text mode, which is what keeps lines out of the file.
            QPainter* p = text ? nullptr : Page->Painter();
            switch (c.op) {
            case LogListOp::FirstNum:
                // The command runs again on every page, so the start number is taken only while
                // the sequence is below 2; a count already under way is not set back.
                if (Counters.sequence < 2)
                    Counters.sequence = c.Num(0);
                Counters.width = c.Num(1) == 0 ? 5 : c.Num(1);
                break;
            case LogListOp::While: {
                inWhile = true;
                whileY = c.Num(0);
                pitch = c.Num(1);
                remaining = c.Num(2);
                whileLine = i;
                hasEnd = false;
                // Looks ahead through the rest of the definition; an "#End" anywhere below makes
                // this a block.
                for (std::size_t k = i + 1; k < cmds.size() && !hasEnd; ++k)
                    hasEnd = cmds[k].op == LogListOp::End;
                if (!hasEnd) {
                    // Without "#End" only the next line repeats, once per count.
                    if (i + 1 >= cmds.size())
                        break;
                    const LogListCommand& body = cmds[i + 1];
                    for (; remaining > 0 && ok; --remaining) {
                        // The outer check runs once for this whole repeat, so a long one needs its
                        // own.
                        if ((printer && !Box->Printing()) || stopRequested()) {
                            stopped = true;
                            ok = false;
                            break;
                        }
                        // The first pass uses the start Y itself: "#While 300, 80, 3" gives 300,
                        // 380 and 460.
                        const int y = whileY;
                        whileY += pitch;
                        if (isText(body.op))
                            ok = textLine(body, y, p);
                        else if (p && isLine(body.op))
                            drawLine(*p, body, y);
                    }
                    inWhile = false;
                    ++i; // the repeated line is done
                }
                break;
            }
            case LogListOp::End:
                // An "#End" without an open block is ignored.
                if (!inWhile)
                    break;
                whileY += pitch;
                // The count is tested after the body, so a block with "#End" runs at least once
                // even for a count of 0. The form without "#End" tests first and draws nothing
                // then.
                if (--remaining > 0)
                    i = whileLine; // the loop's ++i goes to the line after "#While"
                else
                    inWhile = false;
                break;
            case LogListOp::FontStyle: font_.style = c.Num(0); break;
            case LogListOp::FontColor: font_.colour = c.hasColour ? c.colour : 0; break;
            case LogListOp::FontSize: font_.size = c.Num(0); break;
            case LogListOp::FontName: font_.name = c.text; break;
            case LogListOp::LineS:
                // A negative width becomes 0 and an unknown style becomes solid; drawLine relies
                // on this for its style table.
                pen_.width = std::max(0, c.Num(0));
                pen_.style = c.Num(1) >= 0 && c.Num(1) <= 4 ? c.Num(1) : 0;
                pen_.colour = c.hasColour ? c.colour : 0;
                break;
            case LogListOp::LineX:
            case LogListOp::LineY:
            case LogListOp::LineR:
            case LogListOp::LineC:
            case LogListOp::Line:
                if (p && !text)
                    drawLine(*p, c, inWhile ? whileY : c.Num(1));
                break;
            case LogListOp::Size:
                // Only a preview takes its paper size from the definition; the printer keeps its
                // own.
                if (preview)
                    preparePreview(c.Num(0), c.Num(1));
                break;
            case LogListOp::Trim: trim_ = true; break;
            case LogListOp::Print:
            case LogListOp::PrintK:
            case LogListOp::Data:
            case LogListOp::DataK: ok = textLine(c, inWhile ? whileY : c.Num(1), p); break;
            default: break;
            }
        }
        if (Counters.page < INT_MAX)
            ++Counters.page;
        // A page that used no record would repeat for ever.
        if (!ok || preview || exhausted_ || !usedRecord_)
            break;
        // Reached only when this page used a record and rows remain, so no blank sheet comes out
        // at the end.
        if (printer && !Box->PrintBoxNewPage()) {
            Failure = Box->LastFailure();
            ok = false;
            break;
        }
    }
    if (stopped)
        Failure = QStringLiteral("stopped");
    // EndPrintJob stands first in the expression so that it also runs after a stop, when ok is
    // already false; the result then stays false.
    if (printer) {
        // Esc keeps what was printed; a failure leaves no half document.
        if (ok || (stopped && Box->Printing()))
            ok = Box->EndPrintJob() && ok;
        else if (Box->Printing())
            Box->BitBtn1Click();
        if (!ok && Failure.isEmpty())
            Failure = Box->LastFailure();
    }
    return ok;
}

QString DataFolderOf(const LogBlock& log)
{
    // The length is bounded by the array, so a path that fills DataPath without a closing NUL is
    // not read past its end.
    const QString data = QFile::decodeName(QByteArray(log.DataPath, int(strnlen(log.DataPath, sizeof log.DataPath))));
    return data.isEmpty() ? QString() : QFileInfo(data).absolutePath();
}

// The result has no ending added; the printing caller appends ".pdf" to it. "out/may" becomes that
// path below the data folder, while an absolute path is returned as typed.
QString LogListOutputPath(const QString& edit3, const QString& dataFolder)
{
    const QString t = edit3.trimmed();
    if (t.isEmpty())
        return QDir(dataFolder).filePath(QStringLiteral("LogList"));
    if (QFileInfo(t).isAbsolute())
        return t;
    return QDir(dataFolder).filePath(t);
}

namespace {

// The definition file's lines as stored (CP932), without line ends.
bool loadDefinition(const QString& path, std::vector<std::string>& lines)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Cleared only once the file is open, so a failed open leaves the previous lines alone.
    lines.clear();
    // Splitting the raw bytes is sound because a line feed cannot be the second byte of a CP932
    // character.
    for (QByteArray l : f.readAll().split('\n')) {
        if (l.endsWith('\r'))
            l.chop(1);
        lines.emplace_back(l.constData(), std::size_t(l.size()));
    }
    // A closing line break leaves one empty piece behind. Just that one goes; blank lines before
    // it stay.
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return true;
}

// Esc stops a run; the key goes no further while it runs.
class EscWatch : public QObject {
public:
    // Installed on the application, so it sees Esc whichever window has the focus. The destructor
    // takes it off again, so the key works normally after the run.
    EscWatch() { qApp->installEventFilter(this); }
    ~EscWatch() override { qApp->removeEventFilter(this); }
    bool pressed = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            pressed = true;
            return true;
        }
        return QObject::eventFilter(o, e);
    }
};

} // namespace

bool RunLogListForResultList(ResultList& list, int mode)
{
    SearchDialog* search = list.Search();
    if (!search)
        return false;
    // The margins and counters are copied in here and the counters copied back at the end, which
    // lets numbering continue from one output to the next.
    LogList run(list.Log());
    run.LeftMargin = search->LmgnEd->value();
    run.TopMargin = search->TmgnEd->value();
    run.Counters.sequence = list.SequenceNo;
    run.Counters.page = list.PageNo;
    // The file is read afresh for each output, and the search dialog's DefinitionLines are
    // replaced by what it holds.
    if (mode == LogList::kPrinter || mode == LogList::kText) {
        const QString def = search->DefinitionPath();
        if (!loadDefinition(def, search->DefinitionLines)) {
            hhMessageBox(QStringLiteral("ファイルが読めません"), def, MB_OK | MB_ICONERROR);
            return false;
        }
    }
    run.Lines = search->DefinitionLines;
    run.Rows = list.ResultRecNo;
    EscWatch esc;
    // Handling events here is what lets the key filter and the cancel buttons work while the run
    // holds the thread.
    run.Pump = [&esc, &list] {
        QCoreApplication::processEvents();
        return esc.pressed || list.StopFlag == 2;
    };
    // Each path from here on reaches the restore below; an early return in between would leave the
    // wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = false;
    if (mode == LogList::kText) {
        // The text file belongs to the caller: it is neither opened nor committed here.
        run.Text = list.TextOut;
        ok = run.Text && run.Run(mode);
    } else if (mode == LogList::kPrinter) {
        QPrinter printer(QPrinter::HighResolution);
        const QString out = LogListOutputPath(search->Edit3->text(), DataFolderOf(list.Log()));
        UseDefaultPrinterOrPdf(printer, out + QStringLiteral(".pdf"));
        // Orientation and full-page mode are set before the page object is made from the printer.
        // With the full page, the coordinates start at the paper's edge, not at the printable
        // area.
        printer.setPageOrientation(run.Landscape() ? QPageLayout::Landscape : QPageLayout::Portrait);
        printer.setFullPage(true);
        PrinterPage page(printer);
        CreateThePrintProgressBox(TheMainWindow);
        run.Page = &page;
        run.Box = ThePrintProgressBox;
        // Events are handled during the run, so this flag is the sign to the list's other code
        // that output is under way.
        list.OutputRunning = true;
        ok = run.Run(mode);
        list.OutputRunning = false;
    }
    QApplication::restoreOverrideCursor();
    // Written back after a failed or stopped run too.
    list.SequenceNo = run.Counters.sequence;
    list.PageNo = run.Counters.page;
    return ok;
}

} // namespace nubrix
