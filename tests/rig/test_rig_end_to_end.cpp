// The rig link over real serial ports (pty pairs) against the simulators
// and against hamlib's TS-2000 emulation in front of its dummy rig.
#include "rig/SerialPort.h"
#include "engine/Nubrix50.h"
#include "rig/RigLink.h"

#include "rig/sim/RigSims.h"
#include "rig/sim/SocatPair.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nubrix;
using namespace ratest;

namespace {

// Lets the link run without real delays. Sleep returns at once and Timer1 never fires, so a test
// that needs the timer's work calls Timer1Timer itself. ProcessEvents runs the Qt event loop, so
// that serial input can be handled while the link waits.
struct EventClock : RigClock {
    int timerStarts = 0;
    void Sleep(int) override { }
    void ProcessEvents() override { QCoreApplication::processEvents(); }
    void StartTimer1(int) override { ++timerStarts; }
    void StopTimer1() override { }
};

// Takes the place of the window the link writes to. The freq field holds the last value alone, so
// a wrong one that is soon overwritten can be caught only through shown.
struct Window : RigTarget {
    std::string freq, mode;
    std::vector<std::string> shown; // every frequency put into the field
    void SetFreqEdText(const std::string& t) override
    {
        freq = t;
        shown.push_back(t);
    }
    void SetModeEdText(const std::string& t) override { mode = t; }
};

// Puts the link on one end of a pty pair, opened as COM5, and leaves the far end for a simulator.
// Each test picks the rig port and the rig's code and flags, drives the link through its public
// calls, and then waits for the effect in the simulator's state or in the window.
class EndToEnd : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<SocatPair> pair;
    EventClock clock;
    // Takes the clock by reference, so the clock has to be declared before it and so outlive it.
    RigLink link{clock};
    Window win;
    // Not owned: the object belongs to the link's RigPorts slot and goes when that slot is
    // replaced.
    SerialPort* port = nullptr;

    void SetUp() override
    {
        // Has to be set before a port is opened, since it decides where COM5 is looked up.
        qputenv("NUBRIX_COM_DIR", dir.path().toLocal8Bit());
        pair = std::make_unique<SocatPair>(dir.filePath(QStringLiteral("COM5")), dir.filePath(QStringLiteral("far5")));
        ASSERT_TRUE(pair->ready());
        ASSERT_GE(pair->far(), 0);
        link.ActiveTarget = [this] { return &win; };
        link.FreqBand = FreqPCheck;
    }
    void TearDown() override
    {
        // The ports are closed while the pty pair still exists, and the directory setting goes
        // last.
        link.SwitchRigPorts(false);
        pair.reset();
        qunsetenv("NUBRIX_COM_DIR");
    }
    // Rig port i of the link is COM5, with its handler; mode names.
    void usePort(int i, void (RigLink::*handler)(), RigSettings s = {})
    {
        // The index i names the rig port, which stands for a rig family, and is not the COM
        // number. All of them use COM5 here.
        s.RigComUse[static_cast<std::size_t>(i)] = true;
        s.Bps[10] = true;
        link.ApplySettings(s);
        auto p = std::make_unique<SerialPort>();
        p->SetPortNo(5);
        p->OnReceive = [this, handler](CustomSerialPort*, int) { (link.*handler)(); };
        // Taken before the move, after which p is empty.
        port = p.get();
        link.RigPorts[static_cast<std::size_t>(i)] = std::move(p);
        // Opening must not bring up a message box; its text would appear here in place of the
        // empty string.
        EXPECT_EQ(boxesOf([&] { link.SwitchRigPorts(true); }), QString());
        ASSERT_GE(port->Handle(), 1);
    }
    // KENWOOD-2 (port 3) serves the window; frequency rounded to kHz.
    void useKenwood2()
    {
        usePort(3, &RigLink::OnKenwood2PortRead);
        win.RigCode = 0x1002;
        win.RigFlags = 0x08;
    }
    template <class F> bool simHas(RigSim& sim, F pred)
    {
        // The simulator works on its state while the test looks on, so each look takes the
        // simulator's lock. The predicate runs under that lock and must not take it again, as a
        // std::mutex cannot be locked twice by one thread.
        return waitFor([&] {
            std::lock_guard<std::mutex> g(sim.m);
            return pred(sim.s);
        });
    }
};

} // namespace

