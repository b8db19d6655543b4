#pragma once
// The serial port component: one COM port with a send thread and a receive
// thread. Everything the caller sees (events, results, message boxes)
// happens on the GUI thread; the threads only move bytes and report.
#include "rig/RigLink.h"
#include "platform/SerialDevice.h"

#include <QObject>

class QTimer;

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace nubrix {

enum SerialParity : std::uint8_t { cpbNone, cpbOdd, cpbEven };
enum SerialStopBits : std::uint8_t { csb1, csb1p5, csb2 };
enum SerialFlowControl : std::uint8_t { cfcRtsCts, cfcDtrDsr, cfcXonXoff, cfcHalfHigh, cfcHalfLow, cfcNone };

// Messages are CP932 text.
class SerialPortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CustomSerialPort;
using SerialReceiveEvent = std::function<void(CustomSerialPort* sender, int receiveSize)>;
using SerialBreakEvent = std::function<void(CustomSerialPort* sender)>;
using SerialErrorEvent = std::function<void(CustomSerialPort* sender, int errorState)>;

// Line error bits reported to OnError.
inline constexpr int kCommOverrun = 0x02, kCommParity = 0x04, kCommFrame = 0x08;

class SerialSendThread;
class SerialReceiveThread;

class CustomSerialPort : public QObject, public RigPort {
public:
    explicit CustomSerialPort(QObject* owner = nullptr);
    ~CustomSerialPort() override;

    void Open() override;
    void Close() override;
    virtual bool Send(const void* buffer, int length) override;
    virtual int Receive(void* buffer, int length) override;
    void SetRTS(bool on) override;
    void SetDTR(bool on) override;
    bool WaitSent(int timeoutMs) override;
    int Handle() const override { return handle_; }

    int PortNo() const { return portNo_; }
    int BitRate() const { return bitRate_; }
    int CharSize() const { return charSize_; }
    SerialParity ParityBit() const { return parity_; }
    SerialStopBits StopBit() const { return stopBit_; }
    SerialFlowControl FlowCtrl() const { return flow_; }
    int TimeOutTrans() const override { return timeOutTrans_; }
    int TimeOutReceive() const { return timeOutReceive_; }
    std::uint8_t XonChar() const { return xon_; }
    std::uint8_t XoffChar() const { return xoff_; }
    int BufLenTrans() const { return bufLenTrans_; }
    int BufLenReceive() const { return bufLenReceive_; }
    // How often a port whose line hung up tries to open again.
    static constexpr int kReopenMs = 2000;

    void SetPortNo(int v);
    void SetBitRate(int v);
    void SetCharSize(int v);
    void SetParityBit(int v);
    void SetStopBit(int v);
    void SetFlowCtrl(int v);
    void SetTimeOutTrans(int v);
    void SetTimeOutReceive(int v);
    void SetXonChar(std::uint8_t v);
    void SetXoffChar(std::uint8_t v);
    void SetBufLenTrans(int v);
    void SetBufLenReceive(int v);

    SerialReceiveEvent OnReceive;
    SerialBreakEvent OnBreak;
    SerialErrorEvent OnError;

    // Bytes and blocks handed to the send thread and not yet finished.
    int PendingBytes() const;
    int PendingBlocks() const;

    // Where devices come from (tests put a recording device here).
    using DeviceFactory = std::function<std::unique_ptr<SerialDevice>()>;
    void SetDeviceFactory(DeviceFactory f) { factory_ = std::move(f); }

protected:
    void SetupBuffers();
    void PurgeSend();
    void PurgeReceive();
    int InQueueCount() const;
    void ApplyTimeouts();
    void StartThreads();

private:
    friend class SerialSendThread;
    friend class SerialReceiveThread;

    void applyBitRate();
    void applyFormat();
    void applyFlow();
    // Line error bits since the last look; breakSeen (receive thread only)
    // tells whether a break came.
    int lineState(bool* breakSeen);
    void reportLineErrors();
    // Runs on the GUI thread for the receive thread: 0x500 data, 0x501
    // break, 0x502 line errors. The bytes left waiting after a data report.
    int handleReport(int message, int param, unsigned generation);
    // Opens the device and starts the threads; 0 or the error code.
    int openDevice();
    void closeDevice();
    // The line hung up (poll events): the port closes, the operator is
    // told once, and the port is opened again every kReopenMs until it is back.
    void lineLost(int events);
    void blockDone(int length);

    int portNo_ = 1, bitRate_ = 9600, charSize_ = 8;
    SerialParity parity_ = cpbNone;
    SerialStopBits stopBit_ = csb1;
    SerialFlowControl flow_ = cfcNone;
    std::atomic<int> timeOutTrans_{3000};
    int timeOutReceive_ = 3000;
    std::uint8_t xon_ = 17, xoff_ = 19;
    int bufLenTrans_ = 1024, bufLenReceive_ = 1024;
    int handle_ = -1;

    DeviceFactory factory_;
    std::unique_ptr<SerialDevice> device_;
    std::unique_ptr<SerialSendThread> sendThread_;
    std::unique_ptr<SerialReceiveThread> receiveThread_;
    QObject* hidden_ = nullptr; // lives on the GUI thread; reports are queued to it
    unsigned generation_ = 0; // reports of an earlier opening are ignored
    QTimer* retry_ = nullptr; // reopening after a hang-up; a child of hidden_
    bool lostTold_ = false;

    std::mutex WriteLock; // around every write and every transmit purge
    mutable std::mutex CountLock;
    std::condition_variable countChanged_;
    int pendingBytes_ = 0, pendingBlocks_ = 0;
    std::mutex countersLock_;
    SerialCounters lastCounters_;
    bool haveCounters_ = false;
};

class SerialPort : public CustomSerialPort {
public:
    using CustomSerialPort::CustomSerialPort;
};

} // namespace nubrix
