// The two settings dialogs offscreen: each control saved, read back by a new
// store and the loaders; refused values leave the file byte for byte; the
// rig-port clash; "同じ内容で設定" stores every window's fonts.
#include "core/EnvSettingsDialog.h"
#include "core/InputSettingsDialog.h"
#include "core/InputWindowSettings.h"

#include "TempIni.h"
#include "support/BoxAnswerer.h"
#include "support/Wait.h"
#include "test_input_window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include "platform/SystemClock.h"
#include <cerrno>
#include <QKeySequenceEdit>
#include <QListWidget>

#include <set>

using namespace nubrix;
using inputtest::InputWindowTest;

namespace {

// An unopenable file gives an empty array, the same as an empty file. A before-and-after
// comparison therefore proves something only when the first reading held bytes.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Finds a control by type and object name, so a name that exists under another widget class is
// also a miss. EXPECT_NE does not stop the test: on a miss the null pointer still goes back to the
// caller, with the name already reported.
template <class W> W* child(QWidget& d, const char* name)
{
    W* w = d.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Offscreen grabs of every tab when NUBRIX_SHOTS names a folder (for looking at, not checked).
void grabTabs(QWidget& dialog, QTabWidget* tabs, const QString& prefix)
{
    // Returning here on an unset or empty variable keeps ordinary runs from showing the dialog at
    // all. With it set, the dialog is left hidden and on its last tab, so a test that cares about
    // the current tab must choose it again afterwards.
    const QString folder = qEnvironmentVariable("NUBRIX_SHOTS");
    if (folder.isEmpty())
        return;
    dialog.show();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        // Lets the pending layout and paint events of the new tab run before the grab; otherwise
        // the picture could show the page before it is laid out.
        QApplication::processEvents();
        dialog.grab().save(QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(prefix).arg(i)));
    }
    dialog.hide();
}

// One ini file with its settings loaded from it. A dialog built on ini.store and env changes both
// when it saves, while reloaded() looks at the file alone; a test compares the two to see that
// memory and disk agree.
struct EnvDialogFixture {
    TempIni ini;
    EnvSettings env;
    EnvDialogFixture()
    {
        // The title gives the file known content. UpdateFile puts it on the disk at once, so tests
        // can compare bytes and can check that a refused save leaves "start" in place.
        ini.WriteString("Kankyo", "Caption", "start");
        ini.store.UpdateFile();
        LoadEnvironmentSettings(ini, env);
    }
    EnvSettings reloaded()
    {
        // A second store built from the file name sees what has reached the disk, not values still
        // held in ini.store. A save that forgot to flush would show up here.
        SettingsStore store(ini.store.FileName, false);
        SettingsStoreAccess a(store);
        EnvSettings e;
        LoadEnvironmentSettings(a, e);
        return e;
    }
};

} // namespace

