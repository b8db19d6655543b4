// FT8 link rules: ALL.TXT rows of both layouts, callsigns, Before entries,
// wsjtx.log lines and the clock correction.
#include "ft8/Ft8Rules.h"

#include "engine/Nubrix50.h"

#include <gtest/gtest.h>

using namespace nubrix;

namespace {

// Fills up with spaces to n characters, and cuts a longer text to n.
std::string pad(std::string s, std::size_t n)
{
    s.resize(n, ' ');
    return s;
}

// A line of the six-digit layout: stamp 0-12, frequency 13-22, Rx/Tx 23-26,
// mode, report 34-46, message from 48.
std::string six(const std::string& freq, const std::string& report, const std::string& message, const char* dir = "Rx",
                const std::string& stamp = "231015_123445")
{
    // The frequency is right-aligned in ten columns: "7.074" gets five spaces and "14.074" four.
    // It must not be longer than ten characters, because the unsigned subtraction would wrap to a
    // huge count.
    std::string f = std::string(10 - freq.size(), ' ') + freq;
    return stamp + f + " " + dir + " " + pad("FT8", 7) + report + " " + message + "\r\n";
}

// A line of the eight-digit layout: stamp 0-14, report 16-28, message from 32.
std::string eight(const std::string& report, const std::string& message)
{
    // No line end is added here; a test that joins several of these lines has to put in its own.
    return "20231015_123445 " + report + " ~ " + message;
}

// Feeds the lines one by one to the same maker and joins the resulting rows with "|", so a whole
// run compares as one string. Calls are collected in the same way, but without the separator rows,
// which carry no station.
std::string rows(AllTxtRowMaker& maker, const std::vector<std::string>& lines, std::string* calls = nullptr)
{
    std::vector<AllTxtRow> out;
    for (const auto& l : lines)
        maker.Take(l, out);
    std::string s;
    for (const auto& r : out) {
        s += (s.empty() ? "" : "|") + r.text;
        if (calls && !r.separator)
            *calls += (calls->empty() ? "" : "|") + r.call;
    }
    return s;
}

// Parentheses are needed: with braces the 48 would be taken as a character, giving a string of two
// characters.
const std::string kHashes(48, '#');
std::string sep(const std::string& f)
{
    // A hex escape takes in every hex digit that follows it. The comma ends \xE1 here, so no hex
    // digit may be placed directly after it.
    return "\x81\xE1," + kHashes + ",--- " + f + " MHz ----," + kHashes + ",\x81\xE2";
}

} // namespace

TEST(Ft8Rules, CallsignOfAMessage)
{
    // The second value is the expected call, or nullptr where none may be found. The sender is
    // taken, so "K1ABC JA1ZZZ" gives JA1ZZZ. Words between CQ and the call are passed over, angle
    // brackets are removed, and lower case does not count as a call.
    const std::pair<const char*, const char*> cases[] = {
        {"CQ K1ABC FN42", "K1ABC"},
        {"CQ DX K1ABC FN42", "K1ABC"},
        {"CQ POTA K1ABC", "K1ABC"},
        {"CQ NA K1ABC FN42", "K1ABC"},
        {"JA1ZZZ K1ABC -10", "K1ABC"},
        {"JA1ZZZ  K1ABC  R-10", "K1ABC"},
        {"CQ <PJ4/K1ABC> FK52", "PJ4/K1ABC"},
        {"JA1ZZZ <PJ4/K1ABC> RR73", "PJ4/K1ABC"},
        {"CQ <...>", nullptr},
        {"K1ABC JA1ZZZ", "JA1ZZZ"},
        {"CQ 123 8J1RL", "8J1RL"},
        {"HELLO WORLD", nullptr},
        {"CQ", nullptr},
        {"", nullptr},
        {"cq k1abc fn42", nullptr},
    };
    for (const auto& [msg, want] : cases) {
        // The preset text shows that a failed parse leaves the caller's string alone.
        std::string call = "unchanged";
        EXPECT_EQ(ParseCallFromMessage(msg, call), want != nullptr) << msg;
        EXPECT_EQ(call, want ? want : "unchanged") << msg;
    }
}

