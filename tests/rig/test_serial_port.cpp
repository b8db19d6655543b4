// The serial port component on socat pty pairs; modem lines, half-duplex
// timing, breaks and line errors through a recording device.
#include "rig/SerialPort.h"

#include "rig/sim/SocatPair.h"
#include "support/BoxAnswerer.h"

#include <QEventLoop>
#include <sys/resource.h>
#include "support/Wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <termios.h>

using namespace nubrix;
using ratest::boxesOf;
using ratest::SocatPair;
using ratest::waitFor;

namespace {

// A real device that also writes down line changes, pauses, writes and
// drains, and reports counters the test sets.
struct RecordingDevice : SerialDevice {
    // Guards log and counters. The port calls the device from its own threads while the test reads
    // the log and sets the counters.
    std::mutex m;
    std::string log;
    SerialCounters counters;

    void note(const std::string& s)
    {
        std::lock_guard<std::mutex> g(m);
        log += s + ' ';
    }
    bool has(const std::string& what)
    {
        std::lock_guard<std::mutex> g(m);
        return log.find(what) != std::string::npos;
    }
    // Empties the log as it returns it, so each comparison covers what happened since the last
    // one. Waiting with has() for an entry needs this too, or an old entry would end the wait at
    // once.
    std::string taken()
    {
        std::lock_guard<std::mutex> g(m);
        std::string s;
        s.swap(log);
        return s;
    }
    // Recorded and reported as done without touching the device, since a pty has no modem lines.
    bool SetRts(bool on) override
    {
        note(on ? "RTS+" : "RTS-");
        return true;
    }
    bool SetDtr(bool on) override
    {
        note(on ? "DTR+" : "DTR-");
        return true;
    }
    // Does not wait. The tests check the length asked for, and run at full speed.
    void Pause(int ms) override { note("pause" + std::to_string(ms)); }
    bool Drain() override
    {
        note("drain");
        return SerialDevice::Drain();
    }
    // The real write comes first, so the note holds the count the device took. A failed or empty
    // write leaves no note.
    long Write(const void* d, std::size_t n) override
    {
        const long r = SerialDevice::Write(d, n);
        if (r > 0)
            note("write" + std::to_string(r));
        return r;
    }
    // The values are running totals, as a driver keeps them, so the port has to compare them with
    // its last reading to find what is new.
    bool Counters(SerialCounters& out) override
    {
        std::lock_guard<std::mutex> g(m);
        out = counters;
        return true;
    }
};

class SerialPortTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<SocatPair> pair;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("NUBRIX_COM_DIR", dir.path().toLocal8Bit());
        pair = std::make_unique<SocatPair>(dir.filePath(QStringLiteral("COM5")), dir.filePath(QStringLiteral("far5")));
        ASSERT_TRUE(pair->ready());
        // The far end is a descriptor the test reads and writes; COM5 is the end that the port
        // opens by number through the directory in NUBRIX_COM_DIR.
        ASSERT_GE(pair->far(), 0);
    }
    void TearDown() override
    {
        pair.reset();
        qunsetenv("NUBRIX_COM_DIR");
    }
    // The port's next device is a recording one, which dev will point at.
    static void recordOn(SerialPort& port, RecordingDevice*& dev)
    {
        // The device is made when the port opens, so this has to come before openPort, and dev is
        // null until then. The port owns the device, so dev may be used while the port stays open.
        port.SetDeviceFactory([&dev] {
            auto d = std::make_unique<RecordingDevice>();
            dev = d.get();
            return d;
        });
    }
    // Opens port on COM5 and checks that no box came up.
    void openPort(SerialPort& port)
    {
        port.SetPortNo(5);
        EXPECT_EQ(boxesOf([&] { port.Open(); }), QString());
        // An ASSERT in a helper leaves the helper and not the test, which goes on with the failure
        // recorded.
        ASSERT_GE(port.Handle(), 1);
    }
    // The far end sends XOFF; once the marker after it arrives, our side has
    // taken the XOFF too.
    void stopOurOutput(SerialPort& port)
    {
        std::string got;
        port.OnReceive = [&](CustomSerialPort* p, int) {
            char b[64];
            const int n = p->Receive(b, sizeof b);
            if (n > 0)
                got.append(b, static_cast<std::size_t>(n));
        };
        // 0x13 is XOFF. With cfcXonXoff set, the tty takes it out of the input and stops our
        // output; the mark after it comes through as data. Bytes keep their order, so seeing the
        // mark proves the stop is in force. Without that flow control nothing would be held.
        pair->writeFar("\x13!");
        ASSERT_TRUE(waitFor([&] { return got.find('!') != std::string::npos; }));
        // The handler refers to got, which ends with this function, so it must not stay on the
        // port.
        port.OnReceive = nullptr;
    }
};

} // namespace

