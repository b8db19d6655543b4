// The CQ machine: sound files of every kind a recorder writes, hostile
// files, and the transmitter keyed around each call over a pty to a rig
// simulator, with the sound heard on a private null sink.
#include "rig/CqMachine.h"
#include "engine/Nubrix50.h"
#include "platform/PttGuard.h"
#include "rig/RigLink.h"
#include "rig/SerialPort.h"

#include "rig/sim/RigSims.h"
#include "rig/sim/SocatPair.h"
#include "rig/sim/TimedKenwood.h"
#include "support/PulseSink.h"
#include "support/Wait.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

using namespace nubrix;
using namespace ratest;
using Ms = std::chrono::milliseconds;

namespace {

// Looks sox up on the PATH; the sound tests skip themselves when it is missing.
bool haveSox() { return !QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty(); }

// A tone of the given length at half scale (RMS -9.03 dBFS) made by sox.
QString makeTone(const QTemporaryDir& dir, const QString& name, const QStringList& format, double seconds,
                 int rate = 44100)
{
    const QString path = dir.filePath(name);
    // The format options must stand before the output path, because sox applies options to the
    // file that follows them. The null input -n supplies no sound; synth makes it.
    QStringList args{QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate)};
    args += format;
    args += {path, QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"), QStringLiteral("440"),
             QStringLiteral("vol"), QStringLiteral("0.5")};
    QProcess sox;
    sox.start(QStringLiteral("sox"), args);
    sox.waitForFinished(30000);
    // A null path reports a failed sox run, so callers check the path or the opening of the file.
    return sox.exitCode() == 0 ? path : QString();
}

// Ten times the log of the mean square against full scale. A sine peaking at 16384 gives about
// -9.03 dB. With no samples the result is not a number, which fails a nearness check.
double rmsDb(const WavSound& s)
{
    double sum = 0;
    for (short v : s.Samples)
        sum += double(v) * v;
    return 10 * std::log10(sum / double(s.Samples.size()) / (32768.0 * 32768.0));
}

// RIFF headers store numbers low byte first: 0x01020304 is written as 04 03 02 01.
void putLe32(QByteArray& b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

} // namespace

TEST(WavSound, EveryRecorderKindReadsAtItsLengthAndLoudness)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    struct Case {
        // Rate and channel count are what the reader must report back. The channel option for sox
        // travels in format, so the stereo row states it twice.
        const char* name;
        QStringList format;
        int rate;
        int channels;
    } cases[] = {
        {"s16.wav", {"-b", "16"}, 44100, 1},
        {"u8.wav", {"-b", "8", "-e", "unsigned-integer"}, 22050, 1},
        {"s24.wav", {"-b", "24"}, 48000, 1},
        {"float.wav", {"-b", "32", "-e", "floating-point"}, 44100, 1},
        {"ulaw.wav", {"-b", "8", "-e", "u-law"}, 8000, 1},
        {"alaw.wav", {"-b", "8", "-e", "a-law"}, 8000, 1},
        {"adpcm.wav", {"-e", "ima-adpcm"}, 11025, 1},
        {"stereo.wav", {"-b", "16", "-c", "2"}, 44100, 2},
        {"8k.wav", {"-b", "16"}, 8000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = makeTone(dir, QString::fromLatin1(c.name), c.format, 1.0, c.rate);
        ASSERT_FALSE(path.isEmpty());
        WavSound s;
        QString error;
        ASSERT_TRUE(ReadWavSound(path, s, &error)) << error.toStdString();
        EXPECT_EQ(s.Rate, c.rate);
        EXPECT_EQ(s.Channels, c.channels);
        EXPECT_NEAR(double(s.DurationUs()) / 1000.0, 1000.0, 20.0);
        // The expected value is the level of a half-scale sine, 0.5 over the square root of 2, so
        // one formula covers every coding. A decoder that scaled wrongly by a factor of two would
        // be off by 6 dB and fail.
        EXPECT_NEAR(rmsDb(s), 20 * std::log10(0.5 / std::sqrt(2.0)), 1.0);
    }
}