TEST(EnvSettingsDialogTest, EachControlIsReadBackAfterSave)
{
    // One row of the table: set works the controls of an open dialog, check tests the resulting
    // settings. check takes any EnvSettings because it runs twice, on the reloaded copy and on the
    // one the dialog was given.
    struct Case {
        const char* what;
        std::function<void(EnvSettingsDialog&)> set;
        std::function<void(const EnvSettings&)> check;
    };
    // These helpers return a lambda that runs later, when the dialog exists, so name and value are
    // captured by copy. The copied pointers refer to string literals, which last as long as the
    // program.
    const auto spinTo = [](const char* name, int v) {
        return [name, v](EnvSettingsDialog& d) { child<QSpinBox>(d, name)->setValue(v); };
    };
    const auto textTo = [](const char* name, const char* v) {
        return [name, v](EnvSettingsDialog& d) { child<QLineEdit>(d, name)->setText(QString::fromUtf8(v)); };
    };
    const auto boxTo = [](const char* name, Qt::CheckState s) {
        return [name, s](EnvSettingsDialog& d) { child<QCheckBox>(d, name)->setCheckState(s); };
    };
    // Several rows expect something other than what was entered. "8J" in Edit10 comes back as
    // "8J=N", " X " in Edit4 as the single character X, "ft8" in the grid as "FT8", and the too
    // short "JA" in ExPref2 gives way to a list that starts with "JA,JD,". A row that merely
    // echoed its input would miss these conversions.
    const Case cases[] = {
        {"KSet13 off", boxTo("KSet13", Qt::Unchecked), [](const EnvSettings& e) { EXPECT_FALSE(e.KSet13); }},
        {"KSet31 on", boxTo("KSet31", Qt::Checked), [](const EnvSettings& e) { EXPECT_TRUE(e.KSet31); }},
        {"KSet1 grey", boxTo("KSet1", Qt::PartiallyChecked),
         [](const EnvSettings& e) {
             // A three-state box is spread over two fields: grey leaves the plain flag false and
             // sets bit 0x20 in QCount[1]. Testing the flag alone could not tell grey from
             // unticked.
             EXPECT_FALSE(e.KSet1);
             EXPECT_EQ(e.QCount[1] & 0x20, 0x20);
         }},
        {"KSet11 grey", boxTo("KSet11", Qt::PartiallyChecked),
         [](const EnvSettings& e) { EXPECT_EQ(e.QCount[1] & 0x40, 0x40); }},
        {"KSet52", boxTo("KSet52", Qt::Checked), [](const EnvSettings& e) { EXPECT_EQ(e.QCount[1] & 0x04, 0x04); }},
        {"KSet55", boxTo("KSet55", Qt::Checked), [](const EnvSettings& e) { EXPECT_TRUE(e.AltRowColour); }},
        {"Kset57", boxTo("Kset57", Qt::Checked),
         [](const EnvSettings& e) { EXPECT_EQ(e.WebBaseUrl, std::string(kWebBaseUrl1)); }},
        {"Edit1 title", textTo("Edit1", "私の局"),
         [](const EnvSettings& e) { EXPECT_EQ(e.Caption, inputtest::sj("私の局")); }},
        {"Edit2 RST", textTo("Edit2", "579"), [](const EnvSettings& e) { EXPECT_EQ(e.RST, "579"); }},
        {"Edit2 empty unticks KSet9",
         [](EnvSettingsDialog& d) {
             // The box is ticked after the text is cleared, so at the time of saving it is on with
             // nothing to go with it. The save has to turn it off.
             child<QLineEdit>(d, "Edit2")->clear();
             child<QCheckBox>(d, "KSet9")->setChecked(true);
         },
         [](const EnvSettings& e) { EXPECT_FALSE(e.KSet9); }},
        {"Edit3", textTo("Edit3", "PQ"), [](const EnvSettings& e) { EXPECT_EQ(e.NoWkd, "PQ"); }},
        {"Edit4", textTo("Edit4", " X "), [](const EnvSettings& e) { EXPECT_EQ(e.NonRcv, 'X'); }},
        {"Edit5", textTo("Edit5", "RTTY"), [](const EnvSettings& e) { EXPECT_EQ(e.FSK, "RTTY"); }},
        {"Edit6", textTo("Edit6", "SSB=5*;CW=5*9"), [](const EnvSettings& e) { EXPECT_EQ(e.SetRST, "SSB=5*;CW=5*9"); }},
        {"Edit7", textTo("Edit7", "N"), [](const EnvSettings& e) { EXPECT_EQ(e.QSL, "N"); }},
        {"Edit8", textTo("Edit8", "JN"), [](const EnvSettings& e) { EXPECT_EQ(e.Ins, "JN"); }},
        {"Edit9", textTo("Edit9", "Home"), [](const EnvSettings& e) { EXPECT_EQ(e.GlidText, "Home"); }},
        {"Edit10", textTo("Edit10", "8J"), [](const EnvSettings& e) { EXPECT_EQ(e.NoQSL, "8J=N"); }},
        {"ExPref1", textTo("ExPref1", "7K,7L"), [](const EnvSettings& e) { EXPECT_EQ(e.Area1, "7K,7L"); }},
        {"ExPref2 too short", textTo("ExPref2", "JA"),
         [](const EnvSettings& e) { EXPECT_EQ(e.Area2.substr(0, 6), "JA,JD,"); }},
        {"Rmks1", textTo("Rmks1", "r1"), [](const EnvSettings& e) { EXPECT_EQ(e.Rmks1, "r1"); }},
        {"Rmks2", textTo("Rmks2", "r2"), [](const EnvSettings& e) { EXPECT_EQ(e.Rmks2, "r2"); }},
        {"TkCall", textTo("TkCall", "JA1ZZZ"), [](const EnvSettings& e) { EXPECT_EQ(e.SelCall, "JA1ZZZ"); }},
        {"QCount", spinTo("QCount", 12), [](const EnvSettings& e) { EXPECT_EQ(e.QCount[0], 12); }},
        {"Spin0", spinTo("Spin0", 139), [](const EnvSettings& e) { EXPECT_EQ(e.Glid[0], 139); }},
        {"Spin1", spinTo("Spin1", -59), [](const EnvSettings& e) { EXPECT_EQ(e.Glid[1], -59); }},
        {"Spin2", spinTo("Spin2", 59), [](const EnvSettings& e) { EXPECT_EQ(e.Glid[2], 59); }},
        {"Spin3", spinTo("Spin3", -35), [](const EnvSettings& e) { EXPECT_EQ(e.Glid[3], -35); }},
        {"Spin4", spinTo("Spin4", 40), [](const EnvSettings& e) { EXPECT_EQ(e.Glid[4], 40); }},
        {"Spin5", spinTo("Spin5", 5), [](const EnvSettings& e) { EXPECT_EQ(e.Glid[5], 5); }},
        {"Spin6", spinTo("Spin6", 9), [](const EnvSettings& e) { EXPECT_EQ(e.Glid[6], 9); }},
        {"Spin7", spinTo("Spin7", 2), [](const EnvSettings& e) { EXPECT_EQ(e.LSpace, 2); }},
        {"Spin8", spinTo("Spin8", 20), [](const EnvSettings& e) { EXPECT_EQ(e.MessageFontSize, 20); }},
        {"Keta0", spinTo("Keta0", 20), [](const EnvSettings& e) { EXPECT_EQ(e.InKeta[0], 20); }},
        {"Keta3", spinTo("Keta3", 16), [](const EnvSettings& e) { EXPECT_EQ(e.InKeta[3], 16); }},
        {"Keta7", spinTo("Keta7", 254), [](const EnvSettings& e) { EXPECT_EQ(e.InKeta[7], 254); }},
        {"In_Chk3", boxTo("In_Chk3", Qt::Checked), [](const EnvSettings& e) { EXPECT_TRUE(e.InChk[3]); }},
        {"RigCom0", boxTo("RigCom0", Qt::Checked), [](const EnvSettings& e) { EXPECT_TRUE(e.RigComUse[0]); }},
        {"RigCom4 with SrCom4",
         [](EnvSettingsDialog& d) {
             // The number is set before the tick, because ticking a port compares its number with
             // those of the other ticked ports.
             child<QSpinBox>(d, "SrCom4")->setValue(12);
             child<QCheckBox>(d, "RigCom4")->setChecked(true);
         },
         [](const EnvSettings& e) {
             // The two arrays count differently: RigCom4 is RigComUse[4], as there is a RigCom0,
             // but SrCom4 is SrCom[3], as the numbers start at SrCom1.
             EXPECT_TRUE(e.RigComUse[4]);
             EXPECT_EQ(e.SrCom[3], 12);
         }},
        {"RigCom9", boxTo("RigCom9", Qt::Checked), [](const EnvSettings& e) { EXPECT_TRUE(e.RigComUse[9]); }},
        {"SrCom8", [](EnvSettingsDialog& d) { child<QComboBox>(d, "SrCom8")->setCurrentIndex(4); },
         [](const EnvSettings& e) { EXPECT_EQ(e.SrCom[7], 4); }},
        {"Bps7", [](EnvSettingsDialog& d) { child<QRadioButton>(d, "Bps7")->setChecked(true); },
         [](const EnvSettings& e) {
             // The array index is the button's number less 7: Bps7 is Bps[0], and Bps19 further
             // down is Bps[12].
             EXPECT_TRUE(e.Bps[0]);
             EXPECT_FALSE(e.Bps[2]); // its group's other button
         }},
        {"Bps19", [](EnvSettingsDialog& d) { child<QRadioButton>(d, "Bps19")->setChecked(true); },
         [](const EnvSettings& e) {
             EXPECT_TRUE(e.Bps[12]);
             EXPECT_FALSE(e.Bps[4]);
         }},
        {"FreqBx", [](EnvSettingsDialog& d) { child<QTableWidget>(d, "FreqBx")->item(4, 2)->setText("ft8"); },
         [](const EnvSettings& e) { EXPECT_EQ(e.PulDown.ModeBox[4], "FT8"); }},
        {"UrGrid1 preset emptied",
         [](EnvSettingsDialog& d) {
             // Both cells of a preset row are emptied. They must load back as empty strings, not
             // as the preset texts, or a user could never remove a preset.
             auto* g = child<QTableWidget>(d, "UrGrid1");
             g->item(1, 0)->setText({});
             g->item(1, 1)->setText({});
         },
         [](const EnvSettings& e) {
             EXPECT_EQ(e.URL1[1], "");
             EXPECT_EQ(e.URL2[1], "");
         }},
        {"UrGrid1 row 19",
         [](EnvSettingsDialog& d) {
             // Row 19 has the highest index tested. The columns are crossed over against the field
             // names: column 0 is kept in URL2 and column 1 in URL1.
             auto* g = child<QTableWidget>(d, "UrGrid1");
             g->item(19, 0)->setText(QStringLiteral("Last"));
             g->item(19, 1)->setText(QStringLiteral("https://example.org/"));
         },
         [](const EnvSettings& e) {
             EXPECT_EQ(e.URL2[19], "Last");
             EXPECT_EQ(e.URL1[19], "https://example.org/");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new file, settings object and dialog for each row, so a change made by one row cannot
        // make a later one pass or fail.
        EnvDialogFixture f;
        EnvSettingsDialog d(f.ini.store, f.env);
        c.set(d);
        bool saved = false;
        // boxesOf runs the lambda and returns the text of the message boxes it raised, with the
        // caption in front. An empty string therefore means that the save went through without a
        // box.
        EXPECT_EQ(ratest::boxesOf([&] { saved = d.SaveBtnClick(); }), QString());
        EXPECT_TRUE(saved);
        // The dialog is still open here, so the values must have been written by the save itself
        // and not by the flush that comes with closing.
        const EnvSettings e = f.reloaded();
        c.check(e);
        c.check(f.env); // what shows is what the next start reads
    }
}

// The range check must come before anything is written. Each round pairs one value out of range
// with a valid change, then looks for traces of that change in the file, and in the settings
// object too.
TEST(EnvSettingsDialogTest, RefusedValuesLeaveTheFileAsItWas)
{
    // (Angles are held in range by their spins.)
    const std::pair<const char*, int> cases[] = {{"Keta0", 25},   {"Keta6", 27}, {"SrCom3", 0},
                                                 {"SrCom5", 100}, {"Spin7", 0},  {"Spin8", 4}};
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        EnvDialogFixture f;
        const QByteArray before = bytesOf(f.ini.store.FileName);
        // A file that could not be read gives empty bytes, and two failed readings would compare
        // as equal. This stops the test before that can happen.
        ASSERT_FALSE(before.isEmpty());
        EnvSettingsDialog d(f.ini.store, f.env);
        // A valid edit beside the bad one. If the save stored fields one by one until it met the
        // bad value, this title would show in the file or in f.env.
        child<QLineEdit>(d, "Edit1")->setText(QStringLiteral("changed"));
        child<QCheckBox>(d, "KSet26")->setChecked(false); // the message size counts
        child<QSpinBox>(d, name)->setValue(value);
        bool saved = true;
        const QString boxes = ratest::boxesOf([&] { saved = d.SaveBtnClick(); });
        EXPECT_FALSE(saved);
        EXPECT_TRUE(boxes.contains(QStringLiteral("の範囲で指定してください。"))) << boxes.toStdString();
        d.reject(); // closing flushes the store: still nothing to write
        EXPECT_EQ(bytesOf(f.ini.store.FileName), before);
        EXPECT_EQ(f.env.Caption, "start");
    }
}

// Two ports may hold the same COM number as long as at most one of them is ticked. The clash is
// looked for at both moments it can arise: when a port is ticked, and when the number of a ticked
// port changes. In both cases the answer is a message and the tick taken back.
TEST(EnvSettingsDialogTest, RigPortsCannotShareACom)
{
    EnvDialogFixture f;
    EnvSettingsDialog d(f.ini.store, f.env);
    auto* n1 = child<QSpinBox>(d, "SrCom1");
    auto* n2 = child<QSpinBox>(d, "SrCom2");
    auto* b1 = child<QCheckBox>(d, "RigCom1");
    auto* b2 = child<QCheckBox>(d, "RigCom2");
    // Both numbers are 3 while neither box is ticked. This raises no message, and neither does the
    // first tick below, since there is no other ticked port to clash with.
    n1->setValue(3);
    n2->setValue(3);
    // click() acts as the user does and emits clicked as well as toggled, while setChecked() emits
    // toggled alone. The test thus covers a handler on either signal.
    EXPECT_EQ(ratest::boxesOf([&] { b1->click(); }), QString());
    EXPECT_TRUE(b1->isChecked());
    EXPECT_EQ(ratest::boxesOf([&] { b2->click(); }), QStringLiteral("環境設定:COM番号が他のリグと重複しています"));
    EXPECT_FALSE(b2->isChecked());
    // A ticked port whose number is changed to another's is unticked too.
    n2->setValue(4);
    EXPECT_EQ(ratest::boxesOf([&] { b2->click(); }), QString());
    EXPECT_TRUE(b2->isChecked());
    EXPECT_EQ(ratest::boxesOf([&] { n2->setValue(3); }), QStringLiteral("環境設定:COM番号が他のリグと重複しています"));
    EXPECT_FALSE(b2->isChecked());
}

// Follows a position through the dialog: from the spins to the locator label, into the saved list,
// and from the list back to the spins. Then the file is checked for the list entry and for the
// current position, which is kept in a layout of its own.
TEST(EnvSettingsDialogTest, LocatorSavedPositionsAndTabs)
{
    EnvDialogFixture f;
    // Must be written before the dialog is built, as the constructor fills the list from the
    // store. No flush is needed, because the dialog reads this same store object.
    f.ini.WriteString("Glid", "IdoKei0", "E135,30,0 N34,41,0:Osaka");
    EnvSettingsDialog d(f.ini.store, f.env);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("環境設定"));
    const QStringList tabs = {QStringLiteral("設定１"),  QStringLiteral("設定２"), QStringLiteral("設定３"),
                              QStringLiteral("設定４"),  QStringLiteral("設定５"), QStringLiteral("キー割当"),
                              QStringLiteral("ﾌﾟﾙﾀﾞｳﾝ"), QStringLiteral("設定６")};
    ASSERT_EQ(d.PageC1->count(), tabs.size());
    for (int i = 0; i < tabs.size(); ++i)
        EXPECT_EQ(d.PageC1->tabText(i), tabs[i]);
    const int help[8] = {76, 77, 93, 49, 109, 78, 85, 80};
    // QTabWidget announces only real changes of tab, so asking for the tab already shown would not
    // update the property. Counting down from the last tab makes every step a change and ends on
    // the first tab.
    for (int i = 7; i >= 0; --i) {
        d.PageC1->setCurrentIndex(i);
        EXPECT_EQ(d.property("HelpContext").toInt(), help[i]) << i;
    }
    child<QSpinBox>(d, "Spin0")->setValue(139);
    child<QSpinBox>(d, "Spin1")->setValue(42);
    child<QSpinBox>(d, "Spin2")->setValue(0);
    child<QSpinBox>(d, "Spin3")->setValue(35);
    child<QSpinBox>(d, "Spin4")->setValue(40);
    child<QSpinBox>(d, "Spin5")->setValue(48);
    child<QPushButton>(d, "Button4")->click();
    // The locator worked out: 139°42' + 180° = 319.7°, which is 15 fields of 20° (P), 9 squares of
    // 2° and 20 steps of 5' (U). 35°40'48" + 90° = 125.68°, which is 12 fields of 10° (M), 5
    // squares of 1° and 16 steps of 2.5' (Q). Together they give PM95UQ.
    EXPECT_EQ(child<QLabel>(d, "GlLabel")->text(), QStringLiteral("GL:PM95UQ"));
    child<QLineEdit>(d, "Edit9")->setText(QStringLiteral("Tokyo"));
    // Button5 adds the position in the spins to the list, with the text of Edit9 after the colon
    // as its name. The name must be in place before the click.
    child<QPushButton>(d, "Button5")->click();
    auto* combo = child<QComboBox>(d, "Combo1");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("E139,42,0 N35,40,48:Tokyo"));
    combo->setCurrentIndex(0);
    // Button6 goes the other way: the chosen entry is taken apart into the spins and the name, and
    // the locator is worked out anew. 135°30' and 34°41' give PM74SQ.
    child<QPushButton>(d, "Button6")->click();
    EXPECT_EQ(child<QSpinBox>(d, "Spin0")->value(), 135);
    EXPECT_EQ(child<QLineEdit>(d, "Edit9")->text(), QStringLiteral("Osaka"));
    EXPECT_EQ(child<QLabel>(d, "GlLabel")->text(), QStringLiteral("GL:PM74SQ"));
    grabTabs(d, d.PageC1, QStringLiteral("env"));
    ASSERT_TRUE(d.SaveBtnClick());
    SettingsStore back(f.ini.store.FileName, false);
    // The new position was stored under the next free number, after IdoKei0. The current position
    // below it is Osaka, since that was what the spins held when the dialog was saved.
    EXPECT_EQ(back.ReadString("Glid", "IdoKei1", ""), "E139,42,0 N35,40,48:Tokyo");
    EXPECT_EQ(back.ReadString("Glid", "IdoKeido", ""), "135,30,0,34,41,0,0,:Osaka");
}

