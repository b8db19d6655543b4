// The input window's callsign lookup: user-list hits in the info panels,
// the member note, the call history, the previous-QSO search, first-QSO
// warnings, bearing and distance, the call memo line and the QTH history.
#include "core/MainWindow.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "core/LookupRules.h"
#include "core/Helpers.h"
#include "engine/Nubrix50.h"
#include "platform/Flash.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <numbers>

namespace nubrix {

// Empty: the program's own folder, known only once the application runs.
QString InputWindow::ProgramFolder;

namespace {

std::string sj(const char* utf8) { return cp932::fromUtf8(utf8); }

// LookUpCallsign compares results of this to see whether the callsign changed, so blanks typed
// around it during a pump do not count as a change.
std::string trimmed(const QString& s) { return std::string(cp932::trimRight(toCp932(s.trimmed()))); }

const char* const kWarnings[3] = {
    "ヒットした内容が正しいとは限りません！ あくまでも参考！",
    "1st-QSOなので「△△市の○○さんですね!?」など言わないこと！",
    "1st-QSOなので、ヒットした内容を話題にしないこと！",
};

// LogBusy back to what it was on every way out: a lookup inside a save
// keeps the save's flag.
struct BusyScope {
    // Read by the member initializer before the constructor body sets the flag, so nested scopes
    // each put back the value they found.
    unsigned char before = LogBusy;
    BusyScope() { LogBusy = 1; }
    ~BusyScope() { LogBusy = before; }
};

void setPanelColour(QLabel* panel, const QColor& c)
{
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, c);
    panel->setPalette(pal);
}

// At step 0 the arrow points up, and each step turns it 10 degrees clockwise, so step 9 points
// right. The origin moves to the centre first, which makes the rotation turn about the middle; y
// grows downwards, hence the negative tip.
QPixmap arrowPixmap(int step, const QSize& size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(size.width() / 2.0, size.height() / 2.0);
    p.rotate(step * 10.0);
    // Half the shorter side less one pixel keeps the tip inside the pixmap at every angle; a 29 by
    // 29 size gives 13.5.
    const double r = std::min(size.width(), size.height()) / 2.0 - 1;
    QPainterPath head;
    head.moveTo(0, -r);
    head.lineTo(r * 0.45, -r * 0.2);
    head.lineTo(-r * 0.45, -r * 0.2);
    head.closeSubpath();
    p.fillPath(head, Qt::red);
    p.setPen(QPen(Qt::red, 3));
    p.drawLine(QPointF(0, -r * 0.2), QPointF(0, r));
    return pm;
}

} // namespace

// Runs its wiring once per window and may be called at any time after that. The dynamic property
// is the guard: the handlers are lambdas, which Qt::UniqueConnection cannot tell apart, so a
// second pass would make each click act twice.
void InputWindow::AttachLookup()
{
    if (property("lookupAttached").toBool())
        return;
    setProperty("lookupAttached", true);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(Speed1, &QToolButton::clicked, this, [this] { Speed1Click(); });
    connect(Speed2, &QToolButton::clicked, this, [this] { Speed2Click(); });
    for (int i = 0; i < 5; ++i)
        if (QAction* a = Item(QStringLiteral("QT%1").arg(i).toLatin1().constData())) {
            a->setEnabled(true);
            connect(a, &QAction::triggered, this, [this, i] { QT0Click(i); });
        }
    if (QAction* a = Item("Dup1")) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this] { Dup1Click(); });
    }
    // Shift+Ctrl+Alt with PageUp takes Remarks1 into the memo line, with PageDown Remarks2. The
    // window context lets the keys work whichever edit has the focus.
    const auto memoKey = [this](Qt::Key key, bool useRemarks1) {
        auto* s = new QShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::ALT | key), this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [this, useRemarks1] { AppendCallMemoLine(useRemarks1); });
    };
    memoKey(Qt::Key_PageUp, true);
    memoKey(Qt::Key_PageDown, false);
    auto* arrow = new QLabel(Paint1);
    // ShowBearingDistance finds the label again by this name; no member keeps a pointer to it.
    arrow->setObjectName(QStringLiteral("Paint1Arrow"));
    arrow->setGeometry(0, 0, Paint1->width(), Paint1->height());
}