TEST_F(EndToEnd, CivWithEchoAndTransceive)
{
    CivSim sim(0x94);
    // Declared after the simulator, so it is destroyed first and never runs on a simulator that is
    // gone.
    SimRunner run(pair->far(), sim);
    usePort(1, &RigLink::OnCivPortRead);
    win.RigCode = 0x94;
    win.RigFlags = 0x01;
    link.StartRigQuery(win);
    ASSERT_TRUE(waitFor([&] { return win.freq == "14.074"; }));
    // Does by hand what the timer would do; the mode is expected after this call.
    link.Timer1Timer();
    ASSERT_TRUE(waitFor([&] { return win.mode == "SSB"; }));
    sim.Dial(7050000); // the operator turns the dial
    // No poll was made since the dial moved, so this value has to come from the message the rig
    // sends unasked.
    ASSERT_TRUE(waitFor([&] { return win.freq == "7.050"; }));

    link.SetRigFrequency("21.0745", win);
    // The rig gets the full 21.0745 MHz; the cut to kHz from flag 0x01 affects what is displayed,
    // not what is sent.
    EXPECT_TRUE(simHas(sim, [](SimState& s) { return s.freqA == 21074500; }));
    link.SetRigMode("CW", "21.0745", win);
    EXPECT_TRUE(simHas(sim, [](SimState& s) { return s.mode == 3; }));
    link.SetRigPtt(win, 1);
    EXPECT_TRUE(simHas(sim, [](SimState& s) { return s.ptt; }));
    link.SetRigPtt(win, 0);
    EXPECT_TRUE(simHas(sim, [](SimState& s) { return !s.ptt; }));
    link.SwitchRigVfo(win);
    EXPECT_TRUE(simHas(sim, [](SimState& s) { return s.vfoB; }));
    ASSERT_TRUE(waitFor([&] { return win.freq == "7.074"; })); // VFO B's frequency, read after the switch
}

TEST_F(EndToEnd, KenwoodAndItsFt2000Form)
{
    {
        // The block ends this simulator and its runner before the second one starts to read from
        // the same far end.
        KenwoodSim sim;
        SimRunner run(pair->far(), sim);
        useKenwood2();
        link.StartRigQuery(win);
        ASSERT_TRUE(waitFor([&] { return win.freq == "14.074" && win.mode == "SSB"; }));
        link.SetRigFrequency("3.5255", win);
        EXPECT_TRUE(simHas(sim, [](SimState& s) { return s.freqA == 3525500; }));
        link.SetRigMode("SSB", "3.5255", win);
        // SSB has no code of its own: the link picks the sideband from the frequency passed along.
        EXPECT_TRUE(simHas(sim, [](SimState& s) { return s.mode == 1; })); // LSB on 3.5 MHz
        link.SwitchRigVfo(win);
        EXPECT_TRUE(simHas(sim, [](SimState& s) { return s.vfoB; }));
        link.SetRigPtt(win, 1);
        EXPECT_TRUE(simHas(sim, [](SimState& s) { return s.ptt; }));
        // Frees COM5, which the second rig opens again through another rig port.
        link.SwitchRigPorts(false);
    }
    KenwoodSim ft(true);
    SimRunner run(pair->far(), ft);
    usePort(2, &RigLink::OnKenwood1PortRead);
    // A fresh window, since the old one could already hold a value that satisfies the waits below.
    win = Window();
    win.RigCode = 0x1001;
    // 0x40 selects the FT-2000 form on VFO A and 0x01 cuts the display to kHz.
    win.RigFlags = 0x41;
    // Forgets the first rig's frequency too, so that the second starts with nothing to compare
    // against.
    link.LastCivKenwoodFreq.clear();
    link.StartRigQuery(win);
    ASSERT_TRUE(waitFor([&] { return win.freq == "14.074"; }));
    EXPECT_EQ(link.Kenwood9Digits, 0);
    link.Timer1Timer();
    ASSERT_TRUE(waitFor([&] { return win.mode == "SSB"; }));
    link.SetRigFrequency("50.313", win);
    EXPECT_TRUE(simHas(ft, [](SimState& s) { return s.freqA == 50313000; }));
    link.SetRigPtt(win, 1);
    EXPECT_TRUE(simHas(ft, [](SimState& s) { return s.ptt; }));
}

