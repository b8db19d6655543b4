// The user-list viewer: its rules, the narrowings against python3 reading
// the files, and the window driven through the main window's hook.
#include "core/InputWindow.h"
#include "lookup/UserListViewer.h"
#include "lookup/UserListViewerRules.h"
#include "platform/text/Cp932.h"
#include "support/BoxAnswerer.h"
#include "tests/core/test_main_window_fixture.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QTableView>

using namespace gridtest;

namespace {

// Builds a record of fixed-width fields padded with blanks and without terminators. Longer text is
// cut at 7, 13 and 55 bytes; "8J1ABC" fills six bytes of Col1 and leaves one blank. Columns not
// passed in stay blank.
UserListRecord record(const char* c1, const char* c2, const char* remarks = "")
{
    UserListRecord r;
    std::memset(&r, ' ', sizeof r);
    std::memcpy(r.Col1, c1, std::min<std::size_t>(7, std::strlen(c1)));
    std::memcpy(r.Col2, c2, std::min<std::size_t>(13, std::strlen(c2)));
    std::memcpy(r.Col5, remarks, std::min<std::size_t>(55, std::strlen(remarks)));
    return r;
}

} // namespace

TEST(UserListViewerRules, CallsignsOrdersAndLinks)
{
    // Only list 0 swaps in the second column, and only for 8J and 8N calls whose second column
    // fits the first. A full match is not needed: 8N1ABC and 8N1AXYZ share just "8N1A". 8J1ABC and
    // 8J2ABCDE part at the third character, so the short call stays.
    struct Case {
        const char *c1, *c2;
        int list;
        const char* call;
    } calls[] = {
        {"8J1ABC", "8J1ABCDE", 0, "8J1ABCDE"}, {"8N1ABC", "8N1AXYZ", 0, "8N1AXYZ"}, {"8J1ABC", "8J1ABCDE", 1, "8J1ABC"},
        {"8O1ABC", "8O1ABCDE", 0, "8O1ABC"},   {"8J1ABC", "8J2ABCDE", 0, "8J1ABC"}, {"JA1ABC", "Taro", 0, "JA1ABC"},
    };
    for (const Case& c : calls)
        EXPECT_EQ(ViewerCallsign(record(c.c1, c.c2), c.list), c.call) << c.c1 << " " << c.c2;
    // Three steps lead back to the start, which is why a test can press the sort action three
    // times to regain input order.
    EXPECT_EQ(NextListOrder(kInputOrder), kCallOrder);
    EXPECT_EQ(NextListOrder(kCallOrder), kCodeOrder);
    EXPECT_EQ(NextListOrder(kCodeOrder), kInputOrder);

    // A blank or a comma ends an address, and a mail address gains "mailto:". Other schemes, file
    // paths and an unfinished "http:/" give no link, so text from a list file cannot start a
    // program or open a local file. The leading 7F byte does not hinder the search.
    struct Link {
        const char* remarks;
        const char* link;
    } links[] = {
        {"see http://example.org/a b", "http://example.org/a"},
        {"https://example.org/x,more", "https://example.org/x"},
        {"mail ja1abc@example.org please", "mailto:ja1abc@example.org"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"C:\\tools\\run.exe now", ""},
        {"http:/", ""},
        {"\x7fnQSL https://example.org/q", "https://example.org/q"},
    };
    for (const Link& l : links)
        EXPECT_EQ(WebLinkOf(l.remarks), l.link) << l.remarks;
    EXPECT_TRUE(HasWebAddress(record("JA1ABC", "x", "http://a")));
    // A mail address can be opened as a link but does not count as a web address, so narrowing to
    // addresses leaves out rows that a double click still opens.
    EXPECT_FALSE(HasWebAddress(record("JA1ABC", "x", "mail a@b")));
    // The full-width space takes two bytes in CP932, so the date starts at byte 2 + 1 + 25 = 28.
    EXPECT_EQ(ViewerCaption("U", "2024/05/01", ""), cp932::fromUtf8("　") + "U" + std::string(25, ' ') + "2024/05/01");
}

