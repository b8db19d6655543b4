// The search result list offscreen over a real engine log: rows read on
// demand, removing rows, and the output step's files and messages.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>

#include "core/TempIni.h"
#include "tests/support/BoxAnswerer.h"
#include "tests/search/SearchFixture.h"
#include "search/SearchDialog.h"
#include "search/ResultList.h"
#include "search/ResultModel.h"
#include "search/LogList.h"

#include <QFileDialog>
#include <QTimer>

namespace {

using namespace nubrix;
using enginetest::readFile;
using enginetest::writeFile;

// Drives the search result list and its dialog offscreen over a log of three records. SetUp gives
// the dialog a result, and the list built on that dialog shows it through its model and changes
// the dialog's ResultRecNo when rows are sorted or removed. FormActivate runs the output step for
// the dialog's checked radio button, and Shown keeps it to one run per showing. A BoxAnswerer
// presses the planned buttons and keeps the texts for the checks. Tests that change the global
// ResultListMode set it back to 0.
class ResultListTest : public searchtest::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        add({.call = "JA1ABC"});
        add({.call = "JA1XYZ", .name = "Kazu, Ko"});
        add({.call = "W1AW", .flags = kFlagDx});
        search = std::make_unique<SearchDialog>(*block, mainIni.access);
        search->FormShow();
        // The order differs from the log's on purpose: a list that showed records 1, 2, 3 would
        // fail the row checks.
        search->ResultRecNo = {3, 1, 2};
        search->ResultTitle = QStringLiteral("複合条件検索結果（3件）");
        list = std::make_unique<ResultList>(*block, *search);
    }
    void TearDown() override
    {
        // The list works on the dialog and the dialog on the log block, so they are destroyed in
        // that order, before the base class takes the log down.
        list.reset();
        search.reset();
        LogTest::TearDown();
    }
    QString cell(int row, int column) { return list->Model->index(row, column).data().toString(); }

    TempIni mainIni;
    std::unique_ptr<SearchDialog> search;
    std::unique_ptr<ResultList> list;
};

TEST_F(ResultListTest, RowsComeFromTheLogInListOrder)
{
    EXPECT_EQ(list->windowTitle(), QStringLiteral("複合条件検索結果（3件）"));
    ASSERT_EQ(list->Model->rowCount(), 3);
    const char* calls[] = {"W1AW", "JA1ABC", "JA1XYZ"};
    for (int r = 0; r < 3; ++r) {
        // Column 0 holds the record number and column 1 the callsign, which is trimmed before it
        // is compared.
        EXPECT_EQ(cell(r, 0).toInt(), search->ResultRecNo[std::size_t(r)]);
        EXPECT_EQ(cell(r, 1).trimmed(), QString::fromLatin1(calls[r]));
    }
    testsupport::BoxAnswerer boxes;
    // Row 1 is record 1, so {3, 1, 2} becomes {3, 2} and row 1 then shows record 2, JA1XYZ.
    list->ToggleMark(1);
    list->RemoveSelected();
    EXPECT_EQ(search->ResultRecNo, (std::vector<int>{3, 2}));
    EXPECT_EQ(cell(1, 1).trimmed(), QStringLiteral("JA1XYZ"));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("計 2 件となりました"));
    EXPECT_EQ(boxes.captions[0], QStringLiteral("　削除完了"));
}

TEST_F(ResultListTest, SortKeepsMarksOnTheirRowsAndCopyTakesThem)
{
    testsupport::BoxAnswerer boxes;
    list->ToggleMark(0); // record 3
    // The sort puts the record numbers in ascending order. The mark set on row 0 belongs to record
    // 3 and has to move with it to row 2.
    list->findChild<QAction*>(QStringLiteral("S1"))->trigger();
    EXPECT_EQ(search->ResultRecNo, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list->RowMark, (std::vector<char>{0, 0, 1}));
    // Only the marked row is copied, with tabs between its fields, so the text begins with W1AW
    // although that row is now the last.
    list->C1Click(false);
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("W1AW\t")));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("1局分のデータをクリップボードにコピーしました。"));
}