TEST_F(EndToEnd, Ft847InAndOutOfCat)
{
    YaesuSim sim(YaesuSim::Ft847);
    SimRunner run(pair->far(), sim);
    RigSettings s;
    // Index 8 is an option and not a port; usePort adds the port's own entry at index 4 to the
    // same settings.
    s.RigComUse[8] = true; // CAT off at exit
    usePort(4, &RigLink::OnFt847PortRead, s);
    win.RigCode = 0x2001;
    win.RigFlags = 0x01;
    link.StartRigQuery(win);
    // CAT has to be on before the commands below can have an effect.
    EXPECT_TRUE(simHas(sim, [](SimState& st) { return st.catOn; }));
    link.SetRigMode("FM", "145.0", win);
    link.SetRigFrequency("145.02", win);
    // Frequency and mode are checked under one lock, so both must hold at the same moment.
    EXPECT_TRUE(simHas(sim, [](SimState& st) { return st.freqA == 145020000 && st.mode == 8; }));
    link.PollRig(win);
    // The rig reports 145.02000, and the cut to three decimals makes it 145.020.
    ASSERT_TRUE(waitFor([&] { return win.freq == "145.020" && win.mode == "FM"; }));
    link.SetRigPtt(win, 1);
    EXPECT_TRUE(simHas(sim, [](SimState& st) { return st.ptt; }));
    link.SetRigPtt(win, 0);
    // Exit: the CAT-off frame goes out before the port closes.
    link.SwitchRigPorts(false);
    // The simulator is still running here, so it can take in the frame sent during the close.
    EXPECT_TRUE(simHas(sim, [](SimState& st) { return !st.catOn; }));
}

TEST_F(EndToEnd, Ft920AndFt1000mpStatus)
{
    struct Case {
        YaesuSim::Model model;
        int port, code;
        void (RigLink::*handler)();
    };
    // Both rigs go through the same steps; they differ in rig port, rig code and receive handler.
    const Case cases[] = {{YaesuSim::Ft920, 5, 0x2002, &RigLink::OnFt920PortRead},
                          {YaesuSim::Ft1000mp, 6, 0x2004, &RigLink::OnFt1000mpPortRead}};
    for (const auto& c : cases) {
        YaesuSim sim(c.model);
        SimRunner run(pair->far(), sim);
        usePort(c.port, c.handler);
        win = Window();
        win.RigCode = c.code;
        win.RigFlags = 0x01;
        // The link remembers the last frequency and mode. Both passes use the same values, so
        // without clearing them the second could be taken for no change and leave the new window
        // empty.
        link.LastYaesuFreq.clear();
        link.LastYaesuJstMode.clear();
        link.SetRigFrequency("10.1365", win);
        link.SetRigMode("CW", "10.1365", win);
        // CW is 2 when it is set but 1 in the status frame, because setting and reading go by
        // different mode tables.
        EXPECT_TRUE(simHas(sim, [](SimState& st) { return st.freqA == 10136500 && st.mode == 2; }));
        link.PollRig(win);
        // 10.1365 is cut to 10.136; rounding would show 10.137.
        EXPECT_TRUE(waitFor([&] { return win.freq == "10.136" && win.mode == "CW"; })) << c.code << " " << win.freq;
        link.SwitchRigVfo(win);
        EXPECT_TRUE(simHas(sim, [](SimState& st) { return st.vfoB; }));
        // The second switch has to lead back to VFO A, so the link must keep track of which one is
        // active.
        link.SwitchRigVfo(win);
        EXPECT_TRUE(simHas(sim, [](SimState& st) { return !st.vfoB; }));
        // The next pass opens COM5 through another rig port, so this one has to let go of it
        // first.
        link.SwitchRigPorts(false);
    }
}

