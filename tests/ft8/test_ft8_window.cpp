// The FT8 link window offscreen: a real decode file in a temporary folder,
// the program's side given by a small host, Replies on loopback.
#include "ft8/Ft8Window.h"
#include "ft8/Ft8Files.h"
#include "platform/ForeignWindow.h"

#include "support/Wait.h"

#include <QDataStream>
#include <QFile>
#include <QNetworkDatagram>
#include <QTableView>
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QMessageBox>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace nubrix;

namespace {

// Stands in for the program behind the window. Answers come from plain containers that a test
// fills beforehand, and what the window hands over is collected in others that the test reads
// afterwards. The fixture declares it before the window, so the window is destroyed first and
// doesn't outlive the host it was given.
class Host : public Ft8Host {
public:
    std::map<std::string, std::string> values;
    // The tests use calls padded with blanks to twelve characters as keys, so "K1ABC" is stored
    // under "K1ABC" and seven blanks. An unpadded key would be a different entry.
    std::map<std::string, std::vector<Ft8Qso>> log; // key -> QSOs newest first
    std::map<std::string, std::string> marks;
    std::vector<std::string> handed;
    bool paused = false;
    int focus = 0;

    std::string ReadString(std::string_view ident, std::string_view def) override
    {
        // A setting no test has filled gives back the window's own default. Written settings go
        // into the same map, so a test can read there what the window saved on closing.
        auto it = values.find(std::string(ident));
        return it == values.end() ? std::string(def) : it->second;
    }
    void WriteString(std::string_view ident, std::string_view value) override { values[std::string(ident)] = value; }
    std::string OwnCall() override { return "JA1ZZZ"; }
    bool Paused() override { return paused; }
    // Empty means that the log can't say whether it has changed. The last test of this file
    // expects a fresh walk at each refresh in that case.
    std::optional<std::string> stamp;
    std::map<std::string, int> walks;
    std::optional<std::string> LogStamp() override { return stamp; }
    void Before(const std::string& key, int, const std::function<bool(const Ft8Qso&)>& visit) override
    {
        // Counted before the QSOs are visited, so a walk over an empty log counts too. A visitor
        // that returns false ends the walk early.
        ++walks[key];
        for (const auto& q : log[key])
            if (!visit(q))
                break;
    }
    std::string UserMarks(const std::string& key) override { return marks[key]; }
    void HandCall(const std::string& call) override { handed.push_back(call); }
    void FocusInput() override { ++focus; }
    std::vector<std::pair<WsjtxLogQso, int>> transfers;
    bool acceptTransfer = true;
    bool TransferQso(const WsjtxLogQso& q, int choice) override
    {
        // A refusal records nothing, so a test can tell a QSO that was offered and refused from
        // one that was taken.
        if (!acceptTransfer)
            return false;
        transfers.emplace_back(q, choice);
        return true;
    }
};

// Builds a decode line with the six-digit date. The frequency is set right-aligned in ten columns:
// "7.074" gets five blanks in front. It must not be longer than ten characters, because the
// unsigned subtraction would wrap to a huge count.
std::string six(const std::string& report, const std::string& message, const std::string& freq = "7.074")
{
    std::string f = std::string(10 - freq.size(), ' ') + freq;
    return "231015_123445" + f + " Rx FT8    " + report + " " + message + "\n";
}

// Gives each test its own folder, host and window. Rows counts from 0 while SelectRow, SelectedRow
// and RowAt count from 1, so row 900 is Rows[899]; the grid's model counts from 0 again.
struct Window : ::testing::Test {
    QTemporaryDir dir;
    Host host;
    std::unique_ptr<Ft8Window> win;
    QString allTxt() const { return dir.filePath("ALL.TXT"); }
    // Replaces the whole file. A failed ASSERT leaves this helper but not the test that called it.
    // The file is closed on return, so the bytes are on disk before the next tick.
    void write(const std::string& text)
    {
        QFile f(allTxt());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    // Leaves a shown window whose rows are already filled, without a tick. A test may call it
    // again: the new window is then built while the old one still exists, and the old one goes
    // afterwards.
    void open(const std::string& text)
    {
        write(text);
        // The setting names the file as Windows did; the file on disk is upper case.
        host.values["AllTxt"] = dir.filePath("All.txt").toStdString();
        // With this value the tests work without a socket, and a double-click acts as Enter. A
        // test that needs UDP sets a real port and builds the window itself.
        host.values["UDPport"] = "0";
        win = std::make_unique<Ft8Window>(host);
        win->resize(900, 400);
        win->show();
    }
    // The newest decode as long as the order is ascending. In descending order the newest is
    // RowAt(1) instead.
    const std::string& last() const { return win->Rows.back(); }
};

} // namespace

TEST_F(Window, RowsWithBeforeAndUserMarks)
{
    host.log["K1ABC       "] = {{"7.074", "FT8", "24/02/01", 'J'}, {"14.074", "FT8", "24/01/01", ' '}};
    // The leading comma belongs to the mark: it separates the mark from the Before text in the
    // finished row. A station without marks gets a row that ends right after the Before field.
    host.marks["K1ABC       "] = ",user/V";
    open(six("-10  0.1 1234", "CQ K1ABC FN42") + six("  5 -0.3 1500", "JA1ZZZ PJ4/JA9XYZ R-10"));
    EXPECT_EQ(win->windowTitle(), QString::fromUtf8("ＪＴ-Zad'o ～ ") + dir.filePath("All.txt"));
    // The row count is fixed. Two decodes take Rows[898] and Rows[899], and the places before them
    // hold filler rows of four commas, that is five empty fields.
    ASSERT_EQ(win->Rows.size(), 900u);
    EXPECT_EQ(win->Rows[896], ",,,,");
    // The Before text takes the whole megahertz and the mode of each QSO, newest first: 7.074 with
    // FT8 becomes "7FT8 " and 14.074 becomes "14FT8 ". The QSL mark J stays hidden in this band
    // state.
    EXPECT_EQ(win->Rows[898], "231015_123445,\"-10  0.1 1234\",\"CQ K1ABC FN42\",7FT8 14FT8 ,user/V");
    EXPECT_EQ(last(), "231015_123445,\"  5 -0.3 1500\",\"JA1ZZZ PJ4/JA9XYZ R-10\",");
    EXPECT_EQ(win->SelectedRow(), 900);
    auto* model = win->FtGrid1->model();
    // The model's columns lie one to the right of the row's fields: the message is field 2 of the
    // row and column 3 of the grid.
    EXPECT_EQ(model->data(model->index(898, 3)).toString(), "CQ K1ABC FN42");
    EXPECT_EQ(model->data(model->index(898, 4)).toString(), "7FT8 14FT8 ");
    EXPECT_EQ(model->data(model->index(898, 5)).toString(), "user/V");

    // Band state 1: only this band's QSOs, with the QSL mark.
    win->BandN1Click();
    EXPECT_EQ(win->Rows[898], "231015_123445,\"-10  0.1 1234\",\"CQ K1ABC FN42\",7FT8(J) ,user/V");
    // The button takes its caption from the band of the decodes. The 14 MHz QSO has dropped out of
    // the Before text because it isn't on that band.
    EXPECT_EQ(win->BandN1->text(), "7.074(&N)");
}

TEST_F(Window, ReadsOnlyTheTailOfALongFile)
{
    // 66,590 bytes are read whole; one more and the cut first line goes.
    // Long lines, so that the whole tail fits in the 900 rows.
    const std::string body = six("-10  0.1 1234", "CQ K1ABC FN42" + std::string(150, ' '));
    // The first turn builds a file of exactly the tail's size, the second one byte more. A read
    // that starts one byte late lands inside the first line, which can then no longer be shown.
    for (std::size_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        std::string first = six("-20  0.1  900", "CQ JA1AAA PM95");
        std::string text;
        // Leaves room for the first line, so the subtraction below can't go under zero. With
        // 212-byte body lines and a 63-byte first line the loop ends at 313 copies, or 66,356
        // bytes. Normal 62-byte lines would make over a thousand rows and push the first line out
        // in both turns.
        while (text.size() + body.size() + first.size() <= kDecodeTail)
            text += body;
        // Blanks go in before the line end, so the file reaches its exact size and the padding
        // stays part of the first line. Here that is 171 blanks, plus the extra byte: 66,356 + 63
        // + 171 = 66,590.
        first.insert(first.size() - 1, kDecodeTail - text.size() - first.size() + extra, ' ');
        text = first + text;
        ASSERT_EQ(text.size(), kDecodeTail + extra);
        open(text);
        const bool firstShown = std::any_of(win->Rows.begin(), win->Rows.end(),
                                            [](const std::string& r) { return r.find("JA1AAA") != std::string::npos; });
        EXPECT_EQ(firstShown, extra == 0);
    }
}

TEST_F(Window, SmallUnchangedOrVanishedFilesLeaveTheGrid)
{
    open(six("-10  0.1 1234", "CQ K1ABC FN42"));
    const auto rows = win->Rows;
    // Same size, other bytes: not read again.
    write(six("-10  0.1 1234", "CQ K9ABC FN42"));
    win->Timer1Timer();
    EXPECT_EQ(win->Rows, rows);
    // Five bytes hold no whole decode line. The size has changed, yet the grid must keep its rows
    // instead of going blank.
    write("short");
    win->Timer1Timer();
    EXPECT_EQ(win->Rows, rows);
    QFile::remove(allTxt());
    win->Timer1Timer();
    EXPECT_EQ(win->Rows, rows);
}

TEST_F(Window, PausedWhileTheLogIsBusy)
{
    open(six("-10  0.1 1234", "CQ K1ABC FN42"));
    host.paused = true;
    const auto rows = win->Rows;
    write(six("-10  0.1 1234", "CQ K1ABC FN42") + six("-11  0.1 1234", "CQ K2ABC FN42"));
    win->Timer1Timer();
    // isVisible on a child is true only while its window is shown too, which open has seen to.
    EXPECT_TRUE(win->Panel1->isVisible());
    EXPECT_EQ(win->Panel1->text(), QString::fromUtf8("ＪＴ-Zad'o 停止中..."));
    EXPECT_EQ(win->Rows, rows);
    // The key handler is called directly while paused. The selected row names a station, so an
    // empty list shows that the pause itself stops the handing over.
    win->FtGrid1KeyPress(Qt::Key_Return);
    EXPECT_TRUE(host.handed.empty());
    host.paused = false;
    // The line added during the pause isn't lost: the first tick afterwards reads it, because the
    // paused tick didn't count the file as read.
    win->Timer1Timer();
    EXPECT_FALSE(win->Panel1->isVisible());
    EXPECT_NE(last().find("K2ABC"), std::string::npos);
}

TEST_F(Window, EnterHandsTheStationOver)
{
    open(six("-10  0.1 1234", "CQ DX K1ABC FN42") + six("-10  0.1 1234", "JA1ZZZ <...> -10"));
    QTest::keyClick(win->FtGrid1, Qt::Key_Return);
    EXPECT_EQ(host.handed, std::vector<std::string>{}); // a hashed call names no station
    // Row 899 is the CQ. The "DX" after CQ is a direction and not a station, so K1ABC is the call
    // handed over.
    win->SelectRow(899);
    QTest::keyClick(win->FtGrid1, Qt::Key_Return);
    EXPECT_EQ(host.handed, std::vector<std::string>{"K1ABC"});
    QTest::keyClick(win->FtGrid1, Qt::Key_Escape);
    EXPECT_EQ(host.focus, 1);
    // Without UDP a double-click acts as Enter.
    win->FtGrid1DblClick();
    EXPECT_EQ(host.handed.size(), 2u);
}

TEST_F(Window, TogglesAndStations)
{
    open(six("-10  0.1 1234", "CQ K1ABC FN42") + six("-10  0.1  800", "K1ABC JA1ZZZ/P PM95"));
    // The CQ filter hides the newer line, the one from the portable station, so the older CQ moves
    // down to the last row.
    win->ToggleCq();
    EXPECT_EQ(win->CQ3->text(), "CQ(&C)");
    EXPECT_NE(last().find("CQ K1ABC"), std::string::npos);
    win->ToggleCq();
    win->TogglePortable();
    EXPECT_NE(last().find("JA1ZZZ/P"), std::string::npos);
    EXPECT_EQ(win->Rows[897], ",,,,");
    win->TogglePortable();
    win->SelectRow(899);
    // Takes the audio frequency of the selected row, 1234, as filter and as caption. The decode at
    // 800 disappears, which makes the CQ the last row. A second click lifts the filter and brings
    // the plain caption back.
    win->FreQ1Click();
    EXPECT_EQ(win->FreQ1->text(), "1234(&Q)");
    EXPECT_NE(last().find("CQ K1ABC"), std::string::npos);
    win->FreQ1Click();
    EXPECT_EQ(win->FreQ1->text(), "Freq(&Q)");
    win->SelectRow(900);
    // The first argument picks the second slot instead of the first, the other one clears the
    // slot. The station is the sender, the second call in "K1ABC JA1ZZZ/P PM95".
    win->N1Click(false, false);
    EXPECT_EQ(win->Station1, "JA1ZZZ/P");
    win->N1Click(true, false);
    EXPECT_EQ(win->Station2, "JA1ZZZ/P");
    // "Check" is the text of an empty slot. Putting the station into the second slot has taken it
    // out of the first, so it doesn't stand in both.
    EXPECT_EQ(win->Station1, "Check");
    win->N1Click(true, true);
    EXPECT_EQ(win->Station2, "Check");
}

TEST_F(Window, ColoursOfTheCells)
{
    host.log["K1ABC       "] = {{"7.074", "FT8", "24/02/01", ' '}};
    open(six("-10  0.1 1234", "CQ K1ABC FN42") + six("-10  0.1 1234", "CQ K2ABC FN42") +
         six("-10  0.1 1234", "JA1ZZZ K3ABC -10"));
    // Set after the rows were read. The colours below still follow it, because the model works
    // them out when asked.
    win->Station1 = "K3ABC";
    auto* m = win->FtGrid1->model();
    // Takes the model's numbers, which count from 0. A cell without a colour of its own gives an
    // invalid QColor, not white.
    auto bg = [&](int row, int col) { return m->data(m->index(row, col), Qt::BackgroundRole).value<QColor>(); };
    EXPECT_EQ(bg(897, 3), QColor(0x40, 0xFF, 0x40)); // CQ with Before: green
    EXPECT_EQ(bg(898, 3), ToQColor(0x00FF9797));
    EXPECT_EQ(bg(899, 3), ToQColor(0x000080FF)); // to the own call
    EXPECT_EQ(bg(899, 1), ToQColor(0x00FFFF00)); // station 1
    EXPECT_FALSE(bg(897, 1).isValid());
    win->Colours[0] = 0; // never filled
    EXPECT_FALSE(bg(897, 3).isValid());

    win->Colours[0] = 0x0040FF40;
    // The selection goes to the last row, away from the cell measured here, so that the highlight
    // doesn't cover the fill.
    win->SelectRow(900);
    QImage shot = win->FtGrid1->grab().toImage();
    QRect cell = win->FtGrid1->visualRect(m->index(897, 3));
    ASSERT_TRUE(cell.isValid());
    // visualRect counts from the viewport, while the picture covers the whole table with its
    // headers. Without the shift the pixel would be taken from the wrong place. It is read at the
    // left edge to keep clear of the text.
    cell.translate(win->FtGrid1->viewport()->pos());
    EXPECT_EQ(QColor(shot.pixel(cell.left() + 1, cell.center().y())), QColor(0x40, 0xFF, 0x40));
}

TEST_F(Window, DoubleClickSendsTheReply)
{
    // Binding to port 0 lets the system pick a free port. The probe has to be closed before the
    // window opens that number, or the window would find it taken.
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::AnyIPv4, 0));
    const quint16 port = probe.localPort();
    probe.close();
    write(six("-10  0.2 1234", "CQ K1ABC FN42"));
    host.values["AllTxt"] = allTxt().toStdString();
    host.values["UDPport"] = std::to_string(port);
    win = std::make_unique<Ft8Window>(host);
    win->show();
    ASSERT_TRUE(win->Udp->IsOpen());

    QByteArray decode;
    QDataStream out(&decode, QIODevice::WriteOnly);
    // The version has to be set before the first value is written. The float then goes out as an
    // eight-byte double, which is the stream's default precision.
    out.setVersion(QDataStream::Qt_5_4);
    out << quint32(0xadbccbda) << quint32(3) << quint32(2) << QByteArray("WSJT-X") << true << QTime(12, 34, 45)
        << qint32(-10) << 0.2f << quint32(1234) << QByteArray("~") << QByteArray("CQ K1ABC FN42") << false << false;
    QUdpSocket client;
    // Bound before sending, so the datagram carries a port to which the Reply can come back.
    ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
    client.writeDatagram(decode, QHostAddress::LocalHost, port);
    // The double-click looks for its Decode in the ring, so it must wait until the datagram has
    // arrived there.
    ASSERT_TRUE(ratest::waitFor([&] { return win->Udp->Ring().Count() == 1; }, 5000));
    win->SelectRow(900);
    win->FtGrid1DblClick();
    ASSERT_TRUE(ratest::waitFor([&] { return client.hasPendingDatagrams(); }, 5000));
    auto reply = ParseWsjtx(client.receiveDatagram().data().toStdString());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header.type, 4u);
    EXPECT_EQ(reply->decode.message, "CQ K1ABC FN42");
    // With the socket open the double-click answers the decoder and leaves the input window alone.
    // Without it the same click would have handed K1ABC over.
    EXPECT_TRUE(host.handed.empty());
    win->close();
    EXPECT_FALSE(win->Udp->IsOpen());
    EXPECT_FALSE(win->isVisible());
    // Closing writes the option word back to the host. No test value was set for it, so this is
    // the window's own default.
    EXPECT_EQ(host.values["Check"], "204");
}