TEST_F(ResultListTest, OutputWritesTheFileAndSaysHowMany)
{
    struct Case {
        int target;
        const char* file;
        QString message;
        const char* mustHold;
    };
    // Button 14 writes ADIF and button 12 CSV. The name "Kazu, Ko" has a comma in it, so the CSV
    // field must be in quotes to stay one field.
    const Case cases[] = {
        {14, "out.adi", QStringLiteral("出力が終了しました（ADIF＝3件）"), "<CALL:4>W1AW"},
        {12, "out.csv", QStringLiteral("出力が終了しました（CSV＝3件）"), "\"Kazu, Ko\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::BoxAnswerer boxes;
        // Yes answers the question before the output, Ok the message that gives the result.
        boxes.plan = {QMessageBox::Yes, QMessageBox::Ok};
        search->RadioBtn[c.target]->setChecked(true);
        const std::string path = dir + "/" + c.file;
        search->Edit3->setText(QString::fromStdString(path));
        list->Shown = false; // the step runs once per showing
        list->FormActivate(true);
        ASSERT_EQ(boxes.texts.size(), 2);
        EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("検索結果を出力しますか？")))
            << boxes.texts[0].toStdString();
        EXPECT_EQ(boxes.texts[1], c.message);
        EXPECT_NE(readFile(path).find(c.mustHold), std::string::npos);
    }
    // A whole ADIF export moves AdifTop past the range.
    EXPECT_EQ(search->AdifTopNext, 4);
    // The export of records 1 to 3 left 4 as the next start, and the CSV case after it did not
    // change that. Closing the dialog is what writes the value to the ini file.
    ASSERT_TRUE(search->FormCloseQuery());
    EXPECT_EQ(mainIni.Get("Fukugo", "AdifTop"), "4");
}

TEST_F(ResultListTest, AFileThatCannotBeWrittenIsReported)
{
    testsupport::BoxAnswerer boxes;
    boxes.plan = {QMessageBox::Yes, QMessageBox::Ok};
    search->RadioBtn[14]->setChecked(true);
    // The folder does not exist, so the file cannot be opened. The question still comes first,
    // which is why two boxes are expected.
    search->Edit3->setText(QString::fromStdString(dir + "/no/such/folder/out.adi"));
    list->FormActivate(true);
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.texts[1], QStringLiteral("ファイルが書き込めません"));
    // A failed export must not move the start of the next one, or its records would be passed
    // over.
    EXPECT_EQ(search->AdifTopNext, 0);
}