// Puts the panels back to the state a new lookup starts from: hidden, without text, and stacking
// again from the first slot under the window.
void InputWindow::ClearInfoPanels()
{
    // The first clear comes with the window's making: the lookup's
    // controls are wired then.
    AttachLookup();
    for (QLabel* p : {Panel0, Panel1, Panel2}) {
        p->hide();
        p->clear();
        p->setToolTip(QString());
    }
    // The 1st-QSO warning centres Panel0, so a hit shown later needs the alignment back.
    Panel0->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    PanelCount = 0;
    // While a lookup holds the height the window keeps its size here; otherwise it would shrink
    // now and grow again at the first hit.
    if (BaseHeight >= 40 && !holdPanelHeight_)
        setFixedSize(width(), BaseHeight);
    PanelLists[1].clear();
    PanelLists[2].clear();
    for (auto& h : PanelHits)
        h.clear();
    Image1->hide();
}

// Returns true only when a partial search took the entry over; an empty callsign, an overtaken
// lookup and a completed one all return false. The order is user lists, member note, call history,
// then the previous-QSO search, whose result decides about the warning.
bool InputWindow::LookUpCallsign(bool fromEnter)
{
    const std::string call = trimmed(CallsEd->text());
    if (call.empty() || Tag == kConditionFormNo)
        return false;
    AttachLookup();
    BusyScope busy;
    // Each lookup takes its own number. If lookup 7 pumps events and lookup 8 starts inside that
    // pump, 7 finds the counter at 8 when it resumes and stops without touching the newer panels.
    const unsigned generation = ++LookupGeneration;
    // Another lookup, a clear or a changed callsign during a pump ends this one.
    const auto superseded = [&] { return generation != LookupGeneration || trimmed(CallsEd->text()) != call; };

    if (SetDbsShare(0) && TheMainWindow)
        TheMainWindow->R21Click(false);
    const std::string padded = cp932::padRight(call, 20);
    const std::string listTitle = call + sj("局との交信  ") + (IsLogWindow() ? toCp932(Title) : std::string());
    std::string key = LookupKey(padded, DxChk->isChecked(), LOG.QsoDbf.Version);

    if (fromEnter && IsLogWindow()) {
        // The three blanks put before a suffix do not end this lookup, since the superseded check
        // compares trimmed text.
        if (IsSuffixEntry(call) && Overwrite[1])
            CallsEd->SetTextLimited(fromCp932("   " + call));
        std::string partial = std::string(cp932::trimRight(key));
        const bool ctrl = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
        // A nonzero mode hands the entry to the partial search, so the user lists, the member note
        // and the call history are all passed over.
        if (const int mode = PartialSearchMode(partial, ctrl)) {
            if (SearchPartialCall)
                SearchPartialCall(*CallsEd, partial, mode);
            return true;
        }
    }

    // The warning is for content that came from lists 1 or 2 alone: a hit in list 0 turns warn
    // off, and so does finding nothing at all.
    bool warn = true, anyHit = false;
    {
        // The height follows the panels once, when the seeks are over (or a
        // newer lookup or a clear took over); a lookup inside a pump holds too.
        struct HeightHold {
            InputWindow& w;
            const bool before = w.holdPanelHeight_;
            explicit HeightHold(InputWindow& window) : w(window) { w.holdPanelHeight_ = true; }
            ~HeightHold()
            {
                // A lookup nested in a pump finds the flag already set and leaves it set, so only
                // the outermost one fits the height.
                w.holdPanelHeight_ = before;
                if (!before)
                    w.fitPanelHeight();
            }
        } hold(*this);
        ClearInfoPanels();
        // The order also decides which panel lies on top and which list gets to fill a blank edit
        // first.
        for (const int n : SeekOrder(LookupOrder)) {
            // Pumping before each seek lets waiting keystrokes in, which is how this lookup can be
            // overtaken; the check must therefore follow directly, before the seek uses the old
            // key.
            QCoreApplication::processEvents();
            if (superseded())
                return false;
            if (!TheMainWindow)
                break;
            UserListHandle& h = TheMainWindow->UserLists[static_cast<std::size_t>(n)];
            if (h.Count < 0)
                continue;
            const int pos = User_Seek(&h, key.c_str());
            if (pos > 0) {
                ShowUserListHit(n, pos, h);
                anyHit = true;
                if (n == 0)
                    warn = false;
            }
        }
        // With no hit there is no content to warn about, so an unlisted callsign gets no warning.
        if (!anyHit) {
            ClearInfoPanels();
            warn = false;
        }
    }

    bool oneWay = false;
    const std::string note =
        TheMainWindow ? MemberNote(TheMainWindow->MemberList, BaseCallsign(padded), oneWay) : std::string();
    // Enter in a log window gets its title from the block below, with the callsign in front of the
    // note.
    if (Tag == kEditWindowNo || !fromEnter || !IsLogWindow())
        setWindowTitle(Title + fromCp932(note));
    if (fromEnter && IsLogWindow()) {
        setWindowTitle(Title + fromCp932(call + note));
        const QString entry = fromCp932(call);
        // The newest callsign stands first and appears once: older copies go before the insert,
        // and a callsign already at the top leaves the list as it is.
        if (CallBox->count() == 0 || CallBox->item(0)->text() != entry) {
            // Counts down because takeItem moves the later rows up. The list gives up ownership of
            // a taken item, hence the delete.
            for (int i = CallBox->count() - 1; i >= 0; --i)
                if (CallBox->item(i)->text() == entry)
                    delete CallBox->takeItem(i);
            CallBox->insertItem(0, entry);
        }
        // Cut after the insert, so the history never holds 65.
        while (CallBox->count() > 64)
            delete CallBox->takeItem(CallBox->count() - 1);
        CopyCallHistory();
    }

    // The request from Dup1Click holds for one search, so the flag is read and reset before the
    // search starts.
    const bool focusList = DupeCheck;
    DupeCheck = false;
    const int found =
        MainWindow::StartPrevQsoSearch ? MainWindow::StartPrevQsoSearch({Tag, key, listTitle, focusList, oneWay}) : 0;
    if (superseded())
        return false;
    // Contacts found mean this is no first QSO, so the rotation of warnings stops.
    if (found > 0) {
        Timer1->stop();
    } else if (warn) {
        // Panel0 is free for the warning, because a hit in list 0 would have turned warn off.
        Panel0->setAlignment(Qt::AlignCenter);
        setPanelColour(Panel0, ToQColor(kColorBtnFace));
        Panel0->setText(QString::fromUtf8(kWarnings[WarningTag % 3]));
        Panel0->setToolTip(QString());
        const int base = BaseHeight >= 40 ? BaseHeight : height();
        Panel0->setGeometry(0, base + PanelCount * 26, width(), 26);
        Panel0->show();
        ++PanelCount;
        setFixedSize(width(), base + PanelCount * 26);
        Timer1->start(1500);
    }
    return false;
}

