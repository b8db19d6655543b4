// The lookup while entering, end to end: LOG A over a real log and real
// user lists, the previous-QSO list filled by its job from the event loop.
#include "platform/FramePlacement.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "platform/text/Cp932.h"
#include "tests/core/edit_window_round_trip.h"
#include "tests/core/test_main_window_fixture.h"
#include "lookup/PreviousQsoList.h"
#include "lookup/PreviousQsoModel.h"

#include <QCheckBox>
#include <QLabel>
#include <QResizeEvent>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTableView>
#include <QToolButton>

using namespace gridtest;

namespace {

std::string sj(const char* utf8) { return cp932::fromUtf8(utf8); }

struct Entry {
    Entry(std::string c, char r = ' ', std::string n = "Taro", std::string k = "1001")
        : call(std::move(c)), received(r), name(std::move(n)), code(std::move(k))
    {
    }
    std::string call;
    char received = ' ';
    std::string name, code;
};

class PrevQsoTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        RegisterPrevQsoList();
    }
    void TearDown() override
    {
        if (main) {
            main->close();
            EndProgram(std::move(main));
        }
        LogBusy = 0;
        PreviousQsoList::SliceNs = PreviousQsoList::kSliceNs;
        MainWindow::StartPrevQsoSearch = nullptr;
        MainWindow::ClosePrevQsoList = nullptr;
        MainWindow::PreparePrevQsoList = nullptr;
        MainWindow::PrevQsoFillRunning = nullptr;
        GridTest::TearDown();
    }
    // A master record: code, and position (degrees, minutes, seconds of
    // latitude, then longitude).
    struct Master {
        const char* code;
        std::array<std::uint8_t, 6> position;
    };
    void makeEntries(const std::vector<Entry>& entries, const std::vector<Master>& masters = {})
    {
        QsoTableLayout layout{};
        const int w[8] = {3, 3, 7, 4, 12, 28, 54, 54};
        for (int k = 0; k < 8; ++k)
            layout.Field[k].Width = w[k];
        ASSERT_EQ(dbf_create(QsoDataPath(dataPath()).c_str(), &layout), 0);
        auto b = std::make_unique<LogBlock>();
        ASSERT_EQ(NubrixOpen(nullptr, b.get(), dataPath().c_str(), 33), 0);
        int minute = 0;
        for (const Entry& e : entries) {
            char time[8];
            std::snprintf(time, sizeof time, "12:%02dJ", minute++ % 60);
            enginetest::fillQso(*b, e.call, "24/05/01", time, e.code, "7.026");
            b->Qso.QSL[2] = e.received;
            enginetest::setVar(b->Qso, VName, e.name);
            int answer = 0;
            ASSERT_EQ(ZVK_append(b.get(), 16, &answer), 0);
        }
        for (const Master& m : masters) {
            std::memset(&b->Master, ' ', sizeof b->Master);
            std::memcpy(b->Master.Code, m.code, std::strlen(m.code));
            std::memset(b->Master.WkdCfm, 0, sizeof b->Master.WkdCfm);
            std::memcpy(b->Master.Position, m.position.data(), 6);
            int answer = 0;
            ASSERT_EQ(ZVK_append(b.get(), 34, &answer), 0);
        }
        ASSERT_EQ(NubrixClose(b.get(), 0), 0);
    }
    void writeList(const char* key, const char* file, const std::string& bytes)
    {
        QDir().mkpath(dir("users"));
        QFile f(dir("users").append('/').append(QString::fromLatin1(file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
        f.close();
        setting("Config", key, toCp932(f.fileName()));
    }
    InputWindow& logA()
    {
        start();
        ThePreviousQsoList = new PreviousQsoList(main.get());
        main->LOG_AClick(0);
        QApplication::processEvents();
        InputWindow* a = InputWindows[0];
        EXPECT_TRUE(a);
        return *a;
    }
    // Runs the event loop until the list's fill finished (bounded).
    static bool settle(QSignalSpy& spy, int before)
    {
        for (int i = 0; i < 10000 && spy.count() == before; ++i)
            QApplication::processEvents();
        return spy.count() > before;
    }
    bool lookup(InputWindow& a, const char* call)
    {
        QSignalSpy spy(ThePreviousQsoList.data(), &PreviousQsoList::FillFinished);
        a.CallsEd->setText(QString::fromLatin1(call));
        a.LookUpCallsign(true);
        return settle(spy, 0);
    }
    // Runs the event loop until w is the active window (bounded).
    static bool active(QWidget* w)
    {
        return QTest::qWaitFor([w] { return QApplication::activeWindow() == w; }, 2000);
    }
    static std::string status(const InputWindow& a) { return toCp932(a.FirstLbl->text()); }
    std::vector<std::string> listCalls() const
    {
        std::vector<std::string> calls;
        for (int r = 0; r < ThePreviousQsoList->Model->rowCount(); ++r)
            calls.push_back(toCp932(ThePreviousQsoList->Model->index(r, 1).data().toString()));
        return calls;
    }
};

const std::vector<Entry> kLog = {
    {"JA1ABC", 'Y', "Hanako"},           {"JA1ABCD"}, {"JA1ABC", ' ', "Taro"}, {"JA1ABC/3"}, {"JA2XYZ", 'N'},
    {"JA1ABC", 'N', "Ichiro", "100110"},
};

} // namespace

TEST_F(PrevQsoTest, StatusRowsAndCardsByCallsign)
{
    makeEntries(kLog);
    setting("Kankyo", "NonRcv", "N");
    InputWindow& a = logA();
    const struct {
        const char* call;
        const char* status;
        std::size_t rows;
        bool shown;
    } cases[] = {
        // JA1ABC/3 shares the base callsign; JA1ABCD (same 6 characters) does not.
        {"JA1ABC", "@５回目のＱＳＯです（QSL:1枚受領)", 4, true},
        {"JA1ABCD", "@２回目のＱＳＯです（QSL未受領)", 1, true},
        {"JA2XYZ", "@２回目のＱＳＯです（QSL未受領)", 1, true}, // 'N' is the not-received mark
        {"JA9NEW", "１ｓｔ－ＱＳＯです", 0, false},
    };
    for (const auto& c : cases) {
        a.ClrBtnClick(nullptr);
        if (QString::fromLatin1(c.call) != QStringLiteral("JA9NEW")) {
            ASSERT_TRUE(lookup(a, c.call)) << c.call;
        } else {
            a.CallsEd->setText(QStringLiteral("JA9NEW"));
            EXPECT_EQ(a.LookUpCallsign(true), false);
            QSignalSpy spy(ThePreviousQsoList.data(), &PreviousQsoList::FillFinished);
            settle(spy, 0);
        }
        EXPECT_EQ(status(a), sj(c.status)) << c.call;
        EXPECT_EQ(ThePreviousQsoList->Rows().size(), c.rows) << c.call;
        EXPECT_EQ(ThePreviousQsoList->isVisible(), c.shown) << c.call;
    }
    EXPECT_EQ(LogBusy, 0);
    // The call history has the newest first, no duplicates.
    ASSERT_GE(a.CallBox->count(), 4);
    EXPECT_EQ(a.CallBox->item(0)->text(), QStringLiteral("JA9NEW"));
    EXPECT_EQ(a.CallBox->item(3)->text(), QStringLiteral("JA1ABC"));
}

TEST_F(PrevQsoTest, ReverseOrderAndTitle)
{
    makeEntries(kLog);
    InputWindow& a = logA();
    ASSERT_TRUE(lookup(a, "JA1ABC"));
    auto forward = ThePreviousQsoList->Rows();
    // The index lists JA1ABC/3 (record 4) after every JA1ABC; the newest is still last.
    EXPECT_EQ(forward, (std::vector<int>{1, 3, 4, 6}));
    EXPECT_TRUE(ThePreviousQsoList->windowTitle().startsWith(QString::fromUtf8("JA1ABC局との交信（過去4回）")))
        << ThePreviousQsoList->windowTitle().toStdString();
    ThePreviousQsoList->N8->setChecked(true);
    ASSERT_TRUE(lookup(a, "JA1ABC"));
    auto reverse = ThePreviousQsoList->Rows();
    std::reverse(reverse.begin(), reverse.end());
    EXPECT_EQ(reverse, forward) << "reverse order: the newest first";
}

TEST_F(PrevQsoTest, NameCopyFollowsTheOption)
{
    makeEntries(kLog);
    const struct {
        const char* kset;
        const char* qcount;
        const char* before;
        const char* after;
    } cases[] = {
        {"1", "0,0,0", "", "Ichiro"}, // checked: the last QSO's name
        {"1", "0,0,0", "Typed", "Ichiro"}, {"0", "0,32,0", "", "Ichiro"}, // grey: only into an empty Name
        {"0", "0,32,0", "Typed", "Typed"}, {"0", "0,0,0", "", ""}, // off
    };
    for (const auto& c : cases) {
        setting("Kankyo", "KSet", c.kset);
        setting("Kankyo", "QCount", c.qcount);
        InputWindow& a = logA();
        a.NameEd->setText(QString::fromLatin1(c.before));
        ASSERT_TRUE(lookup(a, "JA1ABC"));
        EXPECT_EQ(a.NameEd->text().toStdString(), c.after) << c.kset << " " << c.qcount << " " << c.before;
        main->close();
        EndProgram(std::move(main));
    }
}

TEST_F(PrevQsoTest, ALookupStartedDuringAFillLeavesOnlyItsOwnRows)
{
    std::vector<Entry> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back({"JA1ABC"});
    many.push_back({"JA2XYZ", ' ', "Jiro"});
    makeEntries(many);
    setting("Kankyo", "KSet", "1");
    InputWindow& a = logA();
    PreviousQsoList::SliceNs = 0; // 64 records a slice
    QSignalSpy spy(ThePreviousQsoList.data(), &PreviousQsoList::FillFinished);
    a.CallsEd->setText(QStringLiteral("JA1ABC"));
    a.LookUpCallsign(true);
    ASSERT_TRUE(ThePreviousQsoList->Filling());
    // One slice of the long fill, then the operator enters another station.
    QApplication::processEvents();
    a.ClrBtnClick(nullptr);
    a.CallsEd->setText(QStringLiteral("JA2XYZ"));
    a.LookUpCallsign(true);
    ASSERT_TRUE(settle(spy, 0));
    for (int i = 0; i < 50; ++i)
        QApplication::processEvents();
    EXPECT_EQ(spy.count(), 1) << "the superseded fill never finishes";
    EXPECT_EQ(listCalls(), std::vector<std::string>{"JA2XYZ"});
    EXPECT_EQ(status(a), sj("@２回目のＱＳＯです（QSL未受領)"));
    EXPECT_EQ(a.NameEd->text(), QStringLiteral("Jiro")) << "no name of the first station";
}

TEST_F(PrevQsoTest, ClearDuringAFillLeavesTheListEmpty)
{
    std::vector<Entry> many(3000, Entry{"JA1ABC"});
    makeEntries(many);
    setting("Kankyo", "KSet", "1");
    InputWindow& a = logA();
    PreviousQsoList::SliceNs = 0; // 64 records a slice
    QSignalSpy spy(ThePreviousQsoList.data(), &PreviousQsoList::FillFinished);
    a.CallsEd->setText(QStringLiteral("JA1ABC"));
    a.LookUpCallsign(true);
    QApplication::processEvents();
    ThePreviousQsoList->Clear();
    a.ClrBtnClick(nullptr);
    for (int i = 0; i < 200; ++i)
        QApplication::processEvents();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(ThePreviousQsoList->Model->rowCount(), 0);
    EXPECT_TRUE(a.NameEd->text().isEmpty());
    EXPECT_FALSE(ThePreviousQsoList->Filling());
}

// The FT8 link waits on the running flag and the main window's signal
// before it saves: both must say when a fill stops, however it stops.
TEST_F(PrevQsoTest, TheMainWindowTellsWhenTheFillStops)
{
    std::vector<Entry> many(1000, Entry{"JA1ABC"});
    makeEntries(many);
    InputWindow& a = logA();
    ASSERT_TRUE(MainWindow::PrevQsoFillRunning);
    EXPECT_FALSE(MainWindow::PrevQsoFillRunning()) << "nothing runs before a lookup";
    PreviousQsoList::SliceNs = 0; // 64 records a slice
    QSignalSpy finished(main.get(), &MainWindow::PrevQsoFillFinished);
    for (const bool clear : {false, true}) {
        const int before = int(finished.count());
        a.CallsEd->setText(QStringLiteral("JA1ABC"));
        a.LookUpCallsign(true);
        EXPECT_TRUE(MainWindow::PrevQsoFillRunning()) << clear;
        QApplication::processEvents();
        EXPECT_TRUE(MainWindow::PrevQsoFillRunning()) << "one slice of 1000 records: " << clear;
        EXPECT_EQ(finished.count(), before) << clear;
        if (clear)
            ThePreviousQsoList->Clear();
        for (int i = 0; i < 1000 && finished.count() == before; ++i)
            QApplication::processEvents();
        EXPECT_EQ(finished.count(), before + 1) << clear;
        EXPECT_FALSE(MainWindow::PrevQsoFillRunning()) << clear;
    }
    // A clear with no fill running says nothing.
    const int before = int(finished.count());
    ThePreviousQsoList->Clear();
    EXPECT_EQ(finished.count(), before);
}

TEST_F(PrevQsoTest, NoSliceWhileTheLogIsBusyAndTheFlagIsKept)
{
    makeEntries(kLog);
    InputWindow& a = logA();
    QSignalSpy spy(ThePreviousQsoList.data(), &PreviousQsoList::FillFinished);
    LogBusy = 1; // a save is running
    a.CallsEd->setText(QStringLiteral("JA1ABC"));
    a.LookUpCallsign(true);
    EXPECT_EQ(LogBusy, 1) << "the lookup keeps the save's flag";
    for (int i = 0; i < 100; ++i)
        QApplication::processEvents();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(ThePreviousQsoList->Rows().empty());
    LogBusy = 0;
    EXPECT_TRUE(spy.wait(5000));
    EXPECT_EQ(ThePreviousQsoList->Rows().size(), 4u);
}

TEST_F(PrevQsoTest, UserListHitsFillEmptyItemsAndCycle)
{
    makeEntries(kLog);
    writeList("LogUser_U", "U.txt",
              "U list\r\nJA1ABC\t" + sj("山田") + "\t100110\t" + sj("千代田区") + "GL:PM95TQ\t" + sj("備考U") + "\r\n");
    const std::string pad(22, ' ');
    writeList("LogUser_V", "V.txt",
              "V list\r\n"
              "JA2XYZ\tname1\t2001\tNagoya" +
                  pad +
                  "3\tv one\r\n"
                  "JA2XYZ\tname2\t2002\tNagoya\tv two\r\n"
                  "JA2XYZ\tname3\t2003\tNagoya\tv three\r\n");
    InputWindow& a = logA();
    a.ListOptions[9] = true; // G-L
    ASSERT_TRUE(lookup(a, "JA1ABC"));
    EXPECT_EQ(a.PanelCount, 1);
    EXPECT_TRUE(a.Panel0->isVisible());
    EXPECT_EQ(toCp932(a.Panel0->text()), "U list" + sj("：備考U"));
    EXPECT_EQ(toCp932(a.NameEd->text()), sj("山田"));
    EXPECT_EQ(toCp932(a.QthEd->text()), sj("千代田区"));
    EXPECT_EQ(a.GlEd->text(), QStringLiteral("PM95TQ"));
    EXPECT_EQ(a.CodeEd->text(), QStringLiteral("100110"));
    EXPECT_FALSE(a.Timer1->isActive()) << "QSOs found: no warning";

    a.ClrBtnClick(nullptr);
    a.NameEd->setText(QStringLiteral("Mine"));
    a.CallsEd->setText(QStringLiteral("JA2XYZ"));
    QSignalSpy spy(ThePreviousQsoList.data(), &PreviousQsoList::FillFinished);
    a.LookUpCallsign(true);
    settle(spy, 0);
    EXPECT_EQ(a.NameEd->text(), QStringLiteral("Mine")) << "a hit never overwrites a filled item";
    EXPECT_TRUE(a.Panel1->isVisible());
    EXPECT_EQ(a.Speed1->text(), QStringLiteral("1/3"));
    std::vector<QString> seen;
    for (int i = 0; i < 3; ++i) {
        a.Speed1Click();
        seen.push_back(a.Speed1->text());
    }
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("2/3"), QStringLiteral("3/3"), QStringLiteral("1/3")}));
    EXPECT_EQ(LogBusy, 0);
}

