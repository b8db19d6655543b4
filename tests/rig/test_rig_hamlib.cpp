// The simulators checked by hamlib as the controller, and the rig link
// checked against hamlib's TS-2000 emulation.
#include "rig/SerialPort.h"
#include "rig/RigLink.h"

#include "rig/sim/RigSims.h"
#include "rig/sim/SocatPair.h"
#include "support/Wait.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nubrix;
using namespace ratest;

namespace {

// rigctl with args; its standard output, or "failed: ..." when it did not
// end well within the deadline.
QString rigctl(const QStringList& args)
{
    // A missing rigctl fails waitForFinished just as a slow one does, so both come back as
    // "failed: timeout". The kill is followed by a second wait so that the child has ended before
    // p is destroyed.
    QProcess p;
    p.start(QStringLiteral("rigctl"), args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
        return QStringLiteral("failed: timeout");
    }
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    // Standard error is added to the text so that a failed comparison in a test prints hamlib's
    // own reason.
    if (p.exitCode() != 0)
        return QStringLiteral("failed: ") + out + QString::fromLocal8Bit(p.readAllStandardError());
    return out;
}

class HamlibTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Declared after dir, so the pair goes first and its two links are gone before the directory
    // is removed.
    std::unique_ptr<SocatPair> pair;
    void SetUp() override
    {
        qputenv("NUBRIX_COM_DIR", dir.path().toLocal8Bit());
        pair = std::make_unique<SocatPair>(dir.filePath(QStringLiteral("COM5")), dir.filePath(QStringLiteral("far5")));
        ASSERT_TRUE(pair->ready());
    }
    void TearDown() override
    {
        pair.reset();
        qunsetenv("NUBRIX_COM_DIR");
    }
    // hamlib drives the simulator through the near end.
    QString drive(const QStringList& model, const QStringList& commands)
    {
        // Options stand before the commands, as rigctl expects. Each call is a new rigctl process,
        // so what one call sets and a later one reads back has been kept by the simulator, not by
        // hamlib.
        return rigctl(
            model + QStringList{QStringLiteral("-r"), pair->nearPath(), QStringLiteral("-s"), QStringLiteral("9600")} +
            commands);
    }
};

} // namespace

TEST_F(HamlibTest, CivSimulatorAnswersHamlib)
{
    CivSim sim(0x94);
    SimRunner run(pair->far(), sim);
    // The -c argument is the simulator's address in decimal: 148 is 0x94. With another number the
    // simulator would not be the one addressed.
    const QStringList model{QStringLiteral("-m"), QStringLiteral("3011"), QStringLiteral("-c"), QStringLiteral("148")};
    EXPECT_EQ(drive(model, {QStringLiteral("f")}), QStringLiteral("14074000"));
    EXPECT_EQ(drive(model, {QStringLiteral("F"), QStringLiteral("7050000"), QStringLiteral("f")}),
              QStringLiteral("7050000"));
    // rigctl prints the mode and then the passband on a second line, so the first line alone is
    // compared.
    EXPECT_EQ(drive(model, {QStringLiteral("M"), QStringLiteral("CW"), QStringLiteral("0"), QStringLiteral("m")})
                  .section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("CW"));
    // hamlib keys the IC-706MkIIG by its lines only; the IC-7000 (same bus) by CI-V.
    const QStringList keyed{QStringLiteral("-m"), QStringLiteral("3060"), QStringLiteral("-c"), QStringLiteral("148")};
    EXPECT_EQ(
        drive(keyed, {QStringLiteral("T"), QStringLiteral("1"), QStringLiteral("t")}).section(QLatin1Char('\n'), -1),
        QStringLiteral("1"));
    // The simulator serves hamlib outside this thread, so its state is read under its mutex. The
    // guard is declared last and therefore released before run is torn down.
    std::lock_guard<std::mutex> g(sim.m);
    EXPECT_TRUE(sim.s.ptt);
    EXPECT_EQ(sim.s.freqA, 7050000);
    // 3 is the CI-V number of CW.
    EXPECT_EQ(sim.s.mode, 3);
}

TEST_F(HamlibTest, KenwoodSimulatorAnswersHamlib)
{
    KenwoodSim sim;
    SimRunner run(pair->far(), sim);
    const QStringList model{QStringLiteral("-m"), QStringLiteral("2014")};
    EXPECT_EQ(drive(model, {QStringLiteral("f")}), QStringLiteral("14074000"));
    EXPECT_EQ(drive(model, {QStringLiteral("F"), QStringLiteral("21074000"), QStringLiteral("f")}),
              QStringLiteral("21074000"));
    EXPECT_EQ(drive(model, {QStringLiteral("M"), QStringLiteral("LSB"), QStringLiteral("0"), QStringLiteral("m")})
                  .section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("LSB"));
    EXPECT_EQ(drive(model, {QStringLiteral("T"), QStringLiteral("1"), QStringLiteral("t")}), QStringLiteral("1"));
    std::lock_guard<std::mutex> g(sim.m);
    EXPECT_EQ(sim.s.freqA, 21074000);
    // 1 is LSB in the Kenwood numbering, the digit of "MD1;".
    EXPECT_EQ(sim.s.mode, 1);
}

TEST_F(HamlibTest, Ft847SimulatorAnswersHamlib)
{
    YaesuSim sim(YaesuSim::Ft847);
    SimRunner run(pair->far(), sim);
    const QStringList model{QStringLiteral("-m"), QStringLiteral("1001")};
    EXPECT_EQ(drive(model, {QStringLiteral("f")}), QStringLiteral("14074000"));
    EXPECT_EQ(drive(model, {QStringLiteral("F"), QStringLiteral("7074000"), QStringLiteral("f")}),
              QStringLiteral("7074000"));
    EXPECT_EQ(drive(model, {QStringLiteral("M"), QStringLiteral("FM"), QStringLiteral("0"), QStringLiteral("m")})
                  .section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("FM"));
    EXPECT_EQ(drive(model, {QStringLiteral("T"), QStringLiteral("1"), QStringLiteral("t")}), QStringLiteral("1"));
    std::lock_guard<std::mutex> g(sim.m);
    EXPECT_EQ(sim.s.mode, 0x08);
    EXPECT_TRUE(sim.s.ptt);
}