// Passing false keeps this out of the partial search and the call history; the flag only asks the
// previous-QSO search to focus its list.
void InputWindow::Dup1Click()
{
    DupeCheck = true;
    LookUpCallsign(false);
}

// Expects handle.Rec to hold the entry at position already. The edits are filled only where blank,
// so typed text and the values of a list shown earlier stay.
void InputWindow::ShowUserListHit(int n, int position, UserListHandle& handle)
{
    if (n < 0 || n > 2)
        return;
    const std::size_t idx = static_cast<std::size_t>(n);
    QLabel* panel = std::array<QLabel*, 3>{Panel0, Panel1, Panel2}[idx];
    QToolButton* speed = n == 1 ? Speed1 : n == 2 ? Speed2 : nullptr;
    const UserHit hit = SplitUserRecord(handle.Rec);
    // Taken, like hit, before the loop below reads further entries into the same handle; the panel
    // shows the first entry.
    const char firstMark = reinterpret_cast<const char*>(&handle)[140];
    HitPrefix[idx] =
        std::string(cp932::trimRight(std::string_view(handle.Title, strnlen(handle.Title, sizeof handle.Title)))) +
        sj("：");
    if (n == 0 && hit.NqslUser)
        Image1->show();

    // The locator inside column 4 (the QTH is the text before it), else in column 5.
    std::string qth = hit.Qth;
    std::string gl = GridLocatorIn(hit.Qth, &qth);
    if (hit.Qth.find("GL:") == std::string::npos)
        gl = GridLocatorIn(hit.Remarks);

    const std::string call = trimmed(CallsEd->text());
    // For a portable callsign with this option on, the listed Code and QTH are not filled in,
    // while the name still is.
    const bool portableSkip = ListOptions[6] && isPortable(call.c_str()) >= 0;
    const auto fillEmpty = [](ByteLimitedEdit* e, const std::string& text) {
        if (e->text().trimmed().isEmpty() && !text.empty())
            e->SetTextLimited(fromCp932(text));
    };
    fillEmpty(NameEd, hit.Name);
    if (!portableSkip)
        fillEmpty(CodeEd, hit.Code);
    // Remarks go to Remarks2 first and to Remarks1 only if that is taken by a different text, so
    // two lists with the same remark do not fill both.
    if (ListOptions[idx] && !hit.Remarks.empty()) {
        const QString rmk = fromCp932(hit.Remarks);
        if (Rmk2Ed->text().trimmed().isEmpty())
            Rmk2Ed->SetTextLimited(rmk);
        else if (Rmk1Ed->text().trimmed().isEmpty() && Rmk2Ed->text() != rmk)
            Rmk1Ed->SetTextLimited(rmk);
    }
    if (ListOptions[9] && CallEdits == 0 && !gl.empty())
        fillEmpty(GlEd, gl);
    if (!portableSkip)
        fillEmpty(QthEd, qth);

    // Every following entry with the same key; list U keeps the first only.
    auto& list = PanelLists[idx];
    auto& marks = HitMarks[idx];
    auto& hits = PanelHits[idx];
    list.clear();
    marks.clear();
    hits.clear();
    const bool allHits = n > 0 && ListOptions[3 + idx];
    // Copied by the field's size, not as a C string, so the comparison covers the whole column.
    const std::string key(handle.Rec.Col1, sizeof handle.Rec.Col1);
    // With position 12 and three entries of one key, it stores 12, 13 and 14, reads 15, sees
    // another key and stops. A failed read ends it too. The handle is then no longer on the first
    // entry.
    for (int p = position;;) {
        const UserHit h = SplitUserRecord(handle.Rec);
        list.push_back(allHits ? AllHitsEntry(h) : h.Key + "," + h.Name + "," + h.Code + "," + h.Qth + "," + h.Remarks);
        marks.push_back(reinterpret_cast<const char*>(&handle)[140]);
        hits.push_back(h);
        if (n == 0 || User_Read('C', ++p, &handle) != 0 || std::string(handle.Rec.Col1, sizeof handle.Rec.Col1) != key)
            break;
    }
    // Counted from 1, as the caption shows it; stepHit subtracts 1 to reach the list.
    HitIndex[idx] = 1;
    if (speed) {
        speed->setVisible(list.size() > 1);
        speed->setText(QString::fromStdString(SpeedCaption(1, int(list.size()))));
    }

    setPanelColour(panel, ToQColor(static_cast<std::int32_t>(ColorOfDigit(firstMark))));
    panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    panel->setText(fromCp932(HitPanelText(
        std::string(cp932::trimRight(std::string_view(handle.Title, strnlen(handle.Title, sizeof handle.Title)))),
        hit)));
    panel->setToolTip(fromCp932(HitHint(hit)));
    // Panels stack in 26-pixel slots below the base: with a BaseHeight of 100 the first lies at
    // 100, the second at 126, and the window ends at 152.
    const int base = BaseHeight >= 40 ? BaseHeight : height();
    panel->setGeometry(0, base + PanelCount * 26, width(), 26);
    panel->show();
    ++PanelCount;
    if (!holdPanelHeight_ || BaseHeight < 40)
        setFixedSize(width(), base + PanelCount * 26);
}

