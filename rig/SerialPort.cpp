/*
 * Drives one serial line for the GUI thread with two helper threads. Send cuts the caller's bytes
 * into blocks that the send thread writes, while the receive thread polls the line and hands its
 * reports to the GUI thread, where handleReport runs the handlers. Pending counters under
 * CountLock tie Send, PurgeSend and WaitSent to the send thread's progress, and a generation
 * number sorts out reports of an earlier opening. The device must be set up before the threads
 * start, and both threads must be joined before it closes. A lost line is closed and reopened by a
 * timer.
 */
#include "rig/SerialPort.h"

#include "platform/ComPorts.h"
#include "platform/MessageBox.h"
#include "platform/text/Cp932.h"

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <system_error>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace nubrix {

namespace {

// Private report codes, passed from the two threads to handleReport together with one parameter:
// the error bits, the poll events of a hang-up, or 0.
constexpr int kMsgData = 0x500, kMsgBreak = 0x501, kMsgErrors = 0x502, kMsgHangup = 0x503;

// The exception text is converted to CP932 here, so the literals in this file can stay UTF-8.
[[noreturn]] void raise(const char* utf8) { throw SerialPortError(cp932::fromUtf8(utf8)); }

// Time of one character in whole milliseconds, rounded up, counting ten bits per character: 4800
// gives 1000 / 480 + 1 = 3, and 300 gives 1000 / 30 + 1 = 34. The floor of 10 keeps the inner
// quotient from becoming a zero divisor.
int charTimeFor(int bitRate) { return 1000 / (std::max(bitRate, 10) / 10) + 1; }

// Reading an eventfd resets its counter, so the next poll sleeps again. The descriptor is
// non-blocking, hence a read with nothing signalled returns at once and its result can be ignored.
void clearEvent(int fd)
{
    std::uint64_t v;
    [[maybe_unused]] const auto n = ::read(fd, &v, sizeof v);
}

void signalEvent(int fd)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(fd, &one, sizeof one);
}

SerialFlow serialFlow(SerialFlowControl f)
{
    switch (f) {
    case cfcRtsCts: return SerialFlow::RtsCts;
    case cfcDtrDsr: return SerialFlow::DtrDsr;
    case cfcXonXoff: return SerialFlow::XonXoff;
    case cfcHalfHigh: return SerialFlow::HalfHigh;
    case cfcHalfLow: return SerialFlow::HalfLow;
    case cfcNone: break;
    }
    return SerialFlow::None;
}

} // namespace

// --- send thread ---------------------------------------------------------------

class SerialSendThread {
public:
    // Owner and device are borrowed. closeDevice joins this thread before it frees the device,
    // which is what keeps both pointers valid while Execute runs.
    SerialSendThread(CustomSerialPort* owner, SerialDevice* device) : owner_(owner), device_(device)
    {
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0)
            raise("送信用スレッドを生成できません");
    }
    ~SerialSendThread()
    {
        Terminate();
        ::close(wakeFd_);
    }

    void Start()
    {
        try {
            thread_ = std::thread([this] { Execute(); });
        } catch (const std::system_error&) {
            raise("送信用スレッドを生成できません");
        }
    }
    void Post(std::unique_ptr<char[]> data, int length)
    {
        {
            std::lock_guard<std::mutex> g(m_);
            queue_.emplace_back(std::move(data), length);
        }
        cv_.notify_one();
    }
    // Interrupts the poll in writeBlock. It does not touch the condition variable, so an idle
    // thread sleeps on; whoever wants an effect sets AbortSend or terminated_ first.
    void Wake() { signalEvent(wakeFd_); }
    void Terminate()
    {
        {
            // Under the lock, or the thread may test the flag, miss the
            // notify and wait for ever while Close joins it.
            std::lock_guard<std::mutex> g(m_);
            terminated_ = true;
        }
        cv_.notify_one();
        // The notify reaches a thread waiting for blocks, the event one that waits in poll for
        // room on the line. Both are needed because the thread may be in either place.
        Wake();
        if (thread_.joinable())
            thread_.join();
    }

    // Set by the GUI thread while the send thread runs, hence atomic. While it is set, blocks are
    // dropped unsent but still counted off.
    std::atomic<std::uint8_t> AbortSend{0};
    std::atomic<int> CharTime{2};
    std::atomic<int> Flow{cfcNone};

