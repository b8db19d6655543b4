// The rig window's link part: the port table from the environment, the line
// pulses from the main store, the keying port, opening and freeing.
#include "core/InputSettingsDialog.h"
#include "core/SettingsStore.h"

#include "rig/sim/SocatPair.h"
#include "support/Wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nubrix;

// Checks how the environment settings become serial port parameters, and how the rig window opens,
// keys and frees its ports. The first test is plain computation: it fills an EnvSettings and
// compares the rows RigPortTable returns. The second works on port pairs in a temporary directory,
// so the directory variable, the settings file and the global TheEnvSettings are prepared before
// the dialog is used. There SwitchRigPorts(true) opens the rig port, AttachKeyingPort adds the
// keying port, and SwitchRigPorts(false) frees both.
TEST(RigWindow, PortTableFromTheEnvironment)
{
    struct Case {
        unsigned bps;
        bool civ2;
        int rate2, rate3, rate4;
        SerialStopBits stop2, stop3;
    };
    // 1364 is binary 10101010100, so the loop below sets Bps 2, 4, 6, 8 and 10. The first two rows
    // share it and differ only in civ2, which takes port 2 from two stop bits to one and leaves
    // port 3 alone.
    const Case cases[] = {
        {1364, false, 9600, 38400, 9600, csb2, csb2}, // the default: two stop bits on 2 and 3
        {1364, true, 9600, 38400, 9600, csb1, csb2}, // CI-V connection 2 on port 2
        {0x0001 | 0x0020 | 0x0080 | 0x0008, false, 9600, 4800, 4800, csb1, csb1},
        {0x0002 | 0x1000, false, 9600, 9600, 38400, csb2, csb2},
    };
    for (const auto& c : cases) {
        EnvSettings env;
        for (int i = 0; i < 13; ++i)
            env.Bps[static_cast<std::size_t>(i)] = (c.bps >> i) & 1u;
        env.RigComUse[9] = c.civ2;
        // SrCom 0 to 6 hold the COM numbers of ports 1 to 7, one index lower: SrCom[0] = 3 must
        // come back as t[1].PortNo = 3, and SrCom[6] = 9 as t[7].PortNo.
        for (int i = 0; i < 7; ++i)
            env.SrCom[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i + 3);
        env.SrCom[7] = 0; // port 1: 1200
        env.SrCom[8] = 2; // port 2: 9600
        const auto t = RigPortTable(env);
        EXPECT_EQ(t[1].BitRate, 1200);
        EXPECT_EQ(t[1].StopBit, csb1);
        EXPECT_EQ(t[2].BitRate, c.rate2) << c.bps;
        EXPECT_EQ(t[2].StopBit, c.stop2) << c.bps;
        EXPECT_EQ(t[3].BitRate, c.rate3) << c.bps;
        EXPECT_EQ(t[3].StopBit, c.stop3) << c.bps;
        EXPECT_EQ(t[4].BitRate, c.rate4) << c.bps;
        EXPECT_EQ(t[4].StopBit, csb2);
        for (int i = 5; i <= 7; ++i)
            EXPECT_EQ(t[static_cast<std::size_t>(i)].BitRate, 4800);
        EXPECT_EQ(t[7].StopBit, csb1);
        EXPECT_EQ(t[6].StopBit, csb2);
        for (int i = 1; i <= 7; ++i)
            EXPECT_EQ(t[static_cast<std::size_t>(i)].PortNo, i + 2);
    }
    EnvSettings env;
    for (int e : {0, 1, 2, 3, 4, 9}) {
        env.SrCom[7] = static_cast<std::int16_t>(e);
        // Indexed by the setting itself. The zeros at 5 to 8 only fill the gap up to 9, which
        // stands for a value beyond the list and must fall back to 9600.
        static const int want[] = {1200, 4800, 9600, 19200, 38400, 0, 0, 0, 0, 9600};
        EXPECT_EQ(RigPortTable(env)[1].BitRate, want[e]) << e;
    }
}

TEST(RigWindow, OpensFreesAndKeys)
{
    QTemporaryDir dir;
    qputenv("NUBRIX_COM_DIR", dir.path().toLocal8Bit());
    ratest::SocatPair rig(dir.filePath(QStringLiteral("COM7")), dir.filePath(QStringLiteral("far7")));
    ratest::SocatPair key(dir.filePath(QStringLiteral("COM8")), dir.filePath(QStringLiteral("far8")));
    ASSERT_TRUE(rig.ready() && key.ready());
    const QString iniPath = dir.filePath(QStringLiteral("main.ini"));
    {
        // The inner block closes the file, and so flushes it, before SettingsStore opens the same
        // path.
        QFile f(iniPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[RigCom]\r\nRTS7=0\r\nDTR7=1\r\n");
    }
    SettingsStore ini(iniPath, false);
    SettingsStoreAccess main(ini);
    const EnvSettings saved = TheEnvSettings;
    TheEnvSettings = EnvSettings();
    TheEnvSettings.SrCom[3] = 7; // the FT-847 port
    TheEnvSettings.RigComUse[4] = true;
    TheEnvSettings.Bps[10] = true;
    TheEnvSettings.FSK = "RTTY";
    {
        InputSettingsDialog ak(main);
        EXPECT_EQ(TheInputSettingsDialog, &ak);
        EXPECT_EQ(ak.Link.ModeNaming, 2);
        EXPECT_EQ(ak.Link.FskText, "RTTY");
        ASSERT_NE(ak.RigPort(4), nullptr);
        EXPECT_EQ(ak.RigPort(4)->PortNo(), 7);
        EXPECT_EQ(ak.RigPort(4)->StopBit(), csb2);
        EXPECT_EQ(ak.RigPort(4)->Handle(), -1); // nothing opens at creation
        EXPECT_EQ(ak.Link.ActiveTarget(), nullptr); // no main window, no input window
        EXPECT_EQ(ratest::boxesOf([&] { ak.SwitchRigPorts(true); }), QString());
        EXPECT_GE(ak.RigPort(4)->Handle(), 1);
        EXPECT_EQ(ak.RigPort(1)->Handle(), -1);
        EXPECT_EQ(ak.PortsOpened(), 1);
        // The file's keys carry the COM number, 7, while the flags are indexed by rig port, 4.
        // RTS7=0 gives a pulse and DTR7=1 gives none, so a stored 0 means pulse.
        EXPECT_TRUE(ak.Link.Settings.PulseRts[4]);
        EXPECT_FALSE(ak.Link.Settings.PulseDtr[4]);

        EXPECT_EQ(ak.AttachKeyingPort(""), 0);
        // The result tells the keying line: 0x200 with DTR named, 0x100 for the bare number below,
        // 0 for no keying.
        EXPECT_EQ(ratest::boxesOf([&] { EXPECT_EQ(ak.AttachKeyingPort("8 DTR"), 0x200); }), QString());
        EXPECT_GE(ak.Link.KeyingPort->Handle(), 1);
        // Only the first window's port exists: a window naming another one
        // gets no keying (it would key the first window's transmitter).
        EXPECT_EQ(ak.AttachKeyingPort("9"), 0);
        EXPECT_EQ(ak.KeyingPortNo(), 8);
        EXPECT_EQ(ak.AttachKeyingPort("8"), 0x100);
        ak.SwitchRigPorts(false);
        EXPECT_EQ(ak.RigPort(4), nullptr);
        EXPECT_EQ(ak.Link.KeyingPort, nullptr);
    }
    EXPECT_EQ(TheInputSettingsDialog, nullptr);
    TheEnvSettings = saved;
    qunsetenv("NUBRIX_COM_DIR");
}
