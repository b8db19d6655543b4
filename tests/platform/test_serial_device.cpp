// COM numbers to device paths, and what opening a device answers.
#include "platform/ComPorts.h"
#include "platform/SerialDevice.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pty.h>
#include <sched.h>
#include <unistd.h>

using namespace nubrix;

TEST(ComPorts, LinksFirstThenTheSerialDevices)
{
    QTemporaryDir dir;
    qputenv("NUBRIX_COM_DIR", dir.path().toLocal8Bit());
    const std::string d = dir.path().toStdString();
    ASSERT_EQ(::symlink("/dev/null", (d + "/COM3").c_str()), 0);
    ASSERT_EQ(::symlink("/nowhere", (d + "/COM4").c_str()), 0);  // dangling still counts
    ASSERT_EQ(::symlink("/dev/null", (d + "/COMX").c_str()), 0);
    EXPECT_EQ(ComPortPath(3), d + "/COM3");
    EXPECT_EQ(ComPortPath(4), d + "/COM4");
    EXPECT_EQ(ComPortPath(1), "/dev/ttyS0");
    EXPECT_EQ(ComPortPath(12), "/dev/ttyS11");
    const auto links = ComPortLinks();
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].number, 3);
    EXPECT_EQ(links[1].target, "/nowhere");
    qunsetenv("NUBRIX_COM_DIR");
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", "/home/someone");
    EXPECT_EQ(ComPortFolder(), "/home/someone/.config/Nubrix/com");
    qputenv("HOME", home);
}

TEST(SerialDevice, OpenCodes)
{
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    SerialDevice a, b, c;
    EXPECT_EQ(a.Open("/nonexistent/tty"), 2);
    EXPECT_EQ(a.Open(name), 0);
    EXPECT_TRUE(a.IsOpen());
    EXPECT_EQ(b.Open(name), 5);  // not shared
    EXPECT_FALSE(b.IsOpen());
    EXPECT_EQ(c.Open("/dev/null"), ENOTTY);  // not a terminal
    EXPECT_TRUE(a.SetBitRate(4800));
    EXPECT_TRUE(a.SetBitRate(31250));  // an odd rate
    EXPECT_FALSE(a.SetBitRate(5));
    EXPECT_EQ(::write(master, "abc", 3), 3);
    // The pty hands input over on a kernel worker: wait for it, with a deadline.
    for (QDeadlineTimer t(5000); a.InQueue() < 3 && !t.hasExpired();)
        ::sched_yield();
    EXPECT_EQ(a.InQueue(), 3);
    EXPECT_TRUE(a.Purge(true, false));
    EXPECT_EQ(a.InQueue(), 0);
    a.Close();
    EXPECT_EQ(b.Open(name), 0);  // free again
    ::close(master);
}