private:
    // Works in batches: it sleeps until blocks are queued, writes until the queue is empty, then
    // sleeps again. For the half-duplex flow modes RTS is switched once around the batch instead
    // of around single blocks.
    void Execute()
    {
        for (;;) {
            {
                std::unique_lock<std::mutex> lk(m_);
                cv_.wait(lk, [&] { return terminated_ || !queue_.empty(); });
                if (terminated_)
                    return;
            }
            bool batchStarted = false;
            for (;;) {
                std::pair<std::unique_ptr<char[]>, int> block;
                {
                    std::lock_guard<std::mutex> g(m_);
                    if (queue_.empty())
                        break;
                    block = std::move(queue_.front());
                    queue_.pop_front();
                }
                // The lock is released by now, so Send can queue more blocks during a slow write.
                if (!AbortSend && !terminated_) {
                    // Waits for the first block that is really written, so a batch that was
                    // aborted as a whole leaves RTS alone.
                    if (!batchStarted)
                        RaiseRtsForSend();
                    batchStarted = true;
                    writeBlock(block.first.get(), block.second);
                }
                // Runs for dropped blocks too. PurgeSend waits for the byte count to reach zero
                // and would hang if an aborted block were not counted off.
                owner_->blockDone(block.second);
            }
            if (batchStarted && !terminated_)
                DropRtsAfterSend();
        }
    }

    // Writes one block, in pieces if the line takes less than offered: of 10 bytes with 6
    // accepted, p moves on by 6 and 4 remain. A hard error or a lost line gives up the rest of the
    // block; a mere timeout reports line errors and tries again.
    void writeBlock(const char* p, int rest)
    {
        while (rest > 0 && !AbortSend && !terminated_) {
            long n;
            int err;
            {
                // Shared with PurgeSend, so a purge of the output queue cannot run in the middle
                // of a write. It is released before the poll below, or a held-back line would
                // block the purge.
                std::lock_guard<std::mutex> g(owner_->WriteLock);
                n = device_->Write(p, static_cast<std::size_t>(rest));
                // Saved inside the lock scope, before the unlock or a later call can overwrite
                // errno.
                err = errno;
            }
            if (n > 0) {
                p += n;
                rest -= static_cast<int>(n);
                continue;
            }
            if (n < 0 && err != EAGAIN && err != EINTR) {
                owner_->reportLineErrors();
                return;
            }
            // Held back (full queue, XOFF, CTS): wait for room or for an abort.
            pollfd fds[2] = {{device_->Fd(), POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
            const int r = ::poll(fds, 2, owner_->TimeOutTrans());
            // Without this the signalled event would keep ending poll at once and the loop would
            // spin.
            if (fds[1].revents & POLLIN)
                clearEvent(wakeFd_);
            if (r == 0)
                owner_->reportLineErrors();
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                owner_->reportLineErrors();
                return;
            }
        }
    }

    // Takes the line before a half-duplex batch: cfcHalfHigh sends with RTS on, cfcHalfLow with
    // RTS off. Other flow modes leave here, since RTS is not switched by the batch.
    void RaiseRtsForSend()
    {
        const int f = Flow;
        if (f != cfcHalfHigh && f != cfcHalfLow)
            return;
        device_->Pause(50);
        device_->SetRts(f == cfcHalfHigh);
        device_->Pause(CharTime);
    }

    // Counterpart of RaiseRtsForSend: puts RTS back to its resting level, off for cfcHalfHigh and
    // on for cfcHalfLow. Switching before the drain would cut off characters still on their way
    // out.
    void DropRtsAfterSend()
    {
        const int f = Flow;
        if (f != cfcHalfHigh && f != cfcHalfLow)
            return;
        device_->Drain(); // the last character has left the wire
        device_->Pause(CharTime);
        device_->SetRts(f == cfcHalfLow);
    }

    CustomSerialPort* owner_;
    SerialDevice* device_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::pair<std::unique_ptr<char[]>, int>> queue_;
    std::atomic<bool> terminated_{false};
    int wakeFd_ = -1;
};

// --- receive thread ----------------------------------------------------------------