namespace {

// Begins on the last evening of March and ends after midnight in April, so a date or time taken
// from the wrong end of the QSO shows at once.
const char* const kQso1 = "2024-03-31,23:59:30,2024-04-01,00:01:15,K1ABC,FN42,7.041520,FT8,-10,-05,,,\n";
const char* const kQso2 = "2024-04-01,00:03:00,2024-04-01,00:04:00,K2ABC,FN31,14.075600,FT4,-11,-06\n";
// Stops after the sent report and has an empty grid. A short line must still be transferred, with
// the missing report left empty.
const char* const kQso3 = "2024-04-01,00:05:00,2024-04-01,00:06:00,K3ABC,,21.074000,FT8,-12\n";

struct Transfer : Window {
    QString logPath() const { return dir.filePath("wsjtx.log"); }
    // Adds to the log as a decoder would. The text may end in the middle of a line. The file is
    // closed on return, so the next tick sees all of it.
    void append(const char* text)
    {
        QFile f(logPath());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(text);
    }
    // Puts the transfers into one string in their order, each as call, colon, choice and a blank:
    // "K1ABC:1 ". One comparison then checks order, number and choice together.
    std::string calls() const
    {
        std::string s;
        for (const auto& [q, choice] : host.transfers)
            s += q.call + ":" + std::to_string(choice) + " ";
        return s;
    }
};

} // namespace

