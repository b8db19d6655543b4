// Backups and restores on a real log in a temporary folder, archives checked
// by the real tools.
#include "engine/EngineFixture.h"
#include "maintenance/BackupHost.h"
#include "maintenance/BackupRules.h"
#include "maintenance/BackupWindow.h"
#include "maintenance/ImportRun.h"
#include "tests/maintenance/KillAtIo.h"
#include "support/BoxAnswerer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRadioButton>
#include <deque>
#include <map>
#include <memory>

using namespace nubrix;

namespace {

// Runs the backup window's archive, copy and restore actions on a real log of six QSOs and checks
// the files they leave behind. BackupTest builds the log and a TestHost, which stands in for the
// program: it closes and reopens the log, keeps settings in a map and answers file and folder
// questions from values the test sets beforehand. BoxAnswerer supplies the message box answers and
// records their texts. The last two tests work as a pair: one starts this same program again as a
// child, which runs the other and is killed at a chosen step of a restore.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A missing file and an empty one both give an empty array, so an equal comparison alone
    // doesn't prove that a file exists.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives the exit code, or -1 when the program doesn't start, crashes or takes longer than two
// minutes; out is left untouched if the wait fails. Error output is merged in, so a failed check
// can show the tool's own message.
int tool(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000))
        return -1;
    if (out)
        *out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The program around the backup, over the test's own log.
class TestHost : public BackupHost {
public:
    // Keeps only a reference to the log, so the block must outlive the host.
    TestHost(LogBlock& log, std::string dataPath) : log_(log), dataPath_(std::move(dataPath)) { }
    LogBlock& Log() override { return log_; }
    bool LogIsOpen() const override { return open; }
    void CloseLog() override
    {
        NubrixClose(&log_, 0);
        open = false;
    }
    // The flag follows the result, so after a failed open LogIsOpen() goes on reporting a closed
    // log.
    bool ReopenLog() override
    {
        open = NubrixOpen(nullptr, &log_, dataPath_.c_str(), 0) == 0;
        return open;
    }
    QString ReadSetting(const char* key, const QString& def) override
    {
        // Looks up without inserting, so asking for a default leaves no entry behind in settings.
        const auto it = settings.find(key);
        return it == settings.end() ? def : it->second;
    }
    void WriteSetting(const char* key, const QString& value) override { settings[key] = value; }
    void SaveSettingsFiles() override { }
    QStringList SettingsFiles() override { return settingsFiles; }
    QString MirrorFolder() override { return mirror; }
    QString DefaultBackupFolder() override { return defaultFolder; }
    bool MayEndProgram() override { return true; }
    // Each call uses up one queued folder. An empty queue acts like a cancelled dialog: false,
    // with folder unchanged.
    bool ChooseFolder(const QString&, QString& folder) override
    {
        if (folders.empty())
            return false;
        folder = folders.front();
        folders.pop_front();
        return true;
    }
    QString ChooseFile(const QString&, const QString&, const QString&, const QString&) override { return file; }

    // Starts as true because the fixture hands over a log that is already open.
    bool open = true;
    std::map<std::string, QString> settings;
    QStringList settingsFiles;
    QString mirror, defaultFolder, file;
    std::deque<QString> folders;

private:
    LogBlock& log_;
    std::string dataPath_;
};

class BackupTest : public enginetest::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Six records, JA1AA0 to JA1AA5, dated 24/05/01 to 24/05/06. The 6 comes back in the
        // archive names (0000006) and in the record counts after a restore.
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(append("JA1AA" + std::to_string(i), "24/05/0" + std::to_string(i + 1), "12:00"), 0);
        // The tests read and copy the data file directly, so the records have to be on disk and
        // not just in the block.
        ASSERT_EQ(ZVK_flush(block.get()), 0);
        root = QString::fromStdString(dir);
        data = root + "/NUBRIX.qdb";
        for (const char* sub : {"bak", "dir", "dbl", "src", "out"})
            QDir(root).mkdir(sub);
        host = std::make_unique<TestHost>(*block, dataPath);
        // The default folder and the "Dir" setting differ, so a test can tell which of the two an
        // archive went to.
        host->defaultFolder = root + "/bak";
        host->settings["Dir"] = root + "/dir";
        // A fixed clock makes archive names predictable: they begin with Bk251224_2130.
        BackupWindow::Now = [] { return QDateTime(QDate(2025, 12, 24), QTime(21, 30)); };
    }
    void TearDown() override
    {
        // Now is static and outlives the test, so the real clock has to be put back for whatever
        // runs next.
        BackupWindow::Now = [] { return QDateTime::currentDateTime(); };
        EngineTest::TearDown();
    }
    // Reopens the log if a restore has left it closed, so after this call the host is normally
    // open again.
    int records()
    {
        if (!host->open)
            host->ReopenLog();
        return block->RecordCount();
    }
    QString root, data;
    std::unique_ptr<TestHost> host;
};

} // namespace

