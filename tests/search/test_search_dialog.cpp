// The compound search's dialog offscreen over a real engine log: options,
// settings, date check, a search from the condition form and its messages.
#include <QCheckBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "core/InputWindow.h"
#include "core/MainWindow.h"
#include "core/ByteLimitedEdit.h"
#include "core/TempIni.h"
#include "tests/support/BoxAnswerer.h"
#include "tests/search/SearchFixture.h"
#include "tests/core/test_main_window_fixture.h"
#include "search/KeywordForm.h"
#include "search/SearchDialog.h"
#include "search/ResultList.h"

namespace {

using namespace nubrix;

// The log holds records 1 to 3: two JA1 stations, the second on 14.050, and W1AW with the DX flag.
// Expected hit lists in the tests below are these record numbers.
class DialogTest : public searchtest::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        add({.call = "JA1ABC"});
        add({.call = "JA1XYZ", .freq = "14.050"});
        add({.call = "W1AW", .flags = kFlagDx});
        dialog = std::make_unique<SearchDialog>(*block, mainIni.access, &inputIni.access);
        // FormShow() is called directly, so the settings are read without a window coming up.
        dialog->FormShow();
    }
    void TearDown() override
    {
        // The dialog works on *block, so it has to go before the base class takes the log down.
        dialog.reset();
        LogTest::TearDown();
    }
    // 450 more QSOs, so that a search passes its first 200-record step; the
    // result list is counted in shown instead of coming up.
    void longLog()
    {
        for (int i = 0; i < 450; ++i)
            add({.call = "JA9AAA"});
        // The range's end was set to 3 in SetUp(); without raising it to 453 the new records would
        // lie outside the search.
        dialog->SpinEd[2]->setValue(block->RecordCount());
        // The hook is static and captures this, so tests that call longLog() set it back to
        // nullptr before they end.
        SearchDialog::ShowResultList = [this](SearchDialog&) { ++shown; };
    }
    TempIni mainIni, inputIni;
    std::unique_ptr<SearchDialog> dialog;
    int shown = 0;
};

TEST_F(DialogTest, OptionsRoundTripThroughTheControls)
{
    // Each number is a set of option bits that must come back unchanged from the controls; 517 is
    // 512 + 4 + 1, bits 9, 2 and 0.
    const int cases[] = {
        517, // start, entry order, list only
        (1 << 1) | (1 << 4) | (1 << 12) | (1 << 21), // end, callsign unique, CSV numbered
        1 | (1 << 8) | (1 << 14) | (1 << 24) | (1 << 17) | (1 << 25), // locator unique, ADIF, Check1 grey
        1 | (1 << 6) | (1 << 13) | (1 << 16) | (1 << 18) | (1 << 19) | (1 << 20) | (1 << 22),
    };
    for (const int o : cases) {
        dialog->ApplySearchOptions(o);
        EXPECT_EQ(dialog->ReadSearchOptions(), o) << o;
    }
    // Bit 16 gives message source 1, and bit 24, the grey state of Check1, gives 2.
    dialog->ApplySearchOptions(1 | (1 << 16));
    EXPECT_EQ(dialog->WriterOptions().messageSource, 1);
    dialog->ApplySearchOptions(1 | (1 << 24));
    EXPECT_EQ(dialog->WriterOptions().messageSource, 2);
}

TEST_F(DialogTest, SettingsAreReadAtShowAndWrittenAtClose)
{
    EXPECT_EQ(dialog->ReadSearchOptions(), kDefaultSearchOptions);
    EXPECT_EQ(dialog->Edit1->text(), QStringLiteral("00/00/00"));
    EXPECT_EQ(dialog->SpinEd[2]->value(), 3);
    // Button 3 shares its group with button 2, which the default has on, so checking it clears bit
    // 2 (4) and sets bit 3 (8).
    dialog->RadioBtn[3]->setChecked(true);
    dialog->Edit1->setText(QStringLiteral("20/01/01"));
    ASSERT_TRUE(dialog->FormCloseQuery());
    EXPECT_EQ(mainIni.Get("Fukugo", "Check"), std::to_string(kDefaultSearchOptions - 4 + 8));
    EXPECT_EQ(mainIni.Get("Fukugo", "Date1"), "20/01/01");
}