// Ctrl+Insert and Ctrl+Delete shift one column of the grid and keep the row count at 99. Inserting
// therefore drops the last value and deleting leaves the last cell blank.
TEST(EnvSettingsDialogTest, PullDownGridRowsAndKeys)
{
    EnvDialogFixture f;
    // Each row holds its own number, row index plus one, so any shift can be read straight from
    // the cell texts. This has to happen before the dialog is built, as it fills the grid from
    // f.env.
    for (int i = 1; i <= 99; ++i)
        f.env.PulDown.FreqBox[static_cast<std::size_t>(i - 1)] = std::to_string(i);
    f.env.PulDown.ModeBox[0] = "CW";
    EnvSettingsDialog d(f.ini.store, f.env);
    auto* g = child<QTableWidget>(d, "FreqBx");
    EXPECT_EQ(g->horizontalHeaderItem(3)->text(), QStringLiteral("Remarks１・２"));
    g->setCurrentCell(2, 1);
    QKeyEvent ins(QEvent::KeyPress, Qt::Key_Insert, Qt::ControlModifier);
    // sendEvent delivers the event at once and does not take ownership, so an event on the stack
    // will do and the cells can be checked on the next line.
    QApplication::sendEvent(g, &ins);
    EXPECT_EQ(g->item(1, 1)->text(), QStringLiteral("2"));
    // The cursor was on index 2, which held "3". That cell is now blank, "3" has moved to index 3,
    // and the rows above the cursor keep their values.
    EXPECT_EQ(g->item(2, 1)->text(), QString());
    EXPECT_EQ(g->item(3, 1)->text(), QStringLiteral("3"));
    EXPECT_EQ(g->item(98, 1)->text(), QStringLiteral("98")); // 99 fell off the end
    EXPECT_EQ(g->rowCount(), 99);
    EXPECT_EQ(g->item(0, 2)->text(), QStringLiteral("CW")); // the other columns stay
    g->setCurrentCell(0, 1);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier);
    // Deleting at index 0 moves the whole column up by one: "1" is gone, "2" comes first and the
    // blank cell is now at index 1. The save at the end of the test must keep this order, with the
    // gap in it.
    QApplication::sendEvent(g, &del);
    EXPECT_EQ(g->item(0, 1)->text(), QStringLiteral("2"));
    EXPECT_EQ(g->item(98, 1)->text(), QString());
    // The Mode column takes digits and A-Z only, raised.
    g->item(3, 2)->setText(QStringLiteral("f-t8 x"));
    EXPECT_EQ(g->item(3, 2)->text(), QStringLiteral("FT8X"));
    child<QLineEdit>(d, "Edit2")->setText(QString());
    // Typed key by key because setText would not go through the key handling that drops
    // characters. From "5a9!" the two digits remain.
    QTest::keyClicks(child<QLineEdit>(d, "Edit2"), QStringLiteral("5a9!"));
    EXPECT_EQ(child<QLineEdit>(d, "Edit2")->text(), QStringLiteral("59"));
    ASSERT_TRUE(d.SaveBtnClick());
    const EnvSettings e = f.reloaded();
    EXPECT_EQ(e.PulDown.FreqBox[0], "2");
    EXPECT_EQ(e.PulDown.FreqBox[1], "");
    EXPECT_EQ(e.PulDown.FreqBox[2], "3");
    EXPECT_EQ(e.PulDown.ModeBox[3], "FT8X");
}

