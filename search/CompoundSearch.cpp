// Compound-condition and keyword search over the engine's indexes.
#include "search/CompoundSearch.h"
#include "search/ListWriters.h"

#include <QString>
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "core/Helpers.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

namespace nubrix {

namespace {

// Searches the log and returns the numbers of the matching records. A Matcher is prepared once
// from the request; walkRebuilding then runs walkRecords for record order or walk for an index,
// and both hand each record in the log block to an accept function. That function tests the record
// and asks the de-duplicator last, because Keep remembers the key it lets through and must see
// only records that passed everything else. The log block is shared by all steps, so a search
// moves its current record.
constexpr int kStep = 200;
// Same order as SearchRequest::flags: passesFlags pairs both arrays by index.
constexpr std::uint16_t kFlagBits[4] = {kFlagDx, kFlagCq, kFlagFree1, kFlagFree2};

std::string_view fixed(const char* p, std::size_t width) { return TrimmedField(p, width); }

std::string_view var(const char* p) { return cp932::trimRight(std::string_view(p)); }

// Item i (0..13) of the record, trimmed (the engine pads every field).
std::string_view itemText(const QsoRecord& q, int i)
{
    switch (i) {
    case 0: return fixed(q.Call, 20);
    case 1: return fixed(q.Date, 8);
    case 2: return fixed(q.Time, 6);
    case 3: return var(q.His());
    case 4: return var(q.My());
    case 5: return var(q.Freq());
    case 6: return var(q.Mode());
    case 7: return fixed(q.Code, 6);
    case 8: return fixed(q.GL, 6);
    case 9: return fixed(q.QSL, 3);
    case 10: return var(q.Name());
    case 11: return var(q.QTH());
    case 12: return var(q.Remarks1());
    default: return var(q.Remarks2());
    }
}

std::u16string wide(std::string_view cp932Text)
{
    return QString::fromStdString(cp932::toUtf8(cp932Text)).toStdU16String();
}

// The character at position i of a text padded to 20 with blanks, control
// characters read as blanks.
char padded(std::string_view t, std::size_t i)
{
    const char c = i < t.size() ? t[i] : ' ';
    return static_cast<unsigned char>(c) < ' ' ? ' ' : c;
}

// The fixed leading characters of a positional condition: those before its
// first blank, '_' or '?', at most width.
std::string positionalPrefix(std::string_view condition, std::size_t width)
{
    // Without a blank, '_' or '?' end is npos and width alone limits the prefix. "JA1_A" gives
    // "JA1".
    const auto end = condition.find_first_of(" _?");
    std::string p(condition.substr(0, std::min(end, width)));
    // PositionalFieldMatch reads a control character as a blank that ignores its position, so such
    // a text fixes no key start; an empty prefix makes the walk cover the whole index.
    for (const char c : p)
        if (static_cast<unsigned char>(c) < ' ')
            return {};
    return p;
}

bool isBlank(std::string_view t) { return t.find_first_not_of(' ') == std::string_view::npos; }

// Everything a walk needs, prepared once per search.
struct Matcher {
    // Held by reference: the request must outlive the Matcher and keep its values while the search
    // runs.
    const SearchRequest& r;
    unsigned bits;
    // Result of CallMatchMode: 0 compares by position, 1 uses callPattern, 2 uses widePattern[0].
    int callMode = 0;
    std::string callPattern;
    std::array<bool, 14> wideGlob{};
    std::array<std::u16string, 14> widePattern;
    std::array<std::string, 14> cond;
    // 16 stands for no usable band; matchItems then rejects every record when a frequency
    // condition is set.
    int band = 16;
    // A lower limit with month 00 (the default "00/00/00") means none.
    bool lowerDate;
    // The asked items, the cheapest tests first.
    std::vector<int> order;

