// Installing entry by entry: copies equal to their source, the master data
// notice, the QSL definition question, entries that would leave the folder,
// and a cut copy that leaves the old file whole.
#include "InstallerTestSupport.h"
#include "installer/FileCopy.h"
#include "installer/Installer.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

using namespace nubrix;
using namespace installertest;

namespace {

// Sets access and modification time alike, in whole seconds. Call it after the file is written,
// since a write stamps the current time. A failed ASSERT leaves only this helper: the failure is
// recorded, but the calling test runs on.
void setTime(const QString& path, qint64 seconds)
{
    struct utimbuf t {
        static_cast<time_t>(seconds), static_cast<time_t>(seconds)
    };
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &t), 0);
}

// A release folder and an installation folder side by side under one temporary folder. Members go
// in reverse order of declaration, so the installer ends before the ui it was given, and the
// folder is deleted last.
struct Staged {
    QTemporaryDir dir;
    ScriptedUi ui;
    std::unique_ptr<Installer> inst;
    QString src, dst;
    explicit Staged(const QByteArray& inf)
    {
        // Both paths end in a slash, so the tests append relative names directly.
        src = dir.path() + QStringLiteral("/release/");
        dst = dir.path() + QStringLiteral("/Nubrix/");
        QDir().mkpath(src);
        QDir().mkpath(dst);
        WriteFile(src + "nubrix-install", "installer");
        WriteFile(src + "nubrix-install.inf", inf);
        inst = std::make_unique<Installer>(ui, src + "nubrix-install");
        // List and folder are set by hand in place of LoadSetupState, so no earlier installation
        // decides where the files go.
        inst->Inf = ReadSetupInf(inst->SetupInfPath);
        inst->InstallFolder = dst;
    }
};

} // namespace