TEST(WavSound, HostileFilesAreRefusedOrReadAsFarAsTheyGo)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    const QString good = makeTone(dir, QStringLiteral("good.wav"), {QStringLiteral("-b"), QStringLiteral("16")}, 1.0);
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray wav = f.readAll();
    // The patches below use fixed offsets, which are right only for the plain 44-byte header: RIFF
    // size at 4, channel count at 22, data size at 40. This check stops the test if sox writes
    // another layout.
    ASSERT_EQ(wav.mid(36, 4), QByteArray("data"));
    // Half the file is 44122 bytes. Less the header that leaves 44078 of 88200 sound bytes, or
    // just under 500 ms, the length expected of cut.wav below.
    QByteArray lyingData = wav, lyingRiff = wav, noChannels = wav, cut = wav.left(wav.size() / 2);
    // The size claims far more than the file holds; the reader is expected to stop at the real end
    // and still report one second.
    putLe32(lyingData, 40, 0xFFFFFFFFu);
    putLe32(lyingRiff, 4, 0xFFFFFFFFu);
    noChannels[22] = 0;
    noChannels[23] = 0;
    struct Case {
        const char* name;
        QByteArray bytes;
        bool plays;
        double ms;
    } cases[] = {
        {"empty.wav", {}, false, 0},
        {"text.wav", "this is not a sound\n", false, 0},
        {"nochannels.wav", noChannels, false, 0},
        {"lyingdata.wav", lyingData, true, 1000},
        {"lyingriff.wav", lyingRiff, true, 1000},
        {"cut.wav", cut, true, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile out(dir.filePath(QString::fromLatin1(c.name)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        WavSound s;
        QString error;
        // A refusal must also explain itself: the error text is required whenever the file does
        // not play.
        EXPECT_EQ(ReadWavSound(out.fileName(), s, &error), c.plays) << error.toStdString();
        if (c.plays)
            EXPECT_NEAR(double(s.DurationUs()) / 1000.0, c.ms, 20.0);
        else
            EXPECT_FALSE(error.isEmpty());
    }
}

namespace {

// Stands in for a log window. The CQ machine and the link need only its RigCode, so text sent to
// its fields is dropped.
struct LogWindow : RigTarget {
    void SetFreqEdText(const std::string&) override { }
    void SetModeEdText(const std::string&) override { }
};

// Sleep returns at once and the timer never fires, so the link gets no timer ticks during a test;
// only Qt's events are really processed.
struct CqClock : RigClock {
    void Sleep(int) override { }
    void ProcessEvents() override { QCoreApplication::processEvents(); }
    void StartTimer1(int) override { }
    void StopTimer1() override { }
};

PulseSink& sink()
{
    // One server for the program: the sound output binds to it on first use.
    static PulseSink s;
    return s;
}

// Negative when b is earlier than a. The cast cuts toward zero, so anything less than a
// millisecond early still counts as 0.
long long msBetween(SteadyTime a, SteadyTime b) { return std::chrono::duration_cast<Ms>(b - a).count(); }

} // namespace

// Two complete rigs side by side: each has a socat pair, a simulator on its far end and a port of
// the link on its near end. Tests start calls through run and judge them by the keying times the
// simulators noted. The simulators are declared before their runners, which hold references to
// them.
class CqCall : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<SocatPair> pairA, pairB;
    TimedKenwood rigA, rigB;
    std::unique_ptr<SimRunner> runA, runB;
    CqClock clock;
    RigLink link{clock};
    LogWindow logA, logB;
    // Which log window has the operator's attention; tests change it mid-call.
    RigTarget* active = &logA;
    SteadyTime keyedAt; // the keying frame has left the program
    std::unique_ptr<CqRun> run;
    QString failure;

    void SetUp() override
    {
        // TearDown runs even after a skip, when the pointers are still null, so it must cope with
        // a fixture that was never built.
        if (!haveSox() || !sink().ready())
            GTEST_SKIP() << "sox or pulseaudio is not installed";
        // Must be set before the ports are opened: COM5 and COM6 are links inside this directory.
        qputenv("NUBRIX_COM_DIR", dir.path().toLocal8Bit());
        pairA = std::make_unique<SocatPair>(dir.filePath(QStringLiteral("COM5")), dir.filePath(QStringLiteral("far5")));
        pairB = std::make_unique<SocatPair>(dir.filePath(QStringLiteral("COM6")), dir.filePath(QStringLiteral("far6")));
        ASSERT_TRUE(pairA->ready() && pairB->ready());
        // The simulators listen before the link opens its ports, so Heard() misses nothing from
        // the start.
        runA = std::make_unique<SimRunner>(pairA->far(), rigA);
        runB = std::make_unique<SimRunner>(pairB->far(), rigB);
        RigSettings s;
        s.RigComUse[2] = s.RigComUse[3] = true;
        link.ApplySettings(s);
        // Slots 2 and 3 of the link take COM5 and COM6, matching pairA and pairB.
        for (int i : {2, 3}) {
            auto p = std::make_unique<SerialPort>();
            p->SetPortNo(i == 2 ? 5 : 6);
            link.RigPorts[static_cast<std::size_t>(i)] = std::move(p);
        }
        link.SwitchRigPorts(true);
        ASSERT_TRUE(link.PortOpen(2) && link.PortOpen(3));
        logA.RigCode = 0x1001; // Kenwood on port 2
        logB.RigCode = 0x1002; // Kenwood on port 3
        run = std::make_unique<CqRun>(host());
        QObject::connect(run.get(), &CqRun::Failed, [this](const QString& why) { failure = why; });
    }
    void TearDown() override
    {
        // The order matters. The call ends while the link can still release the rig, then the
        // ports close. The runners are joined before their pairs go, because the pairs own the
        // descriptors the threads are reading.
        run.reset();
        link.SwitchRigPorts(false);
        runA.reset();
        runB.reset();
        pairA.reset();
        pairB.reset();
        qunsetenv("NUBRIX_COM_DIR");
    }
    CqHost host()
    {
        CqHost h;
        // Reads active at the moment of the call, so a later change of window is seen by whoever
        // asks again.
        h.ActiveTarget = [this] { return active; };
        h.KeyPtt = [this](RigTarget& w) {
            link.KeyPtt(w);
            // Stamped after KeyPtt returns, so this is the program's side of the keying; the
            // simulator's own time comes later, by the delay of the line.
            keyedAt = std::chrono::steady_clock::now();
        };
        h.ReleasePtt = [this] { link.ReleasePtt(); };
        return h;
    }
    QString tone(double seconds, const char* name = "call.wav")
    {
        return makeTone(dir, QString::fromLatin1(name), {QStringLiteral("-b"), QStringLiteral("16")}, seconds);
    }
    bool waitOff(TimedKenwood& rig, int ms = 5000)
    {
        // An unkeyed rig alone proves nothing, since it is also unkeyed before the call. A
        // recorded change shows that it was keyed at some point. Records of an earlier call
        // satisfy this too, so clear them or wait for Keyed() first.
        return waitFor([&] { return !rig.Changes().empty() && !rig.Keyed(); }, ms);
    }
};

// The pty, socat and the simulator's thread add their own delays on a busy
// machine; the bounds hold for the median of the rounds, the order for each.
TEST_F(CqCall, KeyedBeforeTheFirstSampleAndReleasedSoonAfterTheLast)
{
    const QString file = tone(1.0);
    std::vector<long long> onToFirst, lastToOff;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        {
            std::lock_guard<std::mutex> g(rigA.lock);
            rigA.changes.clear();
        }
        // Taken before Play, so that the sink is asked only about sound from this round.
        const auto start = std::chrono::steady_clock::now();
        QString error;
        ASSERT_TRUE(run->Play(file, true, &error)) << error.toStdString();
        ASSERT_TRUE(waitOff(rigA));
        ASSERT_TRUE(waitFor([&] { return !run->Playing(); }));
        const auto changes = rigA.Changes();
        // Exactly one on and one off: changes[0] is the keying and changes[1] the release.
        ASSERT_EQ(changes.size(), 2u);
        SteadyTime first, last;
        // The recorder hands samples over a few ms after they are heard.
        QThread::msleep(50);
        ASSERT_TRUE(sink().heard(start, &first, &last));
        // A loaded machine may stretch what is heard by an underrun or two.
        EXPECT_NEAR(double(msBetween(first, last)), 1000.0, 100.0);
        EXPECT_GE(msBetween(last, changes[1].first), 0) << "PTT off before the last sample";
        // The rig takes the frame in and switches over while silence plays.
        EXPECT_GE(msBetween(keyedAt, first), 35) << "the call starts as the keying frame leaves";
        // Both times come from the steady clock of this process and can be subtracted. Rig keyed
        // at 1000 ms and sound at 1060 ms gives 60; a negative value means sound went out first.
        onToFirst.push_back(msBetween(changes[0].first, first));
        lastToOff.push_back(msBetween(last, changes[1].first));
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    }
    // Index 2 of five sorted values is the median, so up to two slow rounds cannot fail the test.
    std::sort(onToFirst.begin(), onToFirst.end());
    std::sort(lastToOff.begin(), lastToOff.end());
    EXPECT_GE(onToFirst[2], 0) << "sound before PTT";
    EXPECT_LE(onToFirst[2], 100);
    EXPECT_LE(lastToOff[2], 150);
}

