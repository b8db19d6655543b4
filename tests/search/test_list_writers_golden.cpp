// ADIF exports of the result list against golden files, written in two
// computer time zones, and read back by a third-party ADIF parser (node)
// whose every field is compared with the log.
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include "core/Helpers.h"
#include "platform/text/Cp932.h"
#include "tests/search/SearchFixture.h"
#include "search/ListWriters.h"

namespace {

using namespace nubrix;
using enginetest::readFile;
using enginetest::writeFile;
using searchtest::Qso;
using Fields = std::map<std::string, std::string>;

// Ends in a slash because the tests append the bare file name. NUBRIX_TEST_DATA has to be a string
// literal, since it is joined to the rest of the path at compile time.
const std::string kGolden = NUBRIX_TEST_DATA "/../search/golden/";
const std::string kNodeReader = NUBRIX_TEST_DATA "/../../scripts/node/read_adif.js";

// For Japanese literals: the source text is UTF-8, while the texts put into a Qso here are CP932
// bytes.
std::string sj(const char* utf8) { return cp932::fromUtf8(utf8); }

// The fields a plain export gives for q, worked out from the log's texts:
// a time marked J is JST and goes back 9 hours to UTC.
Fields logFields(const Qso& q, const std::string& band)
{
    // Two-digit years turn over at 52: 00 to 51 are 20xx and 52 to 99 are 19xx, so 99/12/31 is in
    // 1999 and 24/01/01 in 2024.
    const int yy = std::stoi(q.date.substr(0, 2));
    using namespace std::chrono;
    // Fields are cut at fixed positions, so the date must be YY/MM/DD and the time HH:MM with
    // leading zeros; stoi throws on an empty part. The sum is plain calendar arithmetic that never
    // consults the computer's time zone, which lets one expectation serve for both zones.
    sys_time<minutes> t = sys_days(year(yy < 52 ? 2000 + yy : 1900 + yy) / std::stoi(q.date.substr(3, 2)) /
                                   std::stoi(q.date.substr(6, 2))) +
        hours(std::stoi(q.time.substr(0, 2))) + minutes(std::stoi(q.time.substr(3, 2)));
    // The size test lets a time without a mark pass unchanged. Going back can cross midnight:
    // 24/01/01 00:30J becomes 2023-12-31 15:30, giving QSO_DATE 20231231 and TIME_ON 1530.
    if (q.time.size() > 5 && q.time[5] == 'J')
        t -= hours(9);
    // The day is taken after the shift, so the date and the time of day come from the same UTC
    // instant.
    const year_month_day d(floor<days>(t));
    const hh_mm_ss<minutes> hm(t - floor<days>(t));
    char date[16], time[8];
    std::snprintf(date, sizeof date, "%04d%02u%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
    std::snprintf(time, sizeof time, "%02d%02d", int(hm.hours().count()), int(hm.minutes().count()));
    // Texts go in as the log's own bytes, unconverted, because the node reader's values are
    // compared as bytes too.
    Fields f{{"CALL", q.call}, {"QSO_DATE", date},  {"TIME_ON", time},  {"FREQ", q.freq}, {"BAND", band},
             {"MODE", q.mode}, {"RST_SENT", q.his}, {"RST_RCVD", q.my}, {"NAME", q.name}, {"QTH", q.qth}};
    // The second character of qsl marks a card sent and the third a card received; a blank or a
    // string too short means no field. "J* " gives QSL_SENT only and "J *" gives QSL_RCVD only.
    if (q.qsl.size() > 1 && q.qsl[1] != ' ')
        f["QSL_SENT"] = "Y";
    if (q.qsl.size() > 2 && q.qsl[2] != ' ')
        f["QSL_RCVD"] = "Y";
    // An empty text stands for a field that is absent from the file, as with the row whose mode is
    // "". erase returns the next iterator, so the loop must not advance again after it.
    for (auto it = f.begin(); it != f.end();)
        it = it->second.empty() ? f.erase(it) : std::next(it);
    return f;
}

// One QSO of a golden file: its log texts, its band, and how the export
// differs from the plain fields (a blank value takes the field away).
struct Row {
    Qso qso;
    std::string band;
    // Applied over the result of logFields: for FT4, MODE is replaced by MFSK and SUBMODE is
    // added, while {"FREQ", ""} for 10G drops the frequency and leaves the band.
    Fields change;
};

// One export case. Its rows all go into the log and are all offered to the writer, including those
// the options should filter out; file names both the golden file and the end of the output's name.
struct Golden {
    const char* file;
    ListWriterOptions options;
    std::vector<Row> rows;
    std::vector<std::size_t> written; // indexes of rows in the file; all when empty
};

// Starts from the default options and lets the caller's lambda set just the ones a case is about,
// so a table entry shows only its differences.
ListWriterOptions opts(auto change)
{
    ListWriterOptions o;
    change(o);
    return o;
}

// The table of cases. Rows keep their order, since records are compared by position, and a new
// case also needs its golden file, which the test writes when NUBRIX_UPDATE_GOLDEN is set.
std::vector<Golden> goldens()
{
    // These three are shared by the message cases so that only the options differ. plain has its
    // percent text in r1 and r1tag has it in r2, while tags has none and carries ADIF tags in both
    // remarks.
    const Qso plain{.call = "JA1ABC", .r1 = "%Hi Taro% tnx", .r2 = "Remarks two"};
    const Qso tags{.call = "JA2XYZ", .r1 = "<SIG:4>POTA nice", .r2 = "<POTA_REF:7>JA-0001"};
    const Qso r1tag{.call = "JA3AAA", .r1 = "<SIG:4>SOTA", .r2 = "x %From two% y"};
    // The tag's length decides where its value ends: <SIG:4>POTA nice yields POTA, and the word
    // after it is not part of the field.
    const Fields sig{{"SIG", "POTA"}, {"POTA_REF", "JA-0001"}};
    return {
        {"modes.adi",
         {},
         {{{.call = "JA1ABC", .date = "24/01/01", .time = "00:30J", .mode = "FT4"},
           "40m",
           {{"MODE", "MFSK"}, {"SUBMODE", "FT4"}}},
          {{.call = "JA1ABC", .mode = "Q65"}, "40m", {{"MODE", "MFSK"}, {"SUBMODE", "Q65"}}},
          {{.call = "JA1ABC", .mode = "DSTAR"}, "40m", {{"MODE", "DIGITALVOICE"}, {"SUBMODE", "DSTAR"}}},
          {{.call = "JA1ABC", .mode = "DV"}, "40m", {{"MODE", "DIGITALVOICE"}, {"SUBMODE", "DSTAR"}}},
          {{.call = "JA1ABC", .mode = "dstar"}, "40m", {}},
          {{.call = "JA1ABC", .mode = "FREEDV1600"}, "40m", {{"MODE", "DIGITALVOICE"}, {"SUBMODE", "FREEDV"}}},
          {{.call = "JA1ABC", .mode = "C4FM"}, "40m", {{"MODE", "DIGITALVOICE"}, {"SUBMODE", "C4FM"}}},
          {{.call = "JA1ABC", .date = "99/12/31", .time = "23:59U", .mode = "SSB"}, "40m", {}},
          {{.call = "JA1ABC", .mode = ""}, "40m", {}}},
         {}},
        {"frequencies.adi",
         {},
         {{{.call = "JA1ABC", .freq = "435.1/145.9", .mode = "FM"},
           "70cm",
           {{"FREQ", "435.1"}, {"FREQ_RX", "145.9"}, {"BAND_RX", "2m"}, {"PROP_MODE", "SAT"}}},
          {{.call = "JA1ABC", .freq = "10G"}, "3cm", {{"FREQ", ""}}},
          {{.call = "JA1ABC", .freq = "7.026.5"}, "40m", {{"FREQ", ""}}},
          {{.call = "JA1ABC", .freq = "1.9125"}, "160m", {}}},
         {}},
        {"remarks-tags.adi",
         {},
         {{{.call = "JA1ABC", .r1 = "<EOR:1>x<a b:3>xyz<SIG:4>SOTA<MY_SIG:4>WWFF", .r2 = "<EOH:0>"},
           "40m",
           {{"SIG", "SOTA"}, {"MY_SIG", "WWFF"}}},
          {tags, "40m", sig},
          {{.call = "JA1ABC", .r1 = "<SIG:9>SOTA"}, "40m", {}}},
         {}},
        {"message-none.adi", {}, {{plain, "40m", {}}, {tags, "40m", sig}, {r1tag, "40m", {{"SIG", "SOTA"}}}}, {}},
        {"message-remarks2.adi",
         opts([](ListWriterOptions& o) { o.messageSource = 1; }),
         {{plain, "40m", {{"QSLMSG", "Remarks two"}, {"COMMENT", "Remarks two"}}},
          {tags, "40m", sig},
          {r1tag, "40m", {{"SIG", "SOTA"}, {"QSLMSG", "x %From two% y"}, {"COMMENT", "x %From two% y"}}}},
         {}},
        {"message-remarks1.adi",
         opts([](ListWriterOptions& o) { o.messageSource = 2; }),
         {{plain, "40m", {{"QSLMSG", "%Hi Taro% tnx"}, {"COMMENT", "%Hi Taro% tnx"}}},
          {tags, "40m", sig},
          {r1tag, "40m", {{"SIG", "SOTA"}}}},
         {}},
        {"message-card-percent.adi",
         opts([](ListWriterOptions& o) {
             // Percent text wins over the card comment: plain gives "Hi Taro" from r1 and r1tag
             // gives "From two" from r2, while tags has no percent text and falls back to "TNX FER
             // QSO".
             o.cardComment = true;
             o.cardCommentText = "TNX FER QSO";
             o.percentMessage = true;
         }),
         {{plain, "40m", {{"QSLMSG", "Hi Taro"}, {"COMMENT", "Hi Taro"}}},
          {tags,
           "40m",
           {{"SIG", "POTA"}, {"POTA_REF", "JA-0001"}, {"QSLMSG", "TNX FER QSO"}, {"COMMENT", "TNX FER QSO"}}},
          {r1tag, "40m", {{"SIG", "SOTA"}, {"QSLMSG", "From two"}, {"COMMENT", "From two"}}}},
         {}},
        {"message-remarks2-percent.adi",
         opts([](ListWriterOptions& o) {
             // With remarks 2 as the source, the percent text in r1 of plain is not looked at; its
             // r2 has no percent signs, so the whole of "Remarks two" is the message.
             o.messageSource = 1;
             o.percentMessage = true;
         }),
         {{plain, "40m", {{"QSLMSG", "Remarks two"}, {"COMMENT", "Remarks two"}}},
          {tags, "40m", sig},
          {r1tag, "40m", {{"QSLMSG", "From two"}, {"COMMENT", "From two"}}}},
         {}},
        {"ascii-only.adi",
         opts([](ListWriterOptions& o) { o.asciiOnly = true; }),
         {{{.call = "JA1ABC", .name = sj("ＴＡＲＯ　１"), .qth = sj("東京都")},
           "40m",
           {{"NAME", "TARO 1"}, {"QTH", ""}}},
          {{.call = "JA1ABC", .name = sj("ﾀﾛｳ"), .r1 = "<SIG:4>" + sj("ＰＯ") + "<X_A:2>" + sj("表")},
           "40m",
           {{"NAME", ""}, {"SIG", "PO"}}}},
         {}},
        {"base-callsign.adi",
         opts([](ListWriterOptions& o) { o.baseCall = true; }),
         {{{.call = "JD1/JA1ABC"}, "40m", {{"CALL", "JA1ABC"}}},
          {{.call = "JA1ABC/3"}, "40m", {{"CALL", "JA1ABC"}}},
          {{.call = "W1AW/KH6"}, "40m", {{"CALL", "W1AW"}}}},
         {}},
        {"skip-qsl-sent.adi",
         opts([](ListWriterOptions& o) { o.skipQslSent = true; }),
         {{{.call = "JA1ABC", .qsl = "J* "}, "40m", {}},
          {{.call = "JA2ABC", .qsl = "J *"}, "40m", {}},
          {{.call = "JA3ABC", .qsl = "M  ", .r1 = "via @JA3XYZ"}, "40m", {{"QSL_VIA", "JA3XYZ"}}}},
         {1, 2}},
        {"dx-only.adi",
         opts([](ListWriterOptions& o) {
             // The second row carries kFlagDx and is the one expected in the file; its gl text
             // appears as GRIDSQUARE because gridSquare is on.
             o.dxOnly = true;
             o.gridSquare = true;
         }),
         {{{.call = "JA1ABC"}, "40m", {}},
          {{.call = "W1AW", .freq = "14.074", .mode = "FT8", .flags = kFlagDx, .gl = "FN31"},
           "20m",
           {{"GRIDSQUARE", "FN31"}}}},
         {1}},
    };
}

// Each file's records as the node parser reads them, names in upper case.
struct NodeFile {
    // Empty when the file was read; otherwise the reason, which the test prints by comparing it
    // with "".
    std::string error;
    std::vector<Fields> records;
};

// Reads all files in one run of node. The result has one entry per path in the same order, also on
// failure, so callers can index it alongside paths.
std::vector<NodeFile> readWithNode(const std::vector<std::string>& paths)
{
    std::vector<NodeFile> files(paths.size());
    const QString node = QStringLiteral("node");
    QStringList args{QString::fromStdString(kNodeReader)};
    for (const auto& p : paths)
        args << QString::fromStdString(p);
    QProcess proc;
    proc.start(node, args);
    // waitForFinished is also false when node cannot be started or takes longer than 60 seconds; a
    // crash shows in exitStatus instead.
    const bool ran = proc.waitForFinished(60000) && proc.exitStatus() == QProcess::NormalExit;
    const QString err = QString::fromUtf8(proc.readAllStandardError());
    if (!ran || proc.exitCode() != 0) {
        // A failed run says nothing about single files, so each gets the same error: node's own
        // stderr if it ended by itself, otherwise the reason from QProcess.
        for (NodeFile& f : files)
            f.error = "the node ADIF reader did not run (scripts/setup installs node and adif-parser-ts): " +
                (ran ? err.toStdString() : proc.errorString().toStdString());
        return files;
    }
    // Output that is not a JSON array becomes an empty array here. The files then keep no error
    // and no records, and the test fails on the record count.
    const QJsonArray all = QJsonDocument::fromJson(proc.readAllStandardOutput()).array();
    for (qsizetype i = 0; i < all.size() && i < qsizetype(files.size()); ++i) {
        const QJsonObject o = all[i].toObject();
        if (o.contains(QStringLiteral("error")))
            files[i].error = o.value(QStringLiteral("error")).toString().toStdString();
        // Values arrive as hex because JSON strings are Unicode and could not carry CP932 bytes
        // intact. Names are put in upper case to match the keys used by logFields.
        for (const auto& r : o.value(QStringLiteral("records")).toArray()) {
            Fields f;
            const QJsonObject ro = r.toObject();
            for (auto it = ro.begin(); it != ro.end(); ++it)
                f[it.key().toUpper().toStdString()] =
                    QByteArray::fromHex(it.value().toString().toLatin1()).toStdString();
            files[i].records.push_back(std::move(f));
        }
    }
    return files;
}

class GoldenTest : public searchtest::LogTest {
protected:
    // Writes the rows of g as ADIF; the file's bytes.
    std::string write(const Golden& g, const std::vector<int>& recnos, const std::string& path)
    {
        // EXPECT is used throughout because ASSERT needs a function returning void. The output
        // must be opened before the walk and committed before its bytes are read back.
        ListOutput out(QString::fromStdString(path));
        EXPECT_TRUE(out.Open());
        ListWalk walk;
        // The walk only borrows the log; block still owns it. rows limits the export to the given
        // record numbers.
        walk.log = block.get();
        walk.rows = recnos;
        EXPECT_TRUE(WriteAdifList(walk, g.options, out, "1.00").complete);
        EXPECT_TRUE(out.Commit());
        return readFile(path);
    }
};

TEST_F(GoldenTest, AdifFilesAreTheGoldenOnesInAnyZoneAndReadBackAsTheLog)
{
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv. From here on, old only tells
    // whether TZ was set at all, which an empty saved string could not.
    const std::string saved = old ? old : "";
    const bool update = std::getenv("NUBRIX_UPDATE_GOLDEN") != nullptr;
    std::vector<std::string> paths;
    std::vector<std::vector<Fields>> wanted;
    for (const Golden& g : goldens()) {
        SCOPED_TRACE(g.file);
        // The log is shared by all cases of this test, so the record numbers from add are kept to
        // export this case's rows and no others.
        std::vector<int> recnos;
        for (const Row& r : g.rows)
            recnos.push_back(add(r.qso));
        std::vector<Fields> want;
        for (std::size_t i = 0; i < g.rows.size(); ++i) {
            // A row missing from a non-empty written list is still in the log but expects no
            // record: in dx-only.adi, index 0 is skipped and want holds one entry.
            if (!g.written.empty() && std::find(g.written.begin(), g.written.end(), i) == g.written.end())
                continue;
            Fields f = logFields(g.rows[i].qso, g.rows[i].band);
            for (const auto& [k, v] : g.rows[i].change)
                if (v.empty())
                    f.erase(k);
                else
                    f[k] = v;
            want.push_back(std::move(f));
        }
        for (const char* zone : {"Asia/Tokyo", "America/New_York"}) {
            SCOPED_TRACE(zone);
            ::setenv("TZ", zone, 1);
            ::tzset();
            const std::string path = dir + "/" + zone[0] + std::string(g.file);
            const std::string text = write(g, recnos, path);
            // In update mode the golden file is replaced before the comparison, which then reads
            // back the bytes just written; the check against the log through node still applies.
            if (update)
                writeFile(kGolden + g.file, text);
            EXPECT_EQ(text, readFile(kGolden + g.file));
            paths.push_back(path);
            wanted.push_back(want);
        }
    }
    // Restored before node starts and before the ASSERTs below, which could leave the test early.
    // A TZ that was not set is removed rather than set to empty, and tzset makes the C library
    // take up the change.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();

    const std::vector<NodeFile> read = readWithNode(paths);
    ASSERT_EQ(read.size(), paths.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        ASSERT_EQ(read[i].error, "");
        // The count has to match first, since the loop indexes records by wanted's size.
        ASSERT_EQ(read[i].records.size(), wanted[i].size());
        // Whole maps are compared, so an extra field in the export fails just as a missing or
        // different one does.
        for (std::size_t k = 0; k < wanted[i].size(); ++k)
            EXPECT_EQ(read[i].records[k], wanted[i][k]) << "record " << k;
    }
}

} // namespace
