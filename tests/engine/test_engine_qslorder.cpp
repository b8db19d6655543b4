// The QSL print order: the work table against an independent sort of the
// same table read by python3-dbfread; capacity, kinds and range.
#include <cstdio>
#include <set>
#include <sstream>
#include <vector>

#include "EngineFixture.h"

using namespace enginetest;

namespace {

// Both sides of the comparison get this one list, so they agree on which two-letter starts count
// as home. Home callsigns sort by area digit, then by what follows it; others come after them by
// the whole key. JA1ABC is home, area 1, then ABC, while K1ABC starts with K1, which is not
// listed, and goes behind.
constexpr const char* kPrefixes = "JA,JD,JE,JF,JG,JH,JI,JJ,JK,JL,JM,JN,JO,JP,JQ,JR,JS,7J,7K,7L,7M,7N,8J,8K,8M,8N";

// Collects the command's stdout until end of file. A failed popen gives an empty string and the
// exit status is dropped, so a failing command shows up only through the text it returns.
std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

// The same order worked out from the bytes dbfread gives, written apart
// from the engine's code.
const char* kPythonSort = R"PY(
import sys, re
from dbfread import DBF
path, prefixes, a, b = sys.argv[1], sys.argv[2].split(','), int(sys.argv[3]), int(sys.argv[4])
rows = []
t = DBF(path, raw=True, ignore_missing_memofile=True)
for n, r in enumerate(DBF(path, raw=True, load=True).records + [], 1):
    pass
recs = list(DBF(path, raw=True, load=True).records)
dels = list(DBF(path, raw=True, load=True).deleted)
# dbfread keeps deleted records apart; their numbers come from the file.
import struct
data = open(path, 'rb').read()
count, hlen, rlen = struct.unpack('<IHH', data[4:12])
def base(call):
    call = call.rstrip(b' ')
    if b'/' not in call:
        return call
    first, second = call.split(b'/', 1)
    second = re.split(rb'[/ ]', second)[0]
    return second if len(second) > len(first) else first
def fwd(r):
    if r['QSL'][:1] in (b'M', b'm'):
        for k in ('REMARKS1', 'REMARKS2'):
            m = re.search(rb'@([A-Za-z0-9/]+)', r[k])
            if m:
                return m.group(1)[:20]
    return base(r['CALL'])
live = []
for n in range(1, count + 1):
    if data[hlen + (n - 1) * rlen] == ord('*'):
        continue
    live.append(n)
assert len(live) == len(recs)
for n, r in zip(live, recs):
    if a <= n <= b:
        key = (fwd(r) + b' ' * 7)[:7]
        rows.append((n, key, r['CODE']))
def bureau(row, bycode):
    n, k, code = row
    home = k[:2].decode() in prefixes
    if home:
        d = k[2:3]
        rank = int(d) if d.isdigit() and d != b'0' else (10 if d == b'0' else 11)
        k2 = (0, rank, d, k[3:7], k[:2])
    else:
        k2 = (1, 0, b'', k, b'')
    return k2 + ((code,) if bycode else ()) + (n,)
for kind in (1, 2, 3, 4, 9, 10):
    if kind & 7 in (1, 2):
        s = sorted(rows, key=lambda r: bureau(r, kind & 8))
    else:
        s = list(rows)
    if kind & 7 in (2, 4):
        s.reverse()
    print(kind, ' '.join('%d:%s' % (r[0], r[1].decode()) for r in s))
)PY";

// Each test fills the fixture's log through add, then has the engine build its table in a plain
// byte buffer. The tests read back only the record number at byte 26 of an entry and the 7-byte
// key at byte 1. An entry with record number 0 ends the table.
class QslOrderTest : public EngineTest {
protected:
    // QSL, flags and the second remark are set after fillQso, which takes no argument for them,
    // and before the append that stores the record. Records are numbered in the order of the
    // calls, which the expected orders rely on.
    void add(const std::string& call, const std::string& qsl, std::uint16_t flags, const std::string& code,
             const std::string& remarks1 = "", const std::string& remarks2 = "")
    {
        fillQso(*block, call, "24/05/01", "12:00J", code, "7.026", remarks1);
        setText(block->Qso.QSL, qsl);
        block->Qso.Flags = flags;
        setVar(block->Qso, VRemarks2, remarks2);
        int answer = 0;
        ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
    }
    // "recno:key" of each entry up to the end entry; of the listed records
    // when records is given.
    std::string order(int from, int to, int kind, int* rc = nullptr, const std::vector<int>* records = nullptr)
    {
        // Room for each record, the end entry and one more. The 0xEE fill keeps an unwritten entry
        // from reading as record number 0, the end entry.
        std::vector<std::uint8_t> t(std::size_t(block->RecordCount() + 2) * kQslEntrySize, 0xEE);
        const int r = records ? JARL_sort_records(block.get(), t.data(), block->RecordCount() + 2, kPrefixes,
                                                  records->data(), int(records->size()), kind)
                              : JARL_sort(block.get(), t.data(), block->RecordCount() + 2, kPrefixes, from, to, kind);
        if (rc)
            *rc = r;
        std::string s;
        for (std::size_t i = 0;; ++i) {
            std::int32_t n = 0;
            // Copied bytewise because offset 26 is not aligned for a 32-bit integer.
            std::memcpy(&n, &t[i * kQslEntrySize + 26], 4);
            // A refused call leaves the string empty, since its table holds nothing to read.
            if (n == 0 || r != 0)
                break;
            s += (s.empty() ? "" : " ") + std::to_string(n) + ":" +
                std::string(reinterpret_cast<const char*>(&t[i * kQslEntrySize + 1]), 7);
        }
        return s;
    }
};

