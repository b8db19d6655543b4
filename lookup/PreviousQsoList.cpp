// The previous-QSO list and its fill job.
#include "lookup/PreviousQsoList.h"
#include "platform/FramePlacement.h"

#include "core/LogGridView.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "core/Helpers.h"
#include "engine/Nubrix50.h"
#include "platform/Flash.h"
#include "lookup/PreviousQsoCells.h"
#include "lookup/PreviousQsoModel.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <functional>

namespace nubrix {

QPointer<PreviousQsoList> ThePreviousQsoList;
qint64 PreviousQsoList::SliceNs = kSliceNs;

namespace {

std::string sj(const char* utf8) { return cp932::fromUtf8(utf8); }
std::string trimmed(std::string_view s) { return std::string(cp932::trimRight(s)); }

} // namespace

// ------------------------------------------------------------------ job

void PreviousQsoJob::Create(PreviousQsoList& list, const std::string&)
{
    auto job = std::make_shared<PreviousQsoJob>(list, list.Generation);
    QTimer::singleShot(0, &list, [job] { job->Execute(); });
}

void PreviousQsoJob::Execute()
{
    if (generation_ != list_.Generation)
        return; // terminated: a newer lookup, a clear or a close
    // A save or reopen holds the log: try again shortly, read nothing now.
    if (LogBusy) {
        auto self = std::make_shared<PreviousQsoJob>(list_, generation_);
        QTimer::singleShot(5, &list_, [self] { self->Execute(); });
        return;
    }
    if (list_.FillPrevQsoList(generation_)) {
        auto self = std::make_shared<PreviousQsoJob>(list_, generation_);
        QTimer::singleShot(0, &list_, [self] { self->Execute(); });
    }
}

// ------------------------------------------------------------------ window

PreviousQsoList::PreviousQsoList(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("QsoList"));
    // The list comes up beside the input window the operator types into: a
    // window manager must not hand it the keyboard on showing it (only the
    // dupe check brings it forward, on purpose).
    setAttribute(Qt::WA_ShowWithoutActivating);
    Qso2nd = new QTableView(this);
    Qso2nd->setObjectName(QStringLiteral("Qso2nd"));
    Model = new PreviousQsoModel(*this);
    Qso2nd->setModel(Model);
    Qso2nd->setSelectionBehavior(QAbstractItemView::SelectRows);
    Qso2nd->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Qso2nd->verticalHeader()->hide();
    // One line a row: no text layout for wrapping at each paint.
    Qso2nd->setWordWrap(false);
    // A scroll bar that comes and goes with the rows would lay the grid out
    // and repaint it whole at each lookup.
    Qso2nd->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Qso2nd->installEventFilter(this);
    Qso2nd->setItemDelegate(new PrevQsoCellPainter(Qso2nd));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(Qso2nd);

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PopupMenu1"));
    const auto add = [&](const char* name, const char* text, QKeySequence key, auto fn) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    const auto current = [this] { return Qso2nd->currentIndex().isValid() ? Qso2nd->currentIndex().row() : -1; };
    TakeActions[0] = add("N1", "データを取り込む [Enter]", {}, [this, current] { TakeRow(current(), 0); });
    TakeActions[1] =
        add("N2", "&Nameを取り込む", QKeySequence(Qt::CTRL | Qt::Key_N), [this, current] { TakeRow(current(), 1); });
    TakeActions[2] = add("N3", "Code, &QTHを取り込む", QKeySequence(Qt::CTRL | Qt::Key_Q),
                         [this, current] { TakeRow(current(), 2); });
    TakeActions[3] = add("N4", "&Remarks１を取り込む", QKeySequence(Qt::CTRL | Qt::Key_R),
                         [this, current] { TakeRow(current(), 3); });
    TakeActions[4] = add("N5", "Remar&ks２を取り込む", QKeySequence(Qt::CTRL | Qt::Key_K),
                         [this, current] { TakeRow(current(), 4); });
    TakeActions[5] =
        add("N6", "&G･Lを取り込む", QKeySequence(Qt::CTRL | Qt::Key_G), [this, current] { TakeRow(current(), 5); });
    N10 = add("N10", "データの修正(&E)", {}, [this, current] { EditRow(current()); });
    add("N11", "メインウインドウへ(&M)", {}, [this, current] { ShowInMainWindow(current()); });
    add("N7", "再描画(&V)", {}, [this] { Model->Reset(); });
    N8 = add("N8", "降順に表示させる", {}, [] {});
    N8->setCheckable(true);
    add("N9", "閉じる　[Esc]", {}, [this] { close(); });
    Qso2nd->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Qso2nd, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& p) { menu->popup(Qso2nd->viewport()->mapToGlobal(p)); });
    // The watch row has no record to edit.
    connect(Qso2nd->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& i) {
        N10->setEnabled(!i.isValid() || std::size_t(i.row()) >= rows_.size() ||
                        rows_[std::size_t(i.row())] != kWatchRow);
    });
    connect(Qso2nd, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) { TakeRow(i.row(), 0); });

    if (TheMainWindow && TheMainWindow->MainAccess) {
        const DupWinLayout l = ParseDupWin(TheMainWindow->MainAccess->ReadString("Config", "DupWin", kDupWinDefault));
        PlaceFrame(this, l.Left, l.Top, l.Width, l.Height);
        for (int c = 1; c <= 15; ++c)
            Qso2nd->setColumnWidth(c, l.Widths[std::size_t(c)]);
        N8->setChecked(l.Reverse);
    }
    setWindowTitle(QStringLiteral("2nd-QSO"));
    if (TheMainWindow)
        connect(this, &PreviousQsoList::FillFinished, TheMainWindow, &MainWindow::PrevQsoFillFinished);
}

