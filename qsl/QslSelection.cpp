// The QSL print selection: state test, card filter, table compaction.
#include "qsl/QslSelection.h"

#include "core/TextHelpers.h"
#include "engine/LogRecords.h"
#include "engine/Nubrix50.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace nubrix {

namespace {

// Stops at the field's width, so a fixed field filled to its last byte with no terminator is still
// read within bounds.
std::string trimmed(const char* p, std::size_t room)
{
    return std::string(cp932::trimBlanks(std::string_view(p, strnlen(p, room))));
}

bool hasChar(std::string_view set, char c) { return c != '\0' && set.find(c) != std::string_view::npos; }

// The entry's station key with its first blank removed, trimmed.
std::string viaText(std::string_view key)
{
    // The key can hold NUL bytes, because WorkEntriesOf copies a fixed seven bytes; the text ends
    // at the first one, or at the key's end if there is none.
    std::string k(key.substr(0, std::min(key.find('\0'), key.size())));
    if (const auto b = k.find(' '); b != std::string::npos)
        k.erase(b, 1);
    return std::string(cp932::trimRight(k));
}

} // namespace

bool MemberListUsable(const QStringList& members) { return members.size() > 9999; }

bool MemberListHas(const QStringList& members, std::string_view key)
{
    if (members.size() < 2)
        return false;
    const QString k = QString::fromLatin1(key.data(), qsizetype(key.size()));
    const auto it = std::lower_bound(members.begin() + 1, members.end(), k);
    return it != members.end() && *it == k;
}

// Builds a mask of the chosen tests and a mask of those the record meets; the record is wanted
// only when both are equal. Reads nothing of the record but QSL[0..2], which MakeWorkTable relies
// on when it fills just those bytes.
bool IsQslStateWanted(const QsoRecord& q, const QslSelectOptions& o)
{
    if (o.AdifMode == 1)
        return true;
    if (hasChar(o.NoQsl, q.QSL[0]))
        return false;
    // QslC7 only widens QslC3, so bit 2 is never set without bit 1.
    int wanted = (o.QslC3 ? 1 : 0) | (o.QslC3 && o.QslC7 ? 2 : 0) | (o.QslC4 ? 4 : 0) | (o.QslC8 ? 8 : 0);
    if (!wanted)
        return true;
    int found = 0;
    const char sent = q.QSL[1], rcvd = q.QSL[2];
    // With QslC3 and QslC7 on and SentAlso "R", wanted starts as 3. A sent 'R' gives found 3 and
    // passes; a blank lowers wanted to 1 and passes with found 1; a 'Y' leaves 1 against 0 and
    // fails.
    if (wanted & 1) {
        if (sent == ' ' || sent == '\0')
            found = 1;
        else if ((wanted & 2) && hasChar(o.SentAlso.substr(0, 3), sent))
            found = 3;
        if (found != 3)
            wanted &= ~2;
    }
    // This test and the next can both hold for one record: with NonRcv 'N', a received 'N' scores
    // 4 + 8 = 12. When QslC4 and QslC8 are both on, a blank scores only 4 and a 'Y' only 8, so
    // neither passes.
    if ((wanted & 4) && (rcvd == ' ' || rcvd == '\0' || rcvd == o.NonRcv))
        found += 4;
    if ((wanted & 8) && rcvd != ' ' && rcvd != '\0')
        found += 8;
    return wanted == found;
}

