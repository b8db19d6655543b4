// The data and maintenance commands run from their menu items on logs made
// through the engine: sort, bulk delete, index rebuild, another log, master
// QTH copy and text, install for another callsign, position reset.
#include "test_main_window_fixture.h"
#include "ModalScript.h"

#include "core/MirrorRules.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <fstream>
#include <sstream>

using namespace gridtest;
using modaltest::ModalScript;

namespace {

// Binary mode keeps the bytes as they stand on disk, so two files can be compared byte for byte. A
// file that does not open gives an empty string.
std::string readAll(const QString& path)
{
    std::ifstream f(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs a Python script with arguments; its standard output, or "FAILED".
std::string python(const std::string& script, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral("-c"), QString::fromStdString(script)} + args);
    // The wait returns false both when the interpreter does not start and when it still runs after
    // 30 seconds. The exit code means something only once the process has finished, so it is
    // tested second.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return "FAILED " + p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().trimmed().toStdString();
}

// How many slots a signal reaches (protected in QObject: reached through a
// pointer to member formed in a derived class).
struct Receivers : QObject {
    static int of(QObject* o, const char* signal)
    {
        // Access is checked against the class named in the expression, Receivers, but the result
        // is a pointer to a member of QObject. That is why it can be applied to an object that is
        // no Receivers.
        int (QObject::*count)(const char*) const = &Receivers::receivers;
        return (o->*count)(signal);
    }
};

// A command runs inside trigger, since QAction::trigger calls directly connected slots before it
// returns, dialogs included. A test therefore queues its answers in a ModalScript first and checks
// the log afterwards.
class DataCommands : public GridTest {
protected:
    void trigger(const char* name)
    {
        QAction* a = main->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    // Starts on qsos with its own answerer in place of the fixture's.
    void startOn(const std::vector<Qso>& qsos)
    {
        makeLog(qsos);
        start();
        // The fixture's watch clicks any message box it sees, so left alive it would compete with
        // the test's script for the answers.
        watch_.reset();
    }
    QString qdb() const { return QFile::decodeName(QByteArray(LOG.QsoPath)); }
};

// Callsigns and stamps of every record, read by python3-dbfread.
const char* const kRecords = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], raw=True, load=True)
for r in t.records:
    b = b''.join(r.values())
    print(b[0:20].decode('cp932').strip() + ' ' + b[20:26].hex())
print(len(t.records))
)";

} // namespace

// Records 2 to 6 come out by date and then time: R4 (1 May 10:00), R3 (1 May 23:00), R6, R5, R2.
// The neighbours would move if the range were ignored: R1 has the latest date, and R7, 1 May at
// 12:00, belongs between R4 and R3.
TEST_F(DataCommands, SortOrdersTheRangeAndNothingElse)
{
    startOn({{"R1", "24/05/09"},
             {"R2", "24/05/05"},
             {"R3", "24/05/01", "23:00J"},
             {"R4", "24/05/01", "10:00J"},
             {"R5", "24/05/03"},
             {"R6", "24/05/02"},
             {"R7", "24/05/01"},
             {"R8", "24/05/04"}});
    ModalScript script;
    // The mirror follows the sorted file.
    TheEnvSettings.RigComUse[11] = true;
    TheEnvSettings.QDB2 = toCp932(dir("mirror"));
    QDir().mkpath(dir("mirror"));
    ASSERT_TRUE(main->OpenMirrorDatabase(false));
    const std::string before = python(kRecords, {qdb()});
    ASSERT_EQ(before.rfind("FAILED", 0), std::string::npos) << before;

    script.line(QStringLiteral("2-6")).box(QMessageBox::Yes);
    trigger("KS2");
    EXPECT_TRUE(main->LogOpen());
    const std::string after = python(kRecords, {qdb()});
    std::vector<std::string> b, a;
    std::istringstream bs(before), as(after);
    for (std::string l; std::getline(bs, l);)
        b.push_back(l);
    for (std::string l; std::getline(as, l);)
        a.push_back(l);
    // Both texts hold eight record lines and the count, nine in all. The fixed indexes below are
    // valid only if that still holds after the sort.
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.back(), "8");
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[6], b[6]);
    EXPECT_EQ(a[7], b[7]);
    const std::vector<std::string> calls = {a[1].substr(0, 2), a[2].substr(0, 2), a[3].substr(0, 2), a[4].substr(0, 2),
                                            a[5].substr(0, 2)};
    EXPECT_EQ(calls, (std::vector<std::string>{"R4", "R3", "R6", "R5", "R2"}));
    const std::string mirror =
        MirrorPathFor(TheEnvSettings.QDB2, std::string(LOG.QsoPath, strnlen(LOG.QsoPath, sizeof LOG.QsoPath)));
    EXPECT_EQ(readAll(QFile::decodeName(mirror.c_str())), readAll(qdb()));
    // The grid has one row more than the log has records: 8 records give 9 rows.
    EXPECT_EQ(main->VwrGrid1->RowCount(), 9);
    // The flag and the mirror table belong to TheEnvSettings, not to the window, and TearDown
    // leaves them alone, so the test undoes both itself.
    TheEnvSettings.RigComUse[11] = false;
    dbf_close(&TheEnvSettings.MirrorDbf);
}