void InputWindow::fitPanelHeight()
{
    if (BaseHeight >= 40 && height() != BaseHeight + PanelCount * 26)
        setFixedSize(width(), BaseHeight + PanelCount * 26);
}

namespace {

// Moves one list on to its next stored hit. It works from the texts and marks ShowUserListHit
// kept, so no user list is read again, and the edits keep their values.
void stepHit(InputWindow& f, int n, QLabel* panel, QToolButton* speed)
{
    const std::size_t idx = static_cast<std::size_t>(n);
    const auto& list = f.PanelLists[idx];
    if (list.empty())
        return;
    const int count = int(list.size());
    f.HitIndex[idx] = NextHitIndex(f.HitIndex[idx], count);
    const std::size_t at = static_cast<std::size_t>(f.HitIndex[idx] - 1);
    panel->setText(fromCp932(f.HitPrefix[idx] + list[at]));
    if (f.ListOptions[3 + idx] && at < f.HitMarks[idx].size())
        setPanelColour(panel, ToQColor(static_cast<std::int32_t>(ColorOfDigit(f.HitMarks[idx][at]))));
    speed->setText(QString::fromStdString(SpeedCaption(f.HitIndex[idx], count)));
    QApplication::beep();
}

} // namespace

void InputWindow::Speed1Click() { stepHit(*this, 1, Panel1, Speed1); }
void InputWindow::Speed2Click() { stepHit(*this, 2, Panel2, Speed2); }

