// The command interface driven by a client written in Python over the
// socket: every command of the table, the flags, the suspend count, the
// edit-window question, replies to a named client and hostile clients.
#include "test_main_window_fixture.h"
#include "ModalScript.h"

#include "core/ByteLimitedEdit.h"
#include "core/CopyDataRules.h"
#include "core/HelpersUi.h"
#include "core/InputWindow.h"
#include "platform/CopyData.h"
#include "rig/sim/RigSims.h"
#include "rig/sim/SocatPair.h"
#include "support/Wait.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QCheckBox>
#include <sys/stat.h>

using namespace gridtest;
using modaltest::ModalScript;

namespace {

// Describes one command step for the Python client. The word holds the command number together
// with its modifier and flag bits. It goes in as a double, the number type of JSON, which holds 32
// bits exactly. The client name defaults to the one run() connects with.
QJsonObject cmd(std::uint32_t word, const QString& text = QString(), const QString& client = QStringLiteral("Main"))
{
    return QJsonObject{{"op", "cmd"}, {"word", double(word)}, {"text", text}, {"client", client}};
}

// Starts the main window on a log of three records and lets a real client process send commands to
// its socket. A test passes a list of steps to run() and reads the answers by the index of the
// step.
class CopyDataTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        // The log has to be there before start() brings up the program that uses it.
        makeLog(std::vector<Qso>{{"JA1AA"}, {"JA1BB"}, {"JA1CC"}});
        start();
        watch_.reset();
        ASSERT_NE(main->CommandServer, nullptr);
        // Both pointers are fetched once, for this start. They are not renewed when a test resets
        // main and starts it again.
        a = InputWindows[0];
        edit = InputWindows[kEditWindowNo];
        ASSERT_NE(a, nullptr);
    }
    // Runs the client on these steps while the events are served; its output.
    QJsonArray run(QJsonArray steps, bool connect = true)
    {
        if (connect)
            steps.prepend(QJsonObject{{"op", "connect"}, {"name", "Main"}});
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(NUBRIX_TEST_DATA "/../core/copydata_client.py"), main->CommandServer->SocketPath(),
                 QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact))});
        // The command server runs in this process, so its events have to be served while the
        // client works. A blocking wait for the process would leave the client without answers.
        QEventLoop loop;
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        // Ends the wait after a minute if the client hangs. The timer is bound to the loop, so it
        // is dropped when the client finishes first.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        QJsonArray out = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
        // The answer to the connect step added above is removed again, so out[n] belongs to the
        // n-th step of the caller.
        if (connect && !out.isEmpty())
            out.removeFirst();
        return out;
    }
    // Runs a single command over a connection of its own and returns the object with its result
    // and replies.
    QJsonObject one(const QJsonObject& step) { return run(QJsonArray{step}).at(0).toObject(); }
    QString item(InputWindow* w, int n) { return w->Items[std::size_t(n)]->text(); }
    InputWindow* a = nullptr;
    InputWindow* edit = nullptr;
};

} // namespace

