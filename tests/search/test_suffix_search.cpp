// The suffix search: matching, the hits of a real log and list against an
// independent reading of their files by python3, the grouping, the cap,
// and the window's keys.
#include "core/ByteLimitedEdit.h"
#include "core/EnvSettings.h"
#include "core/SettingsStore.h"
#include "platform/TextCodec.h"
#include "search/SuffixSearch.h"
#include "search/SuffixSearchRules.h"
#include "tests/search/SearchFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <functional>

using namespace searchtest;

namespace {

// Modes are bits: kSuffixMode tries the pattern only on the key from its fourth character on,
// kWildcardMode reads "*" and "?", both may be set together, and 4 sets neither, so the pattern
// may stand anywhere in the key.
TEST(SuffixRules, MatchingByMode)
{
    // With "ABC" in suffix mode, JA1ABC is cut to "ABC" and hits, while ABC1XY is cut to "1XY" and
    // does not. The cut is made only for patterns under four characters. An empty pattern hits
    // nothing, and so does a pattern longer than its key.
    struct Case {
        const char* key;
        const char* pattern;
        int mode;
        bool hit;
    } cases[] = {
        {"JA1ABC", "ABC", kSuffixMode, true},
        {"ABC1XY", "ABC", kSuffixMode, false}, // a short suffix: not the prefix
        {"JA1XAB", "AB", kSuffixMode, true},
        {"JA1ABCD", "1ABC", kSuffixMode, true}, // 4 characters: the whole key
        {"JA1ABC", "A1A", 4, true},
        {"JA1ABC", "JA1*", kWildcardMode, true},
        {"JA1ABC", "JA?ABC", kWildcardMode, true},
        {"JA1ABC", "JA2*", kWildcardMode, false},
        {"JA1ABC", "A?C", kSuffixMode | kWildcardMode, true},
        {"JA1ABC", "", kSuffixMode, false},
        {"JA", "ABC", kSuffixMode, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SuffixMatches(c.key, c.pattern, c.mode), c.hit) << c.key << " " << c.pattern << " " << c.mode;
}

// The part after the slash moves from the typed text to the chosen callsign when it is a single
// digit or a prefix such as KH6. "/P" and "/33" are dropped, and a chosen callsign with a part of
// its own stays as it is.
TEST(SuffixRules, TypedPortablePartGoesOnlyToACallWithoutOne)
{
    // The last case has trailing blanks after the typed part; they must not reach the result.
    struct Case {
        const char* chosen;
        const char* typed;
        const char* result;
    } cases[] = {
        {"JA1ABC", "ABC/3", "JA1ABC/3"},   {"JA1ABC", "ABC/KH6", "JA1ABC/KH6"}, {"JA1ABC/1", "ABC/3", "JA1ABC/1"},
        {"JA1ABC", "ABC/P", "JA1ABC"},      {"JA1ABC", "ABC/33", "JA1ABC"},      {"JA1ABC", "ABC", "JA1ABC"},
        {"JA1ABC", "ABC/3   ", "JA1ABC/3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallsignWithTypedPart(c.chosen, c.typed), c.result) << c.typed;
}

// Hits with the same whole key fall into one: the higher source wins, then the higher number.
// JA1ABC comes from the U list at 7 and from the log at 3 and 5, and the log's 5 stays although 7
// is greater.
TEST(SuffixRules, OneHitPerWholeKeyTheLogFirst)
{
    std::vector<SuffixHit> hits = {{"JA1ABC", kFromU, 7},  {"JA1ABC", kFromLog, 3},  {"JA1ABCD", kFromLog, 9},
                                   {"JA1ABC", kFromLog, 5}, {"JA1ABC/1", kFromU, 2}, {"JA1AB", kFromV, 4}};
    const std::vector<SuffixHit> kept = KeepOnePerKey(hits);
    std::vector<std::string> lines;
    for (const SuffixHit& h : kept)
        lines.push_back(SuffixHitLine(h));
    // A line is the quoted key, the source as a number (log 4, U 3, V 2) and the position in eight
    // digits. The input was unsorted, so this also checks that the result comes back in key order.
    EXPECT_EQ(lines, (std::vector<std::string>{"\"JA1AB\",2,00000004", "\"JA1ABC\",4,00000005",
                                               "\"JA1ABC/1\",3,00000002", "\"JA1ABCD\",4,00000009"}));
}

// Hits of the log and the lists compared with python3 reading the files.
class SuffixLogTest : public LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        // JA1ABC goes in twice, as records 1 and 5, to give the grouping a duplicate. The two
        // 18-character callsigns are longer than the 16 characters a log key holds, and K1ABC has
        // only "BC" left after the suffix cut, so "ABC" finds it in wildcard mode but not in
        // suffix mode.
        for (const char* c : {"JA1ABC", "JA1ABCD", "JA1ABC/1", "JH3XYZ", "JA1ABC", "7K1ABC", "JR2ABX",
                              "JA1ABCDEFGHIJKLMNO", "JE1ABCDEFGHIJKLMNP", "K1ABC"})
            add({c});
        // The first line of each list is a title and no entry. U and W are separated by tabs, V by
        // commas. JA1ABC and JR2ABX stand in the log as well, so the log has to win over the U
        // list for them.
        const char* files[3][2] = {
            {"u.usr", "U list\r\nJA1ABC\tJA1ABC\t1001\tTokyo\tx\r\nJR2ABX\tJR2ABX\t2001\tNagoya\t\r\n"
                      "8J1ABC\t8J1ABC\t100101\tChiyoda\tspecial\r\nJA9ZZZ\tJA9ZZZ\t9001\tToyama\t\r\n"},
            {"v.txt", "V list\r\nJA4ABC,Ichiro,4001,Okayama,\r\nJA1ABC,Taro,1001,Tokyo,\r\n"},
            {"w.txt", "W list\r\nJA5ABC\tJiro\t5001\tKochi\t\r\n"},
        };
        // The index is the same for paths and lists: 0 is U, 1 is V, 2 is W. A list that fails to
        // open ends SetUp here, and the test body does not run.
        for (int n = 0; n < 3; ++n) {
            paths[n] = dir + "/" + files[n][0];
            enginetest::writeFile(paths[n], files[n][1]);
            lists[std::size_t(n)].Count = -1;
            ASSERT_EQ(User_open(nullptr, n, &lists[std::size_t(n)], paths[n].c_str()), 0);
        }
        // Python reads the table file from a process of its own, so the added records have to be
        // on disk before expected() runs.
        ASSERT_EQ(ZVK_flush(block.get()), 0);
    }
    void TearDown() override
    {
        for (auto& l : lists)
            User_close(&l);
        LogTest::TearDown();
    }
    // The hit lines python3 finds reading the table and list files itself.
    std::vector<std::string> expected(const std::string& pattern, int mode, bool alsoVW)
    {
        // The script repeats the rules on its own: log keys are cut to 16 characters and list keys
        // to 7, log hits are numbered by record, and list hits by their place from 1 after sorting
        // by key. Comparing (source, number) pairs picks the hit kept for a key. If the rules of
        // the search change, this script has to change with them.
        const std::string script = R"PY(
import sys, fnmatch
from dbfread import DBF
table, pattern, mode, alsovw = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == '1'
def match(key):
    text = key[3:] if (mode & 1) and len(pattern) < 4 else key
    if mode & 2:
        return fnmatch.fnmatchcase(text, pattern)
    return bool(pattern) and pattern in text
hits = []
for n, r in enumerate(DBF(table, raw=True, ignore_missing_memofile=True), 1):
    key = r['CALL'].decode('cp932')[:16].rstrip()
    if match(key):
        hits.append((key, 4, n))
for source, path in zip((3, 2, 1), sys.argv[5:8]):
    if source < 3 and not alsovw:
        continue
    lines = open(path, encoding='cp932', newline='').read().split('\r\n')[1:]
    keys = []
    for line in lines:
        if not line.strip():
            continue
        sep = '\t' if '\t' in line else ','
        keys.append(line.split(sep)[0].strip()[:7].ljust(7))
    order = sorted(range(len(keys)), key=lambda i: keys[i])
    for pos, i in enumerate(order, 1):
        key = keys[i].rstrip()
        if match(key):
            hits.append((key, source, pos))
best = {}
for h in hits:
    if h[0] not in best or h[1:] > best[h[0]][1:]:
        best[h[0]] = h
for key in sorted(best, key=lambda k: k + '"'):
    h = best[key]
    print('"%s",%d,%08d' % h)
)PY";
        enginetest::writeFile(dir + "/expect.py", script);
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QString::fromStdString(dir + "/expect.py"), QString::fromLocal8Bit(block->QsoPath),
                 QString::fromStdString(pattern), QString::number(mode), alsoVW ? "1" : "0",
                 QString::fromStdString(paths[0]), QString::fromStdString(paths[1]), QString::fromStdString(paths[2])});
        // A failed start, a run over 30 seconds or a nonzero exit is reported here, but the
        // function goes on and returns what was printed, so the caller's comparison may fail as
        // well.
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        std::vector<std::string> out;
        for (const QByteArray& l : p.readAllStandardOutput().split('\n'))
            if (!l.isEmpty())
                out.push_back(l.toStdString());
        return out;
    }
    // Takes the same path as the window's rows, collecting and then grouping, and writes the hits
    // in the format the script prints, so the two results compare as plain lines.
    std::vector<std::string> ours(const std::string& pattern, int mode, bool alsoVW, int cap = kMaxSuffixHits)
    {
        std::vector<std::string> out;
        for (const SuffixHit& h :
             KeepOnePerKey(CollectSuffixHits(*block, {&lists[0], &lists[1], &lists[2]}, pattern, mode, alsoVW, cap)))
            out.push_back(SuffixHitLine(h));
        return out;
    }
    // The order U, V, W is relied on by expected(), which hands the paths to the script to be
    // paired with the sources 3, 2, 1.
    std::string paths[3];
    std::array<UserListHandle, 3> lists{};
};

} // namespace

