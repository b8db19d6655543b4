// The main window's side of the online services, on a started program
// with its web hosts on loopback: list U taken up again after a download
// with its new title, and the licence window filling LOG A.
#include "core/MainWindow.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "core/Program.h"
#include "engine/Nubrix50.h"
#include "online/HttpText.h"
#include "online/UserListService.h"
#include "online/LicenceLookup.h"
#include "platform/Help.h"
#include "platform/RegistryStore.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"
#include "support/BoxAnswerer.h"
#include "support/LoopbackHttp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace nubrix;
using testsupport::Route;

namespace {

// Runs a whole program inside a temporary folder, with its environment variables pointing there
// and its web addresses pointing at the loopback server. SetUp prepares the files and settings
// before StartProgram, because the start is what opens list U; TearDown ends the program before it
// puts the environment back.
class MainLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (const char* var :
             {"XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "NUBRIX_REGISTRY_ROOT"}) {
            const char* old = std::getenv(var);
            // An unset variable is kept as nullopt, apart from one set to an empty string, so that
            // TearDown can unset it again instead of leaving it empty.
            saved.emplace_back(var, old ? std::optional<std::string>(old) : std::nullopt);
            const QString d = root.filePath(QString::fromLatin1(var));
            QDir().mkpath(d);
            ::setenv(var, d.toLocal8Bit().constData(), 1);
        }
        registry::setRoot(QString());
        QDir().mkpath(root.filePath(QStringLiteral("prog/help")));
        QDir().mkpath(root.filePath(QStringLiteral("data")));
        QFile::copy(QStringLiteral(NUBRIX_TEST_DATA "/../../help/index.html"),
                    root.filePath(QStringLiteral("prog/help/index.html")));
        writeList("2025/12/28");
        {
            // The inner block ends this store before StartProgram runs on the same folder. The
            // path goes in as CP932, not as Qt's UTF-16.
            SettingsStore ini(root.filePath(QStringLiteral("prog/Nubrixw.ini")), false);
            ini.WriteString("Config", "LogUser_U", toCp932(listPath()));
        }
        MainWindow::ExitBackup = nullptr;
        main = StartProgram(StartOptions{root.filePath(QStringLiteral("prog/Nubrixw")),
                                         {root.filePath(QStringLiteral("data/NUBRIX.MST"))}});
        ASSERT_TRUE(main);
        main->show();
        QApplication::processEvents();
        // Set once the program is up, so the loopback addresses are the last values written before
        // the test body runs.
        TheEnvSettings.WebBaseUrl = server.base();
        TheEnvSettings.Web.Licence = server.base() + "licence/";
    }
    void TearDown() override
    {
        // main is null when an assertion in SetUp stopped it early; gtest calls TearDown in that
        // case too.
        if (main)
            EndProgram(std::move(main));
        SetHelpFolder({});
        for (const auto& [var, value] : saved) {
            if (value)
                ::setenv(var.c_str(), value->c_str(), 1);
            else
                ::unsetenv(var.c_str());
        }
    }
    QString listPath() const { return root.filePath(QStringLiteral("data/userlist.usr")); }
    // Truncates and rewrites the file at the same path: a title line, then one tab-separated
    // record, with CRLF line ends. The date in the title is the one thing that differs between two
    // calls, so it tells which file the program has read.
    void writeList(const char* title)
    {
        QFile f(listPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(title) + "\r\nJA1ABC\t1005\tYamada\r\n");
    }

    // Members are destroyed in reverse order, so the folder declared first outlives the server,
    // the box answerer and the window that use it.
    QTemporaryDir root;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    testsupport::LoopbackHttpServer server;
    testsupport::BoxAnswerer boxes;
    std::unique_ptr<MainWindow> main;
};

TEST_F(MainLinks, ItemsListUAgainAndTheLicenceWindowFillingLogA)
{
    for (const char* name : {"QA1", "QA3", "TH1", "KV4"})
        EXPECT_NE(main->findChild<QAction*>(QString::fromLatin1(name)), nullptr) << name;
    ASSERT_GE(main->UserLists[0].Count, 0);
    // Just the ten characters of the date are compared, so whatever may follow them in the title
    // has no say.
    EXPECT_EQ(std::string(main->UserLists[0].Title).substr(0, 10), "2025/12/28");
    EXPECT_TRUE(main->LinksHost->UserListOpen());
    EXPECT_EQ(main->LinksHost->UserListPath(), listPath());

    // What a download leaves behind: a new file at the list's path.
    writeList("2026/01/16");
    // Path and record are unchanged, so a list that was not read again would still show 2025/12/28
    // below.
    main->ReopenUserListU();
    ASSERT_GE(main->UserLists[0].Count, 0);
    EXPECT_EQ(std::string(main->UserLists[0].Title).substr(0, 10), "2026/01/16");

    Route notice;
    // The literal is UTF-8 and goes through CP932 to EUC, the encoding this reply is served in.
    notice.body = QByteArray::fromStdString(SjisToEuc(cp932::fromUtf8("お知らせ")));
    server.route("/cgi-bin/licgets.cgi", notice);
    Route list;
    // First line a date, then one comma-separated station. The callsign stands in full-width
    // brackets after the name, and the check on Rmk1Ed expects the name without it.
    list.body = "2026-01-10\n1,局（JA1ABC）,東京都三鷹市下連雀,,,,,,,,2024-04-01,2029-03-31\n";
    server.route("/licence/list", list);
    InputWindow* logA = InputWindows[0];
    ASSERT_NE(logA, nullptr);
    main->LOG_AClick(0);
    main->ActiveInputNo = 0;
    logA->CallsEd->setText(QStringLiteral("JA1ABC"));
    main->QA1Click(1);
    ASSERT_TRUE(main->LicenceWindow);
    // The timer's handler is called by hand, so the test does not depend on the timer's interval.
    main->LicenceWindow->Timer1Timer();
    main->RefreshLicenceInfo("JA1ABC");
    // No master record for Mitaka in a fresh log: the place stays empty,
    // and the station name goes to Remarks1.
    EXPECT_EQ(logA->Rmk1Ed->text(), QStringLiteral("局"));
    EXPECT_GT(main->LicenceWindow->LGrid1->count(), 0);
}

} // namespace
