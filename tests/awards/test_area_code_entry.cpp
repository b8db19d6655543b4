// The area-code entry dialog driven by key events, on the test master and
// a real input window; the DX lookup filling an input window.
#include "awards/AreaCodeEntry.h"
#include "tests/awards/AwardsFixture.h"

#include "core/EnvSettings.h"
#include "core/MainWindow.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "core/TempIni.h"
#include "core/test_input_window_fixture.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include "awards/MasterViewer.h"
#include "core/AboutBox.h"

#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace awardstest;

namespace {

// Answers every message box that comes up while it lives.
using Boxes = inputtest::BoxWatch;

// The dialog tests queue key presses and clicks first and then call InputJccCode, whose modal
// event loop runs them; afterwards they check the return value, the inout string and the fields of
// a real input window. A return of 0 means that a row was taken, 1 that the entry ended without
// one. The fixture holds one log, one window in slot 0 and one dialog. The globals LOG and
// InputWindows refer to them as well, so both are set before the dialog is built and cleared again
// after every test.
class AreaCodeEntryTest : public MasterLogTest {
protected:
    // In the flags of the two added records the reading takes two bytes of CP932: "7シ8" is class
    // '7', the reading シ and the area digit 8, four bytes in all. The '*' in front of a name marks
    // an area that has vanished.
    void SetUp() override
    {
        MasterLogTest::SetUp();
        // An ASSERT or skip in the base SetUp returns from that function only, so it has to be
        // asked for here before block is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // A town with a reading and a vanished village.
        ASSERT_EQ(testdata::AppendMasterRecords(
                      *block,
                      {
                          testdata::MakeMasterRecord("01001A", cp932::fromUtf8("白糠町"), cp932::fromUtf8("7シ8")),
                          testdata::MakeMasterRecord("01001B", cp932::fromUtf8("*音別村"), cp932::fromUtf8("8オ8")),
                      }),
                  0);
        CopyLogContext(*block, LOG);
        window = std::make_unique<InputWindow>(0, inputIni, mainIni);
        InputWindows[0] = window.get();
        QFile::link(QString::fromStdString(sharedData("CTY.DAT")), programDir.filePath(QStringLiteral("CTY.DAT")));
        // Built last: the constructor looks for CTY.DAT in programDir and settles CtyDatPath, so
        // the link must already be there.
        jcc = std::make_unique<AreaCodeEntry>(*block, mainIni, programDir.path());
    }
    // GoogleTest calls this even when SetUp stopped early, so each step also works on pointers
    // that were never filled. The dialog goes before the window and the log it works on, and the
    // slot in InputWindows is emptied before its window is deleted, so that it never points to a
    // dead one.
    void TearDown() override
    {
        jcc.reset();
        InputWindows[0] = nullptr;
        window.reset();
        std::memset(&LOG, 0, sizeof LOG);
        MasterLogTest::TearDown();
    }
    // Runs steps while the dialog is modal.
    static void whileShown(std::function<void()> steps) { QTimer::singleShot(0, std::move(steps)); }
    // The raw text of the Code field. A pick in the dialog leaves it blank-padded to six
    // characters ("1002  "), while the DX lookup writes four ("500A").
    QString code() const { return window->CodeEd->text(); }

    // Members are destroyed in reverse order, so the ini files and the directory that jcc was
    // given outlive it even without TearDown.
    TempIni inputIni, mainIni;
    QTemporaryDir programDir;
    std::unique_ptr<InputWindow> window;
    std::unique_ptr<AreaCodeEntry> jcc;
};

} // namespace

// RegisterCountryFileNote puts a function into the static AboutBox::CountryFilePath. It asks for
// the dialog's path at each call, which is why the answer turns empty once jcc is gone.
TEST_F(AreaCodeEntryTest, TheAboutBoxNamesTheCountryFileItRead)
{
    RegisterCountryFileNote();
    ASSERT_TRUE(AboutBox::CountryFilePath);
    EXPECT_EQ(AboutBox::CountryFilePath(), programDir.filePath(QStringLiteral("CTY.DAT")));
    jcc.reset();
    EXPECT_TRUE(AboutBox::CountryFilePath().isEmpty()) << "no window, no file";
    // The hook is static and would otherwise stay set for the tests that follow.
    AboutBox::CountryFilePath = nullptr;
}