// A log without its locator index: the dialog is painted first, the index
// built after (half a second on a million QSOs).
TEST_F(DialogTest, TheMissingLocatorIndexIsBuiltAfterTheFirstPaint)
{
    dialog.reset();
    const std::string work = WorkIndexPath(*block);
    // The old dialog is gone and the path noted; now the index is closed and its file removed, so
    // that the new dialog meets a log without it.
    idx_close(&block->Slot(WorkIdx));
    std::remove(work.c_str());
    dialog = std::make_unique<SearchDialog>(*block, mainIni.access, &inputIni.access);
    struct FirstPaint : QObject {
        std::string path;
        int paints = 0;
        bool builtBefore = false;
        bool eventFilter(QObject*, QEvent* e) override
        {
            // A filter sees an event ahead of its target, so this looks for the file just before
            // the first paint is handled; later paints are only counted. Returning false lets the
            // paint go on.
            if (e->type() == QEvent::Paint && paints++ == 0)
                builtBefore = QFile::exists(QString::fromStdString(path));
            return false;
        }
    } watch;
    watch.path = work;
    dialog->installEventFilter(&watch);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.paints > 0; }));
    EXPECT_FALSE(watch.builtBefore) << "the index was built before the window was on the screen";
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->GlIndexReady; }));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(work)));
    dialog->removeEventFilter(&watch);
    dialog->hide();
}

TEST_F(DialogTest, DatesInTheWrongOrderStopWithAMessage)
{
    // Answers the message boxes and keeps their texts, so that none waits for a click.
    testsupport::BoxAnswerer boxes;
    struct Case {
        const char* date1;
        const char* date2;
        bool ok;
    };
    // 00/00/00 passes as a start, and 99 comes before 24, as years 1999 and 2024. Equal dates pass
    // too; the third pair alone brings the message.
    const Case cases[] = {{"00/00/00", "24/01/01", true},
                          {"99/01/01", "24/01/01", true},
                          {"24/01/02", "24/01/01", false},
                          {"24/01/01", "24/01/01", true}};
    for (const Case& c : cases) {
        dialog->Edit1->setText(QString::fromLatin1(c.date1));
        dialog->Edit2->setText(QString::fromLatin1(c.date2));
        EXPECT_EQ(dialog->CheckDates(), c.ok) << c.date1;
    }
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("日付の指定が違います"));
}

TEST_F(DialogTest, SearchFromTheConditionForm)
{
    testsupport::BoxAnswerer boxes;
    // Button1Click() returns with the form still up, so one form serves the four searches.
    dialog->Button1Click();
    ASSERT_NE(dialog->ConditionForm, nullptr);
    InputWindow& form = *dialog->ConditionForm;
    EXPECT_EQ(form.SaveBtn->text(), QStringLiteral("実行(&J)"));
    EXPECT_EQ(InputWindows[kConditionFormNo], &form);
    int shown = 0;
    SearchDialog::ShowResultList = [&](SearchDialog&) { ++shown; };
    struct Case {
        const char* call;
        Qt::CheckState dx;
        std::vector<int> want;
    };
    // A checked DX box asks for flagged records (3), a half-checked one for those without the flag
    // (1 and 2). JA9 matches nothing and brings the message in place of the list, hence three
    // lists from four searches.
    const Case cases[] = {
        {"JA1", Qt::Unchecked, {1, 2}},
        {"", Qt::Checked, {3}},
        {"", Qt::PartiallyChecked, {1, 2}},
        {"JA9", Qt::Unchecked, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Cleared so that hits of the search before cannot pass for new ones.
        dialog->ResultRecNo.clear();
        form.CallsEd->setText(QString::fromLatin1(c.call));
        form.DxChk->setCheckState(c.dx);
        form.SaveBtn->click();
        EXPECT_EQ(dialog->ResultRecNo, c.want);
    }
    SearchDialog::ShowResultList = nullptr;
    EXPECT_EQ(shown, 3);
    // The search without hits left the title of the one before it, which had 2.
    EXPECT_EQ(dialog->ResultTitle, QStringLiteral("複合条件検索結果（2件）"));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("該当データがありませんでした"));
    EXPECT_EQ(boxes.captions[0], QStringLiteral("複合条件検索"));
}

TEST_F(DialogTest, InvertedRangeRunsNothing)
{
    dialog->SpinEd[1]->setValue(3);
    dialog->SpinEd[2]->setValue(2);
    // 9 is no record here; seeing it again afterwards shows that the refused search did not touch
    // the earlier hits.
    dialog->ResultRecNo = {9};
    EXPECT_FALSE(dialog->ExecuteCompoundSearch({}, {}, TriState::Any));
    EXPECT_EQ(dialog->ResultRecNo, std::vector<int>{9});
}

