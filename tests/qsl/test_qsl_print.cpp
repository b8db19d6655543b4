// The QSL card print window offscreen over engine-made logs: runs into PDF
// files read back by pdftotext, marks in the log and the mirror read back
// by python3-dbfread, the final question, interrupt, documents, browse,
// the check list, #MaxCall, the member check and the settings.
#include "engine/EngineFixture.h"

#include "QslTestTools.h"

#include "core/LookupRules.h"
#include "core/MainWindow.h"
#include "core/SettingsStore.h"
#include "online/HttpClient.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"
#include "qsl/QslCheckList.h"
#include "qsl/QslPrintWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QtTest/QTest>

#include <deque>
#include <filesystem>

using namespace nubrix;
using namespace qsltest;

namespace {

// The window takes this list of domestic call prefixes as one comma-separated string. K1ABC
// matches none of them, so the tests that need a foreign station use that call.
constexpr const char* kPrefixes = "JA,JD,JE,JF,JG,JH,JI,JJ,JK,JL,JM,JN,JO,JP,JQ,JR,JS,7J,7K,7L,7M,7N,8J,8K,8M,8N";

// The @ before the callsign is there for printed(), which searches the PDF text for it; a card
// definition without the @ would read back as an empty list.
constexpr const char* kCard = "#FontName=\"DejaVu Sans\"\r\n#Print 100,100,\"@!cp\"\r\n";

QString q(const std::string& s) { return QString::fromStdString(s); }

// Each test appends QSOs, writes a card definition, builds the window with makeForm(), ticks its
// boxes and clicks Button1. Results are then read from outside the program, from the PDF text and
// the table file, and compared with what the window says of itself. Records must be added before
// makeForm(), which takes the end of the range from the record count.
class QslPrintTest : public enginetest::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        SetScreenDpi(96);
        // The settings live in the test's own directory, so runs of other tests can't colour the
        // boxes.
        ini = std::make_unique<SettingsStore>(q(dir + "/Nubrix.ini"), false);
    }
    void TearDown() override
    {
        // The window goes first because it holds raw pointers to ini, mirror, mirrorOn, members
        // and the log block. Several of these are declared after form and would be destroyed
        // before it if the members were left to their normal order.
        form.reset();
        ini.reset();
        // The handle starts zeroed, so a test that never called openMirror() has nothing to close
        // here.
        if (mirror.FileHandle > 0)
            dbf_close(&mirror);
        SetScreenDpi(0);
        EngineTest::TearDown();
    }
    // Record numbers follow the order of the calls, starting at 1. The QSL field is three
    // characters wide and the second one carries the sent mark: "J  " is unsent, "J* " is sent.
    // The dx flag is set by hand and isn't worked out from the callsign.
    void add(const std::string& call, const std::string& qsl = "J  ", bool dx = false, const std::string& remarks = "")
    {
        enginetest::fillQso(*block, call, "26/04/07", "09:05J", "1001", "7.026", remarks);
        enginetest::setText(block->Qso.QSL, qsl);
        block->Qso.Flags = dx ? kFlagDx : 0;
        int answer = 0;
        ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
    }
    // Writes the definition as CP932 bytes, replacing any earlier one, so a test can change the
    // card between two runs by calling this again.
    void def(const char* utf8)
    {
        QFile f(q(dir + "/card.qsl"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(toCp932Bytes(QString::fromUtf8(utf8)));
    }
    // The mirror: a copy of the table as it is now, open.
    void openMirror()
    {
        // The copy is made from the file on disk, so the appended records have to be flushed first
        // or the mirror would lack them.
        ASSERT_EQ(ZVK_flush(block.get()), 0);
        std::filesystem::copy_file(block->QsoPath, dir + "/MIRROR.qdb");
        ASSERT_EQ(dbf_open((dir + "/MIRROR.qdb").c_str(), &mirror), 0);
        mirrorOn = true;
    }
    // Builds the window and puts test hooks in place of dialogs, viewer and printer. It may be
    // called again after form.reset(), as the settings test does.
    void makeForm()
    {
        form = std::make_unique<QslPrintWindow>(nullptr, ini.get());
        QslPrintWindow& f = *form;
        // With Quiet set no message box waits for a click; the tests read the texts from Messages,
        // which holds CP932 strings.
        f.Quiet = true;
        f.State_.Log = block.get();
        f.ProgramDir = q(dir);
        f.State_.ProgramDir = q(dir);
        // The window keeps a pointer to the fixture's list, so a test can change members later and
        // call Timer1Timer() to have it looked at again.
        f.Members = &members;
        f.Prefixes = kPrefixes;
        f.Mirror = &mirror;
        f.MirrorOn = &mirrorOn;
        f.OpenExclusionList = [this](const QString& p) { opened << p; };
        // Stands in for the question about the last card printed. The number offered is recorded
        // before the answer is chosen, so proposed counts cancelled questions too. Answers are
        // taken from the front of the queue; an empty queue or "<cancel>" counts as a cancel.
        f.AskLastPrinted = [this](std::string& text) {
            proposed.push_back(text);
            if (answers.empty())
                return false;
            const std::string a = answers.front();
            answers.pop_front();
            if (a == "<cancel>")
                return false;
            text = a;
            return true;
        };
        // Showing the form loads the boxes from the settings, so the definition name and the range
        // are typed in afterwards; set earlier, they could be overwritten.
        f.FormShow(false);
        f.FormActivate();
        f.DefCmb->setEditText(QStringLiteral("card.qsl"));
        // Output goes to a PDF file, so no printer is needed and the cards can be read back as
        // text.
        f.Printer.setOutputFormat(QPrinter::PdfFormat);
        f.Printer.setResolution(150);
        f.Printer.setOutputFileName(q(dir + "/out.pdf"));
        f.Edit1->setText(QStringLiteral("1"));
        // The range covers the whole log: with four records Edit1 holds 1 and Edit2 holds 4.
        f.Edit2->setText(QString::number(block->RecordCount()));
    }
    // Callsigns printed, in the order pdftotext reads them.
    QStringList printed(const QString& pdf)
    {
        bool ok = false;
        const QString t = QString::fromUtf8(tool("pdftotext", {"-layout", pdf, "-"}, &ok));
        QStringList calls;
        // Takes what follows the @ up to the next blank, so "@JA1ABC/3" gives JA1ABC/3 with its
        // portable suffix.
        for (const auto& m : QRegularExpression(QStringLiteral("@(\\S+)")).globalMatch(t))
            calls << m.captured(1);
        return calls;
    }
    // "recno:QSL" of every record of a table, read by dbfread.
    std::string marks(const std::string& table)
    {
        // The raw mode returns bytes, hence the decoding. CALL loses its padding but QSL keeps all
        // three characters, so an unsent record followed by another reads "JA1AAA:J   JA1BBB", two
        // blanks of the field and one from the join. The final trim removes the padding of the
        // last record, which therefore ends in a bare "J".
        const std::string script = "import sys\nfrom dbfread import DBF\n"
                                   "print(' '.join('%s:%s' % (r['CALL'].rstrip().decode(), r['QSL'].decode()) for r in "
                                   "DBF(sys.argv[1], raw=True)))\n";
        enginetest::writeFile(dir + "/marks.py", script);
        bool ok = false;
        return tool("/usr/bin/python3", {q(dir + "/marks.py"), q(table)}, &ok).trimmed().toStdString();
    }
    std::string logMarks()
    {
        // Python reads the file and not the engine's memory, so marks just written must be flushed
        // before it looks.
        EXPECT_EQ(ZVK_flush(block.get()), 0);
        return marks(block->QsoPath);
    }
    // Four QSOs, the simple card, a continuous run in entry order.
    void fourCardsInEntryOrder()
    {
        for (const char* c : {"JA1AAA", "JA1BBB", "JA1CCC", "JA1DDD"})
            add(c);
        def(kCard);
        makeForm();
        // QslC[2] makes the run continuous; without it Button1Click() starts browsing card by
        // card. jButton[3] keeps the order of the records, while jButton[1] sorts for the bureau.
        form->QslC[2]->setChecked(true);
        form->jButton[3]->setChecked(true);
    }
    static bool tools() { return have("pdftotext") && have("pdfinfo") && QFile::exists("/usr/bin/python3"); }

    std::unique_ptr<SettingsStore> ini;
    std::unique_ptr<QslPrintWindow> form;
    QStringList members;
    DbfHandle mirror{};
    bool mirrorOn = false;
    // Replies for AskLastPrinted, used up from the front; a test refills the queue before each run
    // that should be confirmed.
    std::deque<std::string> answers;
    std::vector<std::string> proposed;
    // Paths the window wanted to show to the user; they are collected here and no viewer is
    // started.
    QStringList opened;
};

} // namespace