TEST_F(SuffixLogTest, HitsAgreeWithTheFilesReadByPython)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "python3 missing";
    struct Case {
        const char* pattern;
        int mode;
    } cases[] = {{"ABC", kSuffixMode}, {"AB", kSuffixMode}, {"1ABC", kSuffixMode}, {"A1A", 4},
                 {"JA1*", kWildcardMode}, {"*ABC", kWildcardMode}, {"J?1ABC*", kWildcardMode},
                 {"A?C", kSuffixMode | kWildcardMode}, {"QQQ", kSuffixMode}, {"??????", kWildcardMode},
                 {"?A1*C?", kWildcardMode}, {"*LMN?", kWildcardMode}};
    for (const Case& c : cases)
        for (const bool vw : {false, true})
            EXPECT_EQ(ours(c.pattern, c.mode, vw), expected(c.pattern, c.mode, vw))
                << c.pattern << " mode " << c.mode << " VW " << vw;
    // Callsigns alike in their first six characters stay apart.
    const std::vector<std::string> abc = ours("ABC", kSuffixMode, false);
    // The four are JA1ABC, JA1ABC/1, JA1ABCD and the long callsign cut to JA1ABCDEFGHIJKLM. The
    // two records of JA1ABC count once.
    EXPECT_EQ(std::count_if(abc.begin(), abc.end(), [](const std::string& l) { return l.rfind("\"JA1ABC", 0) == 0; }),
              4);
}