TEST_F(SerialPortTest, DefaultsAndClosedPort)
{
    SerialPort port;
    EXPECT_EQ(port.PortNo(), 1);
    EXPECT_EQ(port.BitRate(), 9600);
    EXPECT_EQ(port.CharSize(), 8);
    EXPECT_EQ(port.ParityBit(), cpbNone);
    EXPECT_EQ(port.StopBit(), csb1);
    EXPECT_EQ(port.FlowCtrl(), cfcNone);
    EXPECT_EQ(port.TimeOutTrans(), 3000);
    EXPECT_EQ(port.TimeOutReceive(), 3000);
    EXPECT_EQ(port.XonChar(), 17);
    EXPECT_EQ(port.XoffChar(), 19);
    EXPECT_EQ(port.BufLenTrans(), 1024);
    EXPECT_EQ(port.BufLenReceive(), 1024);
    EXPECT_EQ(port.Handle(), -1);
    char b[4];
    EXPECT_FALSE(port.Send("x", 1));
    // Nothing to send counts as success even on a closed port, while a single byte fails.
    EXPECT_TRUE(port.Send("x", 0));
    // -1 tells a closed port from an open one with nothing to read, which would give 0.
    EXPECT_EQ(port.Receive(b, 4), -1);
    EXPECT_EQ(port.PendingBytes(), 0);
    port.Close(); // nothing happens
    port.SetRTS(true);
}

TEST_F(SerialPortTest, SendsAndReceives)
{
    SerialPort port;
    openPort(port);
    const int h = port.Handle();
    port.Open(); // already open: nothing changes
    EXPECT_EQ(port.Handle(), h);
    EXPECT_TRUE(port.Send("hello", 5));
    std::string far;
    ASSERT_TRUE(waitFor([&] {
        // The bytes may arrive in several pieces, so they are collected until all five are there.
        far += pair->readFar();
        return far.size() >= 5;
    }));
    EXPECT_EQ(far, "hello");

    std::vector<int> sizes;
    std::string got;
    port.OnReceive = [&](CustomSerialPort* p, int n) {
        sizes.push_back(n);
        std::string b(static_cast<std::size_t>(n), '\0');
        const int k = p->Receive(b.data(), n);
        // The number in the event is a promise: that many bytes can be read at once, inside the
        // handler.
        EXPECT_EQ(k, n);
        got.append(b.data(), static_cast<std::size_t>(std::max(k, 0)));
    };
    pair->writeFar("FA00007074000;");
    ASSERT_TRUE(waitFor([&] { return got.size() >= 14; }));
    EXPECT_EQ(got, "FA00007074000;");
    for (int n : sizes)
        EXPECT_GT(n, 0);
}

TEST_F(SerialPortTest, XoffHoldsThirtyTwoBlocksWhileTheGuiRuns)
{
    SerialPort port;
    port.SetFlowCtrl(cfcXonXoff);
    openPort(port);
    stopOurOutput(port);

    // 40 blocks of 1024 bytes, more than the 32 the queue holds, so Send has to wait inside this
    // one call.
    std::string data(40 * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + i % 26);
    int maxBlocks = 0, ticksAtLimit = 0;
    bool released = false;
    std::string far;
    QTimer tick;
    // Runs from the event loop inside Send. It lets the far end go on after seeing the full queue
    // three times; if Send waited without running events, the XON would never be written and the
    // call could not end.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const int blocks = port.PendingBlocks();
        maxBlocks = std::max(maxBlocks, blocks);
        if (blocks == 32 && ++ticksAtLimit == 3 && !released) {
            released = true;
            // 0x11 is XON, which starts our output again. From here on the far end must also be
            // read, or the pty would fill up.
            pair->writeFar("\x11");
        }
        if (released)
            far += pair->readFar();
    });
    tick.start(0);
    EXPECT_TRUE(port.Send(data.data(), static_cast<int>(data.size())));
    EXPECT_TRUE(waitFor([&] { return far.size() >= data.size(); }));
    tick.stop();
    EXPECT_EQ(maxBlocks, 32);
    EXPECT_GE(ticksAtLimit, 3);
    EXPECT_TRUE(released);
    EXPECT_EQ(far, data);
    // The far end can have the last bytes slightly before the port has counted them off, so the
    // empty queue is waited for.
    EXPECT_TRUE(waitFor([&] { return port.PendingBytes() == 0; }));
}

