// Compound-condition and keyword search over the engine's indexes.
#include "tools/Fukugo1Search.h"
#include "tools/Fukugo1Writers.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/Zv_dll.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

namespace nubrix {

namespace {

// Searches a log by walking it record by record along one of its orders and asking an accept
// function whether to keep each record. The compound and keyword searches prepare a Matcher once
// from the request and a Dedup for the orders without duplicates, and pass both to walkRebuilding
// inside that function; CollectRange reads by number and checks only range and dates. The current
// record in the LogBlock is shared state: the walk moves it and the checks read it, so whatever
// else moves it during a walk must be undone before going on.
constexpr int kStep = 200;
constexpr std::uint16_t kFlagBits[4] = {kFlagDx, kFlagCq, kFlagFree1, kFlagFree2};

std::string_view fixed(const char* p, std::size_t width) { return TrimmedField(p, width); }

std::string_view var(const char* p) { return cp932::trimRight(std::string_view(p)); }

// The 14 item texts of the record, trimmed (the engine pads every field).
std::array<std::string_view, 14> itemTexts(const QsoRecord& q)
{
    // The places are the item indexes used by SearchRequest::items, the condition bits and
    // matchItems. The views point into q, so they hold only until another record is read into it.
    return {fixed(q.Call, 20), fixed(q.Date, 8), fixed(q.Time, 6), var(q.His()), var(q.My()), var(q.Freq()),
            var(q.Mode()), fixed(q.Code, 6), fixed(q.GL, 6), fixed(q.QSL, 3), var(q.Name()), var(q.QTH()),
            var(q.Remarks1()), var(q.Remarks2())};
}

// Wide patterns compare characters, not bytes: in CP932 the second byte of a kanji can have the
// value of a backslash.
std::u16string wide(std::string_view cp932Text)
{
    return QString::fromStdString(cp932::toUtf8(cp932Text)).toStdU16String();
}

// Cuts or pads to 20 bytes, so the matching loop needs no length checks; control bytes count as
// blanks.
std::string pad20(std::string_view t)
{
    std::string s(t.substr(0, 20));
    for (char& c : s)
        if (static_cast<unsigned char>(c) < ' ')
            c = ' ';
    s.resize(20, ' ');
    return s;
}

bool isBlank(std::string_view t) { return t.find_first_not_of(' ') == std::string_view::npos; }

// Everything a walk needs, prepared once per search.
struct Matcher {
    // Held by reference, so the request must outlive the matcher and the walk.
    const SearchRequest& r;
    unsigned bits;
    int callMode = 0;
    std::string callPattern;
    std::array<bool, 14> wideGlob{};
    std::array<std::u16string, 14> widePattern;
    std::array<std::string, 14> cond;
    int band = 16;

    explicit Matcher(const SearchRequest& req) : r(req), bits(ConditionItemBits(req.items))
    {
        for (int i = 0; i < 14; ++i)
            cond[i] = std::string(cp932::trimRight(req.items[i]));
        callMode = CallMatchMode(cond[0]);
        callPattern = cond[0];
        // CallMatchMode normalised only its own copy, so the pattern is normalised again here.
        if (callMode == 1)
            WildcardNormalise(callPattern);
        for (int i : {0, 10, 11, 12, 13}) {
            wideGlob[i] = (i != 0 || callMode == 2) && HasEscapedWildcard(cond[i]);
            if (wideGlob[i])
                widePattern[i] = wide(cond[i]);
        }
        band = FreqPCheck(cond[5].c_str());
    }

    // Judges the record the log currently stands on, so it makes sense only after a successful
    // read or skip.
    bool passesRangeAndFlags(const LogBlock& log) const
    {
        const int n = log.CurRecNo();
        if (n < r.minRec || n > r.maxRec)
            return false;
        const std::string date(fixed(log.Qso.Date, 8));
        // A lower limit with month 00 (the default "00/00/00") means none.
        const bool lower = r.date1.size() >= 5 && r.date1.compare(3, 2, "00") != 0;
        if (lower && DateComp(date.c_str(), r.date1.c_str()) < 0)
            return false;
        if (DateComp(date.c_str(), r.date2.c_str()) > 0)
            return false;
        for (int k = 0; k < 4; ++k) {
            const bool has = log.Qso.Flags & kFlagBits[k];
            if ((r.flags[k] == TriState::On && !has) || (r.flags[k] == TriState::Off && has))
                return false;
        }
        if (r.portable != TriState::Any) {
            const std::string call(fixed(log.Qso.Call, 20));
            const bool portable = isPortable(call.c_str()) >= 0;
            if (portable != (r.portable == TriState::On))
                return false;
        }
        return true;
    }