TEST_F(QslOrderTest, OrdersAsAnIndependentSortOfTheTable)
{
    add("JA1ABC", "J  ", 0, "1001");
    add("JH9XYZ", "J  ", 0, "2001");
    add("JA0AAA", "J  ", 0, "1501");
    add("K1ABC", "J  ", kFlagDx, "");
    add("JA1ABC/3", "J  ", 0, "2501");
    add("7K1ZZ", "J  ", 0, "1003");
    add("JA1AB", "J  ", 0, "1001");
    add("JA1ABC", "J  ", 0, "1002");
    add("JR3QQQ", "M  ", 0, "2701", "via @JA1MGR thanks", "");
    add("JR3QQR", "m  ", 0, "2702", "no manager", "QSL @JH2MG/1");
    add("VK3/JA1ABC", "J  ", kFlagDx, "");
    add("DL1XX", "M  ", kFlagDx, "", "@W1MGR");
    add("JA1ABC", "J  ", 0, "1001");
    add("8N1EXPO", "J  ", 0, "1004");
    add("JA3XYZ", "J  ", 0, "2501");
    // The deletion leaves a gap in the numbers: later records must keep theirs, so JA3XYZ stays 15
    // with 14 live records.
    ASSERT_EQ(dbf_delete(&block->QsoDbf, 3), 0); // JA0AAA
    // The script opens the table file from another process, so pending changes have to be written
    // out first.
    ASSERT_EQ(ZVK_flush(block.get()), 0);
    writeFile(dir + "/sort.py", kPythonSort);
    // The whole log, a range that cuts off both ends, and one reaching past both ends, which must
    // give the same as 1 to 15.
    for (const auto& [a, b] : std::vector<std::pair<int, int>>{{1, 15}, {2, 13}, {-5, 99}}) {
        // With stderr merged in, a Python error lands in the compared text and appears in the
        // failure message.
        const std::string want = run("/usr/bin/python3 " + dir + "/sort.py " + block->QsoPath + " " + kPrefixes + " " +
                                     std::to_string(a) + " " + std::to_string(b) + " 2>&1");
        std::string got;
        for (const int kind : {1, 2, 3, 4, 9, 10})
            got += std::to_string(kind) + " " + order(a, b, kind) + "\n";
        EXPECT_EQ(got, want) << a << ".." << b;
    }
    // Over a list of records: the range's order without the others; numbers
    // out of the log, out of order or deleted left out.
    const std::vector<int> listed{0, 2, 3, 5, 6, 6, 4, 9, 11, 12, 14, 99};
    const std::set<int> kept{2, 5, 6, 9, 11, 12, 14};
    for (const int kind : {1, 2, 3, 4, 9, 10}) {
        std::string want;
        // Splitting on blanks drops the padding of the keys; stoi stops at the colon, so
        // "12:W1MGR" gives 12.
        std::istringstream all(order(1, 15, kind));
        for (std::string e; all >> e;)
            if (kept.count(std::stoi(e)))
                want += (want.empty() ? "" : " ") + e;
        std::string got;
        std::istringstream some(order(0, 0, kind, nullptr, &listed));
        for (std::string e; some >> e;)
            got += (got.empty() ? "" : " ") + e;
        EXPECT_EQ(got, want) << kind;
    }
    // The rule seen plainly: manager routes, base callsigns, area 0 last.
    const std::string bureau = order(1, 15, 1);
    // All of these are area 1, so the text after the digit decides: AB, ABC, EXPO, MGR, ZZ. Equal
    // keys stay in record order. Record 10 goes to JH2MG/1, area 2, and so ends the group.
    EXPECT_EQ(bureau.substr(0, bureau.find(" 10:")),
              "7:JA1AB   1:JA1ABC  5:JA1ABC  8:JA1ABC  11:JA1ABC  13:JA1ABC  "
              "14:8N1EXPO 9:JA1MGR  6:7K1ZZ  ");
    // In record order the keys are still forwarding callsigns. A manager's callsign keeps its
    // "/1", unlike a QSO's own callsign, which is cut to its base.
    EXPECT_NE(order(1, 15, 3).find("9:JA1MGR  10:JH2MG/1 11:JA1ABC  12:W1MGR  "), std::string::npos);
}