    explicit Matcher(const SearchRequest& req)
        : r(req), bits(ConditionItemBits(req.items)),
          lowerDate(req.date1.size() >= 5 && req.date1.compare(3, 2, "00") != 0)
    {
        for (int i = 0; i < 14; ++i)
            cond[i] = std::string(cp932::trimRight(req.items[i]));
        callMode = CallMatchMode(cond[0]);
        callPattern = cond[0];
        if (callMode == 1)
            WildcardNormalise(callPattern);
        for (int i : {0, 10, 11, 12, 13}) {
            // The callsign gets a wide pattern only in mode 2, the one mode in which matchItems
            // reads widePattern[0].
            wideGlob[i] = (i != 0 || callMode == 2) && HasEscapedWildcard(cond[i]);
            if (wideGlob[i])
                widePattern[i] = wide(cond[i]);
        }
        band = FreqPCheck(cond[5].c_str());
        // Only items with a condition enter the order, so matchItems accepts every record when
        // none is set.
        for (int i : {1, 2, 3, 4, 6, 8, 9, 0, 7, 5, 10, 11, 12, 13})
            if (bits & (1u << i))
                order.push_back(i);
    }

    // What the Call (callsign order) or Code (code order) condition fixes at
    // the start of the index key; empty when nothing.
    std::string keyPrefix() const
    {
        // The prefix only narrows the walk; matchItems still tests each record. It must therefore
        // never be longer than what the condition really fixes, and mode 2 gives none.
        if (r.kind == 16 && (bits & 1u) && callMode == 0)
            return positionalPrefix(cond[0], 20);
        // "JA1*" starts the walk at "JA1"; a pattern that begins with a wildcard gives an empty
        // prefix and a walk over the whole index.
        if (r.kind == 16 && (bits & 1u) && callMode == 1)
            return callPattern.substr(0, callPattern.find_first_of("*?"));
        // A single C, D, G, H or K asks for a class of codes in matchCode and is not the start of
        // a code, so it must not become a key prefix.
        if (r.kind == 17 && (bits & (1u << 7)) && !(cond[7].size() == 1 && std::strchr("CDGHK", cond[7][0])))
            return positionalPrefix(cond[7], 6);
        return {};
    }

    // The record range, the flag and the portable tri-states.
    bool passesFlags(const LogBlock& log) const
    {
        const int n = log.CurRecNo();
        if (n < r.minRec || n > r.maxRec)
            return false;
        for (int k = 0; k < 4; ++k) {
            const bool has = log.Qso.Flags & kFlagBits[k];
            if ((r.flags[k] == TriState::On && !has) || (r.flags[k] == TriState::Off && has))
                return false;
        }
        if (r.portable != TriState::Any) {
            // isPortable takes a C string and the trimmed view has no terminator, so the call is
            // copied; 21 bytes hold a full field of 20 and the closing zero.
            char call[21];
            const std::string_view c = fixed(log.Qso.Call, 20);
            std::memcpy(call, c.data(), c.size());
            call[c.size()] = 0;
            const bool portable = isPortable(call) >= 0;
            if (portable != (r.portable == TriState::On))
                return false;
        }
        return true;
    }

    bool passesDates(const LogBlock& log) const
    {
        // The upper limit is tested even when no lower one is set. Its default 51/12/31 is the
        // latest day the two-digit years can express, as 52 to 99 count as 19yy.
        return (!lowerDate || DateComp(log.Qso.Date, r.date1.c_str()) >= 0) &&
            DateComp(log.Qso.Date, r.date2.c_str()) <= 0;
    }

    bool contains(std::string_view text, int i) const
    {
        // The wide comparison works on UTF-16, where a kanji that takes two CP932 bytes counts as
        // one character.
        if (wideGlob[i])
            return WildcardMatchWide(wide(text), widePattern[i]);
        return ContainsText(text, cond[i], r.caseSensitive);
    }