TEST(BackupRules, StoredSettingsAndNames)
{
    // Bad values are handled in two ways. A kept count of 3 is raised to 5 and 150 is cut to 100,
    // but 0 and 250 fall back to the default 20. Flags of 400 fall back to 105, and text that is
    // no number counts as absent.
    const struct {
        const char* xy;
        int left, top, flags, kept;
    } xy[] = {{"", 0, 0, 105, 20},       {"10,20,400,3", 10, 20, 105, 5}, {"1,2,3,150", 1, 2, 3, 100},
              {"1,2,3,0", 1, 2, 3, 20},  {"1,2,3,250", 1, 2, 3, 20},      {"1,2,96,7", 1, 2, 96, 7},
              {"x,y,z,w", 0, 0, 105, 20}};
    for (const auto& c : xy) {
        const BackupSettingsXY v = ParseBackupXY(QString::fromLatin1(c.xy));
        EXPECT_EQ(v.Left, c.left) << c.xy;
        EXPECT_EQ(v.Top, c.top) << c.xy;
        EXPECT_EQ(v.Flags, c.flags) << c.xy;
        EXPECT_EQ(v.Kept, c.kept) << c.xy;
    }
    const QDateTime at(QDate(2025, 12, 24), QTime(21, 30, 59));
    // The seconds (59) are dropped and the record count is padded to seven digits.
    EXPECT_EQ(BackupArchiveName(at, 1234, false), QStringLiteral("Bk251224_2130_0001234.zip"));
    EXPECT_EQ(BackupArchiveName(at, 0, true), QStringLiteral("Bk251224_2130_0000000.7z"));

    // Pruning deletes files, so the whole name has to match: case, digit counts and the .zip
    // ending. One more digit in the date, one fewer in the count, or any extra text before or
    // after keeps a file out of it.
    const struct {
        const char* name;
        bool prunable;
    } names[] = {{"Bk251224_2130_0001234.zip", true},   {"Bk251224_2130_0001234.7z", false},
                 {"Bk251224_2130_001234.zip", false},   {"Bkmine.zip", false},
                 {"bk251224_2130_0001234.zip", false},  {"Bk251224_2130_0001234.zip.part1a2b3c", false},
                 {"xBk251224_2130_0001234.zip", false}, {"Bk2512240_2130_0001234.zip", false}};
    for (const auto& c : names)
        EXPECT_EQ(IsPrunableBackupName(QString::fromLatin1(c.name)), c.prunable) << c.name;
    // A drive path is moved below the home folder with its drive letter removed, so the bare root
    // becomes the home folder itself. An absolute Unix path stays as it is.
    EXPECT_EQ(BackupFolderFromSetting(QStringLiteral("C:\\")), QDir::homePath());
    EXPECT_EQ(BackupFolderFromSetting(QStringLiteral("C:\\NubrixBak")), QDir::home().filePath("NubrixBak"));
    EXPECT_EQ(BackupFolderFromSetting(QStringLiteral("/srv/bak")), QStringLiteral("/srv/bak"));
}

