// The watch-data window end to end: LOG A stores a heard station, the
// window lists it, edits and deletes it, and every answer is on disk.
#include "core/ByteLimitedEdit.h"
#include "core/InputWindow.h"
#include "core/WatchDataLink.h"
#include "lookup/WatchData.h"
#include "platform/text/Cp932.h"
#include "support/BoxAnswerer.h"
#include "tests/core/test_main_window_fixture.h"

#include <QCheckBox>
#include <QMenu>
#include <QTableView>
#include <QWheelEvent>
#include <sys/stat.h>

using namespace gridtest;

namespace {

// "<missing>" keeps an absent file apart from an empty one. The tests rely on this: deleting the
// last entry leaves "", while a refused store creates no file.
std::string readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    const QByteArray b = f.readAll();
    return std::string(b.constData(), std::size_t(b.size()));
}

// Starts each test with the option on and the log made, but leaves starting the program to logA,
// so a test can still change settings or prepare the watch file.
class WatchDataTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        RegisterWatchData();
        // Bit 18 is written as the decimal number 262144.
        setting("Kankyo", "KSet", std::to_string(1u << 18)); // the watch data on
        makeLog(2);
    }
    void TearDown() override
    {
        // The program is closed while the hooks are still in place, and only then are they cleared
        // for later tests. A test that never started it has no main window to end.
        if (main) {
            main->close();
            EndProgram(std::move(main));
        }
        WatchDataLink::Create = WatchDataLink::Release = nullptr;
        WatchDataLink::Exists = nullptr;
        WatchDataLink::Store = nullptr;
        WatchDataLink::ResetSelection = nullptr;
        MainWindow::WatchLines = nullptr;
        GridTest::TearDown();
    }
    QString wdt() const { return dir("data/NUBRIX.wdt"); }
    // Looked up on each call; null when the option is off and no window was made.
    WatchData* window() const { return main->findChild<WatchData*>(QStringLiteral("WatchData")); }
    // Settings and files must be ready before this call, since it starts the program. The events
    // are processed so that LOG A is fully open when it is returned.
    InputWindow& logA()
    {
        start();
        watch_.reset(); // each box is answered by the test's plan
        main->LOG_AClick(0);
        QApplication::processEvents();
        return *InputWindows[0];
    }
    static void fill(InputWindow& a, const char* call, const char* name)
    {
        a.CallsEd->setText(QString::fromLatin1(call));
        a.NameEd->setText(QString::fromUtf8(name));
        a.CodeEd->setText(QStringLiteral("100110"));
        a.DxChk->setChecked(true);
    }
    // Trimmed because the grid may pad its text.
    QString cell(int row, int column) const
    {
        return window()->Grid->model()->index(row, column).data().toString().trimmed();
    }
};

TEST_F(WatchDataTest, StoreListTakeEditDelete)
{
    InputWindow& a = logA();
    ASSERT_TRUE(window());
    ASSERT_TRUE(a.Item("Wc1")->isEnabled());
    fill(a, "JA1WCH", "Heard");
    testsupport::BoxAnswerer boxes;
    // Each question takes one answer from the plan, so it is filled again before every step. The
    // list of texts keeps growing, so the store is number 0, the edit 1 and the delete 2.
    boxes.plan = {QMessageBox::Yes};
    a.Item("Wc1")->trigger();
    ASSERT_EQ(boxes.texts, QStringList{QStringLiteral("ワッチデータに登録しますか？")});
    EXPECT_EQ(boxes.captions.value(0), QStringLiteral("ワッチデータ"));
    const std::string stored = readAll(wdt());
    EXPECT_EQ(stored.substr(0, 7), "JA1WCH,") << stored;
    EXPECT_NE(stored.find(",Heard,"), std::string::npos);
    EXPECT_EQ(stored.substr(stored.size() - 5), ",8,\r\n"); // the DX flag, empty 16th field
    EXPECT_TRUE(a.CallsEd->text().isEmpty()) << "a stored entry clears LOG A";
    EXPECT_EQ(MainWindow::WatchLines().size(), 1u);

    // The view menu's entry shows the list.
    QAction* a1 = main->findChild<QAction*>(QStringLiteral("A1"));
    ASSERT_TRUE(a1);
    // Emits the signal that opening the menu would send, which updates its entries without showing
    // a popup.
    emit main->findChild<QMenu*>(QStringLiteral("KV3"))->aboutToShow();
    EXPECT_TRUE(a1->isEnabled());
    a1->trigger();
    WatchData* w = window();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ワッチデータの表示（1／Max2000）"));
    EXPECT_EQ(cell(0, 0), QStringLiteral("1"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("JA1WCH"));
    EXPECT_EQ(cell(0, 15), QStringLiteral("D"));

    // Into LOG A for the QSO.
    w->TakeEntry(0);
    EXPECT_EQ(a.CallsEd->text(), QStringLiteral("JA1WCH"));
    EXPECT_EQ(a.NameEd->text(), QStringLiteral("Heard"));
    EXPECT_EQ(a.CodeEd->text(), QStringLiteral("100110"));

    // An edit replaces its entry; the edit window closes.
    w->EditEntry(0);
    InputWindow& e = *InputWindows[kEditWindowNo];
    EXPECT_TRUE(e.isVisible());
    EXPECT_EQ(e.CallsEd->text(), QStringLiteral("JA1WCH"));
    EXPECT_TRUE(e.DxChk->isChecked());
    e.NameEd->setText(QStringLiteral("Edited"));
    boxes.plan = {QMessageBox::Yes};
    // The edit window's normal save button writes to the watch file here, because the window was
    // filled from a watch entry.
    EXPECT_EQ(e.SaveBtnClick(e.SaveBtn), SaveResult::Written);
    EXPECT_EQ(boxes.texts.value(1), QStringLiteral("ワッチデータを修正しますか？"));
    EXPECT_FALSE(e.isVisible());
    const std::string edited = readAll(wdt());
    EXPECT_NE(edited.find(",Edited,"), std::string::npos) << edited;
    EXPECT_EQ(edited.find("Heard"), std::string::npos);
    // One line end means that the entry was replaced and not added a second time.
    EXPECT_EQ(std::count(edited.begin(), edited.end(), '\n'), 1);

    // The last delete leaves an empty file and closes the window.
    boxes.plan = {QMessageBox::Yes};
    w->DeleteEntry(0);
    EXPECT_EQ(boxes.texts.value(2), QStringLiteral("JA1WCH を削除しますか？"));
    EXPECT_EQ(readAll(wdt()), "");
    EXPECT_FALSE(w->isVisible());
}

TEST_F(WatchDataTest, DeleteAsksWithNoPreselected)
{
    InputWindow& a = logA();
    fill(a, "JA1DEL", "x");
    {
        testsupport::BoxAnswerer boxes;
        boxes.plan = {QMessageBox::Yes};
        a.Item("Wc1")->trigger();
    }
    const std::string before = readAll(wdt());
    window()->ShowList();
    // Enter on the question keeps the entry.
    QString text;
    // The question blocks in its own event loop, where this timer still fires. It clicks the
    // default button, as Enter would, so a default of Yes would delete the entry and fail the
    // checks.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            box->defaultButton()->click();
        }
    });
    probe.start(1);
    window()->DeleteEntry(0);
    EXPECT_EQ(text, QStringLiteral("JA1DEL を削除しますか？"));
    EXPECT_EQ(readAll(wdt()), before);
    // The list in memory has to agree with the unchanged file.
    EXPECT_EQ(MainWindow::WatchLines().size(), 1u);
}