TEST_F(Transfer, TheFirstLookOnlyNotesThenEachLineOnce)
{
    append(kQso1);
    open(six("-10  0.1 1234", "CQ K1ABC FN42"));
    win->Timer1Timer();
    EXPECT_EQ(calls(), ""); // what was there before is not ours
    // Three QSOs logged between ticks: all of them, oldest first, one a tick.
    append(kQso1);
    append(kQso2);
    append(kQso3);
    append("2024-04-01,00:07:00,2024-04-01,00:08:00,K4A"); // still being written
    // Three whole lines need three ticks. The other three must add nothing: the lines are used up,
    // and the unfinished one has no line end yet.
    for (int i = 0; i < 6; ++i)
        win->Timer1Timer();
    EXPECT_EQ(calls(), "K1ABC:1 K2ABC:1 K3ABC:1 ");
    // Completes the call to K4ABC. Had the first half been counted as read, the station would be
    // lost or come out as a fragment.
    append("BC,,7.074,FT8,-01,-02\n");
    win->Timer1Timer();
    EXPECT_EQ(calls(), "K1ABC:1 K2ABC:1 K3ABC:1 K4ABC:1 ");
    const auto& q = host.transfers[0].first;
    // Date and time come from the start of the QSO, with the year cut to two digits and the
    // seconds dropped.
    EXPECT_EQ(q.date, "24/03/31");
    EXPECT_EQ(q.time, "23:59U");
    // Cut after three decimals and not rounded: 7.041520 gives 7.041, where rounding would give
    // 7.042.
    EXPECT_EQ(q.freq, "7.041");
    EXPECT_EQ(q.sent, "-10");
    EXPECT_EQ(q.received, "-05");
    EXPECT_EQ(host.transfers[2].first.received, "");
}

