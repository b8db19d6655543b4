// The suffix search's matching, collecting, grouping and rows.
#include "search/SuffixSearchRules.h"

#include "core/CallKeys.h"
#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <unordered_map>

namespace nubrix {

namespace {

// At most n bytes are read, so a field filled to its full width without a closing NUL is fine. An
// earlier NUL ends the text before the blanks are cut.
std::string fieldString(const char* text, std::size_t n)
{
    return std::string(cp932::trimRight(std::string_view(text, strnlen(text, n))));
}

bool digitAt(std::string_view s, std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// Record numbers start at 1 and run until User_Read returns something other than 0. The cap counts
// what hits already holds from the log and earlier lists, and it is tested before the read, so a
// full vector costs no further reading. Each read goes through h->Rec and replaces the record held
// there.
void collectList(UserListHandle* h, int source, std::string_view pattern, int mode, int cap,
                 std::vector<SuffixHit>& hits)
{
    if (!h || h->Count < 0)
        return;
    for (int n = 1; int(hits.size()) < cap && User_Read('C', n, h) == 0; ++n) {
        std::string key = fieldString(h->Rec.Col1, sizeof h->Rec.Col1);
        if (SuffixMatches(key, pattern, mode))
            hits.push_back({std::move(key), source, n});
    }
}

// A run of the pattern every matching key holds: the longest one without
// wildcards in wildcard mode, else the whole pattern.
std::string_view literalPart(std::string_view pattern, int mode)
{
    // Example in wildcard mode: "JA*1AB?" has the runs "JA" and "1AB", and "1AB" is returned. Of
    // equally long runs the first stays, and a pattern of wildcards alone gives an empty view. The
    // result points into pattern, whose text must outlive it.
    if (!(mode & kWildcardMode))
        return pattern;
    pattern = pattern.substr(0, pattern.find('\0'));
    std::string_view longest;
    for (std::size_t at = 0; at < pattern.size();) {
        const std::size_t end = std::min(pattern.find_first_of("*?", at), pattern.size());
        if (end - at > longest.size())
            longest = pattern.substr(at, end - at);
        at = end + 1;
    }
    return longest;
}

} // namespace

std::string SuffixHitLine(const SuffixHit& hit)
{
    // Key JA1AAA from source 4, record 12, becomes "JA1AAA",4,00000012 with the quotes included.
    // Two ints of any value fit the 32 bytes.
    char tail[32];
    std::snprintf(tail, sizeof tail, ",%d,%.8d", hit.Source, hit.RecNo);
    return "\"" + hit.Key + "\"" + tail;
}

bool SuffixMatches(std::string_view key, std::string_view pattern, int mode)
{
    // Without this test find would report an empty pattern at position 0 of each key and
    // everything would match.
    if (pattern.empty())
        return false;
    std::string_view text = key;
    // Pattern "AB" is looked for only in "ABC" of JA1ABC. Keys of three characters or fewer leave
    // an empty text, and a pattern of four or more is tried against the whole key.
    if ((mode & kSuffixMode) && pattern.size() < 4)
        text = text.size() > 3 ? text.substr(3) : std::string_view();
    if (mode & kWildcardMode)
        return WildcardMatch(text, pattern);
    return text.find(pattern) != std::string_view::npos;
}

std::vector<SuffixHit> CollectSuffixHits(LogBlock& log, std::array<UserListHandle*, 3> lists,
                                         std::string_view pattern, int mode, bool alsoVW, int cap)
{
    std::vector<SuffixHit> hits;
    // The log: its callsign keys in record order, each keeping its newest
    // record; the hits then go in the order a backward walk of the
    // callsign index gives them.
    std::unordered_map<std::string, int> newest;
    // The literal run only narrows the candidates; SuffixMatches decides. In suffix mode AB1XYZ
    // holds "AB", yet only within its first three characters, so it is refused here.
    ForEachCallKeyHolding(log, literalPart(pattern, mode), [&](std::string_view key, int recno) {
        if (SuffixMatches(key, pattern, mode))
            newest[std::string(key)] = recno;
    });
    std::vector<std::pair<std::string, int>> keys(newest.begin(), newest.end());
    // The descending order also decides who survives the cap: once it is reached, the keys that
    // sort lowest are dropped, and the lists add nothing.
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [key, recno] : keys) {
        if (int(hits.size()) >= cap)
            break;
        hits.push_back({std::move(key), kFromLog, recno});
    }
    collectList(lists[0], kFromU, pattern, mode, cap, hits);
    if (alsoVW) {
        collectList(lists[1], kFromV, pattern, mode, cap, hits);
        collectList(lists[2], kFromW, pattern, mode, cap, hits);
    }
    return hits;
}

std::vector<SuffixHit> KeepOnePerKey(std::vector<SuffixHit> hits)
{
    // Sorted as the hit lines would sort: the closing quote ends the key.
    const auto key = [](const SuffixHit& h) { return h.Key + '"'; };
    // The appended quote matters only where one key begins another and goes on with a byte below
    // '"', such as a blank: "A B" then sorts before "A". Equal keys end up side by side, which the
    // loop below relies on.
    std::sort(hits.begin(), hits.end(), [&](const SuffixHit& a, const SuffixHit& b) {
        return std::make_tuple(key(a), a.Source, a.RecNo) < std::make_tuple(key(b), b.Source, b.RecNo);
    });
    std::vector<SuffixHit> kept;
    // The last of each run of equal keys is kept: JA1AAA from list U (3) and from the log (4)
    // leaves the log's hit. An element is moved out only after its comparison with the next, so no
    // moved-from key is compared.
    for (std::size_t i = 0; i < hits.size(); ++i)
        if (i + 1 == hits.size() || hits[i + 1].Key != hits[i].Key)
            kept.push_back(std::move(hits[i]));
    return kept;
}

const char* SuffixMark(int source)
{
    switch (source) {
    case kFromLog: return "-";
    case kFromU: return "U";
    case kFromV: return "V";
    default: return "W";
    }
}

SuffixRow MakeSuffixRow(const SuffixHit& hit, LogBlock& log, UserListHandle* listU, bool callsOnly)
{
    SuffixRow row;
    row.Call = hit.Key;
    row.Mark = SuffixMark(hit.Source);
    // If the record can't be read, the row keeps the index key and its mark, with the other
    // columns empty. Hits from V and W show just these two as well, while callsOnly has no effect
    // on U hits.
    if (hit.Source == kFromLog && !callsOnly) {
        QsoRecord r;
        if (ZVK_readv(&log, hit.RecNo, &r) == 0) {
            std::string call(r.Call, strnlen(r.Call, sizeof r.Call));
            call = call.substr(0, call.find(' '));
            // The index holds 16 characters; the record the whole callsign.
            if (call.size() > 6)
                row.Call = call;
            row.Name = fieldString(r.Name(), r.FieldWidth[VName]);
            row.Code = fieldString(r.Code, 6);
            row.Qth = fieldString(r.QTH(), r.FieldWidth[VQth]);
        }
    } else if (hit.Source == kFromU && listU && User_Read('C', hit.RecNo, listU) == 0) {
        row.Name = fieldString(listU->Rec.Col2, 13);
        row.Code = fieldString(listU->Rec.Col3, 7);
        row.Qth = fieldString(listU->Rec.Col4, 29);
    }
    return row;
}

std::string CallsignWithTypedPart(const std::string& chosen, std::string_view typed)
{
    // Blanks go first because the length of the "/" part is tested below. JA1AAA chosen after
    // typing "JA1A/3" gives JA1AAA/3; "/P" is not added, "/JD1" is.
    typed = cp932::trimRight(typed);
    const std::size_t slash = typed.rfind('/');
    if (slash == std::string_view::npos || chosen.find('/') != std::string::npos)
        return chosen;
    const std::string_view part = typed.substr(slash); // with its '/'
    if ((part.size() == 2 && digitAt(part, 1)) || (part.size() == 4 && digitAt(part, 3)))
        return chosen + std::string(part);
    return chosen;
}

std::string SuffixCaption(std::string_view pattern, int mode, int count)
{
    // A short pattern in suffix mode gets the suffix caption even with the wildcard bit set.
    const bool wildcard = (mode & kWildcardMode) && !((mode & kSuffixMode) && pattern.size() < 4);
    const std::string head =
        cp932::fromUtf8(wildcard ? "ワイルドカード・サーチ（" : "サフィックス・サーチ（");
    return head + std::string(pattern) + cp932::fromUtf8("＝") + std::to_string(count) + cp932::fromUtf8("件）");
}

} // namespace nubrix
