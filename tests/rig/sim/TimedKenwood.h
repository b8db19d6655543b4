#pragma once
// The Kenwood simulator noting when the transmitter goes on and off: the
// moment the keying command reached the far end of the pty.
#include "rig/sim/RigSims.h"

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

namespace ratest {

struct TimedKenwood : KenwoodSim {
    using Time = std::chrono::steady_clock::time_point;
    std::mutex lock;
    std::vector<std::pair<Time, bool>> changes;
    bool was = false;
    std::string Feed(const std::string& in) override
    {
        std::string out = KenwoodSim::Feed(in);
        const auto now = std::chrono::steady_clock::now();
        bool ptt;
        {
            std::lock_guard<std::mutex> g(m);
            ptt = s.ptt;
        }
        std::lock_guard<std::mutex> g(lock);
        if (ptt != was)
            changes.push_back({now, ptt});
        was = ptt;
        return out;
    }
    std::vector<std::pair<Time, bool>> Changes()
    {
        std::lock_guard<std::mutex> g(lock);
        return changes;
    }
    void ClearChanges()
    {
        std::lock_guard<std::mutex> g(lock);
        changes.clear();
    }
    bool Keyed()
    {
        std::lock_guard<std::mutex> g(lock);
        return was;
    }
};

} // namespace ratest