// The order of printing differs from the order of the records here. The cards come out as records
// 2, 6, 1, 5 and 4, with the foreign station last and record 3 left out as sent already.
TEST_F(QslPrintTest, ContinuousRunPrintsUnsentInBureauOrderAndMarksUpToTheConfirmedCard)
{
    if (!tools())
        GTEST_SKIP() << "poppler-utils or python3 missing";
    add("JH9XYZ");
    add("JA1ABC");
    add("JA2SENT", "J* ");
    add("K1ABC", "J  ", true);
    add("JA0AAA");
    add("JA1ABC/3");
    openMirror();
    def(kCard);
    makeForm();
    form->QslC[2]->setChecked(true);
    form->QslC[3]->setChecked(true);
    form->jButton[1]->setChecked(true);
    // The empty text and "abc" are refused and the question comes back, which is why three
    // proposals are expected below.
    answers = {"", "abc", "6"}; // asked again until a number comes
    form->Button1Click();
    EXPECT_EQ(printed(q(dir + "/out.pdf")), QStringList({"JA1ABC", "JA1ABC/3", "JH9XYZ", "JA0AAA", "K1ABC"}));
    ASSERT_EQ(proposed.size(), 3u);
    EXPECT_EQ(proposed[0], "4"); // the last card printed
    // Marked up to record 6 in print order: JA1ABC, JA1ABC/3.
    EXPECT_EQ(logMarks(), "JH9XYZ:J   JA1ABC:J*  JA2SENT:J*  K1ABC:J   JA0AAA:J   JA1ABC/3:J*");
    // The mirror must carry the same marks as the log, record for record.
    EXPECT_EQ(marks(dir + "/MIRROR.qdb"), logMarks());
    // The next start is the confirmed record plus one, 6 + 1 = 7, even though records 1, 4 and 5
    // were printed and remain unmarked.
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("7"));
}