TEST_F(PrevQsoTest, FirstQsoWithATextDataHitWarns)
{
    makeEntries(kLog);
    writeList("LogUser_V", "V.txt", "V list\r\nJA9NEW\tname\t2001\tNagoya\tv one\r\n");
    InputWindow& a = logA();
    a.CallsEd->setText(QStringLiteral("JA9NEW"));
    const int base = a.height();
    a.LookUpCallsign(true);
    EXPECT_EQ(a.PanelCount, 2) << "the hit's panel and the warning";
    EXPECT_EQ(a.height(), base + 2 * 26);
    EXPECT_TRUE(a.Timer1->isActive());
    EXPECT_EQ(a.Panel0->text(), QString::fromUtf8("ヒットした内容が正しいとは限りません！ あくまでも参考！"));
    a.Timer1Timer();
    EXPECT_EQ(a.Panel0->text(), QString::fromUtf8("1st-QSOなので「△△市の○○さんですね!?」など言わないこと！"));
    a.Timer1Timer();
    a.Timer1Timer();
    EXPECT_EQ(a.WarningTag, 0);
    const QImage shot = a.grab().toImage();
    EXPECT_EQ(shot.height(), a.height());
}

TEST_F(PrevQsoTest, ThreePanelsGrowTheWindowInTheirMarkColours)
{
    makeEntries(kLog);
    const std::string pad(22, ' ');
    writeList("LogUser_U", "U.txt", "U list\r\nJA1ABC\tname\t1001\tTokyo\tu note\r\n");
    writeList("LogUser_V", "V.txt", "V list\r\nJA1ABC\tname\t1001\tTokyo" + pad + "1\tv note\r\n");
    writeList("LogUser_W", "W.txt", "W list\r\nJA1ABC\tname\t1001\tTokyo" + pad + "2\tw note\r\n");
    InputWindow& a = logA();
    const int base = a.height();
    ASSERT_TRUE(lookup(a, "JA1ABC"));
    EXPECT_EQ(a.PanelCount, 3);
    EXPECT_EQ(a.height(), base + 3 * 26);
    const QImage shot = a.grab().toImage();
    ASSERT_EQ(shot.height(), base + 3 * 26);
    // Each panel is drawn in its mark's colour, one below the other.
    const QLabel* panels[3] = {a.Panel0, a.Panel1, a.Panel2};
    const char marks[3] = {' ', '1', '2'};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(panels[i]->y(), base + i * 26) << i;
        const QColor expected = ToQColor(static_cast<std::int32_t>(ColorOfDigit(marks[i])));
        EXPECT_EQ(shot.pixelColor(a.width() - 80, panels[i]->y() + 3).rgb(), expected.rgb()) << i;
    }
    a.ClrBtnClick(nullptr);
    EXPECT_EQ(a.PanelCount, 0);
    EXPECT_EQ(a.height(), base);
}