TEST_F(EndToEnd, Jst245Lines)
{
    JstSim sim;
    SimRunner run(pair->far(), sim);
    usePort(7, &RigLink::OnJstPortRead);
    win.RigCode = 0x4001;
    win.RigFlags = 0x01;
    link.StartRigQuery(win);
    ASSERT_TRUE(waitFor([&] { return win.freq == "14.074" && win.mode == "SSB"; }));
    link.SetRigFrequency("7.0125", win);
    EXPECT_TRUE(simHas(sim, [](SimState& st) { return st.freqA == 7012500; }));
    link.SetRigMode("SSB", "7.0125", win);
    // 7.0125 MHz calls for the lower sideband, which is code 3 on this rig.
    EXPECT_TRUE(simHas(sim, [](SimState& st) { return st.mode == 3; })); // LSB
    link.SwitchRigVfo(win);
    EXPECT_TRUE(simHas(sim, [](SimState& st) { return st.vfoB; }));
}

namespace {

// Runs a program to its end and returns what it printed, trimmed. After 20 seconds it is killed
// and the result is "timeout", which matches none of the expected answers, so a caller inside
// waitFor simply tries again.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
        return QStringLiteral("timeout");
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// A background program ended with the test.
struct Background {
    QProcess p;
    // Does not wait for the program to be ready; the test has to check that for itself.
    Background(const QString& program, const QStringList& args) { p.start(program, args); }
    ~Background()
    {
        // Asks the program to end and kills it after five seconds. Waiting matters, as a QProcess
        // should not be destroyed while its program runs.
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
};

} // namespace

TEST_F(EndToEnd, HamlibTs2000EmulationTakesOurCommands)
{
    int tcp = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The probe closes at the end of the block, so
        // that rigctld can listen on the number it found.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        tcp = probe.serverPort();
    }
    const QString addr = QStringLiteral("127.0.0.1:%1").arg(tcp);
    // This one holds the dummy rig and serves it over TCP. Both rigctlcom and the rigctl calls
    // below connect to it, so they see the same rig.
    Background rigd(QStringLiteral("rigctld"),
                    {QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-P"), QStringLiteral("RIG"),
                     QStringLiteral("-T"), QStringLiteral("127.0.0.1"), QStringLiteral("-t"), QString::number(tcp)});
    ASSERT_TRUE(waitFor([&] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(tcp));
        return s.waitForConnected(100);
    }));
    // Our own hold on the far end has to go, or it could take bytes meant for rigctlcom.
    pair->closeFar();
    Background com(QStringLiteral("rigctlcom"),
                   {QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"), addr, QStringLiteral("-R"),
                    dir.filePath(QStringLiteral("far5")), QStringLiteral("-S"), QStringLiteral("9600")});
    usePort(2, &RigLink::OnKenwood1PortRead);
    // The emulation answers FA; once it is listening.
    std::string heard;
    // Replaces the link's handler, so from here on replies are collected as plain text and no
    // longer reach the link. The rest of the test therefore checks the rig through rigctl and not
    // through the window.
    port->OnReceive = [&](CustomSerialPort* p, int n) {
        std::string b(static_cast<std::size_t>(n), '\0');
        // Receive may give fewer bytes than announced, or a negative result, which must not be
        // turned into a huge length.
        const int k = p->Receive(b.data(), n);
        heard.append(b.data(), static_cast<std::size_t>(std::max(k, 0)));
    };
    ASSERT_TRUE(waitFor(
        [&] {
            // A request sent before the emulation listens may get no answer, so it is repeated
            // about every 300 ms until a whole reply has come in.
            if (heard.find(';') == std::string::npos)
                port->Send("FA;", 3);
            return waitFor([&] { return heard.find(';') != std::string::npos; }, 300);
        },
        15000));

    win.RigCode = 0x1001;
    win.RigFlags = 0x01;
    const QStringList net{QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"), addr};
    link.SetRigFrequency("7.0745", win);
    EXPECT_TRUE(waitFor(
        [&] {
            // Asks the dummy rig directly over TCP, so the command must have passed through the
            // pty and the emulation to get here.
            return run(QStringLiteral("rigctl"), net + QStringList{QStringLiteral("f")}) == QStringLiteral("7074500");
        },
        15000));
    link.SwitchRigVfo(win);
    // The dummy rig names its second VFO "Sub".
    EXPECT_TRUE(waitFor(
        [&] {
            const QString v = run(QStringLiteral("rigctl"), net + QStringList{QStringLiteral("v")});
            return v == QStringLiteral("VFOB") || v == QStringLiteral("Sub");
        },
        15000));
    link.SetRigPtt(win, 1);
    EXPECT_TRUE(waitFor(
        [&] { return run(QStringLiteral("rigctl"), net + QStringList{QStringLiteral("t")}) == QStringLiteral("1"); },
        15000));
    link.SetRigPtt(win, 0);
    EXPECT_TRUE(waitFor(
        [&] { return run(QStringLiteral("rigctl"), net + QStringList{QStringLiteral("t")}) == QStringLiteral("0"); },
        15000));
}