TEST_F(DialogTest, OutputWithoutSearchTakesTheRange)
{
    // Output without a search needs a target to write to: button 12, the CSV file, enables
    // Button2, and button 9, list only, disables it.
    dialog->RadioBtn[12]->setChecked(true);
    EXPECT_TRUE(dialog->Button2->isEnabled());
    dialog->SpinEd[1]->setValue(2);
    dialog->Button2Click();
    EXPECT_EQ(dialog->ResultRecNo, (std::vector<int>{2, 3}));
    dialog->RadioBtn[9]->setChecked(true);
    EXPECT_FALSE(dialog->Button2->isEnabled());
}

TEST_F(DialogTest, OutputWithoutSearchRunsTheOutputStepWithoutTheList)
{
    RegisterResultList();
    testsupport::BoxAnswerer boxes;
    boxes.plan = {QMessageBox::Yes, QMessageBox::Ok};
    dialog->RadioBtn[12]->setChecked(true);
    const std::string path = dir + "/range.csv";
    dialog->Edit3->setText(QString::fromStdString(path));
    dialog->Button2Click();
    // Cleared ahead of the assertions, which may leave the test early and would pass the hooks on
    // to the next one.
    SearchDialog::ShowResultList = nullptr;
    SearchDialog::OutputWithoutSearch = nullptr;
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("検索せずに出力しますか？\n\n（CSVファイル）"));
    EXPECT_EQ(boxes.texts[1], QStringLiteral("出力が終了しました（CSV＝3件）"));
    EXPECT_NE(enginetest::readFile(path).find("W1AW"), std::string::npos);
    EXPECT_TRUE(dialog->Button2->isEnabled());
}

TEST_F(DialogTest, MarginsDefinitionFileAndPageAreKept)
{
    mainIni.WriteString("Fukugo", "Lmgn", "15");
    mainIni.WriteString("Fukugo", "LogListDef", "lists/A4.fjp");
    dialog->FormShow();
    EXPECT_EQ(dialog->LmgnEd->value(), 15);
    EXPECT_EQ(dialog->TmgnEd->value(), 0);
    // A relative path gets a folder put in front, an absolute one is used as it is.
    EXPECT_TRUE(dialog->DefinitionPath().endsWith(QStringLiteral("/lists/A4.fjp")));
    dialog->Label2->setText(QStringLiteral("/abs/B5.fjp"));
    EXPECT_EQ(dialog->DefinitionPath(), QStringLiteral("/abs/B5.fjp"));
    dialog->TmgnEd->setValue(-20);
    ASSERT_TRUE(dialog->FormCloseQuery());
    EXPECT_EQ(mainIni.Get("Fukugo", "Tmgn"), "-20");
    EXPECT_EQ(mainIni.Get("Fukugo", "Lmgn"), "15");
    EXPECT_EQ(mainIni.Get("Fukugo", "LogListDef"), "/abs/B5.fjp");
    EXPECT_EQ(mainIni.Get("Fukugo", "URL"), kDefaultEqslUrl);
}

