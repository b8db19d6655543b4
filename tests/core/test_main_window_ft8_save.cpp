// QSOs the decoder logged, carried into LOG A and saved by the FT8 link over
// a real log: the time zone by the window's rule and DX mark on a month's
// and a year's last day, and the three save choices with KSet13.
#include "test_main_window_fixture.h"

#include "core/EnvSettings.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "ft8/Ft8Window.h"

#include <QCheckBox>

using namespace gridtest;

namespace {

class Ft8Save : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        makeLog({{"JA1ZZZ", "24/05/01"}});
        QFile all(dir("data/ALL.TXT"));
        ASSERT_TRUE(all.open(QIODevice::WriteOnly));
        all.write("231015_123445     7.026 Rx FT8    -10  0.1 1234 CQ K1ABC FN42\n");
        all.close();
        appendLog("2024-03-30,10:00:00,2024-03-30,10:01:00,W1OLD,FN42,7.074,FT8,-01,-02\n");
        setting("WSJT", "AllTxt", toCp932(dir("data/ALL.TXT")));
        setting("WSJT", "UDPport", "0");
        start();
        main->ALL1Click();
        win = main->Ft8Win;
        ASSERT_TRUE(win);
        win->Timer1->stop();
        win->Timer1Timer(); // the first look
        // LOG A shown first: its settings (the time-zone rule among them) are read at its show.
        main->LOG_AClick(0);
        QApplication::processEvents();
        a = InputWindows[0];
        ASSERT_TRUE(a);
    }
    void TearDown() override
    {
        TheEnvSettings.KSet13 = false;
        GridTest::TearDown();
    }
    void appendLog(const std::string& line)
    {
        QFile f(dir("data/wsjtx.log"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(line.c_str());
    }
    // The next line, transferred by a tick into a free LOG A.
    void transfer(const std::string& line, int check)
    {
        a->ClrBtnClick(nullptr);
        a->Idle = 1;
        win->Check = check;
        appendLog(line);
        win->Timer1Timer();
    }
    Ft8Window* win = nullptr;
    InputWindow* a = nullptr;
};

std::string field(const char* p, std::size_t n)
{
    std::string s(p, strnlen(p, n));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

TEST_F(Ft8Save, TimeZoneByRuleAndDxMarkAtMonthAndYearEnds)
{
    const struct {
        int rule;
        const char* call; // K1ABC is a DX station, JA1ZZZ is not
        const char* on;
        const char* date;
        const char* time;
    } cases[] = {
        {0, "K1ABC", "2024-03-31,23:59:30", "24/04/01", "08:59J"},
        {0, "K1ABC", "2023-12-31,23:59:30", "24/01/01", "08:59J"},
        {1, "K1ABC", "2023-12-31,23:59:30", "23/12/31", "23:59U"},
        {1, "JA1ZZZ", "2023-12-31,23:59:30", "24/01/01", "08:59J"},
        {1, "JA1ZZZ", "2024-02-29,15:00:00", "24/03/01", "00:00J"},
        {2, "JA1ZZZ", "2023-12-31,23:59:30", "23/12/31", "23:59U"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.on + " rule " + std::to_string(c.rule));
        a->TimeZoneRule = c.rule;
        transfer(std::string(c.on) + ",2024-01-01,00:00:00," + c.call + ",FN42,7.074,FT8,-10,-05\n", 204 & ~0x0040);
        ASSERT_EQ(a->CallsEd->text(), QString::fromLatin1(c.call));
        EXPECT_EQ(a->DxChk->isChecked(), c.call[0] == 'K');
        EXPECT_EQ(a->DateEd->text(), QString::fromLatin1(c.date));
        EXPECT_EQ(a->TimeEd->text(), QString::fromLatin1(c.time));
    }
}

TEST_F(Ft8Save, ChoicesSaveAsAskedAndKSet13ComesBack)
{
    const struct {
        const char* what;
        int check;
        bool saved;
        bool asked; // the save's question came up
    } cases[] = {
        {"transfer only", 204 & ~0x0040, false, false},
        {"save asking", 204, true, true},
        {"save at once", (204 & ~0x0040) | 0x0200, true, false},
    };
    const char* calls[] = {"W1AAA", "W1BBB", "W1CCC"};
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TheEnvSettings.KSet13 = true;
        const int records = LOG.RecordCount();
        const std::size_t texts = watch_->texts.size();
        const std::string call = calls[i++];
        transfer("2024-03-31,12:00:00,2024-03-31,12:01:00," + call + ",FN31,14.074156,FT8,-11,-07\n", c.check);
        EXPECT_TRUE(TheEnvSettings.KSet13);
        EXPECT_EQ(watch_->texts.size() > texts, c.asked);
        ASSERT_EQ(LOG.RecordCount(), records + (c.saved ? 1 : 0));
        if (!c.saved)
            continue;
        // The record holds the line's texts, byte for byte where the log keeps them.
        auto q = std::make_unique<QsoRecord>();
        ASSERT_EQ(ZVK_readv(&LOG, LOG.RecordCount(), q.get()), 0);
        EXPECT_EQ(field(q->Call, sizeof q->Call), call);
        EXPECT_EQ(field(q->Date, 8), "24/03/31");
        EXPECT_EQ(field(q->Time, 6), "12:00U");
        EXPECT_EQ(field(q->Freq(), q->FieldWidth[VFreq]), "14.074");
        EXPECT_EQ(field(q->Mode(), q->FieldWidth[VMode]), "FT8");
        EXPECT_EQ(field(q->His(), q->FieldWidth[VHis]), "-11");
        EXPECT_EQ(field(q->My(), q->FieldWidth[VMy]), "-07");
    }
}
