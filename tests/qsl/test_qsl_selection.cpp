// The QSL print selection: the state test, the card filter with the member
// check and the compaction with #MaxCall groups, over QSOs the engine stored.
#include "engine/EngineFixture.h"

#include "platform/TextCodec.h"
#include "core/LookupRules.h"
#include "qsl/QslSelection.h"

#include <QFile>
#include <QTemporaryDir>

using namespace nubrix;

namespace {

// Checks the choice of QSL cards from the inside out: the state of one QSO, the card filter with
// its return codes, whole work tables, then grouping on hand-made tables and the reading of the
// member file. The fixture appends a QSO, reads it back and patches the shared record buffer, so a
// test must finish with one QSO before it asks for the next. The work table test instead patches
// before it appends, because the functions it compares read the stored records. Expected results
// stand in case tables, one row for one rule.
constexpr const char* kPrefixes = "JA,JD,JE,JF,JG,JH,JI,JJ,JK,JL,JM,JN,JO,JP,JQ,JR,JS,7J,7K,7L,7M,7N,8J,8K,8M,8N";

// Engine records hold CP932 bytes, so expected lines, filters and remarks written here in UTF-8
// must be converted before they are compared or stored.
std::string J(const char* utf8) { return toCp932(QString::fromUtf8(utf8)); }

// A usable member list: the version, then 10,000 sorted keys.
QStringList members(const QStringList& keys)
{
    // The filler keys JZ00000, JZ00001 and so on bring the count to 10,000 without touching the
    // calls under test. With three keys given, 9,997 fillers are added.
    QStringList m = keys;
    for (int i = 0; m.size() < 10000; ++i)
        m << QStringLiteral("JZ%1,").arg(i, 5, 10, QLatin1Char('0'));
    // Sorting comes before the version line is put in front, so the version stays at index 0 and
    // the keys behind it are in order. The finished list has 10,001 lines.
    m.sort();
    m.prepend(QStringLiteral("2026/01/01"));
    return m;
}

class QslSelectionTest : public enginetest::EngineTest {
protected:
    // The state, flag and mode are changed in the buffer after the read and are not written back,
    // so the stored record keeps what append() gave it. The returned reference is the block's own
    // record, and the next call overwrites it. The qsl text must have three characters, since
    // three bytes are copied whatever its length.
    QsoRecord& qso(const std::string& call, const std::string& qsl, bool dx = false, const std::string& freq = "7.026",
                   const std::string& mode = "CW", const std::string& remarks1 = "")
    {
        EXPECT_EQ(append(call, "26/04/07", "09:05J", "1001", freq, remarks1), 0);
        const int n = block->RecordCount();
        EXPECT_EQ(ZVK_read(block.get(), n, 3), 0);
        std::memcpy(block->Qso.QSL, qsl.c_str(), 3);
        block->Qso.Flags = dx ? kFlagDx : 0;
        enginetest::setVar(block->Qso, VMode, mode);
        return block->Qso;
    }
};

} // namespace

