// The QSL definition language: lines, fields, numbers, conditions and flow
// over QSOs the engine stored, the preview picture by its pixels, printed
// PDFs read back with poppler and QR codes read back with zbarimg.
#include "engine/EngineFixture.h"

#include "QslTestTools.h"

#include "platform/TextCodec.h"
#include "qsl/QslLang.h"
#include "qsl/QslPrintWindow.h"
#include "qsl/RigAntTableRules.h"

#include <QDir>

#include <sys/stat.h>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace nubrix;
using namespace qsltest;

namespace {

// Messages holds CP932 bytes, so expected texts are written here as UTF-8 and converted before the
// byte comparison.
std::string J(const char* utf8) { return toCp932(QString::fromUtf8(utf8)); }

// Fixture with a two-QSO log, a window reading from it and a rig table. Record 1 is current when a
// test starts; a test that reads another record or changes block->Qso has to read(1) again before
// relying on it.
class QslLangTest : public enginetest::EngineTest {
protected:
    void SetUp() override
    {
        // The base class goes first: block and dir, used just below, come from it.
        EngineTest::SetUp();
        // The pixel checks need a fixed resolution, whatever screen the tests run on.
        SetScreenDpi(96);
        form = std::make_unique<QslPrintWindow>();
        form->Quiet = true;
        // State_ borrows raw pointers to the log block and the rig table; the window must be gone
        // before either of them.
        form->State_.Log = block.get();
        form->State_.Rig = &rig;
        form->State_.ProgramDir = QString::fromStdString(dir);
        form->State_.DefPath = QString::fromStdString(dir + "/card.qsl");
        form->State_.QrBmpPath = QString::fromStdString(dir + "/qr/QR$Code.bmp");
        // Record 1 has a JST time and the remark "Weekend Rig#2", which the ?RmStr and !RG cases
        // depend on. Record 2 has a UTC time and no remark.
        ASSERT_EQ(append("JA1ABC", "26/04/07", "09:05J", "1001", "7.026", "Weekend Rig#2"), 0);
        ASSERT_EQ(append("W1AW", "26/04/08", "12:00U", "", "14.025", ""), 0);
        read(1);
    }
    void TearDown() override
    {
        // The window is destroyed before the base class tears down the log that State_.Log points
        // to.
        form.reset();
        SetScreenDpi(0);
        EngineTest::TearDown();
    }
    // A failed ASSERT here returns from this helper only, so the calling test still goes on, with
    // a failure recorded.
    void read(int n) { ASSERT_EQ(ZVK_read(block.get(), n, 3), 0); }
    // Runs def on the current record, as a preview unless print is true. String variables start
    // empty in each run, so a value seen afterwards was set by that run.
    bool run(const char* def, bool print = false)
    {
        form->State_.DefLines = linesOf(def);
        return form->RunQslDefinition(print, false);
    }
    // Maps 'A' to index 0, 'B' to 1 and so on; v must be an upper case letter.
    std::string var(char v) { return form->State_.StrVar[std::size_t(v - 'A')]; }
    // Sends the window's printer to a PDF of postcard size. Full page and zero margins put the
    // origin at the paper's corner, so word positions read back can be compared with the
    // definition's coordinates plus the offsets.
    void toPdf(const QString& path)
    {
        QPrinter& p = form->Printer;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(path);
        p.setResolution(600);
        p.setFullPage(true);
        p.setPageSize(QPageSize(QPageSize::Postcard));
        p.setPageMargins(QMarginsF(0, 0, 0, 0));
    }

