// LOG A joined to the rig window: its rig items, poll timer and keying port
// reach a simulated transceiver, and the rig's reports reach its Freq and
// Mode.
#include "core/InputSettingsDialog.h"
#include "core/test_input_window_fixture.h"

#include "rig/sim/RigSims.h"
#include "rig/sim/SocatPair.h"
#include "support/Wait.h"

using namespace inputtest;
using ratest::waitFor;

namespace {

// Joins input windows to a simulated transceiver through pseudo serial ports and checks traffic
// both ways. A menu item of the window goes to the settings dialog's Link, out of the near end of
// a socat pair and into the simulator; replies return through Link to its ActiveTarget, which
// fills FreqEd and ModeEd. Port names resolve inside a temporary folder named by an environment
// variable. Stored settings must be written before open(), which reads them, and the ports are
// switched on after the window exists.
class RigInputWindow : public InputWindowTest {
protected:
    QTemporaryDir com;
    void SetUp() override
    {
        InputWindowTest::SetUp();
        qputenv("NUBRIX_COM_DIR", com.path().toLocal8Bit());
    }
    void TearDown() override
    {
        // The folder goes away with the fixture, so the variable must not outlive it.
        qunsetenv("NUBRIX_COM_DIR");
        InputWindowTest::TearDown();
    }
    QString at(const char* name) const { return com.filePath(QString::fromLatin1(name)); }
};

} // namespace

TEST_F(RigInputWindow, ItemsTimerAndReportsGoThroughTheRigWindow)
{
    // The program opens the end named COM5 and the simulator holds the far end.
    ratest::SocatPair pair(at("COM5"), at("far5"));
    ratest::SocatPair key(at("COM6"), at("far6"));
    ASSERT_TRUE(pair.ready() && key.ready());
    ratest::CivSim sim(0x94);
    ratest::SimRunner run(pair.far(), sim);
    // 148 is 0x94, the address given to the simulator; the rig would not answer frames sent to
    // another one.
    inputSetting(0, "Rig", "148");
    inputSetting(0, "Trans", "1");
    // Without this key the poll interval is 0, and the polling checked below needs a running
    // timer.
    inputSetting(0, "TCOM", "1");
    inputSetting(0, "PTT", "6");
    TheEnvSettings.RigComUse[1] = true;
    TheEnvSettings.SrCom[0] = 5;
    TheEnvSettings.Bps[9] = true; // emission designators
    BoxWatch boxes; // none may come up
    InputSettingsDialog ak(*main_);
    InputWindow& w = open(0); // its settings bring the keying port
    // Link asks for its target at each use, so the lambda decides which window receives the
    // reports.
    ak.Link.ActiveTarget = [&w]() -> RigTarget* { return &w; };
    EXPECT_FALSE(w.Item("GetRigs")->isEnabled());
    ak.SwitchRigPorts(true);
    for (const char* n : {"GetRigs", "RigFR", "VFOc", "PTT1"})
        EXPECT_TRUE(w.Item(n)->isEnabled()) << n;
    // 0x100 comes from the PTT key and the low 1 from Trans.
    EXPECT_EQ(w.RigFlags, 0x101); // RTS keying from "PTT"
    ASSERT_NE(ak.Link.KeyingPort, nullptr);
    EXPECT_GE(ak.Link.KeyingPort->Handle(), 1);
    EXPECT_EQ(ak.FreqDigits(), 7);

    w.Item("GetRigs")->trigger();
    ASSERT_TRUE(waitFor([&] { return w.FreqEd->text() == QStringLiteral("14.074"); }));
    // The tick is called by hand, so the follow-up does not depend on the timer's pace.
    ak.Link.Timer1Timer(); // the follow-up asks for the mode
    ASSERT_TRUE(waitFor([&] { return w.ModeEd->text() == QStringLiteral("J3E"); }));

    // The poll timer of the window reads the rig again.
    sim.Dial(21074000);
    ASSERT_TRUE(waitFor([&] { return w.FreqEd->text() == QStringLiteral("21.074"); }));
    // Counts the frequency requests the simulator has heard: preamble, rig address 0x94, sender
    // 0xE0, command 03 and the end byte.
    const auto polls = [&] {
        const std::string heard = run.Heard();
        std::size_t n = 0;
        for (auto p = heard.find("\xFE\xFE\x94\xE0\x03\xFD"); p != std::string::npos;
             p = heard.find("\xFE\xFE\x94\xE0\x03\xFD", p + 1))
            ++n;
        return n;
    };
    const std::size_t before = polls();
    // Two more requests are wanted, so one already under way when before was taken is not enough.
    EXPECT_TRUE(waitFor([&] { return polls() > before + 1; }));

    w.FreqEd->setText(QStringLiteral("7.0745"));
    w.ModeEd->setText(QStringLiteral("CW"));
    w.Item("RigFR")->trigger();
    EXPECT_TRUE(waitFor([&] {
        // The simulator's state is shared with its runner, so it is read under the simulator's
        // mutex.
        std::lock_guard<std::mutex> g(sim.m);
        return sim.s.freqA == 7074500 && sim.s.mode == 3;
    }));
    w.Item("PTT1")->trigger();
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(sim.m);
        return sim.s.ptt;
    }));
    EXPECT_EQ(ak.Link.PttOn, 1);
    // The same item keys and unkeys: a second trigger drops the transmitter again.
    w.Item("PTT1")->trigger();
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(sim.m);
        return !sim.s.ptt;
    }));
    ak.Link.Timer1Timer();
    w.Item("VFOc")->trigger();
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(sim.m);
        return sim.s.vfoB;
    }));
    // Clearing the window starts a new query with its follow-up.
    ak.Link.Timer1Timer();
    // Cleared by hand, so that the 1 found below comes from the Clear button.
    ak.Link.QueryPending = 0;
    w.ClrBtnClick(nullptr);
    EXPECT_EQ(ak.Link.CivBusy, 1);
    EXPECT_EQ(ak.Link.QueryPending, 1);
    ak.SwitchRigPorts(false);
    EXPECT_FALSE(ak.Link.PortOpen(1));
    EXPECT_TRUE(boxes.texts.empty());
}