TEST_F(SuffixLogTest, CollectingStopsAtTheCap)
{
    // These are raw hits before grouping, so JA1ABC appears once for each record and list entry
    // that holds it.
    const auto all = CollectSuffixHits(*block, {&lists[0], &lists[1], &lists[2]}, "A", 4, true);
    // Without more than five hits the cap of 5 below would cut nothing and prove nothing.
    ASSERT_GT(all.size(), 5u);
    EXPECT_EQ(CollectSuffixHits(*block, {&lists[0], &lists[1], &lists[2]}, "A", 4, true, 5).size(), 5u);
    // The log comes first, its keys from the last down as the callsign
    // index holds them: a cap inside it keeps the greatest and no list hit.
    std::vector<std::string> logKeys, capped;
    for (const SuffixHit& h : all)
        if (h.Source == kFromLog)
            logKeys.push_back(h.Key);
    // Sorted when read backwards means the keys were collected in descending order. The comparison
    // with the first three keys below rests on this, hence the assert.
    ASSERT_TRUE(std::is_sorted(logKeys.rbegin(), logKeys.rend()));
    // Nine log records contain an "A", so a cap of 3 is used up inside the log. What stays is
    // JR2ABX, JE1ABCDEFGHIJKLM and JA1ABCDEFGHIJKLM.
    for (const SuffixHit& h : CollectSuffixHits(*block, {&lists[0], &lists[1], &lists[2]}, "A", 4, true, 3)) {
        EXPECT_EQ(h.Source, kFromLog);
        capped.push_back(h.Key);
    }
    EXPECT_EQ(capped, std::vector<std::string>(logKeys.begin(), logKeys.begin() + 3));
}