TEST_F(DialogTest, KeywordFormSearchesAndKeepsItsHistory)
{
    // The blank S1 is skipped on loading, so two of the three stored texts reach the combo box.
    mainIni.WriteString("Fukugo", "S0", "Taro");
    mainIni.WriteString("Fukugo", "S1", "   ");
    mainIni.WriteString("Fukugo", "S2", "W1AW");
    mainIni.WriteString("Fukugo", "AndScr", "0");
    testsupport::BoxAnswerer boxes;
    int shown = 0;
    SearchDialog::ShowResultList = [&](SearchDialog&) { ++shown; };
    {
        KeywordForm form(*dialog, mainIni.access);
        ASSERT_EQ(form.Combo1->count(), 2);
        EXPECT_FALSE(form.AndCheck->isChecked());
        struct Case {
            const char* text;
            bool all;
            Qt::CheckState dx;
            std::vector<int> want;
        };
        // Commas part the words; with all set, each word must match the same record. No record is
        // both JA1ABC and W1AW, so the second case is empty. The empty words after 14.050 do not
        // spoil the match.
        const Case cases[] = {
            {"JA1ABC,W1AW", false, Qt::Unchecked, {1, 3}},
            {"JA1ABC,W1AW", true, Qt::Unchecked, {}},
            {"Taro", false, Qt::Checked, {3}},
            {"14.050,,", true, Qt::Unchecked, {2}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            dialog->ResultRecNo.clear();
            form.AndCheck->setChecked(c.all);
            form.DxChk->setCheckState(c.dx);
            form.Combo1->setCurrentText(QString::fromLatin1(c.text));
            form.Combo1Enter();
            EXPECT_EQ(dialog->ResultRecNo, c.want);
        }
        // The latest first, each text once.
        EXPECT_EQ(form.Combo1->itemText(0), QStringLiteral("14.050,,"));
        EXPECT_EQ(form.Combo1->itemText(1), QStringLiteral("Taro"));
        EXPECT_EQ(form.Combo1->itemText(2), QStringLiteral("JA1ABC,W1AW"));
        // Two stored texts and two new ones make four: the repeated search and Taro moved to the
        // front and were not added again.
        EXPECT_EQ(form.Combo1->count(), 4);
    }
    SearchDialog::ShowResultList = nullptr;
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("該当データがありませんでした")});
    EXPECT_EQ(mainIni.Get("Fukugo", "S0"), "14.050,,");
    EXPECT_EQ(mainIni.Get("Fukugo", "S3"), "W1AW");
    EXPECT_EQ(mainIni.Get("Fukugo", "S4"), "");
    EXPECT_EQ(mainIni.Get("Fukugo", "AndScr"), "1");
}