namespace {

// The heights LOG A takes while it runs.
class HeightLog : public QObject {
public:
    std::vector<int> Seen;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Resize)
            Seen.push_back(static_cast<QResizeEvent*>(e)->size().height());
        return false;
    }
};

} // namespace

TEST_F(PrevQsoTest, LogATakesItsNewHeightOnceALookupsSeeksAreOver)
{
    // Each height LOG A passes through is a whole repaint into a new buffer:
    // the lookup's pumps between the seeks must not show it shrinking and
    // growing panel by panel.
    makeEntries(kLog);
    writeList("LogUser_U", "U.txt", "U list\r\nJA1ABC\tname\t1001\tTokyo\tu note\r\nJA2XYZ\tname\t2001\tNagoya\tu\r\n");
    writeList("LogUser_V", "V.txt", "V list\r\nJA1ABC\tname\t1001\tTokyo\tv note\r\n");
    writeList("LogUser_W", "W.txt", "W list\r\nJA1ABC\tname\t1001\tTokyo\tw note\r\n");
    InputWindow& a = logA();
    const int base = a.height();
    HeightLog heights;
    a.installEventFilter(&heights);
    // F2 first (the window back to its base) or Enter again on another callsign.
    const struct {
        bool clearFirst;
        const char* call;
        int panels;
        std::vector<int> seen;
    } cases[] = {
        {true, "JA1ABC", 3, {base + 3 * 26}},
        {false, "JA1ABC", 3, {}},
        {false, "JA2XYZ", 1, {base + 26}},
        {false, "JA9NEW", 0, {base}},
        {true, "JA2XYZ", 1, {base + 26}},
        {false, "JA1ABC", 3, {base + 3 * 26}},
    };
    for (const auto& c : cases) {
        if (c.clearFirst) {
            a.ClrBtnClick(nullptr);
            QApplication::processEvents();
        }
        heights.Seen.clear();
        ASSERT_TRUE(lookup(a, c.call)) << c.call;
        QApplication::processEvents();
        EXPECT_EQ(a.PanelCount, c.panels) << c.call;
        EXPECT_EQ(a.height(), base + c.panels * 26) << c.call;
        EXPECT_EQ(heights.Seen, c.seen) << c.call;
    }

    // A clear inside a pump ends the lookup: the window back to its base.
    a.CallsEd->setText(QStringLiteral("JA1ABC"));
    QTimer::singleShot(0, &a, [&a] { a.ClrBtnClick(nullptr); });
    a.LookUpCallsign(true);
    QApplication::processEvents();
    EXPECT_EQ(a.PanelCount, 0);
    EXPECT_EQ(a.height(), base);
    a.removeEventFilter(&heights);
}