PreviousQsoList::~PreviousQsoList()
{
    ++Generation;
    stopFill();
}

void PreviousQsoList::PrepareFirstShowing()
{
    if (isVisible())
        return;
    // Shown and painted once while kept off the screen: its window and the
    // buffer it paints into (each page of a new one is a fault to the
    // system, some 280 of them), the style's polish, the header's sizes.
    setAttribute(Qt::WA_DontShowOnScreen);
    show();
    repaint();
    hide();
    setAttribute(Qt::WA_DontShowOnScreen, false);
    // The rows' characters in the grid's font: its font engine and glyphs.
    const QFontMetrics metrics = Qso2nd->fontMetrics();
    QImage line(metrics.height() * 60, metrics.height(), QImage::Format_RGB32);
    QPainter p(&line);
    p.setFont(Qso2nd->font());
    QString sample;
    for (char16_t c = 0x21; c < 0x7f; ++c)
        sample += QChar(c);
    p.drawText(QPointF(0, metrics.ascent()), sample);
}

InputWindow* PreviousQsoList::inputWindow() const
{
    return window_ >= 0 && window_ < kInputWindowCount ? InputWindows[std::size_t(window_)] : nullptr;
}

int PreviousQsoList::StartPrevQsoSearch(const MainWindow::PrevQsoRequest& req)
{
    const bool reverse = N8->isChecked();
    reverse_ = reverse;
    ++Generation; // a running fill ends at its next slice
    window_ = req.Window;
    // The edit window holds a saved record: nothing is taken into it.
    for (QAction* a : TakeActions)
        a->setEnabled(window_ != kEditWindowNo);
    TitleText = req.Title;
    FocusAfterFill = req.FocusList;
    OneWay = req.OneWay;
    key_ = cp932::padRight(req.Key, 20);
    // The licence window follows each new callsign while it is open.
    if (TheMainWindow) {
        std::string call = req.Key;
        while (!call.empty() && call.back() == ' ')
            call.pop_back();
        TheMainWindow->RefreshLicenceInfo(call);
    }
    const InputWindow* f = inputWindow();
    byBase_ = !(f && f->DxChk->isChecked() && LOG.QsoDbf.Version != 3);

    // Our own copy of the log's context: the walk never moves LOG.
    CopyLogContext(LOG, ctx_);
    ring_.Clear();
    listed_.clear();
    keyLength_ = cp932::trimRight(key_).size();
    walkRecord_ = keyLength_ > 0 ? idx_search(&ctx_.Slot(CallIdx), key_.c_str(), int(keyLength_)) : 0;
    collecting_ = walkRecord_ > 0;
    // Whether there are any decides the input window's warning: the walk
    // goes on now until the first QSO of the station (a slice at most), the
    // rest with the fill, a slice at a time, so that Enter returns at once.
    QElapsedTimer clock;
    clock.start();
    collect(clock, true);
    total_ = ring_.Total();
    next_ = 0;
    finishDue_ = false;
    received_ = 0;
    newestPlain_ = 0;
    memo_.clear();
    rows_.clear();
    Model->Reset();
    filling_ = true;
    if (total_ > 0 && f && window_ != kEditWindowNo && f->FirstLbl)
        f->FirstLbl->setText(QStringLiteral("2nd-QSO..."));
    PreviousQsoJob::Create(*this, key_);
    return total_;
}