TEST(EnvSettingsDialogTest, FieldWidthButtonsAndShortcuts)
{
    EnvDialogFixture f;
    EnvSettingsDialog d(f.ini.store, f.env);
    int relaid = 0;
    d.RelayoutInput = [&] { ++relaid; };
    // The save refuses such a width with a message, but Speed4 corrects it. 25 becomes the minimum
    // 10, not the nearer limit 20, and the corrected value is shown in the spin as well. The 30 in
    // Keta5 is within its own range and is taken as it is.
    child<QSpinBox>(d, "Keta0")->setValue(25); // outside 10-20: the minimum
    child<QSpinBox>(d, "Keta5")->setValue(30);
    child<QPushButton>(d, "Speed4")->click();
    // One click asks for one new layout, however many widths have changed. The widths are already
    // in f.env although nothing has been saved.
    EXPECT_EQ(relaid, 1);
    EXPECT_EQ(f.env.InKeta[0], 10);
    EXPECT_EQ(f.env.InKeta[5], 30);
    EXPECT_EQ(child<QSpinBox>(d, "Keta0")->value(), 10);

    // Shift+F2 for the second popup item, Ctrl+A for the first main item.
    auto* list1 = child<QListWidget>(d, "ListBox1");
    auto* list2 = child<QListWidget>(d, "ListBox2");
    ASSERT_EQ(list1->count(), 38);
    ASSERT_EQ(list2->count(), 38);
    // A key editor belongs to the row selected in its list, so the row is chosen first and the key
    // entered after it. Both rows are still selected when Button2 is clicked.
    list1->setCurrentRow(1);
    child<QKeySequenceEdit>(d, "HotKey1")->setKeySequence(QKeySequence(Qt::SHIFT | Qt::Key_F2));
    list2->setCurrentRow(0);
    child<QKeySequenceEdit>(d, "HotKey2")->setKeySequence(QKeySequence(Qt::CTRL | Qt::Key_A));
    child<QPushButton>(d, "Button2")->click();
    list1->setCurrentRow(0); // the stored key shows on selection
    EXPECT_EQ(child<QKeySequenceEdit>(d, "HotKey1")->keySequence(), QKeySequence(Qt::Key_F2));
    ASSERT_TRUE(d.SaveBtnClick());
    const EnvSettings e = f.reloaded();
    // The stored number is the key code plus a flag for the modifier: F2 is 0x71 and Shift adds
    // 0x2000, which makes 0x2071. Below, A is 0x41 and Ctrl adds 0x4000, which makes 0x4041.
    EXPECT_EQ(static_cast<std::uint16_t>(e.ShortCut[1]), 0x2071);
    EXPECT_EQ(static_cast<std::uint16_t>(e.ShortCut[kShortMain]), 0x4041);
    EXPECT_EQ(e.ShortCut[0], 0x71); // the default stays

    // The field-width tool: the dialog closes when the program is to end.
    EnvSettingsDialog d2(f.ini.store, f.env);
    // A true result from this callback means that the program is to end. The dialog then closes as
    // rejected and not as accepted. It is shown first, since a dialog that was never visible would
    // pass the check for being hidden.
    d2.RunFieldWidthTool = [] { return true; };
    d2.show();
    child<QPushButton>(d2, "Speed5")->click();
    EXPECT_FALSE(d2.isVisible());
    EXPECT_EQ(d2.result(), QDialog::Rejected);
}