TEST(CopyDataRules, WordsTextsAndLines)
{
    // The low bits are the command, 0x20 asks to append and 0x40 to prepend: 0x21 is command 1
    // with append, and 0x4E is command 14 with prepend.
    const auto c = DecodeCopyDataWord(0x21 | cfShowWindow);
    EXPECT_EQ(c.Command, 1);
    EXPECT_TRUE(c.Append);
    EXPECT_EQ(c.Flags, std::uint32_t(cfShowWindow));
    EXPECT_EQ(DecodeCopyDataWord(0x4E).Command, 14);
    EXPECT_TRUE(DecodeCopyDataWord(0x4E).Prepend);
    // 115 is 0x73, that is 0x40 + 0x20 + 19. Decoded like the small numbers it would turn into
    // command 19 with both modifiers.
    EXPECT_EQ(DecodeCopyDataWord(115).Command, 115); // no modifier bits from 100 on
    // Long texts are cut at 1027 bytes, and a zero byte inside ends the text early.
    EXPECT_EQ(CopyDataText(std::string(2000, 'x')).size(), 1027u);
    EXPECT_EQ(CopyDataText(std::string("ab\0cd", 5)), "ab");
    // CR LF and a single LF both end a line, and empty lines are kept. The QSO texts depend on
    // that, as each item is found by its line number.
    EXPECT_EQ(SplitLines("a\r\n\r\nb\nc"), (std::vector<std::string>{"a", "", "b", "c"}));
    // A blank old remark is replaced, not joined, so no blank is left in front of the new text.
    EXPECT_EQ(JoinRemarks("  ", "new", false), "new");
    EXPECT_EQ(JoinRemarks("old", "new", false), "old new");
    EXPECT_EQ(JoinRemarks("old", "new", true), "new old");
    // A box can be named by its digit or by the byte of that value; anything else gives 0, no box.
    const struct {
        const char* text;
        int box;
    } boxes[] = {{"1", 1}, {"\x01", 1}, {"2", 2}, {"\x03", 3}, {"x", 0}, {"", 0}};
    for (const auto& b : boxes)
        EXPECT_EQ(CheckBoxOf(b.text), b.box) << b.text;
    // A number of 0, one behind the last record and an empty text all mean the last record.
    EXPECT_EQ(RecordNumberFor("2", 3), 2);
    EXPECT_EQ(RecordNumberFor("0", 3), 3);
    EXPECT_EQ(RecordNumberFor("99999", 3), 3);
    EXPECT_EQ(RecordNumberFor("", 3), 3);
    // A label without a number and one with the number 0 both give an empty text.
    EXPECT_EQ(NumberFromLabel("No123"), "123");
    EXPECT_EQ(NumberFromLabel("No0"), "");
    EXPECT_EQ(NumberFromLabel("ｺｰﾙ"), "");
}

