#pragma once
// A private pulseaudio server with one null sink, for tests that play sound:
// PULSE_SERVER points the test's own output at it, and a recorder of the
// sink's monitor tells when each sample was heard.
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ratest {

using SteadyTime = std::chrono::steady_clock::time_point;

inline pid_t spawn(const std::vector<std::string>& args, int* out = nullptr)
{
    int fds[2] = {-1, -1};
    if (out && ::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (out) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
        }
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (out) {
        ::close(fds[1]);
        *out = fds[0];
    }
    return pid;
}

inline void endChild(pid_t& pid)
{
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

class PulseSink {
public:
    static constexpr int kRate = 48000;

    PulseSink()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
            return;
        const std::string dir = dir_.path().toStdString();
        socket_ = dir + "/native";
        ::setenv("PULSE_RUNTIME_PATH", dir.c_str(), 1);
        ::setenv("PULSE_STATE_PATH", dir.c_str(), 1);
        server_ =
            spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit",
                   "--disable-shm=yes", "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_, "-L",
                   "module-null-sink sink_name=nul rate=48000 channels=1"});
        ::setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
        for (int i = 0; i < 200 && !ready_; ++i) {
            ready_ = ::access(socket_.c_str(), F_OK) == 0 &&
                std::system(("PULSE_SERVER=unix:" + socket_ + " pactl info >/dev/null 2>&1").c_str()) == 0;
            if (!ready_)
                ::usleep(20000);
        }
        if (!ready_)
            return;
        // A silent player holds the sink at a short latency, as a sound
        // card's would be.
        keeper_ = spawn({"sh", "-c", "exec pacat --raw --latency-msec=10 --rate=48000 --channels=1 < /dev/zero"});
        int out = -1;
        recorder_ = spawn({"parec", "--raw", "--format=s16le", "--rate=48000", "--channels=1", "--latency-msec=5", "-d",
                           "nul.monitor"},
                          &out);
        reader_ = std::thread([this, out] { read(out); });
        // Ready once the recorder hears the sink.
        for (int i = 0; i < 500 && total_ == 0; ++i)
            ::usleep(10000);
        ready_ = total_ > 0;
    }
    ~PulseSink()
    {
        endChild(recorder_);
        endChild(keeper_);
        stop_ = true;
        if (reader_.joinable())
            reader_.join();
        endChild(server_);
    }
    bool ready() const { return ready_; }
    // Points the program's sound output at this server.
    void use() const { ::setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1); }
    // Ends the server, as a crash of the sound system would.
    void kill() { endChild(server_); }

    // Times a sample louder than quiet was heard: the first and the last
    // since `since`; false when none.
    bool heard(SteadyTime since, SteadyTime* first, SteadyTime* last)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bool any = false;
        for (const long long frame : loud_) {
            const SteadyTime at = timeOf(frame);
            if (at < since)
                continue;
            if (!any && first)
                *first = at;
            any = true;
            if (last)
                *last = at;
        }
        return any;
    }

private:
    // The sink plays on without a gap (the silent player keeps it going), so
    // a sample's frame number tells when it was heard: the time of frame 0
    // is the least delayed of the recorder's reads less what it had read.
    // That leaves out how late the recorder and this thread were scheduled.
    SteadyTime timeOf(long long frame) const { return origin_ + std::chrono::microseconds(frame * 1000000 / kRate); }
    void read(int fd)
    {
        std::vector<short> buf(480);
        long long frames = 0;
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(fd, buf.data(), buf.size() * 2);
            if (n <= 0)
                break;
            const auto now = std::chrono::steady_clock::now();
            total_ += n;
            const std::size_t count = static_cast<std::size_t>(n) / 2;
            std::lock_guard<std::mutex> lock(mutex_);
            const SteadyTime origin =
                now - std::chrono::microseconds((frames + static_cast<long long>(count)) * 1000000 / kRate);
            if (frames == 0 || origin < origin_)
                origin_ = origin;
            for (std::size_t i = 0; i < count; ++i)
                if (std::abs(buf[i]) >= 1000)
                    loud_.push_back(frames + static_cast<long long>(i));
            frames += static_cast<long long>(count);
        }
        ::close(fd);
    }

    QTemporaryDir dir_;
    std::string socket_;
    pid_t server_ = -1, recorder_ = -1, keeper_ = -1;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::mutex mutex_;
    SteadyTime origin_;
    std::vector<long long> loud_; // frame numbers
    std::atomic<long long> total_{0};
};

} // namespace ratest