// Three separate matters share one fixture. Each has its own block, so that a dialog is destroyed
// before the next one is built on the same store.
TEST(EnvSettingsDialogTest, GridColoursClockAndRename)
{
    EnvDialogFixture f;
    {
        EnvSettingsDialog d(f.ini.store, f.env);
        std::vector<std::int32_t> shown;
        int reapplied = 0;
        // The two callbacks stand in for the main grid. PreviewColours is called with the changed
        // colours before anything is saved, and Reapply asks for the stored ones again when the
        // dialog is given up.
        d.PreviewColours = [&](const GridColors& c) { shown.push_back(c.Main); };
        d.Reapply = [&] { ++reapplied; };
        d.SetGridColour(0, QColor(0x10, 0x20, 0x30));
        // The colour number has red in its lowest byte: red 0x10, green 0x20 and blue 0x30 give
        // 0x302010, the reverse of the usual RGB notation.
        EXPECT_EQ(shown, std::vector<std::int32_t>{0x302010});
        d.reject(); // not stored; the stored colours come back
        EXPECT_EQ(reapplied, 1);
        EXPECT_FALSE(f.ini.store.SectionExists("GridColor"));
    }
    {
        EnvSettingsDialog d(f.ini.store, f.env);
        d.SetGridColour(0, QColor(0x10, 0x20, 0x30));
        d.SetGridColour(11, Qt::black); // black: back to the button face
        ASSERT_TRUE(d.SaveBtnClick());
        SettingsStore back(f.ini.store.FileName, false);
        // The fallback of 0 differs from the values expected here, so a key that was never written
        // fails these checks and cannot pass as a default.
        EXPECT_EQ(back.ReadInteger("GridColor", "Main", 0), 0x302010);
        EXPECT_EQ(back.ReadInteger("GridColor", "Watch", 0), kColorBtnFace);
        EXPECT_EQ(back.ReadInteger("GridColor", "Dup", 0), kColorBtnFace);
    }
    {
        // The clock: the spins' time of day today; a refusal names itself and reloads the spins.
        EnvSettingsDialog d(f.ini.store, f.env);
        std::vector<timespec> asked;
        int answer = 0;
        // The seam takes the place of the call that sets the system clock, so the test records the
        // request and chooses the answer: 0 for success, otherwise an errno value. The lambda
        // refers to locals of this block and has to be removed before they go out of scope.
        ClockSetSeam() = [&](const timespec& t) {
            asked.push_back(t);
            return answer;
        };
        d.PageC1->setCurrentIndex(3);
        child<QSpinBox>(d, "Spin01")->setValue(4);
        child<QSpinBox>(d, "Spin02")->setValue(5);
        child<QSpinBox>(d, "Spin03")->setValue(6);
        EXPECT_EQ(ratest::boxesOf([&] { child<QPushButton>(d, "Speed3")->click(); }), QString());
        ASSERT_EQ(asked.size(), 1u);
        // fromSecsSinceEpoch gives local time, so the spins are checked as local hours, whatever
        // time zone the test runs in.
        const QDateTime set = QDateTime::fromSecsSinceEpoch(asked[0].tv_sec);
        EXPECT_EQ(set.time().hour(), 4);
        EXPECT_EQ(set.time().minute(), 5);
        EXPECT_EQ(set.time().second(), 6);
        answer = EPERM;
        child<QSpinBox>(d, "Spin01")->setValue(23);
        EXPECT_EQ(ratest::boxesOf([&] { child<QPushButton>(d, "Speed3")->click(); }),
                  QStringLiteral("環境設定:不正な時刻、又は権限がありません！"));
        ClockSetSeam() = nullptr;
    }
    {
        QTemporaryDir pics;
        QFile f1(pics.filePath(QStringLiteral("JA1ABC 1.jpg")));
        ASSERT_TRUE(f1.open(QIODevice::WriteOnly));
        f1.close();
        // The settings keep paths in code page 932, so the Unicode path is converted first. The
        // dialog is built after this.
        f.env.JpgPath = toCp932(pics.path());
        EnvSettingsDialog d(f.ini.store, f.env);
        const QString box = ratest::boxesOf([&] { d.Speed11Click(); });
        EXPECT_TRUE(box.startsWith(QStringLiteral("環境設定:") + pics.path())) << box.toStdString();
        EXPECT_TRUE(box.endsWith(QStringLiteral("JPEG画像 1ファイルをリネームしました。"))) << box.toStdString();
        // The space in "JA1ABC 1.jpg" becomes an underscore and the number is padded to two
        // digits, which gives "JA1ABC_01.jpg".
        EXPECT_TRUE(QFile::exists(pics.filePath(QStringLiteral("JA1ABC_01.jpg"))));
    }
}

