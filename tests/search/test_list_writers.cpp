// The result list's ADIF and CSV writers over a real engine log; ADIF read
// back by a parser written from the format's rules, CSV by Python's csv.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QProcess>
#include <QRadioButton>
#include <QLineEdit>
#include <QSpinBox>
#include <QUrl>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "engine/EngineFixture.h"
#include "tests/core/TempIni.h"
#include "tests/platform/test_spreadsheet_dump.h"
#include "tests/support/BoxAnswerer.h"
#include "tests/search/SearchFixture.h"
#include "platform/text/Cp932.h"
#include "search/SearchDialog.h"
#include "search/ListWriters.h"
#include "search/ResultList.h"

namespace {

using namespace nubrix;
using enginetest::readFile;
using enginetest::writeFile;

// ---------------------------------------------------------------- ADIF reader
// Header up to <EOH> (when the file does not start with '<'), then fields
// "<NAME:length[:type]>" followed by exactly length bytes; <EOR> ends a record.
struct AdifFile {
    bool ok = true;
    std::string why;
    std::vector<std::map<std::string, std::string>> records;
};

// Strict on purpose: a missing length, a repeated field or a record without its end is an error,
// so a test cannot pass on a file that other programs might refuse.
AdifFile parseAdif(const std::string& t)
{
    AdifFile f;
    std::size_t pos = 0;
    auto fail = [&](std::string why) {
        f.ok = false;
        f.why = std::move(why) + " at " + std::to_string(pos);
        return f;
    };
    std::map<std::string, std::string> rec;
    // An empty text counts as having no header and gives no records and no error.
    bool inHeader = !t.empty() && t[0] != '<';
    while (true) {
        // Searching for the next '<' skips line ends and loose text between the fields.
        const auto lt = t.find('<', pos);
        if (lt == std::string::npos)
            break;
        const auto gt = t.find('>', lt);
        if (gt == std::string::npos)
            return fail("open tag");
        std::string head = t.substr(lt + 1, gt - lt - 1);
        // A tag without a colon keeps its whole text as the name, which is how EOH and EOR are
        // recognised.
        std::string name = head.substr(0, head.find(':'));
        // The cast matters because toupper is undefined for negative values, which cp932 bytes can
        // be where char is signed.
        for (char& c : name)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        pos = gt + 1;
        if (name == "EOH") {
            if (!inHeader)
                return fail("EOH outside the header");
            inHeader = false;
            continue;
        }
        if (name == "EOR") {
            if (inHeader)
                return fail("EOR in the header");
            f.records.push_back(std::move(rec));
            // A moved-from map has no guaranteed content, so it is cleared before the next record.
            rec.clear();
            continue;
        }
        const auto colon = head.find(':');
        if (colon == std::string::npos)
            return fail("field without length: " + head);
        std::string len = head.substr(colon + 1);
        // Drops an optional type: "SIG_INFO:4:S" leaves "4:S" and then "4".
        len = len.substr(0, len.find(':'));
        // Checked before stoul, which would accept a sign or leading blanks and throw on letters.
        if (len.empty() || len.find_first_not_of("0123456789") != std::string::npos)
            return fail("bad length: " + head);
        const std::size_t n = std::stoul(len);
        if (pos + n > t.size())
            return fail("value past the end");
        // Header fields are not stored, but their length is still honoured below.
        if (!inHeader) {
            if (rec.count(name))
                return fail("field twice: " + name);
            rec[name] = t.substr(pos, n);
        }
        // Jumping over the value by its length keeps a '<' inside it from being read as a tag.
        pos += n;
    }
    if (inHeader)
        return fail("no EOH");
    if (!rec.empty())
        return fail("fields after the last EOR");
    return f;
}

using searchtest::Qso;

class WriterTest : public searchtest::LogTest {
protected:
    // Writes rows as ADIF to a file, reads it back.
    AdifFile adif(const std::vector<int>& rows, const ListWriterOptions& o, ListWriteResult* result = nullptr)
    {
        // Each call replaces the same file, so a test reads the result before it exports again.
        const std::string path = dir + "/out.adi";
        ListOutput out(QString::fromStdString(path));
        EXPECT_TRUE(out.Open());
        ListWalk walk;
        walk.log = block.get();
        walk.rows = rows;
        const ListWriteResult r = WriteAdifList(walk, o, out, "1.00");
        EXPECT_TRUE(r.complete);
        // The text reaches its final path with the commit, so reading back has to wait for it.
        EXPECT_TRUE(out.Commit());
        if (result)
            *result = r;
        AdifFile f = parseAdif(readFile(path));
        EXPECT_TRUE(f.ok) << f.why;
        return f;
    }
    std::map<std::string, std::string> one(const Qso& q, const ListWriterOptions& o = {})
    {
        // Records pile up in the log across calls, but just the new one is exported. When the file
        // does not hold exactly one record the empty map makes the caller's lookups fail.
        const int n = add(q);
        const AdifFile f = adif({n}, o);
        return f.records.size() == 1 ? f.records[0] : std::map<std::string, std::string>{};
    }
};

// The log holds cp932 bytes while the sources are UTF-8, so Japanese test text is converted here.
std::string sj(const char* utf8) { return cp932::fromUtf8(utf8); }

// Fields that must be there with these values, and fields that must not.
struct AdifCase {
    const char* what;
    Qso qso;
    ListWriterOptions options;
    std::map<std::string, std::string> want;
    std::vector<std::string> absent;
};

TEST_F(WriterTest, AdifFieldsFollowTheRecordAndOptions)
{
    ListWriterOptions grey;
    // Source 2 takes the message from Remarks1, source 1 from Remarks2.
    grey.messageSource = 2;
    ListWriterOptions black;
    black.messageSource = 1;
    ListWriterOptions card;
    card.cardComment = true;
    // The trailing blanks are deliberate: the expected message has none.
    card.cardCommentText = "TNX FER QSO   ";
    // Copied from the card options, so that the percent part of a remark can be shown to win over
    // the card comment.
    ListWriterOptions percent = card;
    percent.percentMessage = true;
    ListWriterOptions blackPercent = black;
    blackPercent.percentMessage = true;
    ListWriterOptions ascii;
    ascii.asciiOnly = true;
    ListWriterOptions base;
    base.baseCall = true;
    ListWriterOptions grid;
    grid.gridSquare = true;
    ListWriterOptions nonRcv;
    nonRcv.nonRcv = 'N';

    // A field not given has the fixture's default, such as 24/05/03, 12:34U and 7.026. Times go
    // out in UTC: 00:30J on 1 January less nine hours is 15:30 on 31 December 2023. With two
    // frequencies the first is FREQ and the second FREQ_RX. A tag length counts cp932 bytes: one
    // kanji takes two, so a length of 1 would split it, and two full-width letters are four bytes
    // that shrink to two as ASCII.
    const AdifCase cases[] = {
        {"plain UTC",
         {.call = "JA1ABC"},
         {},
         {{"CALL", "JA1ABC"},
          {"QSO_DATE", "20240503"},
          {"TIME_ON", "1234"},
          {"FREQ", "7.026"},
          {"BAND", "40m"},
          {"MODE", "CW"},
          {"RST_SENT", "599"},
          {"RST_RCVD", "579"},
          {"NAME", "Taro"},
          {"QTH", "Tokyo"}},
         {"QSL_SENT", "QSL_RCVD", "GRIDSQUARE", "QSLMSG", "COMMENT", "PROP_MODE", "SUBMODE", "FREQ_RX"}},
        {"JST 00:30 on 1 January is the day before in UTC",
         {.call = "JA1ABC", .date = "24/01/01", .time = "00:30J"},
         {},
         {{"QSO_DATE", "20231231"}, {"TIME_ON", "1530"}},
         {}},
        {"a 19xx date",
         {.call = "JA1ABC", .date = "99/12/31", .time = "23:59U"},
         {},
         {{"QSO_DATE", "19991231"}, {"TIME_ON", "2359"}},
         {}},
        {"FT4", {.call = "JA1ABC", .mode = "FT4"}, {}, {{"MODE", "MFSK"}, {"SUBMODE", "FT4"}}, {}},
        {"Q65", {.call = "JA1ABC", .mode = "Q65"}, {}, {{"MODE", "MFSK"}, {"SUBMODE", "Q65"}}, {}},
        {"DSTAR", {.call = "JA1ABC", .mode = "DSTAR"}, {}, {{"MODE", "DIGITALVOICE"}, {"SUBMODE", "DSTAR"}}, {}},
        {"DV", {.call = "JA1ABC", .mode = "DV"}, {}, {{"MODE", "DIGITALVOICE"}, {"SUBMODE", "DSTAR"}}, {}},
        {"FREEDV...",
         {.call = "JA1ABC", .mode = "FREEDV700"},
         {},
         {{"MODE", "DIGITALVOICE"}, {"SUBMODE", "FREEDV"}},
         {}},
        {"C4FM...", {.call = "JA1ABC", .mode = "C4FM-DN"}, {}, {{"MODE", "DIGITALVOICE"}, {"SUBMODE", "C4FM"}}, {}},
        {"lower-case dstar unmapped", {.call = "JA1ABC", .mode = "dstar"}, {}, {{"MODE", "dstar"}}, {"SUBMODE"}},
        {"empty mode left out", {.call = "JA1ABC", .mode = ""}, {}, {{"BAND", "40m"}}, {"MODE"}},
        {"satellite",
         {.call = "JA1ABC", .freq = "435.1/145.9"},
         {},
         {{"FREQ", "435.1"}, {"FREQ_RX", "145.9"}, {"BAND", "70cm"}, {"BAND_RX", "2m"}, {"PROP_MODE", "SAT"}},
         {}},
        {"10G keeps its band only", {.call = "JA1ABC", .freq = "10G"}, {}, {{"BAND", "3cm"}}, {"FREQ"}},
        {"two points is no number", {.call = "JA1ABC", .freq = "7.026.5"}, {}, {{"BAND", "40m"}}, {"FREQ"}},
        {"empty RSTs", {.call = "JA1ABC", .his = "", .my = ""}, {}, {}, {"RST_SENT", "RST_RCVD"}},
        {"sent and received", {.call = "JA1ABC", .qsl = "J**"}, {}, {{"QSL_SENT", "Y"}, {"QSL_RCVD", "Y"}}, {}},
        {"received mark meaning not received", {.call = "JA1ABC", .qsl = "J N"}, nonRcv, {}, {"QSL_RCVD", "QSL_SENT"}},
        {"manager after @", {.call = "JA1ABC", .qsl = "M  ", .r1 = "via @JA1XYZ tnx"}, {}, {{"QSL_VIA", "JA1XYZ"}}, {}},
        {"manager in Remarks2", {.call = "JA1ABC", .qsl = "M  ", .r2 = "@W1AW"}, {}, {{"QSL_VIA", "W1AW"}}, {}},
        {"manager too short", {.call = "JA1ABC", .qsl = "M  ", .r1 = "@AB"}, {}, {}, {"QSL_VIA"}},
        {"manager without route M", {.call = "JA1ABC", .r1 = "@JA1XYZ"}, {}, {}, {"QSL_VIA"}},
        {"grid square", {.call = "JA1ABC", .gl = "PM95"}, grid, {{"GRIDSQUARE", "PM95"}}, {}},
        {"grid square empty", {.call = "JA1ABC", .gl = ""}, grid, {}, {"GRIDSQUARE"}},
        {"Remarks1 tag then words, grey: no message",
         {.call = "JA1ABC", .r1 = "<SIG:4>POTA nice"},
         grey,
         {{"SIG", "POTA"}},
         {"QSLMSG", "COMMENT"}},
        {"Remarks1 as message (grey)",
         {.call = "JA1ABC", .r1 = "Hello there"},
         grey,
         {{"QSLMSG", "Hello there"}, {"COMMENT", "Hello there"}},
         {}},
        {"Remarks2 as message (black)", {.call = "JA1ABC", .r2 = "TNX 73"}, black, {{"QSLMSG", "TNX 73"}}, {}},
        {"Remarks2 tags keep it from the message",
         {.call = "JA1ABC", .r2 = "<POTA_REF:7>JA-0001"},
         black,
         {{"POTA_REF", "JA-0001"}},
         {"QSLMSG"}},
        {"card comment", {.call = "JA1ABC"}, card, {{"QSLMSG", "TNX FER QSO"}, {"COMMENT", "TNX FER QSO"}}, {}},
        {"percent part of Remarks1 over the card comment",
         {.call = "JA1ABC", .r1 = "x %Hi Taro% y"},
         percent,
         {{"QSLMSG", "Hi Taro"}},
         {}},
        {"percent part of Remarks2 when Remarks1 has none",
         {.call = "JA1ABC", .r1 = "x", .r2 = "%From R2%"},
         percent,
         {{"QSLMSG", "From R2"}},
         {}},
        {"black with percent: Remarks2's part, Remarks1 tags not looked at",
         {.call = "JA1ABC", .r1 = "<SIG:4>POTA", .r2 = "a %msg% b"},
         blackPercent,
         {{"QSLMSG", "msg"}},
         {"SIG"}},
        {"tags named EOR or with blanks are dropped",
         {.call = "JA1ABC", .r1 = "<EOR:1>x<a b:3>xyz<SIG:4>SOTA"},
         {},
         {{"SIG", "SOTA"}},
         {}},
        {"tag length past the text ends the search", {.call = "JA1ABC", .r1 = "<SIG:9>SOTA"}, {}, {}, {"SIG"}},
        {"tag names with '<' or a leading digit are dropped",
         {.call = "JA1ABC", .r1 = "<A<B:1>x<1A:1>y<EOH:1>z<eor:1>w<MY_SIG:4>WWFF"},
         {},
         {{"MY_SIG", "WWFF"}},
         {"A<B", "B", "1A", "EOH", "EOR"}},
        {"a tag value that would end inside a double-byte character is dropped",
         {.call = "JA1ABC", .r1 = "<SIG:1>" + sj("表") + "<MY_SIG:2>" + sj("表")},
         {},
         {{"MY_SIG", sj("表")}},
         {"SIG"}},
        {"a tag with a type keeps it", {.call = "JA1ABC", .r1 = "<SIG_INFO:4:S>JA-1"}, {}, {{"SIG_INFO", "JA-1"}}, {}},
        {"/除く writes the base callsign", {.call = "JD1/JA1ABC"}, base, {{"CALL", "JA1ABC"}}, {}},
        {"whole callsign without it", {.call = "JD1/JA1ABC"}, {}, {{"CALL", "JD1/JA1ABC"}}, {}},
        {"full-width Latin written as ASCII",
         {.call = "JA1ABC", .name = sj("ＴＡＲＯ　１")},
         ascii,
         {{"NAME", "TARO 1"}},
         {}},
        {"kanji left out", {.call = "JA1ABC", .name = sj("太郎"), .qth = "Tokyo"}, ascii, {{"QTH", "Tokyo"}}, {"NAME"}},
        {"kanji kept without the option", {.call = "JA1ABC", .name = sj("太郎")}, {}, {{"NAME", sj("太郎")}}, {}},
        {"tag length recomputed when the rule shrinks it",
         {.call = "JA1ABC", .r1 = "<SIG:4>" + sj("ＰＯ")},
         ascii,
         {{"SIG", "PO"}},
         {}},
    };
    for (const AdifCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rec = one(c.qso, c.options);
        for (const auto& [k, v] : c.want) {
            // Ends the test on a missing field, since at() would throw on it.
            ASSERT_TRUE(rec.count(k)) << k;
            EXPECT_EQ(rec.at(k), v) << k;
        }
        for (const auto& k : c.absent)
            EXPECT_FALSE(rec.count(k)) << k;
    }
}

TEST_F(WriterTest, SkippedQsosAreNotCounted)
{
    ListWriterOptions o;
    // The three records fail differently: the first passes both rules, the second lacks the DX
    // flag and the third has a sent mark. The count must agree with what is in the file.
    o.dxOnly = true;
    o.skipQslSent = true;
    const int a = add({.call = "W1AW", .qsl = "J  ", .flags = kFlagDx});
    const int b = add({.call = "JA1ABC"}); // not DX
    const int c = add({.call = "K1ABC", .qsl = "J* ", .flags = kFlagDx}); // card sent
    ListWriteResult r;
    const AdifFile f = adif({a, b, c}, o, &r);
    EXPECT_EQ(r.count, 1);
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].at("CALL"), "W1AW");
}