bool PreviousQsoList::collect(const QElapsedTimer& clock, bool untilFirst)
{
    // Only the station looked up goes into the list and the count: the
    // index keeps its QSOs together, the callsign followed by a blank, then
    // by '/' (a portable designator); the next callsign sharing the first
    // characters ends them.
    IndexSlot& slot = ctx_.Slot(CallIdx);
    const std::size_t len = keyLength_;
    char k[20];
    QsoRecord q;
    for (int n = 1; collecting_; ++n) {
        const int rec = walkRecord_;
        if (rec <= 0 || Idx_KeyRead(k, &ctx_, 16) != 0) {
            collecting_ = false;
            break;
        }
        // The key holds the first 16 characters; a longer callsign is read.
        std::string call(k, strnlen(k, 16));
        bool readable = true;
        if (len >= 16 || (call.size() == 16 && call.back() != ' ')) {
            readable = ZVK_readv(&ctx_, rec, &q) == 0;
            if (readable)
                call.assign(q.Call, strnlen(q.Call, 20));
        }
        if (readable) {
            call = cp932::padRight(call, 20);
            if (call.compare(0, len, key_, 0, len) != 0 || (len < 20 && call[len] != ' ' && call[len] != '/')) {
                collecting_ = false;
                break;
            }
            if (sameStation(call))
                ring_.Push(rec);
        }
        walkRecord_ = idx_next(&slot);
        if (walkRecord_ <= 0)
            collecting_ = false;
        if ((untilFirst && ring_.Total() > 0) || ((n & 255) == 0 && clock.nsecsElapsed() >= SliceNs))
            break;
    }
    if (collecting_)
        return false;
    listed_ = ring_.Ordered(reverse_);
    total_ = ring_.Total();
    return true;
}