// Adds two helpers to the input window fixture: one reads a window's settings back from the file,
// the other makes a dialog tied to the fixture's windows and store.
class InputSettingsDialogTest : public InputWindowTest {
protected:
    InputWindowSettings stored(int index)
    {
        // Built anew from the file name for each call, so the values come from the disk and not
        // from inputStore_, which the dialog itself writes to.
        SettingsStore s(inputStore_->FileName, false);
        SettingsStoreAccess a(s);
        return ReadInputWindowSettings(a, InputWindow::SectionName(index), index);
    }
    std::unique_ptr<InputSettingsDialog> dialog()
    {
        auto d = std::make_unique<InputSettingsDialog>(*main_);
        // The pointers are borrowed and set after construction, so FormActivate may be called only
        // once both are in place. The fixture keeps ownership, and each test lets go of its dialog
        // at the end of its body.
        d->Input = input_.get();
        d->InputStore = inputStore_.get();
        return d;
    }
};

TEST_F(InputSettingsDialogTest, EachControlIsReadBackAfterSave)
{
    struct Case {
        const char* what;
        std::function<void(InputSettingsDialog&)> set;
        std::function<void(const InputWindowSettings&)> check;
    };
    const auto boxTo = [](const char* name, Qt::CheckState s) {
        return [name, s](InputSettingsDialog& d) { child<QCheckBox>(d, name)->setCheckState(s); };
    };
    const auto radio = [](const char* name) {
        return [name](InputSettingsDialog& d) { child<QRadioButton>(d, name)->setChecked(true); };
    };
    // Control numbers and array indexes agree for some groups and not for others. Check2 and
    // Check14 are EnterStops[2] and [14], but Check16 and Check18 are ListOptions[7] and [9], that
    // is, the number less 9. Colours have substitutes too: a black window is stored as the button
    // face, and a highlight equal to the button face as 0xFF0000.
    const Case cases[] = {
        {"Check2 Date stops", boxTo("Check2", Qt::Checked),
         [](const InputWindowSettings& s) { EXPECT_TRUE(s.EnterStops[2]); }},
        {"Check14 Remarks2 passes", boxTo("Check14", Qt::Unchecked),
         [](const InputWindowSettings& s) { EXPECT_FALSE(s.EnterStops[14]); }},
        {"Ime0", boxTo("Ime0", Qt::Unchecked), [](const InputWindowSettings& s) { EXPECT_FALSE(s.ImeOpen[0]); }},
        {"Ime4", boxTo("Ime4", Qt::Checked), [](const InputWindowSettings& s) { EXPECT_TRUE(s.ImeOpen[4]); }},
        {"ListOpt0", boxTo("ListOpt0", Qt::Checked),
         [](const InputWindowSettings& s) { EXPECT_TRUE(s.ListOptions[0]); }},
        {"ListOpt1 grey", boxTo("ListOpt1", Qt::PartiallyChecked),
         [](const InputWindowSettings& s) {
             // Grey has a flag of its own, ListOptions[4], and leaves the box's own flag [1] off.
             // The two must not be set together for this state.
             EXPECT_TRUE(s.ListOptions[4]);
             EXPECT_FALSE(s.ListOptions[1]);
         }},
        {"ListOpt2 black", boxTo("ListOpt2", Qt::Checked),
         [](const InputWindowSettings& s) { EXPECT_TRUE(s.ListOptions[2]); }},
        {"Check16 RST off", boxTo("Check16", Qt::Unchecked),
         [](const InputWindowSettings& s) { EXPECT_FALSE(s.ListOptions[7]); }},
        {"Check18 G･L", boxTo("Check18", Qt::Checked),
         [](const InputWindowSettings& s) { EXPECT_TRUE(s.ListOptions[9]); }},
        {"time zone", [](InputSettingsDialog& d) { child<QComboBox>(d, "ComboBox1")->setCurrentIndex(2); },
         [](const InputWindowSettings& s) { EXPECT_EQ(s.TimeZoneRule, 2); }},
        {"Remarks１保存", boxTo("RmkChk1", Qt::Checked),
         [](const InputWindowSettings& s) { EXPECT_TRUE(s.KeepRemarks[0]); }},
        {"Remarks２保存", boxTo("RmkChk2", Qt::Checked),
         [](const InputWindowSettings& s) { EXPECT_TRUE(s.KeepRemarks[1]); }},
        {"RCheck2", radio("RCheck2"), [](const InputWindowSettings& s) { EXPECT_EQ(s.LookupOrder, 2); }},
        {"9A on CI-V 2",
         [](InputSettingsDialog& d) {
             child<QRadioButton>(d, "Rig5")->setChecked(true);
             child<QLineEdit>(d, "Edit1")->setText(QStringLiteral("9A"));
             child<QLineEdit>(d, "Edit2")->setText(QStringLiteral("IC-9700"));
         },
         [](const InputWindowSettings& s) {
             // The address is read as hexadecimal: "9A" is 154, and the second CI-V line adds 256,
             // so 410 is stored. With the first CI-V line and a blank address the code is 0.
             EXPECT_EQ(s.RigCode, 410);
             EXPECT_EQ(s.RigMemo, "IC-9700");
         }},
        {"CI-V 1 blank address", radio("Rig4"), [](const InputWindowSettings& s) { EXPECT_EQ(s.RigCode, 0); }},
        {"KENWOOD-1 with FT-2000 grey",
         [](InputSettingsDialog& d) {
             child<QRadioButton>(d, "Rig6")->setChecked(true);
             child<QCheckBox>(d, "Check20")->setCheckState(Qt::PartiallyChecked);
         },
         [](const InputWindowSettings& s) {
             EXPECT_EQ(s.RigCode, 0x1001);
             // The mask 0x60 covers the two bits that belong to Check20. Grey sets 0x20 and leaves
             // 0x40 clear. Other bits in RigFlags belong to other controls and are left out of the
             // comparison.
             EXPECT_EQ(s.RigFlags & 0x60, 0x20);
         }},
        {"FT-847 ignores FT-2000",
         [](InputSettingsDialog& d) {
             child<QRadioButton>(d, "Rig8")->setChecked(true);
             child<QCheckBox>(d, "Check20")->setCheckState(Qt::Checked);
             child<QLineEdit>(d, "Edit2")->setText(QStringLiteral("memo"));
         },
         [](const InputWindowSettings& s) {
             EXPECT_EQ(s.RigCode, 0x2001);
             // The same box ticked beside a rig it does not apply to must leave both bits clear,
             // while the memo is still stored.
             EXPECT_EQ(s.RigFlags & 0x60, 0);
             EXPECT_EQ(s.RigMemo, "memo");
         }},
        {"非使用 clears the memo",
         [](InputSettingsDialog& d) {
             child<QRadioButton>(d, "Rig3")->setChecked(true);
             child<QLineEdit>(d, "Edit2")->setText(QStringLiteral("memo"));
         },
         [](const InputWindowSettings& s) {
             // Choosing no rig stores the code 1, not 0, which is what a blank CI-V address gives.
             // The memo typed after the choice is dropped when saving.
             EXPECT_EQ(s.RigCode, 1);
             EXPECT_EQ(s.RigMemo, "");
         }},
        {"fetch combo", [](InputSettingsDialog& d) { child<QComboBox>(d, "ComboBox2")->setCurrentIndex(3); },
         [](const InputWindowSettings& s) { EXPECT_EQ(s.RigFlags & 0x19, 0x10); }},
        {"拡張機能", boxTo("Check19", Qt::Checked), [](const InputWindowSettings& s) { EXPECT_EQ(s.RigFlags & 4, 4); }},
        {"poll 5", [](InputSettingsDialog& d) { child<QSpinBox>(d, "Spin2")->setValue(5); },
         [](const InputWindowSettings& s) { EXPECT_EQ(s.PollInterval, 500); }},
        {"poll below 1", [](InputSettingsDialog& d) { child<QSpinBox>(d, "Spin2")->setValue(-3); },
         [](const InputWindowSettings& s) { EXPECT_EQ(s.PollInterval, 0); }},
        {"transverter", [](InputSettingsDialog& d) { child<QSpinBox>(d, "Spin1")->setValue(-99999); },
         [](const InputWindowSettings& s) { EXPECT_EQ(s.TransverterOffset, -99999); }},
        {"edit colour", [](InputSettingsDialog& d) { d.SetEditColour(0x00FFFF); },
         [](const InputWindowSettings& s) { EXPECT_EQ(s.EditColor, 0x00FFFF); }},
        {"black window", [](InputSettingsDialog& d) { d.SetWindowColour(0); },
         [](const InputWindowSettings& s) { EXPECT_EQ(s.FormColor, kColorBtnFace); }},
        {"highlight on the button face", [](InputSettingsDialog& d) { d.SetHighlightColour(kColorBtnFace); },
         [](const InputWindowSettings& s) { EXPECT_EQ(s.HighlightColour, 0xFF0000); }},
        {"window font alone removes the callsign and date fonts",
         [](InputSettingsDialog& d) {
             // The modifier tells which font is meant: Shift the callsign's, Ctrl the date's, none
             // that of the whole window. The order matters here: the callsign font is chosen
             // first, so the window font that follows has something to remove.
             d.SetChosenFont(Qt::ShiftModifier, QFont(QStringLiteral("DejaVu Sans Mono"), 20));
             d.SetChosenFont(Qt::NoModifier, QFont(QStringLiteral("DejaVu Sans Mono"), 16));
         },
         [](const InputWindowSettings& s) {
             ASSERT_TRUE(s.WindowFont.has_value());
             EXPECT_EQ(s.WindowFont->Size, 16);
             EXPECT_FALSE(s.CallFont.has_value());
             EXPECT_FALSE(s.DateFont.has_value());
         }},
        {"date font",
         [](InputSettingsDialog& d) {
             d.SetChosenFont(Qt::ControlModifier, QFont(QStringLiteral("DejaVu Sans Mono"), 9));
         },
         [](const InputWindowSettings& s) {
             ASSERT_TRUE(s.DateFont.has_value());
             EXPECT_EQ(s.DateFont->Size, 9);
             EXPECT_FALSE(s.CallFont.has_value());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The windows are closed before the section is erased, so nothing an old window may still
        // write can bring old values back. The window opened afterwards starts from an empty
        // section, and each row from the same state.
        closeWindows();
        inputStore_->EraseSection(InputWindow::SectionName(0));
        inputStore_->UpdateFile();
        InputWindow& w = open(0);
        // A call typed but not yet logged. Applying the new settings to the open window must not
        // clear it, which is checked at the end of the round.
        w.CallsEd->SetTextLimited(QStringLiteral("JA1XYZ"));
        auto d = dialog();
        // Loads the controls from window 0, so it has to come after open(0) and before the row
        // changes anything.
        d->FormActivate(0);
        c.set(*d);
        bool saved = false;
        EXPECT_EQ(ratest::boxesOf([&] { saved = d->SaveBtnClick(); }), QString());
        EXPECT_TRUE(saved);
        c.check(stored(0));
        c.check(w.Settings); // the window took what the next start reads
        EXPECT_EQ(w.CallsEd->text(), QStringLiteral("JA1XYZ")); // the entry on screen stays
    }
}

TEST_F(InputSettingsDialogTest, TitleTabsAndRefusedValues)
{
    InputWindow& w = open(0);
    auto d = dialog();
    d->FormActivate(0);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("入力環境設定（") + w.windowTitle() + QStringLiteral("）"));
    EXPECT_EQ(d->Page1->tabText(0), QStringLiteral("ログ入力設定"));
    EXPECT_EQ(d->Page1->tabText(1), QStringLiteral("リグ接続設定"));
    EXPECT_TRUE(child<QPushButton>(*d, "Button1")->isEnabled());
    EXPECT_EQ(child<QPushButton>(*d, "Button1")->text(), QStringLiteral("同じ内容で設定"));
    child<QRadioButton>(*d, "RCheck1")->click();
    // The text marks the button that comes first in the lookup order. It moves with the choice, so
    // the button that lost it must be blank.
    EXPECT_EQ(child<QRadioButton>(*d, "RCheck1")->text(), QStringLiteral("最初→"));
    EXPECT_EQ(child<QRadioButton>(*d, "RCheck0")->text(), QString());
    grabTabs(*d, d->Page1, QStringLiteral("input"));

    inputSetting(0, "Mode", "CW");
    inputStore_->UpdateFile();
    // Each value lies one step outside its range. -99999 is accepted in the table of the test
    // above, so 100000 and -100000 are the first refused on either side; 600 is the longest poll
    // setting, so 601 is refused.
    const std::pair<const char*, int> cases[] = {{"Spin1", 100000}, {"Spin1", -100000}, {"Spin2", 601}};
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        const QByteArray before = bytesOf(inputStore_->FileName);
        // One dialog serves all rounds, so its controls are loaded again here. Otherwise the bad
        // value of the last round would still be in its spin and could cause the refusal by
        // itself.
        d->FormActivate(0);
        // A valid change that must not reach the file when another control is refused.
        child<QCheckBox>(*d, "Check2")->setChecked(true);
        child<QSpinBox>(*d, name)->setValue(value);
        bool saved = true;
        const QString boxes = ratest::boxesOf([&] { saved = d->SaveBtnClick(); });
        EXPECT_FALSE(saved);
        EXPECT_TRUE(boxes.contains(QStringLiteral("の範囲で指定してください。"))) << boxes.toStdString();
        d->reject();
        EXPECT_EQ(bytesOf(inputStore_->FileName), before);
    }
    d->FormActivate(0);
    // The dialog accepts the font when it is chosen; the size is checked when saving. 80 lies
    // above the upper limit of 72.
    d->SetChosenFont(Qt::NoModifier, QFont(QStringLiteral("DejaVu Sans Mono"), 80));
    const QByteArray before = bytesOf(inputStore_->FileName);
    EXPECT_TRUE(ratest::boxesOf([&] { d->SaveBtnClick(); }).contains(QStringLiteral("フォントサイズは 6～72")));
    EXPECT_EQ(bytesOf(inputStore_->FileName), before);
}