TEST_F(WriterTest, TimesAreTheSameInAnyComputerZone)
{
    const int a = add({.call = "JA1ABC", .date = "24/01/01", .time = "00:30J"});
    const int b = add({.call = "JA1XYZ", .date = "24/07/01", .time = "08:59J"});
    const char* old = std::getenv("TZ");
    // Copied because the pointer from getenv may no longer hold the old value after setenv.
    const std::string saved = old ? old : "";
    for (const char* zone : {"Asia/Tokyo", "America/New_York", "UTC"}) {
        SCOPED_TRACE(zone);
        ::setenv("TZ", zone, 1);
        ::tzset();
        const AdifFile f = adif({a, b}, {});
        ASSERT_EQ(f.records.size(), 2u);
        EXPECT_EQ(f.records[0].at("QSO_DATE"), "20231231");
        EXPECT_EQ(f.records[0].at("TIME_ON"), "1530");
        // 08:59J less nine hours is 23:59 on the day before, whatever zone the computer is set to.
        EXPECT_EQ(f.records[1].at("QSO_DATE"), "20240630");
        EXPECT_EQ(f.records[1].at("TIME_ON"), "2359");
    }
    // An unset TZ is put back as unset, because an empty one means something else to the C
    // library.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(WriterTest, AdifHeaderAndLinesAreWhatTheServicesRead)
{
    const int a = add({.call = "JA1ABC", .r1 = "<SIG:4>POTA"});
    ListWriterOptions o;
    o.cardComment = true;
    o.cardCommentText = "TNX";
    const std::string path = dir + "/out.adi";
    ListOutput out(QString::fromStdString(path));
    ASSERT_TRUE(out.Open());
    ListWalk walk;
    walk.log = block.get();
    const std::vector<int> rows{a};
    walk.rows = rows;
    ASSERT_TRUE(WriteAdifList(walk, o, out, "1.00").complete);
    ASSERT_TRUE(out.Commit());
    const std::string text = readFile(path);
    // A find that may only match at position 0 is a test for how the text begins.
    EXPECT_EQ(text.rfind(AdifHeaderText("1.00") + "\r\n", 0), 0u);
    // Fields are parted by line ends, but the end-of-record tag follows the last value directly.
    EXPECT_TRUE(text.ends_with("<SIG:4>POTA\r\n<QSLMSG:3>TNX\r\n<COMMENT:3>TNX<EOR>\r\n")) << text;
}

// A row that cannot be read, a stop and a failed write leave the export
// incomplete, and an uncommitted output leaves the old file whole.
TEST_F(WriterTest, IncompleteExportsKeepTheOldFile)
{
    const int a = add({.call = "JA1ABC"});
    const std::string path = dir + "/out.adi";
    struct Case {
        const char* what;
        std::vector<int> rows;
        int stopAfter;
        int wantCount;
    };
    // The log has one record, so row 99 cannot be read and one QSO is written before it. With a
    // stop after 2, the first two calls let a row through and the third ends the walk, which gives
    // a count of 2.
    const Case cases[] = {
        {"unreadable row", {a, 99, a}, -1, 1},
        {"stopped", {a, a, a}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, "OLD");
        ListOutput out(QString::fromStdString(path));
        ASSERT_TRUE(out.Open());
        int calls = 0;
        ListWalk walk;
        walk.log = block.get();
        walk.rows = c.rows;
        // With -1 the left side is false, so the walk is never stopped and the calls are not
        // counted.
        walk.stop = [&] { return c.stopAfter >= 0 && calls++ >= c.stopAfter; };
        const ListWriteResult r = WriteAdifList(walk, {}, out, "1.00");
        EXPECT_FALSE(r.complete);
        EXPECT_EQ(r.count, c.wantCount);
        // Cancelling drops what was written so far, and the old content must still be at the path.
        out.Cancel();
        EXPECT_EQ(readFile(path), "OLD");
    }
    // The output can neither be opened nor written to when its folder does not exist.
    ListOutput missing(QString::fromStdString(dir + "/no/such/folder/x.adi"));
    EXPECT_FALSE(missing.Open());
    EXPECT_FALSE(missing.Puts("x"));
}

// Runs body in a child process whose files may not grow past 64 KiB (the
// limit does not touch the tests); its exit code, -1 when it did not end.
int inChildWithSizeLimit(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Going past the limit sends SIGXFSZ, which by default ends the process. With the signal
        // ignored the write returns an error, which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        // Both the soft and the hard limit are set, 65536 bytes each.
        rlimit lim{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        ::_exit(body());
    }
    int status = 0;
    // A child ended by a signal has no exit code and is reported as -1, which no caller expects.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A file-size limit makes the writes fail part way: the writer says so and
// the old file stays (in a child, whose limit does not touch the tests).
TEST_F(WriterTest, WriteFailureIsReportedAndKeepsTheOldFile)
{
    for (int i = 0; i < 40; ++i)
        add({.call = "JA1ABC", .r1 = std::string(50, 'x')});
    std::vector<int> rows;
    // The 40 records are repeated to reach 20000 rows. The six-letter callsigns alone make 120000
    // bytes, well past the 65536 allowed.
    for (int k = 0; k < 20000; ++k)
        rows.push_back(1 + k % 40);
    const std::string path = dir + "/out.adi";
    writeFile(path, "OLD");
    EXPECT_EQ(inChildWithSizeLimit([&] {
                  ListOutput out(QString::fromStdString(path));
                  if (!out.Open())
                      return 10;
                  ListWalk walk;
                  walk.log = block.get();
                  walk.rows = rows;
                  const ListWriteResult r = WriteAdifList(walk, {}, out, "1.00");
                  // The commit is tried even after a failed write, because it has to refuse to
                  // replace the old file.
                  const bool committed = out.Commit();
                  // The exit code tells which check failed: 10 not opened, 11 reported as
                  // complete, 12 committed, 13 no error text. Zero means that everything went as
                  // wanted.
                  return r.complete ? 11 : committed ? 12 : out.ErrorString().isEmpty() ? 13 : 0;
              }),
              0);
    EXPECT_EQ(readFile(path), "OLD");
}

// ---------------------------------------------------------------- CSV

// Each file's rows as Python's csv reads them (cp932), fields as UTF-8; one
// interpreter start for all files.
std::vector<std::vector<std::vector<std::string>>> pythonCsv(const std::vector<std::string>& paths)
{
    // The script parts fields with 0x1F, rows with 0x1E and files with 0x1D, control characters
    // that the test records do not contain. Commas, quotes and line ends in a value thus need no
    // second round of escaping.
    QStringList args{"-c",
                     "import csv,sys\n"
                     "for p in sys.argv[1:]:\n"
                     "  with open(p, newline='', encoding='cp932') as f:\n"
                     "    for row in csv.reader(f):\n"
                     "      sys.stdout.buffer.write(('\\x1f'.join(row) + '\\x1e').encode('utf-8'))\n"
                     "  sys.stdout.buffer.write(b'\\x1d')\n"};
    for (const auto& p : paths)
        args << QString::fromStdString(p);
    QProcess proc;
    proc.start("/usr/bin/python3", args);
    EXPECT_TRUE(proc.waitForFinished(60000));
    EXPECT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
    std::vector<std::vector<std::vector<std::string>>> files(1);
    const std::string out = proc.readAllStandardOutput().toStdString();
    // A row starts with one empty field, since n fields come with n - 1 separators.
    std::vector<std::string> row(1);
    for (char c : out) {
        if (c == '\x1d') {
            files.emplace_back();
        } else if (c == '\x1e') {
            files.back().push_back(std::move(row));
            // Resets the moved-from row to a single empty field.
            row.assign(1, {});
        } else if (c == '\x1f') {
            row.emplace_back();
        } else {
            row.back() += c;
        }
    }
    // Each file's end mark opens a further entry, so the last one is empty and is dropped: two
    // files leave three entries before this line.
    files.pop_back();
    return files;
}

TEST_F(WriterTest, CsvReadsBackAsTheLogHoldsIt)
{
    // The values are chosen to be awkward: a comma, quotes, a text like a formula, and two
    // characters whose second cp932 byte is a backslash.
    const int a = add({.call = "JA1ABC",
                       .date = "24/01/01",
                       .time = "00:30J",
                       .qsl = "J* ",
                       .flags = 24,
                       .name = sj("太郎 ソ表"),
                       .qth = "Tokyo, Japan",
                       .r1 = "say \"hi\"",
                       .r2 = "=1+1"});
    const int b = add({.call = "W1AW", .r1 = "", .his = ""});
    std::vector<std::string> paths;
    for (const bool numbers : {false, true}) {
        ListWriterOptions o;
        o.recordNumber = numbers;
        // Named by the number of files so far, out0 for the plain list and out1 for the one with
        // record numbers. The reading loop below indexes the results in that order.
        const std::string path = dir + "/out" + std::to_string(paths.size()) + ".csv";
        paths.push_back(path);
        ListOutput out(QString::fromStdString(path));
        ASSERT_TRUE(out.Open());
        ListWalk walk;
        walk.log = block.get();
        const std::vector<int> rows{a, b};
        walk.rows = rows;
        const ListWriteResult r = WriteCsvList(walk, o, &out, nullptr, {});
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.count, 2);
        ASSERT_TRUE(out.Commit());
    }
    const auto files = pythonCsv(paths);
    ASSERT_EQ(files.size(), 2u);
    for (const bool numbers : {false, true}) {
        SCOPED_TRACE(numbers ? "with record numbers" : "plain");
        const auto& got = files[numbers ? 1 : 0];
        ASSERT_EQ(got.size(), 2u);
        // Unlike ADIF, the CSV keeps date and time as logged, so 00:30J stays on 1 January. The
        // mark "J* " loses its trailing blank, and the flags come last.
        std::vector<std::string> want{"JA1ABC",    "24/01/01",     "00:30J",     "599",  "579",
                                      "7.026",     "CW",           "1001",       "PM95", "J*",
                                      "太郎 ソ表", "Tokyo, Japan", "say \"hi\"", "=1+1", "24"};
        std::vector<std::string> want2{"W1AW", "24/05/03", "12:34U", "",      "579", "7.026", "CW", "1001",
                                       "PM95", "J",        "Taro",   "Tokyo", "",    "",      "0"};
        // The record number is a further column in front; the other columns do not change.
        if (numbers) {
            want.insert(want.begin(), std::to_string(a));
            want2.insert(want2.begin(), std::to_string(b));
        }
        EXPECT_EQ(got[0], want);
        EXPECT_EQ(got[1], want2);
    }
}

TEST_F(WriterTest, SpreadsheetRowsHaveTitlesNumbersAndUsers)
{
    const int a = add({.call = "JA1ABC"});
    const int b = add({.call = "JA2XYZ"});
    const std::string listPath = dir + "/user.txt";
    // JA1ABC is in the list and JA2XYZ is not, so the last column reads "user" in one row and is
    // empty in the other.
    writeFile(listPath, "Members\r\nJA1ABC,Taro\r\n");
    UserListHandle list{};
    list.Count = -1;
    ASSERT_EQ(User_open(nullptr, 0, &list, listPath.c_str()), 0);
    std::vector<std::string> titles;
    // The titles carry trailing blanks, which must be gone in the title row. These 15 and the
    // added Flag and User make 17 columns.
    for (int i = 0; i < 15; ++i)
        titles.push_back("T" + std::to_string(i) + "  ");
    ListWalk walk;
    walk.log = block.get();
    const std::vector<int> rows{a, b};
    walk.rows = rows;
    walk.userList = &list;
    std::vector<std::string> sheet;
    // With no output file the rows go into the vector, the titles first. They begin with the
    // record number although the options do not ask for it.
    const ListWriteResult r = WriteCsvList(walk, {}, nullptr, &sheet, titles);
    // The walk points at this list, so it is closed after the writer is done.
    User_close(&list);
    EXPECT_TRUE(r.complete);
    ASSERT_EQ(sheet.size(), 3u);
    EXPECT_EQ(sheet[0], "T0,T1,T2,T3,T4,T5,T6,T7,T8,T9,T10,T11,T12,T13,T14,Flag,User");
    EXPECT_TRUE(sheet[1].starts_with(std::to_string(a) + ",JA1ABC,")) << sheet[1];
    EXPECT_TRUE(sheet[1].ends_with(",0,user")) << sheet[1];
    EXPECT_TRUE(sheet[2].ends_with(",0,")) << sheet[2];
}

// Files handed to the desktop are noted instead of opened.
class OpenNoter : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by its name, so open has to be a slot of a class with meta-object code.
    OpenNoter() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Without this Qt would keep passing file addresses to a destroyed object.
    ~OpenNoter() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// The spreadsheet as a spreadsheet program reads it: text cells as the log
// holds them, a Remarks that looks like a formula stays text.
TEST_F(WriterTest, SpreadsheetReadsBackAsTheLogHoldsIt)
{
    const int a = add({.call = "JA1ABC",
                       .qsl = "J* ",
                       .flags = 24,
                       .name = sj("太郎 ソ表"),
                       .qth = "Tokyo, Japan",
                       .r1 = "say \"hi\"",
                       .r2 = "=1+1"});
    ListWalk walk;
    walk.log = block.get();
    const std::vector<int> rows{a};
    walk.rows = rows;
    std::vector<std::string> titles;
    for (const char* t : {"Call", "Date", "Time", "His", "My", "Freq", "Mode", "Code", "G-L", "QSL", "Name", "QTH",
                          "Remarks1", "Remarks2", "No"})
        titles.push_back(t);
    std::vector<std::string> sheet;
    ASSERT_TRUE(WriteCsvList(walk, {}, nullptr, &sheet, titles).complete);
    OpenNoter noter;
    const QString path = QString::fromStdString(dir + "/list.xlsx");
    // The export returns the path it wrote to, and it also hands the file to the desktop, which
    // the noter catches.
    ASSERT_EQ(ExportToExcel(sheet, nullptr, nullptr, path), path);
    EXPECT_EQ(noter.opened.size(), 1);
    const auto got = xlsxdump::read(path);
    ASSERT_TRUE(got.error.empty()) << got.error;
    const std::pair<const char*, std::string> cells[] = {
        {"B1", "Date"},      {"O1", "No"},           {"P1", "Flag"},       {"B2", "JA1ABC"}, {"K2", "J*"},
        {"L2", "太郎 ソ表"}, {"M2", "Tokyo, Japan"}, {"N2", "say \"hi\""}, {"O2", "=1+1"},   {"H2", "CW"},
    };
    for (const auto& [name, value] : cells) {
        ASSERT_TRUE(got.cells.count(name)) << name;
        EXPECT_EQ(got.cells.at(name).value, value) << name;
    }
    // Compared as numbers, so the way the sheet writes the digits does not matter.
    EXPECT_EQ(std::stod(got.cells.at("A2").value), a);
    EXPECT_EQ(std::stod(got.cells.at("P2").value), 24);
    // No cell of the sheet is a formula.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("xl/worksheets/sheet1.xml")});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    const QByteArray xml = unzip.readAllStandardOutput();
    // Without this check an empty output from unzip would pass the search for formulas below.
    ASSERT_FALSE(xml.isEmpty());
    // A formula is kept in an f element of the sheet, so its absence shows that "=1+1" went in as
    // text.
    EXPECT_FALSE(xml.contains("<f>")) << xml.toStdString();
}

// "検索無し" straight into the spreadsheet, the list never shown: the item
// columns are text as from the shown list (14.200 stays 14.200, 599 text).
TEST_F(WriterTest, SpreadsheetWithoutSearchKeepsTextsAsText)
{
    // All three values look like numbers: read as such, 14.200 would lose its zeros.
    add({.call = "JA1ABC", .freq = "14.200", .his = "599", .code = "100110"});
    TempIni mainIni;
    SearchDialog search(*block, mainIni.access);
    search.FormShow();
    // The hook builds the result list and runs its output with false, so no list window is shown.
    // It is cleared again after the click.
    SearchDialog::OutputWithoutSearch = [](SearchDialog& s) {
        ResultList list(s.Log(), s, &s);
        list.FormActivate(false);
    };
    search.RadioBtn[13]->setChecked(true);
    OpenNoter noter;
    testsupport::BoxAnswerer boxes;
    // The answers are set before the click, which would otherwise block on the first message box.
    boxes.plan = {QMessageBox::Yes, QMessageBox::Ok};
    search.Button2->click();
    SearchDialog::OutputWithoutSearch = nullptr;
    ASSERT_EQ(noter.opened.size(), 1);
    const QString path = noter.opened[0].toLocalFile();
    const auto got = xlsxdump::read(path);
    // The program chose this path itself, outside the test's folder handling, so the file is
    // removed once it is read.
    QFile::remove(path);
    ASSERT_TRUE(got.error.empty()) << got.error;
    const std::tuple<const char*, const char*> cells[] = {{"G2", "14.200"}, {"E2", "599"}, {"I2", "100110"}};
    for (const auto& [name, value] : cells) {
        ASSERT_TRUE(got.cells.count(name)) << name;
        EXPECT_EQ(got.cells.at(name).value, value) << name;
        // The type "s" marks a shared string, so the cell is text and not a number that happens to
        // look the same.
        EXPECT_EQ(got.cells.at(name).kind, "s") << name;
    }
}

// An ADIF export that fails part way (a file-size limit, in a child so that
// the limit and its windows do not touch the tests) says so, keeps the old
// file and leaves AdifTop where it was.
TEST_F(WriterTest, FailedExportFromTheListKeepsTheOldFileAndAdifTop)
{
    for (int i = 0; i < 40; ++i)
        add({.call = "JA1ABC", .r1 = std::string(50, 'x')});
    const std::string path = dir + "/out.adi";
    writeFile(path, "OLD");
    TempIni mainIni;
    // A start value of 7 lets the test tell an untouched setting from one that was reset or moved
    // on.
    mainIni.WriteString("Fukugo", "AdifTop", "7");
    SearchDialog search(*block, mainIni.access);
    search.FormShow();
    for (int k = 0; k < 20000; ++k)
        search.ResultRecNo.push_back(1 + k % 40);
    search.RadioBtn[14]->setChecked(true);
    search.Edit3->setText(QString::fromStdString(path));
    ResultList list(*block, search);
    // Changes made in the child do not reach this process, and neither would failed expectations,
    // so the checks are made there and come back as an exit code.
    EXPECT_EQ(inChildWithSizeLimit([&] {
                  testsupport::BoxAnswerer boxes;
                  boxes.plan = {QMessageBox::Yes, QMessageBox::Ok};
                  list.FormActivate(true);
                  // The first box is the question before the export and the second must be the
                  // message that the file cannot be written.
                  if (boxes.texts.size() != 2 || boxes.texts[1] != QStringLiteral("ファイルが書き込めません"))
                      return 10;
                  // The close query is run as well, so that a value saved on closing would be
                  // noticed by the check of the setting after it.
                  if (search.AdifTopNext != 0 || !search.FormCloseQuery())
                      return 11;
                  return mainIni.Get("Fukugo", "AdifTop") == "7" ? 0 : 12;
              }),
              0)
        << "10: no message, 11: AdifTop moved, 12: AdifTop saved";
    EXPECT_EQ(readFile(path), "OLD");
    // The broken export must not leave a temporary file behind either.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_FALSE(e.path().string().ends_with(".tmp")) << e.path();
}

// The list window's ADIF export under the configured not-received mark
// (Kankyo/NonRcv): a card carrying that mark is no received card for the
// electronic-QSL services.
class ListAdifTest : public WriterTest {
protected:
    void SetUp() override
    {
        WriterTest::SetUp();
        // Loading the settings changes this global, so the test works on it freely and TearDown
        // puts the copy back.
        saved_ = TheEnvSettings;
    }
    void TearDown() override
    {
        TheEnvSettings = saved_;
        WriterTest::TearDown();
    }

private:
    EnvSettings saved_;
};

TEST_F(ListAdifTest, NotReceivedMarkOfTheSettingsIsNoReceivedCard)
{
    // The rows differ in the third character of the mark: N, X, Y and blank. The blank one is not
    // received under any setting.
    const std::vector<int> rows = {add({.call = "JA1AAA", .qsl = "J N"}), add({.call = "JA1BBB", .qsl = "J X"}),
                                   add({.call = "JA1CCC", .qsl = "J Y"}), add({.call = "JA1DDD", .qsl = "J  "})};
    const struct {
        const char* mark; // Kankyo/NonRcv, null when not set
        std::set<std::string> received;
    } cases[] = {
        {"N", {"JA1BBB", "JA1CCC"}},
        {"X", {"JA1AAA", "JA1CCC"}},
        {nullptr, {"JA1AAA", "JA1BBB", "JA1CCC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mark ? c.mark : "not set");
        TempIni mainIni;
        if (c.mark)
            mainIni.WriteString("Kankyo", "NonRcv", c.mark);
        // Loaded before the dialog and the list are built, so that both work under the mark of
        // this case.
        LoadEnvironmentSettings(mainIni);
        SearchDialog search(*block, mainIni.access);
        search.FormShow();
        search.ResultRecNo = rows;
        search.RadioBtn[14]->setChecked(true);
        const std::string path = dir + "/out.adi";
        search.Edit3->setText(QString::fromStdString(path));
        ResultList list(*block, search);
        testsupport::BoxAnswerer boxes;
        boxes.plan = {QMessageBox::Yes, QMessageBox::Ok};
        list.FormActivate(true);
        ASSERT_EQ(boxes.texts.size(), 2u);
        // All four QSOs are exported in each case; the mark decides about QSL_RCVD and not about
        // which rows go out.
        EXPECT_EQ(boxes.texts[1], QStringLiteral("出力が終了しました（ADIF＝4件）"));
        const AdifFile f = parseAdif(readFile(path));
        ASSERT_TRUE(f.ok) << f.why;
        ASSERT_EQ(f.records.size(), rows.size());
        for (const auto& rec : f.records) {
            const std::string& call = rec.at("CALL");
            // A missing field counts as not received, the same as a value other than Y.
            const bool received = rec.count("QSL_RCVD") && rec.at("QSL_RCVD") == "Y";
            EXPECT_EQ(received, c.received.count(call) == 1) << call;
        }
    }
}

TEST(ListWriterText, CsvFieldQuotesOnlyWhatNeedsIt)
{
    // Blanks, commas, tabs and quotes cause quoting, and a quote inside is doubled: a"b becomes
    // "a""b". The kanji stays bare although its second byte is a backslash.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"JA1ABC", "JA1ABC"},
        {"a b", "\"a b\""},
        {"a,b", "\"a,b\""},
        {"a\"b", "\"a\"\"b\""},
        {"a\tb", "\"a\tb\""},
        {sj("表"), sj("表")},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(CsvField(in), want) << in;
}

} // namespace

#include "test_list_writers.moc"