TEST_F(QslSelectionTest, StateTestByTheBoxes)
{
    // The c fields are the check boxes of the same number; edit5 becomes the list of sent marks
    // that still print, edit4 the list of routes without a card.
    struct Case {
        const char* qsl;
        bool c3, c7, c4, c8;
        const char *edit5, *edit4;
        int adif;
        bool want;
    };
    // In the three QSL characters the first is the route, the second the sent mark and the third
    // the received mark. Box 3 wants a blank sent mark, and box 7 widens that to the marks in
    // edit5: "JE " with box 3 alone is refused, with box 7 and "E" it passes, while "J* " stays
    // refused. Box 4 takes a blank or N as received mark, box 8 takes C.
    const Case cases[] = {
        {"J  ", false, false, false, false, "E", "N", 0, true},
        {"J* ", false, false, false, false, "E", "N", 0, true},
        {"J  ", true, false, false, false, "E", "N", 0, true},
        {"J* ", true, false, false, false, "E", "N", 0, false},
        {"JE ", true, false, false, false, "E", "N", 0, false},
        {"JE ", true, true, false, false, "E", "N", 0, true}, // sent "E" still prints
        {"J  ", true, true, false, false, "E", "N", 0, true},
        {"J* ", true, true, false, false, "E", "N", 0, false},
        {"JX ", true, true, false, false, "EXY", "N", 0, true},
        {"JZ ", true, true, false, false, "EXYZ", "N", 0, false}, // only three characters count
        {"J  ", false, false, true, false, "E", "N", 0, true},
        {"J N", false, false, true, false, "E", "N", 0, true}, // the not-received character
        {"J C", false, false, true, false, "E", "N", 0, false},
        {"J C", false, false, false, true, "E", "N", 0, true},
        {"J  ", false, false, false, true, "E", "N", 0, false},
        {"J  ", true, false, true, false, "E", "N", 0, true},
        {"J* ", true, false, true, false, "E", "N", 0, false},
        {"N  ", false, false, false, false, "E", "N", 0, false}, // via listed in Edit4
        {"N  ", true, false, false, false, "E", "NB", 0, false},
        {"B  ", false, false, false, false, "E", "NB", 0, false},
        {"N* ", true, false, false, false, "E", "N", 1, true}, // #Adif takes every QSO
        {"N* ", true, false, false, false, "E", "N", 2, false},
    };
    // One record serves the whole table, as only its three QSL bytes differ between the cases.
    QsoRecord& q = qso("JA1ABC", "J  ");
    for (const Case& c : cases) {
        std::memcpy(q.QSL, c.qsl, 3);
        QslSelectOptions o;
        o.QslC3 = c.c3, o.QslC7 = c.c7, o.QslC4 = c.c4, o.QslC8 = c.c8;
        // The cut to three characters is made here, before the call: "EXYZ" arrives as "EXY",
        // which is why the "JZ " row expects a refusal.
        o.SentAlso = std::string(c.edit5).substr(0, 3);
        o.NoQsl = c.edit4;
        o.AdifMode = c.adif;
        EXPECT_EQ(IsQslStateWanted(q, o), c.want) << "'" << c.qsl << "' " << c.c3 << c.c7 << c.c4 << c.c8;
    }
}