TEST_F(ResultListTest, NoQuestionForTheListOnly)
{
    testsupport::BoxAnswerer boxes;
    // Button 9 stands for the list alone, so the output step has nothing to ask. A box that came
    // up anyway would be found in texts.
    search->RadioBtn[9]->setChecked(true);
    list->FormActivate(true);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

// The rows' received marks as the log holds them.
std::string receivedMarks(LogBlock& log, const std::vector<int>& rows)
{
    // Gives one character for each row in list order, taken from QSL[2]. A record that cannot be
    // read gives '?', so positions still match the rows.
    std::string marks;
    auto q = std::make_unique<QsoRecord>();
    for (int n : rows)
        marks += ZVK_readv(&log, n, q.get()) == 0 ? q->QSL[2] : '?';
    return marks;
}

TEST_F(ResultListTest, SpaceAndShiftArrowsMarkRows)
{
    list->FormShow();
    list->JkGrid->setCurrentIndex(list->Model->index(0, 1));
    // Space marks the current row and goes one down, here from row 0 to row 1.
    QTest::keyClick(list->JkGrid, Qt::Key_Space);
    EXPECT_EQ(list->RowMark, (std::vector<char>{1, 0, 0}));
    EXPECT_EQ(list->CurrentRow(), 1);
    EXPECT_TRUE(list->D1->isEnabled());
    // Starts from row 1, where Space left the cursor, so row 1 is the one marked.
    QTest::keyClick(list->JkGrid, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(list->RowMark, (std::vector<char>{1, 1, 0}));
    EXPECT_EQ(list->CurrentRow(), 1) << "Shift+arrow marks without moving";
    list->JkGrid->setCurrentIndex(list->Model->index(2, 1));
    QTest::keyClick(list->JkGrid, Qt::Key_Space);
    EXPECT_EQ(list->RowMark, (std::vector<char>{1, 1, 1}));
    EXPECT_EQ(list->CurrentRow(), 1) << "on the last row Space goes to the row above";
    // The marked rows are drawn apart from the others.
    EXPECT_TRUE(list->Model->index(0, 1).data(Qt::BackgroundRole).isValid());
    // U1 takes all marks away, after which the model gives no background for the row; A1 then
    // marks every row.
    list->U1->trigger();
    EXPECT_FALSE(list->Model->index(0, 1).data(Qt::BackgroundRole).isValid());
    list->A1->trigger();
    EXPECT_EQ(list->RowMark, (std::vector<char>{1, 1, 1}));
}

TEST_F(ResultListTest, MarkKeysSetTheReceivedMarkOfTheRowsRecord)
{
    struct Case {
        int mode;
        int row;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* want; // marks of records 3, 1, 2
    };
    // The cases build on each other, as the marks stay in the log. Shift+3 writes '#' to row 0,
    // Ctrl+Shift+A a small 'a' to row 1; Alt+3 changes nothing in mode 0 but writes '#' to row 2
    // in mode 2, and Shift+Y replaces that with 'Y'.
    const Case cases[] = {
        {0, 0, Qt::Key_3, Qt::ShiftModifier, "#  "}, {0, 1, Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier, "#a "},
        {0, 2, Qt::Key_3, Qt::AltModifier, "#a "}, // Alt digits: the QSL lists only
        {2, 2, Qt::Key_3, Qt::AltModifier, "#a#"},   {0, 2, Qt::Key_Y, Qt::ShiftModifier, "#aY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ResultListMode = c.mode;
        list->JkGrid->setCurrentIndex(list->Model->index(c.row, 1));
        QTest::keyClick(list->JkGrid, c.key, c.modifiers);
        EXPECT_EQ(receivedMarks(*block, search->ResultRecNo), c.want);
        // The row is drawn again with the new mark.
        EXPECT_EQ(list->Model->index(c.row, 10).data().toString().leftJustified(3).at(2), QChar(c.want[c.row]));
    }
    ResultListMode = 0;
}

TEST_F(ResultListTest, AMarkTheLogRefusesIsReported)
{
    // The log has no record 99, so the mark cannot be written. The key must then bring up one
    // message.
    search->ResultRecNo = {99};
    list->FormShow();
    list->JkGrid->setCurrentIndex(list->Model->index(0, 1));
    testsupport::BoxAnswerer boxes;
    QTest::keyClick(list->JkGrid, Qt::Key_A, Qt::ShiftModifier);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("QSOデータに書き込めません！"));
}

TEST_F(ResultListTest, CopyForSpreadsheetsDoublesInnerQuotes)
{
    // This field begins with an equals sign and has quotes inside, the two things that a
    // spreadsheet would take apart on pasting.
    const int n = add({.call = "JA1QQQ", .r1 = "=HYPERLINK(\"x\")"});
    search->ResultRecNo = {n, 1};
    // ResultRecNo was replaced after the list was built, so FormShow runs before a row is marked.
    list->FormShow();
    list->ToggleMark(0);
    testsupport::BoxAnswerer boxes;
    list->C2->trigger();
    const QString text = QApplication::clipboard()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("\"JA1QQQ\"\t=\""))) << text.toStdString();
    // The value =HYPERLINK("x") goes out as ="=HYPERLINK(""x"")": the outer equals sign and quotes
    // keep it a text, and each inner quote is doubled.
    EXPECT_TRUE(text.contains(QStringLiteral("\t=\"=HYPERLINK(\"\"x\"\")\"\t"))) << text.toStdString();
    // Two rows are listed but one is marked, so there is one line end.
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 1);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(
        boxes.texts[0],
        QStringLiteral("1局分のデータをクリップボードにコピーしました。\n\nエクセル等に貼り付けることができます。"));
    EXPECT_EQ(boxes.captions[0], QStringLiteral("選択データのコピー"));
}