// The log has four records. "5-5" and "10-99999" start past the last one, "0-10" starts below
// record 1 and "2" names no end, so they are refused. "2-99999" starts inside and has its end cut
// to 4.
TEST_F(DataCommands, SortRangesPastTheEndAreCutOrRefused)
{
    startOn({{"R1", "24/05/09"}, {"R2", "24/05/05"}, {"R3", "24/05/01"}, {"R4", "24/05/02"}});
    const struct {
        const char* text;
        bool sorted;
    } cases[] = {{"5-5", false}, {"0-10", false}, {"10-99999", false}, {"2", false}, {"2-99999", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ModalScript script;
        script.line(QString::fromLatin1(c.text)).box(QMessageBox::Yes);
        trigger("KS2");
        if (c.sorted) {
            // The confirmation names the range after the cut, not the 99999 that was typed.
            EXPECT_TRUE(script.boxes.value(0).startsWith(QStringLiteral("2番から4番まで")));
        } else {
            // Comparing the whole list shows that the refusal is the only box and the queued Yes
            // is not asked for. Sort and bulk delete share this text.
            EXPECT_EQ(script.boxes, QStringList{QStringLiteral("削除レコードの範囲が不正です。")});
        }
    }
    const std::string after = python(kRecords, {qdb()});
    EXPECT_NE(after.find("R1 "), std::string::npos);
    // Text offsets stand for file order: records 2 to 4 are now R3 (1 May), R4 (2 May) and R2 (5
    // May).
    EXPECT_LT(after.find("R3 "), after.find("R4 "));
    EXPECT_LT(after.find("R4 "), after.find("R2 "));
}

// With eight records, JA1AA to JA1AH, the range 6-99999 removes 6, 7 and 8, so five remain and
// JA1AE is the last.
TEST_F(DataCommands, BulkDeleteBeyondTheLastRecordEndsThere)
{
    std::vector<Qso> qsos;
    for (int i = 0; i < 8; ++i)
        qsos.push_back({"JA1A" + std::string(1, char('A' + i))});
    startOn(qsos);
    {
        ModalScript script;
        script.line(QStringLiteral("6-99999")).box(QMessageBox::Yes);
        trigger("R1");
        EXPECT_EQ(LOG.RecordCount(), 5);
        EXPECT_TRUE(main->LogOpen());
        // The list holds message boxes but not the range prompt, so index 0 is the confirmation
        // and index 1 the closing notice, which needs no queued answer.
        EXPECT_EQ(script.boxes.value(1), QStringLiteral("削除完了！"));
    }
    EXPECT_EQ(main->VwrGrid1->RowCount(), 6);
    const std::string after = python(kRecords, {qdb()});
    EXPECT_NE(after.find("JA1AE "), std::string::npos);
    EXPECT_EQ(after.find("JA1AF "), std::string::npos);

    // A range that starts past the end deletes nothing.
    {
        ModalScript none;
        none.line(QStringLiteral("9-12")).box(QMessageBox::Yes);
        trigger("R1");
        EXPECT_EQ(LOG.RecordCount(), 5);
    }
    ModalScript refused;
    // Both numbers lie within the five records left, so only their reversed order makes the range
    // invalid. The refusal comes before any confirmation.
    refused.line(QStringLiteral("4-3"));
    trigger("R1");
    EXPECT_EQ(refused.boxes, QStringList{QStringLiteral("削除レコードの範囲が不正です。")});
}

TEST_F(DataCommands, IndexRebuildTakesAMissingFileInItsStride)
{
    startOn({{"JA1AA"}, {"JA1BB"}});
    const QString qax = QFile::decodeName(QByteArray(LOG.Slot(SecondIdx).Path));
    // The file is removed while the log is in use, so the rebuild has to create it again and
    // cannot count on finding one to refill.
    ASSERT_TRUE(QFile::remove(qax));
    ModalScript script;
    script.box(QMessageBox::Ok);
    trigger("KX2");
    EXPECT_EQ(script.boxes.size(), 1);
    EXPECT_TRUE(main->LogOpen());
    EXPECT_TRUE(QFileInfo::exists(qax));
    char key[8] = "JA1BB";
    EXPECT_EQ(ZVK_seek(&LOG, key, 16), 0);
}

// The first log is not reopened when the second one fails: no log stays open and the window
// leaves. Both bad files exist, so the failure comes from their contents and not from a missing
// file.
TEST_F(DataCommands, AnotherLogThatDoesNotOpenClosesTheWindow)
{
    startOn({{"JA1AA"}});
    QFile bad(dir("data/BAD.MST"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a table at all");
    bad.close();
    QFile badQso(dir("data/BAD.qdb"));
    ASSERT_TRUE(badQso.open(QIODevice::WriteOnly));
    badQso.write("neither");
    badQso.close();
    ModalScript script;
    script.file(dir("data/BAD.MST"));
    trigger("KO1");
    EXPECT_FALSE(main->LogOpen());
    EXPECT_TRUE(main->ExitRequested);
    EXPECT_FALSE(main->isVisible());
}

TEST_F(DataCommands, AnotherLogIsOpenedAndShown)
{
    startOn({{"JA1AA"}});
    // A second log of three QSOs beside the first.
    const std::string second = QFile::encodeName(dir("data/SECOND.MST")).toStdString();
    {
        QsoTableLayout layout{};
        const int w[8] = {3, 3, 7, 4, 12, 28, 54, 54};
        for (int k = 0; k < 8; ++k)
            layout.Field[k].Width = w[k];
        ASSERT_EQ(dbf_create(QsoDataPath(second).c_str(), &layout), 0);
        // The second log gets a block of its own, because LOG is serving the running window.
        auto b = std::make_unique<LogBlock>();
        ASSERT_EQ(NubrixOpen(nullptr, b.get(), second.c_str(), 33), 0);
        for (const char* call : {"JA2AA", "JA2BB", "JA2CC"}) {
            enginetest::fillQso(*b, call, "24/05/01", "12:00J");
            int answer = 0;
            ASSERT_EQ(ZVK_append(b.get(), 16, &answer), 0);
        }
        ASSERT_EQ(NubrixClose(b.get(), 0), 0);
    }
    ModalScript script;
    script.file(dir("data/SECOND.MST"));
    trigger("KO1");
    EXPECT_TRUE(main->LogOpen());
    EXPECT_EQ(LOG.RecordCount(), 3);
    EXPECT_EQ(main->DataPath, dir("data/SECOND.MST"));
    EXPECT_EQ(main->VwrGrid1->RowCount(), 4);
    EXPECT_EQ(main->VwrModel->RecordOfGridRow(main->VwrGrid1->Row()), 3);
}

// Only JA1AA qualifies: its QTH is blank and its code 100101 is in the master. JA1BB already has
// Kanda, the code of JA1CC has no master record and JA1DD has no code.
TEST_F(DataCommands, MasterQthGoesOnlyIntoBlankQthsWithAKnownCode)
{
    makeLog(std::vector<Qso>{});
    {
        auto b = std::make_unique<LogBlock>();
        ASSERT_EQ(NubrixOpen(nullptr, b.get(), dataPath().c_str(), 33), 0);
        std::memset(&b->Master, ' ', sizeof b->Master);
        std::memcpy(b->Master.Code, "100101", 6);
        std::memcpy(b->Master.QTH, "Chiyoda-ku [Tokyo]", 18);
        b->Master.Position[0] = 0xFF;
        int answer = 0;
        ASSERT_EQ(ZVK_append(b.get(), 34, &answer), 0);
        const struct {
            const char *call, *code, *qth;
        } qsos[] = {{"JA1AA", "100101", ""}, {"JA1BB", "100101", "Kanda"}, {"JA1CC", "999999", ""}, {"JA1DD", "", ""}};
        for (const auto& q : qsos) {
            enginetest::fillQso(*b, q.call, "24/05/01", "12:00J", q.code);
            enginetest::setVar(b->Qso, VQth, q.qth);
            answer = 0;
            ASSERT_EQ(ZVK_append(b.get(), 16, &answer), 0);
        }
        ASSERT_EQ(NubrixClose(b.get(), 0), 0);
    }
    start();
    watch_.reset();
    {
        ModalScript script;
        script.box(QMessageBox::Yes);
        trigger("KT2");
        EXPECT_EQ(script.boxes.value(1), QStringLiteral("1件を転送しました。"));
    }
    // The part in square brackets is not copied: "Chiyoda-ku [Tokyo]" arrives as "Chiyoda-ku".
    const char* expected[4] = {"Chiyoda-ku", "Kanda", "", ""};
    for (int n = 1; n <= 4; ++n) {
        ASSERT_EQ(ZVK_read(&LOG, n, 3), 0);
        EXPECT_EQ(enginetest::trim(LOG.Qso.QTH()), expected[n - 1]) << n;
    }
    ModalScript again;
    again.box(QMessageBox::Yes);
    trigger("KT2");
    // JA1CC and JA1DD are still blank, yet the second run reports that it found none: blanks that
    // no master record can fill do not count.
    EXPECT_EQ(again.boxes.value(1), QStringLiteral("QTHに空欄は見つかりませんでした。"));
}

TEST_F(DataCommands, MasterDataAsTextMatchesTheMasterFile)
{
    makeLog(std::vector<Qso>{});
    {
        auto b = std::make_unique<LogBlock>();
        ASSERT_EQ(NubrixOpen(nullptr, b.get(), dataPath().c_str(), 33), 0);
        int answer = 0;
        // The codes are appended out of order, "0101  " last, so an export sorted by code would
        // differ from the file order that the script below expects.
        for (const char* code : {"100101", "1002  ", "0101  "}) {
            std::memset(&b->Master, ' ', sizeof b->Master);
            std::memcpy(b->Master.Code, code, 6);
            std::memcpy(b->Master.QTH, "Somewhere", 9);
            b->Master.Position[0] = 0xFF;
            answer = 0;
            ASSERT_EQ(ZVK_append(b.get(), 34, &answer), 0);
        }
        ASSERT_EQ(NubrixClose(b.get(), 0), 0);
    }
    start();
    watch_.reset();
    ModalScript script;
    const QString out = dir("data/MASTER.TXT");
    script.file(out).box(QMessageBox::Yes);
    trigger("N19");
    EXPECT_EQ(script.boxes.value(1), QStringLiteral("ファイル出力が終わりました"));
    // The master file read on its own: header length at 8, record length at 10.
    const std::string independent = python(R"(
import sys, struct
d = open(sys.argv[1], 'rb').read()
count, hl, rl = struct.unpack_from('<IHH', d, 4)
lines = [d[hl + i * rl + 1: hl + i * rl + 45] + b' ' + b' ' * 20 for i in range(count)]
out = open(sys.argv[2], 'rb').read().split(b'\r\n')
print('same' if out[:-1] == lines and out[-1] == b'' else 'differ %r %r' % (out, lines))
)",
                                           {dir("data/NUBRIX.MST"), out});
    EXPECT_EQ(independent, "same");
}

TEST_F(DataCommands, InstallForAnotherCallsignWaitsForTheInstaller)
{
    startOn({{"JA1AA"}});
    const QString installer = dir("prog/nubrix-install");
    // The shell script records its two arguments, joined by a bar, in the file args and exits with
    // the given status.
    const auto writeInstaller = [&](int status) {
        QFile f(installer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s|%s' \"$1\" \"$2\" > \"%1\"\nexit %2\n")
                    .arg(dir("args"))
                    .arg(status)
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const QString done = QStringLiteral("インストール完了！");
    writeInstaller(0);
    {
        ModalScript script;
        script.box(QMessageBox::Ok).line(QStringLiteral("JA1-X_Y")).box(QMessageBox::Yes);
        trigger("B1");
        EXPECT_EQ(script.boxes.value(2), done);
        // The file is read at once, so it is complete only if the command waited for the installer
        // to end. The home folder in the second argument is the temporary one from SetUp.
        EXPECT_EQ(readAll(dir("args")), "/c|JA1-X_Y/Nubrixw/" + QDir::homePath().toStdString() + "/JA1-X_Y");
        EXPECT_TRUE(main->LogOpen());
        EXPECT_EQ(LOG.RecordCount(), 1);
    }
    writeInstaller(3);
    {
        ModalScript script;
        script.box(QMessageBox::Ok).line(QStringLiteral("JA1XYZ")).box(QMessageBox::Yes);
        trigger("B1");
        EXPECT_TRUE(script.boxes.value(2).startsWith(QStringLiteral("インストールできませんでした。")));
        EXPECT_TRUE(main->LogOpen());
    }
    // Without the script no process can start, which is reported differently from an exit status
    // of 3.
    QFile::remove(installer);
    {
        ModalScript script;
        script.box(QMessageBox::Ok).line(QStringLiteral("JA1XYZ")).box(QMessageBox::Yes);
        trigger("B1");
        EXPECT_EQ(script.boxes.value(2), installer + QStringLiteral("\n\nインストーラが実行できません！"));
        EXPECT_TRUE(main->LogOpen());
    }
    {
        ModalScript script;
        // The slash is refused before the confirmation, so no Yes is queued; the hyphen and
        // underscore of JA1-X_Y passed above.
        script.box(QMessageBox::Ok).line(QStringLiteral("JA1/XYZ"));
        trigger("B1");
        EXPECT_EQ(script.boxes.value(1), QStringLiteral("コールサインに不正な文字があります。"));
        EXPECT_EQ(script.captions.value(1), QStringLiteral("JA1/XYZ"));
    }
}

// The command itself only closes the window and requests the exit. JccgPos still has its value
// after the trigger; the listed keys are gone from both ini files once main.reset() has destroyed
// the window, while Keep and Other stay.
TEST_F(DataCommands, PositionResetDeletesTheListedKeysAtTheEndOnly)
{
    makeLog(std::vector<Qso>{});
    setting("Config", "JccgPos", "1,2,3,4");
    setting("Config", "RigWin", "1,2,3,4");
    setting("QSL", "XY", "5,6");
    setting("Config", "Keep", "yes");
    {
        SettingsStore input(dir("prog/Nubrixw2.ini"), false);
        input.WriteString("B_NUBRIX", "XY", "7,8");
        input.WriteString("B_NUBRIX", "Other", "stay");
    }
    start();
    watch_.reset();
    ModalScript script;
    script.box(QMessageBox::Yes).box(QMessageBox::Ok);
    trigger("N24");
    EXPECT_TRUE(main->ExitRequested);
    EXPECT_FALSE(main->isVisible());
    {
        SettingsStore ini(dir("prog/Nubrixw.ini"), false);
        EXPECT_EQ(ini.ReadString("Config", "JccgPos", ""), "1,2,3,4");
    }
    main.reset();
    SettingsStore ini(dir("prog/Nubrixw.ini"), false);
    SettingsStore input(dir("prog/Nubrixw2.ini"), false);
    EXPECT_EQ(ini.ReadString("Config", "JccgPos", ""), "");
    EXPECT_EQ(ini.ReadString("Config", "RigWin", ""), "");
    EXPECT_EQ(ini.ReadString("QSL", "XY", ""), "");
    EXPECT_EQ(ini.ReadString("Config", "Keep", ""), "yes");
    // The test does not set Config/Main, so a value here was written by the program and is not
    // among the keys the reset removes.
    EXPECT_NE(ini.ReadString("Config", "Main", ""), "");
    EXPECT_EQ(input.ReadString("B_NUBRIX", "XY", ""), "");
    EXPECT_EQ(input.ReadString("B_NUBRIX", "Other", ""), "stay");
}

TEST_F(DataCommands, EveryEnabledItemIsWiredAndLaterToolsWait)
{
    startOn({{"JA1AA"}});
    int checked = 0;
    for (QAction* a : main->findChildren<QAction*>()) {
        if (a->isSeparator() || a->menu() || a->objectName().isEmpty())
            continue;
        // Either signal is enough, since a checkable item may be connected through toggled alone.
        const bool wired = Receivers::of(a, SIGNAL(triggered(bool))) + Receivers::of(a, SIGNAL(toggled(bool))) > 0;
        if (a->isEnabled()) {
            EXPECT_TRUE(wired) << a->objectName().toStdString();
        }
        if (a->property("NeedsHook").toBool() && !a->isEnabled()) {
            EXPECT_FALSE(a->toolTip().isEmpty()) << a->objectName().toStdString();
        }
        ++checked;
    }
    EXPECT_GT(checked, 60);
    for (const char* name : {"KB1", "KD3", "C1", "N17", "QC1", "KM1", "KQ1", "KM2", "JP1", "KW2", "KE2"})
        EXPECT_FALSE(main->findChild<QAction*>(QString::fromLatin1(name))->isEnabled()) << name;
    // A tool that arrives enables its item.
    bool ran = false;
    MainWindow::ShowCqMachine = [&] { ran = true; };
    main->UpdateHookItems();
    trigger("KM2");
    EXPECT_TRUE(ran);
    // The hook is static and its lambda refers to the local variable ran, so it has to be cleared
    // before the test returns.
    MainWindow::ShowCqMachine = nullptr;
    main->UpdateHookItems();
}
