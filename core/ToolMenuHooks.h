#pragma once
// The main window's commands for the count and log maintenance tools; each
// tool's module sets its hook at start-up, an unset hook does nothing.
#include <functional>

namespace nubrix {

struct ToolMenuHooks {
    static inline std::function<void()> KE2Click; // QSO counts by call area
    static inline std::function<void()> N17Click; // field widths
    static inline std::function<void()> C1Click; // bulk replace
    static inline std::function<void()> QC1Click; // QSO data checker
};

} // namespace nubrix