TEST_F(ResultListTest, RemovingEveryRowClosesTheList)
{
    testsupport::BoxAnswerer boxes;
    list->show();
    // A1 marks all rows and D1 removes the marked ones. With no row left the list closes by
    // itself, but the count of 0 is still reported and kept as the grid's tool tip.
    list->A1->trigger();
    list->D1->trigger();
    EXPECT_TRUE(search->ResultRecNo.empty());
    EXPECT_FALSE(list->isVisible());
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("計 0 件となりました"));
    EXPECT_EQ(list->JkGrid->toolTip(), boxes.texts[0]);
}

TEST_F(ResultListTest, RemoveReceivedKeepsTheOtherRowsMarks)
{
    // The third character of the QSL field is the received mark: 'Y' for record a, 'N' for record
    // b.
    const int a = add({.call = "JA1RRR", .qsl = "J Y"});
    const int b = add({.call = "JA1SSS", .qsl = "J N"});
    // With NonRcv set to 'N', record b counts as not received, as does record 1 with its blank
    // mark. R1 therefore removes record a alone.
    TheEnvSettings.NonRcv = 'N';
    search->ResultRecNo = {a, 1, b};
    list->FormShow();
    list->ToggleMark(1);
    testsupport::BoxAnswerer boxes;
    list->R1->trigger();
    EXPECT_EQ(search->ResultRecNo, (std::vector<int>{1, b}));
    // The mark was on row 1, record 1. That record moves up to row 0 and takes its mark along.
    EXPECT_EQ(list->RowMark, (std::vector<char>{1, 0}));
    EXPECT_EQ(boxes.texts.value(0), QStringLiteral("計 2 件となりました"));
}

TEST_F(ResultListTest, OutputWithoutASenderSaysSo)
{
    testsupport::BoxAnswerer boxes;
    boxes.plan = {QMessageBox::No};
    search->RadioBtn[12]->setChecked(true);
    // The argument false means that no search came before, which changes the wording of the
    // question. The answer No ends the step, so no second box follows.
    list->FormActivate(false);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("検索せずに出力しますか？\n\n（CSVファイル）"));
    EXPECT_EQ(boxes.captions[0], QStringLiteral("ログリスト出力"));
    // Once per showing; the menu item runs it again.
    list->FormActivate(true);
    EXPECT_EQ(boxes.texts.size(), 1);
    boxes.plan = {QMessageBox::No};
    // The menu item does not look at Shown, so the question comes up a second time although the
    // list was not shown again.
    list->O1->trigger();
    EXPECT_EQ(boxes.texts.size(), 2);
    // A tag of 1000 or more is only reset.
    list->Shown = false;
    // Redisplay leaves this value in Tag when it closes the list for a rebuild. Shown is cleared
    // just before, so the tag alone is what holds the output step back.
    list->Tag = 1099;
    list->FormActivate(true);
    EXPECT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(list->Tag, 0);
}

TEST_F(ResultListTest, TextOutputWritesTheDefinitionsListAndThePrinterIsOffered)
{
    // Button 10 sends the list to a text file and button 11 to the printer; both work from a
    // definition file.
    EXPECT_TRUE(search->RadioBtn[10]->isEnabled());
    EXPECT_TRUE(search->RadioBtn[11]->isEnabled());
    search->RadioBtn[9]->setChecked(true);
    list->FormShow();
    EXPECT_FALSE(list->O1->isEnabled()) << "list only: the output item would print";
    search->RadioBtn[14]->setChecked(true);
    list->FormShow();
    EXPECT_TRUE(list->O1->isEnabled());

    // The text file: the definition beside the program, Edit3 relative to
    // the QSO data folder.
    ResultList::LogListDefinition = RunLogListForResultList;
    const QString def = QString::fromStdString(dir) + QStringLiteral("/list.fjp");
    // The definition repeats one data field between #While and #End. Its !cp comes out as the
    // callsign, so the file gets one line for each row.
    writeFile(def.toStdString(), "#While 0,40,2\r\n#Data 0,0,\"!cp\"\r\n#End\r\n");
    search->Label2->setText(def);
    // The name has no folder, so the file is expected in the data folder, where it is read back
    // below.
    search->Edit3->setText(QStringLiteral("out.txt"));
    search->RadioBtn[10]->setChecked(true);
    testsupport::BoxAnswerer boxes;
    list->Shown = false;
    list->FormActivate(true);
    // The hook is static and would outlive this test, so it is cleared as soon as the output has
    // run.
    ResultList::LogListDefinition = nullptr;
    // The lines follow the order of the list, records 3, 1, 2, and one empty line ends the file.
    EXPECT_EQ(readFile(dir + "/out.txt"), "W1AW\r\nJA1ABC\r\nJA1XYZ\r\n\r\n");
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.texts[1], QStringLiteral("出力が終了しました"));
}