// The log made after the window opened (a new installation, rotated or
// deleted), or made again smaller: its first line is a QSO like any other.
TEST_F(Transfer, ALogMadeOrRemadeAfterTheFirstLookGivesEveryLine)
{
    open(six("-10  0.1 1234", "CQ K1ABC FN42"));
    // This first look finds no log at all, so there is nothing to pass over, and the line written
    // next counts as new.
    win->Timer1Timer();
    append(kQso1);
    win->Timer1Timer();
    EXPECT_EQ(calls(), "K1ABC:1 ");
    append(kQso2);
    append(kQso3);
    win->Timer1Timer();
    win->Timer1Timer();
    EXPECT_EQ(calls(), "K1ABC:1 K2ABC:1 K3ABC:1 ");
    // Made again, shorter than what was read of the old one.
    ASSERT_TRUE(QFile::remove(logPath()));
    append(kQso2);
    win->Timer1Timer();
    EXPECT_EQ(calls(), "K1ABC:1 K2ABC:1 K3ABC:1 K2ABC:1 ");
    // Gone between two ticks and back longer than before.
    ASSERT_TRUE(QFile::remove(logPath()));
    // This tick sees that the log is missing. The new file is longer than the old one, so its size
    // alone wouldn't show that it was made again.
    win->Timer1Timer();
    append(kQso3);
    append(kQso1);
    append(kQso2);
    win->Timer1Timer();
    // One tick passes on just the first of the three new lines, K3ABC.
    EXPECT_EQ(calls(), "K1ABC:1 K2ABC:1 K3ABC:1 K2ABC:1 K3ABC:1 ");
}

