/*
 * Drives the helpers that face the desktop through real Qt widgets: opening links and files,
 * message boxes, the clipboard, the folder dialog, wheel and key handling, and spreadsheet export.
 * A modal helper blocks its caller, so a test arms onNextBox or a single-shot timer first; the
 * callback then runs inside the modal loop, notes what it sees and closes the dialog. OpenRecorder
 * takes over the URL schemes, so opened links and files end up in a list instead of another
 * program. Global counters and flags such as CloseBlocked, CopyDataSuspendCount and CursorOverGrid
 * are checked for their value during a call as well as after it.
 */
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/test_spreadsheet_dump.h"
#include "platform/text/Cp932.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

using namespace nubrix;

namespace {

// The source literals are UTF-8 while the helpers take Japanese std::string text as CP932, so such
// literals must pass through here.
std::string sj(const char* utf8) { return cp932::fromUtf8(utf8); }

// Receives what the helpers ask the desktop to open.
class OpenRecorder : public QObject {
    Q_OBJECT
public:
    // URL handlers are process-wide and find the slot by its name, so "open" must match the slot
    // below.
    OpenRecorder()
    {
        for (const char* s : {"file", "https", "http", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(s), this, "open");
    }
    // Must list the same schemes as the constructor, or a handler would stay set after the test.
    ~OpenRecorder() override
    {
        for (const char* s : {"file", "https", "http", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(s));
    }
    QList<QUrl> opened;
    // Holds CloseBlocked as it stood at each open, in step with opened; after the helper returns
    // the counter is already back to 0.
    QList<int> blockedWhileOpening;

public slots:
    void open(const QUrl& url)
    {
        opened.append(url);
        blockedWhileOpening.append(CloseBlocked);
    }
};

// Acts on the next message box once it is up. The timer keeps looking,
// since the box may come only after events have been pumped for a while.
struct BoxSeen {
    QString text, title;
    // Nothing sets this back to false, so a test that checks it needs a fresh BoxSeen.
    bool seen = false;
};
// Call this before the helper that blocks. The lambda keeps a reference to seen, which must
// therefore outlive the wait. One call answers one box, so each expected box needs its own.
void onNextBox(BoxSeen& seen, QMessageBox::StandardButton press)
{
    auto* timer = new QTimer;
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, press] {
        // With no modal widget, or one that is not a message box, the cast gives null and the next
        // tick tries again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Text and title are copied before the click, because the click ends the modal loop and
        // the box may be gone afterwards.
        seen.text = box->text();
        seen.title = box->windowTitle();
        seen.seen = true;
        timer->stop();
        // The lambda runs from the timer's own signal, so the timer can't be deleted on the spot.
        timer->deleteLater();
        box->button(press)->click();
    });
    timer->start();
}

// Sends a press with key code 0, so the receiver can go only by the text. This is how kana reach
// the edit.
void sendChar(QWidget* w, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

} // namespace

TEST(ShellOpen, AddressesFilesAndFailures)
{
    OpenRecorder rec;
    // The words around the link are cut off: only the part from "https" up to the next space is
    // opened.
    EXPECT_TRUE(OpenLinkInText("QSL info: https://example.org/qsl?id=1 thanks"));
    // A bare mail address is found too and gets "mailto:" put in front.
    EXPECT_TRUE(OpenLinkInText(sj("メール: jo_e@example.jp まで")));
    EXPECT_FALSE(OpenLinkInText(sj("リンクなし")));
    ASSERT_EQ(rec.opened.size(), 2);
    EXPECT_EQ(rec.opened[0].toString(), QStringLiteral("https://example.org/qsl?id=1"));
    EXPECT_EQ(rec.opened[1].toString(), QStringLiteral("mailto:jo_e@example.jp"));
    // The counter is 1 during both opens and 0 again once they are done.
    EXPECT_EQ(rec.blockedWhileOpening, (QList<int>{1, 1}));
    EXPECT_EQ(CloseBlocked, 0);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file only has to exist, so it is left empty.
    f.close();
    EXPECT_TRUE(ShellOpen(file));
    ASSERT_EQ(rec.opened.size(), 3);
    EXPECT_EQ(rec.opened[2].toLocalFile(), file);

    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    BoxSeen seen;
    // A failed ShellOpen shows a modal box, with the error number in its text and the path as its
    // title.
    onNextBox(seen, QMessageBox::Ok);
    EXPECT_FALSE(ShellOpen(missing));
    EXPECT_TRUE(seen.seen);
    EXPECT_EQ(seen.text, QStringLiteral("起動できません。（エラーNo2）"));
    EXPECT_EQ(seen.title, missing);
    EXPECT_EQ(CloseBlocked, 0);
    // The quiet variant hands the error back as a code. No box is armed here, so a box would block
    // the test.
    EXPECT_EQ(ShellOpenQuiet(dir.filePath(QStringLiteral("nothing.exe -a b"))), kShellFileNotFound);
    EXPECT_EQ(rec.opened.size(), 3);
}

TEST(QuotedPart, PartOrMessage)
{
    std::string out;
    EXPECT_EQ(QuotedPart("#Load \"abc.dev\"", out), 7);
    EXPECT_EQ(out, "abc.dev");
    BoxSeen seen;
    // Armed only for the second call: text with quotes gives its part without a box, text without
    // them gives -1 and a message.
    onNextBox(seen, QMessageBox::Ok);
    EXPECT_EQ(QuotedPart("#Load abc.dev", out), -1);
    EXPECT_EQ(seen.text, QStringLiteral(" \" がありません"));
}

TEST(GridLocator, FromClipboardWithAnswerAndNumbers)
{
    // Latitude comes first, then longitude, in decimal degrees.
    QGuiApplication::clipboard()->setText(QStringLiteral("51.5\n-0.13"));
    std::string six;
    BoxSeen seen;
    onNextBox(seen, QMessageBox::Ok);
    ASSERT_TRUE(GridLocatorFromClipboard(&six));
    EXPECT_EQ(seen.title, QStringLiteral("グリッド・ロケーター"));
    // -0.13 degrees is 7.8 minutes, so 7 minutes and 48 seconds. The degrees are 0, yet the box
    // still shows the sign as "-0".
    EXPECT_EQ(seen.text, QStringLiteral("Google マップから\n緯度： 51度 30分 0秒\n経度： -0度 7分 48秒\nGL:IO91WM"));
    // In the number list an integer 0 can't carry a sign, so the minus moves to the first part
    // that isn't zero: 0,-7,48.
    EXPECT_EQ(six, "51,30,0,0,-7,48");

    // A marker value, to show that Cancel leaves the output alone.
    six = "unchanged";
    onNextBox(seen, QMessageBox::Cancel);
    EXPECT_FALSE(GridLocatorFromClipboard(&six));
    EXPECT_EQ(six, "unchanged");

    onNextBox(seen, QMessageBox::Ok); // OK alone without numbers wanted
    EXPECT_TRUE(GridLocatorFromClipboard());

    QGuiApplication::clipboard()->setText(QStringLiteral("Tokyo Tower"));
    onNextBox(seen, QMessageBox::Ok);
    EXPECT_FALSE(GridLocatorFromClipboard(&six));
    EXPECT_EQ(seen.text, QStringLiteral("Google マップから緯度経度をコピーしてください。"));
}

TEST(BrowseForFolder, ChooseOrCancel)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("a"));
    QDir(dir.path()).mkpath(QStringLiteral("b"));
    const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b"));
    for (bool accept : {true, false}) {
        QString folder = a;
        // -1 would mean that the callback never reached the dialog.
        int suspendedWhileOpen = -1;
        QString selectedAtStart;
        // The zero timer fires only once the dialog's own event loop runs, by which time the
        // dialog is the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            suspendedWhileOpen = CopyDataSuspendCount;
            selectedAtStart = dlg->selectedFiles().value(0);
            if (accept) {
                // The parent folder is entered first, so that b is an entry that can be selected
                // in it.
                dlg->setDirectory(dir.path());
                dlg->selectFile(b);
                // accept is protected in QFileDialog but public in QDialog, hence the cast.
                static_cast<QDialog*>(dlg)->accept();
            } else {
                dlg->reject();
            }
        });
        EXPECT_EQ(BrowseForFolder(QStringLiteral("バックアップ先"), folder), accept);
        EXPECT_EQ(suspendedWhileOpen, 1);
        EXPECT_EQ(selectedAtStart, a);
        // The folder is both input and output: Cancel must leave the starting value, and the
        // suspend count must return to 0 either way.
        EXPECT_EQ(folder, accept ? b : a);
        EXPECT_EQ(CopyDataSuspendCount, 0);
    }
}

