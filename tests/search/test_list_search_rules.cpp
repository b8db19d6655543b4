// The main window's lists without widgets over a real engine log:
// substring matches, the QSL marks of a callsign and the QSL lists.
#include "tests/search/SearchFixture.h"
#include "search/ListSearchRules.h"
#include "search/ListWriters.h"
#include "search/ResultRows.h"

namespace {

using namespace nubrix;

class ListRulesTest : public searchtest::LogTest { };

TEST_F(ListRulesTest, SubstringsByKind)
{
    const int n =
        add({.call = "JA1ABC/3", .name = "Yamada Taro", .qth = "Chiyoda-ku", .r1 = "eQSL ok", .r2 = "via *BURO*"});
    auto q = std::make_unique<QsoRecord>();
    ASSERT_EQ(ZVK_readv(block.get(), n, q.get()), 0);
    struct Case {
        int kind;
        const char* text;
        bool caseSensitive, want;
    };
    // Once the text holds "\*", that pair is the wildcard and the pattern must cover the whole
    // field. "via \*BURO\*" matches because its last wildcard takes the closing star of "via
    // *BURO*"; without it that star is left over and nothing matches. Names compare without regard
    // to case unless asked, and a remarks search looks at both remarks.
    const Case cases[] = {
        {kFindCall, "1AB", false, true},
        {kFindCall, "1ab", false, false}, // callsigns compare as typed
        {kFindCall, "JA?ABC*", false, true}, // wildcards over the whole callsign
        {kFindCall, "JA?ABC", false, false},
        {kFindCall, "JA1ABC\\*", false, true},
        {kFindCall, "JA1*\\*", false, false}, // with "\*" a plain '*' is itself
        {kFindName, "taro", false, true},
        {kFindName, "taro", true, false},
        {kFindQth, "yoda", false, true},
        {kFindQth, "Taro", false, false},
        {kFindRemarks, "EQSL", false, true},
        {kFindRemarks, "buro", false, true}, // Remarks2 as well
        {kFindRemarks, "via \\*BURO\\*", false, true},
        {kFindRemarks, "via \\*BURO", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubstringMatches(*q, c.kind, c.text, c.caseSensitive), c.want) << c.kind << " " << c.text;
}

TEST_F(ListRulesTest, ScanGivesHitsInRecordOrderAndStops)
{
    // Odd i gives JA1AAA and lands in record i + 1, so the hits are the even records 2 to 250.
    for (int i = 0; i < 250; ++i)
        add({.call = i % 2 ? "JA1AAA" : "JA2BBB"});
    const std::vector<int> all = ScanSubstring(*block, kFindCall, "JA1", false, {});
    ASSERT_EQ(all.size(), 125u);
    EXPECT_EQ(all.front(), 2);
    EXPECT_EQ(all.back(), 250);
    int ticks = 0;
    // Returning true stops the scan. Two steps of 100 cover records 250 down to 51, of which the
    // 100 even ones hit. The scan runs downwards but the result is in rising order, so 52 comes
    // first.
    const std::vector<int> part = ScanSubstring(*block, kFindCall, "JA1", false, [&](int) { return ++ticks == 2; });
    // Stopped at the second step of 100, newest first: records 250 .. 52.
    EXPECT_EQ(part.size(), 100u);
    EXPECT_EQ(part.front(), 52);
}

TEST_F(ListRulesTest, QslMarksOfOneCallsign)
{
    add({.call = "JA1ABC", .qsl = "J Y"});
    add({.call = "JA1ABC", .qsl = "J  "});
    add({.call = "JA1ABD", .qsl = "J  "});
    add({.call = "JA1ABC", .qsl = "J N"});
    // The callsign must match whole, which leaves JA1ABD out. The preselected value is an index
    // into rows and points at the first QSO without a received card: index 1, record 2. Record 4
    // carries the not-received mark N and counts as open.
    QslMarkHits h = FindQslMarks(*block, "JA1ABC", false, 'N');
    EXPECT_EQ(h.rows, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(h.preselected, 1);
    EXPECT_FALSE(h.allNoQsl);
    // With the flag set, received QSOs are only counted, so record 2 moves to index 0.
    h = FindQslMarks(*block, "JA1ABC", true, 'N');
    EXPECT_EQ(h.rows, (std::vector<int>{2, 4}));
    EXPECT_EQ(h.received, 1);
    EXPECT_EQ(h.preselected, 0);
    EXPECT_TRUE(FindQslMarks(*block, "JA9ZZZ", false, 'N').rows.empty());
    // Here the N is the first character, the route, and not the received mark in the third.
    add({.call = "JA2NNN", .qsl = "N  "});
    EXPECT_TRUE(FindQslMarks(*block, "JA2NNN", false, 'N').allNoQsl);
}

// The callsign's received count, the result list's received rows and the
// ADIF export must call the same marks received.
TEST_F(ListRulesTest, EveryListCallsTheSameMarksReceived)
{
    // The first five, blank, control characters and the configured N, mean not received; the last
    // four mean received. The order matters, as the check below goes by index.
    const char marks[] = {' ', '\0', '\x01', '\x1f', 'N', 'Y', '*', 'a', '~'};
    std::vector<int> rows;
    for (char m : marks) {
        const char qsl[4] = {'J', ' ', m, '\0'};
        // The explicit length keeps the zero byte, which would otherwise end the string early.
        rows.push_back(add({.call = "JA1ABC", .qsl = std::string(qsl, 3)}));
    }
    std::vector<char> listed;
    MarkReceivedRows(*block, rows, listed, 'N');
    const QslMarkHits h = FindQslMarks(*block, "JA1ABC", true, 'N');
    ListWriterOptions o;
    o.nonRcv = 'N';
    int received = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(ZVK_read(block.get(), rows[i], 3), 0);
        const bool want = i >= 5; // Y * a ~
        received += want;
        EXPECT_EQ(bool(listed[i]), want) << int(marks[i]);
        EXPECT_EQ(FormatAdifQso(block->Qso, block->KeyText, o).find("<QSL_RCVD:1>Y") != std::string::npos, want)
            << int(marks[i]);
    }
    EXPECT_EQ(h.received, received);
    EXPECT_EQ(int(h.rows.size()), int(rows.size()) - received);
}

TEST_F(ListRulesTest, QslListFilters)
{
    QslListFilter open;
    open.kind = 2;
    open.notReceived = "E";
    open.nonRcv = ' ';
    // The strict filter differs from the open one in a single switch: a blank received mark no
    // longer counts as not received, while E still does.
    QslListFilter strict = open;
    strict.nonRcvCounts = false;
    // The wanted sent and received marks have no effect until their switches are on, so "J  "
    // passes the first of these three filters by its route alone. The copies add one condition at
    // a time.
    QslListFilter state;
    state.kind = 1;
    state.via = "JD";
    state.sent = "*";
    state.received = "Y";
    QslListFilter stateSent = state;
    stateSent.sentOn = true;
    QslListFilter stateBoth = stateSent;
    stateBoth.receivedOn = true;
    struct Case {
        const QslListFilter* f;
        const char* qsl;
        bool want;
    };
    const Case cases[] = {
        {&open, "J  ", true},       {&open, "J E", true},      {&open, "J Y", false},      {&open, "N  ", false},
        {&strict, "J  ", false},    {&strict, "J*E", true},    {&state, "J  ", true},      {&state, "M  ", false},
        {&stateSent, "D  ", false}, {&stateSent, "D* ", true}, {&stateBoth, "D* ", false}, {&stateBoth, "D*Y", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QslListHit(*c.f, c.qsl), c.want) << c.qsl;
}

TEST_F(ListRulesTest, CallOrderFromTheSpinBoxAndByKey)
{
    // The start is kept within bounds: with 9000 records 5000 falls to 1, with 20000 records 15000
    // is pulled back to 10000, and 0 rises to 1.
    EXPECT_EQ(CallOrderStart(5000, 9000), 1);
    EXPECT_EQ(CallOrderStart(5000, 20000), 5000);
    EXPECT_EQ(CallOrderStart(15000, 20000), 10000);
    EXPECT_EQ(CallOrderStart(0, 20000), 1);
    const int a = add({.call = "JE1XYZ"});
    const int b = add({.call = "JA1XYZ"});
    const int c = add({.call = "JE1XYZ"});
    const int d = add({.call = "JR1ABC"});
    // The two JE1XYZ keys are equal, so the lower record number decides and a comes before c.
    std::vector<ListKey> keys = CallOrderKeys(*block, {a, b, c, d}, false);
    std::vector<int> order;
    for (const ListKey& k : keys)
        order.push_back(k.recno);
    EXPECT_EQ(order, (std::vector<int>{b, a, c, d}));
    // With the flag set the key begins with the suffix: JR1ABC turns into ABCJR1 and sorts ahead
    // of the XYZ calls.
    keys = CallOrderKeys(*block, {a, b, c, d}, true);
    EXPECT_EQ(keys.front().key, "ABCJR1");
    EXPECT_EQ(keys.front().recno, d);
}

} // namespace