// No steps are queued here, because neither call gets as far as the modal dialog. The "x" in inout
// shows that a cancelled entry leaves the caller's text alone.
TEST_F(AreaCodeEntryTest, UnknownCodeShowsTheMessageAndIsCancelled)
{
    Boxes boxes;
    boxes.answer = QMessageBox::Ok;
    std::string inout = "x";
    EXPECT_EQ(jcc->InputJccCode("9998", 34, inout, "", 0), 1);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("該当データがありません"));
    EXPECT_EQ(boxes.captions[0], QString::fromStdString(dataPath));
    EXPECT_EQ(inout, "x");
    // A window that cannot take a code shows nothing, and says so.
    window->setEnabled(false);
    EXPECT_EQ(jcc->InputJccCode("1002", 34, inout, "", 0), 1);
    EXPECT_EQ(boxes.texts.size(), 1u);
}

// The master holds the special wards twice, as 100101 and up and as the cities 1051 and up. Taking
// the row 1051 must write 100101, the ward's own code, both to the window and to inout.
TEST_F(AreaCodeEntryTest, PickingTheWardCityCopyWritesTheWardCode)
{
    // The steps have to be queued before InputJccCode, which blocks until the dialog closes. The
    // last key takes a row and so closes it; without such a key the call would not return.
    whileShown([&] {
        EXPECT_NE(jcc->Rows[0].Code.substr(0, 4), "1051"); // hidden while the filters are on
        jcc->StarBtn->click();
        EXPECT_EQ(jcc->Rows[0].Code.substr(0, 4), "1051");
        QTest::keyClick(jcc->JccGrid, Qt::Key_Slash);
    });
    std::string inout;
    EXPECT_EQ(jcc->InputJccCode("1051", 34, inout, "", 0), 0);
    EXPECT_EQ(code(), QStringLiteral("100101"));
    EXPECT_EQ(window->QthEd->text(), QStringLiteral("千代田区"));
    EXPECT_EQ(inout, "100101");
    EXPECT_FALSE(window->DxChk->isChecked());
}

// With "1" as its fourth argument the dialog opens on area 1. Two digits in KenEd are taken as a
// prefecture: Kind goes from 36 to 35 and the list starts at that prefecture's first city, 1001.
TEST_F(AreaCodeEntryTest, PrefectureCodeInKenEd)
{
    whileShown([&] {
        EXPECT_EQ(jcc->windowTitle(), QStringLiteral("1エリア<市>"));
        EXPECT_TRUE(jcc->KenLbl2->text().contains(QStringLiteral("10東京都, 11神奈川")));
        jcc->KenEd->setFocus();
        QTest::keyClicks(jcc->KenEd, QStringLiteral("10"));
        QTest::keyClick(jcc->KenEd, Qt::Key_Return);
        EXPECT_EQ(jcc->Kind, 35);
        EXPECT_EQ(jcc->Rows[0].Code, "1001  ");
        QTest::keyClick(jcc->JccGrid, Qt::Key_0); // the second row
    });
    std::string inout;
    EXPECT_EQ(jcc->InputJccCode("", 36, inout, "1", 0), 0);
    EXPECT_EQ(code(), QStringLiteral("1002  "));
}

// The master name has the form "<entity> [<prefix>]", yet QTH must read just "Hawaii", so the
// bracketed prefix is dropped when the row is taken. Index 3 of the code is the 'A' that ends DX
// codes such as "500A".
TEST_F(AreaCodeEntryTest, DxPrefixInHedEd)
{
    whileShown([&] {
        EXPECT_EQ(jcc->windowTitle(), QStringLiteral("DXCC Entity"));
        EXPECT_FALSE(jcc->KenEd->isVisible());
        EXPECT_EQ(jcc->Panel1->text(), QStringLiteral("ＦＢ  ＤＸ！"));
        QTest::keyClicks(jcc->HedEd, QStringLiteral("kh6"));
        EXPECT_EQ(jcc->HedEd->text(), QStringLiteral("KH6"));
        QTest::keyClick(jcc->HedEd, Qt::Key_Return);
        QTest::keyClick(jcc->JccGrid, Qt::Key_Return);
    });
    std::string inout;
    EXPECT_EQ(jcc->InputJccCode("", 36, inout, "", 5), 0);
    EXPECT_EQ(window->QthEd->text(), QStringLiteral("Hawaii"));
    EXPECT_EQ(code().size(), 6);
    EXPECT_EQ(code()[3], QLatin1Char('A'));
    EXPECT_TRUE(window->DxChk->isChecked());
}