TEST(GridWheel, MovesOnlyWhileTheCursorIsOverTheGrid)
{
    QTableWidget grid(5, 2);
    grid.setCurrentCell(0, 1);
    CursorOverGrid = false;
    EXPECT_FALSE(GridWheelScroll(&grid, -120));
    EXPECT_EQ(grid.currentRow(), 0);

    CursorOverGrid = true;
    struct Step {
        int delta, firstRow, row;
    };
    // Each step starts from the row the last one left. A delta of 0 moves down like -120 (1 to 2),
    // and row 4 is the lower stop. Going up stops at firstRow: with 1 the row stays at 1, and only
    // the last step, with 0, reaches row 0. The call returns true even when the row can't move.
    const Step steps[] = {{-120, 0, 1}, {0, 0, 2},   {-120, 0, 3}, {-120, 0, 4}, {-120, 0, 4},
                          {120, 0, 3},  {120, 1, 2}, {120, 1, 1},  {120, 1, 1},  {120, 0, 0}};
    for (const auto& s : steps) {
        EXPECT_TRUE(GridWheelScroll(&grid, s.delta, s.firstRow));
        EXPECT_EQ(grid.currentRow(), s.row) << s.delta;
        EXPECT_EQ(grid.currentColumn(), 1);
    }

    // Wired through the grid's own events.
    CursorOverGrid = false;
    InstallGridWheelScroll(&grid);
    // Mouse events go to the viewport, not to the grid itself. The enter event has to come before
    // the wheel event, since it sets the flag that lets the wheel move the row.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(grid.viewport(), &enter);
    EXPECT_TRUE(CursorOverGrid);
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.viewport(), &wheel);
    EXPECT_EQ(grid.currentRow(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(grid.viewport(), &leave);
    EXPECT_FALSE(CursorOverGrid);
}

TEST(NumericEdit, DigitsOverwriteKanaKeysMapOthersDropped)
{
    struct Key {
        QString in;
        bool pass;
        QChar out;
    };
    // Half-width kana turn into the character on the same key, so "ﾇ" gives "1". Character 8 is
    // backspace and must pass, or nothing could be erased.
    const Key keys[] = {
        {QStringLiteral("5"), true, QLatin1Char('5')}, {QStringLiteral("ﾇ"), true, QLatin1Char('1')},
        {QStringLiteral("ﾜ"), true, QLatin1Char('0')}, {QStringLiteral("ﾎ"), true, QLatin1Char('-')},
        {QStringLiteral("-"), true, QLatin1Char('-')}, {QString(QChar(8)), true, QChar(8)},
        {QStringLiteral("a"), false, QChar()},         {QStringLiteral("あ"), false, QChar()},
    };
    for (const auto& k : keys) {
        // The filter rewrites its argument in place; a refused key becomes the null character.
        QChar c = k.in[0];
        EXPECT_EQ(EditKeyFilterNumeric(nullptr, c), k.pass) << k.in.toStdString();
        EXPECT_EQ(c, k.out) << k.in.toStdString();
    }

    QLineEdit edit;
    InstallNumericKeyFilter(&edit);
    edit.setText(QStringLiteral("123"));
    edit.setCursorPosition(0);
    QTest::keyClicks(&edit, QStringLiteral("9"));
    EXPECT_EQ(edit.text(), QStringLiteral("923")); // overwrote the 1
    QTest::keyClicks(&edit, QStringLiteral("x"));
    EXPECT_EQ(edit.text(), QStringLiteral("923"));
    // The cursor stands after the first 9, so the mapped 9 replaces the 2: "923" becomes "993".
    sendChar(&edit, QStringLiteral("ﾖ")); // the kana on the "9" key
    EXPECT_EQ(edit.text(), QStringLiteral("993"));
    edit.setCursorPosition(3);
    QTest::keyClicks(&edit, QStringLiteral("4"));
    EXPECT_EQ(edit.text(), QStringLiteral("9934")); // at the end it appends
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QStringLiteral("993"));
    QTest::keyClick(&edit, Qt::Key_Home);
    // A minus at the start is inserted and does not overwrite: "993" becomes "-993".
    QTest::keyClicks(&edit, QStringLiteral("-"));
    EXPECT_EQ(edit.text(), QStringLiteral("-993"));
}