TEST_F(PrevQsoTest, TheProgramMakesTheListAsideBeforeTheFirstLookup)
{
    // The first Enter pays neither the list's making nor its first-use
    // costs: both come at idle after the start, with no window shown.
    makeEntries(kLog);
    start();
    QApplication::processEvents();
    ASSERT_TRUE(ThePreviousQsoList);
    PreviousQsoList* made = ThePreviousQsoList.data();
    EXPECT_FALSE(made->isVisible()) << "painted aside, not shown";
    main->LOG_AClick(0);
    QApplication::processEvents();
    ASSERT_TRUE(InputWindows[0]);
    ASSERT_TRUE(lookup(*InputWindows[0], "JA1ABC"));
    EXPECT_EQ(ThePreviousQsoList.data(), made);
    EXPECT_TRUE(made->isVisible());
    EXPECT_FALSE(made->testAttribute(Qt::WA_DontShowOnScreen)) << "on the screen when it comes up";
    EXPECT_FALSE(made->Rows().empty());
}

TEST_F(PrevQsoTest, ClearAndCloseEndTheOwnListAndTheProgramsEndKeepsItsLayout)
{
    makeEntries(kLog);
    InputWindow& a = logA();
    const auto dupWin = [this] { return main->MainAccess->ReadString("Config", "DupWin", "unset"); };
    ASSERT_TRUE(lookup(a, "JA1ABC"));
    ASSERT_TRUE(ThePreviousQsoList->isVisible());
    MainWindow::ClosePrevQsoList(1);
    EXPECT_TRUE(ThePreviousQsoList->isVisible()) << "another window's clear leaves the list";
    a.ClrBtnClick(nullptr);
    EXPECT_FALSE(ThePreviousQsoList->isVisible());
    EXPECT_EQ(dupWin(), "unset") << "written only at the program's end";

    ASSERT_TRUE(lookup(a, "JA1ABC"));
    ThePreviousQsoList->N8->setChecked(true);
    // Stored as the frame the operator sees.
    PlaceFrame(ThePreviousQsoList, 30, 40, 640, 300);
    ThePreviousQsoList->Qso2nd->setColumnWidth(3, 41);
    main->ClosingAccepted = 1;
    EXPECT_TRUE(a.FormCloseQuery());
    EXPECT_FALSE(ThePreviousQsoList->isVisible());
    const DupWinLayout l = ParseDupWin(dupWin());
    EXPECT_EQ(l.Left, 30);
    EXPECT_EQ(l.Top, 40);
    EXPECT_EQ(l.Width, 640);
    EXPECT_EQ(l.Height, 300);
    EXPECT_EQ(l.Widths[3], 41);
    EXPECT_TRUE(l.Reverse);
    EXPECT_TRUE(dupWin().ends_with(",2"));

    // A list never shown in this run leaves the stored layout alone.
    main->MainAccess->WriteString("Config", "DupWin", "unset");
    a.FormCloseQuery();
    EXPECT_EQ(dupWin(), "unset");
}

