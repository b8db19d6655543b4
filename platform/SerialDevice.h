#pragma once
// A serial device over termios, opened for one user at a time, with the
// operations the serial port component needs. Line control, counters and
// pauses are virtual so that tests can record them (ptys have no modem
// lines).
#include <cstddef>
#include <cstdint>
#include <string>

namespace nubrix {

struct SerialCounters {
    long breaks = 0, frame = 0, parity = 0, overrun = 0;
};

enum class SerialFlow { RtsCts, DtrDsr, XonXoff, HalfHigh, HalfLow, None };

class SerialDevice {
public:
    SerialDevice() = default;
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;
    virtual ~SerialDevice();

    // Opens path for reading and writing, not shared, non-blocking, raw.
    // 0 on success, else the host's code: 2 no such port, 5 in use or
    // refused, otherwise the errno.
    virtual int Open(const std::string& path);
    virtual void Close();
    int Fd() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }

    bool SetBitRate(int bitsPerSecond);
    // charSize 5..8; parity 0 none, 1 odd, 2 even; stopBits 0 one, 1 one and
    // a half (two here), 2 two.
    bool SetFormat(int charSize, int parity, int stopBits);
    bool SetFlow(SerialFlow flow, std::uint8_t xon, std::uint8_t xoff);
    bool Purge(bool receive, bool transmit);
    int InQueue() const;   // bytes waiting to be read, -1 on failure
    int OutQueue() const;  // bytes not yet sent, -1 on failure
    virtual bool Drain();
    virtual long Write(const void* data, std::size_t n);  // -1 with errno, EAGAIN when full
    long Read(void* data, std::size_t n);

    virtual bool SetRts(bool on);
    virtual bool SetDtr(bool on);
    virtual bool Counters(SerialCounters& out);
    virtual void Pause(int ms);

private:
    int fd_ = -1;
};

} // namespace nubrix