// A negative last argument stands for a caller without an input window. The result then travels in
// inout alone, as the code without its padding, a tab and the name in CP932, hence the conversion
// before comparing.
TEST_F(AreaCodeEntryTest, WithoutAWindowTheNameComesBackAfterATab)
{
    whileShown([&] {
        jcc->KenEd->setFocus();
        QTest::keyClicks(jcc->KenEd, QStringLiteral("1002"));
        QTest::keyClick(jcc->KenEd, Qt::Key_Return);
        QTest::keyClick(jcc->JccGrid, Qt::Key_Slash);
    });
    std::string inout;
    EXPECT_EQ(jcc->InputJccCode("", 36, inout, "", -3), 0);
    EXPECT_EQ(fromCp932(inout), QStringLiteral("1002\t八王子市"));
    EXPECT_TRUE(code().isEmpty()); // no input window was touched
}

TEST_F(AreaCodeEntryTest, ReadingSearchAndTheWkdCfmNote)
{
    // The note names a band, so the window needs a frequency before the row is taken.
    window->FreqEd->setText(QStringLiteral("7.0"));
    whileShown([&] {
        QTest::keyClick(jcc->HedEd, Qt::Key_PageDown); // city -> county
        QTest::keyClick(jcc->HedEd, Qt::Key_PageDown); // -> ward
        QTest::keyClick(jcc->HedEd, Qt::Key_PageDown); // -> town
        EXPECT_EQ(jcc->ClassSel, 3);
        // Ctrl with a digit changes the area while the class stays on towns. The search for シ then
        // finds the town that SetUp added under area 8.
        QTest::keyClick(jcc->HedEd, Qt::Key_8, Qt::ControlModifier);
        EXPECT_EQ(jcc->windowTitle(), QStringLiteral("8エリア<町>"));
        jcc->HedEd->setText(QStringLiteral("シ"));
        QTest::keyClick(jcc->HedEd, Qt::Key_Return);
        EXPECT_EQ(jcc->Rows[0].Code, "01001A");
        QTest::keyClick(jcc->JccGrid, Qt::Key_Slash);
    });
    std::string inout;
    EXPECT_EQ(jcc->InputJccCode("", 36, inout, "", 0), 0);
    EXPECT_EQ(code(), QStringLiteral("01001A"));
    // Neither the town nor its county is worked on 7 MHz: the county is named.
    EXPECT_EQ(window->FirstLbl->text(), QStringLiteral("7.0MHz：01001 Wkd/Cfm情報なし"));
}