TEST_F(PrevQsoTest, ListCommandsReachTheEditWindowAndTheMainGrid)
{
    makeEntries(kLog);
    InputWindow& a = logA();
    TheEnvSettings.KSet31 = true; // the main grid follows the last QSO
    ASSERT_TRUE(lookup(a, "JA1ABC"));
    ASSERT_EQ(ThePreviousQsoList->Rows(), (std::vector<int>{1, 3, 4, 6}));
    EXPECT_EQ(main->VwrGrid1->Row(), main->ViewerRowOf(6));

    const struct {
        const char* action;
        int row;
        int record;
    } cases[] = {
        {"N10", 1, 3},
        {"N11", 0, 1},
        {"N10", 3, 6},
        {"N11", 2, 4},
    };
    for (const auto& c : cases) {
        ThePreviousQsoList->Qso2nd->setCurrentIndex(ThePreviousQsoList->Model->index(c.row, 1));
        auto* act = ThePreviousQsoList->findChild<QAction*>(QString::fromLatin1(c.action));
        ASSERT_TRUE(act) << c.action;
        act->trigger();
        if (std::string(c.action) == "N10") {
            InputWindow* e = InputWindows[kEditWindowNo];
            ASSERT_TRUE(e);
            EXPECT_TRUE(e->isVisible());
            EXPECT_EQ(e->EditRecordNo, c.record);
            EXPECT_EQ(e->EditSource, 16);
            EXPECT_EQ(toCp932(e->CallsEd->text().trimmed()), kLog[std::size_t(c.record - 1)].call) << c.record;
        } else {
            EXPECT_EQ(main->VwrGrid1->Row(), main->ViewerRowOf(c.record)) << c.record;
        }
    }
    TheEnvSettings.KSet31 = false;
}

TEST_F(PrevQsoTest, TheFillReachesTheStationsOtherWindows)
{
    makeEntries(kLog, {{"1001", {34, 41, 0, 135, 30, 0}}});
    InputWindow& a = logA();
    std::vector<std::string> memos, matrices;
    std::vector<int> dxWindows;
    std::string images1, images2;
    int imageFlags = 0;
    MainWindow::LoadMemoText = [&](int, const std::string& s, bool) {
        memos.push_back(s);
        return true;
    };
    MainWindow::ShowQslImages = [&](const std::string& p1, const std::string& p2, int flags) {
        images1 = p1;
        images2 = p2;
        imageFlags = flags;
    };
    MainWindow::FindDxEntity = [&](int w) { dxWindows.push_back(w); };
    InputWindow::ShowBandMatrix = [&](const std::string& code) { matrices.push_back(code); };
    TheEnvSettings.KSet12 = true;
    TheEnvSettings.JpgPath = "/qsl/jpg";
    TheEnvSettings.KSet8 = false;
    TheEnvSettings.nQSL = "/qsl/e";
    TheEnvSettings.KSet30 = true;
    a.CodeEd->setText(QStringLiteral("1001"));
    ASSERT_TRUE(lookup(a, "JA1ABC/3"));
    // Looked up by the base callsign.
    EXPECT_EQ(memos, (std::vector<std::string>{"1001", "JA1ABC"}));
    EXPECT_EQ(images1, "/qsl/jpg/JA1ABC_*.jpg");
    EXPECT_EQ(images2, "") << "its option is off";
    EXPECT_EQ(imageFlags, 3);
    EXPECT_EQ(matrices, (std::vector<std::string>{"1001"}));
    EXPECT_TRUE(dxWindows.empty());

    // A DX station without the QTH copy: the DX-entity display of this window.
    a.ClrBtnClick(nullptr);
    a.DxChk->setChecked(true);
    ASSERT_TRUE(lookup(a, "JA2XYZ"));
    EXPECT_EQ(dxWindows, (std::vector<int>{0}));
    // A station changed during the fill gets none of it.
    memos.clear();
    a.ClrBtnClick(nullptr);
    QSignalSpy spy(ThePreviousQsoList.data(), &PreviousQsoList::FillFinished);
    a.CallsEd->setText(QStringLiteral("JA2XYZ"));
    a.LookUpCallsign(true);
    a.CallsEd->setText(QStringLiteral("JA9NEW"));
    settle(spy, 0);
    EXPECT_TRUE(memos.empty());
    EXPECT_EQ(dxWindows.size(), 1u);

    MainWindow::LoadMemoText = nullptr;
    MainWindow::ShowQslImages = nullptr;
    MainWindow::FindDxEntity = nullptr;
    InputWindow::ShowBandMatrix = nullptr;
    TheEnvSettings.KSet12 = TheEnvSettings.KSet30 = false;
    TheEnvSettings.JpgPath.clear();
    TheEnvSettings.nQSL.clear();
}