// Line noise just before a status reply: that poll shows nothing, the next
// one the rig's frequency; no other value ever reaches the field.
TEST_F(EndToEnd, Ft920StrayByteBeforeAReplyShowsNothingFalse)
{
    YaesuSim sim(YaesuSim::Ft920);
    SimRunner run(pair->far(), sim);
    usePort(5, &RigLink::OnFt920PortRead);
    win.RigCode = 0x2002;
    win.RigFlags = 0x01;
    // The zero byte is built by count, because the literal "\x00" would make an empty string. The
    // last entry is two bytes long, which shifts the reply by more than one place.
    const std::string noises[] = {std::string(1, '\x00'), std::string(1, '\x05'), std::string(1, '\xFD'), "\x01\x02"};
    long long hz = 50313000;
    for (const std::string& noise : noises) {
        {
            // Frequency and noise change under one lock, so the simulator cannot answer with one
            // new and the other old.
            std::lock_guard<std::mutex> g(sim.m);
            sim.s.freqA = hz;
            sim.noise = noise;
        }
        link.PollRig(win);
        // An empty noise field shows that the simulator has used it, so the noisy reply is under
        // way before the next poll.
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard<std::mutex> g(sim.m);
            return sim.noise.empty();
        }));
        // Polled again now and then: two replies in one read are no status
        // either, so the next poll waits for the noisy reply to be read.
        const std::string want = "50." + std::to_string(hz / 1000 % 1000);
        // Not started yet, so the first pass polls at once and later ones at least 300 ms apart.
        QElapsedTimer since;
        ASSERT_TRUE(waitFor([&] {
            if (!since.isValid() || since.elapsed() > 300) {
                link.PollRig(win);
                since.start();
            }
            return win.freq == want;
        })) << ::testing::PrintToString(win.shown);
        // A new frequency for each kind of noise, so a value left from the round before cannot
        // pass as the new one.
        hz += 1000;
    }
    const std::vector<std::string> rig = {"50.313", "50.314", "50.315", "50.316"};
    // Compares the whole history: one entry for each frequency, in order, with nothing in between,
    // although some were polled several times.
    EXPECT_EQ(win.shown, rig);
}

// A Kenwood reply cut short without its ';' and then a whole IF reply:
// the IF reply is read.
TEST_F(EndToEnd, KenwoodCutReplyThenAWholeOne)
{
    KenwoodSim sim;
    SimRunner run(pair->far(), sim);
    useKenwood2();
    {
        std::lock_guard<std::mutex> g(sim.m);
        // Goes out as it stands, without a ';', so the link is left holding half a reply.
        sim.outbox = "FA000140";
    }
    // The cut reply must be on its way before the poll, so that it lies directly in front of the
    // whole one.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(sim.m);
        return sim.outbox.empty();
    }));
    link.PollRig(win);
    EXPECT_TRUE(waitFor([&] { return win.freq == "14.074"; })) << win.freq;
}