TEST_F(QslPrintTest, FinalAnswerCancelledOrBeyondTheLast)
{
    if (!tools())
        GTEST_SKIP() << "poppler-utils or python3 missing";
    add("JA1AAA");
    add("JA1BBB");
    add("JA1CCC");
    def(kCard);
    makeForm();
    form->QslC[2]->setChecked(true);
    form->jButton[3]->setChecked(true);
    // Starting at record 2 leaves JA1AAA out of both runs, so its missing mark shows that marking
    // keeps to the printed cards.
    form->Edit1->setText(QStringLiteral("2"));
    answers = {"<cancel>"};
    form->Button1Click();
    EXPECT_EQ(printed(q(dir + "/out.pdf")), QStringList({"JA1BBB", "JA1CCC"}));
    // The cards are on paper by the time the question is asked; cancelling it only withholds the
    // marks.
    EXPECT_EQ(logMarks(), "JA1AAA:J   JA1BBB:J   JA1CCC:J");
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("2")) << "a cancelled question keeps the start";
    answers = {"99"}; // beyond the last: every printed QSO
    form->Button1Click();
    EXPECT_EQ(logMarks(), "JA1AAA:J   JA1BBB:J*  JA1CCC:J*");
    // The start follows the last printed record, 3 + 1 = 4, and not the typed 99.
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("4"));
    // An empty mark character writes nothing.
    form->Edit3->setText(QString());
    form->Edit1->setText(QStringLiteral("1"));
    // Answer 3 would cover record 1 as well, so JA1AAA staying unmarked is due to the empty Edit3
    // alone.
    answers = {"3"};
    form->Button1Click();
    EXPECT_EQ(logMarks(), "JA1AAA:J   JA1BBB:J*  JA1CCC:J*");
}

// Without QslC[2] the run stays open after Button1Click() returns and is driven by Button6Click():
// 0 prints the shown card and moves on, 1 goes forward, 2 goes back. The answers queue stays
// empty, so the mark can't come from a confirmed question.
TEST_F(QslPrintTest, BrowsePrintsTheShownCardAndMarksAtOnce)
{
    if (!tools())
        GTEST_SKIP() << "poppler-utils or python3 missing";
    add("JA1AAA");
    add("JA1BBB", "J* ");
    add("JA1CCC");
    add("JA1DDD");
    openMirror();
    def(kCard);
    makeForm();
    // QslC[3] leaves out records that carry the sent mark, so stepping forward from record 1 lands
    // on 3 and skips 2.
    form->QslC[3]->setChecked(true);
    form->jButton[3]->setChecked(true);
    form->Button1Click();
    ASSERT_TRUE(form->State_.Running);
    EXPECT_TRUE(form->Label4->text().startsWith(QStringLiteral("No1 ")));
    EXPECT_EQ(form->Button1->text(), QString::fromUtf8("中断(&Z)"));
    form->Button6Click(1); // next: JA1BBB is sent already
    EXPECT_TRUE(form->Label4->text().startsWith(QStringLiteral("No3 ")));
    form->Button6Click(2); // back to the first
    EXPECT_TRUE(form->Label4->text().startsWith(QStringLiteral("No1 ")));
    form->Button6Click(2); // stays there
    EXPECT_TRUE(form->Label4->text().startsWith(QStringLiteral("No1 ")));
    form->Button6Click(1);
    form->Button6Click(0); // prints JA1CCC and moves on
    EXPECT_EQ(printed(q(dir + "/out.pdf")), QStringList({"JA1CCC"}));
    // The mark is read while the run is still open, which shows that browsing doesn't wait for the
    // end to write it.
    EXPECT_EQ(logMarks(), "JA1AAA:J   JA1BBB:J*  JA1CCC:J*  JA1DDD:J");
    EXPECT_EQ(marks(dir + "/MIRROR.qdb"), logMarks());
    EXPECT_TRUE(form->Label4->text().startsWith(QStringLiteral("No4 ")));
    form->Button6Click(1); // past the end: the run ends
    EXPECT_FALSE(form->State_.Running);
    EXPECT_EQ(form->Button1->text(), QString::fromUtf8("開始(&G)"));
    // Stepping past record 4 ends the run and leaves the start behind it, at 5.
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("5"));
}