TEST_F(Transfer, AWaitingWindowOrBusyLogKeepsTheLine)
{
    append(kQso1);
    open(six("-10  0.1 1234", "CQ K1ABC FN42"));
    win->Timer1Timer();
    append(kQso2);
    // The host refuses, as when a transfer window is still waiting. The line must not be ticked
    // off until the host takes it.
    host.acceptTransfer = false;
    win->Timer1Timer();
    host.paused = true;
    win->Timer1Timer();
    EXPECT_TRUE(host.transfers.empty());
    host.paused = false;
    host.acceptTransfer = true;
    win->Timer1Timer();
    // A second tick after the success, to show that the kept line isn't sent twice.
    win->Timer1Timer();
    EXPECT_EQ(calls(), "K2ABC:1 ");
}

TEST_F(Transfer, OptionsAndForcedLines)
{
    append(kQso1);
    append(kQso2);
    append(kQso3);
    // 204 has the bit 0x0040 set and the other three clear, so the subtraction and the additions
    // act as clearing and setting bits. The result is 940.
    host.values["Check"] =
        std::to_string(204 - 0x0040 + 0x0200 + 0x0100 + 0x0020); // save at once, time_off, all digits
    open(six("-10  0.1 1234", "CQ K1ABC FN42"));
    win->Timer1Timer();
    append(kQso1);
    win->Timer1Timer();
    // Choice 2 tells the host to save at once. With the default options the other tests get choice
    // 1.
    ASSERT_EQ(calls(), "K1ABC:2 ");
    // Now the end of the same QSO counts: 2024-04-01 at 00:01:15, where the start would give
    // 24/03/31 and 23:59U.
    EXPECT_EQ(host.transfers[0].first.date, "24/04/01");
    EXPECT_EQ(host.transfers[0].first.time, "00:01U");
    EXPECT_EQ(host.transfers[0].first.freq, "7.041520");
    host.transfers.clear();
    // The menu: the newest line or one before it, never saved unasked.
    for (int n : {0, 1, 2, 3})
        EXPECT_TRUE(win->TransferWsjtxLogQso(n));
    // The log holds K1ABC, K2ABC, K3ABC and K1ABC again. Counting back from 0 therefore gives
    // K1ABC, K3ABC, K2ABC, K1ABC, with choice 1 although saving at once is still switched on.
    EXPECT_EQ(calls(), "K1ABC:1 K3ABC:1 K2ABC:1 K1ABC:1 ");
    // Frequency not transferred.
    win->Check = (win->Check & ~0x0020) | 0x0010;
    // Emptied first, so that entry 0 below is the transfer made with the changed options.
    host.transfers.clear();
    win->TransferWsjtxLogQso(0);
    EXPECT_EQ(host.transfers[0].first.freq, "");
}

