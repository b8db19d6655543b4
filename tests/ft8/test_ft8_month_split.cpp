// Monthly split of the decode file, on real files in a temporary folder.
#include "ft8/Ft8MonthSplit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace nubrix;

namespace {

// Builds one 62-byte decode line, CRLF included. Just the last digit of n goes into the stamp, so
// each line has the same length and n = 10 gives the same text as n = 0. The size sums of the
// full-disk test rest on this.
QByteArray line(const char* yymm, int n, int extra = 0)
{
    QByteArray l =
        QByteArray(yymm) + "15_1234" + QByteArray::number(n % 10) + "     7.074 Rx FT8    -10  0.1 1234 CQ K1ABC FN42";
    // The filler goes before the line end, so a longer line is still a single line.
    l += QByteArray(extra, 'x');
    return l + "\r\n";
}

// A fresh folder for each test or table row. QTemporaryDir removes it with its contents in the
// destructor, so no row sees the files of the one before.
struct Folder {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this function,
    // not the calling test. The file is opened without the Text flag, so "\r\n" reaches the disk
    // unchanged.
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString& name) const
    {
        QFile f(path(name));
        // The marker keeps a missing file apart from an empty one, which matters where ALL.TXT is
        // expected to be "".
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Lists plain files only; a folder standing in a month file's place does not appear here.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }
};

} // namespace

TEST(Ft8Split, OnlyTheCurrentMonthIsNotSplit)
{
    Folder f;
    f.write("ALL.TXT", line("2312", 1) + line("2312", 2));
    // The same file gives both answers: its 2312 lines are the current month at first and a past
    // month once 2401 is passed in. A file that does not exist needs no split.
    EXPECT_FALSE(AllTxtSplitNeeded(f.path("ALL.TXT"), "2312"));
    EXPECT_TRUE(AllTxtSplitNeeded(f.path("ALL.TXT"), "2401"));
    EXPECT_FALSE(AllTxtSplitNeeded(f.path("none.txt"), "2401"));
}