// The pop-up's four searches hand the main window's pick to Edit1, and the
// run starts there; without the search they stay disabled.
TEST_F(QslPrintTest, PopupSearchPicksTheStartRecord)
{
    if (!tools())
        GTEST_SKIP() << "poppler-utils or python3 missing";
    fourCardsInEntryOrder();
    // The hook is static and shared with the other tests in the process, so its old value is kept
    // and put back at the end.
    const auto saved = MainWindow::PickBySubstring;
    MainWindow::PickBySubstring = nullptr;
    const char* const items[] = {"C1", "N2", "Q1", "R1"};
    auto item = [&](const char* name) { return form->PopupMenu1->findChild<QAction*>(QLatin1String(name)); };
    auto enabledAfterShow = [&](const char* name) {
        // The items are enabled or disabled as the menu is about to show. Sending the signal by
        // hand runs that step without opening a menu, which would wait for input.
        emit form->PopupMenu1->aboutToShow();
        return item(name)->isEnabled();
    };
    for (const char* name : items)
        EXPECT_FALSE(enabledAfterShow(name)) << name;
    std::vector<int> kinds;
    // Captured by reference, so the test changes what the search returns without installing it
    // again; 0 means that nothing was picked.
    int answer = 0;
    MainWindow::PickBySubstring = [&](int kind) {
        kinds.push_back(kind);
        return answer;
    };
    for (const char* name : items) {
        ASSERT_TRUE(enabledAfterShow(name)) << name;
        item(name)->trigger();
    }
    // The items pass their own kinds, C1 0, N2 1, Q1 2 and R1 3, in the order of the array above.
    EXPECT_EQ(kinds, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("1")) << "nothing picked keeps the start";
    answer = 3;
    item("C1")->trigger();
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("3"));
    answers = {"<cancel>"};
    form->Button1Click();
    // Records 3 and 4 are printed, so the picked number was used as the start and wasn't merely
    // displayed.
    EXPECT_EQ(printed(q(dir + "/out.pdf")), QStringList({"JA1CCC", "JA1DDD"}));
    MainWindow::PickBySubstring = saved;
}