namespace {

// Runs call, answering every message box with answer and keeping its text.
QStringList answering(QMessageBox::StandardButton answer, const std::function<void()>& call)
{
    QStringList texts;
    // A modal box holds up call() in an event loop of its own. The timer runs in that loop and is
    // the one way to reach the box from here. It dies with this function.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts << box->text();
            // A box without the wanted button is closed by its first one, so the run can't hang.
            // That also lets one call answer a question and the notice after it.
            QAbstractButton* b = box->button(answer);
            if (!b)
                b = box->buttons().value(0);
            b->click();
        }
    });
    watch.start(0);
    call();
    return texts;
}

} // namespace

TEST_F(Window, SplitAskedAndReported)
{
    const std::string nov = six("-10  0.1 1234", "CQ K1ABC FN42");
    std::string dec = nov;
    dec.replace(0, 4, "2312");
    std::string older = nov;
    older.replace(0, 4, "2311");
    open(older + dec);
    // Puts the present into December 2023. The November line then belongs to an earlier month and
    // is split off, while the December line stays.
    win->UtcNow = [] { return QDateTime(QDate(2023, 12, 12), QTime(1, 0), Qt::UTC); };
    EXPECT_EQ(
        answering(QMessageBox::No, [&] { win->ALLBUNClick(); }),
        QStringList{QString::fromUtf8(
            "ALL.TXTファイルから前月分までのデータを分割します。\nよろしいですか？")}); // the box shows \r as a line break
    EXPECT_FALSE(QFile::exists(dir.filePath("ALL2311.txt")));
    auto texts = answering(QMessageBox::Yes, [&] { win->ALLBUNClick(); });
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[1], QString::fromUtf8("ALL.TXTファイルを 2個に分割しました。"));
    EXPECT_TRUE(QFile::exists(dir.filePath("ALL2311.txt")));
    // After the split the file holds the current month alone, so the third click finds nothing to
    // do and asks nothing.
    EXPECT_EQ(answering(QMessageBox::Ok, [&] { win->ALLBUNClick(); }),
              QStringList{QString::fromUtf8("分割する必要はありません。")});
}

TEST(Ft8Window, ATakenUdpPortIsSaid)
{
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0));
    Host host;
    host.values["UDPport"] = std::to_string(holder.localPort());
    Ft8Window win(host);
    // The port is opened while the window is being shown, so the message box comes up inside
    // show() and has to be answered there.
    auto texts = answering(QMessageBox::Ok, [&] { win.show(); });
    EXPECT_EQ(texts, QStringList{QString::fromUtf8("UDPポート %1 を開けません！").arg(holder.localPort())});
    // The failure also switches UDP off in the options.
    EXPECT_TRUE(win.Check & Ft8Window::UdpOff);
    EXPECT_FALSE(win.Udp->IsOpen());
}