TEST_F(BackupTest, PruningKeepsTheNewestOwnArchivesOnly)
{
    const QString bak = root + "/bak/";
    QStringList own;
    // Gives Bk251211 to Bk251217, oldest first, so own.mid(0, 2) below is the 11th and the 12th.
    for (int i = 1; i <= 7; ++i)
        own << QStringLiteral("Bk2512%1_1200_0000010.zip").arg(10 + i, 2, 10, QLatin1Char('0'));
    // Two of these carry the date 251201, older than all of own, and would be the first to go if
    // pruning looked at the date alone.
    const QStringList foreign{"Bkmine.zip", "Bk251201_1200_0000010.7z", "Bk251201_1200_0000010.zip.partAbc123",
                              "Backup.zip"};
    for (const QString& n : own + foreign)
        QFile(bak + n).open(QIODevice::WriteOnly);
    EXPECT_EQ(PruneBackups(bak, 5), own.mid(0, 2));
    QStringList left = QDir(bak).entryList(QDir::Files);
    for (const QString& n : own.mid(2) + foreign)
        EXPECT_TRUE(left.contains(n)) << n.toStdString();
    // Five of its own and four foreign files make nine, so nothing beyond the two reported names
    // was deleted.
    EXPECT_EQ(left.size(), 5 + foreign.size());
}

// The exit backup: one archive while the data is unchanged, read by unzip
// and holding the data byte for byte; copied to the dialog's folder; the
// exit folder pruned to five.
TEST_F(BackupTest, ExitBackupOncePerChange)
{
    // Six older archives plus the new one make seven, so pruning to five has to remove two.
    for (int i = 1; i <= 6; ++i)
        QFile(root + QStringLiteral("/bak/Bk2501%1_0000_0000001.zip").arg(i, 2, 10, QLatin1Char('0')))
            .open(QIODevice::WriteOnly);
    // Closed before the bytes are read, since closing can still change the file and the archive is
    // compared byte for byte.
    host->CloseLog();
    const QByteArray bytes = readAll(data);
    EXPECT_FALSE(BackupWindow::RunBackupDialog(*host, 2));
    const QString name = QStringLiteral("Bk251224_2130_0000006.zip");
    const QString archive = root + "/bak/" + name;
    ASSERT_TRUE(QFile::exists(archive));
    QByteArray out;
    EXPECT_EQ(tool("unzip", {"-t", archive}, &out), 0) << out.toStdString();
    // With -p unzip writes only the entry's content, so the output can be compared directly with
    // the data file.
    EXPECT_EQ(tool("unzip", {"-p", archive, "NUBRIX.qdb"}, &out), 0);
    EXPECT_TRUE(out == bytes);
    EXPECT_EQ(QDir(root + "/bak").entryList(QDir::Files).size(), 5);
    EXPECT_TRUE(QFile::exists(root + "/dir/" + name)) << "EndBak copies it to the backup folder";
    // This stored file time ties the archive to the state of the data; the second run below finds
    // it unchanged.
    EXPECT_EQ(host->settings["QdbAge"], QString::number(DosFileDateTime(data)));

    // Fifteen minutes later a second archive would be called Bk251224_2145 and show up as an extra
    // file. At the same minute it could hide by overwriting the first.
    BackupWindow::Now = [] { return QDateTime(QDate(2025, 12, 24), QTime(21, 45)); };
    EXPECT_FALSE(BackupWindow::RunBackupDialog(*host, 2));
    EXPECT_EQ(QDir(root + "/dir").entryList(QDir::Files), QStringList{name}) << "no second archive";
}

