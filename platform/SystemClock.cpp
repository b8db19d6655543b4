// The computer's clock over POSIX time functions.
#include "platform/SystemClock.h"

namespace nubrix {

std::function<int(const timespec&)>& ClockSetSeam()
{
    static std::function<int(const timespec&)> seam;
    return seam;
}

QDateTime LocalClockNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    // struct tm counts years from 1900 and months from 0, hence the offsets. Nanoseconds are cut,
    // not rounded, to milliseconds: 999999999 gives 999, so the value stays within QTime's range.
    return QDateTime(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                     QTime(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000)), Qt::UTC);
}

std::optional<timespec> LocalWallToRealtime(const QDateTime& local)
{
    if (!local.isValid())
        return std::nullopt;
    const QDate d = local.date();
    const QTime t = local.time();
    tm want{};
    want.tm_year = d.year() - 1900;
    want.tm_mon = d.month() - 1;
    want.tm_mday = d.day();
    want.tm_hour = t.hour();
    want.tm_min = t.minute();
    want.tm_sec = t.second();
    // Leaves it to mktime to find out whether summer time applies on that date.
    want.tm_isdst = -1;
    // mktime rewrites its argument to the normalised time, so it gets a copy and want stays as
    // asked for the comparison below.
    tm probe = want;
    const time_t secs = mktime(&probe);
    if (secs == static_cast<time_t>(-1))
        return std::nullopt;
    // mktime moves a time the zone skips (a summer-time gap): refuse rather
    // than set a clock the operator did not ask for.
    if (probe.tm_hour != want.tm_hour || probe.tm_min != want.tm_min || probe.tm_mday != want.tm_mday)
        return std::nullopt;
    timespec ts{};
    ts.tv_sec = secs;
    ts.tv_nsec = static_cast<long>(t.msec()) * 1000000L;
    return ts;
}

bool SetSystemLocalTime(const QDateTime& local)
{
    const auto ts = LocalWallToRealtime(local);
    if (!ts)
        return false;
    // The conversion comes first, so a recorder sees only times that exist in the zone.
    if (auto& seam = ClockSetSeam())
        return seam(*ts) == 0;
    return clock_settime(CLOCK_REALTIME, &*ts) == 0;
}

} // namespace nubrix
