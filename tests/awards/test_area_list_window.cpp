// The Wkd/Cfm area list windows on a real log: titles, the empty list, the
// options and their settings, and the list printed to PDF (read by
// pdftotext), written as text and CSV (read by python3's csv module) and
// handed to the spreadsheet.
#include "awards/AreaList.h"
#include "awards/AreaListOptions.h"
#include "tests/awards/AwardsFixture.h"

#include "core/EnvSettings.h"
#include "core/PrintPage.h"
#include "core/PrintProgressBox.h"
#include "core/TempIni.h"
#include "platform/TextCodec.h"
#include "platform/test_spreadsheet_dump.h"
#include "support/BoxAnswerer.h"
#include "support/PdfTools.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace awardstest;
using testsupport::BoxAnswerer;

namespace {

// Catches the spreadsheet the export opens.
class SheetCatcher : public QObject {
    Q_OBJECT
public:
    // Takes over "file" URLs, so the sheet the export opens arrives at the open slot and no
    // desktop program is started. Qt finds the slot by its name, so renaming it breaks the catch
    // at run time, not at compile time.
    SheetCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~SheetCatcher() override
    {
        // The handler is unset before this object goes, or Qt would keep calling an object that no
        // longer exists.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // The export picks the file names itself, so the list of caught URLs is what tells which
        // files to delete.
        for (const QUrl& u : opened)
            QFile::remove(u.toLocalFile());
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// The "-" sends the text to standard output, and -layout keeps the printed lines and columns in
// place. Pages are parted by form feeds, which the print test splits on.
QString pdfText(const QString& pdf)
{
    return QString::fromUtf8(
        testsupport::RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}));
}

class AreaListWindowTest : public MasterLogTest {
protected:
    void SetUp() override
    {
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here before block is used.
        MasterLogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A city whose name holds a comma, and QSOs over a few cities.
        ASSERT_EQ(testdata::AppendMasterRecords(*block, {testdata::MakeMasterRecord("0198", "Kita, Minami", "4  8")}),
                  0);
        // The third field is copied as it stands into the three QSL characters, so each literal
        // must be exactly three long. JA8DDD has blanks only, which makes 0102 the one unconfirmed
        // area.
        const struct {
            const char *call, *code, *qsl;
        } qsos[] = {{"JA1AAA", "1002", "J J"},
                    {"JA1BBB", "1002", "J  "},
                    {"JA8CCC", "0198", "JJJ"},
                    {"JA8DDD", "0102", "   "},
                    {"JA1EEE", "100101", "J J"}};
        // Three rounds on 24/07/01 to 24/07/03 make 15 QSOs, with each callsign worked three
        // times. Other tests lean on these numbers: six QSOs for 1002, and 16 in all after one
        // more is added.
        for (int round = 0; round < 3; ++round)
            for (const auto& q : qsos) {
                enginetest::fillQso(*block, q.call, "24/07/0" + std::to_string(round + 1), "12:00J", q.code);
                // Copies the three characters without a terminator, as the field is of fixed
                // width.
                std::memcpy(block->Qso.QSL, q.qsl, 3);
                int answer = 0;
                ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
            }
    }
    // The request the tests start from. It is returned by value, so a test can change one filter
    // without touching another list's request.
    AreaListRequest cities()
    {
        AreaListRequest r;
        r.ClassButton = 1;
        r.Filter.NonRcv = 'N';
        return r;
    }
    // As used in these tests, isPrint 1 goes to the printer, 2 to the file called name and 4 to
    // the spreadsheet. A list that is only looked at uses 2 with no name.
    AreaListOutput output(int isPrint, const QString& name = {})
    {
        AreaListOutput o;
        o.IsPrint = isPrint;
        o.OutputAfter = false;
        o.OutName = name;
        o.Font = QFont(QStringLiteral("DejaVu Sans Mono"), 10);
        return o;
    }
    // Shared by the windows of one test, so what one saves on closing is what the next one reads.
    TempIni ini;
    QTemporaryDir tmp;
};

} // namespace