int FilterQslCard(const QsoRecord& q, int recNo, std::string_view stationKey, std::string_view filterText,
                  const QslSelectOptions& o, const QStringList& members, std::vector<std::string>* exclusion)
{
    const bool dx = q.Flags & kFlagDx;
    if ((o.DxChoice == 1 && !dx) || (o.DxChoice == 2 && dx))
        return 0;
    const std::string call = trimmed(q.Call, sizeof q.Call);
    // Runs before the text filter, so a domestic non-member is dropped even when no filter text is
    // set. A list too short to be usable turns the check off instead of rejecting everyone.
    if (o.AdifMode != 1 && o.MemberCheck && MemberListUsable(members)) {
        const std::string fwd = ForwardingCallsign(q);
        if (!IsPrefixUnlisted(fwd, o.Prefixes) && !MemberListHas(members, fwd + ",")) {
            // A null exclusion list still skips the QSO; only its line goes unrecorded.
            if (exclusion) {
                std::string line = std::to_string(recNo) + "\t";
                if (MemberListHas(members, fwd + "-"))
                    line += cp932::fromUtf8("◎");
                line += call + "\t" + std::string(q.Date, strnlen(q.Date, sizeof q.Date)) + "\t" +
                    std::string(q.Time, strnlen(q.Time, sizeof q.Time)) + "\t" + trimmed(q.Freq(), 255) + "\t" +
                    trimmed(q.Mode(), 255);
                if (fwd != call)
                    line += "\tvia " + fwd;
                exclusion->push_back(line);
            }
            return 0;
        }
    }
    // An empty text or a field outside the enum's range means no search, so QslC10 has no effect
    // here either.
    if (o.Field <= kFilterNone || o.Field > kFilterRemarks || filterText.empty())
        return 1;
    bool hit = false;
    switch (o.Field) {
    case kFilterFreq: {
        const int want = FreqPCheck(std::string(filterText).c_str());
        // A filter that names no band matches nothing.
        hit = want != 16 && FreqPCheck(trimmed(q.Freq(), 255).c_str()) == want;
        break;
    }
    case kFilterMode: hit = InCommaList(trimmed(q.Mode(), 255), filterText); break;
    default: {
        std::string text;
        switch (o.Field) {
        case kFilterVia: text = viaText(stationKey); break;
        case kFilterToRadio: text = call; break;
        case kFilterName: text = trimmed(q.Name(), 255); break;
        case kFilterQth: text = trimmed(q.QTH(), 255); break;
        // The tab keeps a match from running from the end of one remark into the start of the
        // other, unless the filter text itself contains a tab.
        default: text = trimmed(q.Remarks1(), 255) + "\t" + trimmed(q.Remarks2(), 255); break;
        }
        hit = ContainsText(text, filterText, true);
    }
    }
    // QslC10 inverts the search: a match is dropped and a miss is printed.
    if (o.QslC10)
        return hit ? 0 : 2;
    return hit ? 4 : 0;
}

void CompactWorkTable(std::vector<QslWorkEntry>& table, const std::function<int(const QslWorkEntry&)>& wanted,
                      int maxCall)
{
    // One stable pass: kept entries move down over dropped ones.
    std::size_t out = 0, i = 0;
    for (; i < table.size() && table[i].RecNo > 0; ++i) {
        const int w = wanted(table[i]);
        if (w < 0)
            break;
        // out advances only for kept entries, and the comparison avoids moving an entry onto
        // itself.
        if (w > 0 && out++ != i)
            table[out - 1] = std::move(table[i]);
    }
    // Marks the end of the entries that were tested and kept. Those from the stopping point on are
    // moved up behind them untested, and the grouping below leaves them alone.
    std::size_t examined = out;
    for (; i < table.size(); ++i, ++out)
        if (out != i)
            table[out] = std::move(table[i]);
    table.resize(out);
    if (maxCall < 2)
        return;
    std::size_t w = 0;
    for (std::size_t s = 0; s < examined;) {
        // A run is made of neighbours with equal keys, so the table must already be ordered by
        // station. With maxCall 4, a run of 5 keeps 4, a run of 6 keeps all (4 + 2), and a run of
        // 1 keeps none.
        std::size_t e = s + 1;
        while (e < examined && table[e].StationKey == table[s].StationKey)
            ++e;
        // A station's QSOs in groups of 2..n; a remainder of one has no card.
        const std::size_t len = e - s, keep = len % std::size_t(maxCall) == 1 ? len - 1 : len;
        // w never passes k, so a move cannot overwrite an entry that is still to be read.
        for (std::size_t k = s; k < s + keep; ++k, ++w)
            if (w != k)
                table[w] = std::move(table[k]);
        s = e;
    }
    // Closes the gap left by dropped remainders; the untested tail slides down behind the kept
    // groups.
    table.erase(table.begin() + std::ptrdiff_t(w), table.begin() + std::ptrdiff_t(examined));
}

