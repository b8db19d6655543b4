// The port list over COM links to ptys: free, held, dangling, none.
#include "rig/PortList.h"

#include "rig/SerialPort.h"
#include "rig/sim/SocatPair.h"
#include "support/Wait.h"
#include "platform/text/Cp932.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace nubrix;

namespace {

std::string sj(const char* utf8) { return cp932::fromUtf8(utf8); }

class PortListTest : public ::testing::Test {
protected:
    // Stands in for the system's port directory. Links named COMn placed here are the ports the
    // tests see, and they go away with the object after each test.
    QTemporaryDir dir;
    void SetUp() override { qputenv("NUBRIX_COM_DIR", dir.path().toLocal8Bit()); }
    void TearDown() override { qunsetenv("NUBRIX_COM_DIR"); }
    QString at(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

} // namespace

TEST_F(PortListTest, NotesForFreeHeldAndDanglingPorts)
{
    ratest::SocatPair a(at("COM5"), at("far5"));
    ratest::SocatPair b(at("COM6"), at("far6"));
    ASSERT_TRUE(a.ready() && b.ready());
    // The link exists but its target does not, so this port is listed and yet cannot be opened.
    ASSERT_EQ(::symlink("/dev/pts/no-such-pty", at("COM9").toLocal8Bit().constData()), 0);
    SerialPort held;
    // This port must stay open across the EnumComPorts call, or COM6 would be reported as free.
    held.SetPortNo(6);
    EXPECT_EQ(ratest::boxesOf([&] { held.Open(); }), QString());
    ASSERT_GE(held.Handle(), 1);

    std::vector<std::string> list{"kept"};
    // The LPT1 name is passed over, so four names give a count of 3. The results go behind what
    // the list already holds, which makes its size 4.
    const int n = EnumComPorts(list, [] {
        return std::vector<std::string>{"ELECOM USB Serial (COM5)", "Printer port (LPT1)", "Held (COM6)",
                                        "Gone (COM9)"};
    });
    EXPECT_EQ(n, 3);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], "kept");
    EXPECT_EQ(list[1], "ELECOM USB Serial (COM5)" + sj("　～使用可能です。"));
    EXPECT_EQ(list[2], "Held (COM6)" + sj("　～ポートは現在使用中です。"));
    EXPECT_EQ(list[3], "Gone (COM9)" + sj("　～(No2)何らかの原因で使えません。"));

    // The check leaves a free port free.
    SerialPort after;
    after.SetPortNo(5);
    EXPECT_EQ(ratest::boxesOf([&] { after.Open(); }), QString());
    EXPECT_GE(after.Handle(), 1);
}

TEST_F(PortListTest, SystemNamesCarryTheLinks)
{
    ratest::SocatPair a(at("COM12"), at("far12"));
    ASSERT_TRUE(a.ready());
    const auto names = SystemComPortNames();
    // "(COM12)" is seven characters, and the size test asks for more, so a bare number without a
    // description before it does not count.
    int found = 0;
    for (const auto& s : names)
        if (s.size() > 7 && s.compare(s.size() - 7, 7, "(COM12)") == 0)
            ++found;
    EXPECT_EQ(found, 1);
    std::vector<std::string> list;
    EXPECT_GE(EnumComPorts(list), 1);
}

TEST_F(PortListTest, NoPortsLeaveTheListAlone)
{
    std::vector<std::string> list{"a", "b"};
    EXPECT_EQ(EnumComPorts(list, [] { return std::vector<std::string>{}; }), 0);
    // "COMMON" starts with COM but has no number after it, so it is no port.
    EXPECT_EQ(EnumComPorts(list, [] { return std::vector<std::string>{"Parallel (LPT1)", "COMMON"}; }), 0);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
    std::string plain = "no number";
    // Text without a port number comes back with no note added.
    CheckComPort(plain);
    EXPECT_EQ(plain, "no number");
}