TEST(CopyDataSocket, OwnerOnlyAndOnePerDataFolder)
{
    // The server's name is derived from the data folder, so two folders get two servers. A final
    // slash must not make a second name for the same folder.
    EXPECT_NE(CopyDataServerName("/a/data"), CopyDataServerName("/b/data"));
    EXPECT_EQ(CopyDataServerName("/a/data"), CopyDataServerName("/a/data/"));
    CopyDataServer server;
    ASSERT_TRUE(server.Listen(QStringLiteral("test-owner-only")));
    struct stat st { };
    // The mask keeps the permission bits and drops the file type. The socket is open to its owner
    // alone, and so is the folder that holds it.
    ASSERT_EQ(::stat(QFile::encodeName(server.SocketPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(CopyDataFolder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Nobody on a name: the client says so at once.
    EXPECT_FALSE(SendCopyData(QStringLiteral("nobody-listens"), "X", 1, "a").has_value());
}

TEST_F(CopyDataTest, FieldsAreSetCutJoinedAndAskedFor)
{
    const QJsonArray out = run({
        cmd(1, QStringLiteral("JA1ABC")),
        cmd(4, QStringLiteral("59999")),
        cmd(13, QStringLiteral("hello")),
        cmd(13 | 0x20, QStringLiteral("world")),
        cmd(13 | 0x40, QStringLiteral("first")),
        cmd(14 | 0x20, QStringLiteral("alone")),
        cmd(6 | 0x20, QStringLiteral("7.026")), // below 13 the modifier just sets
        cmd(101),
        cmd(113),
        cmd(0, QStringLiteral("JA1XYZ")),
        cmd(999),
    });
    ASSERT_EQ(out.size(), 11);
    // The result of a command is the handle of the window that took it, here LOG A.
    EXPECT_EQ(out[0].toObject()["result"].toDouble(), double(MainWindow::HandleOfWindow(0)));
    // The report field holds three characters, so "59999" is cut to "599".
    EXPECT_EQ(item(a, ItHis), QStringLiteral("599"));
    // Command 13 sets "hello", then 0x20 adds "world" behind it and 0x40 puts "first" in front,
    // each joined by one blank.
    EXPECT_EQ(item(a, ItRemarks1), QStringLiteral("first hello world"));
    EXPECT_EQ(item(a, ItRemarks2), QStringLiteral("alone"));
    EXPECT_EQ(item(a, ItFreq), QStringLiteral("7.026"));
    // From 101 on, a command asks for the item its number less 100 would set: 101 the callsign,
    // 113 the first remarks. A reply is a triple of word, sender's handle and text.
    const QJsonArray ask = out[7].toObject()["replies"].toArray();
    ASSERT_EQ(ask.size(), 1);
    EXPECT_EQ(ask[0].toArray()[0].toInt(), 1); // the callsign is not blank
    // The text travels with its terminating zero, which is part of the comparison.
    EXPECT_EQ(ask[0].toArray()[2].toString(), QStringLiteral("JA1ABC") + QChar(0));
    EXPECT_EQ(out[8].toObject()["replies"].toArray()[0].toArray()[2].toString(),
              QStringLiteral("first hello world") + QChar(0));
    // Command 0 sets the callsign as command 1 does. It replaces JA1ABC here after the question
    // above was already answered.
    EXPECT_EQ(item(a, ItCall), QStringLiteral("JA1XYZ"));
    // An unknown command number is answered with 0, so the client is not left waiting.
    EXPECT_EQ(out[10].toObject()["result"].toDouble(), 0.0);
}

TEST_F(CopyDataTest, AQsoTextFillsTheWindowAndComesBack)
{
    // One item per line in a fixed order, with an empty first line and the sum of the flags as a
    // decimal number at the end. A missing or extra line would shift the items behind it.
    const QString list =
        QStringLiteral("\r\nJA2QQ\r\n24/06/02\r\n10:20\r\n589\r\n599\r\n14.074\r\nFT8\r\n100101\r\nPM95\r\n\r\nJiro\r\n"
                       "Nagoya\r\nr1\r\nr2\r\n%1")
            .arg(kFlagCq | kFlagFree2);
    // An empty line leaves its item as it is (the QSL route keeps its default).
    const QJsonArray out = run({cmd(15, list), cmd(115), cmd(16), cmd(101)});
    ASSERT_EQ(out.size(), 4);
    const QString back = out[1].toObject()["replies"].toArray()[0].toArray()[2].toString();
    // The same text as sent but for the empty QSL line, which comes back as the "J" the window
    // already had.
    const std::string expected =
        (QStringLiteral("\r\nJA2QQ\r\n24/06/02\r\n10:20\r\n589\r\n599\r\n14.074\r\nFT8\r\n100101\r\n"
                        "PM95\r\nJ\r\nJiro\r\nNagoya\r\nr1\r\nr2\r\n%1")
             .arg(kFlagCq | kFlagFree2) +
         QChar(0))
            .toStdString();
    EXPECT_EQ(back.toStdString(), expected);
    // After the clear the callsign is blank: the reply's word says so.
    EXPECT_EQ(out[3].toObject()["replies"].toArray()[0].toArray()[0].toInt(), 0);
    EXPECT_TRUE(item(a, ItCall).isEmpty());
}

TEST_F(CopyDataTest, SaveWithTheConfirmForcedAndTheRecordReadBack)
{
    // KSet13 is the setting that asks before a save. The flags override it for a single command,
    // so both directions are tried and the setting must be unchanged after each.
    TheEnvSettings.KSet13 = false;
    const QString list =
        QStringLiteral("\r\nJA3SAVE\r\n24/06/"
                       "01\r\n12:34J\r\n599\r\n599\r\n7.026\r\nCW\r\n1001\r\nPM95\r\n\r\nSaburo\r\nKyoto\r\n\r\n\r\n0");
    {
        // The answer has to be queued before run(), as the question comes up while run() serves
        // the events.
        ModalScript script;
        script.box(QMessageBox::No);
        // Enter in the callsign field starts a QSO, as a client does it.
        run({cmd(1 | cfPressEnter, QStringLiteral("JA3SAVE")), cmd(15, list), cmd(18 | cfConfirmSaveOn)});
        // The answer No keeps the log at its three records. The check of the boxes below proves
        // that the question was really asked.
        EXPECT_EQ(LOG.RecordCount(), 3);
        EXPECT_FALSE(TheEnvSettings.KSet13);
        EXPECT_FALSE(script.boxes.isEmpty());
    }
    TheEnvSettings.KSet13 = true;
    // Now the setting is on and the flag turns the question off, so no answer is prepared. The
    // record number 99999 then reads the last record, the one just saved.
    const QJsonArray out = run({cmd(1 | cfPressEnter, QStringLiteral("JA3SAVE")), cmd(15, list),
                                cmd(18 | cfConfirmSaveOff), cmd(119, QStringLiteral("99999")), cmd(116)});
    EXPECT_TRUE(TheEnvSettings.KSet13);
    TheEnvSettings.KSet13 = false;
    ASSERT_EQ(LOG.RecordCount(), 4);
    // Command 119 puts the record's number on the first line, where the window's own text has an
    // empty one.
    const QString read = out[3].toObject()["replies"].toArray()[0].toArray()[2].toString();
    EXPECT_TRUE(read.startsWith(QStringLiteral("4\r\nJA3SAVE\r\n24/06/01\r\n12:34J\r\n599\r\n599\r\n7.026\r\nCW\r\n")))
        << read.toStdString();
    // A record that was read back ends with a line break after the flags, unlike the window's text
    // from command 115.
    EXPECT_TRUE(read.endsWith(QStringLiteral("Saburo\r\nKyoto\r\n\r\n\r\n0\r\n") + QChar(0))) << read.toStdString();
    // Command 116 tells the number of records and the path of the open data file.
    EXPECT_EQ(out[4].toObject()["replies"].toArray()[0].toArray()[2].toString(),
              QStringLiteral("Count=4\r\nQDB=%1\r\n").arg(QString::fromLocal8Bit(LOG.QsoPath)) + QChar(0));
}

TEST_F(CopyDataTest, CheckBoxesRecordsAndTheViewer)
{
    // "x" names no box and must change nothing. Command 20 loads the record with the given number
    // into the edit window, and command 100 then answers that number.
    const QJsonArray out =
        run({cmd(25, QStringLiteral("1")), cmd(25, QStringLiteral("3")), cmd(25, QStringLiteral("x")),
             cmd(26, QStringLiteral("3")), cmd(20, QStringLiteral("2")), cmd(100), cmd(118)});
    EXPECT_TRUE(a->CQchk->isChecked());
    EXPECT_TRUE(a->DxChk->isChecked());
    EXPECT_FALSE(a->Check2->isChecked());
    EXPECT_EQ(edit->EditRecordNo, 2);
    EXPECT_EQ(out[5].toObject()["replies"].toArray()[0].toArray()[2].toString(), QStringLiteral("2") + QChar(0));
    const QString viewer = out[6].toObject()["replies"].toArray()[0].toArray()[2].toString();
    // The expected record is taken from the current grid row through the model, so the check holds
    // for either sort order.
    EXPECT_TRUE(
        viewer.startsWith(QStringLiteral("%1\r\nJA1").arg(main->VwrModel->RecordOfGridRow(main->VwrGrid1->Row()))));
}

TEST_F(CopyDataTest, CloseAndReopenPairUpAndSuspendCommands)
{
    // Command 27 closes the log and suspends the commands, and 28 opens it again. JA9NO is sent in
    // between and must get lost; JA9YES comes after the reopening and must arrive.
    const QJsonArray out = run({cmd(27), cmd(1, QStringLiteral("JA9NO")), cmd(119, QStringLiteral("1")), cmd(118),
                                cmd(116), cmd(28), cmd(1, QStringLiteral("JA9YES")), cmd(119, QStringLiteral("1"))});
    ASSERT_EQ(out.size(), 8);
    EXPECT_TRUE(main->LogOpen());
    // Each close adds to the count and each reopen takes from it, so it has to be back at 0, or
    // later commands would still be refused.
    EXPECT_EQ(CopyDataSuspendCount, 0);
    EXPECT_EQ(item(a, ItCall), QStringLiteral("JA9YES"));
    // While closed: nothing read, the data file still answered.
    EXPECT_TRUE(out[2].toObject()["replies"].toArray().isEmpty());
    EXPECT_TRUE(out[3].toObject()["replies"].toArray().isEmpty());
    EXPECT_TRUE(out[4].toObject()["replies"].toArray()[0].toArray()[2].toString().startsWith(QStringLiteral("Count=")));
    EXPECT_FALSE(out[7].toObject()["replies"].toArray().isEmpty());
    // A suspended log takes commands with an edit-window flag.
    run({cmd(27), cmd(1 | cfEditWindowDirect, QStringLiteral("JA9DIR")), cmd(28 | cfEditWindowDirect)});
    // The edit window is not the active one here, so in spite of its flag the text goes to LOG A.
    EXPECT_EQ(item(a, ItCall), QStringLiteral("JA9DIR"));
    EXPECT_TRUE(main->LogOpen());
    EXPECT_EQ(CopyDataSuspendCount, 0);
}

TEST_F(CopyDataTest, TheEditWindowIsAskedFor)
{
    // The edit-window flags decide something only while that window is the active one, so it is
    // made active first.
    main->ActiveInputNo = kEditWindowNo;
    {
        ModalScript script;
        script.box(QMessageBox::Cancel);
        // With the ask flag the user decides. Cancel gives the client a result of 0, and the item
        // stays as it was.
        const QJsonObject r = one(cmd(12 | cfEditWindowAsk, QStringLiteral("Osaka")));
        EXPECT_EQ(r["result"].toDouble(), 0.0);
        // Comparing the whole list proves that exactly one question came up, with this text.
        EXPECT_EQ(script.boxes, QStringList{QStringLiteral("修正ウインドウにデータが送られます。")});
        EXPECT_NE(item(edit, ItQTH), QStringLiteral("Osaka"));
    }
    {
        ModalScript script;
        script.box(QMessageBox::Ok);
        const QJsonObject r = one(cmd(12 | cfEditWindowAsk, QStringLiteral("Osaka")));
        // After OK the result is the edit window's handle, which tells the client where its text
        // went.
        EXPECT_EQ(r["result"].toDouble(), double(MainWindow::HandleOfWindow(kEditWindowNo)));
        EXPECT_EQ(item(edit, ItQTH), QStringLiteral("Osaka"));
    }
    // The edit window's callsign never changes by a QSO text.
    const QString before = item(edit, ItCall);
    one(cmd(15 | cfEditWindowDirect, QStringLiteral("\r\nJA8NEW\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nName8")));
    EXPECT_EQ(item(edit, ItCall), before);
    // The name is the twelfth line, behind ten line breaks after the callsign. The text may end
    // there; the items after it need no lines.
    EXPECT_EQ(item(edit, ItName), QStringLiteral("Name8"));
    // Without a flag the edit window is not a target: LOG A is.
    one(cmd(11, QStringLiteral("ToA")));
    EXPECT_EQ(item(a, ItName), QStringLiteral("ToA"));
    // Sets the active window back to LOG A for whatever runs after this test.
    main->ActiveInputNo = 0;
}

TEST_F(CopyDataTest, RepliesGoToTheNamedClientElseTheSender)
{
    // The first step connects a second client, and its answer takes index 0. The commands
    // themselves are sent by Main, the client run() connects.
    const QJsonArray out = run({
        QJsonObject{{"op", "connect"}, {"name", "Other"}},
        cmd(1, QStringLiteral("JA1NAME")),
        cmd(101, QStringLiteral("Other")),
        QJsonObject{{"op", "read"}, {"client", "Other"}},
        cmd(101, QStringLiteral("Absent")),
        cmd(101 | cfReplyFromMain),
    });
    ASSERT_EQ(out.size(), 6);
    // Main asked, but named Other as the receiver, so Main gets the result without a reply. The
    // read step then finds the reply at Other.
    EXPECT_TRUE(out[2].toObject()["replies"].toArray().isEmpty());
    // A read step returns the bare triple, not an object with a list of replies.
    EXPECT_EQ(out[3].toArray()[2].toString(), QStringLiteral("JA1NAME") + QChar(0));
    EXPECT_EQ(out[3].toArray()[1].toDouble(), double(MainWindow::HandleOfWindow(0)));
    // No client is called Absent, so the reply goes back to the one that asked.
    EXPECT_EQ(out[4].toObject()["replies"].toArray().size(), 1);
    // The flag puts the main window's handle in place of LOG A's, both in the reply and in the
    // result.
    EXPECT_EQ(out[5].toObject()["replies"].toArray()[0].toArray()[1].toDouble(), double(MainWindow::MainHandle));
    EXPECT_EQ(out[5].toObject()["result"].toDouble(), double(MainWindow::MainHandle));
}

TEST_F(CopyDataTest, HostileClientsHarmNothing)
{
    // A frame is a word and a length, both 32 bits with the low byte first, then the data. The
    // first one is command 1 with four bytes, sent before any hello. The third is a hello with a
    // name of one letter, followed by a command that announces 0x64, that is 100 bytes, and sends
    // none.
    const QJsonArray out = run({
        QJsonObject{{"op", "raw"}, {"hex", "010000000400000041424344"}}, // a command before naming itself
        QJsonObject{{"op", "raw"}, {"hex", "ffffffff00002000"}}, // a hello of 2 MiB
        QJsonObject{{"op", "raw"}, {"hex", "ffffffff01000000410100000064000000"}, {"hangup", true}}, // cut mid-frame
        QJsonObject{{"op", "raw"}, {"hex", "feffffff00000000"}}, // a result from a client
        cmd(1, QStringLiteral("JA1OK")),
        cmd(116),
        QJsonObject{{"op", "burst"}, {"word", 12}, {"text", "Q"}, {"count", 2000}},
    });
    ASSERT_EQ(out.size(), 7);
    EXPECT_TRUE(out[0].toBool());
    EXPECT_TRUE(out[1].toBool());
    EXPECT_TRUE(out[3].toBool());
    // The normal command after the bad frames still works, so the server has kept serving its
    // other clients.
    EXPECT_EQ(item(a, ItCall), QStringLiteral("JA1OK"));
    EXPECT_EQ(out[6].toInt(), 2000);
    // The burst numbers its texts from 0, so the last of 2000 is Q1999. Finding it in the field
    // shows that the commands were taken in their order up to the end.
    EXPECT_EQ(item(a, ItQTH), QStringLiteral("Q1999"));
    EXPECT_TRUE(main->LogOpen());
    EXPECT_EQ(LOG.RecordCount(), 3);
}

TEST_F(CopyDataTest, TheCompanionTakesARecordWhenItListens)
{
    // No companion: the QSL column opens the edit window.
    main->VwrGrid1DblClick(2, 10);
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->EditRecordNo, 2);
    // Closed again so that the check after the second double click can tell whether the window was
    // opened anew.
    edit->close();
    // A companion in Python: takes one record and answers with its handle.
    QProcess companion;
    // The script speaks the raw protocol: it answers the hello with 5 and the record with 77 as
    // its handles, then prints the sender's name, the command word and the text in hex.
    companion.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"), QStringLiteral(R"(
import os, socket, struct, sys
path = sys.argv[1]
if os.path.exists(path): os.unlink(path)
s = socket.socket(socket.AF_UNIX); s.bind(path); s.listen(1)
print('ready', flush=True)
c, _ = s.accept(); buf = b''
def read():
    global buf
    while True:
        if len(buf) >= 8:
            w, n = struct.unpack_from('<II', buf)
            if len(buf) >= 8 + n:
                d = buf[8:8 + n]; buf = buf[8 + n:]; return w, d
        buf += c.recv(65536)
w, name = read(); c.sendall(struct.pack('<IIQ', 0xFFFFFFFF, 8, 5))
w, text = read(); c.sendall(struct.pack('<IIQ', 0xFFFFFFFE, 8, 77))
print(name.decode(), w, text.hex(), flush=True)
os.unlink(path)
)"),
                     CopyDataSocketPath(QStringLiteral("TZvmlQSL"))});
    ASSERT_TRUE(companion.waitForReadyRead(20000));
    // The script prints this after it listens on its socket. A double click before that would find
    // no companion and open the edit window.
    ASSERT_EQ(companion.readLine().trimmed(), QByteArray("ready"));
    main->VwrGrid1DblClick(2, 10);
    EXPECT_FALSE(edit->isVisible());
    ASSERT_TRUE(companion.waitForFinished(20000));
    // The three printed parts have no blanks inside, as the text is in hex, so a split at blanks
    // is enough.
    const QList<QByteArray> parts = companion.readAllStandardOutput().trimmed().split(' ');
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], QByteArray("TZvkin"));
    // The record is sent under 115, the same word that asks for a window's QSO text.
    EXPECT_EQ(parts[1], QByteArray("115"));
    const QByteArray text = QByteArray::fromHex(parts[2]);
    EXPECT_TRUE(text.endsWith(QByteArray("\0", 1)));
    // The terminating zero is taken off first. Splitting at LF leaves a CR on the lines, which the
    // trimming below removes.
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    ASSERT_EQ(lines.size(), 15);
    // The first line carries -999 where a record read by command 119 has its number. The next two
    // are the callsign and date of record 2.
    EXPECT_EQ(lines[0].trimmed(), QByteArray("-999"));
    EXPECT_EQ(lines[1].trimmed(), QByteArray("JA1BB"));
    EXPECT_EQ(lines[2].trimmed(), QByteArray("24/05/01"));
}