namespace {

// Runs the viewer inside a real main window with a six-entry list and a small log. The links it
// opens are collected instead of reaching a browser.
class ViewerTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        RegisterUserListViewer();
        // JA1XYZ is logged twice for the test of several QSOs, JA1AB only as a portable call, and
        // 8J1ABCD is close to the list's 8J1ABC without being the same station.
        makeLog({{"JA1ABC"}, {"JA1AB/1"}, {"8J1ABCD"}, {"JA1XYZ"}, {"JA1XYZ"}, {"JH3AAA"}});
        // Input order: JA1XYZ (nQSL, link), JA1AB, 8J1ABC (special), JA0NEW, JH3AAA, JA1ABC.
        QDir().mkpath(dir("users"));
        QFile f(dir("users/UserList.usr"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first line is the edition text and not an entry, so JA1XYZ is row 0. Tabs part the
        // fields, and the remarks are CP932 bytes.
        f.write("2024.05 edition\r\n"
                "JA1XYZ\tJA1XYZ\t1002\tChiyoda\t\x7fhttps://example.org/xyz\r\n"
                "JA1AB\tJA1AB\t1001\tTokyo\tmail ja1ab@example.org\r\n"
                "8J1ABC\t8J1ABCDE\t100101\tChiyoda\tspecial\r\n"
                "JA0NEW\tJA0NEW\t1701\tNiigata\tfile:///etc/passwd\r\n"
                "JH3AAA\tJH3AAA\t2501\tKyoto\tnote \x93\xfa\x96\x7b\r\n"
                "JA1ABC\tJA1ABC\t1001\tTokyo\tjavascript:alert(1)\r\n");
        // Closed here so that the whole list is on disk before the main window starts and reads
        // it.
        f.close();
        setting("Config", "LogUser_U", toCp932(dir("users/UserList.usr")));
        MainWindow::ShowUserListViewer = nullptr;
        RegisterUserListViewer();
        start();
        watch_.reset(); // each box is answered by the test's plan
        UserListViewer::OpenUrl = [this](const QString& u) { opened << u; };
    }
    void TearDown() override
    {
        // These hooks are static and hold references to the fixture or to a test's locals, so they
        // are cleared before either is used again by a later test.
        UserListViewer::OpenUrl = nullptr;
        UserListViewer::AskText = nullptr;
        MainWindow::ShowUserListViewer = nullptr;
        GridTest::TearDown();
    }
    // Shows list U, runs act inside, and returns what it handed back.
    std::string show(const std::function<void(UserListViewer&)>& act)
    {
        // The viewer blocks until it is closed, so the work is queued first and runs from the
        // viewer's own event loop. The viewer exists by then and is found by its object name.
        QTimer::singleShot(0, main.get(), [this, act] {
            auto* v = main->findChild<UserListViewer*>(QStringLiteral("UserListViewer"));
            ASSERT_TRUE(v);
            act(*v);
            // An action that hands back a callsign has already closed the window. Otherwise it is
            // closed here, or the call below would not return; the result is then empty.
            if (v->isVisible())
                v->reject();
        });
        return MainWindow::ShowUserListViewer(0);
    }
    // Reads through the view's model, so row numbers follow the current order and narrowing.
    static QString cell(UserListViewer& v, int row, int column)
    {
        return v.UsGrid1->model()->index(row, column).data().toString();
    }
    static void press(UserListViewer& v, const char* action)
    {
        v.findChild<QAction*>(QString::fromLatin1(action))->trigger();
    }
    QStringList opened;
};

} // namespace

