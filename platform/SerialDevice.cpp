/*
 * Drives a serial port through one file descriptor, fd_, which is negative while the port is
 * closed. Open takes the port exclusively and puts it in raw mode; the settings then read the
 * current termios state, change their own bits and write it back, so they can follow in any order.
 * The operations on a closed port fail instead of reaching the kernel, apart from Close, which
 * does nothing, and Pause, which needs no port.
 */
#include "platform/SerialDevice.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace nubrix {

namespace {

// The kernel's termios2 (any bit rate through BOTHER), declared here so that
// <termios.h> can stay.
struct KernelTermios2 {
    // The ioctl copies this struct as raw memory, and its size is part of the two request codes
    // below, so field order, types and the 19 control characters must match the kernel's layout.
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed, c_ospeed;
};
constexpr unsigned long kTcGets2 = _IOR('T', 0x2A, KernelTermios2);
constexpr unsigned long kTcSets2 = _IOW('T', 0x2B, KernelTermios2);
constexpr tcflag_t kCbaud = 0010017;
constexpr tcflag_t kBother = 0010000;

// Returns 0 for a rate without a termios constant, which sends SetBitRate down its termios2 path.
speed_t standardSpeed(int bps)
{
    switch (bps) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return 0;
    }
}

bool modemLine(int fd, int bit, bool on)
{
    return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

} // namespace

SerialDevice::~SerialDevice() { SerialDevice::Close(); }

int SerialDevice::Open(const std::string& path)
{
    // An open port is kept and path is not looked at; changing ports needs Close first.
    if (fd_ >= 0)
        return 0;
    // O_NONBLOCK keeps the open from waiting for a carrier and later transfers from blocking;
    // O_NOCTTY keeps the port from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return e == ENOENT ? 2 : (e == EACCES || e == EBUSY || e == EPERM) ? 5 : e;
    }
    // No sharing: a lock every opener of ours honours (root passes TIOCEXCL),
    // and exclusive mode for other programs.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return 5;
    }
    ::ioctl(fd, TIOCEXCL);
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        // Saved first, because close may overwrite errno.
        const int e = errno;
        ::close(fd);
        return e;
    }
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // With both at 0 a read returns at once with whatever has arrived.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    // Set only after the steps above, so a failed Open leaves the object closed.
    fd_ = fd;
    return 0;
}

void SerialDevice::Close()
{
    if (fd_ < 0)
        return;
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

bool SerialDevice::SetBitRate(int bps)
{
    if (fd_ < 0 || bps < 10)
        return false;
    if (const speed_t s = standardSpeed(bps)) {
        termios t{};
        if (::tcgetattr(fd_, &t) != 0)
            return false;
        ::cfsetispeed(&t, s);
        ::cfsetospeed(&t, s);
        return ::tcsetattr(fd_, TCSANOW, &t) == 0;
    }
    KernelTermios2 t2{};
    if (::ioctl(fd_, kTcGets2, &t2) != 0)
        return false;
    // kBother makes the kernel take the rate from the numeric speed fields. For 250000, which has
    // no constant, both fields become 250000; kCbaud clears the old speed bits first.
    t2.c_cflag = (t2.c_cflag & ~kCbaud) | kBother;
    t2.c_ispeed = t2.c_ospeed = static_cast<speed_t>(bps);
    return ::ioctl(fd_, kTcSets2, &t2) == 0;
}

bool SerialDevice::SetFormat(int charSize, int parity, int stopBits)
{
    termios t{};
    if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0)
        return false;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= charSize <= 5 ? CS5 : charSize == 6 ? CS6 : charSize == 7 ? CS7 : CS8;
    if (parity == 1)
        t.c_cflag |= PARENB | PARODD;
    else if (parity == 2)
        t.c_cflag |= PARENB;
    if (stopBits != 0)  // one and a half is two here
        t.c_cflag |= CSTOPB;
    // Input is checked only when parity is in use. With IGNPAR off, and PARMRK cleared by
    // cfmakeraw, a byte with a parity error is read as 0 and not dropped.
    t.c_iflag &= ~(INPCK | IGNPAR);
    if (parity != 0)
        t.c_iflag |= INPCK;
    return ::tcsetattr(fd_, TCSANOW, &t) == 0;
}

bool SerialDevice::SetFlow(SerialFlow flow, std::uint8_t xon, std::uint8_t xoff)
{
    termios t{};
    if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0)
        return false;
    t.c_cflag &= ~CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VSTART] = xon;
    t.c_cc[VSTOP] = xoff;
    if (flow == SerialFlow::RtsCts)
        t.c_cflag |= CRTSCTS;
    else if (flow == SerialFlow::XonXoff)
        t.c_iflag |= IXON | IXOFF;
    // The result covers the termios change alone; a device without modem lines can still succeed.
    const bool ok = ::tcsetattr(fd_, TCSANOW, &t) == 0;
    // DTR is on in every mode; RTS is on except under hardware or half-duplex
    // control. DSR flow has no counterpart here: both lines stay on.
    SetDtr(true);
    // Under RtsCts the driver works RTS itself. Of the other modes only HalfHigh turns it off.
    if (flow != SerialFlow::RtsCts)
        SetRts(flow != SerialFlow::HalfHigh);
    return ok;
}

bool SerialDevice::Purge(bool receive, bool transmit)
{
    if (fd_ < 0 || (!receive && !transmit))
        return false;
    return ::tcflush(fd_, receive && transmit ? TCIOFLUSH : receive ? TCIFLUSH : TCOFLUSH) == 0;
}

int SerialDevice::InQueue() const
{
    int n = 0;
    return fd_ >= 0 && ::ioctl(fd_, FIONREAD, &n) == 0 ? n : -1;
}

int SerialDevice::OutQueue() const
{
    int n = 0;
    return fd_ >= 0 && ::ioctl(fd_, TIOCOUTQ, &n) == 0 ? n : -1;
}

bool SerialDevice::Drain() { return fd_ >= 0 && ::tcdrain(fd_) == 0; }

long SerialDevice::Write(const void* data, std::size_t n)
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    // May accept fewer than n bytes, so the caller has to send the rest.
    return static_cast<long>(::write(fd_, data, n));
}

long SerialDevice::Read(void* data, std::size_t n)
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    return static_cast<long>(::read(fd_, data, n));
}

bool SerialDevice::SetRts(bool on) { return fd_ >= 0 && modemLine(fd_, TIOCM_RTS, on); }
bool SerialDevice::SetDtr(bool on) { return fd_ >= 0 && modemLine(fd_, TIOCM_DTR, on); }

bool SerialDevice::Counters(SerialCounters& out)
{
    serial_icounter_struct c{};
    if (fd_ < 0 || ::ioctl(fd_, TIOCGICOUNT, &c) != 0)
        return false;
    out.breaks = c.brk;
    out.frame = c.frame;
    out.parity = c.parity;
    // Adds the bytes lost in the hardware to those lost in the driver's buffer: 2 and 3 are
    // reported as 5.
    out.overrun = c.overrun + c.buf_overrun;
    return true;
}

void SerialDevice::Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace nubrix
