// The Rig/Ant window offscreen: choosing rows by key, Esc, row operations
// and their question, the row count's limits, the file it keeps and the
// settings it writes.
#include "core/SettingsStore.h"
#include "qsl/RigAntTable.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace nubrix;

namespace {

// Drives the Rig/Ant window through its public handlers and real key events, on a small table file
// with rows 1, 2 and 12 filled and a count of 12. Each test gets a new folder with its own
// settings file, so it can compare the window's state, the written table file and the stored
// settings. Questions to the user are answered by a replaced callback that also records the
// captions. The modal window blocks its caller, so actions on it are queued before it opens.
class RigWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ini = std::make_unique<SettingsStore>(dir.filePath("main.ini"), false);
        QFile f(dir.filePath("RIGANT.DAT"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Count]\r\nMax=12\r\n[No1]\r\nFreq=7\r\nRig=IC-7300\r\n[No2]\r\nRig=FT-991A\r\nEtc=Home\r\n"
                "[No12]\r\nRig=last\r\n");
    }
    std::unique_ptr<RigAntTable> window()
    {
        auto w = std::make_unique<RigAntTable>(ini.get(), dir.path());
        // The callback reads answer at the moment of the question, so a test can change it between
        // two operations: 1 goes ahead, 2 cancels.
        w->Ask = [this](const QString&, const QString& caption, unsigned) {
            asked.push_back(caption);
            return answer;
        };
        return w;
    }
    // Runs the modal window; action runs once it is shown.
    int choose(RigAntTable& w, bool chooseMode, std::function<void()> action)
    {
        // The timer is set before the blocking call and fires from the event loop that the modal
        // window runs. An action must close the window, or the call does not return.
        QTimer::singleShot(0, &w, std::move(action));
        return w.ChooseRigAntRow(chooseMode);
    }
    // The event is sent, not posted, so the window has handled the key when this returns.
    static void key(QWidget* to, int k, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QCoreApplication::sendEvent(to, &press);
    }
    QByteArray fileText(const QString& name)
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Declared before the settings store, so the folder is removed after the store is destroyed.
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> ini;
    std::vector<QString> asked;
    int answer = 1;
};

} // namespace

TEST_F(RigWindowTest, ChoosingByKeys)
{
    auto w = window();
    // The count comes from Max=12 in the file, not from the three filled rows.
    EXPECT_EQ(w->RowCount, 12);
    EXPECT_EQ(w->RigGrid->toolTip(), dir.filePath("RIGANT.DAT"));
    const struct {
        const char* name;
        int key;
        const char* text;
        int want;
    } cases[] = {
        {"digit 2", Qt::Key_2, "2", 2},
        {"digit 0 is row 10", Qt::Key_0, "0", 10},
        {"Esc", Qt::Key_Escape, "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int got = choose(*w, true, [&] {
            EXPECT_TRUE(w->Status1->isVisible());
            key(w->RigGrid, c.key, QString::fromLatin1(c.text));
            // With 12 rows a digit could be the start of a longer number, and the window may wait
            // for more. Stopping the timer and calling its handler ends that wait at once.
            if (w->Pause.isActive()) {
                w->Pause.stop();
                w->PauseDone();
            }
        });
        EXPECT_EQ(got, c.want);
    }
    // Enter keeps the row the grid shows; the edit mode has no OK bar.
    const int got = choose(*w, false, [&] {
        EXPECT_FALSE(w->Status1->isVisible());
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Rig/Antの設定（F2キーで編集）"));
        w->SetCurrentRow(3);
        key(w->RigGrid, Qt::Key_Return);
    });
    EXPECT_EQ(got, 3);
    // Row 2 is found through its Etc text "Home", although the name searched for is longer.
    EXPECT_EQ(w->FindRigRowByName("Home more"), 2);
    // Closing wrote the placement and the file's path.
    EXPECT_EQ(ini->ReadString("QSL", "RigAnt", ""), dir.filePath("RIGANT.DAT").toStdString());
    const std::string win = ini->ReadString("QSL", "RigWin", "");
    // Twelve commas mean that the placement is stored as 13 values.
    EXPECT_EQ(std::count(win.begin(), win.end(), ','), 12) << win;
}