TEST_F(Window, KeptSelectionAndDescendingOrder)
{
    host.values["Check"] = std::to_string(204 | Ft8Window::KeepSelected);
    const std::string a = six("-10  0.1 1234", "CQ K1ABC FN42"), b = six("-11  0.1 1234", "CQ K2ABC FN42");
    open(a + b);
    win->SelectRow(899);
    const std::string chosen = win->RowAt(899);
    write(a + b + six("-12  0.1 1234", "CQ K3ABC FN42"));
    win->Timer1Timer();
    EXPECT_EQ(win->RowAt(win->SelectedRow()), chosen);
    // The selection follows the decode and not the row number: a third line pushes K1ABC up from
    // row 899 to 898.
    EXPECT_EQ(win->SelectedRow(), 898);
    // Descending: the newest first.
    win->Check |= Ft8Window::Descending;
    win->BandN1Click();
    win->BandN1Click();
    win->BandN1Click(); // back to state 0, re-read, newest selected
    EXPECT_EQ(win->SelectedRow(), 1);
    EXPECT_NE(win->RowAt(1).find("K3ABC"), std::string::npos);
    auto* m = win->FtGrid1->model();
    EXPECT_EQ(m->data(m->index(0, 3)).toString(), "CQ K3ABC FN42");
}

// Records the times the window sets while it lives; the setter refuses
// again afterwards, as it does until the program installs the real one.
struct ClockSetter {
    std::vector<QDateTime> set;
    bool allowed = true;
    ClockSetter()
    {
        // The function kept in the static member points at this object. The destructor has to
        // replace it, or later tests would call into an object that is gone. The object must not
        // be copied for the same reason.
        Ft8Window::SetLocalTime = [this](const QDateTime& t) {
            // Recorded before the answer is given, so refused attempts count as well.
            set.push_back(t);
            return allowed;
        };
    }
    ~ClockSetter()
    {
        Ft8Window::SetLocalTime = [](const QDateTime&) { return false; };
    }
};

// Lines as WSJT-X (six-digit date) and JTDX (eight-digit date) write them:
// a DT of ten seconds or more leaves no blank after the snr, and the audio
// frequency must never be taken for the DT.
TEST_F(Window, ClockCorrectionReadsTheDtColumnsOfBothDecoders)
{
    struct {
        const char* name;
        const char* line;
    } rows[] = {
        {"WSJT-X", "240301_120200    14.074 Rx FT8     -9-12.3 1200 CQ JA5BIG PM63\n"},
        {"JTDX", "20240301_120200  -9-12.3 1200 ~ CQ JA5BIG PM63\n"},
    };
    ClockSetter clock;
    auto& set = clock.set;
    const QDateTime now(QDate(2024, 3, 1), QTime(12, 2, 10, 0), Qt::UTC);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        set.clear();
        open(row.line);
        win->LocalNow = [now] { return now; };
        win->SelectRow(900);
        ASSERT_NE(win->RowAt(900).find("JA5BIG"), std::string::npos);
        win->TimeChk->setChecked(true);
        const auto texts = answering(QMessageBox::Ok, [&] { win->Speed2Click(); });
        ASSERT_EQ(set.size(), 1u);
        // In "-9-12.3" the snr is -9 and the DT -12.3. The clock goes from 12:02:10.000 to
        // 12:02:22.300. Taking 1200 for the DT would move it by twenty minutes.
        EXPECT_EQ(set[0], now.addMSecs(12300)) << "a decode early by 12.3 s moves the clock forward";
        EXPECT_EQ(texts,
                  QStringList{QString::fromUtf8("-12.3 秒校正しました。\n\n次の受信シーケンスで確認してください。")});
    }
}

TEST_F(Window, ClockCorrectionFromTheSelectedDecode)
{
    open(six("-10 -0.5 1234", "CQ K1ABC FN42") + six("-10  0.0 1234", "CQ K2ABC FN42"));
    // 200 ms before the full minute, so a correction by half a second has to carry over:
    // 12:00:59.800 becomes 12:01:00.300.
    win->LocalNow = [] { return QDateTime(QDate(2024, 5, 1), QTime(12, 0, 59, 800), Qt::UTC); };
    // Until the program installs the real setter, the clock is never moved.
    win->SelectRow(899);
    EXPECT_EQ(answering(QMessageBox::Ok, [&] { win->Speed2Click(); }),
              QStringList{QString::fromUtf8("時刻の変更ができません！\n管理者権限で動作させてみてください。")});
    ClockSetter clock;
    auto& set = clock.set;
    auto& allowed = clock.allowed;
    win->TimeChk->setChecked(true);
    EXPECT_TRUE(win->Speed2->isEnabled());
    win->SelectRow(899);
    auto texts = answering(QMessageBox::Ok, [&] { win->Speed2Click(); });
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0], QDateTime(QDate(2024, 5, 1), QTime(12, 1, 0, 300), Qt::UTC));
    EXPECT_EQ(texts, QStringList{QString::fromUtf8("-0.5 秒校正しました。\n\n次の受信シーケンスで確認してください。")});
    // A successful correction takes the tick away and disables the button, so a second click can't
    // shift the clock again by the same decode.
    EXPECT_FALSE(win->TimeChk->isChecked());
    EXPECT_FALSE(win->Speed2->isEnabled());
    // Refused: the warning.
    allowed = false;
    texts = answering(QMessageBox::Ok, [&] { win->Speed2Click(); });
    EXPECT_EQ(texts, QStringList{QString::fromUtf8("時刻の変更ができません！\n管理者権限で動作させてみてください。")});
    // 0.0: nothing set, nothing said.
    win->SelectRow(900);
    texts = answering(QMessageBox::Ok, [&] { win->Speed2Click(); });
    EXPECT_TRUE(texts.isEmpty());
    // Two entries: the first correction and the refused one. The decode with 0.0 didn't reach the
    // setter.
    EXPECT_EQ(set.size(), 2u);
}