TEST_F(QslSelectionTest, MemberCheckListsNonMembers)
{
    // The character after the call is part of the key. A call listed with a comma passes as a
    // member; JH1NFW, listed with a minus, is dropped and its exclusion line carries a ◎ before
    // the call.
    const QStringList list = members({"JA1ABC,", "JA1MGR,", "JH1NFW-"});
    // A null line means that no exclusion line may appear. That covers the cards that pass and
    // also those the DX choice drops, since such a drop is not reported.
    struct Case {
        const char* call;
        const char* qsl;
        bool dx;
        const char* remarks;
        int dxChoice;
        bool check;
        int want;
        const char* line; // the exclusion line, UTF-8
    };
    // The station checked is the one the card goes to. JA1ABC/3 passes through its entry JA1ABC,
    // and JR3QQQ/1 is reported as via JR3QQQ. With route M the manager is taken from the remarks
    // after the @, so JR3QQQ passes via JA1MGR and fails via JA1NON. DxChoice 1 keeps DX, 2 keeps
    // the others and 0 keeps both.
    const Case cases[] = {
        {"JA1ABC", "J  ", false, "", 0, true, 1, nullptr},
        {"JA1ABC/3", "J  ", false, "", 0, true, 1, nullptr},
        {"JA1XYZ", "J  ", false, "", 0, true, 0, "\tJA1XYZ\t26/04/07\t09:05J\t7.026\tCW"},
        {"JA1XYZ", "J  ", false, "", 0, false, 1, nullptr},
        {"JH1NFW", "J  ", false, "", 0, true, 0, "\t◎JH1NFW\t26/04/07\t09:05J\t7.026\tCW"},
        {"JR3QQQ", "M  ", false, "@JA1MGR", 0, true, 1, nullptr},
        {"JR3QQQ", "M  ", false, "@JA1NON", 0, true, 0, "\tJR3QQQ\t26/04/07\t09:05J\t7.026\tCW\tvia JA1NON"},
        {"JR3QQQ/1", "J  ", false, "", 0, true, 0, "\tJR3QQQ/1\t26/04/07\t09:05J\t7.026\tCW\tvia JR3QQQ"},
        {"K1ABC", "J  ", true, "", 0, true, 1, nullptr}, // never checked
        {"K1ABC", "J  ", true, "", 1, true, 1, nullptr},
        {"K1ABC", "J  ", true, "", 2, true, 0, nullptr},
        {"JA1ABC", "J  ", false, "", 1, true, 0, nullptr},
        {"JA1ABC", "J  ", false, "", 2, true, 1, nullptr},
    };
    for (const Case& c : cases) {
        QsoRecord& q = qso(c.call, c.qsl, c.dx, "7.026", "CW", c.remarks);
        QslSelectOptions o;
        o.Prefixes = kPrefixes;
        o.DxChoice = c.dxChoice;
        o.MemberCheck = c.check;
        std::vector<std::string> excl;
        // A QSO is appended on every pass, so the record number grows with the cases; the
        // exclusion line must begin with this number.
        const int n = block->RecordCount();
        EXPECT_EQ(FilterQslCard(q, n, "", "", o, list, &excl), c.want) << c.call << " " << c.remarks;
        if (c.line) {
            ASSERT_EQ(excl.size(), 1u) << c.call;
            EXPECT_EQ(excl[0], std::to_string(n) + J(c.line));
        } else {
            EXPECT_TRUE(excl.empty()) << c.call;
        }
        // #Adif checks no member; a list of 9,999 lines is not used.
        o.AdifMode = 1;
        // The conditional operator binds last, so the whole "or" is its condition. Without the
        // member check just the DX choice decides: for K1ABC with choice 2 it compares false with
        // true and expects 0, for JA1ABC with choice 2 false with false and expects 1.
        EXPECT_EQ(FilterQslCard(q, n, "", "", o, list, nullptr), c.dxChoice == 0 || (c.dxChoice == 1) == c.dx ? 1 : 0);
        o.AdifMode = 0;
        // AdifMode is back at 0 here, so the short list alone must switch the member check off.
        EXPECT_EQ(FilterQslCard(q, n, "", "", o, list.mid(0, 9999), nullptr),
                  c.dxChoice == 0 || (c.dxChoice == 1) == c.dx ? 1 : 0);
    }
    // The limit counts the version line too: 10,000 lines are the version and 9,999 keys, and that
    // is just enough.
    EXPECT_TRUE(MemberListUsable(list.mid(0, 10000)));
    EXPECT_FALSE(MemberListUsable(list.mid(0, 9999)));
}

