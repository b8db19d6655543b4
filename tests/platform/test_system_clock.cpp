// The clock layer: local wall time to an instant in zones with and without
// summer time, and the set call seen through a recorder (no test moves the
// computer's clock).
#include "platform/SystemClock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

using namespace nubrix;

namespace {

// The process's zone for one test, given as a POSIX rule (no zone files needed).
class ZoneGuard {
public:
    explicit ZoneGuard(const char* tz)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneGuard()
    {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

QDateTime wall(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

TEST(SystemClock, LocalWallTimeToInstant)
{
    struct Case {
        const char* tz;
        QDateTime local;
        std::optional<std::pair<time_t, long>> want;
    };
    const Case cases[] = {
        {"JST-9", wall(2024, 3, 1, 9, 0, 0, 250), std::pair<time_t, long>{1709251200, 250000000}},
        {"JST-9", wall(2024, 1, 1, 8, 59, 59, 999), std::pair<time_t, long>{1704067199, 999000000}},
        {"EST5EDT,M3.2.0,M11.1.0", wall(2024, 1, 1, 0, 0, 0, 0), std::pair<time_t, long>{1704085200, 0}},
        {"EST5EDT,M3.2.0,M11.1.0", wall(2024, 7, 1, 12, 0, 0, 500), std::pair<time_t, long>{1719849600, 500000000}},
        // Skipped by the spring change: no such local time.
        {"EST5EDT,M3.2.0,M11.1.0", wall(2024, 3, 10, 2, 30, 0, 0), std::nullopt},
        {"JST-9", QDateTime(), std::nullopt},
    };
    for (const auto& c : cases) {
        ZoneGuard zone(c.tz);
        const auto got = LocalWallToRealtime(c.local);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.tz << " " << c.local.toString().toStdString();
        if (got) {
            EXPECT_EQ(got->tv_sec, c.want->first) << c.tz << " " << c.local.toString().toStdString();
            EXPECT_EQ(got->tv_nsec, c.want->second) << c.tz;
        }
    }
}

TEST(SystemClock, NowReadsTheZonesWallTime)
{
    for (const char* tz : {"JST-9", "UTC0", "EST5EDT,M3.2.0,M11.1.0"}) {
        ZoneGuard zone(tz);
        timespec before{};
        clock_gettime(CLOCK_REALTIME, &before);
        const auto back = LocalWallToRealtime(LocalClockNow());
        timespec after{};
        clock_gettime(CLOCK_REALTIME, &after);
        ASSERT_TRUE(back) << tz;
        // The read and its way back land between the two instants (to the ms).
        EXPECT_GE(back->tv_sec * 1000 + back->tv_nsec / 1000000, before.tv_sec * 1000 + before.tv_nsec / 1000000 - 1) << tz;
        EXPECT_LE(back->tv_sec * 1000 + back->tv_nsec / 1000000, after.tv_sec * 1000 + after.tv_nsec / 1000000) << tz;
    }
}

TEST(SystemClock, SetGoesToTheClockAndReportsARefusal)
{
    ZoneGuard zone("JST-9");
    std::vector<timespec> calls;
    int answer = 0;
    ClockSetSeam() = [&](const timespec& ts) {
        calls.push_back(ts);
        return answer;
    };
    EXPECT_TRUE(SetSystemLocalTime(wall(2024, 3, 1, 9, 0, 0, 300)));
    answer = EPERM;
    EXPECT_FALSE(SetSystemLocalTime(wall(2024, 3, 1, 9, 0, 1, 0)));
    EXPECT_FALSE(SetSystemLocalTime(QDateTime()));  // never reaches the clock
    ClockSetSeam() = nullptr;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].tv_sec, 1709251200);
    EXPECT_EQ(calls[0].tv_nsec, 300000000);
    EXPECT_EQ(calls[1].tv_sec, 1709251201);
}