// Commands 22-24 key the rig of the window they name, through the port the
// program opened at its start (a CI-V transceiver on a pty).
TEST_F(CopyDataTest, PttCommandsKeyTheRigOfTheWindow)
{
    QTemporaryDir com;
    // The program looks for its COM ports in this folder, so the variable has to be set before
    // start().
    qputenv("NUBRIX_COM_DIR", com.path().toLocal8Bit());
    // Two connected pseudo terminals: the program opens the COM5 end and the simulated rig answers
    // at the far one.
    ratest::SocatPair pair(com.filePath(QStringLiteral("COM5")), com.filePath(QStringLiteral("far5")));
    ASSERT_TRUE(pair.ready());
    // 0x94 is 148, the number written as LOG A's rig below. The two have to agree for the rig to
    // answer.
    ratest::CivSim sim(0x94);
    ratest::SimRunner runner(pair.far(), sim);
    // Restarted with LOG A on a CI-V rig at COM5.
    main.reset();
    setting("RigCom", "Use", "2");
    setting("RigCom", "SrCom", "5");
    {
        // The store lives in a block of its own, so it is gone before start() reads the settings.
        // The program is not running while they are written.
        SettingsStore input(dir("prog/Nubrixw2.ini"), false);
        input.WriteString("A_NUBRIX", "Rig", "148");
        input.WriteString("A_NUBRIX", "Trans", "1");
    }
    start();
    // The simulator works on another thread, so its state is read under its lock.
    const auto keyed = [&] {
        std::lock_guard<std::mutex> g(sim.m);
        return sim.s.ptt;
    };
    ASSERT_FALSE(keyed());
    // Command 23 keys the rig, 24 releases it and 22 switches to the other state, which is why 22
    // is sent twice below. The rig follows through the serial line with a delay, so each state is
    // waited for.
    run({cmd(23)});
    EXPECT_TRUE(ratest::waitFor(keyed));
    run({cmd(24)});
    EXPECT_TRUE(ratest::waitFor([&] { return !keyed(); }));
    run({cmd(22)});
    EXPECT_TRUE(ratest::waitFor(keyed));
    run({cmd(22)});
    EXPECT_TRUE(ratest::waitFor([&] { return !keyed(); }));
    // The program goes first, while the pseudo terminals and the simulator it talks to still
    // exist; they end with this function.
    main.reset();
    qunsetenv("NUBRIX_COM_DIR");
}

// Command 19 is the Code field's action: the area-code entry opens on the
// code the window holds; without a code it only moves on.
TEST_F(CopyDataTest, CodeEntryOpensTheAreaCodeEntryOnTheWindowsCode)
{
    std::vector<std::pair<std::string, int>> calls;
    // The entry dialog is a replaceable function. This one notes the code and kind it was opened
    // with and returns at once, so no dialog waits for input.
    InputWindow::InputJccCode = [&](const std::string& start, int kind, std::string&, const std::string&, int) {
        calls.emplace_back(start, kind);
        return 1;
    };
    // The item number serves as the command that sets the item, so ItCode fills the Code field
    // before command 19 acts on it.
    run({cmd(ItCode, QStringLiteral("1001")), cmd(19)});
    run({cmd(ItCode, QString()), cmd(19)});
    // The function refers to the local list of calls, so it must be taken out before this test
    // ends.
    InputWindow::InputJccCode = nullptr;
    // Two commands but one call: the second found an empty code and did not open the entry.
    ASSERT_EQ(calls.size(), 1u);
    // The code is passed padded with blanks to six characters.
    EXPECT_EQ(calls[0].first, "1001  ");
    EXPECT_EQ(calls[0].second, 34);
}
