// A QSO the decoder logged, saved at once by the FT8 link: the save waits
// for the previous-QSO list's fill, which runs on in slices over a log
// holding the station many times, and is dropped when the entry is cleared,
// its window closed or another transfer comes first.
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "core/EnvSettings.h"
#include "ft8/Ft8Window.h"
#include "tests/core/test_main_window_fixture.h"
#include "lookup/PreviousQsoList.h"

#include <QSignalSpy>

using namespace gridtest;

namespace {

constexpr int kSaveAtOnce = 204 - 0x0040 + 0x0200;

class Ft8TransferWait : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        RegisterPrevQsoList();
        std::vector<Qso> log(3000, Qso{"K1ABC"});
        log.push_back({"JA1ZZZ"});
        makeLog(log);
        QFile all(dir("data/ALL.TXT"));
        ASSERT_TRUE(all.open(QIODevice::WriteOnly));
        all.write("231015_123445     7.026 Rx FT8    -10  0.1 1234 CQ K1ABC FN42\n");
        all.close();
        appendLog("2024-03-30,10:00:00,2024-03-30,10:01:00,W1OLD,FN42,7.074,FT8,-01,-02\n");
        setting("WSJT", "AllTxt", toCp932(dir("data/ALL.TXT")));
        setting("WSJT", "Check", std::to_string(kSaveAtOnce));
        setting("WSJT", "UDPport", "0");
        start();
        ThePreviousQsoList = new PreviousQsoList(main.get());
        main->LOG_AClick(0);
        QApplication::processEvents();
        a = InputWindows[0];
        ASSERT_TRUE(a);
        main->ALL1Click();
        win = main->Ft8Win;
        ASSERT_TRUE(win);
        win->Timer1->stop(); // ticks are driven here
        win->Timer1Timer(); // the first look only notes the log's end
        PreviousQsoList::SliceNs = 0; // a few dozen records a slice
        records = LOG.RecordCount();
    }
    void TearDown() override
    {
        if (main) {
            main->close();
            EndProgram(std::move(main));
        }
        PreviousQsoList::SliceNs = PreviousQsoList::kSliceNs;
        MainWindow::StartPrevQsoSearch = nullptr;
        MainWindow::ClosePrevQsoList = nullptr;
        MainWindow::PreparePrevQsoList = nullptr;
        MainWindow::PrevQsoFillRunning = nullptr;
        GridTest::TearDown();
    }
    void appendLog(const char* line)
    {
        QFile f(dir("data/wsjtx.log"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(line);
    }
    // Runs the event loop until the fill has ended (bounded).
    bool fillEnds()
    {
        for (int i = 0; i < 20000 && MainWindow::PrevQsoFillRunning(); ++i)
            QApplication::processEvents();
        // What the end set off runs in the turns after it.
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
        return !MainWindow::PrevQsoFillRunning();
    }
    std::string lastCall()
    {
        auto q = std::make_unique<QsoRecord>();
        EXPECT_EQ(ZVK_readv(&LOG, LOG.RecordCount(), q.get()), 0);
        return enginetest::trim(std::string(q->Call, sizeof q->Call).c_str());
    }

public:
    InputWindow* a = nullptr;
    Ft8Window* win = nullptr;
    int records = 0;
};

} // namespace

TEST_F(Ft8TransferWait, SavesOnlyOnceTheFillHasEnded)
{
    TheEnvSettings.KSet13 = true;
    QSignalSpy finished(main.get(), &MainWindow::PrevQsoFillFinished);
    appendLog("2024-03-31,12:00:00,2024-03-31,12:01:00,K1ABC,FN42,7.074100,FT8,-10,-05\n");
    win->Timer1Timer();
    EXPECT_EQ(a->CallsEd->text(), QStringLiteral("K1ABC"));
    ASSERT_TRUE(MainWindow::PrevQsoFillRunning()) << "the fill must take several slices here";
    EXPECT_EQ(LOG.RecordCount(), records) << "saved before the lookup ended";
    QApplication::processEvents();
    EXPECT_EQ(LOG.RecordCount(), records);
    ASSERT_TRUE(fillEnds());
    EXPECT_EQ(finished.count(), 1);
    ASSERT_EQ(LOG.RecordCount(), records + 1);
    EXPECT_EQ(lastCall(), "K1ABC");
    EXPECT_TRUE(TheEnvSettings.KSet13);
    EXPECT_TRUE(watch_->texts.empty()) << "saved at once, unasked";
}

TEST_F(Ft8TransferWait, AClearACloseOrAnotherTransferDropsTheWait)
{
    const struct {
        const char* what;
        std::function<void(Ft8TransferWait&)> meanwhile;
        int saved; // records the whole run adds
    } cases[] = {
        {"clear", [](Ft8TransferWait& t) { t.a->ClrBtnClick(nullptr); }, 0},
        {"close", [](Ft8TransferWait& t) { t.a->close(); }, 0},
        // The forced transfer of the line before replaces the entry; only it is saved.
        {"another transfer",
         [](Ft8TransferWait& t) {
             t.a->Idle = 1;
             EXPECT_TRUE(t.win->TransferWsjtxLogQso(1));
         },
         1},
        {"nothing", [](Ft8TransferWait&) {}, 1},
    };
    int lines = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        a->ClrBtnClick(nullptr);
        a->Idle = 1;
        const int before = LOG.RecordCount();
        appendLog(++lines % 2 ? "2024-03-31,12:00:00,2024-03-31,12:01:00,K1ABC,FN42,7.074,FT8,-10,-05\n"
                              : "2024-03-31,12:02:00,2024-03-31,12:03:00,K1ABC,FN42,7.074,FT8,-11,-06\n");
        win->Timer1Timer();
        ASSERT_TRUE(MainWindow::PrevQsoFillRunning());
        c.meanwhile(*this);
        ASSERT_TRUE(fillEnds());
        EXPECT_EQ(LOG.RecordCount(), before + c.saved);
        if (!a->isVisible())
            main->LOG_AClick(0);
    }
}
