#pragma once
// The watch-data window lives in lookup/, which sets these at start-up.
// Each is empty or answers "no window" while the option keeps the window
// away; callers in core reach the window only through them.
#include "engine/LogRecords.h"

#include <functional>

namespace nubrix {

struct WatchDataLink {
    // Made by the main window's first show when the option is on; the
    // release writes the window's layout while the main store lives.
    static inline std::function<void()> Create, Release;
    static inline std::function<bool()> Exists;
    // StoreWatchData: asks, stores and answers IDYES, IDNO or IDCANCEL.
    static inline std::function<int(const QsoRecord&)> Store;
    // Forgets the entry being edited (the input window's clear).
    static inline std::function<void()> ResetSelection;

    static bool Present() { return Exists && Exists(); }
};

} // namespace nubrix