bool PreviousQsoList::FillPrevQsoList(unsigned generation)
{
    if (generation != Generation)
        return false;
    if (TheMainWindow && !TheMainWindow->GridDrawing()) {
        // The log is being closed or reopened: this fill is over.
        ++Generation;
        stopFill();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    if (collecting_ && !collect(clock))
        return true;
    QsoRecord q;
    while (next_ < listed_.size()) {
        const int rec = listed_[next_++];
        if (ZVK_readv(&ctx_, rec, &q) != 0) {
            next_ = listed_.size(); // an unreadable record ends the walk
            break;
        }
        const std::string call(q.Call, strnlen(q.Call, 20));
        if (sameStation(call)) {
            rows_.push_back(rec);
            if (CountsAsReceived(q.QSL[2], TheEnvSettings.NonRcv))
                ++received_;
            if (TheEnvSettings.KSet29) {
                memo_ += MemoPiece(q.Remarks1());
                memo_ += MemoPiece(q.Remarks2());
            }
            if (isPortable(call.c_str()) < 0 && (newestPlain_ == 0 || rec > newestPlain_))
                newestPlain_ = rec;
        }
        if ((next_ & 63) == 0 && clock.nsecsElapsed() >= SliceNs)
            return true;
    }
    // Showing the list and filling the input window is a turn's work of
    // its own: after a slice of reading, in the next turn.
    if (clock.nsecsElapsed() >= SliceNs / 2 && !finishDue_) {
        finishDue_ = true;
        return true;
    }
    finishDue_ = false;
    finish(generation);
    return false;
}

void PreviousQsoList::finish(unsigned generation)
{
    if (generation != Generation)
        return;
    // The index lists JA1ABC/3 after every JA1ABC: the newest QSO goes
    // last (first in reverse order) by its record number.
    if (reverse_)
        std::sort(rows_.begin(), rows_.end(), std::greater<int>());
    else
        std::sort(rows_.begin(), rows_.end());
    const int hits = int(rows_.size());
    // The station's newest watch entry: one more row, first in reverse order.
    hasWatch_ = false;
    if (MainWindow::WatchLines) {
        const std::vector<std::string> lines = MainWindow::WatchLines();
        if (const int at = FindWatchLine(lines, key_, byBase_); at >= 0) {
            CopyQsoRecord(ctx_.Qso, watch_); // the log's field widths
            WatchLineToRecord(lines[std::size_t(at)], watch_);
            hasWatch_ = true;
            rows_.insert(reverse_ ? rows_.begin() : rows_.end(), kWatchRow);
        }
    }
    Model->Reset();
    N10->setEnabled(true); // the reset left no row current
    InputWindow* f = inputWindow();
    const bool input = f && window_ != kEditWindowNo;
    // The input window may have moved on to another station meanwhile.
    const bool same = f && cp932::padRight(toCp932(f->CallsEd->text().trimmed()), 20).compare(0, 20, key_) == 0;
    const bool sameBase = f && BaseCallsign(toCp932(f->CallsEd->text().trimmed())) == key_;
    const bool current = same || sameBase;
    if (hits == 0) {
        if (input && current)
            f->FirstLbl->setText(fromCp932(sj("１ｓｔ－ＱＳＯです")));
        if (hasWatch_) {
            setWindowTitle(fromCp932(sj("ワッチデータのみ")));
            fitNumberColumn();
            show();
        } else {
            hide();
        }
        filling_ = false;
        emit FillFinished();
        return;
    }
    const int number = total_ > kPrevQsoMax ? total_ + 1 : hits + 1;
    if (input && current)
        f->FirstLbl->setText(fromCp932(QsoNumberStatus(number, received_)));
    setWindowTitle(fromCp932(TitleWithPast(TitleText, total_ > kPrevQsoMax ? total_ : hits, memo_)));
    if (!memo_.empty())
        FlashWindow(this, 12, 200);

    // Data of the last QSO into the empty items, only while the window
    // still shows the station looked up.
    if (input && current) {
        QsoRecord last;
        const int newest = NewestRecord();
        const bool nameChecked = TheEnvSettings.KSet1, nameGrey = TheEnvSettings.QCount[1] & 0x20;
        const bool qslCopy = TheEnvSettings.QCount[1] & 0x10;
        if ((nameChecked || nameGrey || qslCopy) && ZVK_readv(&ctx_, newest, &last) == 0) {
            std::string qsl = cp932::padRight(toCp932(f->QslEd->text()), 3);
            if (qslCopy && last.QSL[0] != ' ' && last.QSL[0])
                qsl[0] = last.QSL[0];
            qsl = ApplyNoQsl(qsl, TheEnvSettings.NoQSL, trimmed(key_), OneWay);
            if (qsl[0] != ' ')
                f->QslEd->SetTextLimited(fromCp932(trimmed(qsl)));
            const QString name = fromCp932(trimmed(last.Name()));
            if (nameChecked && !nameGrey)
                f->NameEd->SetTextLimited(name);
            else if (f->NameEd->text().trimmed().isEmpty())
                f->NameEd->SetTextLimited(name);
        }
        const bool qthCopy = (TheEnvSettings.QCount[1] & 0x08) && !f->DxChk->isChecked();
        QsoRecord plain;
        if (qthCopy && newestPlain_ > 0 && f->CodeEd->text().trimmed().isEmpty() &&
            isPortable(toCp932(f->CallsEd->text().trimmed()).c_str()) < 0 &&
            ZVK_readv(&ctx_, newestPlain_, &plain) == 0) {
            f->CodeEd->SetTextLimited(fromCp932(trimmed(plain.Code)));
            f->QthEd->SetTextLimited(fromCp932(trimmed(plain.QTH())));
        } else if (f->DxChk->isChecked() && MainWindow::FindDxEntity) {
            MainWindow::FindDxEntity(window_);
        }
    }
    if (TheEnvSettings.KSet31 && TheMainWindow && TheMainWindow->VwrGrid1 && TheMainWindow->VwrModel)
        TheMainWindow->VwrGrid1->SetRow(TheMainWindow->ViewerRowOf(NewestRecord()));
    if (current)
        ShowStationWindows(*f);
    // The list's first paint is a turn's work of its own: it comes up in
    // the next turn, unless a newer lookup or a clear came first.
    QTimer::singleShot(0, this, [this, generation, w = QPointer<InputWindow>(f)] { showFilled(generation, w); });
}

void PreviousQsoList::showFilled(unsigned generation, QPointer<InputWindow> f)
{
    if (generation != Generation)
        return;
    if (TheMainWindow && !TheMainWindow->GridDrawing()) {
        // The log was closed or is being reopened in between.
        ++Generation;
        stopFill();
        return;
    }
    filling_ = false;
    fitNumberColumn();
    show();
    if (FocusAfterFill) {
        FocusAfterFill = false;
        Qso2nd->setFocus();
        bringForward(this, kActivateTries, generation, QApplication::activeWindow());
    } else if (f && f->isVisible()) {
        bringForward(f.data(), kActivateTries, generation, QApplication::activeWindow());
    }
    emit FillFinished();
}

void PreviousQsoList::fitNumberColumn()
{
    // The widest number is the record count's: measured once, not row by row.
    const int count = ctx_.QsoDbf.RecordCount; // a packed field: read by value
    QString widest = QString::number(std::max(count, NewestRecord()));
    if (hasWatch_ && widest.size() < 6)
        widest = QStringLiteral("######");
    Qso2nd->setColumnWidth(0, Qso2nd->fontMetrics().horizontalAdvance(widest) + 12);
}

bool PreviousQsoList::sameStation(const std::string& call) const
{
    return byBase_ ? BaseCallsign(call) == key_ : cp932::padRight(call, 20).compare(0, 20, key_) == 0;
}

int PreviousQsoList::NewestRecord() const
{
    const auto it = std::max_element(rows_.begin(), rows_.end());
    return it == rows_.end() ? 0 : *it;
}

void PreviousQsoList::bringForward(QPointer<QWidget> w, int tries, unsigned generation, QPointer<QWidget> from)
{
    // The window system may ignore a request while another window comes
    // up: one more try an event-loop turn later, until the window is up,
    // a newer fill starts or another window took the keyboard meanwhile.
    // The list itself coming up is no such window: a window manager may
    // activate it after it was shown, so the input window is asked again.
    if (!w || tries <= 0 || generation != Generation)
        return;
    QWidget* now = QApplication::activeWindow();
    if (tries < kActivateTries && now && now != from.data() && now != this && now != w.data())
        return;
    if (!w->isActiveWindow())
        w->activateWindow();
    // A few turns at once, then a little apart, while a late activation may come.
    // The active window may be gone by then: held by a guarded pointer.
    QTimer::singleShot(tries > kActivateTries - 5 ? 0 : 20, this,
                       [this, w, tries, generation, seen = QPointer<QWidget>(now)] {
                           bringForward(w, tries - 1, generation, seen);
                       });
}

void PreviousQsoList::ShowStationWindows(InputWindow& f)
{
    // The FT8 link's window, while up, follows the station (as looked up:
    // its rows hold callsigns with '/').
    if (TheMainWindow)
        TheMainWindow->FollowLookupInFt8Window(trimmed(key_));
    // File names cannot hold '/': the memos and images of JA1ABC/3 go by JA1ABC-3.
    const std::string call = FileSafeCallsign(trimmed(key_));
    const std::string code = trimmed(toCp932(f.CodeEd->text()));
    // A code the master data knows: bearing and distance of a domestic
    // area (a DX entity's come with its own display), and its call text.
    // The lookup runs on the list's own context, so LOG keeps its record.
    bool known = false;
    if (!code.empty() && code.size() <= 6) {
        std::string k = cp932::padRight(code, 6);
        known = ZVK_seek(&ctx_, k.data(), 34) == 0;
        if (known && code[0] < '5')
            f.ShowBearingDistance(ctx_.Master);
    }
    if (MainWindow::LoadMemoText) {
        if (known)
            MainWindow::LoadMemoText(1, code, true);
        MainWindow::LoadMemoText(0, call, true);
    }
    if (MainWindow::ShowQslImages && (TheEnvSettings.KSet12 || TheEnvSettings.KSet8)) {
        const auto pattern = [&call](bool on, std::string folder) {
            if (!on || trimmed(folder).empty())
                return std::string();
            folder = trimmed(folder);
            if (folder.back() != '/')
                folder += '/';
            return folder + call + "_*.jpg";
        };
        MainWindow::ShowQslImages(pattern(TheEnvSettings.KSet12, TheEnvSettings.JpgPath),
                                  pattern(TheEnvSettings.KSet8, TheEnvSettings.nQSL), 3);
    }
    if (TheEnvSettings.KSet30 && !code.empty() && InputWindow::ShowBandMatrix)
        InputWindow::ShowBandMatrix(code);
}

void PreviousQsoList::EditRow(int row)
{
    InputWindow* w = InputWindows[kEditWindowNo];
    if (!TheMainWindow || !w || row < 0 || std::size_t(row) >= rows_.size() || rows_[std::size_t(row)] == kWatchRow)
        return;
    const int rec = rows_[std::size_t(row)];
    if (ZVK_read(&LOG, rec, 3) != 0)
        return;
    w->EditRecordNo = rec;
    w->EditSource = 16;
    TheMainWindow->ShowEditWindow(false);
}

void PreviousQsoList::ShowInMainWindow(int row)
{
    if (!TheMainWindow || !TheMainWindow->VwrGrid1 || !TheMainWindow->VwrModel || row < 0 ||
        std::size_t(row) >= rows_.size() || rows_[std::size_t(row)] == kWatchRow)
        return;
    TheMainWindow->VwrGrid1->SetRow(TheMainWindow->ViewerRowOf(rows_[std::size_t(row)]));
    TheMainWindow->activateWindow();
    TheMainWindow->VwrGrid1->setFocus();
}

void PreviousQsoList::TakeRow(int row, int what)
{
    InputWindow* f = inputWindow();
    if (!f || window_ == kEditWindowNo || row < 0 || std::size_t(row) >= rows_.size())
        return;
    QsoRecord q;
    if (rows_[std::size_t(row)] == kWatchRow)
        CopyQsoRecord(watch_, q);
    else if (ZVK_readv(&ctx_, rows_[std::size_t(row)], &q) != 0)
        return;
    const auto put = [](ByteLimitedEdit* e, const std::string& text) {
        if (!trimmed(text).empty())
            e->SetTextLimited(fromCp932(trimmed(text)));
    };
    if (what == 0 || what == 2) {
        put(f->CodeEd, q.Code);
        put(f->QthEd, q.QTH());
        if (what == 0 && TheEnvSettings.KSet30 && !trimmed(q.Code).empty() && InputWindow::ShowBandMatrix)
            InputWindow::ShowBandMatrix(trimmed(q.Code));
    }
    if (what == 0 || what == 5)
        put(f->GlEd, q.GL);
    if (what == 0 || what == 1)
        put(f->NameEd, q.Name());
    if ((what == 0 && TheEnvSettings.Rmks1.find_first_not_of(' ') == std::string::npos) || what == 3)
        put(f->Rmk1Ed, q.Remarks1());
    if ((what == 0 && TheEnvSettings.Rmks2.find_first_not_of(' ') == std::string::npos) || what == 4)
        put(f->Rmk2Ed, q.Remarks2());
    if (what == 0) {
        f->show();
        f->activateWindow();
    }
}

void PreviousQsoList::Clear()
{
    ++Generation;
    stopFill();
    listed_.clear();
    rows_.clear();
    Model->Reset();
}

void PreviousQsoList::stopFill()
{
    if (!filling_)
        return;
    filling_ = false;
    // Whoever waits for the fill to end must not wait for a finish that
    // will never come.
    if (TheMainWindow)
        emit TheMainWindow->PrevQsoFillFinished();
}

void PreviousQsoList::ClosePrevQsoList(int window)
{
    if (window == window_ || window_ == kEditWindowNo)
        close();
}

bool PreviousQsoList::FormCloseQuery()
{
    ++Generation;
    stopFill();
    setWindowTitle(QString());
    // The layout is kept only at the program's end, and only when the list was up.
    if (isVisible() && TheMainWindow && TheMainWindow->ClosingAccepted && TheMainWindow->MainAccess) {
        DupWinLayout l;
        const QRect g = StoredFrame(this);
        l.Left = g.left();
        l.Top = g.top();
        l.Width = g.width();
        l.Height = g.height();
        for (int c = 1; c <= 15; ++c)
            l.Widths[std::size_t(c)] = Qso2nd->columnWidth(c);
        l.Reverse = N8->isChecked();
        TheMainWindow->MainAccess->WriteString("Config", "DupWin", FormatDupWin(l));
    }
    if (InputWindow* f = inputWindow(); f && f->isVisible())
        f->activateWindow();
    return true;
}

void PreviousQsoList::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape: close(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: TakeRow(Qso2nd->currentIndex().row(), 0); return;
    default: QWidget::keyPressEvent(event);
    }
}