TEST_F(SuffixLogTest, RowsReadTheRecordOrTheListEntry)
{
    const auto kept = KeepOnePerKey(CollectSuffixHits(*block, {&lists[0], &lists[1], &lists[2]}, "ABC", 1, true));
    std::vector<std::string> rows;
    for (const SuffixHit& h : kept) {
        // Only the U list is handed over, so a V or W hit can show its callsign and mark but no
        // name, code or place.
        const SuffixRow r = MakeSuffixRow(h, *block, &lists[0], false);
        rows.push_back(r.Call + "|" + r.Mark + "|" + r.Name + "|" + r.Code + "|" + r.Qth);
    }
    // Log rows show the callsign from the record, with its full 18 characters, not the
    // 16-character key. JA1ABC has the name Taro from its record; the U list's entry would have
    // given "JA1ABC" as the name.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "7K1ABC|-|Taro|1001|Tokyo", "8J1ABC|U|8J1ABC|100101|Chiyoda", "JA1ABC|-|Taro|1001|Tokyo",
                        "JA1ABC/1|-|Taro|1001|Tokyo", "JA1ABCD|-|Taro|1001|Tokyo",
                        "JA1ABCDEFGHIJKLMNO|-|Taro|1001|Tokyo", "JA4ABC|V|||", "JA5ABC|W|||",
                        "JE1ABCDEFGHIJKLMNP|-|Taro|1001|Tokyo"}));
    // Calls only: the record is not read.
    const SuffixRow bare = MakeSuffixRow(kept[2], *block, &lists[0], true);
    EXPECT_EQ(bare.Call + "|" + bare.Name, "JA1ABC|");
}

namespace {

// The window on the fixture's log, its answers given by keys.
class SuffixWindowTest : public SuffixLogTest {
protected:
    // Runs one search and returns the chosen callsign, empty when nothing was chosen. The callback
    // gets the window once it is up and plays the user's part.
    std::string run(const std::string& typed, const std::string& pattern, int mode,
                    const std::function<void(SuffixSearch&)>& keys)
    {
        SuffixSearch w(*block, lists, nullptr);
        ByteLimitedEdit edit(0, nullptr);
        edit.SetByteLimit(20);
        edit.setText(QString::fromStdString(typed));
        // SearchPartialCall blocks while the window is open, so the keys are queued beforehand and
        // run from its event loop. The timer is bound to the window: when a search has no hits and
        // returns at once, the window goes away and the callback never runs.
        QTimer::singleShot(0, &w, [&] {
            keys(w);
            // Without this a key that fails to close the window would hang the test; rejecting it
            // gives an empty choice, which the caller's comparison shows.
            if (w.isVisible())
                QTimer::singleShot(300, &w, [&] { w.reject(); }); // a key that should have closed it
        });
        const std::string chosen = w.SearchPartialCall(edit, pattern, mode);
        caption = w.windowTitle();
        // The edit must hold the chosen callsign after a choice and the typed text unchanged after
        // none.
        EXPECT_EQ(chosen.empty() ? QString::fromStdString(typed) : QString::fromStdString(chosen), edit.text());
        if (!chosen.empty()) {
            EXPECT_EQ(edit.cursorPosition(), edit.text().size());
        }
        return chosen;
    }
    // The event is delivered directly and handled before the call returns, so the window's state
    // can be checked on the next line.
    static void key(SuffixSearch& w, int k, const QString& text = {})
    {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(w.Grid7, &e);
    }
    QString caption;
};

} // namespace