// Restores from other tools' archives replace the data with the entry;
// hostile or empty ones leave the log as it was, open.
TEST_F(BackupTest, RestoreFromArchives)
{
    const QByteArray before = readAll(data);
    // The archived data holds six QSOs; the live log gets two more.
    QFile::copy(data, root + "/src/NUBRIX.qdb");
    ASSERT_EQ(tool("zip", {"-q", "-j", root + "/out/Bk1.zip", root + "/src/NUBRIX.qdb"}), 0);
    ASSERT_EQ(tool("7z", {"a", "-bd", root + "/out/Bk2.7z", root + "/src/NUBRIX.qdb"}), 0);
    // The right entry name with 4000 bytes of "x" as content: only a look at the data itself can
    // tell that this is no log.
    QFile junk(root + "/out/NUBRIX.qdb");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4000, 'x'));
    junk.close();
    ASSERT_EQ(tool("zip", {"-q", "-j", root + "/out/junk.zip", root + "/out/NUBRIX.qdb"}), 0);
    // The reverse case: genuine data, but entry names that lead out of the target folder. Python
    // writes these names as given. Taking just the last part of the path would accept them, and
    // the test expects a refusal.
    ASSERT_EQ(tool("/usr/bin/python3",
                   {"-c",
                    "import zipfile,sys\n"
                    "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                    "d=open(sys.argv[2],'rb').read()\n"
                    "z.writestr(zipfile.ZipInfo('../NUBRIX.qdb'), d)\n"
                    "z.writestr(zipfile.ZipInfo('/tmp/x/NUBRIX.qdb'), d)\n",
                    root + "/out/evil.zip", root + "/src/NUBRIX.qdb"}),
              0);
    ASSERT_EQ(append("JA9ZZ1", "24/06/01", "10:00"), 0);
    ASSERT_EQ(append("JA9ZZ2", "24/06/01", "10:01"), 0);
    ASSERT_EQ(ZVK_flush(block.get()), 0);
    // The live log now has eight records and the archives six, so a restore that went through by
    // mistake would change these bytes.
    const QByteArray grown = readAll(data);
    ASSERT_NE(grown, before);

    for (const char* bad : {"junk.zip", "evil.zip"}) {
        SCOPED_TRACE(bad);
        testsupport::BoxAnswerer boxes;
        boxes.plan = {QMessageBox::Yes};
        host->file = root + "/out/" + bad;
        BackupWindow form(*host, 0);
        EXPECT_FALSE(form.RestoreFromArchive());
        EXPECT_TRUE(boxes.texts.contains(QStringLiteral("QSOデータが入っていません！")))
            << boxes.texts.join('|').toStdString();
        EXPECT_TRUE(host->open);
        EXPECT_TRUE(readAll(data) == grown);
        // A refused restore must also remove its temporary copy next to the data.
        EXPECT_FALSE(QFile::exists(root + "/~restore.qdb.tmp"));
    }
    for (const char* good : {"Bk1.zip", "Bk2.7z"}) {
        SCOPED_TRACE(good);
        ASSERT_TRUE(host->open || host->ReopenLog());
        // Puts the log above six records again before each pass: nine in the first, seven in the
        // second. Without it the second pass would start at six, and the count at the end would
        // prove nothing.
        ASSERT_EQ(append("JA9ZZ3", "24/06/01", "10:02"), 0);
        ASSERT_EQ(ZVK_flush(block.get()), 0);
        // Read before the restore, which leaves the log closed. The path may be empty, so the
        // check below allows for that.
        const QString index1 = QString::fromLocal8Bit(block->Slot(CallIdx).Path);
        testsupport::BoxAnswerer boxes;
        boxes.plan = {QMessageBox::Yes};
        host->file = root + "/out/" + good;
        BackupWindow form(*host, 0);
        EXPECT_TRUE(form.RestoreFromArchive());
        EXPECT_TRUE(form.Restored());
        EXPECT_FALSE(host->open) << "the log stays closed until the next start";
        EXPECT_FALSE(!index1.isEmpty() && QFile::exists(index1)) << "the callsign index is built again";
        EXPECT_EQ(host->settings["Rest"], root + "/out");
        // Opens the log again through the host, which also readies it for the next pass.
        EXPECT_EQ(records(), 6);
    }
}

TEST_F(BackupTest, RestoreOfAnotherLogGoesBeside)
{
    QFile::copy(data, root + "/src/OTHER.qdb");
    ASSERT_EQ(tool("zip", {"-q", "-j", root + "/out/Bk.zip", root + "/src/OTHER.qdb"}), 0);
    const QByteArray before = readAll(data);
    testsupport::BoxAnswerer boxes;
    boxes.plan = {QMessageBox::Yes};
    host->file = root + "/out/Bk.zip";
    BackupWindow form(*host, 0);
    EXPECT_TRUE(form.RestoreFromArchive());
    // Asserted before boxes.texts[1] is read. The first box gets the planned Yes, the second
    // reports the different file name.
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_TRUE(boxes.texts[1].startsWith(QStringLiteral("QSOデータのファイル名が異なります！")));
    EXPECT_TRUE(readAll(data) == before);
    // The entry lands in the log's folder under its own name, so the open log isn't touched.
    EXPECT_TRUE(readAll(root + "/OTHER.qdb") == readAll(root + "/src/OTHER.qdb"));
}

