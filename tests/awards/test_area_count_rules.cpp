// Counts by call area without a window: the area-1 prefixes worked out
// once tell what the list tells, and several threads count what one thread
// counts (the cells, the unknown lines in record order and the distinct
// stations, also when a tick stops them). Without Qt, so ThreadSanitizer
// runs it too.
#include "awards/AreaCountRules.h"
#include "core/TextHelpers.h"
#include "engine/EngineFixture.h"
#include "platform/WorkerThreads.h"
#include "platform/text/Cp932.h"

#include <set>
#include <sstream>

namespace {

using namespace nubrix;

TEST(AreaPrefixes, TellWhatTheListTells)
{
    using namespace std::string_literals;
    // Blanks around entries, empty entries, a NUL that ends the list or the
    // callsign, entries of other lengths, and callsigns too short.
    const std::string lists[] = {"7K,7L,7M,7N", " 7K , JA1,,8J1 ,", "", ",,", "7K\0JA"s, "JA", "A,JA1X,JA 1"};
    const std::string calls[] = {"7K1ABC", "7K", "7K ", "7",   "",          "JA1ABC    ", "JA1",
                                 "JA2ABC", "8J1RL", "8J2", "JA 1X", "JA\0" "1"s, "7N4AAA/1",  "A1"};
    for (const std::string& list : lists)
        for (const std::string& call : calls) {
            const AreaPrefixes prefixes(list);
            EXPECT_EQ(prefixes.Has(call), PrefixInList(call, list) != 0) << "[" << list << "] [" << call << "]";
            EXPECT_EQ(AreaColumn(0, call, prefixes), AreaColumn(0, call, list)) << "[" << list << "] [" << call << "]";
        }
}

class AreaCountThreadsTest : public enginetest::EngineTest {
protected:
    // Stations enough that the threads' tables grow apart, some records of
    // no area or band, and two modes.
    static std::string callOf(int i, int distinctFirst)
    {
        const int k = i < distinctFirst ? i : (i * 7919) % distinctFirst;
        std::string call = "J" + std::string(1, char('A' + k % 26)) + std::to_string(k % 10);
        for (int v = k / 10; call.size() < 8; v /= 26)
            call += char('A' + v % 26);
        if (i % 97 == 5)
            call = "JAX" + std::to_string(i % 13);
        if (i % 211 == 3)
            call += "/" + std::to_string(i % 10);
        return call;
    }
    void fill(int records, int distinctFirst)
    {
        ASSERT_EQ(dbf_write_batch_begin(&block->QsoDbf), 0);
        for (int i = 0; i < records; ++i) {
            const std::string call = callOf(i, distinctFirst);
            const char* freq = i % 89 == 7 ? "123" : i % 3 ? "7.026" : "14.074";
            enginetest::fillQso(*block, call, "26/01/02", "12:00J", "1001", freq);
            enginetest::setVar(block->Qso, VMode, i % 5 ? "CW" : "FM");
            block->Qso.Flags = i % 53 == 0 ? kFlagDx : 0;
            ASSERT_EQ(DB_append(block.get(), 0), 0);
        }
        ASSERT_EQ(dbf_write_batch_end(&block->QsoDbf), 0);
    }
    // Everything a count gives, as text.
    static std::string all(const AreaCounts& c)
    {
        std::ostringstream out;
        for (int r = 1; r < kAreaRows; ++r)
            for (int col = 1; col < kAreaCols; ++col)
                if (const auto v = c.Cell[std::size_t(r)][std::size_t(col)])
                    out << r << ' ' << col << ' ' << v << '\n';
        out << "distinct " << c.Distinct << "\nstopped " << c.Stopped << '\n';
        for (const std::string_view l : c.Unknown)
            out << cp932::toUtf8(l) << '\n';
        return out.str();
    }
    // stopAt: the tick that stops (0: none); ticks: how many came.
    AreaCounts count(const AreaCountRange& range, int stopAt, WorkerThreads* pool, int& ticks)
    {
        ticks = 0;
        return CountByArea(
            *block, range, [&] { return ++ticks != stopAt; }, pool);
    }
};

TEST_F(AreaCountThreadsTest, ThreadsCountWhatOneThreadCounts)
{
    fill(60000, 45000);
    if (HasFatalFailure())
        return;
    const struct {
        int From, To;
        const char* Modes;
    } ranges[] = {{1, 60000, ""}, {777, 51234, "CW,FM"}, {2, 2600, "FM"}};
    WorkerThreads two(2), three(3), eight(8);
    for (const auto& r : ranges) {
        AreaCountRange range;
        range.From = r.From;
        range.To = r.To;
        range.Modes = SplitModes(r.Modes);
        // A stop at the first tick, one inside a read of four blocks, one
        // at a read's edge, and none.
        for (const int stopAt : {1, 17, 60, 0}) {
            int oneTicks = 0;
            const std::string one = all(count(range, stopAt, nullptr, oneTicks));
            for (WorkerThreads* pool : {&two, &three, &eight}) {
                int ticks = 0;
                EXPECT_EQ(all(count(range, stopAt, pool, ticks)), one)
                    << r.From << "-" << r.To << " stop at " << stopAt << ", threads " << pool->Count();
                EXPECT_EQ(ticks, oneTicks);
            }
        }
    }
}

TEST_F(AreaCountThreadsTest, AStopOnThreadsLeavesOutTheStationsOfLaterBlocks)
{
    // Records 1..999 come before the second tick; the later ones, counted
    // by other threads meanwhile, are all of new stations.
    fill(30000, 30000);
    if (HasFatalFailure())
        return;
    AreaCountRange range;
    range.To = 30000;
    WorkerThreads pool(4);
    int ticks = 0;
    const AreaCounts c = count(range, 2, &pool, ticks);
    EXPECT_TRUE(c.Stopped);
    std::set<std::string> stations;
    for (int i = 0; i < 999; ++i)
        stations.insert(callOf(i, 30000));
    EXPECT_EQ(c.Distinct, static_cast<long long>(stations.size()));
}

} // namespace