// The list holds JA1ABC with a comma, JH1NFW with a hyphen and no JA1XYZ. Only the comma entry
// gets a card among the domestic stations; the hyphen entry is listed with ◎ as a member who needs
// no forwarding, and the missing call is listed plainly.
TEST_F(QslPrintTest, MemberCheckListsNonMembersInNoJarlTxt)
{
    add("JA1ABC");
    add("JA1XYZ");
    add("JH1NFW");
    add("K1ABC", "J  ", true);
    // Filler calls bring the list to 10,000 lines, since a shorter one isn't accepted as member
    // data, as the end of the test shows.
    for (int i = 0; members.size() < 10000; ++i)
        members << QStringLiteral("JZ%1,").arg(i, 5, 10, QLatin1Char('0'));
    members << QStringLiteral("JA1ABC,") << QStringLiteral("JH1NFW-");
    members.sort();
    // The first line is the version date, which is repeated in the text of CheckJ.
    members.prepend(QStringLiteral("2026/01/01"));
    def("#Adif\r\n#Print 0,0,\"<CALL:!Af>!cp <EOR>\"\r\n");
    makeForm();
    form->Timer1Timer();
    EXPECT_TRUE(form->CheckJ->isEnabled());
    EXPECT_EQ(form->CheckJ->text(), QString::fromUtf8("JARL.mDAT 2026/01/01版を使う"));
    form->CheckJ->setChecked(true);
    form->QslC[2]->setChecked(true);
    def("#AdifJ\r\n#Print 0,0,\"<CALL:!Af>!cp <EOR>\"\r\n");
    form->Button1Click();
    QFile adi(q(dir + "/AdifOut.adi"));
    ASSERT_TRUE(adi.open(QIODevice::ReadOnly));
    const QByteArray a = adi.readAll();
    // The length is worked out from the callsign, 6 for JA1ABC and 5 for K1ABC, and the blank
    // after !cp in the definition doesn't reach the output.
    EXPECT_TRUE(a.contains("<CALL:6>JA1ABC<EOR>")) << a.toStdString();
    // K1ABC isn't in the list either but is a DX contact, and the member check lets those through.
    EXPECT_TRUE(a.contains("<CALL:5>K1ABC<EOR>"));
    EXPECT_FALSE(a.contains("JA1XYZ"));
    EXPECT_FALSE(a.contains("JH1NFW"));
    ASSERT_EQ(opened, QStringList{q(dir + "/No_JARL.txt")});
    QFile f(opened[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The lines are separated by tabs and begin with the record number, 2 and 3 here.
    EXPECT_EQ(
        fromCp932(f.readAll()),
        QString::fromUtf8("※QSL印刷除外リスト（JARL非会員＋会員局名録非掲載）◎=転送不要会員\r\n"
                          "2\tJA1XYZ\t26/04/07\t09:05J\t7.026\tCW\r\n3\t◎JH1NFW\t26/04/07\t09:05J\t7.026\tCW\r\n"));
    // A list of 9,999 lines turns the check off.
    members = members.mid(0, 9999);
    form->Timer1Timer();
    EXPECT_FALSE(form->CheckJ->isEnabled());
}

// The window is closed, the store written to disk and both made anew, so the values checked at the
// end can only have come from the file.
TEST_F(QslPrintTest, SettingsRoundTrip)
{
    add("JA1ABC");
    def(kCard);
    makeForm();
    form->SpinX->setValue(12);
    form->SpinY->setValue(-3);
    form->Edit3->setText(QStringLiteral("E"));
    form->Edit4->setText(QStringLiteral("NB"));
    form->Edit5->setText(QStringLiteral("EX"));
    form->Spin1->setValue(2);
    form->QslC[3]->setChecked(true);
    form->QslC[9]->setChecked(true);
    form->DxCmb2->setCurrentIndex(2);
    form->Combo3->setCurrentIndex(4);
    form->jButton[3]->setChecked(true);
    form->CoBox1->setEditText(QString::fromUtf8("ありがとう"));
    form->CoBox2->setEditText(QStringLiteral("CW,SSB"));
    ASSERT_TRUE(form->FormCloseQuery());
    form.reset();
    ini->UpdateFile();
    ini = std::make_unique<SettingsStore>(q(dir + "/Nubrix.ini"), false);
    // QslC[n] is stored as bit n-1: QslC[3] gives 4 and QslC[9] gives 256. The 2048 is present
    // although the test ticks only those two.
    EXPECT_EQ(ini->ReadInteger("QSL", "QslC", 0), 4 | 256 | 2048);
    EXPECT_EQ(ini->ReadString("QSL", "Qsl0", ""), "card.qsl");
    makeForm();
    EXPECT_EQ(form->SpinX->value(), 12);
    EXPECT_EQ(form->SpinY->value(), -3);
    EXPECT_EQ(form->Edit3->text(), QStringLiteral("E"));
    EXPECT_EQ(form->Edit4->text(), QStringLiteral("NB"));
    EXPECT_EQ(form->Edit5->text(), QStringLiteral("EX"));
    EXPECT_EQ(form->Spin1->value(), 2);
    EXPECT_TRUE(form->QslC[3]->isChecked());
    EXPECT_TRUE(form->QslC[9]->isChecked());
    EXPECT_FALSE(form->QslC[2]->isChecked());
    EXPECT_EQ(form->DxCmb2->currentIndex(), 2);
    EXPECT_EQ(form->Combo3->currentIndex(), 4);
    EXPECT_TRUE(form->jButton[3]->isChecked());
    EXPECT_EQ(form->CoBox1->currentText(), QString::fromUtf8("ありがとう"));
    EXPECT_EQ(form->CoBox2->itemText(0), QStringLiteral("CW,SSB"));
    // makeForm() types card.qsl into the edit field itself, so the saved history is checked
    // through the first list item.
    EXPECT_EQ(form->DefCmb->itemText(0), QStringLiteral("card.qsl"));
}

namespace {

// Runs fn once the check list is up.
void whenListShown(QslCheckList* list, std::function<void()> fn)
{
    // Button1Click() doesn't return while the list is open, so the test can act only from a timer
    // that fires inside the list's own event loop. It must be armed before the click.
    auto* t = new QTimer(list);
    QObject::connect(t, &QTimer::timeout, [list, t, fn] {
        if (list->Model() && list->isVisible()) {
            // The timer is in the middle of its own signal, so it is deleted later and not at
            // once. It is stopped before fn runs, because fn closes the list and must not be
            // entered twice.
            t->deleteLater();
            t->stop();
            fn();
        }
    });
    t->start(0);
}

// Presses Esc on the start button once the run has reached entry index.
struct EscAt {
    // Polls from the event loop that the run keeps turning while it prints. The index counts from
    // 0, and >= is used because the run may pass the exact value between two ticks.
    EscAt(QslPrintWindow& form, int index)
    {
        QObject::connect(&timer, &QTimer::timeout, [&form, index, this] {
            if (!sent && form.State_.CurIndex >= index) {
                sent = true;
                // The posted event is owned and deleted by Qt, so it has to come from the heap.
                QApplication::postEvent(form.Button1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            }
        });
        timer.start(0);
    }
    QTimer timer;
    bool sent = false;
};

} // namespace

// A stop inside the only document throws that document away. No card counts as printed, so there
// is no question, no file, no mark and no new start.
TEST_F(QslPrintTest, InterruptAbortsTheDocumentAndMarksNothing)
{
    if (!tools())
        GTEST_SKIP() << "poppler-utils or python3 missing";
    fourCardsInEntryOrder();
    EscAt esc(*form, 2);
    form->Button1Click();
    // Proves that the run was stopped by the key and didn't end by itself.
    EXPECT_TRUE(esc.sent);
    EXPECT_TRUE(proposed.empty());
    EXPECT_FALSE(QFile::exists(q(dir + "/out.pdf")));
    EXPECT_EQ(logMarks(), "JA1AAA:J   JA1BBB:J   JA1CCC:J   JA1DDD:J");
    EXPECT_EQ(cp932::toUtf8(form->Messages.back()), "印刷を中断しました");
    EXPECT_EQ(form->Button1->text(), QString::fromUtf8("開始(&G)"));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("1"));
}

TEST_F(QslPrintTest, DocumentsOfSpin1PagesEachAndEndedOnesMarkedAfterAStop)
{
    if (!tools())
        GTEST_SKIP() << "poppler-utils or python3 missing";
    for (const char* c : {"JA1AAA", "JA1BBB", "JA1CCC", "JA1DDD", "JA1EEE"})
        add(c);
    def(kCard);
    makeForm();
    form->QslC[2]->setChecked(true);
    form->jButton[3]->setChecked(true);
    // Two pages to a document split five cards into 2 + 2 + 1, and the later files get -2 and -3
    // in their names.
    form->Spin1->setValue(2);
    answers = {"5"};
    form->Button1Click();
    const QStringList docs = {q(dir + "/out.pdf"), q(dir + "/out-2.pdf"), q(dir + "/out-3.pdf")};
    EXPECT_EQ(form->Documents, docs);
    const QStringList pages[] = {{"JA1AAA", "JA1BBB"}, {"JA1CCC", "JA1DDD"}, {"JA1EEE"}};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(printed(docs[i]), pages[i]) << i;
    EXPECT_EQ(logMarks(), "JA1AAA:J*  JA1BBB:J*  JA1CCC:J*  JA1DDD:J*  JA1EEE:J*");

    // Stopped in the second document: the first one's cards are offered.
    for (const QString& d : docs)
        QFile::remove(d);
    // The expected names are built on out.pdf, so the base name is set again before the second
    // run.
    form->Printer.setOutputFileName(q(dir + "/out.pdf"));
    form->Edit1->setText(QStringLiteral("1"));
    // A different mark character tells the marks of this run from the * left by the first.
    form->Edit3->setText(QStringLiteral("E"));
    form->QslC[3]->setChecked(false); // sent ones too
    proposed.clear();
    answers = {"2"};
    // The index left by the first run could already satisfy the poll and send Esc too early.
    form->State_.CurIndex = -1;
    // Index 3 is the fourth card. Cards 0 and 1 fill the first document, so the stop falls into
    // the second one.
    EscAt esc(*form, 3);
    form->Button1Click();
    ASSERT_EQ(proposed, std::vector<std::string>{"2"});
    EXPECT_TRUE(QFile::exists(docs[0]));
    EXPECT_FALSE(QFile::exists(docs[1]));
    // Records 1 and 2 change from * to E. JA1CCC belonged to the aborted document and keeps its
    // old mark.
    EXPECT_EQ(logMarks(), "JA1AAA:JE  JA1BBB:JE  JA1CCC:J*  JA1DDD:J*  JA1EEE:J*");
}

TEST_F(QslPrintTest, CheckListChoosesTheQsosToPrint)
{
    if (!tools())
        GTEST_SKIP() << "poppler-utils or python3 missing";
    for (const char* c : {"JA1AAA", "JA1BBB", "JA1CCC", "JA1DDD"})
        add(c);
    def(kCard);
    makeForm();
    form->CheckList = new QslCheckList(ini.get(), form.get());
    form->QslC[2]->setChecked(true);
    // QslC[9] puts the check list between the click and the printing.
    form->QslC[9]->setChecked(true);
    form->jButton[3]->setChecked(true);
    QString caption;
    std::string line;
    whenListShown(form->CheckList, [&] {
        QslCheckList* list = form->CheckList;
        QslCheckModel* m = list->Model();
        EXPECT_EQ(m->rowCount(), 4);
        caption = list->windowTitle();
        line = m->Line(0);
        // All rows start ticked. Rows count from 0, so 1 and 3 are JA1BBB and JA1DDD, which then
        // get neither card nor mark.
        m->setData(m->index(1), Qt::Unchecked, Qt::CheckStateRole);
        m->setData(m->index(3), Qt::Unchecked, Qt::CheckStateRole);
        list->BitBtn2->click();
    });
    answers = {"99"};
    form->Button1Click();
    EXPECT_EQ(caption, QString::fromUtf8("対象QSOを選択して印刷（4局）"));
    // Freq (7), Mode (4), Name (12), QTH (28), Remarks (54) widths of the log.
    EXPECT_EQ(line,
              "1       JA1AAA      26/04/07 09:05J 7.026   CW   Taro         1001   Tokyo" + std::string(24, ' ') +
                  "J   " + std::string(55, ' ') + std::string(54, ' '));
    EXPECT_EQ(printed(q(dir + "/out.pdf")), QStringList({"JA1AAA", "JA1CCC"}));
    EXPECT_EQ(logMarks(), "JA1AAA:J*  JA1BBB:J   JA1CCC:J*  JA1DDD:J");

    // Cancelled, or OK with nothing ticked: no run.
    for (const bool ok : {false, true}) {
        // The timer removes itself after one firing, so it is armed again on both passes. The flag
        // is captured by value because the loop variable changes.
        whenListShown(form->CheckList, [&, ok] {
            QslCheckList* list = form->CheckList;
            if (ok) {
                // Clears all ticks at once; the button then offers to set them and the caption
                // counts 0.
                list->Speed1Click();
                EXPECT_EQ(list->Speed1->text(), QString::fromUtf8("チェックON"));
                EXPECT_EQ(list->windowTitle(), QString::fromUtf8("対象QSOを選択して印刷（0局）"));
                list->BitBtn2->click();
            } else {
                list->BitBtn1->click();
            }
        });
        // The first run left a file and moved the start on, so both are reset; otherwise the
        // checks below would prove nothing.
        QFile::remove(q(dir + "/out.pdf"));
        form->Edit1->setText(QStringLiteral("1"));
        form->Button1Click();
        EXPECT_FALSE(form->State_.Running);
        EXPECT_FALSE(QFile::exists(q(dir + "/out.pdf")));
    }
}

// With two QSOs to a card, #ReadC fetches the second one of the same station. JA1BBB fills one
// card and two of the three JA1CCC fill another, two pages in all. The single JA1AAA and JA1DDD
// and the third JA1CCC get neither card nor mark.
TEST_F(QslPrintTest, MaxCallGroupsStationsOnOneCard)
{
    if (!tools())
        GTEST_SKIP() << "poppler-utils or python3 missing";
    for (const char* c : {"JA1AAA", "JA1BBB", "JA1BBB", "JA1CCC", "JA1CCC", "JA1CCC", "JA1DDD"})
        add(c);
    def("#MaxCall 2\r\n#FontName=\"DejaVu Sans\"\r\n#Print 100,100,\"@!cp\"\r\n#ReadC\r\n#Print 100,200,\"@!cp\"\r\n");
    makeForm();
    form->QslC[2]->setChecked(true);
    form->jButton[3]->setChecked(true);
    answers = {"99"};
    form->Button1Click();
    EXPECT_EQ(printed(q(dir + "/out.pdf")), QStringList({"JA1BBB", "JA1BBB", "JA1CCC", "JA1CCC"}));
    bool ok = false;
    EXPECT_TRUE(
        QString::fromUtf8(tool("pdfinfo", {q(dir + "/out.pdf")}, &ok)).contains(QRegularExpression("Pages:\\s+2")));
    EXPECT_EQ(logMarks(), "JA1AAA:J   JA1BBB:J*  JA1BBB:J*  JA1CCC:J*  JA1CCC:J*  JA1CCC:J   JA1DDD:J");
}

TEST_F(QslPrintTest, QuickPrintMarksTheEditedRecordAndLeavesItAsStored)
{
    if (!tools())
        GTEST_SKIP() << "poppler-utils or python3 missing";
    add("JA1AAA");
    add("JA1BBB");
    def(kCard);
    makeForm();
    // Record 1 is made current so that the test can see whether printing for record 2 moves the
    // log away from it.
    ASSERT_EQ(ZVK_read(block.get(), 1, 3), 0);
    std::array<std::string, 14> items{"JA1BBB", "26/04/07", "09:05J", "599",  "579",   "7.026", "CW",
                                      "1001",   "PM95",     "J",      "Taro", "Tokyo", "typed", ""};
    std::string qsl;
    // The card is drawn from the typed items, while the mark goes to record 2 and the new QSL text
    // comes back through the pointer.
    EXPECT_TRUE(form->QuickQslPrint(items, 2, &qsl));
    EXPECT_EQ(qsl, "J*");
    EXPECT_EQ(printed(q(dir + "/out.pdf")), QStringList{"JA1BBB"});
    EXPECT_EQ(logMarks(), "JA1AAA:J   JA1BBB:J*");
    EXPECT_EQ(block->CurRecNo(), 1);
    EXPECT_EQ(std::string(block->Qso.Call, 6), "JA1AAA") << "the record as stored, not the typed items";
    // A second quick print on the same window; an #Adif definition prints nothing.
    items[0] = "JA1CCC";
    QFile::remove(q(dir + "/out.pdf"));
    // With record number 0 the card is printed and no record is marked; JA1CCC isn't in the log at
    // all.
    EXPECT_TRUE(form->QuickQslPrint(items, 0, &qsl));
    EXPECT_EQ(printed(q(dir + "/out.pdf")), QStringList{"JA1CCC"});
    EXPECT_EQ(logMarks(), "JA1AAA:J   JA1BBB:J*");
    def("#Adif\r\n#Print 0,0,\"<CALL:!Af>!cp <EOR>\"\r\n");
    EXPECT_FALSE(form->QuickQslPrint(items, 2, &qsl));
}

// /dev/full can be opened, but writing to it fails as on a full disk, so the error shows up only
// once data is written and not at the opening.
TEST_F(QslPrintTest, AdifFileThatCannotBeWrittenIsReportedWithoutMarks)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    add("JA1AAA");
    add("JA1BBB");
    def("#AdifJ = \"/dev/full\"\r\n#Print 0,0,\"<CALL:!Af>!cp <EOR>\"\r\n");
    makeForm();
    form->QslC[2]->setChecked(true);
    // An answer is ready on purpose: if the question did come, records would be marked and the
    // checks below would fail.
    answers = {"99"};
    form->Button1Click();
    EXPECT_TRUE(proposed.empty());
    EXPECT_NE(std::find(form->Messages.begin(), form->Messages.end(), cp932::fromUtf8("ADIFファイルが書き込めません")),
              form->Messages.end());
    EXPECT_EQ(logMarks(), "JA1AAA:J   JA1BBB:J");
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("1"));
}