TEST_F(ResultListTest, AnEmptyOutputFileWritesLogListInTheDataFolderAndOutBtnChoosesOne)
{
    // With no file name given, the output goes to a file called LogList in the data folder instead
    // of being refused.
    search->Edit3->clear();
    search->RadioBtn[14]->setChecked(true);
    testsupport::BoxAnswerer boxes;
    list->Shown = false;
    list->FormActivate(true);
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.texts[1], QStringLiteral("出力が終了しました（ADIF＝3件）"));
    EXPECT_NE(readFile(dir + "/LogList").find("<CALL:4>W1AW"), std::string::npos);
    // "..." beside the output file: a save dialog.
    const QString chosen = QString::fromStdString(dir) + QStringLiteral("/mine.adi");
    // OutBtnClick does not return while its dialog is open. The timer is therefore started first
    // and fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            d->selectFile(chosen);
            // accept is protected in QFileDialog, so it is called by name through the meta-object.
            QMetaObject::invokeMethod(d, "accept");
        }
    });
    EXPECT_TRUE(search->OutBtnClick());
    EXPECT_EQ(search->Edit3->text(), chosen);
}

TEST_F(ResultListTest, WithoutItsDefinitionFileTextOutputAsksForOneAndDoesNotSearch)
{
    // The definition named here does not exist, so DefinitionReady asks for another one. Refusing
    // that dialog makes it answer false.
    search->Label2->setText(QString::fromStdString(dir) + QStringLiteral("/none.fjp"));
    search->RadioBtn[11]->setChecked(true);
    int asked = 0;
    QTimer::singleShot(0, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ++asked;
            d->reject();
        }
    });
    EXPECT_FALSE(search->DefinitionReady());
    EXPECT_EQ(asked, 1);
    // ADIF output needs no definition, so the missing file no longer matters.
    search->RadioBtn[14]->setChecked(true);
    EXPECT_TRUE(search->DefinitionReady());
}