TEST_F(BackupTest, PlainCopiesNeverCopyOverThemselves)
{
    const QByteArray before = readAll(data);
    {
        testsupport::BoxAnswerer boxes;
        // The target is the folder the data file is in, so source and target would be one file,
        // and opening it for writing would empty it before it is read.
        host->folders = {root};
        BackupWindow form(*host, 1);
        EXPECT_FALSE(form.CopyQuickBackup());
        // value(0) gives an empty text if no box came up, so the check fails cleanly instead of
        // reading past the end.
        EXPECT_TRUE(boxes.texts.value(0).endsWith(QStringLiteral("・・・にコピーできません！")));
        EXPECT_TRUE(readAll(data) == before);
        EXPECT_TRUE(host->open);
    }
    {
        // Closing and opening the log again rewrites its header: compare afterwards.
        testsupport::BoxAnswerer boxes;
        host->folders = {root + "/out"};
        BackupWindow form(*host, 1);
        EXPECT_TRUE(form.CopyQuickBackup());
        // Both files are read after the log is open again, so the copy has to match the data with
        // its final header.
        EXPECT_TRUE(readAll(root + "/out/NUBRIX.qdb") == readAll(data));
        EXPECT_EQ(host->settings["CpyBak"], root + "/out");
        EXPECT_TRUE(host->open);
        EXPECT_EQ(block->RecordCount(), 6);
    }
    {
        // Restoring the data file onto itself changes nothing.
        const QByteArray before = readAll(data);
        testsupport::BoxAnswerer boxes;
        boxes.plan = {QMessageBox::Yes};
        host->file = data;
        BackupWindow form(*host, 0);
        // With false the copy runs from the chosen file to the log, with true from the log to the
        // chosen folder. Both directions have to notice that the two ends are the same file.
        EXPECT_FALSE(form.CopyBackup(false));
        EXPECT_TRUE(readAll(data) == before);
        EXPECT_TRUE(host->open);
    }
    {
        // Read again, because the steps above may have closed and reopened the log and so changed
        // its header.
        const QByteArray before = readAll(data);
        testsupport::BoxAnswerer boxes;
        host->folders = {root};
        BackupWindow form(*host, 1);
        EXPECT_FALSE(form.CopyBackup(true));
        EXPECT_TRUE(readAll(data) == before);
    }
}

TEST_F(BackupTest, DialogArchivesZipAnd7z)
{
    host->settings["XY"] = "0,0,98,20"; // 7z, compressed, settings files, exit backup
    QFile ini(root + "/src/Nubrixw.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[BackUp]\r\n");
    ini.close();
    // The file has to be closed before the backup packs it, or its text could still sit in the
    // buffer.
    host->settingsFiles = {root + "/src/Nubrixw.ini"};
    testsupport::BoxAnswerer boxes;
    boxes.plan = {QMessageBox::Yes, QMessageBox::Ok};
    // The settings must be in place before the window is built: the 7z button is already checked
    // right after construction.
    BackupWindow form(*host, 1);
    EXPECT_TRUE(form.R2->isChecked());
    EXPECT_TRUE(form.ArchiveBackup(1));
    const QString archive = root + "/dir/Bk251224_2130_0000006.7z";
    QByteArray out;
    EXPECT_EQ(tool("7z", {"t", archive}, &out), 0) << out.toStdString();
    EXPECT_EQ(tool("7z", {"l", archive}, &out), 0);
    // The listing shows that the settings file went into the archive along with the data.
    EXPECT_TRUE(out.contains("Nubrixw.ini"));
    EXPECT_TRUE(host->open);
    EXPECT_TRUE(boxes.texts.value(1).startsWith(QStringLiteral("バックアップ成功！")));
}