TEST_F(AreaListWindowTest, TitlesCountRowsAndAnEmptyListSaysSo)
{
    // The last argument picks the list: 0 worked, 1 not worked, 2 not confirmed.
    AreaList worked(*block, ini, cities(), output(2), 0);
    ASSERT_TRUE(worked.FormActivate());
    // 0102, 0198, 1001 and its ward 100101 (worked after 10/04/01), 1002;
    // all but 0102 confirmed.
    ASSERT_EQ(worked.Rows().size(), 5u);
    // Worked areas first, then confirmed ones: five areas, less 0102, gives 5/4.
    EXPECT_EQ(worked.windowTitle(), QStringLiteral("Wkd/Cfm地域一覧（5/4）"));
    EXPECT_EQ(worked.WkdGrid1->model()->rowCount(), 5);
    EXPECT_EQ(worked.WkdGrid1->model()->columnCount(), 12);
    EXPECT_EQ(worked.WkdGrid1->model()->headerData(11, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("その他"));

    AreaListRequest none = cities();
    // The fixture's QSL characters are J or blank, so a search for Z lets no QSO through.
    none.Filter.QslSearch[0] = "Z";
    AreaList empty(*block, ini, none, output(2), 0);
    ASSERT_TRUE(empty.FormActivate());
    EXPECT_EQ(empty.windowTitle(), QStringLiteral("Wkd/Cfm地域一覧（0/0）"));
    // The empty list still has one grid row, which holds the notice in all 12 columns. The model's
    // row count therefore can't be used to tell whether areas were found.
    ASSERT_EQ(empty.WkdGrid1->model()->rowCount(), 1);
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ(empty.WkdGrid1->model()->index(0, c).data().toString(), QStringLiteral("該当なし"));
    // Nothing to put out from an empty list, and nothing asked.
    BoxAnswerer boxes;
    // The refusal comes before the question, which is why no box may have been shown.
    EXPECT_FALSE(empty.OutputWkdList(0));
    EXPECT_TRUE(boxes.texts.isEmpty());

    // The not-worked list leaves the QSL filters out: the same areas are
    // worked with or without the search text.
    AreaList notWorked(*block, ini, none, output(2), 1);
    ASSERT_TRUE(notWorked.FormActivate());
    AreaList notWorkedAll(*block, ini, cities(), output(2), 1);
    ASSERT_TRUE(notWorkedAll.FormActivate());
    EXPECT_EQ(notWorked.Rows().size(), notWorkedAll.Rows().size());
    EXPECT_EQ(notWorked.windowTitle(), QStringLiteral("未交信地域一覧（%1）").arg(notWorked.Rows().size()));
    EXPECT_EQ(notWorked.WkdGrid1->model()->columnCount(), 4);
    AreaList notConfirmed(*block, ini, cities(), output(2), 2);
    ASSERT_TRUE(notConfirmed.FormActivate());
    EXPECT_EQ(notConfirmed.windowTitle(),
              QStringLiteral("未コンファーム地域一覧（%1）").arg(notConfirmed.Rows().size()));
    // A worked but unconfirmed city carries its mark in the code cell.
    bool marked = false;
    // The row is searched for because its place depends on the other unconfirmed areas in the
    // master. The match is exact, with the blanks around the mark and after the code.
    for (int r = 0; r < notConfirmed.WkdGrid1->model()->rowCount(); ++r)
        if (notConfirmed.WkdGrid1->model()->index(r, 1).data().toString() == QStringLiteral("  * 0102   "))
            marked = true;
    EXPECT_TRUE(marked);
}

TEST_F(AreaListWindowTest, FileOutputSaysDoneOnlyAfterAGoodWrite)
{
    // The fixture gives five areas, so a CSV file reads back as six rows with its title row and a
    // text file as five.
    const struct {
        const char* what;
        QString name;
        bool written;
        int lines; // read back
    } cases[] = {
        {"CSV, title row and a quoted name", tmp.filePath(QStringLiteral("WkdList.csv")), true, 6},
        {"CSV by the extension's any case", tmp.filePath(QStringLiteral("list.CSV")), true, 6},
        {"text, no title row", tmp.filePath(QStringLiteral("WkdList.txt")), true, 5},
        {"a folder that is not there", tmp.filePath(QStringLiteral("none/WkdList.csv")), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file name is handed over in the constructor, so each case needs a window of its own.
        AreaList list(*block, ini, cities(), output(2, c.name), 0);
        ASSERT_TRUE(list.FormActivate());
        BoxAnswerer boxes;
        boxes.plan = {QMessageBox::Yes};
        EXPECT_EQ(list.OutputWkdList(0), c.written);
        ASSERT_FALSE(boxes.texts.isEmpty());
        // The texts are kept in the order shown: the question is at the front, and the outcome is
        // looked for after it.
        EXPECT_EQ(boxes.texts.front(), QStringLiteral("結果を出力しますか？"));
        EXPECT_EQ(boxes.captions.front(), QStringLiteral("Vemox NUBRIX/Win"));
        // Holds in both directions: the done message must appear after a good write and must be
        // absent after a failed one.
        EXPECT_EQ(boxes.texts.contains(QStringLiteral("出力完了しました")), c.written);
        if (!c.written) {
            EXPECT_TRUE(boxes.texts.back().startsWith(QStringLiteral("以下のファイルが書き込めません！")));
            continue;
        }
        // The script stands inside double quotes on the shell's command line, so it may use only
        // single quotes itself. It reads cp932 but prints UTF-8, to match the literals here. Rows
        // of three fields or fewer are left out of the name line, as r[3] would raise an error on
        // them.
        const std::string script = "import csv,sys\n"
                                   "sys.stdout.reconfigure(encoding='utf-8')\n"
                                   "rows = list(csv.reader(open(sys.argv[1], encoding='cp932', newline='')))\n"
                                   "print(len(rows))\n"
                                   "print('|'.join(r[3] for r in rows if len(r) > 3))\n";
        const std::string out =
            enginetest::runCommand("/usr/bin/python3 -c \"" + script + "\" '" + c.name.toStdString() + "' 2>&1");
        // The first line printed is the row count. Python's errors are led into the same output,
        // so a script that fails misses the count and its message is shown.
        EXPECT_EQ(out.substr(0, out.find('\n')), std::to_string(c.lines)) << out;
        if (c.name.endsWith(QStringLiteral("csv"), Qt::CaseInsensitive)) {
            // The bars show that the name came back as one field. Written without quotes it would
            // split at the comma, and the fourth field would be just "Kita".
            EXPECT_NE(out.find("|Kita, Minami|"), std::string::npos) << out;
        }
    }
    // Answered no: nothing written, nothing said.
    AreaList list(*block, ini, cities(), output(2, tmp.filePath(QStringLiteral("no.csv"))), 0);
    ASSERT_TRUE(list.FormActivate());
    BoxAnswerer boxes;
    boxes.plan = {QMessageBox::No};
    // False stands for a declined question as well as for a failed write; only the boxes tell the
    // two apart.
    EXPECT_FALSE(list.OutputWkdList(0));
    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("no.csv"))));
    EXPECT_EQ(boxes.texts.size(), 1);
}