TEST(Ft8Split, MonthsIntoTheirFiles)
{
    const QByteArray oct = line("2310", 1) + line("2310", 2);
    const QByteArray oct2 = line("2310", 5);
    const QByteArray nov = line("2311", 3);
    const QByteArray dec = line("2312", 4) + line("2312", 6);
    // The line is 62 bytes without filler, so 238 are added to reach 300.
    const QByteArray longLine = line("2311", 7, 300 - line("2311", 7).size());
    ASSERT_EQ(longLine.size(), 300);
    struct Case {
        const char* name;
        QByteArray all;
        AllTxtSplit::Kind kind;
        int files;
        std::map<QString, QByteArray> want; // file -> bytes
    };
    // The current month is 2312 for every row. With one past month the decode file keeps its lines
    // and the month file is a copy; with several months ALL.TXT keeps just the 2312 lines and is
    // left empty if there are none. Separate blocks of a month are joined in file order, and a
    // line without a month goes with the month before it.
    const Case cases[] = {
        {"one past month", oct, AllTxtSplit::OneFile, 1, {{"ALL.TXT", oct}, {"ALL2310.txt", oct}}},
        {"two months",
         nov + dec,
         AllTxtSplit::Split,
         2,
         {{"ALL.TXT", dec}, {"ALL2311.txt", nov}, {"ALL2312.txt", dec}}},
        {"a month twice",
         oct + nov + oct2 + dec,
         AllTxtSplit::Split,
         3,
         {{"ALL.TXT", dec}, {"ALL2310.txt", oct + oct2}, {"ALL2311.txt", nov}, {"ALL2312.txt", dec}}},
        {"a long line",
         oct + longLine + dec,
         AllTxtSplit::Split,
         3,
         {{"ALL.TXT", dec}, {"ALL2310.txt", oct}, {"ALL2311.txt", longLine}, {"ALL2312.txt", dec}}},
        {"no current month",
         oct + nov,
         AllTxtSplit::Split,
         2,
         {{"ALL.TXT", ""}, {"ALL2310.txt", oct}, {"ALL2311.txt", nov}}},
        {"a line without a month",
         oct + "\r\n" + nov,
         AllTxtSplit::Split,
         2,
         {{"ALL.TXT", ""}, {"ALL2310.txt", oct + "\r\n"}, {"ALL2311.txt", nov}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        f.write("ALL.TXT", c.all);
        auto r = SplitAllTxtByMonth(f.path("ALL.TXT"), "2312");
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.files, c.files);
        QStringList names;
        for (const auto& [name, bytes] : c.want) {
            names << name;
            EXPECT_EQ(f.read(name), bytes) << name.toStdString();
        }
        // Comparing the whole folder listing also catches temporary files left behind by the
        // split.
        names.sort();
        EXPECT_EQ(f.files(), names);
    }
}

TEST(Ft8Split, AnUnwritableMonthKeepsTheDecodeFile)
{
    Folder f;
    const QByteArray all = line("2310", 1) + line("2311", 2) + line("2312", 3);
    f.write("ALL.TXT", all);
    // A folder in the month file's place cannot be opened, even by root.
    ASSERT_TRUE(QDir(f.dir.path()).mkdir("ALL2311.txt"));
    auto r = SplitAllTxtByMonth(f.path("ALL.TXT"), "2312");
    // One failing month fails the whole split. The later listing expects ALL.TXT alone, since the
    // blocking folder is not a file and October's new file must be gone.
    EXPECT_EQ(r.kind, AllTxtSplit::WriteFailed);
    EXPECT_EQ(r.failed, QStringList{"ALL2311.txt"});
    EXPECT_EQ(f.read("ALL.TXT"), all);
    // The months that could be written are taken back as well.
    EXPECT_EQ(f.files(), QStringList{"ALL.TXT"});
}

TEST(Ft8Split, MonthFilesOfAnEarlierSplitKeepTheirLines)
{
    Folder f;
    QByteArray earlier;
    for (int i = 0; i < 1000; ++i)
        earlier += line("2403", i);
    f.write("ALL2403.txt", earlier);
    f.write("ALL2404.txt", line("2404", 1));
    // These two lines already occur in the earlier file, as the stamps repeat every ten lines.
    // They must still be added at the end: the split appends and does not drop duplicates.
    const QByteArray late = line("2403", 7) + line("2403", 8);
    f.write("ALL.TXT", late + line("2404", 2));
    auto r = SplitAllTxtByMonth(f.path("ALL.TXT"), "2404");
    EXPECT_EQ(r.kind, AllTxtSplit::Split);
    EXPECT_EQ(r.files, 2);
    EXPECT_EQ(f.read("ALL2403.txt"), earlier + late);
    EXPECT_EQ(f.read("ALL2404.txt"), line("2404", 1) + line("2404", 2));
    // The decode file keeps only this run's lines of the month.
    EXPECT_EQ(f.read("ALL.TXT"), line("2404", 2));
}

// A full disk, as a file-size limit on a child process: the split fails and
// every file is as it was before.
TEST(Ft8Split, AFullDiskTakesBackWhatTheSplitWrote)
{
    QByteArray earlier;
    for (int i = 0; i < 400; ++i)
        earlier += line("2310", i);
    QByteArray nov, oct, dec;
    for (int i = 0; i < 20; ++i)
        nov += line("2311", i);
    for (int i = 0; i < 200; ++i)
        oct += line("2310", i);
    for (int i = 0; i < 200; ++i)
        dec += line("2312", i);
    const QByteArray all = nov + oct + dec;
    // With 62-byte lines, earlier is 24800 bytes and oct 12400, so the limit is 31000. The decode
    // file has 26040 and fits, while October appended to the earlier file would need 37200 and
    // fails partway.
    const rlim_t limit = static_cast<rlim_t>(earlier.size() + oct.size() / 2);
    ASSERT_LT(static_cast<rlim_t>(all.size()), limit) << "the decode file itself fits";
    struct {
        const char* name;
        bool earlierOctober;
    } rows[] = {{"new month files", false}, {"a month file of an earlier split", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Folder f;
        QStringList before{"ALL.TXT"};
        if (row.earlierOctober) {
            f.write("ALL2310.txt", earlier);
            before << "ALL2310.txt";
        }
        // Without an earlier file October alone goes past the limit.
        const QByteArray input = row.earlierOctober ? all : nov + oct + oct + oct + dec;
        f.write("ALL.TXT", input);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit
            // returns an error instead, which is what the split has to handle.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit rl{limit, limit};
            // Set after the fork, so the limit holds for the child alone and the parent can still
            // write the next row's files.
            setrlimit(RLIMIT_FSIZE, &rl);
            const AllTxtSplit r = SplitAllTxtByMonth(f.path("ALL.TXT"), "2312");
            // _exit skips destructors. A normal return would destroy the child's copy of Folder
            // and delete the directory the parent is about to check.
            _exit(r.kind == AllTxtSplit::WriteFailed && r.failed == QStringList{"ALL2310.txt"} ? 0 : 1);
        }
        int status = 0;
        // The parent must wait here, or it would look at the files while the child is still
        // changing them.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        before.sort();
        EXPECT_EQ(f.files(), before);
        EXPECT_EQ(f.read("ALL.TXT"), input);
        if (row.earlierOctober) {
            EXPECT_EQ(f.read("ALL2310.txt"), earlier);
        }
    }
}

TEST(Ft8Split, LinesAppendedMeanwhileSurvive)
{
    Folder f;
    const QByteArray late = line("2312", 8) + "2312"; // the last still being written
    f.write("ALL.TXT", line("2311", 1) + line("2312", 2));
    // The callback appends to the decode file while the split is under way, as a running decoder
    // would. Those bytes must end up in ALL.TXT, the unfinished "2312" included, but not in the
    // month file.
    auto r = SplitAllTxtByMonth(f.path("ALL.TXT"), "2312", [&] {
        QFile a(f.path("ALL.TXT"));
        ASSERT_TRUE(a.open(QIODevice::Append));
        a.write(late);
    });
    EXPECT_EQ(r.kind, AllTxtSplit::Split);
    EXPECT_EQ(f.read("ALL.TXT"), line("2312", 2) + late);
    EXPECT_EQ(f.read("ALL2312.txt"), line("2312", 2));
}

TEST(Ft8Split, AMissingFileIsUnreadable)
{
    Folder f;
    EXPECT_EQ(SplitAllTxtByMonth(f.path("ALL.TXT"), "2312").kind, AllTxtSplit::Unreadable);
}
