#pragma once
// The engine's file layer for kill tests: the process is killed at its
// n-th rename, data sync or folder sync, before the call.
#include "engine/FileIo.h"

#include <signal.h>

namespace maintenancetest {

class KillAtIo : public nubrix::engine::FileIo {
public:
    explicit KillAtIo(int killAt) : killAt_(killAt) { }
    int rename(const char* from, const char* to) override
    {
        step();
        return FileIo::rename(from, to);
    }
    int fdatasync(int fd) override
    {
        step();
        return FileIo::fdatasync(fd);
    }
    int syncFolderOf(const char* path) override
    {
        step();
        return FileIo::syncFolderOf(path);
    }

private:
    void step()
    {
        if (++seen_ == killAt_)
            ::raise(SIGKILL);
    }
    int killAt_, seen_ = 0;
};

} // namespace maintenancetest