class SerialReceiveThread {
public:
    SerialReceiveThread(CustomSerialPort* owner, SerialDevice* device, QObject* hidden, unsigned generation)
        : owner_(owner), device_(device), hidden_(hidden), generation_(generation), sync_(std::make_shared<Sync>())
    {
        stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stopFd_ < 0)
            raise("受信用スレッドを生成できません");
    }
    ~SerialReceiveThread()
    {
        Terminate();
        ::close(stopFd_);
    }

    void Start()
    {
        try {
            thread_ = std::thread([this] { Execute(); });
        } catch (const std::system_error&) {
            raise("受信用スレッドを生成できません");
        }
    }
    void Terminate()
    {
        {
            // Setting stop under the lock releases a thread that waits in report or
            // pauseUnlessStopped. That lets the GUI thread join it even from within the report
            // being handled, as happens when a hang-up closes the device.
            std::lock_guard<std::mutex> g(sync_->m);
            sync_->stop = true;
        }
        sync_->cv.notify_all();
        // This event is not read back, so once signalled it ends every later poll of this thread
        // at once.
        signalEvent(stopFd_);
        if (thread_.joinable())
            thread_.join();
    }

private:
    // State shared by the thread and the report it has queued. It is held by shared_ptr because
    // handling a report can destroy the SerialReceiveThread, and the queued function still writes
    // pending afterwards.
    struct Sync {
        std::mutex m;
        std::condition_variable cv;
        bool pending = false;
        bool stop = false;
        int left = 0; // bytes the GUI left in the queue after the last data report
    };

    bool stopped()
    {
        std::lock_guard<std::mutex> g(sync_->m);
        return sync_->stop;
    }

    // Hands a report to the GUI thread and waits until it was handled.
    void report(int message, int param)
    {
        {
            std::lock_guard<std::mutex> g(sync_->m);
            if (sync_->stop)
                return;
            // Set before the call is queued; set later, it could overwrite the false that a fast
            // GUI thread has already stored, and the wait below would not end.
            sync_->pending = true;
        }
        // Copied into locals so that the queued function holds the values themselves and does not
        // reach through this object, which may be gone when it runs.
        auto sync = sync_;
        CustomSerialPort* owner = owner_;
        const unsigned gen = generation_;
        QMetaObject::invokeMethod(
            hidden_,
            [owner, sync, message, param, gen] {
                const int left = owner->handleReport(message, param, gen);
                {
                    std::lock_guard<std::mutex> g(sync->m);
                    sync->pending = false;
                    if (message == kMsgData)
                        sync->left = left;
                }
                sync->cv.notify_all();
            },
            Qt::QueuedConnection);
        // Waiting gives one report at a time: the handler has read its bytes before the line is
        // polled again, so unread input does not flood the event queue.
        std::unique_lock<std::mutex> lk(sync_->m);
        sync_->cv.wait(lk, [&] { return !sync_->pending || sync_->stop; });
    }

    // A sleep that ends early on Terminate, so closing the port does not have to sit out the
    // pause.
    void pauseUnlessStopped(int ms)
    {
        std::unique_lock<std::mutex> lk(sync_->m);
        sync_->cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return sync_->stop; });
    }

    // One round waits for input or the stop event, reports errors and breaks, then a hang-up or
    // data. The wait has no timeout, so Terminate depends on stopFd_ to get through.
    void Execute()
    {
        while (!stopped()) {
            pollfd fds[2] = {{device_->Fd(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (stopped())
                return;
            bool brk = false;
            if (const int bits = owner_->lineState(&brk))
                report(kMsgErrors, bits);
            if (brk)
                report(kMsgBreak, 0);
            // A hung-up line (the far end gone, an adapter pulled) polls as
            // readable for ever with nothing to read: once its last bytes
            // are read, the GUI is told and this thread ends.
            const short lost = fds[0].revents & (POLLHUP | POLLERR | POLLNVAL);
            if (lost && device_->InQueue() <= 0) {
                report(kMsgHangup, lost);
                return;
            }
            if (fds[0].revents & POLLIN) {
                // Bytes the handler leaves wake poll at once: while nothing
                // changes, report them again only every 20 ms. (Bytes that came
                // as the last report ended look the same and wait that long.)
                int left;
                {
                    std::lock_guard<std::mutex> g(sync_->m);
                    left = sync_->left;
                }
                // If the handler left 5 bytes of an unfinished reply and 5 are still there, the
                // report waits 20 ms; if 8 are there, it goes out at once. With no OnReceive set
                // the bytes stay queued, and this is what stops a busy loop.
                if (left > 0 && device_->InQueue() == left) {
                    pauseUnlessStopped(20);
                    if (stopped())
                        return;
                }
                report(kMsgData, 0);
            }
        }
    }

    CustomSerialPort* owner_;
    SerialDevice* device_;
    QObject* hidden_;
    unsigned generation_;
    std::shared_ptr<Sync> sync_;
    std::thread thread_;
    int stopFd_ = -1;
};

// --- the component ---------------------------------------------------------------------

CustomSerialPort::CustomSerialPort(QObject* owner) : QObject(owner), hidden_(new QObject) { }

// Close joins the threads while hidden_ still exists as the target of their reports. Deleting
// hidden_ then drops calls still queued to it, together with the retry timer, its child.
CustomSerialPort::~CustomSerialPort()
{
    Close();
    delete hidden_;
}

int CustomSerialPort::PendingBytes() const
{
    std::lock_guard<std::mutex> g(CountLock);
    return pendingBytes_;
}

int CustomSerialPort::PendingBlocks() const
{
    std::lock_guard<std::mutex> g(CountLock);
    return pendingBlocks_;
}

// Called by the send thread for each block it takes from the queue, written or not. The notify
// wakes Send waiting for a free slot as well as PurgeSend and WaitSent.
void CustomSerialPort::blockDone(int length)
{
    {
        std::lock_guard<std::mutex> g(CountLock);
        pendingBytes_ = std::max(0, pendingBytes_ - length);
        if (pendingBlocks_ > 0)
            --pendingBlocks_;
    }
    countChanged_.notify_all();
}

// Compares the device's running error counters with those of the last call and returns what
// changed as bits. The first call after opening merely stores the baseline, so earlier errors are
// not reported. It is called from several threads, hence countersLock_.
int CustomSerialPort::lineState(bool* breakSeen)
{
    if (!device_)
        return 0;
    SerialCounters now;
    if (!device_->Counters(now))
        return 0;
    std::lock_guard<std::mutex> g(countersLock_);
    int bits = 0;
    if (haveCounters_) {
        if (now.overrun != lastCounters_.overrun)
            bits |= kCommOverrun;
        if (now.parity != lastCounters_.parity)
            bits |= kCommParity;
        if (now.frame != lastCounters_.frame)
            bits |= kCommFrame;
        if (breakSeen)
            *breakSeen = now.breaks != lastCounters_.breaks;
    }
    // Example: the last break count is 3 and the device now says 4. A call from the send thread
    // keeps 3 stored, so the receive thread's next call still sees a difference and reports the
    // break.
    if (!breakSeen)
        now.breaks = lastCounters_.breaks; // a break is the receive thread's to report
    lastCounters_ = now;
    haveCounters_ = true;
    return bits;
}

// Unlike the receive thread's report, this queues the bits and returns without waiting, so the
// send thread can go on and the GUI thread can call it from Receive without blocking on itself.
void CustomSerialPort::reportLineErrors()
{
    const int bits = lineState(nullptr);
    if (!bits)
        return;
    const unsigned gen = generation_;
    QMetaObject::invokeMethod(
        hidden_, [this, bits, gen] { handleReport(kMsgErrors, bits, gen); }, Qt::QueuedConnection);
}

// Runs on the GUI thread and returns the bytes still unread after a data report, which the receive
// thread uses for its pacing.
int CustomSerialPort::handleReport(int message, int param, unsigned generation)
{
    if (generation != generation_ || handle_ == -1)
        return 0; // a report of a port since closed
    switch (message) {
    case kMsgData:
        if (OnReceive) {
            // Counted again here, because earlier handler calls or a purge may have emptied the
            // queue since the report was made.
            const int n = InQueueCount();
            if (n > 0)
                OnReceive(this, n);
        }
        // The handler may have closed the port, so handle_ is tested again.
        return handle_ == -1 ? 0 : InQueueCount();
    case kMsgBreak:
        if (OnBreak)
            OnBreak(this);
        break;
    case kMsgErrors:
        if (OnError)
            OnError(this, param);
        break;
    case kMsgHangup: lineLost(param); break;
    default: break;
    }
    return 0;
}

void CustomSerialPort::lineLost(int events)
{
    // This runs inside the receive thread's own report; joining it works because Terminate ends
    // the wait there. Close would be wrong here: it also clears lostTold_, and the operator would
    // be told again.
    closeDevice();
    // Try again at a slow pace until the line is back; the operator hears
    // of it once.
    if (!retry_) {
        retry_ = new QTimer(hidden_);
        QObject::connect(retry_, &QTimer::timeout, hidden_, [this] {
            // openDevice and not Open, as Open would show a message box for each failed attempt.
            if (openDevice() == 0) {
                retry_->stop();
                lostTold_ = false;
            }
        });
    }
    retry_->start(kReopenMs);
    if (lostTold_)
        return;
    lostTold_ = true;
    const QString reason = (events & POLLHUP) ? QString::fromUtf8("ケーブルまたはアダプターが外れました")
        : (events & POLLNVAL)                 ? QString::fromUtf8("ポートが無くなりました")
                                              : QString::fromUtf8("通信ポートのエラーです");
    const QString text = QString::fromUtf8("COM%1 の接続が切れました！（%2）\r\r接続が戻ると自動で再開します。")
                             .arg(portNo_)
                             .arg(reason);
    // After this report is handled: the box's own event loop must not run
    // inside the receive thread's report.
    QTimer::singleShot(0, hidden_,
                       [text] { hhMessageBox(text, QString::fromUtf8("リグと接続できません"), MB_ICONERROR); });
}

// Does nothing on an open port. A failure is shown to the operator and not returned, so a caller
// that needs to know looks at the handle, which stays -1.
void CustomSerialPort::Open()
{
    if (handle_ != -1)
        return;
    const int code = openDevice();
    if (code == 0)
        return;
    const std::string name = "COM" + std::to_string(portNo_);
    QString text = QString::fromUtf8("%1 がオープンできません！（エラーNo%2）\r\r")
                       .arg(QString::fromLatin1(name.c_str()))
                       .arg(code);
    if (code == 2)
        text += QString::fromUtf8("このポートは存在しません！");
    else if (code == 5)
        text += QString::fromUtf8("このポートは他のソフトで使用中かも！？");
    else
        text += QString::fromUtf8("何らかの原因で通信ポートが使えません！");
    hhMessageBox(text, QString::fromUtf8("リグと接続できません"), MB_ICONERROR);
}

// Returns 0 or an error code and shows nothing, which suits both Open and the silent retries. An
// exception during setup undoes the partial opening through closeDevice.
int CustomSerialPort::openDevice()
{
    auto dev = factory_ ? factory_() : std::make_unique<SerialDevice>();
    int code = dev->Open(ComPortPath(portNo_));
    if (code != 0)
        return code;
    // Device and handle are set before the setup steps, because the apply methods do nothing
    // without a device.
    device_ = std::move(dev);
    handle_ = device_->Fd();
    {
        std::lock_guard<std::mutex> g(CountLock);
        pendingBytes_ = pendingBlocks_ = 0;
    }
    try {
        SetupBuffers();
        device_->Purge(true, true);
        applyBitRate();
        applyFormat();
        applyFlow();
        ApplyTimeouts();
        // Stores the counter baseline before the threads run, so the first report does not carry
        // old errors.
        lineState(nullptr);
        StartThreads();
        return 0;
    } catch (const SerialPortError&) {
        // Read before closeDevice, whose system calls may change errno.
        code = errno;
        closeDevice();
    }
    return code;
}

void CustomSerialPort::StartThreads()
{
    sendThread_ = std::make_unique<SerialSendThread>(this, device_.get());
    // applyBitRate and applyFlow ran when there was no send thread to tell, so the values are
    // handed over here, before its first block.
    sendThread_->CharTime = charTimeFor(bitRate_);
    sendThread_->Flow = flow_;
    sendThread_->Start();
    receiveThread_ = std::make_unique<SerialReceiveThread>(this, device_.get(), hidden_, generation_);
    receiveThread_->Start();
}

// The deliberate close: it also ends the reopening of a lost line and lets the next loss be
// announced again.
void CustomSerialPort::Close()
{
    if (retry_)
        retry_->stop();
    lostTold_ = false;
    closeDevice();
}

// Shared by Close, lineLost and a failed opening, so it copes with threads that were not created.
// Purging first means the send thread is not stuck on a full line when it is joined.
void CustomSerialPort::closeDevice()
{
    if (!device_)
        return;
    PurgeSend();
    PurgeReceive();
    // Both threads end before the device closes, so none touches a freed
    // lock or a descriptor number the system has handed out again.
    if (sendThread_)
        sendThread_->Terminate();
    if (receiveThread_)
        receiveThread_->Terminate();
    sendThread_.reset();
    receiveThread_.reset();
    // Reports queued before this point carry the old number and are ignored by handleReport, even
    // if the port is open again by then. With the threads joined, nobody else reads the number
    // while it changes.
    ++generation_;
    device_->Close();
    device_.reset();
    handle_ = -1;
    {
        std::lock_guard<std::mutex> g(CountLock);
        pendingBytes_ = pendingBlocks_ = 0;
    }
    std::lock_guard<std::mutex> g(countersLock_);
    haveCounters_ = false;
}

// Discards unsent output and returns once the send thread has counted off its blocks. AbortSend
// makes it drop them, and Wake gets it out of a wait for room.
void CustomSerialPort::PurgeSend()
{
    if (!device_)
        return;
    // Nothing queued, nothing to discard: a pty would otherwise lose bytes
    // already handed to the far end.
    if (PendingBytes() == 0 && device_->OutQueue() <= 0)
        return;
    if (!sendThread_) {
        std::lock_guard<std::mutex> g(WriteLock);
        device_->Purge(false, true);
        return;
    }
    sendThread_->AbortSend = 1;
    sendThread_->Wake();
    for (;;) {
        {
            // Repeated in each round, since the send thread may have written another piece before
            // it saw AbortSend.
            std::lock_guard<std::mutex> g(WriteLock);
            device_->Purge(false, true);
        }
        std::unique_lock<std::mutex> lk(CountLock);
        if (pendingBytes_ == 0)
            break;
        countChanged_.wait_for(lk, std::chrono::milliseconds(1));
        if (pendingBytes_ == 0)
            break;
    }
    // Must be cleared again, or later blocks would be dropped as well.
    sendThread_->AbortSend = 0;
}

void CustomSerialPort::PurgeReceive()
{
    if (device_)
        device_->Purge(true, false);
}

int CustomSerialPort::InQueueCount() const { return device_ ? std::max(0, device_->InQueue()) : 0; }

void CustomSerialPort::ApplyTimeouts()
{
    // Reads return at once with what is waiting; the send thread uses
    // TimeOutTrans as its wait before it looks at the line errors again.
}

void CustomSerialPort::SetupBuffers()
{
    // The kernel sizes its own queues; only sizes that cannot work fail.
    if (bufLenTrans_ < 1 || bufLenReceive_ < 1)
        raise("通信用ポートのバッファが準備できません");
}

// Copies the bytes, so the caller may reuse its buffer at once; true means queued, not sent.
// Length 0 succeeds and a negative one fails. With a transmit buffer length of 4, 10 bytes become
// blocks of 4, 4 and 2.
bool CustomSerialPort::Send(const void* buffer, int length)
{
    if (length <= 0)
        return length == 0;
    const char* p = static_cast<const char*>(buffer);
    int rest = length;
    while (rest > 0) {
        // Tested in each round because the events processed below can close the port. False can
        // therefore come after part of the data was queued.
        if (handle_ == -1 || !sendThread_)
            return false;
        {
            std::unique_lock<std::mutex> lk(CountLock);
            // At most 32 blocks are pending; beyond that the caller waits but keeps the GUI alive.
            if (pendingBlocks_ > 31) {
                // The mutex is not recursive: an event handler that asks for PendingBytes or sends
                // would deadlock if it were still held.
                lk.unlock();
                QCoreApplication::processEvents();
                lk.lock();
                countChanged_.wait_for(lk, std::chrono::milliseconds(1), [&] { return pendingBlocks_ <= 31; });
                continue;
            }
        }
        const int n = std::min(std::max(bufLenTrans_, 1), rest);
        auto block = std::make_unique<char[]>(static_cast<std::size_t>(n));
        std::memcpy(block.get(), p, static_cast<std::size_t>(n));
        {
            // Counted before Post. The other way round, blockDone could run first, be clamped at
            // zero, and leave a count that never falls back.
            std::lock_guard<std::mutex> g(CountLock);
            pendingBytes_ += n;
            ++pendingBlocks_;
        }
        sendThread_->Post(std::move(block), n);
        p += n;
        rest -= n;
    }
    return true;
}

// Does not wait: it returns the bytes read, 0 when none are waiting, and -1 for a closed port, bad
// arguments or a read error, which is also reported.
int CustomSerialPort::Receive(void* buffer, int length)
{
    if (handle_ == -1 || !receiveThread_ || !buffer || length < 0)
        return -1;
    const long n = device_->Read(buffer, static_cast<std::size_t>(length));
    if (n >= 0)
        return static_cast<int>(n);
    if (errno == EAGAIN)
        return 0;
    reportLineErrors();
    return -1;
}

void CustomSerialPort::SetRTS(bool on)
{
    if (device_)
        device_->SetRts(on);
}

void CustomSerialPort::SetDTR(bool on)
{
    if (device_)
        device_->SetDtr(on);
}

// Done means that both the send thread's blocks and the device's output queue are empty. A closed
// port counts as done, and the emptiness test comes before the deadline, so a timeout of 0 still
// gives a valid answer. It blocks without processing events.
bool CustomSerialPort::WaitSent(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!device_)
            return true;
        {
            std::unique_lock<std::mutex> lk(CountLock);
            if (pendingBytes_ == 0 && device_->OutQueue() <= 0)
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            // Nothing signals that the device's own queue has drained, so it is looked at again
            // after 1 ms at the latest.
            countChanged_.wait_for(lk, std::chrono::milliseconds(1));
        }
    }
}