bool PreviousQsoList::eventFilter(QObject* watched, QEvent* event)
{
    // The grid would take these keys for itself (Tab moves between cells).
    if (watched == Qso2nd && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto* k = static_cast<QKeyEvent*>(event);
        // Tab acts when it is let go, so its press cannot reach the input window.
        const bool back = event->type() == QEvent::KeyRelease ? k->key() == Qt::Key_Tab
                                                              : k->key() >= Qt::Key_F2 && k->key() <= Qt::Key_F12;
        if (back && backToInput())
            return true;
        if (event->type() == QEvent::KeyPress && k->key() == Qt::Key_Tab)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool PreviousQsoList::backToInput()
{
    InputWindow* f = inputWindow();
    if (!f || !f->isVisible())
        return false;
    f->activateWindow();
    f->FocusItemAt(f->FocusItem, 0);
    return true;
}

void PreviousQsoList::closeEvent(QCloseEvent* event)
{
    FormCloseQuery();
    event->accept();
}

void RegisterPrevQsoList()
{
    MainWindow::StartPrevQsoSearch = [](const MainWindow::PrevQsoRequest& req) {
        if (!ThePreviousQsoList)
            ThePreviousQsoList = new PreviousQsoList(TheMainWindow);
        return ThePreviousQsoList->StartPrevQsoSearch(req);
    };
    MainWindow::PreparePrevQsoList = [] {
        if (!TheMainWindow)
            return;
        if (!ThePreviousQsoList)
            ThePreviousQsoList = new PreviousQsoList(TheMainWindow);
        ThePreviousQsoList->PrepareFirstShowing();
    };
    MainWindow::ClosePrevQsoList = [](int window) {
        if (ThePreviousQsoList)
            ThePreviousQsoList->ClosePrevQsoList(window);
    };
    MainWindow::PrevQsoFillRunning = [] { return ThePreviousQsoList && ThePreviousQsoList->Filling(); };
}

} // namespace nubrix