// The return code tells why a card was kept: 1 when no filter applied, 4 when the filter text
// matched, 2 when an exclusion filter found no match, and 0 for a dropped card.
TEST_F(QslSelectionTest, SubstringFilterByField)
{
    struct Case {
        int field;
        const char* filter;
        bool exclusion;
        const char *call, *freq, *mode, *remarks, *key;
        int want;
    };
    // The fields compare differently. Call and remarks look for a substring; via looks in the
    // station key, where "JA1A B  " becomes "JA1AB  " once its first blank is gone. Mode wants one
    // whole item of the comma list, so CW-R does not match CW. Frequency compares bands, so 7.1
    // finds 7.026 although the texts differ.
    const Case cases[] = {
        {kFilterNone, "JA", false, "JA1ABC", "7.026", "CW", "", "JA1ABC ", 1},
        {kFilterToRadio, "", false, "JA1ABC", "7.026", "CW", "", "JA1ABC ", 1},
        {kFilterToRadio, "1AB", false, "JA1ABC", "7.026", "CW", "", "JA1ABC ", 4},
        {kFilterToRadio, "1AB", true, "JA1ABC", "7.026", "CW", "", "JA1ABC ", 0},
        {kFilterToRadio, "K1", true, "JA1ABC", "7.026", "CW", "", "JA1ABC ", 2},
        {kFilterVia, "JA1MGR", false, "JR3QQQ", "7.026", "CW", "", "JA1MGR ", 4},
        {kFilterVia, "JA1AB", false, "JA1A", "7.026", "CW", "", "JA1A B  ", 4}, // first blank removed
        {kFilterVia, "JR3", false, "JR3QQQ", "7.026", "CW", "", "JA1MGR ", 0},
        {kFilterMode, "CW,SSB", false, "JA1ABC", "7.026", "CW", "", "", 4},
        {kFilterMode, "CW,SSB", false, "JA1ABC", "7.026", "SSB", "", "", 4},
        {kFilterMode, "CW,SSB", false, "JA1ABC", "7.026", "CW-R", "", "", 0},
        {kFilterMode, "CW, SSB", true, "JA1ABC", "7.026", "CW-R", "", "", 2},
        {kFilterMode, "CW,SSB", true, "JA1ABC", "7.026", "SSB", "", "", 0},
        {kFilterFreq, "7.1", false, "JA1ABC", "7.026", "CW", "", "", 4},
        {kFilterFreq, "14.0", false, "JA1ABC", "7.026", "CW", "", "", 0},
        {kFilterFreq, "14.0", true, "JA1ABC", "7.026", "CW", "", "", 2},
        {kFilterFreq, "xyz", false, "JA1ABC", "", "CW", "", "", 0}, // no band matches nothing
        {kFilterFreq, "xyz", false, "JA1ABC", "abc", "CW", "", "", 0},
        {kFilterRemarks, "QRP", false, "JA1ABC", "7.026", "CW", "tnx QRP", "", 4},
        {kFilterRemarks, "ラ", false, "JA1ABC", "7.026", "CW", "ツアー", "", 0}, // not inside a character
        {kFilterRemarks, "ア", false, "JA1ABC", "7.026", "CW", "ツアー", "", 4},
    };
    for (const Case& c : cases) {
        QsoRecord& q = qso(c.call, "J  ", false, c.freq, c.mode, J(c.remarks));
        QslSelectOptions o;
        o.Field = c.field;
        o.QslC10 = c.exclusion;
        EXPECT_EQ(FilterQslCard(q, 1, c.key, J(c.filter), o, {}, nullptr), c.want)
            << c.field << " " << c.filter << " " << c.mode << " " << c.freq;
    }
}