// Esc during a search asks; Yes stops it and the hits so far are shown.
TEST_F(DialogTest, EscStopsTheSearchAndKeepsTheHits)
{
    longLog();
    testsupport::BoxAnswerer boxes;
    boxes.plan = {QMessageBox::Yes};
    // Posted, not sent: the key waits in the queue until the running search handles events. The
    // queue takes ownership of the event and deletes it.
    QCoreApplication::postEvent(dialog.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    std::array<std::string, 14> items;
    items[0] = "JA9";
    EXPECT_TRUE(dialog->ExecuteCompoundSearch(items, {}, TriState::Any));
    SearchDialog::ShowResultList = nullptr;
    ASSERT_FALSE(boxes.texts.isEmpty());
    EXPECT_EQ(boxes.texts[0], QStringLiteral("検索を中断しますか？"));
    EXPECT_EQ(boxes.captions[0], QStringLiteral("複合検索"));
    // Stopped at the first 200-record step: records 4..199.
    EXPECT_EQ(dialog->ResultRecNo.size(), 196u);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(dialog->StopFlag, 1);
}

// Esc typed into the condition form while its search runs: the question
// comes and Yes stops the walk; the form stays for the next search.
TEST_F(DialogTest, EscInTheConditionFormStopsItsSearch)
{
    longLog();
    testsupport::BoxAnswerer boxes;
    boxes.plan = {QMessageBox::Yes};
    dialog->Button1Click();
    InputWindow& form = *dialog->ConditionForm;
    // The form is modal, so the key has to reach a control of the form and not the dialog behind
    // it.
    ASSERT_EQ(QApplication::activeModalWidget(), &form);
    form.CallsEd->setText(QStringLiteral("JA9"));
    // Goes in before the click, because click() runs the search to its end; a key posted later
    // would meet no search to stop.
    QCoreApplication::postEvent(form.CallsEd, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    form.SaveBtn->click();
    SearchDialog::ShowResultList = nullptr;
    ASSERT_FALSE(boxes.texts.isEmpty());
    EXPECT_EQ(boxes.texts[0], QStringLiteral("検索を中断しますか？"));
    EXPECT_EQ(dialog->ResultRecNo.size(), 196u) << "stopped at the first 200-record step";
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(form.isVisible());
    form.close();
}

// One Enter in the keyword form's line runs one search.
TEST_F(DialogTest, OneEnterInTheKeywordFormSearchesOnce)
{
    int shown = 0;
    SearchDialog::ShowResultList = [&](SearchDialog&) { ++shown; };
    {
        KeywordForm form(*dialog, mainIni.access, dialog.get());
        form.show();
        form.Combo1->setCurrentText(QStringLiteral("W1AW"));
        // Keys reach the combo box, which hands them to its line.
        QTest::keyClick(form.Combo1, Qt::Key_Return);
        // A count of 2 would mean that the combo box and its line had each started a search.
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(dialog->ResultRecNo, std::vector<int>{3});
        form.SearchBtn->click();
        EXPECT_EQ(shown, 2);
    }
    SearchDialog::ShowResultList = nullptr;
}

// Esc closes the dialog as its close box does: target, position and the
// ADIF start of the next export are kept.
TEST_F(DialogTest, EscClosingKeepsTheSettings)
{
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->RadioBtn[14]->setChecked(true);
    dialog->AdifTopNext = 302;
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(mainIni.Get("Fukugo", "AdifTop"), "302");
    EXPECT_EQ(mainIni.Get("Fukugo", "Check"), std::to_string(dialog->ReadSearchOptions()));
    EXPECT_EQ(mainIni.Get("Fukugo", "XY"), std::to_string(dialog->x()) + "," + std::to_string(dialog->y()));
}

// The output file starts as the data folder's "LogList".
TEST_F(DialogTest, OutputFileStartsInTheDataFolder)
{
    EXPECT_EQ(dialog->Edit3->text(), QString::fromStdString(dir) + QStringLiteral("/LogList"));
    mainIni.WriteString("Fukugo", "LogList", "/tmp/mine.csv");
    // With no LogList stored the default was used; the second FormShow() reads the stored path,
    // which wins.
    dialog->FormShow();
    EXPECT_EQ(dialog->Edit3->text(), QStringLiteral("/tmp/mine.csv"));
}

// Reopened three times, each dialog comes back where it was closed, its
// frame as x() and y() read it.
TEST_F(DialogTest, DialogsReopenWhereTheyWere)
{
    // make builds a new window each round, so a position can only survive through the settings
    // kept when Esc closes it.
    const auto reopen = [&](auto make, const QPoint& at) {
        std::vector<QPoint> seen;
        for (int round = 0; round < 3; ++round) {
            auto w = make();
            w->show();
            if (!QTest::qWaitForWindowExposed(w.get()))
                ADD_FAILURE() << "not shown";
            if (round == 0)
                w->move(at);
            // The first round waits for the place it was moved to, later ones for the place of the
            // round before. A shift by the frame would add up from round to round and show in the
            // final comparison with at.
            const QPoint want = seen.empty() ? at : seen.back();
            // A move may take effect late, so this waits up to 2 seconds; pos() is recorded even
            // if it never matches.
            static_cast<void>(QTest::qWaitFor([&] { return w->pos() == want; }, 2000)); // compared below
            seen.push_back(w->pos());
            QTest::keyClick(w.get(), Qt::Key_Escape);
        }
        return seen;
    };
    const QPoint at(120, 140);
    const auto dialogs = reopen([&] { return std::make_unique<SearchDialog>(*block, mainIni.access); }, at);
    EXPECT_EQ(dialogs, std::vector<QPoint>(3, at));
    dialog->ResultRecNo = {1, 2};
    const auto lists = reopen([&] { return std::make_unique<ResultList>(*block, *dialog); }, at);
    EXPECT_EQ(lists, std::vector<QPoint>(3, at));
}

// The end of the session (what SIGTERM starts) while the search dialog is
// up over the main window: the dialog keeps its settings and the program's
// loop ends. (In this process: a forked child could not paint, Qt's raster
// threads stay with the parent.)
class SearchEndTest : public gridtest::GridTest { };

TEST_F(SearchEndTest, EndOfSessionWithTheSearchDialogUpEndsTheProgram)
{
    makeLog(3);
    start();
    RegisterSearchTools();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (qobject_cast<SearchDialog*>(QApplication::activeModalWidget())) {
            // Stopped first, so that the timer does not fire again while the end of the session
            // runs.
            poll.stop();
            TheMainWindow->WMQueryEndSession();
        }
    });
    poll.start(1);
    // A loop that never ends fails the test instead of hanging it.
    QTimer guard;
    guard.setSingleShot(true);
    // 20 seconds without an end give exit code 2, which the check for 0 reports.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(20000);
    // Queued so that the dialog opens inside exec(); the end of the session must then end both the
    // dialog's own loop and the program's.
    QTimer::singleShot(0, [] { MainWindow::KF1Click(); });
    EXPECT_EQ(QApplication::exec(), 0) << "the loop did not end";
    EXPECT_FALSE(main->isVisible()) << "main window still up";
    // XY is written when the search dialog closes, so its presence shows that the dialog went
    // through its normal close and was not just dropped.
    EXPECT_FALSE(main->MainAccess->ReadString("Fukugo", "XY", "").empty()) << "settings not kept";
}

} // namespace