TEST_F(CqCall, UnplayableFilesNeverKeyAndShortOnesPlayOnce)
{
    QFile empty(dir.filePath(QStringLiteral("empty.wav")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QString error;
    EXPECT_FALSE(run->Play(empty.fileName(), true, &error));
    EXPECT_FALSE(run->Play(dir.filePath(QStringLiteral("missing.wav")), true, &error));
    EXPECT_FALSE(error.isEmpty());
    run->RepeatMs = 0;
    // An 80 ms call with a repeat interval of 0: the shortest case, in which a second keying would
    // follow almost at once.
    ASSERT_TRUE(run->Play(tone(0.08, "short.wav"), true, &error));
    ASSERT_TRUE(waitFor([&] { return !run->Playing(); }));
    // Leaves time for a stray repeat, then lets any pending Qt event act before the changes are
    // counted.
    QThread::msleep(300);
    QCoreApplication::processEvents();
    const auto changes = rigA.Changes();
    // Nothing was cleared since the start, so a count of two also shows that the two refused files
    // never keyed the rig.
    ASSERT_EQ(changes.size(), 2u) << "keyed once, released once";
    EXPECT_FALSE(rigA.Keyed());
}

TEST_F(CqCall, AbortAndANewCallReleaseTheCallUnderWay)
{
    const QString file = tone(3.0);
    QString error;
    ASSERT_TRUE(run->Play(file, true, &error));
    ASSERT_TRUE(waitFor([&] { return rigA.Keyed(); }));
    QThread::msleep(300);
    const auto asked = std::chrono::steady_clock::now();
    run->Abort();
    ASSERT_TRUE(waitOff(rigA, 1000));
    // The last change is the release. 200 ms is far less than the sound still to play, so the end
    // of the file cannot account for it.
    EXPECT_LE(msBetween(asked, rigA.Changes().back().first), 200);
    // A second slot pressed mid-call ends the first call before keying again.
    ASSERT_TRUE(run->Play(file, true, &error));
    ASSERT_TRUE(waitFor([&] { return rigA.Keyed(); }));
    ASSERT_TRUE(run->Play(file, true, &error));
    // Everything since the ports opened, compared exactly: the first call and its abort, the
    // second call, then the release and new keying from the third Play. Any other command sent to
    // the rig would break the match.
    ASSERT_TRUE(waitFor([&] { return runA->Heard() == "TX;RX;TX;RX;TX;"; }, 2000)) << runA->Heard();
    run->Abort();
    EXPECT_TRUE(waitOff(rigA, 1000));
}

TEST_F(CqCall, OffGoesToTheRigThatWasKeyed)
{
    QString error;
    ASSERT_TRUE(run->Play(tone(0.5), true, &error));
    ASSERT_TRUE(waitFor([&] { return rigA.Keyed(); }));
    // The release must go to the window that was keyed, not to the one active when the sound ends.
    active = &logB; // the operator clicks into LOG B mid-call
    ASSERT_TRUE(waitOff(rigA));
    EXPECT_TRUE(rigB.Changes().empty());
}

TEST_F(CqCall, ClosingThePortsReleasesAKeyedRigFirst)
{
    QString error;
    ASSERT_TRUE(run->Play(tone(3.0), true, &error));
    ASSERT_TRUE(waitFor([&] { return rigA.Keyed(); }));
    // The call is still playing: three seconds of sound outlast the one-second wait below, so only
    // closing the ports can have released the rig in time.
    link.SwitchRigPorts(false);
    EXPECT_TRUE(waitOff(rigA, 1000));
}

TEST_F(CqCall, RepeatsAfterTheIntervalWhileAllowed)
{
    bool allowed = true;
    run->MayRepeat = [&] { return allowed; };
    run->RepeatMs = 1000;
    QString error;
    ASSERT_TRUE(run->Play(tone(0.3), true, &error));
    // The third change is the keying of the second call, after on and off of the first.
    ASSERT_TRUE(waitFor([&] { return rigA.Changes().size() >= 3; }));
    const auto c = rigA.Changes();
    // Measured from release to next keying: the interval starts at the end of a call. Counted from
    // its start, the gap would be about 700 ms with this 0.3 s tone.
    EXPECT_NEAR(double(msBetween(c[1].first, c[2].first)), 1000.0, 100.0);
    // Withdrawn while the second call is on the air. That call finishes normally and gives the
    // fourth change; only the next repeat is held back.
    allowed = false; // the window lost the focus
    ASSERT_TRUE(waitFor([&] { return rigA.Changes().size() >= 4; }));
    // Longer than the repeat interval, so a third call would have shown up by now.
    QThread::msleep(1500);
    QCoreApplication::processEvents();
    EXPECT_EQ(rigA.Changes().size(), 4u);
    EXPECT_FALSE(rigA.Keyed());
}

TEST_F(CqCall, ASoundServerThatDiesMidCallReleases)
{
    QString error;
    {
        PulseSink own; // a server of this test's own, to kill
        ASSERT_TRUE(own.ready());
        ASSERT_TRUE(run->Play(tone(3.0), true, &error));
        ASSERT_TRUE(waitFor([&] { return rigA.Keyed(); }));
        QThread::msleep(300);
        const auto killed = std::chrono::steady_clock::now();
        own.kill();
        ASSERT_TRUE(waitOff(rigA, 2000));
        // About 2.7 s of the tone were left, so a release within 500 ms must come from noticing
        // the lost server.
        EXPECT_LE(msBetween(killed, rigA.Changes().back().first), 500);
        EXPECT_FALSE(failure.isEmpty());
    }
    // The test's own server is gone by now; later tests need the shared one again.
    sink().use();
}

TEST_F(CqCall, ClosingTheWindowMidCallReleases)
{
    std::map<std::string, std::string> store;
    CqSettings settings;
    // The key is looked up first because store[k] would insert an empty entry for a missing one
    // and hide the default.
    settings.Read = [&](const std::string& k, const std::string& d) { return store.count(k) ? store[k] : d; };
    settings.Write = [&](const std::string& k, const std::string& v) { store[k] = v; };
    // The store is filled before the window is built, since its button and check box are examined
    // straight after construction.
    store["CQ2"] = tone(3.0).toStdString();
    store["PTT"] = "1,5,0";
    auto* w = new CqMachine(host(), settings);
    w->show();
    EXPECT_TRUE(w->Butt[2]->font().bold());
    EXPECT_TRUE(w->Check1->isChecked());
    w->Butt[2]->click();
    ASSERT_TRUE(waitFor([&] { return rigA.Keyed(); }));
    EXPECT_TRUE(w->BitBtn2->isVisible());
    EXPECT_FALSE(w->BitBtn1->isVisible());
    // Only closed here; the delete comes after the checks, so the release has to come from closing
    // and not from the destructor.
    w->close();
    EXPECT_TRUE(waitOff(rigA, 1000));
    EXPECT_EQ(store["PTT"], "1,5,0");
    delete w;
}

namespace {

// A program that keys a rig through fd, tells the guard, and dies.
pid_t keyAndWait(const std::string& path, int deadlineMs, int ready)
{
    // The parent returns with the child's pid. The child never returns to the test: it leaves
    // through _exit, which skips the exit handlers copied from the parent.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Started in the child, before the rig is keyed, so the guard watches over the process that is
    // going to die.
    if (!StartPttGuard())
        ::_exit(1);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || ::write(fd, "TX;", 3) != 3)
        ::_exit(2);
    PttGuardKeyed(fd, "RX;", 0);
    // Zero means no deadline is set, and then only the death of the program can trigger the
    // release.
    if (deadlineMs)
        PttGuardDeadline(deadlineMs);
    (void)!::write(ready, "k", 1);
    // The child stays alive without releasing anything itself, so an RX; on the line can only come
    // from the guard.
    for (;;)
        ::pause();
}

} // namespace

TEST(PttGuard, LetsGoWhenTheProgramDiesOrTheCallOverruns)
{
    QTemporaryDir dir;
    SocatPair pair(dir.filePath(QStringLiteral("COM7")), dir.filePath(QStringLiteral("far7")));
    ASSERT_TRUE(pair.ready());
    // Opens the far end before the child writes, so that it is ready to take the keying command.
    ASSERT_GE(pair.far(), 0);
    // Round 0 kills the program; round 300 leaves it running, so the deadline has to do the work.
    for (int deadline : {0, 300}) {
        SCOPED_TRACE(deadline);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = keyAndWait(pair.nearPath().toStdString(), deadline, ready[1]);
        char b;
        // Blocks until the child has keyed the rig and told the guard; killing it any earlier
        // would test nothing.
        ASSERT_EQ(::read(ready[0], &b, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        ASSERT_TRUE(waitFor([&] { return pair.readFar() == "TX;"; }, 5000));
        const auto from = std::chrono::steady_clock::now();
        if (!deadline)
            ::kill(child, SIGKILL);
        std::string heard;
        // readFar empties the line on each call, so the pieces are collected in case RX; arrives
        // split.
        ASSERT_TRUE(waitFor([&] { return (heard += pair.readFar()).find("RX;") != std::string::npos; }, 3000));
        const long long took = msBetween(from, std::chrono::steady_clock::now());
        EXPECT_LE(took, deadline ? deadline + 1000 : 1000);
        // The clock here starts a little after the child set its deadline, hence the 50 ms of
        // slack: the second round accepts 250 to 1300 ms, the first 0 to 1000.
        EXPECT_GE(took, deadline ? deadline - 50 : 0);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}
