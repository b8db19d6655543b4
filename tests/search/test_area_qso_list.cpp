// The area-code QSO list: keys by find mode, the class rules of the walk,
// band and mode filters, the stop, and the window's title and order.
#include <QAction>
#include <QColor>
#include <QTableView>

#include <algorithm>

#include "core/TempIni.h"
#include "engine/Nubrix50.h"
#include "search/AreaQsoList.h"
#include "search/AreaQsoRules.h"
#include "tests/search/SearchFixture.h"

namespace {

using namespace nubrix;

class AreaQsoTest : public searchtest::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        const struct {
            const char *call, *code, *freq, *mode;
        } qsos[] = {
            {"JA1A", "1001", "7.026", "CW"},     {"JA1B", "100101", "7.026", "CW"}, {"JA1C", "100102", "14.025", "SSB"},
            {"JA1D", "01010", "7.026", "CW"},    {"JA1E", "010101", "7.026", "CW"}, {"JA1F", "01010A", "7.026", "CW"},
            {"JA1G", "1002", "7.026", "CW"},     {"JA1H", "100101", "14.025", "SSB"},
        };
        for (const auto& q : qsos)
            add({.call = q.call, .freq = q.freq, .mode = q.mode, .code = q.code});
        ASSERT_EQ(ZVK_read(block.get(), 7, 3), 0);
    }
    std::vector<int> find(const char* code, int mode, const char* freq = "7.026", const char* modeText = "CW")
    {
        AreaQsoQuery q;
        q.key = AreaQsoKey(code, mode);
        q.mode = mode;
        q.band = FreqPCheck(freq);
        q.modeText = modeText;
        const AreaQsoHits h = FindAreaQsos(*block, q);
        if (!h.found)
            return {-1};
        std::vector<int> r = h.records;
        std::sort(r.begin(), r.end());
        return r;
    }
};

} // namespace

TEST_F(AreaQsoTest, ModesAndCodesFindTheirQsos)
{
    EXPECT_EQ(AreaQsoKey("100101", 0), "1001");
    EXPECT_EQ(AreaQsoKey("01010A", 3), "01010");
    EXPECT_EQ(AreaQsoKey("100101", 4), "100101");
    EXPECT_EQ(AreaQsoKey("1001", 4), "1001  ");
    const struct {
        const char* code;
        int mode;
        const char *freq, *modeText;
        std::vector<int> want;
    } cases[] = {
        {"100101", 0, "7.026", "CW", {1, 2, 3, 8}}, // a ward finds its whole city
        {"100101", 4, "7.026", "CW", {2, 8}},       // the ward alone
        {"100101", 5, "7.026", "CW", {2}},          // on the window's band
        {"100101", 7, "14.025", "SSB", {8}},        // band and mode
        {"100101", 2, "7.026", "SSB", {3, 8}},      // mode only, over the city
        {"01010", 0, "7.026", "CW", {4, 6}},        // a county skips the ward 010101
        {"01010A", 0, "7.026", "CW", {4, 6}},       // a town finds its county
        {"01010A", 4, "7.026", "CW", {6}},
        {"1002", 6, "7.026", "SSB", {}},            // the code is there, no QSO passes
        {"9999", 0, "7.026", "CW", {-1}},           // unknown code
    };
    for (const auto& c : cases)
        EXPECT_EQ(find(c.code, c.mode, c.freq, c.modeText), c.want) << c.code << " mode " << c.mode;
    // The walk used a copy: the log's current record stays.
    EXPECT_EQ(block->CurRecNo(), 7);
}

TEST_F(AreaQsoTest, TheStopKeepsWhatWasFound)
{
    for (int i = 0; i < 250; ++i)
        add({.call = "JA2X" + std::to_string(i), .code = "1001"});
    AreaQsoQuery q;
    q.key = AreaQsoKey("1001", 0);
    int ticks = 0;
    const AreaQsoHits h = FindAreaQsos(*block, q, [&](int seen) {
        ++ticks;
        return seen >= 200;
    });
    EXPECT_TRUE(h.stopped);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(h.records.size(), 199u);
}

TEST_F(AreaQsoTest, TheWindowTitlesItsCountAndShowsEitherOrder)
{
    TempIni ini;
    AreaQsoList list(*block, ini.access);
    ASSERT_EQ(list.Search("100101", 0, FreqPCheck("7.026"), "CW"), 0);
    EXPECT_EQ(list.windowTitle(), QStringLiteral("JCC/JCGコードで検索（） [計4件]・どれかキーを押して下さい"));
    EXPECT_EQ(list.Rows.size(), 4u);
    EXPECT_EQ(list.Grid->currentIndex().row(), 3); // the last row
    const std::vector<int> forward = list.Rows;
    list.N1->trigger();
    EXPECT_EQ(list.Rows, std::vector<int>(forward.rbegin(), forward.rend()));
    EXPECT_EQ(list.Grid->currentIndex().row(), 0);
    ASSERT_EQ(list.Search("100101", 7, FreqPCheck("7.026"), "SSB"), 0);
    EXPECT_EQ(list.windowTitle(),
              QStringLiteral("区町村コードで検索（・現在のバンド＆モード） [計0件]・どれかキーを押して下さい"));
    EXPECT_TRUE(list.Rows.empty());
    list.OpenRow(0); // nothing to open
    EXPECT_EQ(list.Search("9999", 0, 0, ""), 12);
    // Records up to the counter's start are blue, the others not.
    list.CountedQsos = 2;
    ASSERT_EQ(list.Search("100101", 4, FreqPCheck("7.026"), "CW"), 0);
    ASSERT_EQ(list.Rows, (std::vector<int>{8, 2})); // still in reverse order
    EXPECT_NE(list.Grid->model()->index(0, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(list.Grid->model()->index(1, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
}