TEST_F(Window, DoubleClickBringsTheDecodersWindowForward)
{
    host.values["JtdxClass"] = "jtdx-beta";
    open(six("-10  0.2 1234", "CQ K1ABC FN42") + six("-12  0.2  900", "CQ K2ABC FN42"));
    std::vector<ForeignWindowQuery> asked;
    // Takes the place of the real search for another program's window and writes down what was
    // asked for. It refers to a local vector, so Unseam removes it again on every way out, a
    // failed ASSERT included.
    ForeignWindowSeam() = [&](const ForeignWindowQuery& q) {
        asked.push_back(q);
        return ForeignFront::NotPossible;
    };
    struct Unseam {
        ~Unseam() { ForeignWindowSeam() = nullptr; }
    } unseam;
    auto decode = [](const QByteArray& id, qint32 snr, const QByteArray& message) {
        QByteArray b;
        QDataStream out(&b, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << quint32(0xadbccbda) << quint32(3) << quint32(2) << id << true << QTime(12, 34, 45) << snr << 0.2f
            << quint32(1234) << QByteArray("~") << message << false << false;
        return b;
    };
    // No Decode yet: no decoder known, no window looked for.
    win->SelectRow(899);
    win->FtGrid1DblClick();
    EXPECT_TRUE(asked.empty());
    // The row's Decode came from JTDX, a later one from WSJT-X: the row's client counts.
    win->Udp->OnUdpDataReceived(decode("JTDX", -10, "CQ K1ABC FN42"), QHostAddress::LocalHost, 50001);
    win->Udp->OnUdpDataReceived(decode("WSJT-X", -12, "CQ K2ABC FN42"), QHostAddress::LocalHost, 50002);
    win->FtGrid1DblClick();
    ASSERT_EQ(asked.size(), 1u);
    // The decoder's own class comes first, then the one from the JtdxClass setting.
    EXPECT_EQ(asked[0].classes, (std::vector<std::string>{"jtdx", "jtdx-beta"}));
    win->SelectRow(900);
    win->FtGrid1DblClick();
    ASSERT_EQ(asked.size(), 2u);
    // No class was set for this decoder, so its own is the only one asked for.
    EXPECT_EQ(asked[1].classes, std::vector<std::string>{"wsjtx"});
    // Without the socket the station still goes to the input window.
    EXPECT_EQ(host.handed, (std::vector<std::string>{"K1ABC", "K1ABC", "K2ABC"}));
}

TEST_F(Window, BeforeIsWalkedAgainOnlyWhenTheLogOrItsSettingsChange)
{
    const std::string key = "K1ABC       ";
    host.log[key] = {{"7.074", "FT8", "24/02/01", ' '}};
    host.stamp = "log 1";
    const std::string cq = six("-10  0.1 1234", "CQ K1ABC FN42");
    // The row count doesn't matter for the walks: both rows ask for the same station, and the
    // second takes the result of the first.
    open(cq + cq); // the station twice: walked once
    EXPECT_EQ(host.walks[key], 1);
    auto refresh = [&](const std::string& more) {
        QFile f(allTxt());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(more.c_str());
        f.close();
        win->Timer1Timer();
    };
    // The steps build on each other, so their order matters: each begins with the log, the stamp
    // and the filter that the one before has left.
    const struct {
        const char* what;
        std::function<void()> change;
        int walks; // after the next refresh
        const char* before; // of the newest row
    } steps[] = {
        {"same log",
         [&] {
             host.log[key].insert(host.log[key].begin(), Ft8Qso{"14.074", "FT8", "24/03/01", ' '});
         },
         1, "7FT8 "},
        {"log changed", [&] { host.stamp = "log 2"; }, 2, "14FT8 7FT8 "},
        {"same again", [] {}, 2, "14FT8 7FT8 "},
        {"mode filter", [&] { win->ModeFilter = "CW"; }, 3, ""},
        {"no stamp", [&] { host.stamp.reset(); }, 4, ""},
        {"no stamp again", [] {}, 5, ""},
    };
    for (const auto& s : steps) {
        s.change();
        refresh(cq);
        EXPECT_EQ(host.walks[key], s.walks) << s.what;
        // Field 3 of the split row is the Before text. In the first step it still lacks the new 14
        // MHz QSO, because the unchanged stamp says that the log is the same.
        EXPECT_EQ(SplitFt8Row(last())[3], s.before) << s.what;
    }
}