// WarningTag outlives the lookup, so the next warning starts with the text this rotation reached.
void InputWindow::Timer1Timer()
{
    WarningTag = (WarningTag + 1) % 3;
    Panel0->setText(QString::fromUtf8(kWarnings[WarningTag]));
}

void InputWindow::ShowBearingDistance(const MasterRecord& m)
{
    if (!TheEnvSettings.KSet22 && !TheEnvSettings.KSet23)
        return;
    const auto& g = TheEnvSettings.Glid;
    // Six zeros count as a home that was not set.
    const bool homeSet = g[0] || g[1] || g[2] || g[3] || g[4] || g[5];
    const auto none = [this] {
        IchiLbl->clear();
        Paint1->hide();
        BearingStep = -1;
    };
    // An unset home would measure from 0°N 0°E: no display then.
    if (m.Position[0] == 255 || !homeSet) {
        none();
        return;
    }
    // The sign sits on the degrees alone and is applied after the minutes and seconds are added:
    // -35, 30, 0 gives -35.5, where a plain sum would give -34.5.
    const auto homeAngle = [](int d, int mi, int s) {
        const double v = std::abs(d) + mi / 60.0 + s / 3600.0;
        return (d < 0 ? -v : v) * std::numbers::pi / 180.0;
    };
    const double lat1 = DmsToRadians(m.Position[0], m.Position[1], m.Position[2]);
    const double lon1 = DmsToRadians(m.Position[3], m.Position[4], m.Position[5]);
    // The home setting holds longitude first, while the record's position holds latitude first.
    const double lon2 = homeAngle(g[0], g[1], g[2]), lat2 = homeAngle(g[3], g[4], g[5]);
    int step = 0;
    std::string text;
    if (!DistanceAndBearing(step, text, lon1, lat1, lon2, lat2)) {
        none();
        return;
    }
    if (TheEnvSettings.KSet22)
        IchiLbl->setText(fromCp932(text));
    if (TheEnvSettings.KSet23) {
        // The arrow label is made there, so this must come before the findChild below.
        AttachLookup();
        BearingStep = step;
        if (auto* arrow = Paint1->findChild<QLabel*>(QStringLiteral("Paint1Arrow")))
            arrow->setPixmap(arrowPixmap(step, Paint1->size()));
        Paint1->show();
        Paint1->update();
    }
}

