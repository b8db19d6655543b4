#pragma once
// CQ calls timed end to end: the keying command at a rig simulator on a pty
// to the first sample heard at a private sound server, beside paplay's start
// to its first sample on the same server in the same run.

namespace nubrix::bench {

// Runs calls CQ calls and as many paplay runs, alternating, and prints the
// figures; false when a call failed (skipped without pulseaudio or socat).
bool RunCqCalls(int calls);

} // namespace nubrix::bench