    // An escaped pattern has to match the whole text, so \*POTA misses "POTA park"; a plain
    // condition may be found anywhere in it.
    bool contains(std::string_view text, int i) const
    {
        if (wideGlob[i])
            return WildcardMatchWide(wide(text), widePattern[i]);
        return ContainsText(std::string(text), cond[i], r.caseSensitive);
    }

    // A single capital letter out of CDGHK selects by the DX flag or by the class ChosonCheck
    // gives; other conditions are compared by position. For instance 100101 has class 6 and passes
    // C and K, while 1001 has class 4 and passes C but not K.
    bool matchCode(const LogBlock& log, std::string_view code) const
    {
        const std::string& c = cond[7];
        if (c.size() == 1 && std::strchr("CDGHK", c[0])) {
            if (c[0] == 'D')
                return log.Qso.Flags & kFlagDx;
            const int k = ChosonCheck(std::string(code).c_str());
            switch (c[0]) {
            case 'C': return k == 4 || k == 6;
            case 'G': return k == 5 || k == 7;
            case 'H': return k == 7;
            default: return k == 6;
            }
        }
        return PositionalFieldMatch(code, c);
    }

    bool matchItems(const LogBlock& log) const
    {
        const auto t = itemTexts(log.Qso);
        for (int i = 0; i < 14; ++i) {
            if (!(bits & (1u << i)))
                continue;
            bool ok;
            switch (i) {
            case 0:
                ok = callMode == 0   ? PositionalFieldMatch(t[0], cond[0])
                     : callMode == 1 ? WildcardMatch(std::string(t[0]), callPattern)
                                     : WildcardMatchWide(wide(t[0]), widePattern[0]);
                break;
            case 5: ok = band != 16 && FreqPCheck(std::string(t[5]).c_str()) == band; break;
            case 7: ok = matchCode(log, t[7]); break;
            case 9: ok = QslFieldMatch(t[9], cond[9]); break;
            case 10:
            case 11:
            case 12:
            case 13: ok = contains(t[i], i); break;
            default: ok = PositionalFieldMatch(t[i], r.items[i]); break;
            }
            if (!ok)
                return false;
        }
        return true;
    }

    // Joins the 14 texts with a tab after each, so that a word is not pieced together from the end
    // of one field and the start of the next.
    bool keywords(const LogBlock& log, const std::vector<std::string>& words, bool all) const
    {
        std::string joined;
        for (std::string_view s : itemTexts(log.Qso)) {
            joined += s;
            joined += '\t';
        }
        for (const std::string& w : words) {
            const bool found = ContainsText(joined, w, r.caseSensitive);
            if (all && !found)
                return false;
            if (!all && found)
                return true;
        }
        return all;
    }
};

// The last kept value of the orders without duplicates.
class Dedup {
public:
    Dedup(const SearchRequest& r, bool classRules) : r_(r), classRules_(classRules) {}
    // True when the record is kept.
    bool keep(const LogBlock& log)
    {
        if (!r_.unique)
            return true;
        std::string v;
        if (r_.kind == 16) {
            // Whole base callsigns: JA1ABCD is not JA1ABC, JD1/JA2XYZ not JD1/JA1ABC.
            v = std::string(cp932::trimRight(BaseCallsign(fixed(log.KeyText, 20))));
        } else if (r_.kind == 17) {
            const std::string code(fixed(log.Qso.Code, 6));
            const std::string c(cp932::trimRight(r_.items[7]));
            if (classRules_ && c == "C")
                return keepCity(log, code);
            if (classRules_ && c == "G") {
                const int k = ChosonCheck(code.c_str());
                // 10001A after 10001 agrees in five characters and is dropped; 10002 is kept.
                if (code.compare(0, 5, key_, 0, 5) == 0 && (k == 5 || k == 7))
                    return false;
                key_ = code;
                return true;
            }
            v = code;
        } else if (r_.kind == 21) {
            v = std::string(fixed(log.Qso.GL, 6));
        } else {
            return true;
        }
        // Only the last kept value is compared, which is enough because the index brings equal
        // values together.
        if (v == key_)
            return false;
        key_ = std::move(v);
        return true;
    }

private:
    // The first four digits name the city. After 100101, the code 100102 is a duplicate before
    // 10/04/01; from that date on it counts on its own, until it repeats.
    bool keepCity(const LogBlock& log, const std::string& code)
    {
        if (code.compare(0, 4, key_, 0, 4) != 0) {
            key_ = code;
            return true;
        }
        if (ChosonCheck(code.c_str()) == 4)
            return false;
        const long n = StrToLong(code.c_str());
        const std::string date(fixed(log.Qso.Date, 8));
        // These wards count on their own from this date on.
        if (code.size() == 6 && n >= 100101 && n <= 100123 && DateComp(date.c_str(), "10/04/01") >= 0) {
            if (code == key_)
                return false;
            key_ = code;
            return true;
        }
        return false;
    }