TEST_F(QslPrintTest, ClosingDuringARunStopsItFirst)
{
    if (!tools())
        GTEST_SKIP() << "poppler-utils or python3 missing";
    fourCardsInEntryOrder();
    // Shown first: showing loads the boxes from the settings.
    form->show();
    // fourCardsInEntryOrder() ticked these already, but show() has loaded the boxes again since.
    form->QslC[2]->setChecked(true);
    form->jButton[3]->setChecked(true);
    QTimer t;
    bool closed = false;
    QObject::connect(&t, &QTimer::timeout, [&] {
        // The timer keeps firing after the close, so the flag lets it act only once.
        if (!closed && form->State_.CurIndex >= 1) {
            closed = true;
            form->close();
        }
    });
    t.start(0);
    form->Button1Click();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(form->isVisible()) << "the window waits for the run's end";
    EXPECT_EQ(cp932::toUtf8(form->Messages.back()), "印刷を中断しました");
    // The close is carried out after Button1Click() has returned, so the event loop must run for a
    // while before the window disappears.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
    EXPECT_EQ(logMarks(), "JA1AAA:J   JA1BBB:J   JA1CCC:J   JA1DDD:J");
    EXPECT_FALSE(QFile::exists(q(dir + "/out.pdf")));
}

TEST_F(QslPrintTest, MemberDataReplacedOnlyByAWholeFileThatLoads)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "python3 missing";
    // A local server: the page names the version and the file; "cut" sends half the body.
    const char* server = R"PY(