TEST_F(WatchDataTest, UnwritableFileKeepsTheEntry)
{
    InputWindow& a = logA();
    {
        QFile f(wdt());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(wdt()).constData(), 0444), 0);
    fill(a, "JA1RO", "ro");
    testsupport::BoxAnswerer boxes;
    boxes.plan = {QMessageBox::Yes};
    a.Item("Wc1")->trigger();
    // The question comes first, then the failure with the file's path at its end.
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_TRUE(boxes.texts[1].startsWith(QStringLiteral("以下のファイルが書き込めません！")))
        << boxes.texts[1].toStdString();
    EXPECT_TRUE(boxes.texts[1].endsWith(wdt())) << boxes.texts[1].toStdString();
    EXPECT_EQ(readAll(wdt()), "");
    EXPECT_EQ(a.CallsEd->text(), QStringLiteral("JA1RO")) << "the entry stays in LOG A";
    // A failed write must not leave the entry in memory either, or the list would show what the
    // disk lacks.
    EXPECT_TRUE(MainWindow::WatchLines().empty());
}

TEST_F(WatchDataTest, NoAndCancel)
{
    InputWindow& a = logA();
    fill(a, "JA1NO", "n");
    testsupport::BoxAnswerer boxes;
    // Cancel returns to the filled form, so the same entry can be used again for the No below.
    // Neither answer creates the file.
    boxes.plan = {QMessageBox::Cancel};
    a.Item("Wc1")->trigger();
    EXPECT_EQ(a.CallsEd->text(), QStringLiteral("JA1NO"));
    EXPECT_EQ(readAll(wdt()), "<missing>");
    boxes.plan = {QMessageBox::No};
    a.Item("Wc1")->trigger();
    EXPECT_TRUE(a.CallsEd->text().isEmpty()) << "No clears as a save would";
    EXPECT_EQ(readAll(wdt()), "<missing>");
}

TEST_F(WatchDataTest, WheelMovesOnlyOverTheGrid)
{
    {
        QFile f(wdt());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const char* call : {"JA1AAA", "JA1BBB", "JA1CCC"})
            f.write(QByteArray(call) + ",24/05/01,10:00J,599,599,7.026,CW,Name,100110,Tokyo,,,,,0,\r\n");
    }
    logA();
    WatchData* w = window();
    ASSERT_TRUE(w);
    w->ShowList();
    QWidget* port = w->Grid->viewport();
    // Sends one wheel step, 120 units, to the viewport and returns the row it leads to. A negative
    // delta moves down.
    const auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(port, &e);
        return w->Grid->currentIndex().row();
    };
    w->Grid->selectRow(0);
    EXPECT_EQ(wheel(-120), 0) << "not over the grid";
    // The pointer's arrival has to be sent as an event of its own, since the wheel event's
    // position alone does not count as being over the grid.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(port, &enter);
    EXPECT_EQ(wheel(-120), 1);
    EXPECT_EQ(wheel(-120), 2);
    // At the last row a further step stays put instead of wrapping.
    EXPECT_EQ(wheel(-120), 2);
    EXPECT_EQ(wheel(120), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(port, &leave);
    EXPECT_EQ(wheel(120), 1);
    EXPECT_EQ(cell(1, 1), QStringLiteral("JA1BBB"));
}

TEST_F(WatchDataTest, OffWithoutTheOption)
{
    // Overrides the value from SetUp, and works only because the program has not been started yet.
    setting("Kankyo", "KSet", "0");
    InputWindow& a = logA();
    EXPECT_FALSE(window());
    EXPECT_FALSE(a.Item("Wc1")->isEnabled());
    // The watch mode is forced on by hand to show that the save itself refuses, not just the
    // disabled menu item.
    a.WatchMode = true;
    EXPECT_EQ(a.SaveBtnClick(nullptr), SaveResult::Refused);
}

} // namespace
