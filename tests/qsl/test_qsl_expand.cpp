// QSL text expansion: program and QSO items, the Rig/Ant row choice, ADIF
// lengths and the QR text, over QSOs the engine stored and read back.
#include "engine/EngineFixture.h"

#include "core/SettingsStore.h"
#include "platform/TextCodec.h"
#include "qsl/QslExpand.h"
#include "qsl/RigAntTableRules.h"

#include <QTemporaryDir>

using namespace nubrix;

namespace {

// Turns a UTF-8 literal into the CP932 bytes that the expansion yields, so that expected Japanese
// text compares byte for byte.
std::string J(const char* utf8) { return toCp932(QString::fromUtf8(utf8)); }

// A test calls qso() first and ctx() after it: ctx() points at the block's current record, which
// the next qso() replaces.
class QslExpandTest : public enginetest::EngineTest {
protected:
    // Appends and reads back so the record is the engine's own.
    void qso(const std::string& call, const std::string& date, const std::string& time, const std::string& freq,
             const std::string& r1 = "", const std::string& qsl = "J  ")
    {
        // A failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_EQ(append(call, date, time, "1001", freq, r1), 0);
        // The appended record is the last one, so the record count is also its number.
        const int n = block->RecordCount();
        ASSERT_EQ(ZVK_read(block.get(), n, 3), 0);
        // QSL is set in memory after the read and is not written back. Exactly three bytes are
        // copied, so the argument must be padded to three characters, as in "J  ".
        std::memcpy(block->Qso.QSL, qsl.c_str(), 3);
    }
    // Rig, StrVars and Qso are pointers into the fixture, so a change to rig or vars after this
    // call still shows through the context.
    QslExpandContext ctx()
    {
        QslExpandContext c;
        c.Qso = &block->Qso;
        c.RecNo = block->CurRecNo();
        c.Rig = &rig;
        c.StrVars = &vars;
        // A fixed clock, so that "!Nw" gives 26/12/03 on whatever day the test runs.
        c.Now = SystemTime{2026, 12, 3, 10, 0, 0, 0};
        return c;
    }
    RigAntRows rig;
    // Index 0 is "!$$A" and index 19 is "!$$T"; letters past T have no variable.
    std::array<std::string, 20> vars;
};

} // namespace