TEST(NumLock, RecordsTheWish)
{
    // 0 only reads the state, 2 turns it off and 1 turns it on. The calls depend on their order,
    // and the last one restores the state the first one expects.
    EXPECT_TRUE(NumLockState(0));
    EXPECT_FALSE(NumLockState(2));
    EXPECT_FALSE(NumLockState(0));
    EXPECT_TRUE(NumLockState(1));
}

class ExportTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    OpenRecorder rec;
    // Every row has five columns. Between them they cover an empty corner, a quoted comma, leading
    // zeros, Japanese text, a plain number and empty cells at the end.
    std::vector<std::string> rows{",1.9M,3.5M,SAT,ALL", "JCC,12,\"3,4\",007,", sj("東京都,1,2,3,4"), "10,,,,"};
};

TEST_F(ExportTest, WritesTheSheetAndOpensIt)
{
    const QString path = dir.filePath(QStringLiteral("tally.xlsx"));
    QProgressBar bar;
    const QFont font(QStringLiteral("IPAGothic"), 9);
    const auto written = ExportToExcel(rows, &bar, &font, path);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, path);
    ASSERT_EQ(rec.opened.size(), 1);
    EXPECT_EQ(rec.opened[0].toLocalFile(), path);

    const auto s = xlsxdump::read(path);
    ASSERT_TRUE(s.error.empty()) << s.error;
    struct Want {
        const char* cell;
        const char* kind;
        const char* value;
        const char* format;
        const char* h;
    };
    // With a bar given, columns B to E are text ("@"), so 12 stays a string, while column A is
    // General and 10 becomes a number. The heading row is centred.
    const Want wants[] = {
        {"A1", "-", "", "General", "center"}, {"B1", "s", "1.9M", "@", "center"}, {"E1", "s", "ALL", "@", "center"},
        {"A2", "s", "JCC", "General", ""},    {"B2", "s", "12", "@", ""},         {"C2", "s", "3,4", "@", ""},
        {"D2", "s", "007", "@", ""},          {"E2", "-", "", "@", ""},           {"A3", "s", "東京都", "General", ""},
        {"A4", "n", "10", "General", ""},
    };
    for (const auto& w : wants) {
        // at() throws for an absent cell, so the empty A1 and E2 must still be present in the
        // sheet.
        const auto& c = s.cells.at(w.cell);
        xlsxdump::expectCell(c, w.cell, w.kind, w.value, w.format);
        EXPECT_EQ(c.hAlign, w.h) << w.cell;
    }
    // E4 is the bottom right corner and carries the thick outline; C3 lies inside and has
    // hairlines.
    EXPECT_EQ(s.cells.at("E4").bottom, "medium");
    EXPECT_EQ(s.cells.at("E4").right, "medium");
    EXPECT_EQ(s.cells.at("C3").left, "hair");
    EXPECT_EQ(s.widths.size(), 5u);
}