// With an offset of 1268 MHz, 1296.1205 goes out as 28.1205 MHz, which the rig holds as 28120500
// Hz. 1297 becomes 29000000.
TEST_F(RigInputWindow, FrequencySentLessTheTransverterOffsetOnlyWhenPositive)
{
    ratest::SocatPair pair(at("COM5"), at("far5"));
    ASSERT_TRUE(pair.ready());
    ratest::CivSim sim(0x94);
    ratest::SimRunner run(pair.far(), sim);
    inputSetting(0, "Rig", "148");
    inputSetting(0, "Trans", "1");
    inputSetting(0, "TRV", "1268");
    TheEnvSettings.RigComUse[1] = true;
    TheEnvSettings.SrCom[0] = 5;
    InputSettingsDialog ak(*main_);
    InputWindow& w = open(0);
    ak.Link.ActiveTarget = [&w]() -> RigTarget* { return &w; };
    ak.SwitchRigPorts(true);
    ASSERT_EQ(w.TransverterOffset, 1268);
    // Counts mode commands, 06. The pattern stops before the end byte because the mode data
    // follows the command.
    const auto modeFrames = [&] {
        const std::string heard = run.Heard();
        std::size_t n = 0;
        for (auto p = heard.find("\xFE\xFE\x94\xE0\x06"); p != std::string::npos;
             p = heard.find("\xFE\xFE\x94\xE0\x06", p + 1))
            ++n;
        return n;
    };
    w.FreqEd->setText(QStringLiteral("1296.1205"));
    w.ModeEd->setText(QStringLiteral("CW"));
    w.Item("RigFR")->trigger();
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(sim.m);
        return sim.s.freqA == 28120500 && sim.s.mode == 3;
    }));
    ak.Link.Timer1Timer();
    // The same mode again: only the frequency goes.
    const std::size_t modes = modeFrames();
    w.FreqEd->setText(QStringLiteral("1297"));
    w.Item("RigFR")->trigger();
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(sim.m);
        return sim.s.freqA == 29000000;
    }));
    EXPECT_EQ(modeFrames(), modes);
    ak.Link.Timer1Timer();
    // What the offset leaves at or below zero, or no number, is refused with a message.
    for (const char* bad : {"1268.000", "144.100", "12a8.1", ""}) {
        // A fresh watch for each value makes the expected count one each time.
        BoxWatch boxes;
        w.FreqEd->setText(QString::fromLatin1(bad));
        w.Item("RigFR")->trigger();
        EXPECT_EQ(boxes.texts.size(), 1u) << bad;
    }
    {
        std::lock_guard<std::mutex> g(sim.m);
        // The rig still holds the last accepted frequency, so none of the refused values reached
        // it.
        EXPECT_EQ(sim.s.freqA, 29000000);
    }
    ak.SwitchRigPorts(false);
}

TEST_F(RigInputWindow, OnlyTheFirstWindowsKeyingPortKeys)
{
    ratest::SocatPair key(at("COM6"), at("far6"));
    ASSERT_TRUE(key.ready());
    inputSetting(0, "PTT", "6");
    // The second window asks for another port and the other line, DTR, which makes a mix-up with
    // the first visible.
    inputSetting(1, "PTT", "7DTR");
    TheEnvSettings.InChk[1] = true;
    BoxWatch boxes; // none may come up
    InputSettingsDialog ak(*main_);
    InputWindow& a = open(0);
    InputWindow& b = open(1);
    ak.SwitchRigPorts(true);
    ASSERT_NE(ak.Link.KeyingPort, nullptr);
    EXPECT_EQ(ak.KeyingPortNo(), 6);
    // 0x300 masks the two keying bits. LOG A has one of them, and LOG B must have neither.
    EXPECT_EQ(a.RigFlags & 0x300, 0x100);
    EXPECT_EQ(a.RefusedPttPort, 0);
    // LOG B asked for COM7: keying COM6 would key LOG A's transmitter.
    EXPECT_EQ(b.RigFlags & 0x300, 0);
    EXPECT_EQ(b.RefusedPttPort, 7);
    EXPECT_FALSE(b.Item("PTT1")->isEnabled());
    // The tooltip names both the port in use and the one refused, so the user can see why the item
    // is disabled.
    EXPECT_TRUE(b.Item("PTT1")->toolTip().contains(QStringLiteral("COM6")));
    EXPECT_TRUE(b.Item("PTT1")->toolTip().contains(QStringLiteral("COM7")));
    EXPECT_TRUE(boxes.texts.empty());
}
