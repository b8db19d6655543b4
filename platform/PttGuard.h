#pragma once
// The PTT guard: a small process forked at start-up that lets the
// transmitter go when the program cannot. While PTT is on it holds
// duplicates of the keyed port's descriptors and the bytes that key it off;
// when the program dies, or a timed transmission runs past its end, it sends
// them and drops the keying lines.
#include <string>

namespace nubrix {

// Forks the guard. Call in main before any thread or window exists; false
// when it could not be started (the program runs unguarded).
bool StartPttGuard();
bool PttGuardRunning();

// PTT went on through fd: offBytes key it off, lines (TIOCM_RTS,
// TIOCM_DTR) are dropped. Each call adds a port; a released PTT forgets all.
void PttGuardKeyed(int fd, const std::string& offBytes, int lines);
// The transmission should be over within ms from now (0: no limit).
void PttGuardDeadline(int ms);
void PttGuardReleased();

} // namespace nubrix