    const SearchRequest& r_;
    bool classRules_;
    // Differs from real codes, callsigns and locators, so the first record is kept even when its
    // value is empty.
    std::string key_ = "  /  /  ";
};

// Walks the range along the request's index; accept decides each record.
SearchOutcome walk(LogBlock& log, const SearchRequest& r, const std::function<bool(const LogBlock&)>& accept,
                   const SearchTick& tick)
{
    SearchOutcome out;
    const int step = r.fromEnd ? -1 : 1;
    int rc;
    if (r.kind == 24) {
        // The range is clipped to the log and entered at its near end: 2 to 4 starts at 2, or at 4
        // when walking from the end.
        const int lo = std::max(r.minRec, 1), hi = std::min(r.maxRec, log.RecordCount());
        if (lo > hi)
            return out;
        rc = ZVK_read(&log, r.fromEnd ? hi : lo, 3);
    } else {
        if (log.RecordCount() == 0)
            return out;
        rc = r.fromEnd ? ZVK_btm(&log, r.kind) : ZVK_top(&log, r.kind);
    }
    if (rc != 0) {
        out.end = SearchEnd::Failed;
        out.error = rc;
        return out;
    }
    for (int counter = 1;; ++counter) {
        // counter counts visited records, not hits. The tick comes before the record is judged, so
        // a stop at 400 leaves 399 judged.
        if (counter % kStep == 0 && tick) {
            const int at = log.CurRecNo();
            if (tick(counter)) {
                out.end = SearchEnd::Stopped;
                break;
            }
            // A save while events were pumped moved the current record.
            if (log.CurRecNo() != at && (rc = ZVK_read(&log, at, r.kind == 16 || r.kind == 17 ? r.kind : 3)) != 0) {
                out.end = SearchEnd::Failed;
                out.error = rc;
                break;
            }
        }
        const int cur = log.CurRecNo();
        // In entry order nothing inside the range can follow, so the walk ends. In the other
        // orders such records may still come, and accept has to check the range.
        if (r.kind == 24 && (cur < r.minRec || cur > r.maxRec))
            break;
        if (accept(log))
            out.hits.push_back(cur);
        rc = ZVK_skip(&log, step, r.kind);
        if (rc == 1)
            break;
        if (rc != 0) {
            out.end = SearchEnd::Failed;
            out.error = rc;
            break;
        }
    }
    return out;
}

// A stale work index is built again and the walk repeated once.
SearchOutcome walkRebuilding(LogBlock& log, const SearchRequest& r, const std::function<bool()>& reset,
                             const std::function<bool(const LogBlock&)>& accept, const SearchTick& tick)
{
    SearchOutcome out = walk(log, r, accept, tick);
    if (r.kind == 21 && out.end == SearchEnd::Failed && out.error == kErrStale && OpenWorkIndex(log, true)) {
        // The first walk left its last kept value in the duplicate check; without the reset the
        // repeated walk could drop its first hit.
        reset();
        // Replaces the outcome, hits included, so records found before the failure are not listed
        // twice. A second stale error is returned as a failure.
        out = walk(log, r, accept, tick);
    }
    if (out.end == SearchEnd::Failed)
        out.hits.clear();
    return out;
}

} // namespace

bool PositionalFieldMatch(std::string_view record, std::string_view condition)
{
    const std::string t = pad20(record), c = pad20(condition);
    for (int i = 0; i < 20; ++i) {
        if (c[i] == ' ')
            continue;
        if (c[i] == '_') {
            if (t[i] != ' ')
                return false;
        } else if (c[i] == '?') {
            if (t[i] == ' ')
                return false;
        } else if (c[i] != t[i]) {
            return false;
        }
    }
    return true;
}

bool QslFieldMatch(std::string_view record, std::string_view condition)
{
    std::string t(record.substr(0, 3)), c(condition.substr(0, 3));
    t.resize(3, ' ');
    c.resize(3, ' ');
    // Stays false for an all-blank condition, which therefore matches no record.
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        if (c[i] == ' ')
            continue;
        any = true;
        const bool ok = c[i] == '?' ? t[i] != ' ' : c[i] == '_' ? t[i] == ' ' : t[i] == c[i];
        if (!ok)
            return false;
    }
    return any;
}

