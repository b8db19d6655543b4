#pragma once
// One data tool at a time: while a tool holds the QSO file, saves, copy-data
// saves and FT8 transfers refuse (LogBusy, ToolBusy), and a second tool does not start.
#include "core/MainWindow.h"

namespace nubrix {

class ToolBusyScope {
public:
    ToolBusyScope() : held_(!ToolBusy), logBusy_(LogBusy)
    {
        if (held_)
            ToolBusy = LogBusy = 1;
    }
    ~ToolBusyScope()
    {
        if (held_) {
            ToolBusy = 0;
            LogBusy = logBusy_;
        }
    }
    ToolBusyScope(const ToolBusyScope&) = delete;
    ToolBusyScope& operator=(const ToolBusyScope&) = delete;
    // False when another tool already held the file (this one must not run).
    bool Held() const { return held_; }

private:
    bool held_;
    unsigned char logBusy_;
};

} // namespace nubrix