void SelectWorkTable(LogBlock& log, std::vector<QslWorkEntry>& table, const QslSelectOptions& o,
                     std::string_view filterText, const QStringList& members, std::vector<std::string>* exclusion,
                     int maxCall)
{
    if (table.empty())
        return;
    // The lowest and highest record numbers size an index from record number to table position.
    // Records 7, 3, 5 give lo 3 and at = {1, -1, 2, -1, 0}, so walking it visits 3, 5, 7.
    int lo = table[0].RecNo, hi = lo;
    for (const QslWorkEntry& e : table)
        lo = std::min(lo, e.RecNo), hi = std::max(hi, e.RecNo);
    // In print order every read would jump across the file.
    std::vector<int> at(std::size_t(hi - lo + 1), -1);
    for (std::size_t i = 0; i < table.size(); ++i)
        at[std::size_t(table[i].RecNo - lo)] = int(i);
    // Verdicts use the codes CompactWorkTable expects, and 0 (drop) stands unless a record earns
    // another. The card filter's 1, 2 and 4 all become 1; with QslC2 off it is not called, so
    // exclusion gets no lines.
    std::vector<signed char> verdict(at.size(), 0);
    for (std::size_t k = 0; k < at.size(); ++k) {
        if (at[k] < 0)
            continue;
        const QslWorkEntry& e = table[std::size_t(at[k])];
        if (ZVK_read(&log, e.RecNo, 3) != 0)
            verdict[k] = -1;
        else if (IsQslStateWanted(log.Qso, o))
            verdict[k] =
                !o.QslC2 || FilterQslCard(log.Qso, e.RecNo, e.StationKey, filterText, o, members, exclusion) > 0;
    }
    // Replays the verdicts in print order. An unreadable record therefore stops the compaction at
    // its place in the table, not at its place in the file.
    CompactWorkTable(
        table, [&](const QslWorkEntry& e) { return int(verdict[std::size_t(e.RecNo - lo)]); }, maxCall);
}

int MakeWorkTable(LogBlock& log, int from, int to, int kind, const std::string& prefixes, const QslSelectOptions& o,
                  std::string_view filterText, const QStringList& members, std::vector<std::string>* exclusion,
                  int maxCall, std::vector<QslWorkEntry>& table)
{
    table.clear();
    const int last = std::min(to, log.RecordCount());
    // Most of a big log is sent already: its state alone drops it, before
    // anything is sorted. A record whose bytes do not read stays for the
    // full read below.
    std::vector<int> records;
    // Scratch record for the state bytes alone; its other fields are not read from the file, so
    // only the state test may use it.
    auto q = std::make_unique<QsoRecord>();
    for (int n = std::max(from, 1); n <= last; ++n) {
        if (dbf_read2(&log.QsoDbf, n, q->QSL, 39, 3) != 0 || IsQslStateWanted(*q, o))
            records.push_back(n);
    }
    // One entry more than there are records, zeroed, leaves room for the end entry and keeps the
    // buffer non-empty when no record qualifies.
    std::vector<std::uint8_t> raw((records.size() + 1) * kQslEntrySize, 0);
    const int rc = JARL_sort_records(&log, raw.data(), int(records.size() + 1), prefixes.c_str(), records.data(),
                                     int(records.size()), kind);
    // On failure the caller gets the engine's code and the table already emptied above.
    if (rc != 0)
        return rc;
    table = WorkEntriesOf(raw);
    SelectWorkTable(log, table, o, filterText, members, exclusion, maxCall);
    return 0;
}

std::vector<QslWorkEntry> WorkEntriesOf(const std::vector<std::uint8_t>& table)
{
    std::vector<QslWorkEntry> out;
    for (std::size_t at = 0; at + kQslEntrySize <= table.size(); at += kQslEntrySize) {
        std::int32_t n = 0;
        // The record number sits at byte 26 of the entry, which need not be aligned for an int,
        // hence the copy. Zero or less marks the end entry.
        std::memcpy(&n, &table[at + 26], 4);
        if (n <= 0)
            break;
        // The key is always seven bytes from offset 1, with any NULs kept, so comparing keys for
        // grouping compares all seven.
        out.push_back({std::string(reinterpret_cast<const char*>(&table[at + 1]), 7), n});
    }
    return out;
}

} // namespace nubrix