TEST_F(SuffixWindowTest, KeysChooseRemoveOrClose)
{
    // Rows for "ABC": 7K1ABC, 8J1ABC (U), JA1ABC, JA1ABC/1, JA1ABCD,
    // JA1ABCDEFGHIJKLMNO, JE1ABCDEFGHIJKLMNP (V and W are off).
    EXPECT_EQ(run("ABC", "ABC", 1, [](SuffixSearch& w) { key(w, Qt::Key_Return); }), "7K1ABC");
    // The count is of rows after grouping: nine hits, seven from the log and two from the U list,
    // fall to seven because JA1ABC is there three times.
    EXPECT_EQ(caption, QStringLiteral("サフィックス・サーチ（ABC＝7件）"));
    // A digit takes the row of that number counted from 1, whatever the current row is.
    EXPECT_EQ(run("ABC", "ABC", 1, [](SuffixSearch& w) { key(w, Qt::Key_3, "3"); }), "JA1ABC");
    EXPECT_EQ(run("ABC/3", "ABC", 1, [](SuffixSearch& w) { key(w, Qt::Key_3, "3"); }), "JA1ABC/3");
    // The fourth row is JA1ABC/1, which has a part of its own, so the typed "/3" is dropped.
    EXPECT_EQ(run("ABC/3", "ABC", 1, [](SuffixSearch& w) { key(w, Qt::Key_4, "4"); }), "JA1ABC/1");
    // Moves and modifiers alone do not close; the row moved to is taken.
    EXPECT_EQ(run("ABC", "ABC", 1,
                  [](SuffixSearch& w) {
                      key(w, Qt::Key_Down);
                      key(w, Qt::Key_Down);
                      key(w, Qt::Key_Shift);
                      key(w, Qt::Key_Return);
                  }),
              "JA1ABC");
    // "U" drops the list row, "-" the log rows: nothing left closes the window.
    EXPECT_EQ(run("ABC", "ABC", 1,
                  [](SuffixSearch& w) {
                      key(w, Qt::Key_U, "u");
                      // Of the seven rows only 8J1ABC comes from the U list; JA1ABC is in that
                      // list too but is shown as a log row. After the removal the rows are
                      // renumbered, so "2" now takes JA1ABC.
                      EXPECT_EQ(w.Grid7->model()->rowCount(), 6);
                      key(w, Qt::Key_2, "2");
                  }),
              "JA1ABC");
    EXPECT_EQ(run("ABC", "ABC", 1,
                  [](SuffixSearch& w) {
                      key(w, Qt::Key_U, "U");
                      key(w, Qt::Key_Minus, "-");
                  }),
              "");
    // A row that is not there, or any other typed key: closed, no choice.
    EXPECT_EQ(run("ABC", "ABC", 1, [](SuffixSearch& w) { key(w, Qt::Key_9, "9"); }), "");
    EXPECT_EQ(run("ABC", "ABC", 1, [](SuffixSearch& w) { key(w, Qt::Key_X, "x"); }), "");
    // No hit: no window.
    EXPECT_EQ(run("QQQ", "QQQ", 1, [](SuffixSearch&) { ADD_FAILURE() << "shown without hits"; }), "");
    EXPECT_EQ(run("JA1*", "JA1*", kWildcardMode, [](SuffixSearch& w) { key(w, Qt::Key_Return); }), "JA1ABC");
    // The wildcard search has a caption of its own. The four are JA1ABC, JA1ABC/1, JA1ABCD and the
    // long callsign; the U list's JA1ABC is grouped with the log's.
    EXPECT_EQ(caption, QStringLiteral("ワイルドカード・サーチ（JA1*＝4件）"));
}