TEST(Ft8Rules, BaseCallKeyAndAudioFrequency)
{
    // The base call is found on either side of the slash: "PJ4/K1ABC" gives K1ABC and "JA1ZZZ/P"
    // gives JA1ZZZ.
    const std::pair<const char*, const char*> bases[] = {
        {"K1ABC", "K1ABC"},       {"JA1ZZZ/P", "JA1ZZZ"}, {"PJ4/K1ABC", "K1ABC"},
        {"KH6/JA1ZZZ", "JA1ZZZ"}, {"JA1ZZZ/1", "JA1ZZZ"}, {"", ""},
    };
    for (const auto& [call, want] : bases)
        EXPECT_EQ(BaseCall(call), want) << call;
    // A key has exactly twelve characters, padded with spaces or cut: the fifteen letters end at
    // L. Unlike BaseCall it takes what stands before the slash, so "3D2/K1ABC" becomes 3D2 and not
    // K1ABC.
    const std::pair<const char*, const char*> keys[] = {
        {"K1ABC", "K1ABC       "},           {"JA1ZZZ/P", "JA1ZZZ      "}, {"3D2/K1ABC", "3D2         "},
        {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKL"}, {"<>", "<>          "},
    };
    for (const auto& [call, want] : keys)
        EXPECT_EQ(CallKey(call), want) << call;
    // The audio frequency is the last number of the report field; -1 means that there is none.
    const std::pair<const char*, int> afs[] = {
        {"-10  0.1 1234", 1234}, {"  5 -0.3   80", 80}, {"", -1}, {"-10 0.1 x", -1}};
    for (const auto& [field, want] : afs)
        EXPECT_EQ(AudioFrequency(field), want) << field;
}

TEST(Ft8Rules, LayoutOfTheFirstLine)
{
    EXPECT_EQ(DetectAllTxtLayout(six("7.074", "-10  0.1 1234", "CQ K1ABC FN42")), AllTxtLayout::SixDigit);
    EXPECT_EQ(DetectAllTxtLayout(eight("-10  0.1 1234", "CQ K1ABC FN42")), AllTxtLayout::EightDigit);
    // A line too short to tell the layouts apart counts as six-digit.
    EXPECT_EQ(DetectAllTxtLayout("short"), AllTxtLayout::SixDigit);
}

TEST(Ft8Rules, SixDigitLinesIntoRows)
{
    const std::string cq = six("7.074", "-10  0.1 1234", "CQ K1ABC FN42");
    const std::string call = six("7.074", "  5 -0.3 1239", "JA1ZZZ JA1ZZZ/P R-10");
    // A line of our own transmission; no expected list below has a row for it.
    const std::string tx = six("7.074", "  0  0.0 1500", "K1ABC JA1ZZZ PM95", "Tx");
    const std::string band20 = six("14.074", "-20  0.2 1240", "CQ DX 3D2/K1ABC");
    // One message with two parts. The call expected from it is the bracketed JA9XYZ, not K1ABC at
    // the start.
    const std::string semi = six("7.074", "-01  0.1 1228", "K1ABC RR73; JA1ZZZ <JA9XYZ> -08");
    const std::string row1 = "231015_123445,\"-10  0.1 1234\",\"CQ K1ABC FN42\",";
    const std::string row2 = "231015_123445,\"  5 -0.3 1239\",\"JA1ZZZ JA1ZZZ/P R-10\",";
    const std::string row4 = "231015_123445,\"-20  0.2 1240\",\"CQ DX 3D2/K1ABC\",";
    const std::string row5 = "231015_123445,\"-01  0.1 1228\",\"K1ABC RR73; JA1ZZZ <JA9XYZ> -08\",";
    struct Case {
        const char* name;
        AllTxtFilter filter;
        std::string rows, calls;
    };
    // The filter holds CQ only, portable only and an audio frequency, where 0 means no limit. The
    // frequency matches within 5 Hz: 1234 keeps 1239 but not 1240 or 1228, 1235 also takes 1240,
    // and 1233 takes 1228 but loses 1239. Portable keeps JA1ZZZ/P but not the prefixed 3D2/K1ABC.
    // With CQ only, the last 7.074 separator is missing, since the line that would bring it is no
    // CQ.
    const Case cases[] = {
        {"all",
         {},
         sep("7.074") + "|" + row1 + "|" + row2 + "|" + sep("14.074") + "|" + row4 + "|" + sep("7.074") + "|" + row5,
         "K1ABC|JA1ZZZ/P|3D2/K1ABC|JA9XYZ"},
        {"cq", {true, false, 0}, sep("7.074") + "|" + row1 + "|" + sep("14.074") + "|" + row4, "K1ABC|3D2/K1ABC"},
        // A band change shows even when its line is filtered out.
        {"portable",
         {false, true, 0},
         sep("7.074") + "|" + row2 + "|" + sep("14.074") + "|" + sep("7.074"),
         "JA1ZZZ/P"},
        {"1234 Hz",
         {false, false, 1234},
         sep("7.074") + "|" + row1 + "|" + row2 + "|" + sep("14.074") + "|" + sep("7.074"),
         "K1ABC|JA1ZZZ/P"},
        {"1235 Hz",
         {false, false, 1235},
         sep("7.074") + "|" + row1 + "|" + row2 + "|" + sep("14.074") + "|" + row4 + "|" + sep("7.074"),
         "K1ABC|JA1ZZZ/P|3D2/K1ABC"},
        {"1233 Hz",
         {false, false, 1233},
         sep("7.074") + "|" + row1 + "|" + sep("14.074") + "|" + sep("7.074") + "|" + row5,
         "K1ABC|JA9XYZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The maker remembers the band from line to line to decide on separators, so each case
        // needs a new one.
        AllTxtRowMaker maker(AllTxtLayout::SixDigit, c.filter);
        std::string calls;
        EXPECT_EQ(rows(maker, {cq, call, tx, band20, semi}, &calls), c.rows);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(Ft8Rules, EightDigitLinesIntoRows)
{
    // In this layout the band stands in lines of its own, and decode lines carry no frequency. The
    // line marked "partial" and the "Transmitting" line must give no row at all.
    const std::vector<std::string> lines = {
        "20231015_123400  7.074 MHz  FT8",
        eight("-10  0.1 1234", "CQ K1ABC FN42"),
        "20231015_123410  7.074 MHz  FT8", // same band: no separator
        "20231015_123420  0.475 MHz  FT8", // no band: none either
        eight("-11  0.2 1100", "JA1ZZZ K1ABC -10 partial"),
        "20231015_123430  Transmitting 7.074 MHz logged: K1ABC",
        eight(" -3  0.3  900", "CQ JA1ZZZ/1 PM95"),
        "20231015_123500  14.074 MHz  FT8",
        eight("-15  0.0 1500", "K1ABC JA1ZZZ RR73"),
    };
    // The row's stamp drops the first two digits of the year, so both layouts give rows of the
    // same form.
    const std::string r1 = "231015_123445,\"-10  0.1 1234\",\"CQ K1ABC FN42\",";
    const std::string r2 = "231015_123445,\" -3  0.3  900\",\"CQ JA1ZZZ/1 PM95\",";
    const std::string r3 = "231015_123445,\"-15  0.0 1500\",\"K1ABC JA1ZZZ RR73\",";
    struct Case {
        const char* name;
        AllTxtFilter filter;
        std::string rows;
    };
    // CQ only removes the separators as well, because a band line is no CQ. The frequency case
    // filters on 905 and still finds 900, the edge of the 5 Hz range.
    const Case cases[] = {
        {"all", {}, sep("7.074") + "|" + r1 + "|" + r2 + "|" + sep("14.074") + "|" + r3},
        {"cq", {true, false, 0}, r1 + "|" + r2},
        {"portable", {false, true, 0}, sep("7.074") + "|" + r2 + "|" + sep("14.074")},
        {"900 Hz", {false, false, 905}, sep("7.074") + "|" + r2 + "|" + sep("14.074")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AllTxtRowMaker maker(AllTxtLayout::EightDigit, c.filter);
        EXPECT_EQ(rows(maker, lines), c.rows);
    }
}

TEST(Ft8Rules, CurrentBand)
{
    // Both texts change band halfway, and the band of the last part is the answer. The eight-digit
    // layout takes it from the band lines, the six-digit layout from the decode line itself. An
    // empty text gives an empty band.
    std::string jtdx = "20231015_123400  7.074 MHz  FT8\n" + eight("-10  0.1 1234", "CQ K1ABC FN42") + "\n" +
        "20231015_123500  14.074 MHz  FT8\n" + eight("-15  0.0 1500", "CQ JA1ZZZ PM95") + "\n";
    EXPECT_EQ(CurrentBandText(jtdx, AllTxtLayout::EightDigit), "14.074");
    std::string wsjtx =
        six("7.074", "-10  0.1 1234", "CQ K1ABC FN42") + six("21.074", "-10  0.1 1234", "CQ K1ABC FN42");
    EXPECT_EQ(CurrentBandText(wsjtx, AllTxtLayout::SixDigit), "21.074");
    EXPECT_EQ(CurrentBandText("", AllTxtLayout::EightDigit), "");
}

TEST(Ft8Rules, BeforeEntries)
{
    struct Qso {
        const char* freq;
        const char* mode;
        char qsl;
        const char* date;
    };
    // Newest first.
    const std::vector<Qso> log = {
        {"7.041", "FT8", ' ', "24/03/01"}, {"7.074", "FT8", 'J', "24/02/01"}, {"14.074", "FT8", ' ', "24/01/01"},
        {"3.573", "FT8", 'E', "23/12/01"}, {"1.908", "CW", ' ', "23/11/01"},  {"7.074", "FT4", ' ', "23/10/01"},
        {"7.010", "CW", ' ', "23/09/01"},
    };
    // The band is taken from a frequency, so 7.041, 7.074 and 7.010 in the log all count as the
    // same band.
    const int band7 = FreqPCheck("7.074");
    struct Case {
        const char* name;
        int state;
        bool noDup;
        int max;
        const char* modes;
        std::string want;
    };
    // State 0 lists all bands; 1 and 2 keep to the given band, with the QSL mark or the date
    // added. In state 2 the contact marked J shows its date in brackets, the others after an
    // apostrophe with dashes. An empty mode list admits every mode. In "any mode" the second 7FT8
    // is dropped as a duplicate, and the maximum of five is reached before 7CW.
    const Case cases[] = {
        {"all", 0, false, 5, "FT8,FT4", "7FT8 7FT8 14FT8 3.5FT8 7FT4 "},
        {"no duplicates", 0, true, 5, "FT8,FT4", "7FT8 14FT8 3.5FT8 7FT4 "},
        {"any mode", 0, true, 5, "", "7FT8 14FT8 3.5FT8 1.9CW 7FT4 "},
        {"maximum", 0, false, 2, "", "7FT8 7FT8 "},
        {"band, QSL", 1, false, 9, "", "7FT8 7FT8(J) 7FT4 7CW "},
        {"band, dates", 2, false, 9, "FT8,FT4", "7FT8'24-03-01 7FT8(24/02/01) 7FT4'23-10-01 "},
        {"band, no duplicates", 2, true, 9, "", "7FT8'24-03-01 7FT4'23-10-01 7CW'23-09-01 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeforeBuilder b(c.state, band7, c.noDup, c.max, c.modes);
        for (const auto& q : log)
            if (!b.Add(q.freq, q.mode, q.qsl, q.date))
                break;
        EXPECT_EQ(b.Text(), c.want);
    }
    // State 2 stops after five entries whatever the maximum.
    BeforeBuilder many(2, band7, false, 50, "");
    int taken = 0;
    // The limit of 20 ends the loop even if Add went on returning true.
    while (many.Add("7.074", "FT8", ' ', "24/01/01") && taken < 20)
        ++taken;
    // The fifth call already returns false, so only four are counted.
    EXPECT_EQ(taken, 4);
    // The label is cut, not rounded: 3.573 gives 3.5 and 1.908 gives 1.9, while the other bands
    // show whole megahertz only.
    const std::pair<const char*, const char*> labels[] = {
        {"1.908", "1.9"}, {"3.573", "3.5"}, {"7.074", "7"}, {"144.460", "144"}, {"10", "10"}, {"", ""},
    };
    for (const auto& [f, want] : labels)
        EXPECT_EQ(BeforeBandLabel(f), want) << f;
}

TEST(Ft8Rules, WsjtxLogLines)
{
    // The contact runs over midnight into a new month, so a date taken from the wrong end would
    // show.
    const std::string line = "2024-03-31,23:59:30,2024-04-01,00:01:15,K1ABC,FN42,7.041520,FT8,-10,-05,,,\r\n";
    struct Case {
        bool timeOff;
        FreqTransfer f;
        const char* date;
        const char* time;
        const char* freq;
    };
    // With timeOff the date and time come from columns three and four, otherwise from the first
    // two. Seconds are dropped and U is added. CutBelowKhz shortens 7.041520 to 7.041, and None
    // leaves the frequency empty.
    const Case cases[] = {
        {false, FreqTransfer::CutBelowKhz, "24/03/31", "23:59U", "7.041"},
        {true, FreqTransfer::AllDigits, "24/04/01", "00:01U", "7.041520"},
        {false, FreqTransfer::None, "24/03/31", "23:59U", ""},
    };
    for (const auto& c : cases) {
        auto q = ParseWsjtxLogLine(line, c.timeOff, c.f);
        EXPECT_EQ(q.date, c.date);
        EXPECT_EQ(q.time, c.time);
        EXPECT_EQ(q.freq, c.freq);
        EXPECT_EQ(q.call, "K1ABC");
        EXPECT_EQ(q.grid, "FN42");
        EXPECT_EQ(q.mode, "FT8");
        EXPECT_EQ(q.sent, "-10");
        EXPECT_EQ(q.received, "-05");
    }
    // Fewer columns: the missing ones empty.
    auto shortLine = ParseWsjtxLogLine("2024-03-31,23:59:30,,,JA1ZZZ", false, FreqTransfer::AllDigits);
    EXPECT_EQ(shortLine.call, "JA1ZZZ");
    EXPECT_EQ(shortLine.grid, "");
    EXPECT_EQ(shortLine.received, "");
    // The end date column is there but blank, and the start date must not take its place.
    EXPECT_EQ(ParseWsjtxLogLine("2024-03-31,23:59:30,,,JA1ZZZ", true, FreqTransfer::AllDigits).date, "");
    // The one column is a date column here, although it looks like a frequency.
    EXPECT_EQ(ParseWsjtxLogLine("14.07", false, FreqTransfer::CutBelowKhz).freq, "");
}

TEST(Ft8Rules, CompleteLinesOfTheLog)
{
    EXPECT_FALSE(FirstCompleteLine("2024-03-31,12:00:00,no line end"));
    auto first = FirstCompleteLine("a,1\r\nb,2\nc");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first, "a,1");
    // The second value is the offset behind the line end, where reading goes on: "a,1" and CRLF
    // are five bytes.
    EXPECT_EQ(first->second, 5u);
    const std::string text = "a\r\nb\r\nc\r\nd\r\ne\r\nf"; // f still being written
    // Lines count back from the newest complete one, so 0 is e and 4 is a. The unfinished f is not
    // counted. Past the oldest line, as with 5 or 9, the newest is returned again.
    const std::pair<int, const char*> cases[] = {{0, "e"}, {1, "d"}, {4, "a"}, {5, "e"}, {9, "e"}};
    for (const auto& [n, want] : cases)
        EXPECT_EQ(CompleteLineFromEnd(text, n).value_or("-"), want) << n;
    EXPECT_FALSE(CompleteLineFromEnd("half", 0));
}

TEST(Ft8Rules, ClockCorrection)
{
    // The report fields as both decoders write them: snr, DT and audio
    // frequency in 3, 5 and 5 columns.
    const std::tuple<const char*, std::optional<int>, const char*> dts[] = {
        {"-10  0.1 1234", 100, "0.1"},    {"-10 -0.5 1234", -500, "-0.5"},      {" -9-12.3 1200", -12300, "-12.3"},
        {"-24 12.3  300", 12300, "12.3"}, {" -3  0.0  900", 0, "0.0"},          {"  1  1.5  900", 1500, "1.5"},
        {"-10", std::nullopt, ""},        {"-10     x 1234", std::nullopt, ""}, {"-10  abc 1234", std::nullopt, "abc"},
    };
    // DT has to be cut by columns, not at spaces: in " -9-12.3 1200" no space stands before it. In
    // the row with x the five DT columns are blank, so the text is empty; in the row with abc the
    // text is returned although it is no number.
    for (const auto& [field, ms, text] : dts) {
        EXPECT_EQ(DtMillis(field), ms) << field;
        EXPECT_EQ(DtText(field), text) << field;
    }
    // UTC keeps the sums free of the time zone and clock changes of the machine running the test.
    auto at = [](int y, int mo, int d, int h, int mi, int s, int ms) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    };
    // DT is subtracted: 12:00:59.800 with -500 ms becomes 12:01:00.300. The other rows carry this
    // over a leap day and over the end of a year in both directions.
    const std::tuple<QDateTime, int, QDateTime> cases[] = {
        {at(2024, 5, 1, 12, 0, 59, 800), -500, at(2024, 5, 1, 12, 1, 0, 300)},
        {at(2024, 3, 1, 0, 0, 0, 200), 500, at(2024, 2, 29, 23, 59, 59, 700)},
        {at(2023, 12, 31, 23, 59, 59, 900), -200, at(2024, 1, 1, 0, 0, 0, 100)},
        {at(2024, 1, 1, 0, 0, 5, 0), 12300, at(2023, 12, 31, 23, 59, 52, 700)},
        {at(2024, 1, 1, 0, 0, 5, 0), 0, at(2024, 1, 1, 0, 0, 5, 0)},
    };
    for (const auto& [before, dt, after] : cases)
        EXPECT_EQ(CorrectedClock(before, dt), after) << dt;
}