// --- property setters ----------------------------------------------------------------

void CustomSerialPort::applyBitRate()
{
    if (!device_)
        return;
    if (!device_->SetBitRate(bitRate_))
        raise("通信速度の設定でエラーが発生しました");
    if (sendThread_)
        sendThread_->CharTime = charTimeFor(bitRate_);
}

void CustomSerialPort::applyFormat()
{
    if (device_)
        device_->SetFormat(charSize_, parity_, stopBit_);
}

void CustomSerialPort::applyFlow()
{
    if (device_)
        device_->SetFlow(serialFlow(flow_), xon_, xoff_);
    if (sendThread_)
        sendThread_->Flow = flow_;
}

// An open port moves to the new number at once, which discards unsent data; a closed one stays
// closed.
void CustomSerialPort::SetPortNo(int v)
{
    portNo_ = v;
    if (handle_ != -1) {
        Close();
        Open();
    }
}

void CustomSerialPort::SetBitRate(int v)
{
    bitRate_ = v;
    applyBitRate();
}

void CustomSerialPort::SetCharSize(int v)
{
    charSize_ = v;
    applyFormat();
}

// Values outside the enum range are ignored and the old setting stays, which makes the cast below
// valid. SetStopBit and SetFlowCtrl do the same.
void CustomSerialPort::SetParityBit(int v)
{
    if (v < cpbNone || v > cpbEven)
        return;
    parity_ = static_cast<SerialParity>(v);
    applyFormat();
}