TEST_F(QslOrderTest, ShortCapacityOrBadKindWritesNothing)
{
    for (int i = 0; i < 5; ++i)
        add("JA1AA" + std::string(1, char('A' + i)), "J  ", 0, "1001");
    ASSERT_EQ(dbf_delete(&block->QsoDbf, 2), 0);
    struct Case {
        int capacity, from, to, kind, rc;
    };
    // The capacity needed is the live records in the range plus one. Range 1 to 3 holds two live
    // records, as 2 is deleted, so 3 entries are enough.
    const Case cases[] = {
        {5, 1, 5, 1, 0}, // 4 live QSOs and the end entry
        {4, 1, 5, 1, kErrArgument}, // one short
        {3, 2, 3, 3, 0}, // the range counts, not the log
        {3, 1, 3, 4, 0}, // a deleted record takes no room
        {1, 4, 2, 1, 0}, // an empty range: the end entry alone
        {0, 4, 2, 1, kErrArgument},
        {9, 1, 5, 0, kErrArgument},
        {9, 1, 5, 5, kErrArgument},
        {9, 1, 5, 11, kErrArgument}, // area-code order only for bureau kinds
        {9, 1, 5, 10, 0},
    };
    for (const Case& c : cases) {
        // One entry more than the largest capacity tried, so the entry just past the capacity can
        // always be checked.
        std::vector<std::uint8_t> t(10 * kQslEntrySize, 0xEE);
        EXPECT_EQ(JARL_sort(block.get(), t.data(), c.capacity, kPrefixes, c.from, c.to, c.kind), c.rc)
            << c.capacity << " " << c.kind;
        if (c.rc != 0) {
            EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](std::uint8_t v) { return v == 0xEE; })) << "written";
            continue;
        }
        std::size_t used = 0;
        while (true) {
            std::int32_t n = 0;
            std::memcpy(&n, &t[used * kQslEntrySize + 26], 4);
            if (n == 0)
                break;
            ++used;
        }
        // Strictly less, because the end entry takes one of the places too.
        EXPECT_LT(used, std::size_t(c.capacity));
        EXPECT_EQ(t[std::size_t(c.capacity) * kQslEntrySize], 0xEE) << "wrote past its capacity";
    }
    EXPECT_EQ(JARL_sort(nullptr, nullptr, 5, kPrefixes, 1, 5, 1), kErrArgument);
    // A list: its live records and the end entry must fit; no list, no count.
    const int some[] = {1, 2, 3, 5};
    std::vector<std::uint8_t> t(10 * kQslEntrySize, 0xEE);
    // Record 2 is deleted, so three records and the end entry fill exactly 4 places.
    EXPECT_EQ(JARL_sort_records(block.get(), t.data(), 4, kPrefixes, some, 4, 1), 0);
    EXPECT_EQ(JARL_sort_records(block.get(), t.data(), 3, kPrefixes, some, 4, 1), kErrArgument);
    EXPECT_EQ(JARL_sort_records(block.get(), t.data(), 4, kPrefixes, nullptr, 2, 1), kErrArgument);
    EXPECT_EQ(JARL_sort_records(block.get(), t.data(), 4, kPrefixes, some, -1, 1), kErrArgument);
    // A null list is accepted when its count is 0, and the end entry alone fits in 1 place.
    EXPECT_EQ(JARL_sort_records(block.get(), t.data(), 1, kPrefixes, nullptr, 0, 3), 0);
}

TEST_F(QslOrderTest, ForwardingCallsignOfARecord)
{
    struct Case {
        const char *call, *qsl, *rem1, *rem2, *want;
    };
    // The longer of the first two parts around a slash wins, so W1/K1A/P gives K1A. A remark
    // counts only with QSL M or m, and an "@" with no callsign after it passes the search on to
    // the second remark.
    const Case cases[] = {
        {"JA1ABC", "J", "", "", "JA1ABC"},
        {"JA1ABC/3", "J", "", "", "JA1ABC"},
        {"VK3/JA1ABC", "J", "", "", "JA1ABC"},
        {"W1/K1A/P", "J", "", "", "K1A"},
        {"JR3QQQ", "M", "via @JA1MGR.", "", "JA1MGR"},
        {"JR3QQQ", "m", "", "@JH2MG/1 tnx", "JH2MG/1"},
        {"JR3QQQ", "M", "no manager", "", "JR3QQQ"},
        {"JR3QQQ", "J", "@JA1MGR", "", "JR3QQQ"},
        {"JR3QQQ", "M", "@", "@K1M", "K1M"},
    };
    for (const Case& c : cases) {
        fillQso(*block, c.call, "24/05/01", "12:00J", "1001", "7.0", c.rem1);
        setText(block->Qso.QSL, c.qsl);
        setVar(block->Qso, VRemarks2, c.rem2);
        // Twenty characters and the terminator; the returned length leaves the terminator out.
        char out[21];
        EXPECT_EQ(QslForwardingCall(&block->Qso, out), int(std::strlen(c.want)));
        EXPECT_STREQ(out, c.want) << c.call;
    }
}

} // namespace