TEST_F(AreaCodeEntryTest, FiltersThatHideEverythingStillReturn)
{
    // A log whose areas have all vanished: with the box checked no row passes.
    QTemporaryDir d;
    // This test needs a log of its own, since the shared master has areas that pass the filters.
    // The QSO table is created first, then NubrixOpen opens the log on a zeroed block.
    QsoTableLayout layout{};
    const int w[8] = {3, 3, 7, 4, 12, 28, 54, 54};
    for (int k = 0; k < 8; ++k)
        layout.Field[k].Width = w[k];
    ASSERT_EQ(dbf_create(d.filePath(QStringLiteral("V.qdb")).toUtf8().constData(), &layout), 0);
    auto vanished = std::make_unique<LogBlock>();
    std::memset(vanished.get(), 0, sizeof(LogBlock));
    ASSERT_EQ(NubrixOpen(nullptr, vanished.get(), d.filePath(QStringLiteral("V.MST")).toUtf8().constData(), 33), 0);
    // The '*' hides 1002 and 1003, and 1051 is one of the old ward cities that the filters hide as
    // well, so nothing is left to show.
    ASSERT_EQ(testdata::AppendMasterRecords(*vanished,
                                            {testdata::MakeMasterRecord("1002", "*a", "4  1"),
                                             testdata::MakeMasterRecord("1003", "*b", "4  1"),
                                             testdata::MakeMasterRecord("1051", "c", "4  1")}),
              0);
    {
        // Written before the dialog is constructed, because the box is already checked when it
        // first appears. The inner scope ends the dialog's life before NubrixClose closes the log
        // it refers to.
        mainIni.WriteString("Config", "JccgPos", "9,9,580,53,220,37,98,1,21"); // the box checked
        AreaCodeEntry j(*vanished, mainIni, programDir.path());
        whileShown([&] {
            EXPECT_TRUE(j.CheckBox1->isChecked());
            // RecNo 0 marks a row without a record. The keys that follow move through a list made
            // only of such rows, and a search for the next visible row that had no end would hang
            // the test here.
            for (const auto& r : j.Rows)
                EXPECT_EQ(r.RecNo, 0);
            QTest::keyClick(j.JccGrid, Qt::Key_Down);
            QTest::keyClick(j.JccGrid, Qt::Key_Up);
            QTest::keyClick(j.JccGrid, Qt::Key_PageDown);
            QTest::keyClick(j.JccGrid, Qt::Key_Escape);
        });
        std::string inout;
        EXPECT_EQ(j.InputJccCode("1002", 34, inout, "", 0), 1);
    }
    NubrixClose(vanished.get(), 5);
}

// The three calls cover a prefix before the slash that decides over the home call, small letters,
// and a single callsign listed under another entity than its prefix suggests.
TEST_F(AreaCodeEntryTest, DxLookupFillsTheWindow)
{
    Boxes boxes;
    boxes.answer = QMessageBox::Ok;
    const struct {
        const char* call;
        const char* qth;
    } cases[] = {
        {"KH6/JA1ABC", "Hawaii"},
        {"ja1abc", "Japan"},
        {"8J1RL", "Antarctica"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        window->CallsEd->setText(QString::fromLatin1(c.call));
        jcc->FindDxEntity(0);
        EXPECT_EQ(window->QthEd->text(), QString::fromLatin1(c.qth));
        EXPECT_EQ(code().size(), 4);
        EXPECT_EQ(code()[3], QLatin1Char('A'));
    }
    // Nothing found: the message, and Cancel clears QTH and Code.
    window->CallsEd->setText(QStringLiteral("Q"));
    // OK keeps what the previous lookup wrote, so Code still holds the entity of 8J1RL; only
    // Cancel empties both fields.
    jcc->FindDxEntity(0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("Q は、")));
    EXPECT_TRUE(boxes.texts[0].contains(jcc->CtyDatPath));
    EXPECT_FALSE(code().isEmpty());
    boxes.answer = QMessageBox::Cancel;
    jcc->FindDxEntity(0);
    EXPECT_TRUE(code().isEmpty());
    EXPECT_TRUE(window->QthEd->text().isEmpty());
    // Turned off by the copy-data command: nothing happens.
    jcc->SetLookupDisabled(true);
    window->CallsEd->setText(QStringLiteral("JA1ABC"));
    // Code was emptied just before, so an empty field now shows that the lookup wrote nothing for
    // a call it would otherwise find.
    jcc->FindDxEntity(0);
    EXPECT_TRUE(code().isEmpty());
    // A country file under 10 lines: the lookup never runs nor speaks.
    QTemporaryDir other;
    enginetest::writeFile(other.filePath(QStringLiteral("CTY.DAT")).toStdString(), "Japan: 1: 2:\r\n  JA;\r\n");
    AreaCodeEntry off(*block, mainIni, other.path());
    EXPECT_TRUE(off.CtyDatPath.isEmpty());
    window->CallsEd->setText(QStringLiteral("Q"));
    off.FindDxEntity(0);
    // The two boxes are those for OK and Cancel above. Neither the disabled lookup nor the dialog
    // without a country file has added one.
    EXPECT_EQ(boxes.texts.size(), 2u);
}

