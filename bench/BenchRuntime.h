#pragma once
// A run-time folder of the benchmark's own for Qt (XDG_RUNTIME_DIR): made
// before the application starts, removed when the benchmark ends, so that no
// folder of Qt's choosing is left behind.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace nubrix::bench {

class RuntimeFolder {
public:
    RuntimeFolder()
    {
        std::string t = std::filesystem::temp_directory_path().string() + "/nubrix-bench-runtime-XXXXXX";
        if (::mkdtemp(t.data())) {
            path_ = t;
            ::chmod(path_.c_str(), 0700); // Qt refuses one that others may read
            ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
        }
    }
    ~RuntimeFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

private:
    std::string path_;
};

} // namespace nubrix::bench
