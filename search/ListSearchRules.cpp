// The main window's lists without widgets.
#include "search/ListSearchRules.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/Helpers.h"
#include "core/SaveRules.h"
#include "engine/Nubrix50.h"
#include "platform/TextCodec.h"
#include "search/ListWriters.h"

namespace nubrix {

namespace {

// Finds the records for the main window's lists by scanning the log or walking its callsign index,
// and returns record numbers. ScanSubstring and ScanQslList read record by record and leave each
// decision to SubstringMatches or QslListHit, so those rules work without a log. FindQslMarks
// instead seeks in the index and moves the log's current record. CallOrderKeys takes record
// numbers already found and sorts them by callsign key.
std::u16string wide(std::string_view cp932) { return fromCp932(std::string(cp932)).toStdU16String(); }

// The caseSensitive flag reaches only the last branch; callsigns and both kinds of pattern ignore
// it.
bool itemMatches(std::string_view item, std::string_view text, bool call, bool caseSensitive)
{
    if (HasEscapedWildcard(text))
        return WildcardMatchWide(wide(item), wide(text));
    if (call) {
        std::string pattern(text);
        if (WildcardNormalise(pattern))
            return WildcardMatch(item, pattern);
        return item.find(text) != std::string_view::npos;
    }
    return ContainsText(item, text, caseSensitive);
}

} // namespace

bool SubstringMatches(const QsoRecord& q, int kind, std::string_view text, bool caseSensitive)
{
    switch (kind) {
    case kFindCall: return itemMatches(TrimmedField(q.Call, 20), text, true, caseSensitive);
    case kFindName: return itemMatches(TrimmedField(q.Name()), text, false, caseSensitive);
    case kFindQth: return itemMatches(TrimmedField(q.QTH()), text, false, caseSensitive);
    case kFindRemarks:
        return itemMatches(TrimmedField(q.Remarks1()), text, false, caseSensitive) ||
            itemMatches(TrimmedField(q.Remarks2()), text, false, caseSensitive);
    default: return false;
    }
}

std::vector<int> ScanSubstring(LogBlock& log, int kind, std::string_view text, bool caseSensitive,
                               const std::function<bool(int)>& tick)
{
    std::vector<int> hits;
    auto q = std::make_unique<QsoRecord>();
    int counter = 0;
    for (int n = log.RecordCount(); n >= 1; --n) {
        // The counter is raised before the test, so the first tick comes at the 100th record, and
        // a log of 99 records gets none. Hits found before a stop or a failed read are still
        // returned.
        if (++counter % 100 == 0 && tick && tick(counter))
            break;
        if (ZVK_readv(&log, n, q.get()) != 0)
            break;
        if (SubstringMatches(*q, kind, text, caseSensitive))
            hits.push_back(n);
    }
    std::reverse(hits.begin(), hits.end());
    return hits;
}

// Pads the callsign to six characters, seeks the first matching key in index 16 and steps forward
// until the key differs. A four-letter call is looked up with two trailing spaces, so longer calls
// with the same start do not match.
QslMarkHits FindQslMarks(LogBlock& log, std::string_view callsign, bool onlyNotReceived, char nonRcv)
{
    QslMarkHits h;
    char key[8] = {};
    std::string k(callsign.substr(0, 6));
    k.resize(6, ' ');
    std::memcpy(key, k.data(), 6);
    bool allN = true;
    for (int rc = ZVK_seek(&log, key, 16); rc == 0; rc = ZVK_skip(&log, 1, 16)) {
        if (std::memcmp(log.KeyText, k.data(), 6) != 0)
            break;
        const char route = log.Qso.QSL[0], mark = log.Qso.QSL[2];
        const bool notReceived = !QslMarkReceived(mark, nonRcv);
        // A QSO left out here is only counted. It does not touch allN, so allNoQsl speaks of the
        // listed rows alone.
        if (onlyNotReceived && !notReceived) {
            ++h.received;
            continue;
        }
        allN = allN && route == 'N';
        // With onlyNotReceived every QSO that gets this far qualifies, so the first row is
        // preselected. Otherwise a blank or zero mark is needed. The result is an index into rows,
        // not a record number.
        const bool pre = onlyNotReceived ? notReceived : (mark == ' ' || mark == '\0');
        if (pre && h.preselected < 0)
            h.preselected = int(h.rows.size());
        h.rows.push_back(log.CurRecNo());
    }
    h.allNoQsl = !h.rows.empty() && allN;
    return h;
}

bool QslListHit(const QslListFilter& f, const char* qsl3)
{
    const char route = qsl3[0], sent = qsl3[1], received = qsl3[2];
    auto in = [](const std::string& set, char c) { return set.find(c) != std::string::npos; };
    if (f.kind == 1) {
        if (!in(f.via, route))
            return false;
        if (f.sentOn && !in(f.sent, sent))
            return false;
        return !f.receivedOn || in(f.received, received);
    }
    if (route == 'N')
        return false;
    return in(f.notReceived, received) || (f.nonRcvCounts && received == f.nonRcv);
}

std::vector<int> ScanQslList(LogBlock& log, const QslListFilter& f, int from, const std::function<bool(int)>& tick)
{
    std::vector<int> hits;
    const int count = log.RecordCount();
    int counter = 0;
    for (int n = std::max(1, from); n <= count; ++n) {
        if (++counter % 100 == 0 && tick && tick(counter))
            break;
        char qsl[3];
        // Reads just the three mark bytes of the record, which spares a full read for each row of
        // a long log.
        if (dbf_read2(&log.QsoDbf, n, qsl, 39, 3) != 0)
            break;
        if (QslListHit(f, qsl))
            hits.push_back(n);
    }
    return hits;
}

// The lower bound is applied last, so a short log starts at 1: 8000 records give min(value,
// -2000), then 1. With 10500 records a value of 2000 becomes 500.
int CallOrderStart(int value, int records) { return std::max(1, std::min(value, records - 10000)); }

std::vector<ListKey> CallOrderKeys(LogBlock& log, const std::vector<int>& rows, bool suffix)
{
    std::vector<ListKey> keys;
    keys.reserve(rows.size());
    for (int n : rows) {
        char call[20];
        // An unreadable callsign is treated as blank, so the row stays in the list and the result
        // has as many entries as rows.
        if (dbf_read2(&log.QsoDbf, n, call, 1, 20) != 0)
            std::memset(call, ' ', sizeof call);
        keys.push_back({ListKeyOf(std::string_view(call, 20), suffix), n});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const ListKey& a, const ListKey& b) {
        return a.key != b.key ? a.key < b.key : a.recno < b.recno;
    });
    return keys;
}

} // namespace nubrix