TEST_F(AreaListWindowTest, PrintedPagesBreakOneLineBeforeTheBottomAndCancelStops)
{
    std::vector<std::string> lines;
    // Starting at 1000 keeps the numbers at four digits, LINE1000 to LINE1149, so each line is the
    // same length and can be told from the others.
    for (int i = 0; i < 150; ++i)
        lines.push_back("LINE" + std::to_string(1000 + i));
    const QString pdf = tmp.filePath(QStringLiteral("list.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    const QFont font(QStringLiteral("DejaVu Sans Mono"), 12);
    const int tmgn = 150; // 15 mm
    PrintProgressBox box;
    QStringList failures;
    // Collects failure messages, so that the cancelled run below can be shown to report none.
    box.ReportFailure = [&](const QString& what) { failures << what; };
    PrinterPage page(printer);
    const int pages = PrintAreaLines(box, page, lines, font, 100, tmgn);
    ASSERT_GT(pages, 1);
    EXPECT_FALSE(box.Printing());
    // The rule itself: a line goes on the page while it ends above the page
    // height less one line.
    const QFontMetrics fm(font, &printer);
    const int lineH = fm.height();
    const int top = page.TenthMmToDevY(tmgn);
    const int pageH = printer.pageLayout().paintRectPixels(printer.resolution()).height();
    // The division rounds down, as a line that fits only in part goes to the next page. For
    // example, a height of 6600, lines of 100 and a top of 600 give (6600 - 100 - 600) / 100 = 59
    // lines.
    const int perPage = (pageH - lineH - top) / lineH;
    const QStringList printed = pdfText(pdf).split(QLatin1Char('\f'));
    int seen = 0;
    for (int p = 0; p < pages; ++p) {
        SCOPED_TRACE(p);
        const QStringList pageLines = printed.value(p).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The last page takes what is left: with 59 lines a page, 150 lines fall into 59, 59 and
        // 32.
        const int want = std::min(perPage, 150 - seen);
        ASSERT_EQ(pageLines.size(), want);
        // The counter runs on over the pages, so a line lost or printed twice at a page break
        // shows up as a wrong number.
        for (const QString& l : pageLines)
            EXPECT_EQ(l.trimmed(), QStringLiteral("LINE%1").arg(1000 + seen++));
    }
    EXPECT_EQ(seen, 150);

    // Cancelled in the box while it runs: the run stops, no PDF is left.
    QFile::remove(pdf);
    // A zero timer fires only when events are handled, which first happens inside PrintAreaLines.
    // The cancel therefore lands in the middle of the run and also checks that the run handles
    // events.
    QTimer::singleShot(0, &box, [&] { box.BitBtn1Click(); });
    // A cancelled run gives -1, which can't be mistaken for a page count.
    EXPECT_EQ(PrintAreaLines(box, page, lines, font, 100, tmgn), -1);
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(failures.isEmpty());

    // The list window prints its rows; a printer that cannot start is said
    // by the box.
    AreaListOutput o = output(1);
    // The printer still points at the same PDF path, which the cancelled run left empty, so the
    // text read below comes from this window.
    o.Printer = &printer;
    AreaList list(*block, ini, cities(), o, 0);
    ASSERT_TRUE(list.FormActivate());
    BoxAnswerer boxes;
    boxes.plan = {QMessageBox::Yes};
    EXPECT_TRUE(list.OutputWkdList(0));
    EXPECT_EQ(boxes.texts.value(0), QStringLiteral("結果を印刷しますか？"));
    const QString text = pdfText(pdf);
    for (const char* want : {"0102", "0198", "1001", "JA1AAA(J)", "JA8CCC(J)"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(want))) << want << "\n" << text.toStdString();
    // The missing folder keeps the printer from starting. The boxes still hold the first run's
    // texts, so the failure is looked for at the back.
    printer.setOutputFileName(tmp.filePath(QStringLiteral("none/list.pdf")));
    boxes.plan = {QMessageBox::Yes};
    EXPECT_FALSE(list.OutputWkdList(0));
    EXPECT_TRUE(boxes.texts.back().startsWith(QStringLiteral("印刷を開始できません")))
        << boxes.texts.back().toStdString();
}

TEST_F(AreaListWindowTest, TheSpreadsheetGetsTheCsvRows)
{
    // Must exist before the export runs, or the file would go to the desktop's own program.
    // Declared first, it is destroyed last and deletes the file after it has been read.
    SheetCatcher catcher;
    AreaList list(*block, ini, cities(), output(4), 0);
    ASSERT_TRUE(list.FormActivate());
    BoxAnswerer boxes;
    boxes.plan = {QMessageBox::Yes};
    ASSERT_TRUE(list.OutputWkdList(0));
    ASSERT_EQ(catcher.opened.size(), 1);
    const auto sheet = xlsxdump::read(catcher.opened.front().toLocalFile());
    ASSERT_TRUE(sheet.error.empty()) << sheet.error;
    EXPECT_EQ(sheet.cells.at("A1").value, "No");
    EXPECT_EQ(sheet.cells.at("D1").value, "ＱＴＨ");
    std::vector<std::string> names;
    // Row 1 holds the titles, so names start at D2 and end at the first row without a D cell. A
    // gap would end the loop early and fail the size check.
    for (int r = 2; sheet.cells.count("D" + std::to_string(r)); ++r)
        names.push_back(sheet.cells.at("D" + std::to_string(r)).value);
    ASSERT_EQ(names.size(), list.Rows().size());
    EXPECT_NE(std::find(names.begin(), names.end(), "Kita, Minami"), names.end());
    // Searching backwards from position 0 can match only at the start, so this tests that the cell
    // begins with the callsign.
    EXPECT_EQ(sheet.cells.at("E2").value.rfind("JA8DDD", 0), 0u); // 0102 first, its first QSO
}

TEST_F(AreaListWindowTest, OptionsKeepTheirDefaultsAndSettings)
{
    // The mode list is global, so it is put back at the end for the tests that follow.
    const auto keptModes = TheEnvSettings.PulDown.ModeBox;
    TheEnvSettings.PulDown.ModeBox = {"CW", "", "SSB", "FT8"};
    {
        AreaListOptions o(*block, ini);
        o.FormShow();
        for (int b = 0; b < 17; ++b)
            EXPECT_EQ(o.FrBox[std::size_t(b)]->isChecked(), b == 2) << b;
        EXPECT_TRUE(o.mButton[1]->isChecked());
        EXPECT_EQ(o.DateEd1->text(), QStringLiteral("00/00/00"));
        EXPECT_TRUE(o.OutAfterChk->isChecked());
        EXPECT_FALSE(o.LandscapeChk->isChecked());
        EXPECT_TRUE(o.VanishedChk->isChecked());
        EXPECT_TRUE(o.OutBtn[1]->isChecked());
        // The default name lies in the log's own folder; the path in the block is cp932 and has to
        // be converted first.
        EXPECT_EQ(o.OutNameEd->text(),
                  QFileInfo(fromCp932(block->DataPath)).dir().filePath(QStringLiteral("WkdList.csv")));
        EXPECT_EQ(o.ModeList->count(), 3); // the blank entry left out
        EXPECT_EQ(o.Request().Filter.From, "00/00/00");
        // Class buttons switch what goes with them.
        o.mButton[kAreaGl6]->setChecked(true);
        EXPECT_FALSE(o.ListBtn[1]->isEnabled());
        EXPECT_FALSE(o.ListBtn[2]->isEnabled());
        EXPECT_TRUE(o.GlIndexBtn->isEnabled());
        EXPECT_FALSE(o.SpecialWardChk->isEnabled());
        // Going back to another class must enable again what the locator class had switched off.
        o.mButton[3]->setChecked(true);
        EXPECT_TRUE(o.ListBtn[1]->isEnabled());
        EXPECT_FALSE(o.GlIndexBtn->isEnabled());
        EXPECT_TRUE(o.SpecialWardChk->isEnabled());
        o.AllClick();
        o.Qsl[0]->setText(QStringLiteral("J,D"));
        o.Qsl[5]->setText(QStringLiteral("N"));
        o.OutBtn[0]->setChecked(true);
        // With the blank entry left out the rows are CW, SSB and FT8, so row 2 is FT8 although it
        // is entry 3 of the settings.
        o.ModeList->item(2)->setCheckState(Qt::Checked);
        EXPECT_TRUE(o.LmgnEd->isEnabled());
        EXPECT_FALSE(o.OutNameBtn->isEnabled());
        // Closing without accepting still has to keep the settings, which are read from the ini
        // below.
        o.reject();
    }
    // The choices are kept as bits: all 17 bands give 131071, class button 3 gives 1 << 3 = 8,
    // mode row 2 gives 1 << 2 = 4 and output button 0 gives 1.
    EXPECT_EQ(ini.Get("WkdCfmList", "Freq"), std::to_string((1 << 17) - 1));
    EXPECT_EQ(ini.Get("WkdCfmList", "IsJcc"), "8");
    EXPECT_EQ(ini.Get("WkdCfmList", "MODE"), "4");
    EXPECT_EQ(ini.Get("WkdCfmList", "IsPrint"), "1");
    AreaListOptions again(*block, ini);
    again.FormShow();
    EXPECT_TRUE(again.mButton[3]->isChecked());
    EXPECT_EQ(again.Qsl[0]->text(), QStringLiteral("J,D"));
    EXPECT_EQ(again.Qsl[5]->text(), QStringLiteral("N"));
    EXPECT_EQ(again.Request().Filter.QslSearch[0], "J,D");
    // Bit 2 has to lead back to FT8. Counting the blank entry when reading would give SSB instead.
    EXPECT_EQ(again.Request().Filter.Modes, std::vector<std::string>{"FT8"});
    again.reject();
    TheEnvSettings.PulDown.ModeBox = keptModes;
}

TEST_F(AreaListWindowTest, AFailedIndexBuildIsSaidAsSuch)
{
    AreaListOptions o(*block, ini);
    o.FormShow();
    BoxAnswerer boxes;
    EXPECT_TRUE(o.GlIndexClick());
    EXPECT_EQ(boxes.texts.value(0), QStringLiteral("インデックスファイルを再構築しました"));
    // The index's folder gone: the build fails and says so.
    IndexSlot& slot = block->Slot(WorkIdx);
    // The slot belongs to the shared block, so its path is copied before it is overwritten and put
    // back before the window closes.
    const std::string kept = slot.Path;
    const std::string bad = tmp.filePath(QStringLiteral("none/NUBRIX.!gl")).toStdString();
    std::snprintf(slot.Path, sizeof slot.Path, "%s", bad.c_str());
    EXPECT_FALSE(o.GlIndexClick());
    // Text 1 is the second box, since the good build above showed the first. If no box came, value
    // gives an empty string and the check fails without a crash.
    EXPECT_TRUE(boxes.texts.value(1).startsWith(QStringLiteral("インデックスファイルを再構築できませんでした")))
        << boxes.texts.value(1).toStdString();
    std::snprintf(slot.Path, sizeof slot.Path, "%s", kept.c_str());
    o.reject();
}

TEST_F(AreaListWindowTest, LocatorListsAndAStaleIndexRebuiltWithTheWindowClosing)
{
    // Stays open for the whole test, because the lists below need the work index it opened.
    AreaListOptions options(*block, ini);
    options.FormShow(); // opens the work index, building it
    AreaListRequest r = cities();
    r.ClassButton = kAreaGl4;
    {
        AreaList list(*block, ini, r, output(2), 0);
        ASSERT_TRUE(list.FormActivate());
        ASSERT_EQ(list.Rows().size(), 1u); // every QSO of the fixture is in PM95
        EXPECT_EQ(list.WkdGrid1->model()->index(0, 2).data().toString(), QStringLiteral("PM95"));
        EXPECT_EQ(list.windowTitle(), QStringLiteral("Wkd/Cfm地域一覧（1/1）"));
    }
    // Added to the log after the index was built, so the index no longer matches the log.
    enginetest::fillQso(*block, "JA9ZZ", "24/08/01", "12:00J", "1002");
    int answer = 0;
    ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
    BoxAnswerer boxes;
    AreaList stale(*block, ini, r, output(2), 0);
    // On a stale index the window rebuilds it, says so and returns false instead of listing. The
    // caller has to make a new list, as is done below.
    EXPECT_FALSE(stale.FormActivate());
    EXPECT_EQ(boxes.texts.value(0), QStringLiteral("インデックスファイルを再構築しました"));
    // Built again, the next list counts the new QSO.
    AreaList again(*block, ini, r, output(2), 0);
    ASSERT_TRUE(again.FormActivate());
    // The 15 QSOs of the fixture and the one added here.
    EXPECT_EQ(again.Rows().at(0).Counted, 16);
    options.reject();
}

TEST_F(AreaListWindowTest, CallColumnsShareAWidthAndTheWindowKeepsIt)
{
    {
        AreaList list(*block, ini, cities(), output(2), 0);
        ASSERT_TRUE(list.FormActivate());
        list.WkdGrid1->setColumnWidth(5, 20);
        // Gives the width of the clicked column to columns 3 to 10. The 20 set here is below the
        // least width, so all of them become 32.
        list.TitleClick(5);
        for (int c = 3; c <= 10; ++c)
            EXPECT_EQ(list.WkdGrid1->columnWidth(c), 32) << c; // at least 32
        list.WkdGrid1->setColumnWidth(4, 90);
        list.TitleClick(4);
        for (int c = 3; c <= 10; ++c)
            EXPECT_EQ(list.WkdGrid1->columnWidth(c), 90) << c;
        // Column 2 lies outside the shared range and keeps a width of its own.
        list.WkdGrid1->setColumnWidth(2, 150);
        list.reject();
    }
    // The column widths start at the fourth value, so column c is found at c + 3: column 2 at 5
    // and column 3 at 6. Twelve columns make 15 values in all.
    const QStringList kept = QString::fromStdString(ini.Get("WkdCfmList", "Window")).split(QLatin1Char(','));
    ASSERT_EQ(kept.size(), 15);
    EXPECT_EQ(kept[5], QStringLiteral("150"));
    EXPECT_EQ(kept[6], QStringLiteral("90"));
    // A four-column list keeps the call columns' widths as they were.
    {
        AreaList list(*block, ini, cities(), output(2), 1);
        ASSERT_TRUE(list.FormActivate());
        EXPECT_EQ(list.WkdGrid1->columnWidth(2), 150);
        // This width must not be saved over value 6, which belongs to the first call column of the
        // wide list and has to stay 90.
        list.WkdGrid1->setColumnWidth(3, 300);
        list.reject();
    }
    const QStringList after = QString::fromStdString(ini.Get("WkdCfmList", "Window")).split(QLatin1Char(','));
    ASSERT_EQ(after.size(), 15);
    EXPECT_EQ(after.mid(6), kept.mid(6));
}

TEST_F(AreaListWindowTest, ACellLeadsToItsRecordWithANoteOfSeveral)
{
    AreaList list(*block, ini, cities(), output(2), 0);
    ASSERT_TRUE(list.FormActivate());
    int row = -1;
    for (std::size_t i = 0; i < list.Rows().size(); ++i)
        if (list.Rows()[i].Key == "1002")
            row = int(i);
    ASSERT_GE(row, 0);
    // A cell ends with its record number in angle brackets. For "<12>" the text after the last "<"
    // is "12>", and dropping one character leaves 12.
    const auto recordOf = [&](int column) {
        const QString cell = list.WkdGrid1->model()->index(row, column).data().toString();
        return cell.mid(cell.lastIndexOf(QLatin1Char('<')) + 1).chopped(1).toInt();
    };
    // A call cell: its own record, and the callsign has more QSOs.
    const QString call = list.WkdGrid1->model()->index(row, 4).data().toString().left(6);
    list.EditCell(row, 4);
    EXPECT_EQ(int(block->QsoDbf.CurRecNo), recordOf(4));
    EXPECT_EQ(list.Label1->text(), QStringLiteral("[%1]は複数あります").arg(call));
    // The code cell: the area's first QSO; the area has six.
    list.EditCell(row, 1);
    // Column 3 holds the area's first QSO, so the code cell has to lead to the same record.
    EXPECT_EQ(int(block->QsoDbf.CurRecNo), recordOf(3));
    EXPECT_TRUE(list.Label1->text().endsWith(QStringLiteral("は複数あります")));
    // One QSO per area from the last day on: "No" and the record.
    AreaListRequest lastDay = cities();
    // Only the third round passes. Row 0 is 0102 with JA8DDD alone, so the label gives the record
    // number and not the note of several.
    lastDay.Filter.From = "24/07/03";
    AreaList one(*block, ini, lastDay, output(2), 0);
    ASSERT_TRUE(one.FormActivate());
    one.EditCell(0, 2);
    EXPECT_EQ(one.Label1->text(), QStringLiteral("No%1").arg(int(block->QsoDbf.CurRecNo)));
    EXPECT_EQ(one.Rows()[0].FirstRecord, int(block->QsoDbf.CurRecNo));
    // Nothing to open from the not-worked list.
    AreaList notWorked(*block, ini, cities(), output(2), 1);
    ASSERT_TRUE(notWorked.FormActivate());
    notWorked.EditCell(0, 1);
    EXPECT_TRUE(notWorked.Label1->text().isEmpty());
}

TEST_F(AreaListWindowTest, DatesTakeDigitsOverTheirCharacters)
{
    AreaListOptions o(*block, ini);
    o.FormShow();
    o.DateEd1->setFocus();
    o.DateEd1->setCursorPosition(0);
    // The digits overwrite "00/00/00" in place: 0 and 9 fill the first two, x is ignored, and the
    // last 0 goes past the slash to the fourth character. Delete must not shorten the text either,
    // or the fixed positions would shift.
    QTest::keyClicks(o.DateEd1, QStringLiteral("09x0"));
    QTest::keyClick(o.DateEd1, Qt::Key_Delete);
    EXPECT_EQ(o.DateEd1->text().left(2), QStringLiteral("09"));
    EXPECT_EQ(o.DateEd1->text().size(), 8);
    EXPECT_EQ(o.DateEd1->text()[2], QLatin1Char('/'));
    EXPECT_EQ(o.Request().Filter.From.substr(0, 4), "09/0");
    // Dates without digits set no bound.
    o.DateEd1->setText(QStringLiteral("  /  /  "));
    o.DateEd2->setText(QString());
    // The open bounds differ: no start date is written as zeros, no end date as an empty string.
    EXPECT_EQ(o.Request().Filter.From, "00/00/00");
    EXPECT_EQ(o.Request().Filter.To, "");
    o.reject();
}

#include "test_area_list_window.moc"