int CallMatchMode(std::string_view condition)
{
    if (HasEscapedWildcard(condition))
        return 2;
    std::string c(condition);
    return WildcardNormalise(c) ? 1 : 0;
}

unsigned ConditionItemBits(const std::array<std::string, 14>& items)
{
    unsigned bits = 0;
    for (int i = 0; i < 14; ++i) {
        // The date and time edits hold their empty masks.
        const std::string_view t = cp932::trimRight(items[i]);
        // The masks have been trimmed by now, so they are compared without their trailing blanks.
        if (!isBlank(t) && !(i == 1 && t == "  /  /") && !(i == 2 && t == "  :"))
            bits |= 1u << i;
    }
    return bits;
}

SearchOutcome ExecuteCompoundSearch(LogBlock& log, const SearchRequest& request, const SearchTick& tick)
{
    const Matcher m(request);
    // Held by pointer so that a repeated walk can start with a fresh one; its reference member
    // rules out assignment.
    auto dedup = std::make_unique<Dedup>(request, true);
    // keep() has to come last: it remembers the value of a record it keeps, and one that the other
    // checks reject would otherwise hide a later match with the same callsign, code or locator.
    return walkRebuilding(
        log, request, [&] { dedup = std::make_unique<Dedup>(request, true); return true; },
        [&](const LogBlock& b) { return m.passesRangeAndFlags(b) && m.matchItems(b) && dedup->keep(b); }, tick);
}

SearchOutcome ExecuteKeywordSearch(LogBlock& log, const SearchRequest& request, std::string_view text, bool all,
                                   const SearchTick& tick)
{
    text = text.substr(0, cp932::safeLength(text, 512));
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (words.size() < 99) {
        const auto comma = text.find(',', pos);
        // Empty words are kept: "POTA,,zzz" gives three, and an empty text gives one empty word.
        words.emplace_back(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        if (comma == std::string_view::npos)
            break;
        pos = comma + 1;
    }
    const Matcher m(request);
    auto dedup = std::make_unique<Dedup>(request, false);
    return walkRebuilding(
        log, request, [&] { dedup = std::make_unique<Dedup>(request, false); return true; },
        [&](const LogBlock& b) { return m.passesRangeAndFlags(b) && m.keywords(b, words, all) && dedup->keep(b); },
        tick);
}

SearchOutcome CollectRange(LogBlock& log, const SearchRequest& request)
{
    SearchOutcome out;
    SearchRequest r = request;
    // Flags and portable state are cleared, which leaves the record range and the dates as the
    // only limits.
    r.flags = {};
    r.portable = TriState::Any;
    const Matcher m(r);
    const int hi = std::min(request.maxRec, log.RecordCount());
    for (int n = std::max(request.minRec, 1); n <= hi; ++n) {
        if (const int rc = ZVK_read(&log, n, 8); rc != 0) {
            // Unlike the walks, a failed read here keeps the numbers gathered so far.
            out.end = SearchEnd::Failed;
            out.error = rc;
            break;
        }
        if (m.passesRangeAndFlags(log))
            out.hits.push_back(n);
    }
    return out;
}

std::string WorkIndexPath(const LogBlock& log)
{
    std::string p(log.DataPath, strnlen(log.DataPath, sizeof log.DataPath));
    const auto slash = p.find_last_of('/');
    const auto dot = p.find_last_of('.');
    // Only a dot in the file name starts an extension: /a.b/log stays whole, while /a/log.x is cut
    // to /a/log.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        p.resize(dot);
    return p + ".!gl";
}

bool OpenWorkIndex(LogBlock& log, bool rebuild)
{
    const std::string path = WorkIndexPath(log);
    IndexSlot& slot = log.Slot(WorkIdx);
    // An index that opens is taken as it is; a stale one shows during the walk as kErrStale, and
    // walkRebuilding then calls with rebuild set.
    if (!rebuild && idx_open(path.c_str(), &slot) == 0)
        return true;
    // The slot may still hold the old index, so it is closed before a new one is made under the
    // same path.
    idx_close(&slot);
    const std::string table(log.QsoPath, strnlen(log.QsoPath, sizeof log.QsoPath));
    return MakeIndex(table.c_str(), "GL", path.c_str()) == 0 && idx_open(path.c_str(), &slot) == 0;
}

} // namespace nubrix