namespace {

// The kilometres of a bearing text ("方位:92度 6171km"); -1 when there are none.
long kmOf(const QString& text)
{
    // Cuts out what stands between the two marks: "方位:92度 6171km" gives " 6171", trimmed to 6171.
    // An empty label has no marks and yields -1, which fails the lower bound of the checks.
    const qsizetype at = text.indexOf(QStringLiteral("度"));
    const qsizetype end = text.indexOf(QStringLiteral("km"));
    if (at < 0 || end < 0)
        return -1;
    return text.mid(at + 1, end - at - 1).trimmed().toDouble();
}

// Bearing settings of the program, put back when the test ends.
struct BearingSettings {
    // The initializers of these members run before the constructor body, so they keep the old
    // values before the body overwrites them.
    bool k22 = TheEnvSettings.KSet22, k23 = TheEnvSettings.KSet23;
    decltype(TheEnvSettings.Glid) glid = TheEnvSettings.Glid;
    BearingSettings()
    {
        TheEnvSettings.KSet22 = true;
        TheEnvSettings.KSet23 = false;
        TheEnvSettings.Glid = {139, 41, 0, 35, 41, 0, 1}; // home in Tokyo
    }
    ~BearingSettings()
    {
        TheEnvSettings.KSet22 = k22;
        TheEnvSettings.KSet23 = k23;
        TheEnvSettings.Glid = glid;
    }
};

} // namespace

// The order matters: Hawaii fills the label first, so that the domestic area, which has no
// position, has something to clear, and the DX lookup then has to fill it again.
TEST_F(AreaCodeEntryTest, PickingAnAreaShowsItsBearingAndDistance)
{
    BearingSettings settings;
    // Hawaii lies about 6,200 km east of Tokyo; a position read with the
    // wrong side of Greenwich would put it near 2,400 km.
    whileShown([&] {
        QTest::keyClicks(jcc->HedEd, QStringLiteral("KH6"));
        QTest::keyClick(jcc->HedEd, Qt::Key_Return);
        QTest::keyClick(jcc->JccGrid, Qt::Key_Return);
    });
    std::string inout;
    ASSERT_EQ(jcc->InputJccCode("", 36, inout, "", 5), 0);
    EXPECT_TRUE(window->IchiLbl->text().startsWith(QStringLiteral("方位:"))) << window->IchiLbl->text().toStdString();
    EXPECT_GT(kmOf(window->IchiLbl->text()), 6000);
    EXPECT_LT(kmOf(window->IchiLbl->text()), 6400);

    // A domestic area of the test master has no position: the display empties.
    whileShown([&] { QTest::keyClick(jcc->JccGrid, Qt::Key_Slash); });
    ASSERT_EQ(jcc->InputJccCode("1002", 34, inout, "", 0), 0);
    EXPECT_TRUE(window->IchiLbl->text().isEmpty());

    // The DX lookup shows the entity's position the same way.
    window->CallsEd->setText(QStringLiteral("KH6/JA1ABC"));
    jcc->FindDxEntity(0);
    EXPECT_GT(kmOf(window->IchiLbl->text()), 6000);
    EXPECT_LT(kmOf(window->IchiLbl->text()), 6400);
}

// The item Code1 belongs to DX[2], the county entry, because DX[0] is the DX class and DX[1] the
// city. The shortcut is changed between two showings to prove that it is copied each time the
// dialog opens, not once in the constructor.
TEST_F(AreaCodeEntryTest, ClassItemsFollowTheInputWindowsCodeItems)
{
    window->Item("Code1")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F3));
    whileShown([&] { QTest::keyClick(jcc->HedEd, Qt::Key_Escape); });
    std::string inout;
    EXPECT_EQ(jcc->InputJccCode("", 36, inout, "", 0), 1);
    const char* const want[6] = {"<DX>コード入力", "<市>コード入力", "<郡>コード入力",
                                 "<区>コード入力", "<町>コード入力", "<村>コード入力"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(jcc->DX[std::size_t(i)]->text(), QString::fromUtf8(want[i])) << i;
    EXPECT_EQ(jcc->DX[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F3));
    // The shortcut keys follow at every showing.
    window->Item("Code1")->setShortcut(QKeySequence(Qt::Key_F11));
    whileShown([&] { QTest::keyClick(jcc->HedEd, Qt::Key_Escape); });
    jcc->InputJccCode("", 36, inout, "", 0);
    EXPECT_EQ(jcc->DX[2]->shortcut(), QKeySequence(Qt::Key_F11));
}