TEST_F(ResultListTest, EnterGivesTheRowToACallerWaitingForAChoice)
{
    // With this flag set, Enter closes the list with result 13 and hands over the record. Row 2 of
    // {3, 1, 2} is record 2.
    list->ChoiceWanted = true;
    list->show();
    list->JkGrid->setFocus();
    list->JkGrid->setCurrentIndex(list->Model->index(2, 1));
    QTest::keyClick(list->JkGrid, Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(list->result(), 13);
    EXPECT_EQ(list->ChosenRecord, 2);
}

TEST_F(ResultListTest, TheStateListsFiltersAndRedisplay)
{
    ResultListMode = 1;
    // The first number is a set of bits: 8 is Check3 and 16 is Check4. So "8,1" starts with Check3
    // on and only Edit4 open for input.
    mainIni.WriteString("Fukugo", "FSet", "8,1");
    // This list is built on the ini file without a search dialog, so it holds its own ResultRecNo.
    ResultList state(*block, mainIni.access);
    state.ResultRecNo = {1, 2};
    state.show();
    EXPECT_TRUE(state.Status2->isVisible());
    EXPECT_FALSE(state.Status1->isVisible());
    EXPECT_EQ(state.Edit3->text(), QStringLiteral("JPDM"));
    EXPECT_TRUE(state.Check3->isChecked());
    EXPECT_TRUE(state.Edit4->isEnabled());
    EXPECT_FALSE(state.Edit5->isEnabled());
    state.Check4->setChecked(true);
    EXPECT_TRUE(state.Edit5->isEnabled());
    state.Edit4->clear();
    state.Edit5->clear();
    // Redisplay closes for a rebuild, empty filters made one blank.
    state.Redisplay->trigger();
    EXPECT_EQ(state.Tag, 1099);
    EXPECT_FALSE(state.isVisible());
    EXPECT_EQ(state.Edit4->text(), QStringLiteral(" "));
    EXPECT_EQ(state.Edit5->text(), QStringLiteral(" "));
    // The close for a rebuild must leave the ini file as it was, although Check4 is on by now.
    EXPECT_EQ(mainIni.Get("Fukugo", "FSet"), "8,1");
    // A plain close keeps the filters and their two bits.
    state.Tag = 0;
    // Tag and Shown are put back by hand, so the next show starts afresh and the close after it is
    // a plain one that saves.
    state.Shown = false;
    state.show();
    state.Edit3->setText(QStringLiteral("JB"));
    state.X1->trigger();
    // 8 for Check3 and 16 for Check4 make 24.
    EXPECT_EQ(mainIni.Get("Fukugo", "FSet"), "24,1");
    EXPECT_EQ(mainIni.Get("Fukugo", "QSL1"), "JB");
    ResultListMode = 0;
}

// The QSL list in callsign order: the incremental search, the QR check of
// a typed card text and the settings kept at close.
class CallOrderListTest : public ResultListTest {
protected:
    void SetUp() override
    {
        ResultListTest::SetUp();
        ResultListMode = 4;
        // In this mode the bits are 1 for SuffixCheck, 2 for RowSelectCheck and 4 for
        // NumLockCheck. So 6 starts with the last two on and the order by callsign.
        mainIni.WriteString("Fukugo", "FSet", "6,1");
        mainIni.WriteString("Fukugo", "Cfm", "EN ");
        for (const char* call : {"JA1AAA", "JA1ABC", "JA2XYZ", "JE1QRA"})
            rows.push_back(add({.call = call, .date = "24/05/03", .time = "12:30J", .freq = "7.026"}));
        calls = std::make_unique<ResultList>(*block, mainIni.access);
        calls->ResultRecNo = rows;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QsoRecord q{};
            ZVK_readv(block.get(), rows[i], &q);
            // Each key stands beside its record number, in the same order as ResultRecNo. The
            // calls were added in ascending order, so the table is sorted as a callsign list needs
            // it.
            calls->KeyTable.push_back({ListKeyOf(q.Call, false), rows[i]});
        }
        calls->show();
    }
    void TearDown() override
    {
        // The list goes first, while the mode it was built under still holds; then the mode is
        // reset for the tests that follow.
        calls.reset();
        ResultListMode = 0;
        ResultListTest::TearDown();
    }
    std::vector<int> rows;
    std::unique_ptr<ResultList> calls;
};

TEST_F(CallOrderListTest, StatusBarAndIncrementalSearch)
{
    EXPECT_TRUE(calls->Status1->isVisible());
    EXPECT_FALSE(calls->Status2->isVisible());
    EXPECT_EQ(calls->Panel1->text(), QStringLiteral(" コールサイン:"));
    EXPECT_EQ(calls->Edit2->text(), QStringLiteral("EN"));
    EXPECT_TRUE(calls->RowSelectCheck->isChecked());
    EXPECT_TRUE(calls->NumLockCheck->isChecked());
    EXPECT_EQ(calls->RowIndexKind, 16);
    calls->JkGrid->setFocus();
    calls->JkGrid->setCurrentIndex(calls->Model->index(0, 1));
    // A letter in the grid starts the search with it.
    QTest::keyClick(calls->JkGrid, Qt::Key_J);
    EXPECT_EQ(calls->Edit1->text(), QStringLiteral("J"));
    // Small letters are turned into capitals, so the edit holds JA2 and the cursor goes to JA2XYZ
    // on row 2.
    QTest::keyClicks(calls->Edit1, QStringLiteral("a2"));
    EXPECT_EQ(calls->CurrentRow(), 2);
    // A prefix that is not there is refused.
    QTest::keyClicks(calls->Edit1, QStringLiteral("Q"));
    EXPECT_EQ(calls->Edit1->text(), QStringLiteral("JA2"));
    EXPECT_EQ(calls->CurrentRow(), 2);
    // Text that is set rather than typed starts the search as well, again without regard to case.
    calls->Edit1->setText(QStringLiteral("je"));
    EXPECT_EQ(calls->CurrentRow(), 3);
    // Esc goes to the search edit rather than closing.
    calls->JkGrid->setFocus();
    QTest::keyClick(calls->JkGrid, Qt::Key_Escape);
    EXPECT_TRUE(calls->isVisible());
}

