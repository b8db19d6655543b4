// The watch list's rules and its store over real files.
#include "lookup/WatchDataRules.h"
#include "core/TextHelpers.h"
#include "platform/text/Cp932.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace nubrix;

namespace {

// Checks how a QSO becomes one comma-separated line of the watch list, how such lines are read
// back, and how WatchStore keeps its list and its .wdt file in step. The store tests open a store
// on a file in a temporary folder, change it, then compare Lines() or the bytes on disk with lines
// built by the same helpers. Store takes the new line, the entry it replaces (null for a new one)
// and that entry's last known row, and answers with the row used or -1. Write failures are forced
// by making the file read-only.
std::string sj(const char* utf8) { return cp932::fromUtf8(utf8); }

// Gives "<missing>" for a file that can't be opened, so a test that expects an empty file fails
// when the file is gone.
std::string readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    const QByteArray b = f.readAll();
    return std::string(b.constData(), std::size_t(b.size()));
}

// The ASSERT leaves only this helper, not the test that called it. Closing f at the end of the
// function writes out what is still buffered, so a store opened after the call finds the whole
// file.
void writeAll(const QString& path, const std::string& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), qint64(bytes.size()));
}

// Slots 8, 9, 12 and 13 are left as QsoItems creates them and have to come out as empty fields.
QsoItems items(const std::string& call, const std::string& name = "", const std::string& qth = "")
{
    QsoItems it;
    // This padding must not reach the line: the expected texts have the comma directly after the
    // callsign.
    it[0] = call + "    ";
    it[1] = "24/05/01";
    it[2] = "10:00J";
    it[3] = "599";
    it[4] = "599";
    it[5] = "7.026";
    it[6] = "CW";
    it[7] = "100110";
    it[10] = name;
    it[11] = qth;
    return it;
}

// The same callsign gives the same text each time, so a test can build an entry again to find or
// compare the stored one.
std::string line(const std::string& call) { return MakeWatchLine(items(call), 0); }

} // namespace

TEST(WatchDataRules, LineFromItems)
{
    // A line has 16 fields: items 0 to 13, the flags in decimal (0x18 becomes 24) and an empty
    // last one, hence the closing comma. Fields with a blank, comma or quote are quoted, with
    // inner quotes doubled. The name with a full-width space stays bare: in CP932 that space is
    // the bytes 81 40, with no ASCII blank in it.
    const struct {
        QsoItems in;
        std::uint16_t flags;
        std::string out;
    } cases[] = {
        {items("JA1ABC"), 0, "JA1ABC,24/05/01,10:00J,599,599,7.026,CW,100110,,,,,,,0,"},
        {items("JA1ABC", "Taro Yamada", "a,b"), 0x18,
         "JA1ABC,24/05/01,10:00J,599,599,7.026,CW,100110,,,\"Taro Yamada\",\"a,b\",,,24,"},
        {items("JA1ABC", "say \"hi\""), 0, "JA1ABC,24/05/01,10:00J,599,599,7.026,CW,100110,,,\"say \"\"hi\"\"\",,,,0,"},
        {items("JA1ABC", sj("山田　太郎"), sj("金沢市")), 0x60,
         "JA1ABC,24/05/01,10:00J,599,599,7.026,CW,100110,,," + sj("山田　太郎") + "," + sj("金沢市") + ",,,96,"},
    };
    for (const auto& c : cases) {
        const std::string l = MakeWatchLine(c.in, c.flags);
        EXPECT_EQ(l, c.out);
        // What the file gives back is what went in.
        const std::vector<std::string> back = ParseWatchFile(l + "\r\n");
        ASSERT_EQ(back.size(), 1u) << l;
        EXPECT_EQ(back[0], l);
        // Splitting has to undo the quoting, so "a,b" counts as one field and the total stays at
        // 16.
        const std::vector<std::string> f = SplitCommaText(back[0]);
        ASSERT_EQ(f.size(), 16u);
        EXPECT_EQ(f[10], std::string(c.in[10]));
        EXPECT_EQ(f[11], std::string(c.in[11]));
    }
}