// A cell being typed is kept whichever way the window closes while its
// editor is open: Enter from the editor, or the close item.
TEST_F(RigWindowTest, CellBeingTypedIsKeptOnClose)
{
    const struct {
        const char* name;
        bool byEnter;
    } cases[] = {{"Enter in the editor", true}, {"close item", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = window();
        const int got = choose(*w, false, [&] {
            w->SetCurrentRow(2);
            // The model counts rows from 0, so row 2 has index 1, and its columns lie one further
            // right than those of the table.
            w->RigGrid->setCurrentIndex(w->RigGrid->model()->index(1, RigRig + 1));
            QTest::keyClick(w->RigGrid, Qt::Key_F2);
            // The line edit exists as a child of the viewport just while the cell is being edited,
            // so it is looked up after F2.
            auto* editor = w->RigGrid->viewport()->findChild<QLineEdit*>();
            ASSERT_NE(editor, nullptr);
            editor->selectAll();
            QTest::keyClicks(editor, QStringLiteral("IC-705"));
            if (c.byEnter)
                QTest::keyClick(editor, Qt::Key_Return);
            else
                w->N2Click();
        });
        // Enter both commits the cell and chooses its row, while the close item returns -1. The
        // text must be stored in either case.
        EXPECT_EQ(got, c.byEnter ? 2 : -1);
        EXPECT_EQ(w->Table.Cell(2, RigRig), "IC-705");
        EXPECT_TRUE(fileText("RIGANT.DAT").contains("[No2]\r\nRig=IC-705\r\n")) << fileText("RIGANT.DAT").toStdString();
    }
}

TEST_F(RigWindowTest, RowOperationsAskOnceAndSave)
{
    auto w = window();
    answer = 2; // Cancel does nothing
    w->SetCurrentRow(2);
    w->N6Click(0);
    EXPECT_EQ(w->Table.Cell(2, RigRig), "FT-991A");
    answer = 1;
    // Rows 1 and 2 change places, so FT-991A is now in row 1, and the selection moves up with it.
    w->N6Click(0); // up
    EXPECT_EQ(w->Table.Cell(1, RigRig), "FT-991A");
    EXPECT_EQ(w->CurrentRow(), 1);
    w->N6Click(2); // insert: row 1 empty, the rest one down
    EXPECT_EQ(w->Table.Cell(1, RigRig), "");
    EXPECT_EQ(w->Table.Cell(2, RigRig), "FT-991A");
    w->SetCurrentRow(w->RowCount);
    w->N6Click(3); // delete at Max empties Max
    EXPECT_EQ(w->Table.Cell(w->RowCount, RigRig), "");
    // The cancelled question does not count as the activation's one question: the first entry is
    // the cancelled move, the second the confirmed one. The insert and the delete then ran
    // unasked.
    EXPECT_EQ(asked.size(), 2u); // only the first operation of an activation asks
    EXPECT_EQ(asked[0], QString::fromUtf8("１行上へ移動"));
    // The operations changed the table in the window; closing is what writes the file that is read
    // next.
    w->FormCloseQuery();
    const QByteArray text = fileText("RIGANT.DAT");
    EXPECT_TRUE(text.contains("[No2]\r\nRig=FT-991A\r\nEtc=Home\r\n")) << text.toStdString();
    // An empty row gets no section. The closing bracket in the search text keeps [No10] to [No12]
    // from matching.
    EXPECT_FALSE(text.contains("[No1]"));
    EXPECT_FALSE(text.contains("last"));
}

TEST_F(RigWindowTest, RowCountLimitsAndFiles)
{
    auto w = window();
    // The row count ends up between 10 and 999: 5 is raised to 10, 1500 is lowered to 999, and 40
    // is taken as it is.
    const struct {
        int value, want;
    } counts[] = {{5, 10}, {1500, 999}, {40, 40}};
    for (const auto& c : counts) {
        w->N4Click();
        w->Spin1->setValue(c.value);
        w->Speed1Click();
        EXPECT_EQ(w->RowCount, c.want);
        EXPECT_EQ(w->RigGrid->model()->rowCount(), c.want);
        EXPECT_FALSE(w->Panel->isVisible());
    }
    // Open saves unsaved edits first; CTY.DAT is never taken.
    w->Table.SetCell(5, RigRig, "edited");
    QFile other(dir.filePath("other.dat"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("[No1]\r\nRig=other rig\r\n");
    other.close();
    w->PickFile = [&](int, const QString&) { return dir.filePath("CTY.DAT"); };
    w->N1Click(0);
    EXPECT_EQ(w->RigAntFile, dir.filePath("RIGANT.DAT"));
    // The replaced file choice stands in for the dialog; N1Click(0) opens the chosen file and
    // N1Click(1) saves under the chosen name.
    w->PickFile = [&](int, const QString&) { return dir.filePath("other.dat"); };
    w->N1Click(0);
    EXPECT_EQ(w->RigAntFile, dir.filePath("other.dat"));
    EXPECT_EQ(w->Table.Cell(1, RigRig), "other rig");
    // other.dat has no Count section, so the table falls back to 99 rows instead of keeping the 40
    // set before.
    EXPECT_EQ(w->RowCount, 99);
    EXPECT_TRUE(fileText("RIGANT.DAT").contains("Rig=edited"));
    // Save as writes the grid into the new file.
    w->PickFile = [&](int, const QString&) { return dir.filePath("copy.dat"); };
    w->N1Click(1);
    EXPECT_TRUE(fileText("copy.dat").contains("[No1]\r\nRig=other rig\r\n"));
    EXPECT_EQ(ini->ReadString("QSL", "RigAnt", ""), dir.filePath("copy.dat").toStdString());
}

TEST_F(RigWindowTest, MissingOrCtyDatFileGivesTheDefault)
{
    ini->WriteString("QSL", "RigAnt", dir.filePath("CTY.DAT").toStdString());
    // Opening for writing creates the file, so the default is taken because of the name CTY.DAT
    // and not because the file is missing.
    QFile(dir.filePath("CTY.DAT")).open(QIODevice::WriteOnly);
    auto w = window();
    EXPECT_EQ(w->RigAntFile, dir.filePath("RIGANT.DAT"));
    QFile::remove(dir.filePath("RIGANT.DAT"));
    auto empty = window();
    EXPECT_EQ(empty->RowCount, 99);
    EXPECT_EQ(empty->Table.Cell(1, RigRig), "");
    // Closing creates the missing file again, with the default count, even though no row is
    // filled.
    empty->FormCloseQuery();
    EXPECT_TRUE(fileText("RIGANT.DAT").contains("[Count]\r\nMax=99"));
}