// Checks the exact set of keys that a save leaves in the section, so a key added or dropped by
// mistake fails. PTT is in the file beforehand and must come through with its value unchanged.
TEST_F(InputSettingsDialogTest, TheSectionHoldsTheTableKeysAndNeverPtt)
{
    inputSetting(0, "PTT", "5DTR");
    inputStore_->UpdateFile();
    open(0);
    auto d = dialog();
    d->FormActivate(0);
    // Font keys are written only for fonts that have been set. Choosing these two brings in the
    // cFont and dFont pairs; the window font is not chosen, so the expected set has no keys for
    // it.
    d->SetChosenFont(Qt::ShiftModifier, QFont(QStringLiteral("DejaVu Sans Mono"), 12));
    d->SetChosenFont(Qt::ControlModifier, QFont(QStringLiteral("DejaVu Sans Mono"), 11));
    testsupport::BoxAnswerer boxes; // the keying port COM5 does not open here
    ASSERT_TRUE(d->SaveBtnClick());
    QProcess py;
    // Python's parser reads the file independently of the program's own store, so a fault shared
    // by its reader and writer cannot hide. optionxform=str keeps the case of the keys, which
    // configparser would otherwise turn to lower case. The first line printed is the value of PTT,
    // and the key names follow.
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import configparser,sys\n"
                             "c=configparser.RawConfigParser(strict=False,interpolation=None)\n"
                             "c.optionxform=str\n"
                             "c.read(sys.argv[1],encoding='cp932')\n"
                             "print(c['A_NUBRIX'].get('PTT'))\n"
                             "for k in c['A_NUBRIX']: print(k)\n"),
              inputStore_->FileName});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    QList<QByteArray> lines = py.readAllStandardOutput().trimmed().split('\n');
    // takeFirst also removes the value from the list, so the remaining lines are key names and
    // nothing else.
    EXPECT_EQ(lines.takeFirst(), "5DTR"); // left as the user set it
    std::set<std::string> keys;
    for (const QByteArray& l : lines)
        keys.insert(l.toStdString());
    const std::set<std::string> want = {"PTT",    "IME_Open",  "InputField", "Rig",       "Rigs",      "Trans",
                                        "GetRmk", "FormColor", "BtnColor",   "UTC",       "Hitf",      "TRV",
                                        "TCOM",   "cFontName", "cFontSize",  "dFontName", "dFontSize", "EditColor"};
    // Comparing sets ignores the order of the keys in the file, but fails on a missing key as well
    // as on an extra one.
    EXPECT_EQ(keys, want);
}

