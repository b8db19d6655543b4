#pragma once
// Rules of the previous-QSO list without widgets: the newest record
// numbers kept as a ring, the status texts, memo pieces, the QSL rule of
// NoQSL and the stored layout. Texts are CP932.
#include "engine/LogRecords.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

inline constexpr int kPrevQsoMax = 20000;

// The newest kPrevQsoMax record numbers of a walk; Total counts them all.
class RecordRing {
public:
    void Clear();
    void Push(int recno);
    int Total() const { return total_; }
    // Oldest first, or newest first when reverse.
    std::vector<int> Ordered(bool reverse) const;

private:
    std::vector<int> ring_;
    std::size_t start_ = 0;
    int total_ = 0;
};

// "@" + the QSO's number (full-width digits, from 1,000 in thousands
// form) + "回目のＱＳＯです" + the card text.
std::string QsoNumberStatus(int number, int received);
// "（過去%d回）%s" put after the first "交信" of title; title unchanged
// without it.
std::string TitleWithPast(const std::string& title, int previous, const std::string& memo);
// The text between the first two '!' and "・・・"; empty without two.
std::string MemoPiece(std::string_view remarks);
// A received mark that counts as a card: neither blank nor notReceived.
bool CountsAsReceived(char mark, char notReceived);
// The QSL text after the NoQSL rule ("8J,8K,1WAY=N"): a callsign beginning
// with a listed prefix (or "1WAY" for a one-way station) gets the character
// after '=' as its second character. qsl is padded to 3.
std::string ApplyNoQsl(std::string qsl, std::string_view noQsl, std::string_view callsign, bool oneWay);

// The callsign as a file name takes it: '/' becomes '-'.
std::string FileSafeCallsign(std::string callsign);

// Watch data: lines of comma text (oldest first), fields Call .. Remarks2
// then the flags in decimal. The newest line whose callsign, cut to 20
// characters (to its base callsign when byBase), is key (padded to 20);
// -1 when none.
int FindWatchLine(const std::vector<std::string>& lines, const std::string& key, bool byBase);
// A watch line into record, whose field widths are set: each item cut to
// its width on a character boundary, missing ones blank.
void WatchLineToRecord(std::string_view line, QsoRecord& record);

// Config/DupWin: left, top, width, height, 15 column widths, reverse.
struct DupWinLayout {
    int Left = 8, Top = 9, Width = 800, Height = 360;
    std::array<int, 16> Widths{}; // 1..15
    bool Reverse = false;
};
inline constexpr const char* kDupWinDefault = "8,9,800,360,70,68,52,27,24,44,28,54,22,26,86,180,190,180,9";
// A missing or unusable width becomes 64; a short or damaged text keeps
// the defaults of the fields it lacks.
DupWinLayout ParseDupWin(std::string_view text);
std::string FormatDupWin(const DupWinLayout& layout);

} // namespace nubrix