    std::unique_ptr<QslPrintWindow> form;
    // Being declared after form, this would be destroyed before it; the reset in TearDown ends the
    // window's use of &rig in time.
    RigAntRows rig;
};

// Words of a PDF page with their left and top in 0.1 mm.
struct Word {
    QString text;
    // The right edge is kept as well, for checking right-aligned and centred text.
    double x, y, right;
};

// Reads the word boxes that pdftotext writes as XML. They are in points, 72 to the inch, and an
// inch is 254 tenths of a millimetre, hence the factor 254 / 72: 36 pt becomes 127. Text is taken
// as it stands in the XML, so entities are not decoded.
std::vector<Word> pdfWords(const QString& pdf)
{
    bool ok = false;
    const QByteArray xml = tool("pdftotext", {"-bbox-layout", pdf, "-"}, &ok);
    std::vector<Word> words;
    static const QRegularExpression re(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    for (auto it = re.globalMatch(QString::fromUtf8(xml)); it.hasNext();) {
        const auto m = it.next();
        words.push_back({m.captured(4), m.captured(1).toDouble() * 254 / 72, m.captured(2).toDouble() * 254 / 72,
                         m.captured(3).toDouble() * 254 / 72});
    }
    return words;
}

// Returns the first exact match or nullptr. The pointer leads into words, so that vector must
// outlive it and stay unchanged.
const Word* findWord(const std::vector<Word>& words, const QString& text)
{
    for (const Word& w : words)
        if (w.text == text)
            return &w;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- pure parts

TEST(QslLangParts, FieldsNumbersAndLines)
{
    // The values of $$U to $$Z in order: $$U is 7 and $$Z is 40.
    const std::array<int, 6> vars = {7, 0, 0, 0, 0, 40};
    // A minus counts only when it touches the digits or the variable: "a-5" gives -5 but "x - 3"
    // gives 3. Variables and numbers add up, so "$$U+30" is 7 + 30 = 37. $$A is no integer
    // variable and adds nothing, and a field without a number is 0.
    const struct {
        const char* field;
        int want;
    } numbers[] = {
        {"Print 100", 100}, {"Print100", 100}, {"-25", -25}, {"a-5", -5},    {"$$U+30", 37},
        {"-$$U", -7},       {"$$Z", 40},       {"abc", 0},   {"$$A 12", 12}, {"x - 3", 3},
    };
    for (const auto& n : numbers)
        EXPECT_EQ(ParseNumberParam(n.field, vars), n.want) << n.field;

    // Blanks after a comma are dropped but trailing ones stay, as in "2 3 ". Inside quotes a comma
    // is plain text and a doubled quote stands for one. Each comma opens a field even when nothing
    // follows, so "Print 1,," has three.
    const struct {
        const char* text;
        std::vector<std::string> fields;
    } splits[] = {
        {"Print 100, 200,\"JA1ABC\"", {"Print 100", "200", "JA1ABC"}},
        {"Print 1,2,\"a,b\"\"c\"", {"Print 1", "2", "a,b\"c"}},
        {"Line 1,  2 3 ,4", {"Line 1", "2 3 ", "4"}},
        {"Exit", {"Exit"}},
        {"Print 1,,", {"Print 1", "", ""}},
    };
    for (const auto& s : splits)
        EXPECT_EQ(SplitDefFields(s.text), s.fields) << s.text;

    // Blanks after the # go, the tab after the command becomes a space, and what follows the
    // closing quote is cut off as a remark.
    EXPECT_EQ(PrepareDefLine("#  \tPrint\t1,2,\"x\" comment"), "#Print 1,2,\"x\"");
    EXPECT_EQ(PrepareDefLine("?\t DXST"), "?DXST");
    // Without a leading # or ? the line is text for the card, so its tab must survive.
    EXPECT_EQ(PrepareDefLine("free\ttext"), "free\ttext");
    // A line of 600 bytes is cut to 510.
    EXPECT_EQ(PrepareDefLine(std::string(600, '#')).size(), 510u);

    // Words match by their beginning and without regard to case, so "PrintR" and "Print100" both
    // give Print's index 1. The longer word must win where one begins another: "EndLoop" is 22,
    // not the 30 of "End". An unknown word gives -1.
    const struct {
        const char* text;
        int index;
    } words[] = {
        {"print 1", 1},  {"PrintR 1", 1}, {"Print100", 1},  {"EndLoop $$U", 22}, {"End", 30},     {"Exitz", 24},
        {"QRCodeS", 31}, {"Rig#3", 25},   {"Rig=Home", 26}, {"Frobnicate", -1},  {"PrnLoad", 27},
    };
    for (const auto& w : words)
        EXPECT_EQ(MatchDefCommand(w.text), w.index) << w.text;
}

TEST(QslLangParts, FindDefCommandAndConditionEnd)
{
    const auto lines = linesOf("#Adif\n# AdifJ = \"x.adi\"\n#Yoko\n#MaxCall 5\n#maxcall=12");
    int line = -1;
    // The result is the number in the command's parameter. "x.adi" holds none, so it is 0, which
    // still means found; an absent command gives kNoDefCommand instead.
    EXPECT_EQ(FindDefCommand(lines, "Adif", &line), 0);
    EXPECT_EQ(line, 1); // the last line wins; "#Adif" finds "#AdifJ"
    // Both spellings match, and the later line's 12 replaces the 5.
    EXPECT_EQ(FindDefCommand(lines, "MaxCall", &line), 12);
    EXPECT_EQ(line, 4);
    EXPECT_EQ(FindDefCommand(lines, "ExitX"), kNoDefCommand);

    // want is the index where the flow goes on when the condition fails. Without a ?End one line
    // is skipped, so "?DXST, A, B" continues at 2. Stacked conditions share that one line, giving
    // 3. With a ?End at index 3 the whole block is skipped and 4 follows. When no line is left to
    // guard, the result is the number of lines.
    const struct {
        const char* def;
        int line;
        int want;
    } ends[] = {
        {"?DXST\nA\nB", 0, 2},
        {"?DXST\n?UTC\nA\nB", 0, 3},
        {"?DXST\nA\nB\n?End\nC", 0, 4},
        {"?DXST\nA\nB\n? end\nC", 0, 4},
        // "End" inside another condition's text does not close the block.
        {"?DXST\nA\n?RmStr \"Weekend\"\nC", 0, 2},
        {"?DXST\n?UTC", 0, 2},
    };
    for (const auto& e : ends)
        EXPECT_EQ(FindConditionEnd(linesOf(e.def), e.line), e.want) << e.def;
}

// ---------------------------------------------------------------- runs

TEST_F(QslLangTest, ConditionsOnStoredQsos)
{
    // These values are set in memory only, and the next read replaces them. The conditions on QSL
    // columns 1 to 3 then see J, N and R.
    block->Qso.Flags = kFlagCq;
    std::memcpy(block->Qso.QSL, "JNR", 3);
    // A trailing ! turns a condition round. The nData forms take a comma-separated list and hold
    // when one item is found; empty items must not count, or "x,,Osaka" would hold for every QSO.
    const struct {
        const char* cond;
        bool want;
    } cases[] = {
        {"?DXST", false},
        {"?DXST!", true},
        {"?UTC", false},
        {"?Rcv", true},
        {"?Potbl", false},
        {"?Name", true},
        {"?QslM", false},
        {"?Qsl1 \"J\"", true},
        {"?Qsl2 \"J\"", false},
        {"?Qsl3 \"R\"", true},
        {"?RmStr \"Weekend\"", true},
        {"?RmStr \"weekend\"", false},
        {"?Space \"  \"", true},
        {"?Space \"!cp\"", false},
        {"?Club", false},
        {"?User", false},
        {"?CQde", true},
        {"?Check1", false},
        {"?Freq 3", true},
        {"?Freq 4", false},
        {"?Kanji \"!NA\"", false},
        {"?Kanji \"漢\"", true},
        {"?Data1 \"A1A\"", true},
        {"?Data12 \"Tok\"", true},
        {"?nData12 \"x,,Osaka\"", false},
        {"?nData12 \"x,Tok\"", true},
        {"?nData12 \",\"", false},
        {"?$$A \"lph\"", true},
        {"?$$A \"z\"", false},
        {"?Rcv!", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cond);
        // The condition guards just the last line, so $$B tells whether it held. $$A is filled
        // first to give the ?$$A cases something to search: "lph" lies within "alpha".
        const std::string def = std::string("#Mov $$A=\"alpha\"\n") + c.cond + "\n#Mov $$B=\"yes\"";
        ASSERT_TRUE(run(def.c_str()));
        EXPECT_EQ(var('B'), c.want ? "yes" : "");
    }
    // ?User looks the base callsign up in list U.
    enginetest::writeFile(dir + "/users.txt", "2026 list\r\nJA1ABC\tJA1ABC\t1001\tTokyo\tnote\r\n");
    UserListHandle users{};
    users.Count = -1;
    ASSERT_EQ(User_open(nullptr, 0, &users, (dir + "/users.txt").c_str()), 0);
    form->State_.UserList = &users;
    ASSERT_TRUE(run("?User\n#Mov $$B=\"yes\""));
    EXPECT_EQ(var('B'), "yes");
    // W1AW is not in the list, so the same condition must now fail.
    read(2);
    ASSERT_TRUE(run("?User\n#Mov $$B=\"yes\""));
    EXPECT_EQ(var('B'), "");
    // State_ borrows the local handle, so the pointer is cleared before the list is closed and
    // goes out of scope.
    form->State_.UserList = nullptr;
    User_close(&users);
    read(1);
    // ?Freq below 1 ends the card without error.
    EXPECT_TRUE(run("?Freq 0\n#Mov $$B=\"yes\""));
    EXPECT_EQ(var('B'), "");
}

TEST_F(QslLangTest, FlowVariablesAndLoops)
{
    // Line numbers in #Goto count from 1, and a label matches by its beginning, so *20 finds *201.
    // A refused or missing target leaves a message, but the card goes on and succeeds. In "loop of
    // 5" $$U runs 5, 4, 3, 2, 1 through the body and #EndLoop stops at 0, giving five x. In the
    // endless loop $$U stays 1, and the run has to give up with an error.
    const struct {
        const char* name;
        const char* def;
        bool ok;
        const char* a;
        int messages;
    } cases[] = {
        {"guards one line", "?DXST\n#Mov $$A=\"x\"\n#Mov $$B=\"y\"\n#Mov $$A=\"!$$A!$$B\"", true, "y", 0},
        {"guards a block", "?DXST\n#Mov $$A=\"x\"\n#Mov $$A=\"xx\"\n?End\n#Mov $$A=\"!$$Az\"", true, "z", 0},
        {"goto forward", "#Goto 3\n#Mov $$A=\"skipped\"\n#Mov $$A=\"!$$Ab\"", true, "b", 0},
        {"goto back refused", "#Mov $$A=\"a\"\n#Goto 1\n#Mov $$A=\"!$$Ac\"", true, "ac", 1},
        {"goto label", "#Goto *20\n#Mov $$A=\"skipped\"\n*201\n#Mov $$A=\"!$$Al\"", true, "l", 0},
        {"missing label", "#Goto *9\n#Mov $$A=\"n\"", true, "n", 1},
        {"loop of 5", "#Mov $$U=5\n#DoLoop\n#Mov $$A=\"!$$Ax\"\n#Mov $$U=-1+$$U\n#EndLoop $$U", true, "xxxxx", 0},
        {"loop of 1000 ends", "#Mov $$U=1\n#DoLoop\n#EndLoop $$U", false, "", 1},
        {"endloop without doloop", "#Mov $$U=1\n#EndLoop $$U\n#Mov $$A=\"not here\"", true, "", 0},
        {"int to string", "#Mov $$W=12\n#Mov $$W=-3+$$W\n#Mov $$A=$$W", true, "9", 0},
        {"substr", "#Substr $$A,2,3,\"JA1ABC\"", true, "A1A", 0},
        {"substr past the end", "#Substr $$A,9,3,\"JA1ABC\"", true, "", 0},
        {"substr clamps", "#Substr $$A,-4,900,\"JA1ABC\"", true, "JA1ABC", 0},
        {"substr of an integer", "#Substr $$U,1,1,\"x\"", false, "", 1},
        {"exit", "#Mov $$A=\"a\"\n#Exit\n#Mov $$A=\"b\"", true, "a", 0},
        {"lower case words", "#mov $$A=\"a\"\n#substr $$B,1,1,\"b\"\n#mov $$A=\"!$$A!$$B\"", true, "ab", 0},
        {"unknown command", "#Frobnicate 1", false, "", 1},
        {"unknown condition", "?Frobnicate", false, "", 1},
        {"read unavailable quick", "#Mov $$A=\"a\"", true, "a", 0},
        {"data number", "?Data15 \"x\"", false, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that the count belongs to this case alone.
        form->Messages.clear();
        EXPECT_EQ(run(c.def), c.ok);
        EXPECT_EQ(var('A'), c.a);
        EXPECT_EQ(int(form->Messages.size()), c.messages);
    }
    form->Messages.clear();
    EXPECT_FALSE(run("#Frobnicate 1"));
    // The report quotes the line, then points at it with its number counted from 1.
    EXPECT_EQ(form->Messages.at(0), J("#Frobnicate 1\r　↑この命令は使えません！（1行目）"));
    form->Messages.clear();
    EXPECT_FALSE(run("#Mov $$A=\"a\"\n#Line 1,2"));
    EXPECT_EQ(form->Messages.at(0),
              J("#Line 1,2\r　↑QSL印刷命令エラー（2行目）\r\rパラメータ不足、又はカンマがありません！"));
    form->Messages.clear();
    EXPECT_FALSE(run("#Text 1,2\nline"));
    // Here the report quotes #End and not the #Text line as written, while the line number is that
    // of #Text.
    EXPECT_EQ(form->Messages.at(0),
              J("#End\r　↑QSL印刷命令エラー（1行目）\r\rパラメータ不足、又はカンマがありません！"));
    // With the second argument true, a card that uses #Read fails.
    form->State_.DefLines = linesOf("#Read");
    EXPECT_FALSE(form->RunQslDefinition(false, true));
}

TEST_F(QslLangTest, LoadRunsAnotherDefinitionAndReturns)
{
    QFile f(QString::fromStdString(dir + "/sub.qsl"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file loads itself, which must not recurse: $$A gets "sub" once. Its #Exit ends only the
    // loaded definition, so the caller still appends its "b": "a", "asub", "asubb".
    f.write("#Mov $$A=\"!$$Asub\"\r\n#Load \"sub.qsl\"\r\n#Exit\r\n#Mov $$A=\"never\"\r\n");
    f.close();
    EXPECT_TRUE(run("#Mov $$A=\"a\"\n#Load \"sub.qsl\"\n#Mov $$A=\"!$$Ab\""));
    EXPECT_EQ(var('A'), "asubb");
    // The caller's three lines are back in place after the loaded ones ran.
    EXPECT_EQ(form->State_.DefLines.size(), 3u);
    EXPECT_FALSE(run("#Load \"missing.qsl\"\n#Mov $$A=\"b\""));
    // The failed #Load stops the card before the next line, so $$A stays empty.
    EXPECT_EQ(var('A'), "");
    EXPECT_EQ(form->State_.DefLines.size(), 2u);
}

TEST_F(QslLangTest, PreviewPixels)
{
    // 96 dpi: n * 100 * 96 / 25399 + 3 pixels.
    ASSERT_TRUE(run("#FillBox 100,100,200,100,0x0000FF\n#LineS 0,0,0xFF0000\n#Line 500,100,500,400\n"
                    "#EllipsF 600,600,100,0,0x00FF00\n#SetXY 1000,1000\n#FillBox 0,1000,50,50,0xFF00FF"));
    const QImage img = form->Image0.Image();
    // The card is 100 by 148 mm; the 20 and 40 are pixels added around it, not tenths of a
    // millimetre.
    EXPECT_EQ(img.width(), TenthMmToDev(96, false, 1000) + 20);
    EXPECT_EQ(img.height(), TenthMmToDev(96, false, 1480) + 40);
    // Takes a position on the card in 0.1 mm, so that the checks below use the same units as the
    // definition.
    auto at = [&](int x01, int y01) {
        return QColor(img.pixel(TenthMmToDev(96, false, x01), TenthMmToDev(96, false, y01)));
    };
    EXPECT_EQ(at(150, 150), QColor(Qt::red)); // 0x0000FF is red
    // The red box is 200 wide from x 100 and ends at 300, so 350 lies beside it.
    EXPECT_EQ(at(350, 150), QColor(Qt::white));
    EXPECT_EQ(at(500, 250), QColor(Qt::blue)); // the cosmetic line
    EXPECT_EQ(at(650, 650), QColor(Qt::green)); // a circle of 10 mm
    // The centre is (650, 650) and the radius 50; (605, 605) is about 64 away, so it stays white
    // although it is inside the box.
    EXPECT_EQ(at(605, 605), QColor(Qt::white)); // outside the circle in its box corner
    EXPECT_EQ(at(20, 1020), QColor(Qt::magenta)); // #SetXY has no effect in the preview
    // The silver frame of the card.
    EXPECT_EQ(QColor(img.pixel(0, 50)), QColor(0xC0, 0xC0, 0xC0));
    // #ExitX anywhere: a 200 mm sheet, and what follows it is drawn 100 mm right.
    ASSERT_TRUE(run("#FillBox 100,100,100,100,0x0000FF\n#ExitX\n#FillBox 100,100,100,100,0xFF0000"));
    const QImage wide = form->Image0.Image();
    EXPECT_EQ(wide.width(), TenthMmToDev(96, false, 2000) + 20);
    // The second box starts at 100 + 1000 = 1100 and is 100 wide, so 1150 is its middle.
    EXPECT_EQ(QColor(wide.pixel(TenthMmToDev(96, false, 1150), TenthMmToDev(96, false, 150))), QColor(Qt::blue));
    // #Size makes the picture anew, capped at 420 mm.
    ASSERT_TRUE(run("#Size 1480,9000"));
    EXPECT_EQ(form->Image0.Image().width(), TenthMmToDev(96, false, 1480) + 20);
    EXPECT_EQ(form->Image0.Image().height(), TenthMmToDev(96, false, 4200) + 40);
}

TEST_F(QslLangTest, PrintedPdfTextsAndOffsets)
{
    if (!have("pdftotext"))
        GTEST_SKIP() << "poppler-utils missing";
    const QString pdf = QString::fromStdString(dir + "/card.pdf");
    toPdf(pdf);
    // The offsets are in 0.1 mm too: 2 mm to the right and 1 mm down, added to each position
    // expected below.
    form->State_.SpinX = 20;
    form->State_.SpinY = 10;
    // The remark of record 1 names Rig#2, so !RG prints the text of row 2.
    rig.SetCell(2, RigRig, "FT-991A");
    // An x of -10000 carries on where the last text ended. #PrintC centres within the width given
    // after y, and #PrintA adds its third number to the height of each line.
    ASSERT_TRUE(run("#FontName=\"DejaVu Sans\"\n#FontSize=12\n#Print 100,200,\"!cp\"\n"
                    "#Print -10000,200,\" TNX\"\n#PrintR 900,300,\"RIGHT\"\n#PrintC 0,400,1000,\"MID\"\n"
                    "#SetXY 100,0\n#Print 100,500,\"!RG\"\n#PrintA 100,600,10,\"one<BR>two\"",
                    true));
    ASSERT_TRUE(QFile::exists(pdf));
    const auto words = pdfWords(pdf);
    const Word* call = findWord(words, "JA1ABC");
    const Word* tnx = findWord(words, "TNX");
    const Word* right = findWord(words, "RIGHT");
    const Word* mid = findWord(words, "MID");
    const Word* rigWord = findWord(words, "FT-991A");
    const Word* one = findWord(words, "one");
    const Word* two = findWord(words, "two");
    std::string all;
    for (const Word& w : words)
        all += w.text.toStdString() + " ";
    // The checks below dereference these pointers, so a word that was not found stops the test
    // here and lists what the page did contain.
    ASSERT_TRUE(call && tnx && right && mid && rigWord && one && two) << all;
    EXPECT_NEAR(call->x, 120, 2); // x 100 + offset 20, within 0.2 mm
    EXPECT_GT(tnx->x, call->x + 50); // continues where the callsign ended
    EXPECT_NEAR(right->right, 920, 2); // ends at x 900 + 20
    EXPECT_NEAR((mid->x + mid->right) / 2, 520, 2); // centred in 0..100 mm, offset 2 mm
    EXPECT_NEAR(rigWord->x, 220, 2); // #SetXY adds on the printer
    EXPECT_NEAR(one->x, two->x, 0.5);
    // 12 pt is 12 * 254 / 72, about 42, and the extra 10 makes about 52; the bounds leave room for
    // the font's own line height.
    EXPECT_GT(two->y - one->y, 40); // 12 pt line plus 1 mm
    EXPECT_LT(two->y - one->y, 80);
}

TEST_F(QslLangTest, FailedCardLeavesNoPdfAndNoMark)
{
    const QString pdf = QString::fromStdString(dir + "/fail.pdf");
    toPdf(pdf);
    // Overrides the marking step to collect record numbers, so the test can see when a mark would
    // be made.
    struct Marks : QslPrintWindow {
        std::vector<int> marked;
        void RecordSentMark(int recNo, int) override { marked.push_back(recNo); }
    };
    Marks m;
    m.Quiet = true;
    m.State_ = form->State_;
    m.State_.Log = block.get();
    // The printer is not part of State_, so copying State_ does not bring the PDF output along.
    m.Printer.setOutputFormat(QPrinter::PdfFormat);
    m.Printer.setOutputFileName(pdf);
    // The picture fails after text has already been printed, so the card breaks off with its
    // document open. Neither the file nor the mark may remain from that.
    m.State_.DefLines = linesOf("#Mark=\"*\"\n#Print 10,10,\"x\"\n#Bmp 10,10,100,0,\"nothere.bmp\"");
    EXPECT_FALSE(m.RunQslDefinition(true, false));
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(m.marked.empty());
    ASSERT_EQ(m.Messages.size(), 1u);
    EXPECT_NE(m.Messages[0].find("nothere.bmp"), std::string::npos);
    // The preview never marks; a good single card marks once its document ended.
    m.State_.DefLines = linesOf("#Mark=\"*\"\n#Print 10,10,\"x\"");
    EXPECT_TRUE(m.RunQslDefinition(false, false));
    EXPECT_TRUE(m.marked.empty());
    EXPECT_TRUE(m.RunQslDefinition(true, false));
    // Record 1 is the current one, and it is marked once.
    EXPECT_EQ(m.marked, std::vector<int>{1});
    EXPECT_TRUE(QFile::exists(pdf));
    // #ExitZ still ends a single card's document.
    QFile::remove(pdf);
    m.State_.DefLines = linesOf("#Print 10,10,\"x\"\n#ExitZ\n#Frobnicate");
    // #ExitZ stops the card before the unknown command, which would otherwise make the run fail.
    EXPECT_TRUE(m.RunQslDefinition(true, false));
    EXPECT_FALSE(m.PrinterPage().Printing());
    EXPECT_TRUE(QFile::exists(pdf));
}

TEST_F(QslLangTest, QrCodeScansBackToTheQso)
{
    if (!have("zbarimg") || !have("pdftoppm"))
        GTEST_SKIP() << "zbar-tools or poppler-utils missing";
    // Takes the folders to search for the QR library and sets State_.QrFunc, which stays null when
    // loading fails.
    form->BindQrCode({QStringLiteral(NUBRIX_BUILD_DIR "/qrcode")});
    ASSERT_NE(form->State_.QrFunc, nullptr) << form->Messages.size();
    const QString pdf = QString::fromStdString(dir + "/qr.pdf");
    toPdf(pdf);
    // Set before the run, because the payload built for !Ca contains it.
    form->State_.OwnCallsign = "JR1XYZ";
    // The first code carries the QSO text, the second a Japanese one that must come back as UTF-8.
    // They span x 100 to 400 and 500 to 800, so they do not touch and both can be scanned.
    ASSERT_TRUE(run("#QRCode 100,100,300,0,\"!Ca\"\n#QRCodeS 500,100,300,300,\"日本語のテキスト\",1", true));
    bool ok = false;
    tool("pdftoppm", {"-r", "150", "-png", pdf, QString::fromStdString(dir + "/qr")}, &ok);
    ASSERT_TRUE(ok);
    // pdftoppm appends the page number to the given prefix, hence qr-1.png. Both payloads arrive
    // in one output in no fixed order, so the checks below search it.
    const QByteArray codes = tool("zbarimg", {"-q", "--raw", QString::fromStdString(dir + "/qr-1.png")}, &ok);
    const QString text = QString::fromUtf8(codes);
    EXPECT_TRUE(text.contains(QString::fromStdString(BuildQsoQrText(block->Qso, "JR1XYZ")))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("日本語のテキスト"))) << text.toStdString();
    // Too short a payload is the card's error.
    form->Messages.clear();
    EXPECT_FALSE(run("#QRCodeS 500,100,300,300,\"ab\"", false));
    EXPECT_EQ(form->Messages.size(), 1u);
}

TEST_F(QslLangTest, QrCommandsWithoutTheLibrary)
{
    form->State_.QrFunc = nullptr;
    EXPECT_FALSE(run("#QRCode 100,100,300,0,\"JR1XYZ\""));
    // Without the library the QR commands get the same report as an unknown command.
    EXPECT_EQ(form->Messages.at(0), J("#QRCode 100,100,300,0,\"JR1XYZ\"\r　↑この命令は使えません！（1行目）"));
}

TEST_F(QslLangTest, AdifModeWritesLines)
{
    form->State_.AdifMode = 1;
    form->State_.VersionText = "Ver5.47c";
    // In ADIF mode the text of #Print goes to the file. !Af becomes the length of the value after
    // its tag: 6 for JA1ABC, and 8 for the date, since 20, 26, 04 and 07 make 20260407. The blank
    // before the next tag is neither counted nor written.
    ASSERT_TRUE(run("#Adif = \"out.adi\"\n#Print 0,0,\"<CALL:!Af>!cp <QSO_DATE:!Af>20!Dy!DM!DD <NAME:!Af>!NA <EOR>\""));
    read(2);
    // The second card names the same file and must add to it, not start it again.
    ASSERT_TRUE(run("#Adif = \"out.adi\"\n#Print 0,0,\"<CALL:!Af>!cp <QSO_DATE:!Af>20!Dy!DM!DD <NAME:!Af>!NA <EOR>\""));
    // Closed before reading, so that both lines are in the file.
    EXPECT_TRUE(form->CloseAdif());
    EXPECT_EQ(form->State_.OutputCount, 2);
    QFile f(QString::fromStdString(dir + "/out.adi"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("ADIF Export from Vemox NUBRIX/Win Ver5.47c (c)"));
    // The first record follows the header directly, while the second is looked for by itself.
    EXPECT_TRUE(text.contains("<EOH>\r\n<CALL:6>JA1ABC<QSO_DATE:8>20260407<NAME:4>Taro<EOR>\r\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("<CALL:4>W1AW<QSO_DATE:8>20260408<NAME:4>Taro<EOR>\r\n"));
    // A file that cannot be made fails the card with the message.
    form->Messages.clear();
    EXPECT_FALSE(run("#Adif = \"/nonexistent-folder/x.adi\"\n#Print 0,0,\"<CALL:!Af>!cp<EOR>\""));
    ASSERT_EQ(form->Messages.size(), 1u);
    EXPECT_EQ(form->Messages[0], J("ADIFファイルが書き込めません"));
}

TEST_F(QslLangTest, ReadGathersQsosOfOneStation)
{
    // These become records 3 and 4, so the station's QSOs are not next to each other in the log.
    ASSERT_EQ(append("JA1ABC", "26/04/09", "10:00J", "1001", "7.026", ""), 0);
    ASSERT_EQ(append("JA1ABC/3", "26/04/10", "11:00J", "1001", "7.026", ""), 0);
    // Entry order: JA1ABC, W1AW, JA1ABC, JA1ABC/3.
    struct Marks : QslPrintWindow {
        // Pairs of record number and index in PrintWorkTable.
        std::vector<std::pair<int, int>> marked;
        void RecordSentMark(int recNo, int index) override { marked.emplace_back(recNo, index); }
    } m;
    m.Quiet = true;
    m.State_ = form->State_;
    m.State_.Log = block.get();
    m.State_.QslC2 = true;
    m.State_.Running = true;
    // Sorted by station, so the QSOs of one card lie side by side; the second value is the record
    // number. Record 4 is filed under JA1ABC, the base callsign of JA1ABC/3.
    m.State_.PrintWorkTable = {{"JA1ABC", 1}, {"JA1ABC", 3}, {"JA1ABC", 4}, {"W1AW", 2}};
    m.Printer.setOutputFormat(QPrinter::PdfFormat);
    m.Printer.setOutputFileName(QString::fromStdString(dir + "/read.pdf"));
    // With Running set the document spans several cards, so the test opens it here and closes it
    // after the last one.
    ASSERT_TRUE(m.PrinterPage().BeginDoc());
    // The first two #ReadC fetch records 3 and 4. The third meets W1AW, another station, and ends
    // the card there, so the last #Mov is not reached and only three dates are gathered.
    const char* def = "#Mov $$A=\"!$$A!DT;\"\n#ReadC\n#Mov $$A=\"!$$A!DT;\"\n#ReadC\n#Mov $$A=\"!$$A!DT;\"\n"
                      "#ReadC\n#Mov $$A=\"!$$A!DT;\"";
    m.State_.DefLines = linesOf(def);
    // The index and the record read have to agree: entry 0 is record 1.
    m.State_.CurIndex = 0;
    read(1);
    ASSERT_TRUE(m.RunQslDefinition(true, false));
    // JA1ABC/3 is domestic: its key is the base callsign.
    EXPECT_EQ(m.State_.StrVar[0], "26/04/07;26/04/09;26/04/10;");
    // The index stays on the last QSO used, not on the one that ended the card.
    EXPECT_EQ(m.State_.CurIndex, 2);
    // Every gathered QSO is marked, not just the one the card began with.
    EXPECT_EQ(m.marked, (std::vector<std::pair<int, int>>{{1, 0}, {3, 1}, {4, 2}}));
    // The next card: W1AW alone, the table ends at its #ReadC.
    m.State_.CurIndex = 3;
    read(2);
    m.marked.clear();
    ASSERT_TRUE(m.RunQslDefinition(true, false));
    EXPECT_EQ(m.State_.StrVar[0], "26/04/08;");
    EXPECT_EQ(m.marked, (std::vector<std::pair<int, int>>{{2, 3}}));
    // #ReadJ jumps to its label at the end of the table.
    m.State_.CurIndex = 3;
    read(2);
    m.State_.DefLines = linesOf("#ReadJ *9\n#Mov $$A=\"not here\"\n*9\n#Mov $$A=\"jumped\"");
    ASSERT_TRUE(m.RunQslDefinition(true, false));
    EXPECT_EQ(m.State_.StrVar[0], "jumped");
    EXPECT_TRUE(m.PrinterPage().EndDoc());
    // The preview steps back along record order instead.
    read(3);
    m.State_.DefLines = linesOf("#Read\n#Mov $$A=\"!cp\"");
    ASSERT_TRUE(m.RunQslDefinition(false, false));
    // From record 3 the step back leads to record 2, although the table holds another order.
    EXPECT_EQ(m.State_.StrVar[0], "W1AW");
}

TEST_F(QslLangTest, LoadTakesSmallRegularFilesOnly)
{
    const std::string fifo = dir + "/fifo.qsl";
    // Opening a FIFO that has no writer would block, so the load has to refuse it before waiting
    // on it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    QFile big(QString::fromStdString(dir + "/big.qsl"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte over the limit, the smallest size to be refused.
    big.write(QByteArray(kDefinitionMaxBytes + 1, '\n'));
    big.close();
    // /dev/zero never ends, so reading it whole would not return.
    for (const char* name : {"fifo.qsl", "big.qsl", "/dev/zero"}) {
        form->Messages.clear();
        EXPECT_FALSE(run((std::string("#Load \"") + name + "\"\n#Mov $$A=\"b\"").c_str())) << name;
        ASSERT_EQ(form->Messages.size(), 1u) << name;
        // Only the last part of the name is looked for: dropping the 5 characters of "/dev/"
        // leaves "zero".
        EXPECT_NE(form->Messages[0].find(std::string(name).substr(name[0] == '/' ? 5 : 0)), std::string::npos)
            << form->Messages[0];
    }
}

TEST_F(QslLangTest, QrFileNotWrittenIsNamed)
{
    form->BindQrCode({QStringLiteral(NUBRIX_BUILD_DIR "/qrcode")});
    ASSERT_TRUE(form->State_.QrFunc);
    // A folder where the picture file should be.
    QDir().mkpath(QString::fromStdString(dir + "/qr/QR$Code.bmp/x"));
    EXPECT_FALSE(run("#QRCode 100,100,300,0,\"JR1XYZ\""));
    ASSERT_FALSE(form->Messages.empty());
    // The first line, up to the CR, is the fixed text; the path follows further on.
    EXPECT_EQ(form->Messages.back().substr(0, form->Messages.back().find('\r')),
              J("QRコードファイルが書き込めません！"));
    EXPECT_NE(form->Messages.back().find(dir + "/qr/QR$Code.bmp"), std::string::npos);
}

TEST_F(QslLangTest, HugeNumbersAreClampedNotOverflowed)
{
    // Run under the sanitizers too: no arithmetic may overflow.
    EXPECT_TRUE(run("#Print 2147483647,2147483647,\"x\"\n#Line 2147483647,0,-2147483647,99999999999\n"
                    "#FillBox -2147483648,0,2147483647,2147483647,0x0000FF\n#Mov $$U=2147483647\n#Mov $$U=$$U+$$U"));
    // A billion tenths of a millimetre at 600 dpi is about 2.36 billion dots, above the int limit
    // of 2147483647, so the result stops at 1 << 28.
    EXPECT_EQ(TenthMmToDev(600, true, 1000000000), 1 << 28);
    // At the other end, a negative length gives 0 here.
    EXPECT_EQ(TenthMmToDev(600, true, -5), 0);
}