TEST_F(InputSettingsDialogTest, SameSettingsStoresEveryWindowsFonts)
{
    // InChk says which of the other windows take part: the second does, the third does not,
    // although all three are opened below.
    TheEnvSettings.InChk[1] = true;
    TheEnvSettings.InChk[2] = false;
    InputWindow& a = open(0);
    InputWindow& b = open(1);
    InputWindow& c = open(2);
    auto d = dialog();
    d->FormActivate(0);
    // Only the callsign font changes in this showing; the window font was set before.
    a.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 15));
    d->SetChosenFont(Qt::ShiftModifier, QFont(QStringLiteral("DejaVu Sans Mono"), 18));
    d->SetEditColour(0x00FFEE);
    child<QCheckBox>(*d, "Check2")->setChecked(true);
    testsupport::BoxAnswerer boxes;
    // plan holds the answers for the boxes to come. No is tried first, while the second window
    // still has its own settings, to show that nothing is copied without consent.
    boxes.plan = {QMessageBox::No};
    d->Button1Click();
    EXPECT_FALSE(stored(1).EnterStops[2]); // No: nothing happens
    boxes.plan = {QMessageBox::Yes};
    d->Button1Click();
    // The texts build up over both clicks: entry 0 belongs to the box answered No and entry 1 to
    // the one answered Yes. A count of 2 also shows that no further box appeared.
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.texts[1], QStringLiteral("他の入力ウインドウも同じ内容で保存しますか？"));
    EXPECT_EQ(boxes.captions[1], QStringLiteral("同じ内容で保存"));
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        const InputWindowSettings s = stored(i);
        ASSERT_TRUE(s.WindowFont.has_value());
        EXPECT_EQ(s.WindowFont->Size, 15);
        ASSERT_TRUE(s.CallFont.has_value());
        EXPECT_EQ(s.CallFont->Size, 18);
        EXPECT_TRUE(s.EnterStops[2]);
    }
    // The second window is open, so it has to take the fonts at once as well as have them stored
    // for the next start.
    EXPECT_EQ(b.CallsEd->font().pointSize(), 18);
    EXPECT_EQ(b.font().pointSize(), 15);
    EXPECT_FALSE(stored(2).EnterStops[2]); // LOG C is not enabled
    EXPECT_FALSE(stored(2).CallFont.has_value());
    (void)c;
}

TEST_F(InputSettingsDialogTest, AbsurdPollIntervalsLoadAsNone)
{
    // The stored number is multiplied by 100 when it lies from 1 to 600, and anything else loads
    // as 0. 21474837 is there for the multiplication: times 100 it is 2147483700, just above the
    // largest 32-bit int, so the range has to be checked before multiplying.
    const std::pair<const char*, int> cases[] = {{"0", 0},  {"5", 500},        {"600", 60000},  {"601", 0},
                                                 {"-1", 0}, {"2147483647", 0}, {"21474837", 0}, {"-2147483648", 0}};
    for (const auto& [text, want] : cases) {
        // No flush is needed, as the next line reads through input_ and not from a new store on
        // the file.
        inputSetting(0, "TCOM", text);
        EXPECT_EQ(ReadInputWindowSettings(*input_, InputWindow::SectionName(0), 0).PollInterval, want) << text;
    }
}