namespace {

// With NUBRIX_RESTORE_KILL_AT set this case is the child of the next one: it
// restores "Bk1.zip" over the log in NUBRIX_RESTORE_DIR and is killed at that
// step of the run.
TEST(RestoreKillChild, RestoresUntilKilled)
{
    // In a normal run neither variable is set and the case is skipped, so it restores nothing
    // outside the kill test.
    const char* at = std::getenv("NUBRIX_RESTORE_KILL_AT");
    const char* dir = std::getenv("NUBRIX_RESTORE_DIR");
    if (!at || !dir)
        GTEST_SKIP() << "run by BackupTest.RestoreKilledAtEveryStepLeavesTheOldOrTheRestoredLog";
    const std::string dataPath = std::string(dir) + "/NUBRIX.MST";
    auto b = std::make_unique<LogBlock>();
    std::memset(b.get(), 0, sizeof(LogBlock));
    ASSERT_EQ(NubrixOpen(nullptr, b.get(), dataPath.c_str(), 33), 0);
    TestHost host(*b, dataPath);
    host.file = QString::fromLocal8Bit(dir) + "/Bk1.zip";
    // Static, because the engine keeps the pointer and the object has to live as long as it may be
    // used.
    static maintenancetest::KillAtIo io(std::atoi(at));
    // Installed only after the log is open, so the syncs of opening it don't count and step 1
    // belongs to the restore.
    engine::setFileIo(&io);
    testsupport::BoxAnswerer boxes;
    boxes.plan = {QMessageBox::Yes};
    BackupWindow form(host, 0);
    // Reached only when killAt is larger than the number of steps. The child then ends with exit
    // code 0, which tells the parent that all steps have been tried.
    EXPECT_TRUE(form.RestoreFromArchive());
    engine::setFileIo(nullptr);
}

TEST_F(BackupTest, RestoreKilledAtEveryStepLeavesTheOldOrTheRestoredLog)
{
    // The archive holds six QSOs; the live log has eight.
    QFile::copy(data, root + "/src/NUBRIX.qdb");
    // Placed in the log's folder, where the child looks for it and where the cleanup in the loop
    // spares it.
    ASSERT_EQ(tool("zip", {"-q", "-j", root + "/Bk1.zip", root + "/src/NUBRIX.qdb"}), 0);
    ASSERT_EQ(append("JA9ZZ1", "24/06/01", "10:00"), 0);
    ASSERT_EQ(append("JA9ZZ2", "24/06/01", "10:01"), 0);
    // The children open the same files, so the parent lets go of them first. The two copies taken
    // next are the starting point for each round.
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    const QByteArray qdb = readAll(data), mst = readAll(root + "/NUBRIX.MST");
    const auto put = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    int killAt = 1;
    // Each round kills one step later than the one before and the loop ends at the first child
    // that survives. The bound of 100 keeps it from running on forever.
    for (; killAt < 100; ++killAt) {
        SCOPED_TRACE(killAt);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NUBRIX_RESTORE_KILL_AT", QString::number(killAt));
        env.insert("NUBRIX_RESTORE_DIR", root);
        // The child builds a window too, and this lets it do so without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        // Starts this same test program with a filter that leaves only the child case.
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RestoreKillChild.*"});
        ASSERT_TRUE(child.waitForFinished(60000));
        // Qt reports death by a signal as CrashExit. Any other end must have exit code 0, so a
        // child whose own checks fail isn't mistaken for a killed one.
        const bool killed = child.exitStatus() == QProcess::CrashExit;
        ASSERT_TRUE(killed || child.exitCode() == 0) << child.readAll().toStdString();
        // The next start: leftovers go, the log opens whole with one of its two contents.
        RemoveToolLeftovers(data.toStdString(), (root + "/NUBRIX.MST").toStdString());
        EXPECT_FALSE(QFile::exists(root + "/~restore.qdb.tmp"));
        std::memset(block.get(), 0, sizeof(LogBlock));
        ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 33), 0);
        const int count = block->RecordCount();
        NubrixClose(block.get(), 5);
        // This child ran to its end, so only the restored six records are acceptable.
        if (!killed) {
            EXPECT_EQ(count, 6);
            break;
        }
        // Eight is the old log and six the restored one. Any other count would mean a mixture of
        // both.
        EXPECT_TRUE(count == 8 || count == 6) << count;
        // Files such as indexes left by this round would give the next child a different start, so
        // everything but the archive goes before the two log files are put back.
        for (const QString& f : QDir(root).entryList(QDir::Files))
            if (f != "Bk1.zip")
                QFile::remove(root + "/" + f);
        ASSERT_TRUE(put(data, qdb) && put(root + "/NUBRIX.MST", mst));
    }
    // The loop stops at the first number that kills nothing, so a value above 2 means that at
    // least two steps were hit. Without this, a restore that never syncs or renames would pass
    // unnoticed.
    EXPECT_GT(killAt, 2) << "the restore syncs and renames";
    std::memset(block.get(), 0, sizeof(LogBlock));
    // The loop leaves the log closed; the fixture's TearDown gets it open, as SetUp left it.
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 33), 0);
}

} // namespace