TEST(WatchDataRules, FileLines)
{
    // Two sides of the length limit: l32 has 32 bytes, l33 has 2 + 31 = 33 and is kept. Its one
    // comma makes two fields, so 14 more commas fill it up to 16.
    const std::string l32(32, 'x'), l33 = "A," + std::string(31, 'y');
    const std::string full = line("JA1ABC");
    // The full line already ends in an empty 16th field, so this adds a 17th.
    const std::string f17 = full + ",extra";
    const struct {
        std::string file;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {l32 + "\r\n", {}}, // 32 bytes are dropped
        {l33 + "\r\n", {"A," + std::string(31, 'y') + ",,,,,,,,,,,,,,"}}, // padded to 16 fields
        {full + "\n" + full + "\r\n", {full, full}}, // LF lines read too
        {f17 + "\r\n", {f17}}, // more fields stay
        {"\r\n\r\n" + full, {full}}, // no final line end
        {"JA1X,,,,,,,,,,,,,,,\r\n", {}}, // 15 fields but short
        {"JA1ABCDEFG,24/05/01,10:00J,599,599,7.026,CW\r\n", {"JA1ABCDEFG,24/05/01,10:00J,599,599,7.026,CW,,,,,,,,,"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseWatchFile(c.file), c.lines) << c.file;
    EXPECT_EQ(WatchFileBytes({"a", "b"}), "a\r\nb\r\n");
    EXPECT_EQ(WatchFileBytes({}), "");
}

TEST(WatchDataRules, MaxAndFlags)
{
    const struct {
        long in;
        int out;
    } cases[] = {{500, 1000}, {999, 1000}, {1000, 1000}, {2000, 2000}, {10000, 10000}, {20000, 10000}, {-1, 1000}};
    for (const auto& c : cases)
        EXPECT_EQ(ClampWatchMax(c.in), c.out) << c.in;
    EXPECT_EQ(WatchFilePath("/d/QSO.qdb"), "/d/QSO.wdt");
    // A dot in the folder name is no extension, so ".wdt" is added here, while in "a.b.qdb" only
    // the last part is replaced.
    EXPECT_EQ(WatchFilePath("/d.x/QSO"), "/d.x/QSO.wdt");
    EXPECT_EQ(WatchFilePath("/d/a.b.qdb"), "/d/a.b.wdt");
}

TEST(WatchStore, EachChangeIsInTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QSO.wdt"));
    WatchStore s;
    s.Open(path.toStdString(), 2000, false);
    EXPECT_TRUE(s.Lines().empty());
    EXPECT_EQ(s.Store(line("JA1AAA"), nullptr, 0), 0);
    EXPECT_EQ(readAll(path), line("JA1AAA") + "\r\n");
    EXPECT_EQ(s.Store(line("JA1BBB"), nullptr, 0), 1);
    EXPECT_EQ(readAll(path), line("JA1AAA") + "\r\n" + line("JA1BBB") + "\r\n");
    // An edit replaces its entry.
    const std::string old = line("JA1AAA");
    // The row stays 0 because an edit takes the place of the old entry; JA1BBB doesn't move.
    EXPECT_EQ(s.Store(line("JA1AAZ"), &old, 0), 0);
    EXPECT_EQ(readAll(path), line("JA1AAZ") + "\r\n" + line("JA1BBB") + "\r\n");
    EXPECT_TRUE(s.Remove(0, line("JA1AAZ")));
    EXPECT_EQ(readAll(path), line("JA1BBB") + "\r\n");
    // The last delete leaves an empty file, not the old one.
    EXPECT_TRUE(s.Remove(0, line("JA1BBB")));
    EXPECT_EQ(readAll(path), "");
    // Read again: the same list.
    s.Store(line("JA1CCC"), nullptr, 0);
    // A new store has only the file to go by, so equal lists show that writing and reading agree.
    WatchStore again;
    again.Open(path.toStdString(), 2000, false);
    EXPECT_EQ(again.Lines(), s.Lines());
}

TEST(WatchStore, EditFollowsItsEntry)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QSO.wdt"));
    std::vector<std::string> lines;
    // Row i holds "JA1" followed by i. With 1000 entries and a maximum of 1000 the list starts
    // full.
    for (int i = 0; i < 1000; ++i)
        lines.push_back(line("JA1" + std::to_string(i)));
    writeAll(path, WatchFileBytes(lines));
    WatchStore s;
    s.Open(path.toStdString(), 1000, false);
    // Taken for editing at row 2, then the rows before it go.
    const std::string taken = line("JA12");
    ASSERT_TRUE(s.Remove(0, line("JA10")));
    // Row 2 is out of date: with JA10 gone, JA12 sits at row 1 and row 2 holds JA13. The entry has
    // to be found by its text, or the edit would overwrite its neighbour.
    EXPECT_EQ(s.Store(line("EDITED"), &taken, 2), 1);
    EXPECT_EQ(s.Lines()[1], line("EDITED"));
    EXPECT_EQ(s.Lines()[0], line("JA11"));
    // A trim at the maximum drops the entry taken: stored as new.
    ASSERT_EQ(s.Store(line("NEW1"), nullptr, 0), 999);
    ASSERT_EQ(s.Store(line("NEW2"), nullptr, 0), 999); // JA11 trimmed
    const std::string gone = line("JA11");
    // Row 0 now holds EDITED, which must not be taken for JA11. The line is appended instead, and
    // since the list is full that pushes EDITED out and leaves JA13 in front.
    EXPECT_EQ(s.Store(line("JA11X"), &gone, 0), 999);
    EXPECT_EQ(s.Lines().size(), 1000u);
    EXPECT_EQ(s.Lines().back(), line("JA11X"));
    EXPECT_EQ(s.Lines().front(), line("JA13"));
    EXPECT_EQ(readAll(path), WatchFileBytes(s.Lines()));
}

TEST(WatchStore, FullListDropsTheOldest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QSO.wdt"));
    std::vector<std::string> lines;
    for (int i = 0; i < 1001; ++i)
        lines.push_back(line("JA" + std::to_string(i)));
    writeAll(path, WatchFileBytes(lines));
    WatchStore s;
    s.Open(path.toStdString(), 500, false); // counts as 1000
    // Opening alone already drops lines[0] from the 1001 that were read; the Store below then
    // drops lines[1].
    ASSERT_EQ(s.Lines().size(), 1000u);
    EXPECT_EQ(s.Lines().front(), lines[1]);
    s.Store(line("LAST"), nullptr, 0);
    ASSERT_EQ(s.Lines().size(), 1000u);
    EXPECT_EQ(s.Lines().front(), lines[2]);
    EXPECT_EQ(s.Lines().back(), line("LAST"));
}

TEST(WatchStore, FailedWriteIsTakenBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QSO.wdt"));
    const std::string bytes = line("JA1AAA") + "\r\n";
    writeAll(path, bytes);
    // The mode bits make the store's write fail. Root ignores them, so this needs an ordinary
    // user.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    WatchStore s;
    s.Open(path.toStdString(), 2000, false);
    EXPECT_EQ(s.Store(line("JA1BBB"), nullptr, 0), -1);
    EXPECT_FALSE(s.Error().isEmpty());
    // Without the undo, the list would show an entry that the file doesn't hold.
    EXPECT_EQ(s.Lines(), std::vector<std::string>{line("JA1AAA")});
    EXPECT_FALSE(s.Remove(0, line("JA1AAA")));
    EXPECT_EQ(s.Lines(), std::vector<std::string>{line("JA1AAA")});
    EXPECT_EQ(readAll(path), bytes);
}

TEST(WatchStore, FailedChangeOfAFullListLeavesItAsItWas)
{
    // Each change taken back in place: a new entry that trimmed the
    // oldest, an edit, a delete in the middle.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QSO.wdt"));
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i)
        lines.push_back(line("JA" + std::to_string(i)));
    const std::string bytes = WatchFileBytes(lines);
    writeAll(path, bytes);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    WatchStore s;
    s.Open(path.toStdString(), 1000, false);
    ASSERT_EQ(s.Lines(), lines);
    // These run in turn on one store, so each one starts from the list the previous undo left. The
    // third passes row 0 for the entry at row 999, so it also has to be found by its text before
    // the change is undone.
    const std::function<bool()> changes[] = {
        [&] { return s.Store(line("NEW"), nullptr, 0) >= 0; },
        [&] { return s.Store(line("EDITED"), &lines[5], 5) >= 0; },
        [&] { return s.Store(line("EDITED"), &lines[999], 0) >= 0; },
        [&] { return s.Remove(500, lines[500]); },
        [&] { return s.Remove(0, lines[0]); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        EXPECT_FALSE(changes[i]()) << i;
        EXPECT_EQ(s.Lines(), lines) << i;
    }
    EXPECT_EQ(readAll(path), bytes);
    // Writable again: the next change lands on the list as it was.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    EXPECT_EQ(s.Store(line("EDITED"), &lines[5], 5), 5);
    // Changed only after the Store above, which reads this element as the entry to look for.
    lines[5] = line("EDITED");
    EXPECT_EQ(readAll(path), WatchFileBytes(lines));
}

TEST(WatchStore, SharedKeepsEveryComputersEntries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QSO.wdt"));
    // Both stores open before the file exists, so neither starts with the other's entries. For
    // JA1AAA to survive b's first Store, b has to take in what a has written meanwhile and not
    // just write out its own list.
    WatchStore a, b;
    a.Open(path.toStdString(), 2000, true, "PC-A");
    b.Open(path.toStdString(), 2000, true, "PC-B");
    a.Store(line("JA1AAA"), nullptr, 0);
    b.Store(line("JA1BBB"), nullptr, 0);
    a.Store(line("JA1CCC"), nullptr, 0);
    EXPECT_EQ(readAll(path), WatchFileBytes({line("JA1AAA"), line("JA1BBB"), line("JA1CCC")}));
    // A delete on one computer of an entry the other has moved on from.
    EXPECT_TRUE(b.Remove(0, line("JA1AAA")));
    EXPECT_EQ(readAll(path), WatchFileBytes({line("JA1BBB"), line("JA1CCC")}));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("QSO.share"))));
    // A change that cannot be written leaves each list as it was.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    // Since b's delete no call was made on a, so its list may differ from b's. Each is compared
    // with its own earlier state.
    const std::vector<std::string> aBefore = a.Lines(), bBefore = b.Lines();
    EXPECT_EQ(a.Store(line("JA1DDD"), nullptr, 0), -1);
    EXPECT_FALSE(b.Remove(0, line("JA1BBB")));
    EXPECT_EQ(a.Lines(), aBefore);
    EXPECT_EQ(b.Lines(), bBefore);
    EXPECT_EQ(readAll(path), WatchFileBytes({line("JA1BBB"), line("JA1CCC")}));
}

TEST(WatchStore, AnsweredEntrySurvivesAKill)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QSO.wdt"));
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must never leave this block: returning would run further tests in a second
    // process, and its copy of dir would delete the folder the parent still reads.
    if (child == 0) {
        WatchStore s;
        s.Open(path.toStdString(), 2000, false);
        const char answer = s.Store(line("JA1KIL"), nullptr, 0) >= 0 ? 'y' : 'n';
        (void)!::write(pipeFd[1], &answer, 1);
        for (;;)
            ::pause();
    }
    ::close(pipeFd[1]);
    char answer = 0;
    // Blocks until the child has its answer from Store. With the parent's write end closed, a
    // child that dies early gives 0 bytes here instead of an endless wait.
    ASSERT_EQ(::read(pipeFd[0], &answer, 1), 1);
    ::kill(child, SIGKILL);
    // SIGKILL runs no destructors and flushes no buffers, so the entry is in the file only if
    // Store had already handed it to the system when it answered.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFd[0]);
    EXPECT_EQ(answer, 'y');
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readAll(path), line("JA1KIL") + "\r\n");
}