TEST_F(CallOrderListTest, SettingsAreKeptAtCloseButNotForARebuild)
{
    calls->SuffixCheck->setChecked(true);
    calls->RowSelectCheck->setChecked(false);
    calls->Edit2->setText(QStringLiteral("EX"));
    calls->Spin1->setValue(120);
    calls->X1->trigger();
    EXPECT_EQ(calls->result(), 13);
    // SuffixCheck (1) and NumLockCheck (4) are on and RowSelectCheck (2) is off, which makes 5;
    // 120 comes from Spin1.
    EXPECT_EQ(mainIni.Get("Fukugo", "FSet"), "5,120");
    EXPECT_EQ(mainIni.Get("Fukugo", "Cfm").substr(0, 2), "EX");
    const std::string at = std::to_string(calls->x()) + "," + std::to_string(calls->y()) + ",";
    // rfind from position 0 finds the text only at the very start, so this checks that the saved
    // entry begins with the window's x and y.
    EXPECT_EQ(mainIni.Get("Fukugo", "Window").rfind(at, 0), 0u) << mainIni.Get("Fukugo", "Window");
    // The suffix switch closes for a rebuild without saving.
    mainIni.WriteString("Fukugo", "FSet", "0,1");
    ResultList again(*block, mainIni.access);
    again.show();
    again.SuffixCheck->click();
    EXPECT_EQ(again.Tag, 1000);
    EXPECT_FALSE(again.isVisible());
    EXPECT_EQ(mainIni.Get("Fukugo", "FSet"), "0,1");
}

TEST_F(CallOrderListTest, ACardsTextThatFindsNothingSearchesItsCallsign)
{
    testsupport::BoxAnswerer boxes;
    calls->JkGrid->setFocus();
    // The exclamation mark typed in the grid moves the focus to Edit1, where the rest of the
    // card's text is then typed.
    QTest::keyClick(calls->JkGrid, Qt::Key_Exclam, Qt::ShiftModifier, '!');
    EXPECT_TRUE(calls->Edit1->hasFocus());
    const QString text = QStringLiteral("!JE1QRA_240503_1300_7.026_CW_JA1ZZZ");
    QTest::keyClicks(calls->Edit1, text);
    QTest::keyClick(calls->Edit1, Qt::Key_Return);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], text + QStringLiteral("\n\nQRコードから検索できませんでした！"));
    // 30 minutes apart: not found, so the callsign goes to the search.
    EXPECT_EQ(calls->Edit1->text(), QStringLiteral("JE1QRA"));
    EXPECT_EQ(calls->CurrentRow(), 3);
    // A bad date on the card ends the check with its own message.
    QApplication::clipboard()->setText(QStringLiteral("!!JE1QRA_241340_1300_7.026_CW"));
    EXPECT_TRUE(calls->Q1->isEnabled());
    calls->Q1->trigger();
    ASSERT_EQ(boxes.texts.size(), 2);
    // The date 241340 has month 13 and day 40. The clipboard text began with two exclamation
    // marks, the message shows it with one.
    EXPECT_EQ(boxes.texts[1], QStringLiteral("QRコード内の日付または時刻が不正です！\n\n!JE1QRA_241340_1300_7.026_CW"));
    // Q1 depends on what the clipboard holds: a plain callsign without the leading mark disables
    // it.
    QApplication::clipboard()->setText(QStringLiteral("JE1QRA"));
    EXPECT_FALSE(calls->Q1->isEnabled());
}

} // namespace