TEST_F(SerialPortTest, CloseDiscardsWhatIsQueued)
{
    SerialPort port;
    port.SetFlowCtrl(cfcXonXoff);
    openPort(port);
    stopOurOutput(port);
    const std::string data(5000, 'q');
    // Output is stopped, so all of it stays queued: four blocks of 1024 and one of 904 make the
    // five blocks expected below. Send returns at once because that is under the limit.
    EXPECT_TRUE(port.Send(data.data(), 5000));
    EXPECT_EQ(port.PendingBlocks(), 5);
    EXPECT_EQ(port.PendingBytes(), 5000);
    port.Close();
    EXPECT_EQ(port.PendingBytes(), 0);
    EXPECT_EQ(port.PendingBlocks(), 0);
    // Closing does not wait for the line, which would hold for as long as the far end keeps it
    // stopped.
    EXPECT_EQ(port.Handle(), -1);
    EXPECT_FALSE(port.Send("x", 1));
    // Opened again, the port starts clean and sends at once.
    port.SetFlowCtrl(cfcNone);
    openPort(port);
    EXPECT_TRUE(port.Send("ok", 2));
    std::string far;
    ASSERT_TRUE(waitFor([&] {
        far += pair->readFar();
        return far.find("ok") != std::string::npos;
    }));
    // None of the 5000 old bytes may come out at the second opening, even though nothing blocks
    // the line any more.
    EXPECT_EQ(far.find('q'), std::string::npos);
}

