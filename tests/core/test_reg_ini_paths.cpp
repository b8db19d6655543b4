/*
 * Checks how folder ids, the user's ini path and names beside the program are resolved. The
 * fixture saves the home and XDG variables, points them into a temporary folder and writes a
 * user-dirs file there. The tests then ask for folders and compare them with paths under that
 * home. The environment belongs to the whole process, so the fixture puts it back after each test.
 */
#include "core/Mklink.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nubrix;

namespace {

// Points the XDG variables into a temporary home for one test.
class XdgHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        for (const char* name : kVars) {
            saved.push_back(qgetenv(name));
            // An unset variable and an empty one both read as an empty array, so this second list,
            // kept in step with saved, tells TearDown which to unset.
            wasSet.push_back(qEnvironmentVariableIsSet(name));
        }
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath("cfg").toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", home.filePath("cache").toLocal8Bit());
        QDir().mkpath(home.filePath("cfg"));
        // Closed by its destructor when SetUp returns, so the text is on disk before a test looks
        // it up.
        QFile dirs(home.filePath("cfg/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n");
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < std::size(kVars); ++i) {
            if (wasSet[i])
                qputenv(kVars[i], saved[i]);
            else
                qunsetenv(kVars[i]);
        }
    }

    static constexpr const char* kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
    QTemporaryDir home;
    std::vector<QByteArray> saved;
    std::vector<bool> wasSet;
};

} // namespace

TEST_F(XdgHome, SpecialFoldersMapToXdgFolders)
{
    const QString h = home.path();
    struct Case { int id; QString want; };
    // Found folders end in a slash, and an unknown id gives an empty string.
    const Case cases[] = {
        {CSIDL_APPDATA, h + "/cfg/"},
        {CSIDL_APPDATA | 0x8000, h + "/cfg/"},   // flag bits ignored
        {CSIDL_LOCAL_APPDATA, h + "/data/"},
        {CSIDL_PERSONAL, h + "/Docs/"},
        {CSIDL_DESKTOP, h + "/Desk/"},
        {CSIDL_DESKTOPDIRECTORY, h + "/Desk/"},
        {CSIDL_PROGRAMS, h + "/data/applications/"},
        {CSIDL_STARTUP, h + "/cfg/autostart/"},
        {CSIDL_INTERNET_CACHE, h + "/cache/"},
        {0x25, QString()},   // no such folder here
        {-1, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSpecialFolder(c.id), c.want) << c.id;
    EXPECT_FALSE(QFileInfo::exists(h + "/Docs"));   // looked up, not created
}

TEST_F(XdgHome, UserIniPathIsCreatedUnderAppData)
{
    const QString want = home.filePath("cfg/Nubrix/") +
                         QFileInfo(QCoreApplication::applicationFilePath()).fileName() + ".ini";
    EXPECT_EQ(GetUserIniPath(), want);
    EXPECT_TRUE(QFileInfo(home.filePath("cfg/Nubrix")).isDir());
    EXPECT_TRUE(want.endsWith(QStringLiteral("/test_core.ini")));
    EXPECT_EQ(GetUserIniPath(), want);   // an existing folder is fine
    // The text is appended as it stands, with no dot added: test_core becomes test_core2.ini.
    EXPECT_EQ(ProgramPathWithExt(QStringLiteral("2.ini")),
              QCoreApplication::applicationFilePath() + QStringLiteral("2.ini"));
}
