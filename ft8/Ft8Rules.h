#pragma once
// Rules of the FT8 link without widgets: ALL.TXT lines of both layouts into
// grid rows, the callsign of a decoded message, the Before column's entries,
// wsjtx.log lines, the clock correction's arithmetic. Texts are CP932 bytes.
#include <QDateTime>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

// yymmdd_hhmmss stamps (WSJT-X) or yyyymmdd_hhmmss with band lines (JTDX).
enum class AllTxtLayout { SixDigit, EightDigit };
AllTxtLayout DetectAllTxtLayout(std::string_view firstLine);

// The decoded station of a message ("CQ DX K1ABC FN42" -> "K1ABC",
// "<PJ4/K1ABC> ..." unwrapped); false when the word found is no callsign.
bool ParseCallFromMessage(std::string_view message, std::string& call);
// The part before "/" unless the part after it is longer.
std::string BaseCall(std::string_view call);
// The callsign cut at its first non-alphanumeric from index 2, padded to 12.
std::string CallKey(std::string_view call);
// The last blank-separated number of a report field; -1 when none.
int AudioFrequency(std::string_view reportField);

struct AllTxtFilter {
    bool cqOnly = false;
    bool portableOnly = false;
    int frequencyHz = 0; // 0: off
};

struct AllTxtRow {
    bool separator = false; // band-change row
    std::string text; // time,"report","message",  (Before and User follow)
    std::string message; // the message the callsign comes from
    std::string call; // empty when the message names none
};

// Turns the lines of one read into rows, remembering the band between lines.
class AllTxtRowMaker {
public:
    AllTxtRowMaker(AllTxtLayout layout, AllTxtFilter filter) : layout_(layout), filter_(filter) { }
    // Appends what the line gives: nothing, a row, or a separator and a row.
    void Take(std::string_view line, std::vector<AllTxtRow>& out);

private:
    void separator(const std::string& freqText, std::vector<AllTxtRow>& out);
    // Frequency and /P filters; sets the row's callsign.
    bool accept(AllTxtRow& row, std::string_view callMessage) const;
    AllTxtLayout layout_;
    AllTxtFilter filter_;
    int band_ = -1;
};

// The frequency text of the current band: the last " MHz" of the text
// (eight-digit layout) or the last line's frequency item; empty when none.
std::string CurrentBandText(std::string_view text, AllTxtLayout layout);

// The label of a QSO's band in Before: the MHz part ("7FT8"), 1.9 and 3.5
// keeping their decimal.
std::string BeforeBandLabel(std::string_view freq);

// The Before text of one station, fed the log's QSOs newest first.
class BeforeBuilder {
public:
    // bandState 0..2; band the current band for states 1 and 2.
    BeforeBuilder(int bandState, int band, bool noDuplicates, int maximum, std::string_view modeFilter);
    // false when no more QSOs are wanted.
    bool Add(std::string_view freq, std::string_view mode, char qslReceived, std::string_view date);
    const std::string& Text() const { return text_; }

private:
    int state_, band_, maximum_;
    bool noDup_;
    std::string modes_;
    int count_ = 0;
    std::string text_;
    std::vector<std::string> seen_;
};

// One QSO line of wsjtx.log, converted as the input window takes it.
struct WsjtxLogQso {
    std::string date; // yy/mm/dd
    std::string time; // hh:mmU
    std::string call, grid, freq, mode, sent, received;
};
enum class FreqTransfer { CutBelowKhz = 0, AllDigits = 1, None = 2 };
WsjtxLogQso ParseWsjtxLogLine(std::string_view line, bool timeOff, FreqTransfer freq);

// The first line ended by a line feed (without its line end) and the
// offset after it; nothing while the text holds no complete line.
std::optional<std::pair<std::string, std::size_t>> FirstCompleteLine(std::string_view text);
// The complete line n places before the newest (0 the newest; the newest
// too when there are not that many).
std::optional<std::string> CompleteLineFromEnd(std::string_view text, int n);

// The decode's time offset in milliseconds, from the DT columns of the
// report field (snr 3, DT 5, frequency 5 characters); nothing when they hold
// no number with one decimal.
std::optional<int> DtMillis(std::string_view reportField);
// The DT columns' text as shown in the row, without blanks.
std::string DtText(std::string_view reportField);
// The wall-clock time after the correction (give it as a Qt::UTC QDateTime so
// no zone rule shifts it): a decode late by dt moves the clock back.
QDateTime CorrectedClock(const QDateTime& local, int dtMillis);

} // namespace nubrix