TEST_F(SerialPortTest, CloseRightAfterOpenNeverHangs)
{
    // Close once waited for ever when the send thread was just going to
    // sleep; a watchdog turns such a hang into a failure.
    const int rounds =
        qEnvironmentVariableIsSet("NUBRIX_SERIAL_ROUNDS") ? qEnvironmentVariableIntValue("NUBRIX_SERIAL_ROUNDS") : 300;
    std::atomic<bool> done{false};
    // Written by the test and read by the watchdog, which takes a change as a sign of life.
    std::atomic<int> round{0};
    // A hang is a round that lasts a minute, however long all rounds take.
    std::thread watchdog([&] {
        int seen = -1;
        for (int waited = 0; !done; ++waited) {
            if (const int now = round.load(); now != seen)
                seen = now, waited = 0;
            // 600 looks of 100 ms are a minute. The count starts again with each new round, so
            // slow machines with many rounds do not trip it.
            if (waited > 600) {
                std::fprintf(stderr, "Close hung in round %d\n", seen);
                // The test's own thread would be stuck in Close and could not report anything, so
                // the whole process is ended.
                std::abort();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    SerialPort port;
    port.SetPortNo(5);
    // Close follows Open with nothing between, so the threads are still starting or about to
    // sleep, which is the moment under test.
    for (; round < rounds; ++round) {
        port.Open();
        ASSERT_GE(port.Handle(), 1);
        port.Close();
    }
    // The watchdog looks at this every 100 ms, so the join returns soon after.
    done = true;
    watchdog.join();
}

TEST_F(SerialPortTest, SettersReadBackFromTheDevice)
{
    SerialPort port;
    openPort(port);
    // Asks the device for its settings instead of the port, so a setter that changed just its own
    // field would be caught.
    auto attr = [&] {
        termios t{};
        EXPECT_EQ(::tcgetattr(port.Handle(), &t), 0);
        return t;
    };
    port.SetBitRate(4800);
    termios t = attr();
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B4800));
    port.SetBitRate(38400);
    t = attr();
    EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(B38400));
    // This rate has no termios constant, so all that is asked is that setting it does not throw.
    EXPECT_NO_THROW(port.SetBitRate(250000)); // an odd rate
    port.SetBitRate(9600);

    // A pty keeps CS8 and clears PARENB whatever is set; parity shows in
    // PARODD and in the input check that goes with it.
    struct Case {
        std::function<void()> set;
        tcflag_t mask, want;
        bool iflag;
    };
    // The rows run in order on one open port and build on each other. Parity 7 comes after even
    // and must find the input check still on. One and a half stop bits give CSTOPB like two, since
    // termios has no value between.
    const Case cases[] = {
        {[&] { port.SetParityBit(cpbOdd); }, PARODD, PARODD, false},
        {[&] { port.SetParityBit(cpbOdd); }, INPCK, INPCK, true},
        {[&] { port.SetParityBit(cpbEven); }, PARODD, 0, false},
        {[&] { port.SetParityBit(cpbEven); }, INPCK, INPCK, true},
        {[&] { port.SetParityBit(7); }, INPCK, INPCK, true}, // outside the enumeration: unchanged
        {[&] { port.SetParityBit(cpbNone); }, INPCK, 0, true},
        {[&] { port.SetStopBit(csb2); }, CSTOPB, CSTOPB, false},
        {[&] { port.SetStopBit(csb1p5); }, CSTOPB, CSTOPB, false},
        {[&] { port.SetStopBit(csb1); }, CSTOPB, 0, false},
        {[&] { port.SetFlowCtrl(cfcXonXoff); }, IXON | IXOFF, IXON | IXOFF, true},
        {[&] { port.SetFlowCtrl(cfcRtsCts); }, IXON | IXOFF, 0, true},
        {[&] { port.SetFlowCtrl(cfcNone); }, IXON | IXOFF, 0, true},
    };
    for (const auto& c : cases) {
        c.set();
        const termios t = attr();
        // The row says which flag word to look in. The number printed on a failure is the row's
        // index.
        EXPECT_EQ((c.iflag ? t.c_iflag : t.c_cflag) & c.mask, c.want) << &c - cases;
    }
    port.SetCharSize(7);
    // Asked of the port this time, because a pty would show eight bits whatever was set.
    EXPECT_EQ(port.CharSize(), 7);
    EXPECT_EQ(port.ParityBit(), cpbNone);
    port.SetXonChar(0x21);
    port.SetXoffChar(0x23);
    EXPECT_EQ(attr().c_cc[VSTART], 0x21);
    EXPECT_EQ(attr().c_cc[VSTOP], 0x23);
    // A block length of 0 would cut the data into pieces of nothing, so it is refused with an
    // exception.
    EXPECT_THROW(port.SetBufLenTrans(0), SerialPortError);
    // Settings survive closing and come back at the next opening.
    port.SetBufLenTrans(1024);
    port.SetParityBit(cpbEven);
    port.Close();
    openPort(port);
    EXPECT_EQ(attr().c_iflag & INPCK, static_cast<tcflag_t>(INPCK));
    // Even parity is the check switched on with the odd bit clear, so both flags have to be looked
    // at to tell it from odd and from none.
    EXPECT_EQ(attr().c_cflag & PARODD, 0u);
}

TEST_F(SerialPortTest, OpenFailuresSayWhy)
{
    // A link to a name that does not exist makes COM9 a port that is known but cannot be opened,
    // which gives error 2 and the text for a missing port.
    ASSERT_EQ(::symlink("/dev/pts/no-such-pty", dir.filePath(QStringLiteral("COM9")).toLocal8Bit().constData()), 0);
    SerialPort missing;
    missing.SetPortNo(9);
    EXPECT_EQ(boxesOf([&] { missing.Open(); }),
              QString::fromUtf8(
                  "リグと接続できません:COM9 がオープンできません！（エラーNo2）\n\nこのポートは存在しません！"));
    EXPECT_EQ(missing.Handle(), -1);

    SerialPort first, second;
    openPort(first);
    second.SetPortNo(5);
    // The port that opened first holds the line for itself. The second gets error 5 and the text
    // for a port in use, and opens normally once the first has closed.
    EXPECT_EQ(
        boxesOf([&] { second.Open(); }),
        QString::fromUtf8(
            "リグと接続できません:COM5 がオープンできません！（エラーNo5）\n\nこのポートは他のソフトで使用中かも！？"));
    EXPECT_EQ(second.Handle(), -1);
    first.Close();
    openPort(second);
    // A new number while open is a close and an open.
    EXPECT_TRUE(boxesOf([&] { second.SetPortNo(9); }).contains(QStringLiteral("COM9")));
    EXPECT_EQ(second.Handle(), -1);
}

TEST_F(SerialPortTest, HalfDuplexLinesAroundABatch)
{
    SerialPort port;
    RecordingDevice* dev = nullptr;
    recordOn(port, dev);
    port.SetFlowCtrl(cfcHalfHigh);
    openPort(port);
    // Half duplex with high RTS for sending: at rest RTS is low and DTR is on. Reading the log
    // here also clears the RTS- that the wait below looks for.
    EXPECT_EQ(dev->taken(), "DTR+ RTS- ");
    EXPECT_TRUE(port.Send("abc", 3));
    ASSERT_TRUE(waitFor([&] { return dev->has("RTS-"); }));
    // RTS goes up before the first byte and must not fall until the drain is done, or the end of
    // the text would be cut off. One character of ten bits takes 1.04 ms at 9600, and the pause
    // around the text is the next whole millisecond, 2.
    EXPECT_EQ(dev->taken(), "pause50 RTS+ pause2 write3 drain pause2 RTS- ");

    port.SetFlowCtrl(cfcHalfLow);
    EXPECT_EQ(dev->taken(), "DTR+ RTS+ ");
    port.SetBitRate(1200);
    EXPECT_TRUE(port.Send("x", 1));
    ASSERT_TRUE(waitFor([&] { return dev->has("RTS+"); }));
    // The same sequence with RTS the other way round. At 1200 a character takes 8.33 ms, so the
    // pauses grow to 9 while the first stays at 50.
    EXPECT_EQ(dev->taken(), "pause50 RTS- pause9 write1 drain pause9 RTS+ ");

    port.SetFlowCtrl(cfcNone);
    // Leaving half duplex may set lines of its own; they are thrown away so that the next check
    // sees just the two setters.
    dev->taken();
    port.SetRTS(true);
    port.SetDTR(false);
    EXPECT_EQ(dev->taken(), "RTS+ DTR- ");
    EXPECT_TRUE(port.Send("plain", 5));
    ASSERT_TRUE(waitFor([&] { return dev->has("write5"); }));
    // Without half duplex there are no pauses, no drain and no line changes around the text.
    EXPECT_EQ(dev->taken(), "write5 ");
}

TEST_F(SerialPortTest, BlocksOfBufLenTrans)
{
    SerialPort port;
    RecordingDevice* dev = nullptr;
    recordOn(port, dev);
    openPort(port);
    dev->taken();
    const std::string data(3000, 'z');
    EXPECT_TRUE(port.Send(data.data(), 3000));
    std::string far;
    ASSERT_TRUE(waitFor([&] {
        far += pair->readFar();
        return far.size() >= 3000;
    }));
    // 3000 bytes are cut at BufLenTrans: 1024, 1024 and the remaining 952.
    EXPECT_EQ(dev->taken(), "write1024 write1024 write952 ");
}

TEST_F(SerialPortTest, BreakAndLineErrorsReachTheirEvents)
{
    SerialPort port;
    RecordingDevice* dev = nullptr;
    recordOn(port, dev);
    openPort(port);
    int breaks = 0, errors = 0, received = 0;
    port.OnBreak = [&](CustomSerialPort*) { ++breaks; };
    // Bits are collected, so it does not matter whether the port reports two errors in one event
    // or in two.
    port.OnError = [&](CustomSerialPort*, int bits) { errors |= bits; };
    port.OnReceive = [&](CustomSerialPort* p, int n) {
        char b[64];
        received += p->Receive(b, std::min(n, 64));
    };
    {
        // Set before the byte is sent, so that the port finds the new total when the byte makes it
        // look.
        std::lock_guard<std::mutex> g(dev->m);
        dev->counters.breaks = 1;
    }
    pair->writeFar(std::string(1, '\0')); // a break reads as a NUL
    ASSERT_TRUE(waitFor([&] { return received == 1; }));
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(errors, 0);
    {
        std::lock_guard<std::mutex> g(dev->m);
        dev->counters.frame = 2;
        dev->counters.parity = 1;
    }
    pair->writeFar("x");
    ASSERT_TRUE(waitFor([&] { return received == 2; }));
    // The total is still 1 from the first part, so the second byte raises no new break.
    EXPECT_EQ(breaks, 1);
    // Both totals rose, and both bits must be reported. A rise of two frame errors sets the same
    // one bit as a single error would.
    EXPECT_EQ(errors, kCommFrame | kCommParity);
}

TEST_F(SerialPortTest, ReportsOfAClosedPortAreDropped)
{
    SerialPort port;
    openPort(port);
    int calls = 0;
    port.OnReceive = [&](CustomSerialPort* p, int) {
        ++calls;
        p->Close(); // closing inside the event joins the threads
    };
    pair->writeFar("abc");
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    // The handler has closed the port, so the bytes sent after this must not reach it, nor may a
    // report still waiting in the event queue.
    EXPECT_EQ(port.Handle(), -1);
    pair->writeFar("def");
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST_F(SerialPortTest, BytesArrivingAsTheHandlerEndsAreReported)
{
    // The far end answers each read at once, so the next bytes land while
    // the receive thread is still finishing the last report.
    SerialPort port;
    openPort(port);
    int rounds = 0;
    port.OnReceive = [&](CustomSerialPort* p, int n) {
        std::string b(static_cast<std::size_t>(n), '\0');
        // Each write is the answer to a read, so one report lost in that gap would break the chain
        // and the count would stop short of 100 until the wait runs out. Rounds count reads, not
        // frames, as a frame may come in pieces.
        if (p->Receive(b.data(), n) > 0 && ++rounds < 100)
            pair->writeFar("next frame;");
    };
    pair->writeFar("first;");
    EXPECT_TRUE(waitFor([&] { return rounds >= 100; }, 30000));
}

// The far end of the line goes away (an adapter pulled): the port closes,
// the operator is told once, the process stays quiet while the line is
// gone, and the port opens again when the line is back.
TEST_F(SerialPortTest, AHungUpLineClosesTellsOnceAndReopensWhenBack)
{
    SerialPort port;
    openPort(port);
    port.OnReceive = [](CustomSerialPort* p, int n) {
        std::string b(static_cast<std::size_t>(n), '\0');
        p->Receive(b.data(), n);
    };
    // Has to be in place before the line is cut, since the box comes up by itself from the event
    // loop and would otherwise wait for someone to answer it.
    testsupport::BoxAnswerer boxes;
    pair.reset(); // socat ends: the line hangs up
    // The closing and the box are waited for together, as either may come first.
    ASSERT_TRUE(waitFor([&] { return port.Handle() == -1 && boxes.texts.size() == 1; }));
    EXPECT_EQ(boxes.captions[0], QString::fromUtf8("リグと接続できません"));
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("COM5 "))) << boxes.texts[0].toStdString();
    // Two seconds of the event loop with the line gone, retries included.
    const auto cpu = [] {
        // User and system time of the whole process, so the port's threads are counted along with
        // this one. A thread spinning on the dead line would use close to two seconds.
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double before = cpu();
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    // The loop has to run for the port's retries to happen at all; a plain sleep would hide both
    // their cost and any boxes they raise.
    loop.exec();
    EXPECT_LT(cpu() - before, 0.1) << "at most 5% of one core";
    // The retries failed in these two seconds without telling the operator again.
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(port.Handle(), -1);
    // The same two names as before, so the port finds COM5 where it last was.
    pair = std::make_unique<SocatPair>(dir.filePath(QStringLiteral("COM5")), dir.filePath(QStringLiteral("far5")));
    ASSERT_TRUE(pair->ready());
    // Nobody calls Open here: the port tries again by itself, and three of its intervals leave
    // room for one missed try.
    ASSERT_TRUE(waitFor([&] { return port.Handle() >= 1; }, 3 * CustomSerialPort::kReopenMs));
    ASSERT_TRUE(port.Send("hi", 2));
    std::string heard;
    // The reopened port must carry data, not just have a handle. The exact comparison also shows
    // that nothing old came out first.
    EXPECT_TRUE(waitFor([&] {
        heard += pair->readFar();
        return heard == "hi";
    }));
    EXPECT_EQ(boxes.texts.size(), 1);
}