import sys, http.server
body = ('2026/02/01\r\n' + ''.join('JZ%05d,\r\n' % i for i in range(10000))).encode()
page = ('<html>' + 'x' * 60 + '(2026/02/01) <B>jarl/JARL.mDAT</B></html>').encode()
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        data = page if self.path.endswith('.html') else body
        self.send_response(200)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        if 'cut' in open(sys.argv[1]).read() and not self.path.endswith('.html'):
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            self.connection.shutdown(2)
            return
        self.wfile.write(data)
s = http.server.HTTPServer(('127.0.0.1', 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
)PY";
    enginetest::writeFile(dir + "/server.py", server);
    // The server reads this file at each request, so the test switches from cut to whole without
    // starting it again. The page is sent whole in both modes; only the data file is cut, with the
    // full length still announced in its header.
    enginetest::writeFile(dir + "/mode", "cut");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {q(dir + "/server.py"), q(dir + "/mode")});
    // The server lets the system choose a free port and prints it, so the first line must arrive
    // before the address can be built.
    ASSERT_TRUE(p.waitForReadyRead(10000));
    const int port = p.readLine().trimmed().toInt();
    ASSERT_GT(port, 0);
    enginetest::writeFile(dir + "/JARL.mDAT", "2025/01/01\r\nJA1ABC,\r\n");
    members = LoadMemberFile(q(dir + "/JARL.mDAT"));
    add("JA1ABC");
    makeForm();
    // Answers yes to the questions the window would ask, so the download goes ahead without a
    // dialog.
    form->QuietAnswer = IDYES;
    form->WebBaseUrl = "http://127.0.0.1:" + std::to_string(port) + "/";
    int reloads = 0;
    form->ReloadMembers = [&] {
        ++reloads;
        members = LoadMemberFile(q(dir + "/JARL.mDAT"));
    };
    // Replaces the static download hook with a real request that shows nothing. A text pointer
    // means that the reply is wanted in memory, a null one that it goes to the named file.
    QslPrintWindow::HttpGet = [](const std::string& url, std::string* text, const QString& file) {
        HttpDownload d;
        d.Silent = true;
        d.TimeoutMs = 10000;
        d.ToFile = !text;
        d.FileName = file;
        const int r = d.Request(url);
        if (text)
            *text = d.Text;
        return r;
    };
    form->JarlDatClick();
    // The old list is neither replaced nor loaded again, so the window must have noticed that the
    // transfer was short.
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(enginetest::readFile(dir + "/JARL.mDAT"), "2025/01/01\r\nJA1ABC,\r\n") << "a cut transfer keeps the list";
    enginetest::writeFile(dir + "/mode", "whole");
    form->JarlDatClick();
    EXPECT_EQ(reloads, 1);
    // The date line and 10,000 calls make 10,001 lines, enough for CheckJ to be enabled.
    EXPECT_EQ(members.size(), 10001);
    EXPECT_EQ(members[0], QStringLiteral("2026/02/01"));
    EXPECT_TRUE(form->CheckJ->isEnabled());
    EXPECT_EQ(form->CheckJ->text(), QString::fromUtf8("JARL.mDAT 2026/02/01版を使う"));
    // The hook is static and would otherwise stay in place for the tests that follow.
    QslPrintWindow::HttpGet = nullptr;
    // The server loops forever and has to be killed; the wait lets the process end before its
    // object is destroyed.
    p.kill();
    p.waitForFinished(5000);
}