TEST_F(QslExpandTest, QsoItems)
{
    // A portable call and a three-decimal frequency: "!F5" cuts 7.026 to 7.02 without rounding,
    // while "!F7" pads it to 7.0260. The numbered call items count within the part before the
    // slash, so "!C7" is a blank and not "/".
    qso("JA1ABC/3", "26/04/07", "09:05J", "7.026");
    // The case of a letter matters: "!DM" keeps the leading zero of 04 and "!Dm" drops it. The
    // report, mode, name, QTH and locator are not given to qso(); they come from the engine
    // fixture.
    const struct {
        const char* item;
        std::string want;
    } cases[] = {
        {"!cp", "JA1ABC/3"},
        {"!PT", "/3"},
        {"!DY", "2026"},
        {"!Dy", "26"},
        {"!DM", "04"},
        {"!Dm", "4"},
        {"!DJ", "Apr"},
        {"!DD", "07"},
        {"!Dd", "7"},
        {"!DT", "26/04/07"},
        {"!TH", "09"},
        {"!Th", "9"},
        {"!TM", "05"},
        {"!Tm", "5"},
        {"!HR", "599"},
        {"!hR", "5"},
        {"!hS", "9"},
        {"!hT", "9"},
        {"!FR", "7"},
        {"!F3", "7"},
        {"!F5", "7.02"},
        {"!F7", "7.0260"},
        {"!MD", "CW"},
        {"!JC", "1001"},
        {"!Jc", "10-01"},
        {"!QT", "Tokyo"},
        {"!NA", "Taro"},
        {"!GL", "PM95"},
        {"!NO", "1"},
        {"!Nw", "26/12/03"},
        {"!c0", "JA1ABC"},
        {"!c1", "J"},
        {"!C6", "C"},
        {"!C7", " "},
        {"!c9", " "},
        // Unknown items and a lone "!" pass; a doubled "!" keeps one.
        {"!zz!", "!zz!"},
        {"!!MD", "!CW"},
        {"<CALL:!Af>!cp", "<CALL:!Af>JA1ABC/3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(PrintQslFmt(block->Qso, block->CurRecNo(), c.item, ctx().Now), c.want);
    }
    // The capital form widens the call: eight characters become sixteen bytes.
    EXPECT_EQ(PrintQslFmt(block->Qso, 1, "!CP"), J("ＪＡ１ＡＢＣ／３"));
}

// The manager's call after "@" in the remarks counts only when the QSL field starts with M. With
// no such call, the station's own is used, less its prefix and suffix.
TEST_F(QslExpandTest, ForwardingCallsignOfManagerRoutes)
{
    const struct {
        const char* call;
        const char* remarks;
        const char* qsl;
        const char* want;
    } cases[] = {
        {"JD1/JA1ABC/P", "", "J  ", "JA1ABC"},
        {"VK2XYZ", "QSL via @W1AW please", "M  ", "W1AW"},
        {"VK2XYZ", "QSL via @W1AW please", "J  ", "VK2XYZ"},
        {"VK2XYZ", "no manager", "M  ", "VK2XYZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Each row appends another record, so the same call at the same time is stored again and
        // the block stands on the newest one.
        qso(c.call, "26/04/07", "09:05J", "7.026", c.remarks, c.qsl);
        EXPECT_EQ(ForwardingCallsign(block->Qso), c.want);
    }
}

TEST_F(QslExpandTest, ProgramItemsAndLimits)
{
    // Two bands in one field: "!Bt" reads 435 before the slash as 70cm, "!Br" reads 145 after it
    // as 2m.
    qso("JA1ABC", "26/04/07", "09:05J", "435/145");
    vars[0] = "alpha";
    vars[19] = std::string(600, 'x');
    QslExpandContext c = ctx();
    c.Comment = "TNX";
    c.Version = "Ver5.47c";
    c.OwnCallsign = "JR1XYZ";
    // "!$$Z" would be the 26th variable of twenty, so it stays as written.
    EXPECT_EQ(ExpandQslFormat(c, "!$$A-!Co-!Vr-!Ca-!Bt-!Br-!$$Z"), "alpha-TNX-Ver5.47c-JR1XYZ-70cm-2m-!$$Z");
    // A variable's value holding a QSO item is expanded by the second pass.
    vars[1] = "!MD";
    EXPECT_EQ(ExpandQslFormat(c, "!$$B"), "CW");
    // 511 bytes at most, never half a double-byte character.
    EXPECT_EQ(ExpandQslFormat(c, "!$$T").size(), 511u);
    // 300 characters make 600 bytes. The limit of 511 falls inside the 256th, so 255 whole
    // characters, or 510 bytes, remain.
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += J("あ");
    const std::string cut = ExpandQslFormat(c, wide);
    EXPECT_EQ(cut.size(), 510u);
    EXPECT_EQ(cut.substr(508), J("あ"));
}

// The order of precedence: a confirmed row while printing, a forced row, Rig# or Rig= in the
// remarks, the band, and last the current row. A number outside the table is passed over, not an
// error.
TEST_F(QslExpandTest, RigAntRowChoice)
{
    // An empty frequency must not match a QSO whose own frequency gives no band, such as "abc".
    rig.SetCell(1, RigFreq, "");
    rig.SetCell(1, RigRig, "empty freq");
    rig.SetCell(2, RigFreq, "14.0");
    rig.SetCell(2, RigRig, "HF rig");
    // 7.1 and 7.026 differ but share the 40m band, which is what is compared.
    rig.SetCell(3, RigFreq, "7.1");
    rig.SetCell(3, RigRig, "40m rig");
    rig.SetCell(4, RigEtc, "Mobile");
    rig.SetCell(4, RigRig, "mobile rig");
    // Row 5 holds nothing, so a result of 5 can only be the fallback to the current row.
    rig.CurrentRow = 5;
    const struct {
        const char* name;
        const char* freq;
        const char* remarks;
        int forced;
        bool confirm, ignoreFreq, print;
        int want;
    } cases[] = {
        {"band", "7.026", "", 0, false, false, true, 3},
        {"no band matches nothing", "abc", "", 0, false, false, true, 5},
        {"Rig# beats band", "7.026", "Rig#2", 0, false, false, true, 2},
        {"Rig# 0 falls back", "7.026", "Rig#0", 0, false, false, true, 3},
        {"Rig# past the table falls back", "7.026", "Rig#100", 0, false, false, true, 3},
        {"Rig= by name", "7.026", "Rig=Mobile, 50W", 0, false, false, true, 4},
        {"forced row", "7.026", "Rig#2", 4, false, false, true, 4},
        {"forced row past the table", "7.026", "", 500, false, false, true, 3},
        {"confirmed while printing", "7.026", "Rig#2", 4, true, false, true, 5},
        {"confirmed, preview", "7.026", "", 0, true, false, false, 3},
        {"frequency ignored", "7.026", "", 0, false, true, true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The record must be stored before ctx() is called, since the context takes the current
        // record's number.
        qso("JA1ABC", "26/04/07", "09:05J", c.freq, c.remarks);
        QslExpandContext x = ctx();
        x.ForcedRigRow = c.forced;
        x.ConfirmRig = c.confirm;
        x.IgnoreRigFreq = c.ignoreFreq;
        x.Print = c.print;
        EXPECT_EQ(ChooseRigAntRow(x), c.want);
    }
    qso("JA1ABC", "26/04/07", "09:05J", "7.026");
    EXPECT_EQ(ExpandQslFormat(ctx(), "!RG"), "40m rig");
}

TEST(QslRigTable, NamesRowsAndFile)
{
    // The key ends at the first blank, tab, comma, dot, colon or semicolon; quotes round a name
    // are dropped.
    const struct {
        const char* name;
        const char* key;
    } names[] = {
        {"Mobile, 50W", "Mobile"},
        {"Mobile 50W", "Mobile"},
        {"\"Home\" x", "Home"},
        {"a.b,c", "a"},
        {"x:y", "x"},
        {"p;q", "p"},
        {"t\tu", "t"},
        {"plain", "plain"},
    };
    for (const auto& n : names)
        EXPECT_EQ(RigNameKey(n.name), n.key) << n.name;

    RigAntRows t;
    // Each row carries its own number, so a move can be followed by its text.
    for (int r = 1; r <= t.RowCount; ++r)
        t.SetCell(r, RigEtc, "r" + std::to_string(r));
    EXPECT_EQ(t.FindRigRowByName("r7 more"), 7);
    // Rows count from 1, which leaves 0 free to mean not found.
    EXPECT_EQ(t.FindRigRowByName("none"), 0);
    EXPECT_EQ(t.MoveRows(2, t.RowCount), t.RowCount); // insert at Max empties Max
    EXPECT_EQ(t.Cell(t.RowCount, RigEtc), "");
    EXPECT_EQ(t.MoveRows(3, 1), 1); // delete row 1 moves all up
    EXPECT_EQ(t.Cell(1, RigEtc), "r2");
    // Row 1 cannot go higher and stays at 1; moved down it lands on row 2. The result is the row
    // where it ended.
    EXPECT_EQ(t.MoveRows(0, 1), 1);
    EXPECT_EQ(t.MoveRows(1, 1), 2);
    EXPECT_EQ(t.Cell(2, RigEtc), "r2");
    // The row count is held between 10 and 999.
    t.SetRowCount(5);
    EXPECT_EQ(t.RowCount, 10);
    t.SetRowCount(1500);
    EXPECT_EQ(t.RowCount, 999);

    QTemporaryDir dir;
    const QString path = dir.filePath("RIGANT.DAT");
    {
        SettingsStore ini(path, false);
        RigAntRows s;
        s.SetCell(1, RigRig, "IC-7300");
        // A value of blanks alone is not written, and row 2, with no values, gets no section.
        s.SetCell(1, RigPower, "  ");
        s.SetCell(3, RigEtc, "Home");
        s.Save(ini);
        ASSERT_TRUE(ini.UpdateFile());
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("[Count]\r\nMax=99\r\n"));
    EXPECT_TRUE(text.contains("[No1]\r\nRig=IC-7300\r\n"));
    EXPECT_FALSE(text.contains("Power="));
    EXPECT_FALSE(text.contains("[No2]"));
    SettingsStore back(path, false);
    RigAntRows r;
    r.Load(back);
    EXPECT_EQ(r.Cell(1, RigRig), "IC-7300");
    // Row 3 keeps its number although nothing was saved for row 2.
    EXPECT_EQ(r.FindRigRowByName("Home"), 3);
    // A count edited in the file is held to the same limit on loading: 5000 becomes 999.
    back.WriteInteger("Count", "Max", 5000);
    r.Load(back);
    EXPECT_EQ(r.RowCount, 999);
}

TEST(QslAdif, FixLengths)
{
    // "!Af" gives way to the length of the value without its trailing blanks, and a field left
    // empty goes with its tag. A "<" within a value does not end it: "<3 73" counts as 5.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<CALL:!Af>JA1ABC <BAND:!Af>40m<EOR>", "<CALL:6>JA1ABC<BAND:3>40m<EOR>"},
        {"<CALL:!Af>JA1ABC   ", "<CALL:6>JA1ABC"},
        {"<NAME:!Af>   <QTH:!Af>Tokyo", "<QTH:5>Tokyo"},
        {"<CALL:!Af>JA1ABC<NAME:!Af>", "<CALL:6>JA1ABC"},
        {"<COMMENT:!Af><3 73<EOR>", "<COMMENT:5><3 73<EOR>"},
        {"<COMMENT:!Af>a<b<EOR>", "<COMMENT:3>a<b<EOR>"},
        {"<X:!Af>0123456789<EOR>", "<X:10>0123456789<EOR>"},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        AdifFixLengths(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
    // A three-digit length, as the other rows reach only two digits.
    std::string hundred = "<X:!Af>" + std::string(120, 'a');
    AdifFixLengths(hundred);
    EXPECT_EQ(hundred, "<X:120>" + std::string(120, 'a'));
}

// A time ending in U is moved nine hours on, and the date goes with it: 15:00U on 31 December 2026
// becomes 0000 on 270101. A time ending in J stays as it is.
TEST_F(QslExpandTest, QrTextInJapanTime)
{
    const struct {
        const char* call;
        const char* date;
        const char* time;
        const char* want;
    } cases[] = {
        {"JA1ABC", "26/04/07", "09:05J", "!!JR1XYZ_260407_0905_7.026_CW_JA1ABC"},
        {"JD1/JA1ABC/P", "26/04/07", "23:30U", "!!JR1XYZ_260408_0830_7.026_CW_JA1ABC"},
        {"W1AW/KH6", "26/12/31", "15:00U", "!!JR1XYZ_270101_0000_7.026_CW_W1AW"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        qso(c.call, c.date, c.time, "7.026");
        // The own call is given in small letters and must come out in capitals.
        EXPECT_EQ(BuildQsoQrText(block->Qso, "jr1xyz"), c.want);
        EXPECT_EQ(std::string(block->Qso.Time, 6), std::string(c.time)); // the record is not changed
    }
}