TEST_F(SuffixWindowTest, WheelOverTheGridAndCursorKeysMoveWithoutClosing)
{
    // Rows for "ABC" as above; the wheel moves only while the cursor is
    // over the grid, within the rows; the window stays open throughout.
    enum Kind { Enter, Leave, Wheel, Key };
    // The value is the wheel's turn or the key code, and the row is the current row expected after
    // the step, from 0. The steps build on each other, so one put in the middle shifts the rows
    // after it. A turn of 0 moves down like a negative one, and at either end the row stays.
    const struct Step {
        Kind kind;
        int value, row;
    } steps[] = {
        {Wheel, -120, 0}, // not over the grid yet
        {Enter, 0, 0},
        {Wheel, -120, 1},
        {Wheel, 0, 2},
        {Wheel, 120, 1},
        {Wheel, 120, 0},
        {Wheel, 120, 0},
        {Key, Qt::Key_Down, 1},
        {Key, Qt::Key_PageDown, 6},
        {Wheel, -120, 6},
        {Key, Qt::Key_Up, 5},
        {Key, Qt::Key_PageUp, 0},
        {Wheel, -120, 1},
        {Leave, 0, 1},
        {Wheel, -120, 1},
        {Key, Qt::Key_Down, 2},
    };
    const std::string chosen = run("ABC", "ABC", 1, [&](SuffixSearch& w) {
        // A scroll area gets its mouse and wheel events through its viewport, so these are sent
        // there, while keys go to the grid itself.
        QWidget* port = w.Grid7->viewport();
        for (const Step& s : steps) {
            if (s.kind == Enter) {
                QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QApplication::sendEvent(port, &e);
            } else if (s.kind == Leave) {
                QEvent e(QEvent::Leave);
                QApplication::sendEvent(port, &e);
            } else if (s.kind == Wheel) {
                QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, s.value), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
                QApplication::sendEvent(port, &e);
            } else {
                key(w, s.value);
            }
            // The pointer difference prints the index of the step that failed.
            EXPECT_EQ(w.Grid7->currentIndex().row(), s.row) << &s - steps;
            EXPECT_TRUE(w.isVisible()) << &s - steps;
        }
        key(w, Qt::Key_Return);
    });
    // The last step left the cursor on row 2, the third row.
    EXPECT_EQ(chosen, "JA1ABC");
}

TEST_F(SuffixWindowTest, LayoutComesFromSfixAndGoesBackOnceShown)
{
    QTemporaryDir tmp;
    SettingsStore ini(tmp.filePath(QStringLiteral("Nubrixw.ini")), false);
    SettingsStoreAccess store(ini);
    {
        // This window is built and saved but not shown, so the settings must stay without a
        // layout.
        SuffixSearch w(*block, lists, &store);
        w.SaveSuffixWindowLayout();
        EXPECT_EQ(store.ReadString("Config", "Sfix", ""), "") << "nothing before a show";
        EXPECT_EQ(w.size(), QSize(500, 400)); // the default
    }
    // The third and fourth numbers are the window's width and height, the last five the widths of
    // columns 1 to 5.
    store.WriteString("Config", "Sfix", "20,30,450,350,70,11,80,50,200");
    SuffixSearch w(*block, lists, &store);
    EXPECT_EQ(w.size(), QSize(450, 350));
    ByteLimitedEdit edit(0, nullptr);
    // Column widths are read and changed while the window is open, then it is closed without a
    // choice.
    QTimer::singleShot(0, &w, [&] {
        EXPECT_EQ(w.Grid7->columnWidth(1), 70);
        EXPECT_EQ(w.Grid7->columnWidth(5), 200);
        w.Grid7->setColumnWidth(2, 33);
        w.reject();
    });
    w.SearchPartialCall(edit, "ABC", kSuffixMode);
    // Having been shown once, the window now writes its layout, even though it is closed again.
    w.SaveSuffixWindowLayout();
    const std::string saved = store.ReadString("Config", "Sfix", "");
    // The first two numbers are left out of the comparison. Only column 2 was changed, from 11 to
    // 33, and the other widths must come back as they were read. If the size is not found, substr
    // throws and the test fails.
    EXPECT_EQ(saved.substr(saved.find(",450,350,")), ",450,350,70,33,80,50,200");
}