TEST(InstallOneFile, CopiesKeepBytesModeAndTime)
{
    // A line with one name keeps its relative path; with two, the first is the source and the
    // second the destination, so entry 3 ends up as doc/a.png.
    Staged s("[Install]\n1=Nubrixw\n2=help/index.html\n3=help/img/a.png,doc/a.png\n");
    // The different last three bytes make a copy that loses its tail show up in the hash.
    ASSERT_TRUE(WriteFile(s.src + "Nubrixw", QByteArray(300000, 'x') + "end"));
    QFile::setPermissions(s.src + "Nubrixw", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(WriteFile(s.src + "help/index.html", "<html>"));
    ASSERT_TRUE(WriteFile(s.src + "help/img/a.png", "png"));
    setTime(s.src + "Nubrixw", 1000000001);
    // Lines of the list count from 1. Numbers -1 and 0 are the installer's own two files, which
    // the list does not name, so three lines give the five copies compared below.
    for (int n = -1; n <= s.inst->FileCount(); ++n)
        EXPECT_TRUE(s.inst->InstallEntryNumber(n)) << n;
    for (const auto& [from, to] : {std::pair{"Nubrixw", "Nubrixw"},
                                   {"help/index.html", "help/index.html"},
                                   {"help/img/a.png", "doc/a.png"},
                                   {"nubrix-install", "nubrix-install"},
                                   {"nubrix-install.inf", "nubrix-install.inf"}})
        EXPECT_EQ(Sha256(s.dst + to), Sha256(s.src + from)) << to;
    EXPECT_TRUE(QFileInfo(s.dst + "Nubrixw").isExecutable());
    // The comparison is in units of two seconds: 1000000001 / 2 is 500000000 in whole numbers, so
    // a copy stamped 1000000000 would pass as well.
    EXPECT_EQ(CoarseFileTime(s.dst + "Nubrixw"), 1000000001 / 2);
    // Without QDir::Hidden the dot files would be left out of the listing and leftovers would go
    // unseen.
    EXPECT_TRUE(QDir(s.dst).entryList({".*tmp*"}, QDir::Hidden | QDir::Files).isEmpty());
    EXPECT_TRUE(s.ui.Messages.isEmpty());
}

TEST(InstallOneFile, MasterDataNotice)
{
    const QString notice =
        QStringLiteral("NUBRIX.MST（マスターデータ）をNUBRIXW.EXE（実行ファイル）とは別のフォルダ、\r\r"
                       "または別のファイル名で管理している場合は、\r\r"
                       "最新版をインストールしても新しいマスターデータの内容が反映されません。\r\r"
                       "この場合、ユーザー自身の手でマスターデータのコピーやリネームをする必要があります。\r\r"
                       "念のためご確認ください。");
    // The notice comes when a destination exists and is not newer in two-second units. 2000000001
    // / 2 equals 2000000000 / 2, so it is shown; 2000000002 / 2 is one more, so it is not. The
    // file is replaced in each case.
    struct Case {
        bool destinationThere;
        qint64 sourceTime, destinationTime;
        bool notice;
    } cases[] = {
        {false, 2000000000, 0, false},
        {true, 2000000000, 1000000000, true},
        {true, 2000000000, 2000000001, true}, // the same two seconds: not older
        {true, 2000000000, 2000000002, false},
    };
    for (const auto& c : cases) {
        Staged s("[Install]\n1=NUBRIX.MST\n");
        ASSERT_TRUE(WriteFile(s.src + "NUBRIX.MST", "new master"));
        setTime(s.src + "NUBRIX.MST", c.sourceTime);
        if (c.destinationThere) {
            ASSERT_TRUE(WriteFile(s.dst + "NUBRIX.MST", "old master"));
            setTime(s.dst + "NUBRIX.MST", c.destinationTime);
        }
        EXPECT_TRUE(s.inst->InstallEntryNumber(1));
        EXPECT_EQ(s.ui.Messages, c.notice ? QStringList{notice} : QStringList()) << c.destinationTime;
        EXPECT_EQ(ReadFile(s.dst + "NUBRIX.MST"), "new master");
    }
}

TEST(InstallOneFile, ChangedQslDefinitionKeptOnYes)
{
    // The question asks whether to leave off, so IDYES keeps "mine" and IDNO overwrites it. In the
    // last two rows IDYES is queued but must stay unused: a question asked there would keep "mine"
    // and fail the check.
    struct Case {
        qint64 destinationTime;
        int answer;
        bool asked;
        QByteArray result;
    } cases[] = {
        {2000000100, IDYES, true, "mine"},
        {2000000100, IDNO, true, "standard"},
        {2000000000, IDYES, false, "standard"}, // not newer: no question
        {1000000000, IDYES, false, "standard"},
    };
    for (const auto& c : cases) {
        Staged s("[Install]\n1=qsl/Card.QSL\n");
        ASSERT_TRUE(WriteFile(s.src + "qsl/Card.QSL", "standard"));
        setTime(s.src + "qsl/Card.QSL", 2000000000);
        ASSERT_TRUE(WriteFile(s.dst + "qsl/Card.QSL", "mine"));
        setTime(s.dst + "qsl/Card.QSL", c.destinationTime);
        s.ui.Answers = {c.answer};
        // Keeping the changed file on request counts as success, not as a failed entry.
        EXPECT_TRUE(s.inst->InstallEntryNumber(1));
        EXPECT_EQ(ReadFile(s.dst + "qsl/Card.QSL"), c.result) << c.destinationTime << " " << c.answer;
        ASSERT_EQ(s.ui.Messages.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(s.ui.Messages.front(),
                      QStringLiteral("標準で付属するQSL定義ファイル、\r\r") + s.dst +
                          QStringLiteral("qsl/Card.QSL\r\r・・・を修正したものが存在します。\r"
                                         "これに上書きして元に戻しますが、やめておきますか？\r\r"
                                         "※ 標準で付属するQSL定義ファイルを修正して使う場合は、"
                                         "必ずファイル名を変えて保存してください。"));
        }
    }
}

TEST(InstallOneFile, HostileListWritesNothingOutsideTheFolder)
{
    // Entries 1 to 3 lead outside by a parent folder, an absolute path and a climb hidden behind a
    // subfolder. Entries 4 and 5 have no source and so ask for a deletion, outside and inside.
    // Entry 6 is ordinary and must still be installed after the refused ones.
    Staged s("[Install]\n1=a.txt,../outside.txt\n2=a.txt,/tmp/absolute-nubrix.txt\n3=a.txt,sub/../../x.txt\n"
             "4=,../victim.txt\n5=,old.txt\n6=a.txt,ok.txt\n");
    ASSERT_TRUE(WriteFile(s.src + "a.txt", "a"));
    const QString victim = s.dir.path() + "/victim.txt";
    ASSERT_TRUE(WriteFile(victim, "keep me"));
    ASSERT_TRUE(WriteFile(s.dst + "old.txt", "old"));
    // The last step is left out because no TempHome stands in for the user's home here; the test
    // that runs every step sets one up first.
    for (int step = 0; step < s.inst->StepCount() - 1; ++step)
        s.inst->RunStep(step);
    EXPECT_TRUE(s.inst->ErrorFlag);
    EXPECT_FALSE(QFileInfo::exists(s.dir.path() + "/outside.txt"));
    EXPECT_FALSE(QFileInfo::exists("/tmp/absolute-nubrix.txt"));
    EXPECT_FALSE(QFileInfo::exists(s.dir.path() + "/x.txt"));
    EXPECT_EQ(ReadFile(victim), "keep me");
    EXPECT_FALSE(QFileInfo::exists(s.dst + "old.txt")); // an empty source deletes inside
    EXPECT_EQ(ReadFile(s.dst + "ok.txt"), "a");
}

TEST(InstallOneFile, TenThousandEntries)
{
    QByteArray inf = "[Install]\n";
    for (int n = 1; n <= 10000; ++n)
        inf += QByteArray::number(n) + "=f.txt,d/" + QByteArray::number(n) + ".txt\n";
    Staged s(inf);
    ASSERT_TRUE(WriteFile(s.src + "f.txt", "f"));
    ASSERT_EQ(s.inst->FileCount(), 10000);
    for (int step = 0; step < s.inst->StepCount() - 1; ++step)
        s.inst->RunStep(step);
    EXPECT_FALSE(s.inst->ErrorFlag);
    // Each entry has its own destination, so the count shows that none was skipped or written over
    // another.
    EXPECT_EQ(QDir(s.dst + "d").entryList(QDir::Files).size(), 10000);
}

TEST(InstallOneFile, CutCopyLeavesTheOldFileWhole)
{
    Staged s("[Install]\n1=big.dat\n");
    ASSERT_TRUE(WriteFile(s.src + "big.dat", QByteArray(1 << 20, 'n')));
    ASSERT_TRUE(WriteFile(s.dst + "big.dat", "the old file"));
    // A file-size limit cuts the copy in the middle, as a full disk would.
    struct rlimit old { };
    // The limit holds for the whole process, so only the copy runs under it, and its result is
    // checked after the old limit is back.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with an
    // error that the copy can report.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard one stays, so the old value can be restored without
    // special rights.
    struct rlimit low = old;
    low.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
    const bool copied = s.inst->InstallEntryNumber(1);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(copied);
    EXPECT_EQ(ReadFile(s.dst + "big.dat"), "the old file");
    // The full listing, hidden files included, shows that the cut copy left no partial file
    // behind.
    EXPECT_EQ(QDir(s.dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"big.dat"});
    // A missing source fails the same way.
    EXPECT_FALSE(CopyFileReplacing(s.src + "missing", s.dst + "big.dat"));
    EXPECT_EQ(ReadFile(s.dst + "big.dat"), "the old file");
}

TEST(InstallSteps, ShortcutsOrEntryThatCannotBeMadeSetTheErrorFlag)
{
    // Made before any step runs, because this test also runs the last step, which the other tests
    // leave out.
    TempHome home;
    Staged s("[Install]\n1=Nubrixw\n[Group]\n1=Vemox NUBRIX,Nubrixw\n");
    ASSERT_TRUE(WriteFile(s.src + "Nubrixw", "#!/bin/sh\n"));
    QFile::setPermissions(s.src + "Nubrixw", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The data folder is a file: no menu entry, no uninstall entry can be made.
    ASSERT_TRUE(WriteFile(home.Path() + "/blocked", "x"));
    // No folder can be made below a regular file, not even by root, whom permission bits would not
    // stop. TempHome saved the earlier value, so its destructor undoes this change too.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.Path() + "/blocked"));
    for (int step = 0; step < s.inst->StepCount(); ++step)
        s.inst->RunStep(step);
    EXPECT_TRUE(s.inst->ErrorFlag);
    // The failure is reported through the flag only; the program file is installed all the same.
    EXPECT_EQ(ReadFile(s.dst + "Nubrixw"), "#!/bin/sh\n");
}