// A start's table, sorting only the QSOs whose state is wanted, is the table
// of sorting the whole range and selecting after it, for every order and
// choice: the same entries, the same exclusion lines.
TEST_F(QslSelectionTest, WorkTableOfAStartAsSortingEverything)
{
    // Nine calls and eight states have no common factor, so a pair of call and state would first
    // repeat after 72 QSOs; the 60 stored here are 60 different pairs.
    const char* calls[] = {"JA1ABC", "JH9XYZ", "K1ABC", "JA1ABC/3", "JR3QQQ", "JA0AAA", "DL1XX", "JA1ZZZ", "7K1ZZ"};
    const char* states[] = {"J  ", "J* ", "M  ", "N  ", "J E", "JE ", "B  ", "J N"};
    for (int i = 0; i < 60; ++i) {
        enginetest::fillQso(*block, calls[i % 9], "26/04/07", "09:05J", i % 2 ? "1001" : "2501", "7.026",
                            i % 5 == 0 ? "@JA1MGR" : "");
        enginetest::setText(block->Qso.QSL, states[i % 8]);
        // K1ABC and DL1XX get the DX flag. 7K1ZZ begins with a digit and stays domestic, as its
        // prefix is in the list.
        block->Qso.Flags = calls[i % 9][0] == 'K' || calls[i % 9][0] == 'D' ? kFlagDx : 0;
        int answer = 0;
        ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
    }
    // Record 7 lies inside the sorted range of 3 to 58, so both routes have to cope with a deleted
    // record.
    ASSERT_EQ(dbf_delete(&block->QsoDbf, 7), 0);
    const QStringList list = members({QStringLiteral("JA1ABC,"), QStringLiteral("JA1MGR-")});
    struct Case {
        const char* name;
        bool c2, c3, c4, c8, member;
        int dx, maxCall;
        const char* noQsl;
    };
    const Case cases[] = {
        {"unsent, members", true, true, false, false, true, 0, 0, "N"},
        {"unsent, DX only, pairs", true, true, false, false, false, 1, 2, "N"},
        {"not received, domestic", true, false, true, false, true, 2, 0, ""},
        {"received, browse", false, false, false, true, true, 0, 0, "NB"},
        {"everything", false, false, false, false, false, 0, 3, ""},
    };
    std::size_t kept = 0;
    for (const Case& c : cases) {
        // Both routes run for every sort kind, because an entry's place in the order decides which
        // neighbours form a group for maxCall.
        for (const int kind : {1, 2, 3, 4, 9, 10}) {
            SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(kind));
            QslSelectOptions o;
            o.QslC2 = c.c2, o.QslC3 = c.c3, o.QslC4 = c.c4, o.QslC8 = c.c8;
            o.MemberCheck = c.member;
            o.DxChoice = c.dx;
            o.NoQsl = c.noQsl;
            o.Prefixes = kPrefixes;
            // Records 3 to 58 are at most 56 entries. The buffer has room for 62 and starts
            // zeroed, so the entries the sort leaves alone have a defined content.
            std::vector<std::uint8_t> raw(62 * kQslEntrySize, 0);
            ASSERT_EQ(JARL_sort(block.get(), raw.data(), 62, kPrefixes, 3, 58, kind), 0);
            std::vector<QslWorkEntry> want = WorkEntriesOf(raw);
            std::vector<std::string> wantExcl, gotExcl;
            // The reference route: the whole range is sorted first, then entries are selected and
            // grouped in the finished table.
            SelectWorkTable(*block, want, o, "", list, &wantExcl, c.maxCall);
            std::vector<QslWorkEntry> got;
            ASSERT_EQ(MakeWorkTable(*block, 3, 58, kind, kPrefixes, o, "", list, &gotExcl, c.maxCall, got), 0);
            // A difference in size has to end the test here, since the loop below indexes both
            // tables with one counter.
            ASSERT_EQ(got.size(), want.size());
            kept += got.size();
            for (std::size_t i = 0; i < got.size(); ++i)
                EXPECT_TRUE(got[i].RecNo == want[i].RecNo && got[i].StationKey == want[i].StationKey) << i;
            // The two routes may meet the dropped QSOs in a different order, so the lines are
            // compared as sorted lists. Duplicates still count.
            std::sort(wantExcl.begin(), wantExcl.end());
            std::sort(gotExcl.begin(), gotExcl.end());
            EXPECT_EQ(gotExcl, wantExcl);
        }
    }
    // Guards against a test that passes because both tables are empty: five cases with six kinds
    // make 30 runs, which must keep more than ten entries on average.
    EXPECT_GT(kept, 300u) << "the cases select little";
}