TEST_F(ExportTest, TagOneCentresAllAndNoBarMeansNoTextFormat)
{
    const QString centred = dir.filePath(QStringLiteral("c.xlsx"));
    QProgressBar bar;
    // The "Tag" property on the bar is what centres the body; A3 has no alignment without it.
    bar.setProperty("Tag", 1);
    ASSERT_TRUE(ExportToExcel(rows, &bar, nullptr, centred));
    auto s = xlsxdump::read(centred);
    ASSERT_TRUE(s.error.empty()) << s.error;
    EXPECT_EQ(s.cells.at("A3").hAlign, "center");

    const QString plain = dir.filePath(QStringLiteral("p.xlsx"));
    ASSERT_TRUE(ExportToExcel(rows, nullptr, nullptr, plain));
    s = xlsxdump::read(plain);
    ASSERT_TRUE(s.error.empty()) << s.error;
    EXPECT_EQ(s.cells.at("B2").kind, "n");
    EXPECT_EQ(s.cells.at("B2").format, "General");
    EXPECT_EQ(s.cells.at("D2").kind, "s"); // "007" keeps its zeros
    EXPECT_EQ(s.cells.at("A3").hAlign, "");

    // Without a path the file goes to the temporary folder.
    const auto temp = ExportToExcel(rows);
    ASSERT_TRUE(temp);
    EXPECT_TRUE(temp->startsWith(QDir::tempPath()));
    EXPECT_TRUE(temp->endsWith(QStringLiteral(".xlsx")));
    EXPECT_GT(GetFileSizeByName(*temp), 0);
    // This file lies outside the fixture's directory, which cleans up only after itself.
    QFile::remove(*temp);
}

TEST_F(ExportTest, EscAsksAndYesStops)
{
    std::vector<std::string> many(40, "a,b,c");
    QWidget target;
    for (auto press : {QMessageBox::Yes, QMessageBox::No}) {
        const QString path =
            dir.filePath(press == QMessageBox::Yes ? QStringLiteral("y.xlsx") : QStringLiteral("n.xlsx"));
        // Posted, not sent: the key waits in the queue until the export pumps events. The queue
        // owns the event and deletes it.
        QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        BoxSeen seen;
        onNextBox(seen, press);
        const auto written = ExportToExcel(many, nullptr, nullptr, path);
        EXPECT_TRUE(seen.seen);
        EXPECT_EQ(seen.text, QStringLiteral("処理を中断しますか？"));
        // Yes gives no result and leaves no file; No carries on and writes it.
        EXPECT_EQ(written.has_value(), press == QMessageBox::No);
        EXPECT_EQ(QFile::exists(path), press == QMessageBox::No);
    }
}

TEST_F(ExportTest, UnwritablePathIsReported)
{
    BoxSeen seen;
    onNextBox(seen, QMessageBox::Ok);
    // The parent folders don't exist, so the file can't be created.
    const QString path = dir.filePath(QStringLiteral("no/such/x.xlsx"));
    EXPECT_FALSE(ExportToExcel(rows, nullptr, nullptr, path));
    EXPECT_EQ(seen.text, QStringLiteral("以下のファイルが書き込めません！\n\n") + path);
    EXPECT_TRUE(rec.opened.isEmpty());
}

#include "test_helpers_ui.moc"
