/*
 * Checks the folders the program derives from the environment and that its INI file can be saved
 * in them. The fixture points HOME and the XDG variables into a temporary folder before a test
 * asks for a path, and puts the process environment back afterwards. The last test follows the
 * path from GetUserIniPath into a SettingsStore and on to disk, including a folder that can't be
 * made.
 */
#include "core/ProgramPaths.h"
#include "core/SettingsStore.h"
#include "test_settings_store_box.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace nubrix;

namespace {

// Points the XDG variables into a temporary home for one test.
class XdgHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        for (const char* name : kVars) {
            // qgetenv returns an empty array for both an unset and an empty variable, so whether
            // it was set is kept separately; TearDown uses that to choose between setting and
            // unsetting.
            saved.push_back(qgetenv(name));
            wasSet.push_back(qEnvironmentVariableIsSet(name));
        }
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath("cfg").toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", home.filePath("cache").toLocal8Bit());
        QDir().mkpath(home.filePath("cfg"));
        // Qt finds the documents and desktop folders through this file in XDG_CONFIG_HOME; Docs
        // and Desk differ from its defaults, so a match shows the file was read.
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

TEST_F(XdgHome, HostFolderIdsMapToXdgFolders)
{
    const QString h = home.path();
    struct Case {
        int id;
        QString want;
    };
    const Case cases[] = {
        {CSIDL_APPDATA, h + "/cfg/"},
        {CSIDL_APPDATA | 0x8000, h + "/cfg/"}, // flag bits ignored
        {CSIDL_LOCAL_APPDATA, h + "/data/"},
        {CSIDL_PERSONAL, h + "/Docs/"},
        {CSIDL_DESKTOP, h + "/Desk/"},
        {CSIDL_DESKTOPDIRECTORY, h + "/Desk/"},
        {CSIDL_PROGRAMS, h + "/data/applications/"},
        {CSIDL_STARTUP, h + "/cfg/autostart/"},
        {CSIDL_INTERNET_CACHE, h + "/cache/"},
        {0x25, QString()}, // no such folder here
        {-1, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSpecialFolder(c.id), c.want) << c.id;
    EXPECT_FALSE(QFileInfo::exists(h + "/Docs")); // looked up, not created
}

TEST_F(XdgHome, UserIniPathIsCreatedUnderAppData)
{
    const QString want =
        home.filePath("cfg/Nubrix/") + QFileInfo(QCoreApplication::applicationFilePath()).fileName() + ".ini";
    EXPECT_EQ(GetUserIniPath(), want);
    EXPECT_TRUE(QFileInfo(home.filePath("cfg/Nubrix")).isDir());
    EXPECT_TRUE(want.endsWith(QStringLiteral("/test_core.ini")));
    EXPECT_EQ(GetUserIniPath(), want); // an existing folder is fine
    // The text is appended to the program's path as it is, giving test_core2.ini with no dot or
    // separator added.
    EXPECT_EQ(ProgramPathWithExt(QStringLiteral("2.ini")),
              QCoreApplication::applicationFilePath() + QStringLiteral("2.ini"));
}

TEST_F(XdgHome, UserIniPathIsAlwaysWhereSettingsGetSaved)
{
    // Config homes: relative to the test home, "=" a literal (relative)
    // value, none = unset. A folder that cannot be made still gives its path,
    // so that saving fails aloud instead of keeping settings in memory only.
    struct Case {
        const char* why;
        const char* config;
        const char* folder;
        bool makeable;
    };
    // Folders count from the test home. A relative XDG_CONFIG_HOME is ignored, as the XDG rules
    // ask, so rel/cfg ends at .config just like an unset one. In the last case "file" is a plain
    // file, so nothing can be created below it.
    const Case cases[] = {
        {"fresh config home", "fresh/cfg", "fresh/cfg/Nubrix", true},
        {"config home unset", nullptr, ".config/Nubrix", true},
        {"relative config home", "=rel/cfg", ".config/Nubrix", true},
        {"config home below a file", "file/cfg", "file/cfg/Nubrix", false},
    };
    QFile blocker(home.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const auto& c : cases) {
        if (!c.config)
            qunsetenv("XDG_CONFIG_HOME");
        else if (c.config[0] == '=')
            qputenv("XDG_CONFIG_HOME", c.config + 1);
        else
            qputenv("XDG_CONFIG_HOME", home.filePath(c.config).toLocal8Bit());
        const QString folder = home.filePath(c.folder);
        const QString path = GetUserIniPath();
        EXPECT_EQ(path, folder + "/test_core.ini") << c.why;
        EXPECT_EQ(QFileInfo(folder).isDir(), c.makeable) << c.why;

        // Held by pointer so that the destructor, with its own save, can run inside watchBox.
        auto ini = std::make_unique<SettingsStore>(path, false);
        ini->WriteString("Config", "k", "v");
        // Starts as the opposite of the expected result, so a save that never ran fails the check.
        bool ok = !c.makeable;
        const SeenBox box = watchBox([&] { ok = ini->UpdateFile(); });
        EXPECT_EQ(ok, c.makeable) << c.why;
        EXPECT_EQ(box.shown, !c.makeable) << c.why;
        // Freeing the store tries once more and may tell the user again.
        watchBox([&] { ini.reset(); });
        // A new store reads from disk, so "v" appears only if the save got there.
        EXPECT_EQ(SettingsStore(path, false).ReadString("Config", "k", ""), c.makeable ? "v" : "") << c.why;
    }
}