TEST(QslCompact, MaxCallGroupsAndDrops)
{
    // A letter becomes a station key padded with six blanks, and record numbers run from 1, so a
    // test can name an entry by its position in the string.
    auto table = [](const std::string& keys) {
        std::vector<QslWorkEntry> t;
        int n = 0;
        for (char k : keys)
            t.push_back({std::string(1, k) + "      ", ++n});
        return t;
    };
    auto keys = [](const std::vector<QslWorkEntry>& t) {
        std::string s;
        for (const auto& e : t)
            s += e.StationKey[0];
        return s;
    };
    // The answer of the callback steers the compaction: 1 keeps the entry, 0 drops it, and a
    // negative value ends the examination.
    const auto all = [](const QslWorkEntry&) { return 1; };
    struct Case {
        const char* keys;
        int maxCall;
        const char* want;
    };
    // A run of equal keys is cut into groups of maxCall, and a single QSO left over is dropped
    // while a rest of two or more stays. With 3, a run of four keeps 3 and a run of five keeps all
    // 5. A maxCall of 0 or 1 turns grouping off, so lone QSOs remain.
    const Case cases[] = {
        {"ABBCCCDDDD", 2, "BBCCDDDD"}, // 1, 2, 3, 4 -> 0, 2, 2, 4
        {"ABBCCCDDDD", 3, "BBCCCDDD"}, // n = 3: 4 -> 3
        {"ABBCCCDDDDD", 3, "BBCCCDDDDD"}, // 5 = 3 + 2
        {"AABBC", 2, "AABB"}, // a lone QSO at the end
        {"C", 2, ""},
        {"ABC", 0, "ABC"},
        {"ABC", 1, "ABC"},
    };
    for (const Case& c : cases) {
        auto t = table(c.keys);
        CompactWorkTable(t, all, c.maxCall);
        EXPECT_EQ(keys(t), c.want) << c.keys << " " << c.maxCall;
    }
    // Dropped entries move the rest down in order; grouping sees only kept ones.
    auto t = table("ABABB");
    // Groups are runs of neighbours. Without record 2 the two A entries become neighbours and
    // survive as a pair; grouping before the drop would have seen them as lone QSOs.
    CompactWorkTable(
        t, [](const QslWorkEntry& e) { return e.RecNo == 2 ? 0 : 1; }, 2);
    EXPECT_EQ(keys(t), "AABB");
    EXPECT_EQ(t[1].RecNo, 3);
    // An unreadable entry ends the examined range; what follows is kept.
    t = table("AABBC");
    // Without record 1, the A of record 2 is alone and goes as well. The C at the end is also
    // alone but stays, because it lies behind record 4, where the examination stopped.
    CompactWorkTable(
        t, [](const QslWorkEntry& e) { return e.RecNo == 4 ? -1
                                           : e.RecNo == 1  ? 0
                                                           : 1; }, 2);
    EXPECT_EQ(keys(t), "BC");
}

TEST(QslMemberFile, LoadsSortedOrNothing)
{
    QTemporaryDir dir;
    // The same file is truncated and rewritten for each call, and closed before loading so that
    // the bytes are on disk.
    auto load = [&](const QByteArray& bytes) {
        QFile f(dir.filePath(QStringLiteral("JARL.mDAT")));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        f.close();
        return LoadMemberFile(f.fileName());
    };
    // The version stays first while the keys are sorted. JA1AB comes before JA1ABC because the
    // comma sorts before the letter C. The empty line at the end is ignored.
    EXPECT_EQ(load("2026/01/01\r\nJH1NFW-\r\nJA1ABC,\r\nJA1AB,\r\n\r\n"),
              QStringList({"2026/01/01", "JA1AB,", "JA1ABC,", "JH1NFW-"}));
    EXPECT_EQ(load("2026/01/01\nJA1ABC,\n"), QStringList({"2026/01/01", "JA1ABC,"}));
    // One malformed line rejects the whole file: a date without leading zeros, a key without its
    // closing mark, a blank inside a key, or an empty line before further keys. An empty file
    // gives an empty list too.
    for (const char* bad : {"2026/1/1\r\nJA1ABC,\r\n", "2026/01/01\r\nJA1ABC\r\n", "2026/01/01\r\nJA1 ABC,\r\n",
                            "2026/01/01\r\n\r\nJA1ABC,\r\n", ""})
        EXPECT_TRUE(load(bad).isEmpty()) << bad;
    EXPECT_TRUE(LoadMemberFile(dir.filePath(QStringLiteral("missing"))).isEmpty());
    EXPECT_TRUE(LoadMemberFile(dir.path()).isEmpty());
}
