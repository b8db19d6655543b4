#pragma once
// The computer's clock: local wall-clock time read, and set through
// clock_settime (which needs the right to move the clock).
#include <QDateTime>

#include <ctime>
#include <functional>
#include <optional>

namespace nubrix {

// The local wall-clock time, labelled Qt::UTC so that arithmetic on it never
// meets a zone's rules.
QDateTime LocalClockNow();

// The instant a local wall-clock time (as LocalClockNow labels it) stands
// for in the current zone; none when the zone skips it.
std::optional<timespec> LocalWallToRealtime(const QDateTime& local);

// Sets the computer's clock to a local wall-clock time; false when refused
// (no right to move the clock) or the time does not exist in the zone.
bool SetSystemLocalTime(const QDateTime& local);

// Tests put a recorder here; while set it takes the clock_settime call
// (returns 0 on success, else an errno value).
std::function<int(const timespec&)>& ClockSetSeam();

} // namespace nubrix
