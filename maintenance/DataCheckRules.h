#pragma once
// The QSO data checker's rules: the nine checks on one record, the walk
// from the last record back to a start number, and the report's lines.
// Lines are CP932, as the report file is written.
#include "platform/PagedBytes.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

struct LogBlock;
struct QsoRecord;
struct RawTextPlaces;

// Bits of the check set, one per check box (Check1 = bit 0).
enum DataCheckBit : unsigned {
    kCheckCall = 1u << 0,
    kCheckDateTime = 1u << 1,
    kCheckRst = 1u << 2,
    kCheckFreq = 1u << 3,
    kCheckMode = 1u << 4,
    kCheckCode = 1u << 5,
    kCheckQsl = 1u << 6,
    kCheckAreaCode = 1u << 7,
    kCheckPortable = 1u << 8,
};
inline constexpr unsigned kAllDataChecks = 0x1FF;
inline constexpr const char* kDefaultModeLists = "FT8,JT65;CW,A1";

// An empty set checks the date and time alone.
unsigned EffectiveCheckSet(unsigned set);

// The stored "Check" value: "%d,%s" (set, start number); empty or broken
// parts give the set 0 and the start 1.
struct CheckSetting {
    unsigned Set = 0;
    int Start = 1;
};
CheckSetting ParseCheckSetting(const std::string& text);
std::string FormatCheckSetting(unsigned set, int start);
// The stored mode lists, or the default when shorter than 12 characters.
std::string EffectiveModeLists(const std::string& stored);

// Call area (0..9) of a prefecture number; -1 when it gives none.
int PrefectureArea(int prefecture);

// The sortable key "ccyymmddhhmm" of a date "yy/mm/dd" and a time "hh:mm"
// with its zone letter at [5]; every time other than 'J' is UTC and is
// turned into JST (UTC + 9 hours). Empty when the date or time is invalid.
std::string DateTimeKeyJst(const std::string& date, const std::string& time);

// Area name of a master code (the master's QTH text); false when the code
// is not in the master data.
using MasterNameLookup = std::function<bool(const std::string& code, std::string& areaName)>;

class WorkerThreads;

struct DataCheckOptions {
    unsigned Set = kCheckDateTime;
    std::string ModeLists = kDefaultModeLists; // digital modes ";" CW modes
    std::string Area1 = "7K,7L,7M,7N"; // prefixes of call area 1
    // Threads of the walk; 0: one for each processor the program may use
    // (or all of Pool's).
    int Threads = 0;
    // Threads kept between runs, or none: the run starts its own.
    WorkerThreads* Pool = nullptr;
    // Records a thread checks at a time (the report is put together block
    // by block, in record order).
    int BlockRecords = 4096;
};

// What a finding says; the report gives each its text.
enum class DataFinding : std::uint8_t {
    BadDate,
    Order,
    Rst,
    FullBlankCode,
    NoCode,
    MasterDiff,
    NoBand,
    Comma,
    Mode,
    Qsl,
    AreaCode,
    Portable,
    Domestic,
    Control,
    Split,
};

// The report's lines, kept end to end in short form (a finding as its
// kind, its value and its record number, or the step down to it from the
// line before) and written out as text when they are read: a log full of
// findings costs no allocation a line and a fifth of the memory its text
// would. A report may also take its lines in place from parts: reports that
// other threads fill while this one is put together, so a long report is
// never copied. Every part's bytes come from one arena in chunks that never
// move, so parts do not each start huge pages of their own. Each part on
// cache lines of its own: the parts' threads write their counts all the time.
class alignas(64) DataCheckReport {
public:
    DataCheckReport() = default;
    DataCheckReport(DataCheckReport&&) noexcept = default;
    DataCheckReport& operator=(DataCheckReport&&) noexcept = default;
    std::size_t size() const { return count_; }
    // Line i (the first access indexes the lines).
    std::string operator[](std::size_t i) const;
    // Calls each(line) for the lines in order, NUL-terminated, while it returns true.
    template <class Each> bool ForEachLine(Each each) const
    {
        std::string line;
        for (const Piece& p : pieces_)
            if (!eachIn(p.Begin, p.End, line, each))
                return false;
        return eachIn(ownFrom_, at_, line, each);
    }
    void Add(std::string_view line) { Add({line}); }
    // One line of the pieces put together.
    void Add(std::initializer_list<std::string_view> pieces);
    // Where the next line goes: a run of lines between two such places may
    // be read on its own (the next finding gives its record number whole).
    const char* RunPlace();
    // n parts, empty, for other threads to fill (only through Part(k))
    // while this one adds lines; done before any AddRun.
    void MakeParts(std::size_t n);
    DataCheckReport& Part(std::size_t k) { return parts_[k]; }
    // The lines of a part between two of its run places, lines of them,
    // taken in place. The part's thread may still be adding lines past end.
    void AddRun(const char* begin, const char* end, std::size_t lines);
    // "No.<n>\t" + what's text + the pieces of the value.
    void AddFinding(int n, DataFinding what, std::initializer_list<std::string_view> value = {});

private:
    // A run of lines; lines added here between runs are runs too.
    struct Piece {
        const char *Begin, *End;
        std::size_t Lines;
    };
    template <class Each> static bool eachIn(const char* p, const char* end, std::string& line, Each& each)
    {
        for (int n = 0; (p = skipJump(p, end)) != end;) {
            p = lineAt(p, n, line);
            if (!each(line.c_str()))
                return false;
        }
        return true;
    }
    // Past the end of a chunk to the next one, where p is at an end.
    static const char* skipJump(const char* p, const char* end);
    // The text of the line kept at p, whose record number is n when it
    // does not give its own; returns where the next one is kept.
    static const char* lineAt(const char* p, int& n, std::string& line);
    // Room for n bytes at the end.
    char* extend(std::size_t n)
    {
        if (std::size_t(end_ - at_) < n + kJumpBytes)
            nextChunk(n);
        char* const to = at_;
        at_ += n;
        return to;
    }
    void nextChunk(std::size_t n);
    ChunkArena& arena();
    // A chunk ends with the place of the next: its mark and address.
    static constexpr std::size_t kJumpBytes = 1 + sizeof(char*);