void InputWindow::AppendCallMemoLine(bool useRemarks1)
{
    const std::string line = CallMemoLine(toCp932(CallsEd->text()), toCp932(NameEd->text()), toCp932(CodeEd->text()),
                                          toCp932(QthEd->text()), toCp932((useRemarks1 ? Rmk1Ed : Rmk2Ed)->text()));
    if (line.empty())
        return;
    // A ProgramFolder that is set wins, then the folder of the main window's program path, then
    // the application's own folder.
    const QString folder = !ProgramFolder.isEmpty() ? ProgramFolder
        : TheMainWindow                             ? QFileInfo(TheMainWindow->Options().ProgramPath).absolutePath()
                                                    : QCoreApplication::applicationDirPath();
    if (!AppendCallMemoFile((folder + QStringLiteral("/ZezUvar.txt")).toStdString(), line))
        return;
    // The flash tells the user the line was written; a failed append returns before it.
    FlashWindow(this, 8, 50);
}

// The menu captions themselves are the store: they are read back from the actions, changed by
// AddQthHistory and written out again, so the windows need no separate list.
void InputWindow::UpdateQthHistoryMenu(const std::string& code, const std::string& qth)
{
    AttachLookup();
    std::array<std::string, 5> caps;
    // A hidden action counts as an empty slot, whatever text it still carries.
    for (int i = 0; i < 5; ++i)
        if (QAction* a = Item(QStringLiteral("QT%1").arg(i).toLatin1().constData()); a && a->isVisible())
            caps[static_cast<std::size_t>(i)] = toCp932(a->text());
    if (!AddQthHistory(caps, code, qth))
        return;
    const auto apply = [&caps](InputWindow* f) {
        for (int i = 0; i < 5; ++i)
            if (QAction* a = f->Item(QStringLiteral("QT%1").arg(i).toLatin1().constData())) {
                const QString text = fromCp932(caps[static_cast<std::size_t>(i)]);
                a->setText(text);
                // Captions under 8 characters are taken as empty and hidden, which also keeps them
                // out of the next read above.
                a->setVisible(text.size() >= 8);
            }
    };
    apply(this);
    // The other open log windows get the same five captions if their InChk entry is on, so their
    // menus stay alike.
    for (int w = 0; w < kLogWindows; ++w)
        if (InputWindow* f = InputWindows[static_cast<std::size_t>(w)];
            f && f != this && TheEnvSettings.InChk[static_cast<std::size_t>(w)])
            apply(f);
}

// Splits the caption back into code and QTH and replaces both edits, even when they hold text.
void InputWindow::QT0Click(int index)
{
    QAction* a = Item(QStringLiteral("QT%1").arg(index).toLatin1().constData());
    if (!a)
        return;
    std::string code, qth;
    QthHistoryEntry(toCp932(a->text()), code, qth);
    CodeEd->SetTextLimited(fromCp932(code));
    QthEd->SetTextLimited(fromCp932(qth));
    if (TheEnvSettings.KSet30 && ShowBandMatrix)
        ShowBandMatrix(code);
}

} // namespace nubrix
