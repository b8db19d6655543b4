// The PTT guard process and the messages the program sends it.
#include "platform/PttGuard.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace nubrix {

namespace {

enum Kind : int { kKeyed = 1, kDeadline = 2, kReleased = 3 };

// Sent as raw memory, which works because the guard is a fork of the same program and shares this
// layout. The packet socket delivers each message whole.
struct Message {
    int kind = 0;
    int lines = 0;
    int ms = 0;
    int length = 0;
    char bytes[64] = {};
};

// The program's end of the socket, or -1 while there is no guard; messages are then dropped
// silently.
int guardSocket = -1;

// One keyed port. The guard owns fd, its own duplicate, and must close it.
struct Held {
    int fd;
    std::string off;
    int lines;
};

// Keys off every held port, closes it and empties the list, so a second call does nothing.
void letGo(std::vector<Held>& held)
{
    for (Held& h : held) {
        // The port may be non-blocking: a few tries while the line drains.
        std::size_t done = 0;
        // At 2 ms a wait, 50 tries sleep at most about 100 ms a port, so one stuck port cannot
        // keep the others keyed for long.
        for (int tries = 0; done < h.off.size() && tries < 50; ++tries) {
            const ssize_t n = ::write(h.fd, h.off.data() + done, h.off.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            else
                ::usleep(2000);
        }
        ::tcdrain(h.fd);
        // Dropped after the drain, so the key-off bytes go out while the lines are still up.
        if (h.lines) {
            int bits = h.lines;
            ::ioctl(h.fd, TIOCMBIC, &bits);
        }
        ::close(h.fd);
    }
    held.clear();
}

long long nowMs()
{
    // The monotonic clock keeps a deadline right when the system time is changed.
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

[[noreturn]] void runGuard(int sock)
{
    // The terminal's Ctrl+C and the session's end reach the whole group; the
    // guard stays until the program is gone.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        ::signal(sig, SIG_IGN);
    std::vector<Held> held;
    // In milliseconds of nowMs; 0 means no deadline, and poll then waits without limit.
    long long deadline = 0;
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const long long left = deadline - nowMs();
            // A deadline already past gives 0, so poll returns at once and the timeout branch
            // runs.
            timeout = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd p{sock, POLLIN, 0};
        const int r = ::poll(&p, 1, timeout);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0) {
            letGo(held);
            // Without this the expired deadline would make poll return at once again and again.
            deadline = 0;
            continue;
        }
        Message m;
        char control[CMSG_SPACE(sizeof(int))] = {};
        iovec io{&m, sizeof m};
        msghdr h{};
        h.msg_iov = &io;
        h.msg_iovlen = 1;
        h.msg_control = control;
        h.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(sock, &h, 0);
        // The kernel closes the program's end however it dies, so the end of the stream is the
        // sign that it is gone.
        if (n <= 0) {
            // The program is gone.
            letGo(held);
            ::_exit(0);
        }
        // A descriptor received this way is a new one in this process: it is either kept in held
        // or closed below.
        int fd = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
        switch (m.kind) {
        case kKeyed:
            if (fd >= 0)
                held.push_back({fd, std::string(m.bytes, static_cast<std::size_t>(std::min(m.length, 64))), m.lines});
            // Now owned by held; leaving it set would close it at the end of the loop.
            fd = -1;
            break;
        // Each message replaces the last deadline: 5000 ms at clock 100000 gives 105000, and 0
        // clears it.
        case kDeadline: deadline = m.ms > 0 ? nowMs() + m.ms : 0; break;
        case kReleased:
            // Only the duplicates are closed; no bytes are sent and no line is touched, since the
            // program has let go itself.
            for (Held& x : held)
                ::close(x.fd);
            held.clear();
            deadline = 0;
            break;
        default: break;
        }
        if (fd >= 0)
            ::close(fd);
    }
}

void sendMessage(const Message& m, int fd)
{
    if (guardSocket < 0)
        return;
    iovec io{const_cast<Message*>(&m), sizeof m};
    msghdr h{};
    h.msg_iov = &io;
    h.msg_iovlen = 1;
    char control[CMSG_SPACE(sizeof(int))] = {};
    // The kernel duplicates the descriptor for the guard; the caller keeps its own and may close
    // it.
    if (fd >= 0) {
        h.msg_control = control;
        h.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&h);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    // Without MSG_NOSIGNAL a dead guard would raise SIGPIPE in the program. Errors other than
    // EINTR are dropped, so callers never learn of a failed send.
    while (::sendmsg(guardSocket, &h, MSG_NOSIGNAL) < 0 && errno == EINTR) { }
}

} // namespace

bool StartPttGuard()
{
    if (guardSocket >= 0)
        return true;
    int pair[2];
    // Close-on-exec keeps started programs from inheriting the socket; a stray copy of the
    // program's end would hide its death from the guard.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        return false;
    }
    // The child closes the program's end for the same reason, and runGuard never returns, so the
    // code below runs only in the program.
    if (pid == 0) {
        ::close(pair[0]);
        // Only the socket and the standard streams stay open in the guard.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != pair[1])
                ::close(fd);
        runGuard(pair[1]);
    }
    ::close(pair[1]);
    guardSocket = pair[0];
    return true;
}

// True from a successful start on; the guard process itself is not asked.
bool PttGuardRunning() { return guardSocket >= 0; }

void PttGuardKeyed(int fd, const std::string& offBytes, int lines)
{
    if (fd < 0)
        return;
    Message m;
    m.kind = kKeyed;
    m.lines = lines;
    // A message carries at most 64 key-off bytes.
    m.length = static_cast<int>(std::min<std::size_t>(offBytes.size(), sizeof m.bytes));
    std::memcpy(m.bytes, offBytes.data(), static_cast<std::size_t>(m.length));
    sendMessage(m, fd);
}

void PttGuardDeadline(int ms)
{
    // Applies to all held ports together, not to one of them.
    Message m;
    m.kind = kDeadline;
    m.ms = ms;
    sendMessage(m, -1);
}

void PttGuardReleased()
{
    // Also clears the deadline, so a later PTT needs a new one.
    Message m;
    m.kind = kReleased;
    sendMessage(m, -1);
}

} // namespace nubrix