    std::unique_ptr<ChunkArena> ownArena_;
    ChunkArena* arena_ = nullptr;   // this report's own, or its parent's
    char *at_ = nullptr, *end_ = nullptr;
    std::size_t count_ = 0;
    std::vector<DataCheckReport> parts_;
    std::vector<Piece> pieces_;
    // This report's own lines not yet in a piece: from ownFrom_ to at_.
    const char* ownFrom_ = nullptr;
    std::size_t ownLines_ = 0;
    // The record number of the last finding added here; -1 after a run place.
    int lastN_ = -1;
    // Where each line is kept and the record number of the line before it,
    // once a line is asked for by number.
    struct Start {
        const char* At;
        int N;
    };
    mutable std::vector<Start> starts_;
};

// Checks records one after another, from the highest number down.
class QsoChecker {
public:
    QsoChecker(const DataCheckOptions& options, MasterNameLookup lookup);
    // Adds the findings for record n to out.
    void Check(int n, const QsoRecord& q, DataCheckReport& out);
    void Check(int n, const QsoRecord& q, std::vector<std::string>& out);
    ~QsoChecker();

    // The item texts of one record, taken from a record or a raw one.
    struct Texts;
    void check(int n, const Texts& t, DataCheckReport& out);

    // A block of records checked on its own: its first dated record is
    // compared with the block before it only when the blocks are joined.
    struct BlockEdge {
        int FirstDated = 0; // record number; 0 when the block has no valid date
        long long FirstKey = -1, LastKey = -1;
        const char* FirstPlace = nullptr; // where that record's lines start in the report written to
        std::size_t FirstLines = 0;
    };
    void BeginBlock();
    const BlockEdge& Edge() const { return edge_; }
    // Checks the count raw records first.. of length bytes each at rows, the
    // last first (64 bytes past them may be read).
    void CheckRaw(int first, int count, const char* rows, std::size_t length, const RawTextPlaces& places,
                  DataCheckReport& out);
    // Where a block's lines lie in the part its thread wrote them to.
    struct BlockLines {
        const char *Begin = nullptr, *End = nullptr;
        std::size_t FirstLine = 0, EndLine = 0;
    };
    // Adds a block's lines to the report, with the order finding its first
    // dated record owes the block above, whose last dated key is laterKey
    // (kNoKey: none); laterKey becomes this block's.
    static void JoinBlock(DataCheckReport& report, const BlockLines& lines, const BlockEdge& edge,
                          long long& laterKey);
    // Later than any date: the first record is never out of order.
    static constexpr long long kNoKey = 99999999999999LL;

private:
    struct Memo;
    DataCheckOptions options_;
    std::string digital_, cw_;
    MasterNameLookup lookup_;
    long long lastKey_;
    BlockEdge edge_;
    std::unique_ptr<Memo> memo_;
};

// The report's two opening lines.
std::vector<std::string> DataCheckHeader();

// Walks records count..start of log on private copies of the block (the
// log's own record and cursors stay put), blocks of records on several
// threads. progress(n), on the calling thread, after each block whose lines
// joined the report, n the lowest record checked so far; false from it stops
// the walk. Returns the report: the header and a line for each finding, in
// record order.
DataCheckReport RunDataCheck(const LogBlock& log, int start, const DataCheckOptions& options,
                             const std::function<bool(int)>& progress = {});

} // namespace nubrix