    // A lone class letter selects by the DX flag (D) or by the number ChosonCheck gives the
    // record's code; K finds a part of what C finds, and H a part of what G finds. Other
    // conditions, including other single letters, are compared by position.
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
        for (const int i : order) {
            const std::string_view t = itemText(log.Qso, i);
            bool ok;
            switch (i) {
            case 0:
                ok = callMode == 0  ? PositionalFieldMatch(t, cond[0])
                    : callMode == 1 ? WildcardMatch(t, callPattern)
                                    : WildcardMatchWide(wide(t), widePattern[0]);
                break;
            // Frequencies are compared by the number FreqPCheck returns for both texts, not digit
            // by digit.
            case 5: ok = band != 16 && FreqPCheck(std::string(t).c_str()) == band; break;
            case 7: ok = matchCode(log, t); break;
            case 9: ok = QslFieldMatch(t, cond[9]); break;
            case 10:
            case 11:
            case 12:
            case 13: ok = contains(t, i); break;
            // The untrimmed condition gives the same result here, since blanks ignore their
            // positions. A date condition "  /05/  " thus keeps the records of month 05 in any
            // year.
            default: ok = PositionalFieldMatch(t, r.items[i]); break;
            }
            if (!ok)
                return false;
        }
        return true;
    }

    bool keywords(const LogBlock& log, const std::vector<std::string>& words, bool all) const
    {
        std::string joined;
        for (int i = 0; i < 14; ++i) {
            joined += itemText(log.Qso, i);
            // The tab keeps a word from matching across the end of one item and the start of the
            // next.
            joined += '\t';
        }
        for (const std::string& w : words) {
            const bool found = ContainsText(joined, w, r.caseSensitive);
            if (all && !found)
                return false;
            if (!all && found)
                return true;
        }
        // Reaching the end means that no word was missing (all) or that none was found (one of
        // them), so all is the answer in both cases.
        return all;
    }
};

// Only kind 16 uses KeyText. The record-order walk reads the QSO alone, without the rest of the
// block, and there Keep looks at no key.
bool keep(SearchDedup& d, const LogBlock& log)
{
    return d.Keep(fixed(log.KeyText, 20), fixed(log.Qso.Code, 6), fixed(log.Qso.GL, 6), fixed(log.Qso.Date, 8));
}

// Walks the range along the request's index; accept decides each record.
// A prefix (forward walks of kinds 16 and 17) starts the walk at the first
// key that begins with it and ends it past the last.
template <class Accept>
SearchOutcome walk(LogBlock& log, const SearchRequest& r, std::string_view prefix, const Accept& accept,
                   const SearchTick& tick)
{
    // A backward walk starts at the bottom of the index, and the other kinds have no prefix test,
    // so both run without one.
    if (r.fromEnd || (r.kind != 16 && r.kind != 17))
        prefix = {};
    auto inPrefix = [&] {
        const char* key = r.kind == 16 ? log.Qso.Call : log.Qso.Code;
        // A field that fills its whole width has no terminator, hence the bounded length.
        return std::string_view(key, strnlen(key, r.kind == 16 ? 20 : 6)).starts_with(prefix);
    };
    SearchOutcome out;
    const int step = r.fromEnd ? -1 : 1;
    int rc;
    if (r.kind == 24) {
        const int lo = std::max(r.minRec, 1), hi = std::min(r.maxRec, log.RecordCount());
        if (lo > hi)
            return out;
        rc = ZVK_read(&log, r.fromEnd ? hi : lo, 3);
    } else {
        if (log.RecordCount() == 0)
            return out;
        if (!prefix.empty()) {
            // The zeroed buffer and the limit of 31 copied bytes keep the key terminated.
            char key[32] = {};
            std::memcpy(key, prefix.data(), std::min<std::size_t>(prefix.size(), sizeof key - 1));
            rc = ZVK_seek(&log, key, r.kind);
            // 1 means not found and ends the search as Done without hits; other nonzero codes fall
            // through to the failure below.
            if (rc == 1)
                return out; // no key begins so
        } else {
            rc = r.fromEnd ? ZVK_btm(&log, r.kind) : ZVK_top(&log, r.kind);
        }
    }
    if (rc != 0) {
        out.end = SearchEnd::Failed;
        out.error = rc;
        return out;
    }
    for (int counter = 1;; ++counter) {
        // The counter includes the record about to be tested: the first tick comes at 200, when
        // 199 records have been judged.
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
        if (r.kind == 24 && (cur < r.minRec || cur > r.maxRec))
            break;
        // Keys with the same start lie together in the index, so the first one outside the prefix
        // ends the walk.
        if (!prefix.empty() && !inPrefix())
            break;
        if (accept(log))
            out.hits.push_back(cur);
        rc = ZVK_skip(&log, step, r.kind);
        // 1 from the skip is the end of the index, a normal finish and not an error.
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

// The walk in record order: each record is read into the block's QSO alone
// (all that the tests look at, with its number); a pumped tick, which may
// save, and the walk's end load the block whole, as a step along the log does.
template <class Accept>
SearchOutcome walkRecords(LogBlock& log, const SearchRequest& r, const Accept& accept, const SearchTick& tick)
{
    SearchOutcome out;
    int hi = std::min(r.maxRec, log.RecordCount());
    const int lo = std::max(r.minRec, 1);
    if (lo > hi)
        return out;
    const int step = r.fromEnd ? -1 : 1;
    int n = r.fromEnd ? hi : lo;
    int rc = ZVK_read(&log, n, 3);
    // The read took in the table's count as it is now.
    hi = std::min(r.maxRec, log.RecordCount());
    for (int counter = 1; rc == 0; ++counter) {
        if (counter % kStep == 0 && tick) {
            if (tick(counter)) {
                out.end = SearchEnd::Stopped;
                break;
            }
            if ((rc = ZVK_read(&log, n, 3)) != 0)
                break;
            // Records saved during the tick may have raised the count; those inside the requested
            // range are then visited too.
            hi = std::min(r.maxRec, log.RecordCount());
        }
        if (accept(log))
            out.hits.push_back(n);
        // Tested before n moves, so that n still names the record last read when the loop ends.
        if (n + step < lo || n + step > hi)
            break;
        n += step;
        if ((rc = ZVK_readv(&log, n, &log.Qso)) == 0)
            log.QsoDbf.CurRecNo = n;
    }
    if (rc != 0) {
        out.end = SearchEnd::Failed;
        out.error = rc;
    } else if (log.CurRecNo() == n) {
        ZVK_read(&log, n, 3);
    }
    return out;
}

// A stale work index is built again and the walk repeated once.
template <class Accept>
SearchOutcome walkRebuilding(LogBlock& log, const SearchRequest& r, std::string_view prefix,
                             const std::function<bool()>& reset, const Accept& accept, const SearchTick& tick)
{
    // Record order uses no index, so there is nothing to build again.
    if (r.kind == 24) {
        SearchOutcome out = walkRecords(log, r, accept, tick);
        if (out.end == SearchEnd::Failed)
            out.hits.clear();
        return out;
    }
    SearchOutcome out = walk(log, r, prefix, accept, tick);
    // Only the work index (kind 21) is rebuilt, and only for a stale error. The second walk's
    // result is final, even if it fails again.
    if (r.kind == 21 && out.end == SearchEnd::Failed && out.error == kErrStale && OpenWorkIndex(log, true)) {
        // The first walk has left its last kept key in the de-duplicator. Without the reset, the
        // first record of the second walk could be dropped as a duplicate of it.
        reset();
        out = walk(log, r, prefix, accept, tick);
    }
    // A failed search returns no hits, whereas a stopped one keeps those found so far.
    if (out.end == SearchEnd::Failed)
        out.hits.clear();
    return out;
}

} // namespace

// Only the condition's own length is compared, up to 20, so "JA1" accepts "JA1ABC". "JA1_" rejects
// it, since position 3 must be blank, but accepts "JA1".
bool PositionalFieldMatch(std::string_view record, std::string_view condition)
{
    const std::size_t n = std::min<std::size_t>(condition.size(), 20);
    for (std::size_t i = 0; i < n; ++i) {
        const char c = padded(condition, i), t = padded(record, i);
        if (c == ' ')
            continue;
        if (c == '_') {
            if (t != ' ')
                return false;
        } else if (c == '?') {
            if (t == ' ')
                return false;
        } else if (c != t) {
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
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        if (c[i] == ' ')
            continue;
        any = true;
        const bool ok = c[i] == '?' ? t[i] != ' ' : c[i] == '_' ? t[i] == ' ' : t[i] == c[i];
        if (!ok)
            return false;
    }
    // A blank condition matches no record here, unlike in PositionalFieldMatch.
    return any;
}

int CallMatchMode(std::string_view condition)
{
    // Tested first, so an escaped wildcard decides the mode even when plain wildcards are present
    // as well.
    if (HasEscapedWildcard(condition))
        return 2;
    // WildcardNormalise changes the text it is given, so it works on a copy.
    std::string c(condition);
    return WildcardNormalise(c) ? 1 : 0;
}

SearchDedup::SearchDedup(const SearchRequest& r, bool classRules)
    : kind_(r.kind), unique_(r.unique), classRules_(classRules), code_(cp932::trimRight(r.items[7]))
{
}

// Compares with the last kept record only, so duplicates are found just when equal keys arrive one
// after another, as they do along the matching index.
bool SearchDedup::Keep(std::string_view callKey, std::string_view code, std::string_view gl, std::string_view date)
{
    if (!unique_)
        return true;
    if (kind_ == 16) {
        // Whole base callsigns: JA1ABCD is not JA1ABC, JD1/JA2XYZ not JD1/JA1ABC.
        return next(cp932::trimRight(BaseCallsign(callKey)));
    }
    if (kind_ == 17) {
        if (classRules_ && code_ == "C")
            return keepCity(code, date);
        if (classRules_ && code_ == "G") {
            const int k = ChosonCheck(std::string(code).c_str());
            // A code of class 5 or 7 is dropped when its first five characters equal those of the
            // last kept one. Codes of other classes are kept even then.
            if (code.substr(0, 5) == std::string_view(key_).substr(0, 5) && (k == 5 || k == 7))
                return false;
            key_ = code;
            return true;
        }
        return next(code);
    }
    // In record order equal texts need not be neighbours, so unique has no effect there.
    return kind_ == 21 ? next(gl) : true;
}

// key_ starts as a text of slashes and blanks, not empty, so a first record with an empty text is
// still kept.
bool SearchDedup::next(std::string_view v)
{
    if (v == key_)
        return false;
    key_ = v;
    return true;
}

// Codes sharing their first four characters form one group, of which the first record is kept.
bool SearchDedup::keepCity(std::string_view code, std::string_view date)
{
    if (code.substr(0, 4) != std::string_view(key_).substr(0, 4)) {
        key_ = code;
        return true;
    }
    const std::string c(code);
    if (ChosonCheck(c.c_str()) == 4)
        return false;
    // With 1001 kept, 100105 dated 10/05/01 is kept as well and becomes the key, and a second
    // 100105 is then dropped. The same code dated 09/12/31 is dropped at once. The key still
    // starts with 1001, so the group goes on.
    const long n = StrToLong(c.c_str());
    // These wards count on their own from this date on.
    if (code.size() == 6 && n >= 100101 && n <= 100123 && DateComp(std::string(date).c_str(), "10/04/01") >= 0)
        return next(code);
    return false;
}

unsigned ConditionItemBits(const std::array<std::string, 14>& items)
{
    unsigned bits = 0;
    for (int i = 0; i < 14; ++i) {
        // The date and time edits hold their empty masks.
        const std::string_view t = cp932::trimRight(items[i]);
        // trimRight has already cut the trailing blanks, so the empty masks are compared in their
        // shortened form.
        if (!isBlank(t) && !(i == 1 && t == "  /  /") && !(i == 2 && t == "  :"))
            bits |= 1u << i;
    }
    return bits;
}

SearchOutcome ExecuteCompoundSearch(LogBlock& log, const SearchRequest& request, const SearchTick& tick)
{
    const Matcher m(request);
    // Held by pointer so that the reset can put in a fresh one, which the accept function then
    // uses through the same variable.
    auto dedup = std::make_unique<SearchDedup>(request, true);
    return walkRebuilding(
        log, request, m.keyPrefix(),
        [&] {
            dedup = std::make_unique<SearchDedup>(request, true);
            return true;
        },
        [&](const LogBlock& b) { return m.passesFlags(b) && m.matchItems(b) && m.passesDates(b) && keep(*dedup, b); },
        tick);
}

SearchOutcome ExecuteKeywordSearch(LogBlock& log, const SearchRequest& request, std::string_view text, bool all,
                                   const SearchTick& tick)
{
    text = text.substr(0, cp932::safeLength(text, 512));
    std::vector<std::string> words;
    std::size_t pos = 0;
    // "a,,b" gives three words, the second empty, and an empty text gives one empty word. Text
    // after the 99th comma is ignored. The bytewise search is sound because the second byte of a
    // CP932 character is never a comma.
    while (words.size() < 99) {
        const auto comma = text.find(',', pos);
        words.emplace_back(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        if (comma == std::string_view::npos)
            break;
        pos = comma + 1;
    }
    const Matcher m(request);
    // Without class rules a code condition "C" or "G" does not group codes here; they are compared
    // whole. The item conditions do not select records in this search either.
    auto dedup = std::make_unique<SearchDedup>(request, false);
    return walkRebuilding(
        log, request, {},
        [&] {
            dedup = std::make_unique<SearchDedup>(request, false);
            return true;
        },
        [&](const LogBlock& b) {
            return m.passesFlags(b) && m.passesDates(b) && m.keywords(b, words, all) && keep(*dedup, b);
        },
        tick);
}

SearchOutcome CollectRange(LogBlock& log, const SearchRequest& request)
{
    SearchOutcome out;
    SearchRequest r = request;
    // Cleared before the Matcher is made, so that passesFlags tests nothing but the record range.
    r.flags = {};
    r.portable = TriState::Any;
    const Matcher m(r);
    const int hi = std::min(request.maxRec, log.RecordCount());
    for (int n = std::max(request.minRec, 1); n <= hi; ++n) {
        // A failed read ends the collection, but unlike the searches above it leaves the hits
        // gathered so far.
        if (const int rc = ZVK_read(&log, n, 8); rc != 0) {
            out.end = SearchEnd::Failed;
            out.error = rc;
            break;
        }
        if (m.passesFlags(log) && m.passesDates(log))
            out.hits.push_back(n);
    }
    return out;
}

std::string WorkIndexPath(const LogBlock& log)
{
    std::string p(log.DataPath, strnlen(log.DataPath, sizeof log.DataPath));
    const auto slash = p.find_last_of('/');
    const auto dot = p.find_last_of('.');
    // Only a dot in the file name counts: "/log/a.dat" becomes "/log/a.!gl", while "/logs.d/my"
    // becomes "/logs.d/my.!gl".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        p.resize(dot);
    return p + ".!gl";
}

bool OpenWorkIndex(LogBlock& log, bool rebuild)
{
    const std::string path = WorkIndexPath(log);
    IndexSlot& slot = log.Slot(WorkIdx);
    if (!rebuild && idx_open(path.c_str(), &slot) == 0)
        return true;
    // The slot is released before MakeIndex writes a new file at the same path, and then opened on
    // the result.
    idx_close(&slot);
    const std::string table(log.QsoPath, strnlen(log.QsoPath, sizeof log.QsoPath));
    return MakeIndex(table.c_str(), "GL", path.c_str()) == 0 && idx_open(path.c_str(), &slot) == 0;
}

} // namespace nubrix