void CustomSerialPort::SetStopBit(int v)
{
    if (v < csb1 || v > csb2)
        return;
    stopBit_ = static_cast<SerialStopBits>(v);
    applyFormat();
}

void CustomSerialPort::SetFlowCtrl(int v)
{
    if (v < cfcRtsCts || v > cfcNone)
        return;
    flow_ = static_cast<SerialFlowControl>(v);
    applyFlow();
}

void CustomSerialPort::SetTimeOutTrans(int v)
{
    timeOutTrans_ = v;
    ApplyTimeouts();
}

void CustomSerialPort::SetTimeOutReceive(int v)
{
    timeOutReceive_ = v;
    ApplyTimeouts();
}

void CustomSerialPort::SetXonChar(std::uint8_t v)
{
    xon_ = v;
    applyFlow();
}

void CustomSerialPort::SetXoffChar(std::uint8_t v)
{
    xoff_ = v;
    applyFlow();
}

// The value is stored before it is checked. On an open port a length below 1 raises, on a closed
// one the next opening fails; Send still treats it as 1, so its loop advances.
void CustomSerialPort::SetBufLenTrans(int v)
{
    bufLenTrans_ = v;
    if (device_)
        SetupBuffers();
}

void CustomSerialPort::SetBufLenReceive(int v)
{
    bufLenReceive_ = v;
    if (device_) {
        SetupBuffers();
        applyFlow();
    }
}

} // namespace nubrix