TEST_F(ViewerTest, OrdersRowsAndHandingBack)
{
    ASSERT_TRUE(main->findChild<QAction*>(QStringLiteral("KU0")));
    // Opening the view menu is what updates its entries, so this runs before the enabled state is
    // checked.
    main->KV3Click();
    EXPECT_TRUE(main->findChild<QAction*>(QStringLiteral("KU0"))->isEnabled());
    std::string seen;
    EXPECT_EQ(show([&](UserListViewer& v) {
                  EXPECT_TRUE(v.windowTitle().contains(QStringLiteral("2024.05 edition")));
                  EXPECT_EQ(HelpContextOf(&v), 29);
                  EXPECT_EQ(v.Cap1->text(), QStringLiteral(" [入 力 順] 計6件"));
                  // Input order; the special station shows its full callsign.
                  EXPECT_EQ(cell(v, 2, 1), QStringLiteral("8J1ABCDE"));
                  // The file has a 7F byte before this address. It is not part of the text but
                  // turns up as the decoration checked next, which the plain row 1 lacks.
                  EXPECT_EQ(cell(v, 0, 5), QStringLiteral("https://example.org/xyz"));
                  EXPECT_FALSE(v.UsGrid1->model()->index(0, 5).data(Qt::DecorationRole).isNull());
                  EXPECT_TRUE(v.UsGrid1->model()->index(1, 5).data(Qt::DecorationRole).isNull());
                  press(v, "Cap1");
                  EXPECT_EQ(v.Cap1->text(), QStringLiteral(" [ｺｰﾙｻｲﾝ順] 計6件"));
                  // Each pair is the entry's number in the file and its callsign: 8J1ABCDE is
                  // third in the file and first by callsign. JA1AB comes before JA1ABC because the
                  // shorter call sorts first.
                  QStringList calls;
                  for (int r = 0; r < 6; ++r)
                      calls << cell(v, r, 0) + ":" + cell(v, r, 1);
                  EXPECT_EQ(calls.join(' '),
                            QStringLiteral("3:8J1ABCDE 4:JA0NEW 2:JA1AB 6:JA1ABC 1:JA1XYZ 5:JH3AAA"));
                  press(v, "Sort1");
                  EXPECT_EQ(v.Cap1->text(), QStringLiteral(" [JCC/G 順] 計6件"));
                  EXPECT_EQ(cell(v, 0, 3), QStringLiteral("1001"));
                  // The third step returns to input order, so row 2 is the special station again,
                  // and its full callsign is what the transfer hands back.
                  press(v, "Sort1");
                  v.SelectRow(2);
                  press(v, "Transfer1"); // F11
              }),
              "8J1ABCDE");
    // The row is remembered; Enter hands back the short callsign.
    EXPECT_EQ(show([](UserListViewer& v) {
                  EXPECT_EQ(v.CurrentRow(), 2);
                  v.SelectRow(5);
                  // Sent straight to the window, so the result does not depend on which child has
                  // the focus.
                  QKeyEvent e(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                  QApplication::sendEvent(&v, &e);
              }),
              "JA1ABC");
    // Closing without a choice hands back nothing.
    EXPECT_EQ(show([](UserListViewer&) {}), "");
}

TEST_F(ViewerTest, SearchesFindOrSayNotFound)
{
    std::deque<std::string> answers;
    // Plays the search prompt by taking the next queued answer. Every press of Search1 uses one,
    // so enough must be queued beforehand; Next1 and Prev1 repeat the last text without asking.
    UserListViewer::AskText = [&](const QString&, const QString&, std::string& text) {
        text = answers.front();
        answers.pop_front();
        return true;
    };
    testsupport::BoxAnswerer boxes;
    show([&](UserListViewer& v) {
        // Input order: a substring, forward then back; F3 past the end.
        answers = {"Chiyoda"};
        press(v, "Search1");
        EXPECT_EQ(v.CurrentRow(), 0);
        press(v, "Next1");
        EXPECT_EQ(v.CurrentRow(), 2);
        press(v, "Next1");
        // There is no wrap to the top: the row stays and a box reports the miss.
        EXPECT_EQ(v.CurrentRow(), 2);
        EXPECT_EQ(boxes.texts.size(), 1);
        press(v, "Prev1");
        EXPECT_EQ(v.CurrentRow(), 0);
        press(v, "Prev1");
        EXPECT_EQ(boxes.texts.size(), 2);
        // 日本 as CP932 bytes, found in the remarks of JH3AAA in row 4. The search text is compared
        // in the list's own encoding.
        answers = {"\x93\xfa\x96\x7b"};
        press(v, "Search1");
        EXPECT_EQ(v.CurrentRow(), 4);
        // Callsign order: the callsign, and one not in the list.
        press(v, "Sort1");
        // In callsign order the search looks for a callsign, and a miss leaves the current row
        // alone.
        answers = {"JA1XYZ", "JA9NONE"};
        press(v, "Search1");
        EXPECT_EQ(cell(v, v.CurrentRow(), 1), QStringLiteral("JA1XYZ"));
        press(v, "Search1");
        EXPECT_EQ(cell(v, v.CurrentRow(), 1), QStringLiteral("JA1XYZ"));
    });
    // One box each for the failed step forward, the failed step back and the unknown callsign. The
    // last has the searched text as its caption.
    ASSERT_EQ(boxes.texts.size(), 3);
    EXPECT_EQ(boxes.texts[2], QStringLiteral("見つかりません！"));
    EXPECT_EQ(boxes.captions[2], QStringLiteral("JA9NONE"));
}

TEST_F(ViewerTest, NarrowingsAgreeWithPythonAndKeepEnter)
{
    // The worked test by python3 over the table's callsigns: a QSO whose
    // base callsign (the longer of the first two "/" parts) is the short one.
    const std::string script = R"PY(
import sys
from dbfread import DBF
calls = set()
for r in DBF(sys.argv[1], raw=True, ignore_missing_memofile=True):
    c = r['CALL'].decode('cp932').rstrip()
    parts = c.split('/')
    base = parts[0] if len(parts) < 2 or len(parts[0]) >= len(parts[1]) else parts[1]
    calls.add(base)
lines = open(sys.argv[2], encoding='cp932', newline='').read().split('\r\n')[1:]
keys = [l.split('\t')[0].strip() for l in lines if l.strip()]
order = sorted(range(len(keys)), key=lambda i: keys[i].ljust(7))
print(' '.join(str(p) for p, i in enumerate(order, 1) if keys[i] in calls))
print(' '.join(str(p) for p, i in enumerate(order, 1) if keys[i] not in calls))
)PY";
    QFile py(dir("worked.py"));
    ASSERT_TRUE(py.open(QIODevice::WriteOnly));
    py.write(script.c_str());
    py.close();
    QProcess p;
    // Python reads the log and the list by itself and prints two lines, worked and not worked.
    // Both hold positions counted from 1 in callsign order, with calls padded to seven characters
    // as in the records.
    p.start(QStringLiteral("/usr/bin/python3"), {dir("worked.py"), QString::fromLocal8Bit(LOG.QsoPath), dir("users/UserList.usr")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QStringList expected = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    // A script that fails prints nothing and splits into a single empty part, so this stops the
    // test and passes on Python's error text.
    ASSERT_GE(expected.size(), 2) << p.readAllStandardError().toStdString();
    // Turns the viewer's filter into the same blank-separated form that the script prints.
    const auto positions = [](UserListViewer& v) {
        QStringList s;
        for (int n : v.Filter())
            s << QString::number(n);
        return s.join(' ');
    };
    // Callsign order: 8J1ABC, JA0NEW, JA1AB (worked as JA1AB/1), JA1ABC, JA1XYZ, JH3AAA.
    EXPECT_EQ(expected[0], QStringLiteral("3 4 5 6"));
    for (const int kind : {1, 2}) {
        EXPECT_EQ(show([&](UserListViewer& v) {
                      // The viewer opens in input order each time. One press moves it to callsign
                      // order, which Python's positions refer to.
                      press(v, "Sort1");
                      ASSERT_TRUE(v.Narrow(kind));
                      EXPECT_EQ(positions(v), expected[kind - 1]);
                      EXPECT_FALSE(v.SMenu->isVisible());
                      EXPECT_EQ(v.UsGrid1->model()->rowCount(), expected[kind - 1].split(' ').size());
                      // Row 1 counts within the narrowed list. For worked calls the positions are
                      // 3 4 5 6, so it is position 4, JA1ABC; for the others it is position 2,
                      // JA0NEW. Taking it as a row of the full list would hand back the wrong
                      // call.
                      v.SelectRow(1);
                      QKeyEvent e(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                      QApplication::sendEvent(&v, &e);
                  }),
                  kind == 1 ? "JA1ABC" : "JA0NEW");
    }
    show([&](UserListViewer& v) {
        ASSERT_TRUE(v.Narrow(0));
        EXPECT_EQ(positions(v), QStringLiteral("1")); // input order: only JA1XYZ has http(s)
        // A double click opens http, https and mail only.
        for (int r = 0; r < v.UsGrid1->model()->rowCount(); ++r)
            v.OpenLink(r);
    });
    // The full list is tried as well, since narrowing removed the rows with a mail, file or script
    // address. The first link is therefore collected twice, and the file and script rows add
    // nothing.
    show([&](UserListViewer& v) {
        for (int r = 0; r < 6; ++r)
            v.OpenLink(r);
    });
    EXPECT_EQ(opened, (QStringList{"https://example.org/xyz", "https://example.org/xyz", "mailto:ja1ab@example.org"}));
}

TEST_F(ViewerTest, NothingToNarrowHidesTheItem)
{
    // A list whose every entry has been worked, and no address in it.
    QFile f(dir("users/V.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("V list\r\nJA1ABC,Taro,1001,Tokyo,\r\nJH3AAA,Jiro,2501,Kyoto,\r\n");
    f.close();
    // Opens the second list directly in the running main window; 0 means success.
    ASSERT_EQ(User_open(nullptr, 1, &main->UserLists[1], QFile::encodeName(dir("users/V.txt")).constData()), 0);
    testsupport::BoxAnswerer boxes;
    // The fixture's own helper opens list 0, so this test queues its steps by hand. The reject at
    // the end lets the blocking call below return.
    QTimer::singleShot(0, main.get(), [this] {
        auto* v = main->findChild<UserListViewer*>(QStringLiteral("UserListViewer"));
        EXPECT_EQ(HelpContextOf(v), 30);
        // A narrowing with no hits fails, reports it in a box and hides its own menu item, while
        // the full list stays in use.
        EXPECT_FALSE(v->Narrow(2));
        EXPECT_FALSE(v->NotWorkedItem->isVisible());
        EXPECT_FALSE(v->Narrow(0));
        EXPECT_FALSE(v->UrlItem->isVisible());
        // The menu stays because narrowing to worked stations is still possible.
        EXPECT_TRUE(v->SMenu->isVisible());
        EXPECT_TRUE(v->WorkedItem->isVisible());
        v->reject();
    });
    EXPECT_EQ(MainWindow::ShowUserListViewer(1), "");
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("未交信の局が見つかりませんでした"));
    EXPECT_EQ(boxes.texts[1], QStringLiteral("URLが見つかりませんでした"));
    // The box is captioned with the list's date text, not with a search term.
    EXPECT_EQ(boxes.captions[0], QString::fromLatin1(User_DateText(&main->UserLists[1])));
}

TEST_F(ViewerTest, QsoDataOfARowGoesToTheEditWindow)
{
    struct Case {
        int row; // input order
        QString label; // "" = not found
    } cases[] = {
        {0, QStringLiteral("[JA1XYZ]は複数あります")}, // two QSOs
        {1, QStringLiteral("No2")},                      // JA1AB/1 only
        {2, QString()},                                  // 8J1ABC: 8J1ABCD is another station
        {5, QStringLiteral("No1")},
    };
    for (const Case& c : cases) {
        testsupport::BoxAnswerer boxes;
        QString label;
        int source = 0;
        // As the timer's context object it cancels a pending call when it goes out of scope, so a
        // row that opens no edit window cannot close one in the next row.
        QObject round; // ends the edit window's timer with this case
        show([&](UserListViewer& v) {
            v.SelectRow(c.row);
            InputWindow* edit = InputWindows[kEditWindowNo];
            ASSERT_TRUE(edit);
            // Queued before the press so that it runs while the edit window is open. The pointer
            // is copied because the enclosing function may have ended by then; label and source
            // outlive the timer and are taken by reference.
            QTimer::singleShot(50, &round, [&, edit] {
                label = edit->FirstLbl->text();
                source = edit->EditSource;
                edit->close();
            });
            press(v, "QsoSearch1"); // F12
        });
        // With no match a box is all that appears, so the label and source are not looked at.
        if (c.label.isEmpty()) {
            ASSERT_EQ(boxes.texts.size(), 1);
            EXPECT_EQ(boxes.texts[0], QStringLiteral("該当データがありません！"));
        } else {
            EXPECT_EQ(label, c.label) << c.row;
            EXPECT_EQ(source, 16);
        }
    }
}
