// The search result list offscreen over a real engine log: rows read on
// demand, removing rows, and the output step's files and messages.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>

#include "core/TempIni.h"
#include "tests/support/BoxAnswerer.h"
#include "tests/tools/Fukugo1Fixture.h"
#include "tools/Fukugo1.h"
#include "tools/Fukugojk.h"

namespace {

using namespace nubrix;
using enginetest::readFile;
using enginetest::writeFile;

// Drives the result list form over a log of three QSOs: its rows, removal, sorting, copying and
// the output step. The search form holds the record numbers in ResultRecNo; the list form works on
// that same vector and takes the row texts from the log, so the tests act on one form and look at
// the other. A BoxAnswerer is in place before a message box can appear, answers it and keeps its
// text for comparison.
class ResultListTest : public fukugo1test::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        add({.call = "JA1ABC"});
        add({.call = "JA1XYZ", .name = "Kazu, Ko"});
        add({.call = "W1AW", .flags = kFlagDx});
        search = std::make_unique<TForm6>(*block, mainIni.access);
        search->FormShow();
        // The rows are out of record order: row 0 shows record 3, so a row index cannot pass for a
        // record number.
        search->ResultRecNo = {3, 1, 2};
        search->ResultTitle = QStringLiteral("複合条件検索結果（3件）");
        list = std::make_unique<TForm7>(*block, *search);
    }
    void TearDown() override
    {
        // The list was built on the search form and both on the log, so they go in reverse order,
        // before the fixture's own TearDown.
        list.reset();
        search.reset();
        LogTest::TearDown();
    }
    QString cell(int row, int column) { return list->Model->index(row, column).data().toString(); }

    TempIni mainIni;
    std::unique_ptr<TForm6> search;
    std::unique_ptr<TForm7> list;
};

TEST_F(ResultListTest, RowsComeFromTheLogInListOrder)
{
    EXPECT_EQ(list->windowTitle(), QStringLiteral("複合条件検索結果（3件）"));
    ASSERT_EQ(list->Model->rowCount(), 3);
    const char* calls[] = {"W1AW", "JA1ABC", "JA1XYZ"};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(cell(r, 0).toInt(), search->ResultRecNo[std::size_t(r)]);
        EXPECT_EQ(cell(r, 1).trimmed(), QString::fromLatin1(calls[r]));
    }
    testsupport::BoxAnswerer boxes;
    // Row 1 is record 1. With it gone, record 2 moves up into that row.
    list->JkGrid->selectRow(1);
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
    list->JkGrid->selectRow(0);  // record 3
    list->findChild<QAction*>(QStringLiteral("SortUp"))->trigger();
    EXPECT_EQ(search->ResultRecNo, (std::vector<int>{1, 2, 3}));
    // The mark moved from row 0 to row 2 together with record 3.
    EXPECT_EQ(list->RowMark(), (std::vector<char>{0, 0, 1}));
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
    // The name with a comma must come out quoted in the CSV, or it would read as two fields.
    const Case cases[] = {
        {14, "out.adi", QStringLiteral("出力が終了しました（ADIF＝3件）"), "<CALL:4>W1AW"},
        {12, "out.csv", QStringLiteral("出力が終了しました（CSV＝3件）"), "\"Kazu, Ko\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::BoxAnswerer boxes;
        // Yes answers the question whether to output, OK the closing message, in that order.
        boxes.plan = {QMessageBox::Yes, QMessageBox::Ok};
        search->RadioBtn[c.target]->setChecked(true);
        const std::string path = dir + "/" + c.file;
        search->Edit3->setText(QString::fromStdString(path));
        list->FormActivate(true);
        ASSERT_EQ(boxes.texts.size(), 2);
        EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("検索結果を出力しますか？"))) << boxes.texts[0].toStdString();
        EXPECT_EQ(boxes.texts[1], c.message);
        EXPECT_NE(readFile(path).find(c.mustHold), std::string::npos);
    }
    // A whole ADIF export moves AdifTop past the range.
    EXPECT_EQ(search->AdifTopNext, 4);
    // The next export starts at record 4, after 1 to 3; the ini must hold that number once the
    // form has agreed to close.
    ASSERT_TRUE(search->FormCloseQuery());
    EXPECT_EQ(mainIni.Get("Fukugo", "AdifTop"), "4");
}

TEST_F(ResultListTest, AFileThatCannotBeWrittenIsReported)
{
    testsupport::BoxAnswerer boxes;
    boxes.plan = {QMessageBox::Yes, QMessageBox::Ok};
    search->RadioBtn[14]->setChecked(true);
    search->Edit3->setText(QString::fromStdString(dir + "/no/such/folder/out.adi"));
    list->FormActivate(true);
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.texts[1], QStringLiteral("ファイルが書き込めません"));
    // A failed export must leave AdifTop where it was, or the next one would pass over records
    // that were not written.
    EXPECT_EQ(search->AdifTopNext, 0);
}

TEST_F(ResultListTest, NoQuestionForTheListOnly)
{
    testsupport::BoxAnswerer boxes;
    search->RadioBtn[9]->setChecked(true);
    // With this target there is nothing to write, so neither the question nor a closing message
    // may appear.
    list->FormActivate(true);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

} // namespace