TEST_F(PrevQsoTest, MoreThanTwentyThousandQsosListTheNewestAndCountOn)
{
    std::vector<Entry> log(20'005, Entry("JA1ABC"));
    log.front().name = "Oldest";
    log.back().name = "Newest";
    makeEntries(log);
    InputWindow& a = logA();
    TheEnvSettings.KSet1 = true; // the name of the last QSO is copied
    const bool found = lookup(a, "JA1ABC");
    TheEnvSettings.KSet1 = false;
    ASSERT_TRUE(found);
    ASSERT_EQ(ThePreviousQsoList->Rows().size(), 20'000u);
    // The index orders one callsign by date and time: the fixture's five
    // QSOs at 12:00 are the oldest and drop out.
    std::vector<int> dropped;
    const std::vector<int>& rows = ThePreviousQsoList->Rows();
    for (int rec = 1, k = 0; rec <= 20'005; ++rec)
        if (k < int(rows.size()) && rows[std::size_t(k)] == rec)
            ++k;
        else
            dropped.push_back(rec);
    EXPECT_EQ(dropped, (std::vector<int>{1, 61, 121, 181, 241}));
    EXPECT_EQ(ThePreviousQsoList->Rows().back(), 20'005);
    EXPECT_EQ(ThePreviousQsoList->Total(), 20'005);
    EXPECT_EQ(status(a), QsoNumberStatus(20'006, 0)) << "the total counts on past the list";
    EXPECT_TRUE(ThePreviousQsoList->windowTitle().contains(QStringLiteral("20005")))
        << ThePreviousQsoList->windowTitle().toStdString();
    EXPECT_EQ(a.NameEd->text(), QStringLiteral("Newest"));
}

// Callsigns sharing their first six characters count apart, also past the
// list's 20,000 rows: JA1ABCD is one QSO however often JA1ABC was worked,
// and JA1ABCD takes no row from JA1ABC (JA1ABC/3 counts with JA1ABC).
TEST_F(PrevQsoTest, CallsignsSharingSixCharactersCountApart)
{
    std::vector<Entry> log(20'000, Entry("JA1ABC"));
    log.emplace_back("JA1ABCD");
    log.emplace_back("JA1ABC/3");
    makeEntries(log);
    InputWindow& a = logA();
    const struct {
        const char* call;
        int total, number;
        std::size_t rows;
    } cases[] = {
        {"JA1ABCD", 1, 2, 1},
        {"JA1ABC", 20'001, 20'002, 20'000},
        {"JA1ABCD", 1, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        a.ClrBtnClick(nullptr);
        ASSERT_TRUE(lookup(a, c.call));
        EXPECT_EQ(ThePreviousQsoList->Total(), c.total);
        EXPECT_EQ(ThePreviousQsoList->Rows().size(), c.rows);
        EXPECT_EQ(status(a), QsoNumberStatus(c.number, 0));
        EXPECT_TRUE(ThePreviousQsoList->windowTitle().contains(QStringLiteral("（過去%1回）").arg(c.total)))
            << ThePreviousQsoList->windowTitle().toStdString();
    }
    EXPECT_EQ(ThePreviousQsoList->Rows(), std::vector<int>{20'001});
}

// The call texts, images and bearing the fill opens, by the entered code
// and by callsign: only a code the master data knows has a text, only a
// domestic one (below '5') a bearing, and file names never hold '/'.
TEST_F(PrevQsoTest, StationWindowsByCodeAndDxCallsign)
{
    makeEntries(
        {{"JA1ABC"}, {"JA1ABC/3"}, {"KH6/JA1ABC"}, {"JA1ABC/3"}},
        {{"1001", {34, 41, 0, 135, 30, 0}}, {"100101", {34, 40, 0, 135, 29, 0}}, {"5001", {21, 18, 0, 157, 50, 0}}});
    InputWindow& a = logA();
    std::vector<std::string> memos;
    std::string images;
    MainWindow::LoadMemoText = [&](int, const std::string& s, bool) {
        memos.push_back(s);
        return true;
    };
    MainWindow::ShowQslImages = [&](const std::string& p1, const std::string&, int) { images = p1; };
    TheEnvSettings.KSet12 = true;
    TheEnvSettings.JpgPath = "/qsl/jpg/";
    TheEnvSettings.KSet22 = true;
    TheEnvSettings.Glid = {139, 41, 0, 35, 41, 0, 1};
    // version: the QSO table's state byte; with 3 even a DX station goes by its base callsign.
    const struct {
        const char* call;
        bool dx;
        int version;
        const char* code;
        std::vector<std::string> memos;
        bool bearing;
    } cases[] = {
        {"JA1ABC", false, 3, "1001", {"1001", "JA1ABC"}, true},
        {"JA1ABC", false, 3, "100101", {"100101", "JA1ABC"}, true},
        {"JA1ABC", false, 3, "100", {"JA1ABC"}, false}, // a prefix of a code is no code
        {"JA1ABC", false, 3, "9999", {"JA1ABC"}, false}, // not in the master data
        {"JA1ABC", false, 3, "5001", {"5001", "JA1ABC"}, false}, // a DX entity: its own display
        {"JA1ABC", false, 3, "", {"JA1ABC"}, false},
        {"JA1ABC/3", false, 26, "", {"JA1ABC"}, false}, // by the base callsign
        {"JA1ABC/3", true, 3, "", {"JA1ABC"}, false},
        {"JA1ABC/3", true, 26, "", {"JA1ABC-3"}, false}, // a DX station goes whole
        {"KH6/JA1ABC", true, 26, "1001", {"1001", "KH6-JA1ABC"}, true},
    };
    const std::string logMaster(LOG.Master.Code, 6);
    const auto version = LOG.QsoDbf.Version;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.code + (c.dx ? " dx " : " ") + std::to_string(c.version));
        LOG.QsoDbf.Version = std::uint8_t(c.version);
        a.ClrBtnClick(nullptr);
        a.DxChk->setChecked(c.dx);
        a.CodeEd->setText(QString::fromLatin1(c.code));
        memos.clear();
        images.clear();
        ASSERT_TRUE(lookup(a, c.call));
        EXPECT_EQ(memos, c.memos);
        EXPECT_EQ(images, "/qsl/jpg/" + c.memos.back() + "_*.jpg");
        EXPECT_EQ(!a.IchiLbl->text().isEmpty(), c.bearing) << a.IchiLbl->text().toStdString();
    }
    LOG.QsoDbf.Version = version;
    EXPECT_EQ(std::string(LOG.Master.Code, 6), logMaster) << "LOG's master record is left alone";
    MainWindow::LoadMemoText = nullptr;
    MainWindow::ShowQslImages = nullptr;
    TheEnvSettings.KSet12 = TheEnvSettings.KSet22 = false;
    TheEnvSettings.JpgPath.clear();
    TheEnvSettings.Glid = {};
}

// In the edit window the list takes nothing into the record: the six
// taking commands are grey there and come back for a LOG window.
TEST_F(PrevQsoTest, TakingCommandsAreGreyForTheEditWindow)
{
    makeEntries(kLog);
    InputWindow& a = logA();
    const auto enabled = [] {
        std::string s;
        for (const char* name : {"N1", "N2", "N3", "N4", "N5", "N6", "N10", "N11", "N7", "N8", "N9"})
            s += ThePreviousQsoList->findChild<QAction*>(QString::fromLatin1(name))->isEnabled() ? '1' : '0';
        return s;
    };
    QSignalSpy spy(ThePreviousQsoList.data(), &PreviousQsoList::FillFinished);
    MainWindow::StartPrevQsoSearch({kEditWindowNo, "JA1ABC", "JA1ABC", false, false});
    ASSERT_TRUE(settle(spy, 0));
    EXPECT_EQ(enabled(), "00000011111");
    // Ctrl+N on the list does nothing then.
    a.NameEd->clear();
    ThePreviousQsoList->Qso2nd->setCurrentIndex(ThePreviousQsoList->Model->index(0, 1));
    ThePreviousQsoList->findChild<QAction*>(QStringLiteral("N2"))->trigger();
    EXPECT_TRUE(a.NameEd->text().isEmpty());
    ASSERT_TRUE(lookup(a, "JA1ABC"));
    EXPECT_EQ(enabled(), "11111111111");
}

// The list, asked for as a dupe check, comes forward after its fill; else
// the input window keeps the operator.
TEST_F(PrevQsoTest, TheFocusGoesWhereTheLookupAsked)
{
    makeEntries(kLog);
    InputWindow& a = logA();
    a.show();
    QSignalSpy spy(ThePreviousQsoList.data(), &PreviousQsoList::FillFinished);
    a.CallsEd->setText(QStringLiteral("JA1ABC"));
    a.Dup1Click();
    ASSERT_TRUE(settle(spy, 0));
    EXPECT_TRUE(active(ThePreviousQsoList.data()));
    ASSERT_TRUE(lookup(a, "JA1ABC"));
    EXPECT_TRUE(active(&a));
}

// The list never keeps the keyboard it was not asked to take: it shows as a
// tool window without activation, and when a window manager activates it
// anyway after the fill, LOG A gets the keyboard back and the next keys
// land in LOG A, not in the list's row search.
TEST_F(PrevQsoTest, TheListShownAfterALookupLeavesTheKeysToLogA)
{
    makeEntries(kLog);
    InputWindow& a = logA();
    a.show();
    ASSERT_TRUE(active(&a));
    EXPECT_TRUE(ThePreviousQsoList->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(ThePreviousQsoList->windowType(), Qt::Tool);
    // What the window manager does when the list is mapped.
    QObject::connect(ThePreviousQsoList.data(), &PreviousQsoList::FillFinished, ThePreviousQsoList.data(),
                     [] { ThePreviousQsoList->activateWindow(); });
    ASSERT_TRUE(lookup(a, "JA1ABC"));
    ASSERT_TRUE(ThePreviousQsoList->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &a; }, 2000));
    a.Items[4]->clear();
    a.FocusItemAt(4, 0);
    QWidget* keys = QApplication::focusWidget();
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->window(), &a);
    QTest::keyClicks(keys, QStringLiteral("579"));
    EXPECT_TRUE(a.Items[4]->text().contains(QStringLiteral("579"))) << a.Items[4]->text().toStdString();
}

// The watch-data window's lines: the station's newest entry is one more
// row "######" in red, after the QSOs (first in reverse order); a station
// only heard shows that row alone. Without the window nothing shows.
TEST_F(PrevQsoTest, WatchEntryRows)
{
    makeEntries(kLog);
    setting("Kankyo", "NonRcv", "N");
    InputWindow& a = logA();
    const std::string longName = sj("渡辺渡辺渡辺渡辺"); // 16 bytes into a 12-byte Name
    std::vector<std::string> watch = {
        "JA9NEW,24/05/01,10:00J,599,599,7.026,CW,2001,PM86,,old,Kanazawa,,,0,",
        "JA1ABC,24/05/02,10:10J,599,599,7.026,CW,100110,PM95,,Heard,Chiyoda,wr1,wr2,8,",
        "JA9NEW,24/05/03,10:20J,599,599,7.026,CW,2002,PM86,," + longName + ",Komatsu,,,0,",
    };
    int asked = 0;
    MainWindow::WatchLines = [&] {
        ++asked;
        return watch;
    };
    const auto column0 = [](int row) { return ThePreviousQsoList->Model->index(row, 0).data().toString(); };

    ASSERT_TRUE(lookup(a, "JA1ABC"));
    EXPECT_EQ(status(a), sj("@５回目のＱＳＯです（QSL:1枚受領)")) << "the watch row is no QSO";
    ASSERT_EQ(ThePreviousQsoList->Model->rowCount(), 5);
    EXPECT_EQ(column0(4), QStringLiteral("######"));
    EXPECT_EQ(ThePreviousQsoList->Model->index(4, 11).data().toString(), QStringLiteral("Heard"));
    EXPECT_EQ(ThePreviousQsoList->Model->index(4, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_NE(ThePreviousQsoList->Model->index(3, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    // Its entry goes into the window like a QSO's; it has no record to edit.
    a.NameEd->clear();
    a.Rmk1Ed->clear();
    ThePreviousQsoList->Qso2nd->setCurrentIndex(ThePreviousQsoList->Model->index(4, 1));
    EXPECT_FALSE(ThePreviousQsoList->N10->isEnabled());
    ThePreviousQsoList->TakeRow(4, 0);
    EXPECT_EQ(a.NameEd->text(), QStringLiteral("Heard"));
    EXPECT_EQ(a.CodeEd->text(), QStringLiteral("100110"));
    EXPECT_EQ(a.Rmk1Ed->text(), QStringLiteral("wr1"));
    ThePreviousQsoList->Qso2nd->setCurrentIndex(ThePreviousQsoList->Model->index(3, 1));
    EXPECT_TRUE(ThePreviousQsoList->N10->isEnabled());

    // Drawn in red: the row's number cell holds red pixels, a QSO row's none.
    ThePreviousQsoList->resize(900, 300);
    QApplication::processEvents();
    const QImage shot = ThePreviousQsoList->Qso2nd->viewport()->grab().toImage();
    const auto redIn = [&shot](const QRect& r) {
        for (int y = r.top(); y <= r.bottom() && y < shot.height(); ++y)
            for (int x = r.left(); x <= r.right() && x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(redIn(ThePreviousQsoList->Qso2nd->visualRect(ThePreviousQsoList->Model->index(4, 0))));
    EXPECT_FALSE(redIn(ThePreviousQsoList->Qso2nd->visualRect(ThePreviousQsoList->Model->index(3, 0))));

    ThePreviousQsoList->N8->setChecked(true);
    ASSERT_TRUE(lookup(a, "JA1ABC"));
    EXPECT_EQ(column0(0), QStringLiteral("######")) << "first in reverse order";
    EXPECT_EQ(ThePreviousQsoList->Rows().size(), 5u);
    ThePreviousQsoList->N8->setChecked(false);

    // Only heard: the newest entry alone, its Name cut whole characters.
    a.ClrBtnClick(nullptr);
    ASSERT_TRUE(lookup(a, "JA9NEW"));
    EXPECT_EQ(status(a), sj("１ｓｔ－ＱＳＯです"));
    EXPECT_TRUE(ThePreviousQsoList->isVisible());
    EXPECT_EQ(toCp932(ThePreviousQsoList->windowTitle()), sj("ワッチデータのみ"));
    ASSERT_EQ(ThePreviousQsoList->Model->rowCount(), 1);
    EXPECT_EQ(column0(0), QStringLiteral("######"));
    EXPECT_EQ(toCp932(ThePreviousQsoList->Model->index(0, 11).data().toString()), sj("渡辺渡辺渡辺"));
    EXPECT_EQ(ThePreviousQsoList->Model->index(0, 12).data().toString(), QStringLiteral("Komatsu"));

    // Neither QSOs nor watch entries: the list goes.
    a.ClrBtnClick(nullptr);
    ASSERT_TRUE(lookup(a, "JA8ZZZ"));
    EXPECT_FALSE(ThePreviousQsoList->isVisible());
    EXPECT_EQ(ThePreviousQsoList->Model->rowCount(), 0);
    EXPECT_GE(asked, 4);

    // Without the watch window nothing of it shows.
    MainWindow::WatchLines = nullptr;
    a.ClrBtnClick(nullptr);
    ASSERT_TRUE(lookup(a, "JA9NEW"));
    EXPECT_FALSE(ThePreviousQsoList->isVisible());
    EXPECT_EQ(ThePreviousQsoList->Model->rowCount(), 0);
    ASSERT_TRUE(lookup(a, "JA1ABC"));
    EXPECT_EQ(ThePreviousQsoList->Model->rowCount(), 4);
}

// Tab (let go) and F2-F12 on the list give the keyboard back to the input
// window's current item; Tab does not move between the list's cells.
TEST_F(PrevQsoTest, TabAndFunctionKeysGoBackToTheInputWindow)
{
    makeEntries(kLog);
    InputWindow& a = logA();
    a.show();
    const struct {
        Qt::Key key;
        bool release;
    } cases[] = {
        {Qt::Key_Tab, true},
        {Qt::Key_F2, false},
        {Qt::Key_F12, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        QSignalSpy spy(ThePreviousQsoList.data(), &PreviousQsoList::FillFinished);
        a.CallsEd->setText(QStringLiteral("JA1ABC"));
        a.Dup1Click();
        ASSERT_TRUE(settle(spy, 0));
        ASSERT_TRUE(active(ThePreviousQsoList.data()));
        a.FocusItem = 11;
        ThePreviousQsoList->Qso2nd->setCurrentIndex(ThePreviousQsoList->Model->index(1, 2));
        if (c.release) {
            QTest::keyPress(ThePreviousQsoList->Qso2nd, c.key);
            EXPECT_EQ(ThePreviousQsoList->Qso2nd->currentIndex().column(), 2) << "Tab moves no cell";
            QTest::keyRelease(ThePreviousQsoList->Qso2nd, c.key);
        } else {
            QTest::keyPress(ThePreviousQsoList->Qso2nd, c.key);
        }
        EXPECT_TRUE(active(&a));
        EXPECT_EQ(QApplication::focusWidget(), a.NameEd);
    }
}

// The list's edit command, the first time after the start and after an
// earlier edit: the record's date and time shown, an unchanged save keeps it.
TEST_F(PrevQsoTest, TheEditCommandShowsTheStampAndAnUnchangedSaveKeepsTheRecord)
{
    makeEntries(kLog);
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first edit after the start" : "after an earlier edit");
        InputWindow& a = logA();
        InputWindow* e = InputWindows[kEditWindowNo];
        ASSERT_TRUE(e);
        if (!first) {
            main->VwrGrid1DblClick(2, 1);
            ASSERT_TRUE(e->isVisible());
            e->close();
        }
        ASSERT_TRUE(lookup(a, "JA1ABC"));
        ASSERT_EQ(ThePreviousQsoList->Rows(), (std::vector<int>{1, 3, 4, 6}));
        edittest::RoundTrip trip(3);
        ThePreviousQsoList->Qso2nd->setCurrentIndex(ThePreviousQsoList->Model->index(1, 1));
        ThePreviousQsoList->findChild<QAction*>(QStringLiteral("N10"))->trigger();
        ASSERT_TRUE(e->isVisible());
        trip.saveUnchanged(*e);
        e->close();
        trip.expectKept();
        main->close();
        EndProgram(std::move(main));
    }
}
