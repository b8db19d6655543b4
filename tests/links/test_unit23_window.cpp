// The FT8 link window offscreen: a real decode file in a temporary folder,
// the program's side given by a small host, Replies on loopback.
#include "links/Unit23.h"
#include "links/Unit23Files.h"

#include "sim/Wait.h"

#include <QDataStream>
#include <QFile>
#include <QNetworkDatagram>
#include <QTableView>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <map>

using namespace nubrix;

namespace {

// Stands in for the main program and keeps its side in plain members. Tests fill the maps before
// the window asks, and afterwards read what the window handed over, wrote or focused.
class Host : public Ft8Host {
public:
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<Ft8Qso>> log;  // key -> QSOs newest first
    std::map<std::string, std::string> marks;
    std::vector<std::string> handed;
    bool paused = false;
    int focus = 0;

    std::string ReadString(std::string_view ident, std::string_view def) override
    {
        auto it = values.find(std::string(ident));
        return it == values.end() ? std::string(def) : it->second;
    }
    void WriteString(std::string_view ident, std::string_view value) override { values[std::string(ident)] = value; }
    std::string OwnCall() override { return "JA1ZZZ"; }
    bool Paused() override { return paused; }
    // Passes on the QSOs of one call until the visitor returns false. An unknown key gets an empty
    // list and no visit. Keys are calls filled up with blanks, as in the tests below.
    void Before(const std::string& key, int, const std::function<bool(const Ft8Qso&)>& visit) override
    {
        for (const auto& q : log[key])
            if (!visit(q))
                break;
    }
    std::string UserMarks(const std::string& key) override { return marks[key]; }
    void HandCall(const std::string& call) override { handed.push_back(call); }
    void FocusInput() override { ++focus; }
};

// Builds one line of the decode file in fixed columns. The frequency is set right in ten
// characters, so "7.074" gets five blanks in front. It must not be longer than ten, because the
// unsigned subtraction would wrap round.
std::string six(const std::string& report, const std::string& message, const std::string& freq = "7.074")
{
    std::string f = std::string(10 - freq.size(), ' ') + freq;
    return "231015_123445" + f + " Rx FT8    " + report + " " + message + "\n";
}

struct Window : ::testing::Test {
    // The window uses the host and the file in the folder, so it is declared last and destroyed
    // first.
    QTemporaryDir dir;
    Host host;
    std::unique_ptr<TFt8Win> win;
    QString allTxt() const { return dir.filePath("ALL.TXT"); }
    void write(const std::string& text)
    {
        QFile f(allTxt());
        // A failed ASSERT leaves just this helper; the calling test would carry on with the old
        // file. The file is closed when f goes out of scope, before the window reads it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    void open(const std::string& text)
    {
        write(text);
        // The setting names the file as Windows did; the file on disk is upper case.
        host.values["AllTxt"] = dir.filePath("All.txt").toStdString();
        // Port 0 leaves the window without UDP, which is why a double-click then acts as Enter.
        // The test of the Reply cannot use open() for this reason.
        host.values["UDPport"] = "0";
        // A second call of open() in one test replaces the window, so reading starts afresh with
        // the new file.
        win = std::make_unique<TFt8Win>(host);
        win->resize(900, 400);
        win->show();
    }
    // The newest decode stands in the last row.
    const std::string& last() const { return win->Rows.back(); }
};

} // namespace

TEST_F(Window, RowsWithBeforeAndUserMarks)
{
    // The QSOs are on two bands, and the newer one carries the mark J. Both bands show at first as
    // "7FT8 14FT8 "; narrowed to the current band, 14FT8 disappears and the mark comes out as
    // "7FT8(J) ".
    host.log["K1ABC       "] = {{"7.074", "FT8", "24/02/01", 'J'}, {"14.074", "FT8", "24/01/01", ' '}};
    host.marks["K1ABC       "] = ",user/V";
    open(six("-10  0.1 1234", "CQ K1ABC FN42") + six("  5 -0.3 1500", "JA1ZZZ PJ4/JA9XYZ R-10"));
    EXPECT_EQ(win->windowTitle(), QString::fromUtf8("ＪＴ-Zad'o ～ ") + dir.filePath("All.txt"));
    // The grid has a fixed 900 rows, filled from the bottom. Two decodes take the indexes 898 and
    // 899, and the rows above hold just their commas.
    ASSERT_EQ(win->Rows.size(), 900u);
    EXPECT_EQ(win->Rows[896], ",,,,");
    EXPECT_EQ(win->Rows[898], "231015_123445,\"-10  0.1 1234\",\"CQ K1ABC FN42\",7FT8 14FT8 ,user/V");
    EXPECT_EQ(last(), "231015_123445,\"  5 -0.3 1500\",\"JA1ZZZ PJ4/JA9XYZ R-10\",");
    // Selected rows are counted from 1, while Rows and the model count from 0: row 900 is
    // Rows[899].
    EXPECT_EQ(win->SelectedRow(), 900);
    auto* model = win->FtGrid1->model();
    EXPECT_EQ(model->data(model->index(898, 3)).toString(), "CQ K1ABC FN42");
    EXPECT_EQ(model->data(model->index(898, 4)).toString(), "7FT8 14FT8 ");
    EXPECT_EQ(model->data(model->index(898, 5)).toString(), "user/V");

    // Band state 1: only this band's QSOs, with the QSL mark.
    win->BandN1Click();
    EXPECT_EQ(win->Rows[898], "231015_123445,\"-10  0.1 1234\",\"CQ K1ABC FN42\",7FT8(J) ,user/V");
    EXPECT_EQ(win->BandN1->text(), "7.074(&N)");
}

TEST_F(Window, ReadsOnlyTheTailOfALongFile)
{
    // 66,590 bytes are read whole; one more and the cut first line goes.
    // Long lines, so that the whole tail fits in the 900 rows.
    const std::string body = six("-10  0.1 1234", "CQ K1ABC FN42" + std::string(150, ' '));
    for (std::size_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        std::string first = six("-20  0.1  900", "CQ JA1AAA PM95");
        std::string text;
        // Adds whole lines while the first line still fits in beside them. When the loop ends,
        // text and first together are no longer than the tail, so the subtraction below cannot go
        // under zero.
        while (text.size() + body.size() + first.size() <= kDecodeTail)
            text += body;
        // The padding goes in before the newline and brings the file to exactly the tail's size,
        // plus the one extra byte in the second round.
        first.insert(first.size() - 1, kDecodeTail - text.size() - first.size() + extra, ' ');
        text = first + text;
        ASSERT_EQ(text.size(), kDecodeTail + extra);
        open(text);
        // Searching the whole grid is meaningful because a padded line is a little over 200 bytes
        // long. The tail then holds some 300 lines, and the first is not pushed out by the 900-row
        // limit.
        const bool firstShown = std::any_of(win->Rows.begin(), win->Rows.end(),
                                            [](const std::string& r) { return r.find("JA1AAA") != std::string::npos; });
        EXPECT_EQ(firstShown, extra == 0);
    }
}

TEST_F(Window, SmallUnchangedOrVanishedFilesLeaveTheGrid)
{
    open(six("-10  0.1 1234", "CQ K1ABC FN42"));
    // The rows are kept for comparison, since each of the three changes to the file must leave the
    // grid exactly as it was.
    const auto rows = win->Rows;
    // Same size, other bytes: not read again.
    write(six("-10  0.1 1234", "CQ K9ABC FN42"));
    win->Timer1Timer();
    EXPECT_EQ(win->Rows, rows);
    // Here the size does change, but five bytes are too few to be taken for decodes.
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
    // The file grows while the window is paused. The tick must neither read it nor note its new
    // size, or the K2ABC line would count as known after the pause and not be shown.
    write(six("-10  0.1 1234", "CQ K1ABC FN42") + six("-11  0.1 1234", "CQ K2ABC FN42"));
    win->Timer1Timer();
    EXPECT_TRUE(win->Panel1->isVisible());
    EXPECT_EQ(win->Panel1->text(), QString::fromUtf8("ＪＴ-Zad'o 停止中..."));
    EXPECT_EQ(win->Rows, rows);
    // The keys are held back too: the row is still selected, but no call reaches the busy log.
    win->FtGrid1KeyPress(Qt::Key_Return);
    EXPECT_TRUE(host.handed.empty());
    host.paused = false;
    win->Timer1Timer();
    EXPECT_FALSE(win->Panel1->isVisible());
    EXPECT_NE(last().find("K2ABC"), std::string::npos);
}

TEST_F(Window, EnterHandsTheStationOver)
{
    // The last row is selected from the start, so the first Enter meets the hashed call. The row
    // above it has DX between CQ and the call, which must not be taken for the station.
    open(six("-10  0.1 1234", "CQ DX K1ABC FN42") + six("-10  0.1 1234", "JA1ZZZ <...> -10"));
    QTest::keyClick(win->FtGrid1, Qt::Key_Return);
    EXPECT_EQ(host.handed, std::vector<std::string>{});  // a hashed call names no station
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
    // The two lines differ in what the filters look at: one is a CQ at 1234, the other a portable
    // call at 800.
    open(six("-10  0.1 1234", "CQ K1ABC FN42") + six("-10  0.1  800", "K1ABC JA1ZZZ/P PM95"));
    win->ToggleCq();
    EXPECT_EQ(win->CQ3->text(), "CQ(&C)");
    EXPECT_NE(last().find("CQ K1ABC"), std::string::npos);
    // The CQ filter is switched off before the next one is tried; with both on, neither line would
    // pass.
    win->ToggleCq();
    win->TogglePortable();
    EXPECT_NE(last().find("JA1ZZZ/P"), std::string::npos);
    EXPECT_EQ(win->Rows[897], ",,,,");
    win->TogglePortable();
    win->SelectRow(899);
    // The frequency comes from the selected row, 1234 here. The line at 800 is then hidden, which
    // moves the CQ to the bottom.
    win->FreQ1Click();
    EXPECT_EQ(win->FreQ1->text(), "1234(&Q)");
    EXPECT_NE(last().find("CQ K1ABC"), std::string::npos);
    win->FreQ1Click();
    EXPECT_EQ(win->FreQ1->text(), "Freq(&Q)");
    win->SelectRow(900);
    win->N1Click(false, false);
    EXPECT_EQ(win->Station1, "JA1ZZZ/P");
    // The sender, the second call of the message, moves from station 1 to station 2. The place it
    // leaves goes back to the text "Check", so one call does not hold both.
    win->N1Click(true, false);
    EXPECT_EQ(win->Station2, "JA1ZZZ/P");
    EXPECT_EQ(win->Station1, "Check");
    win->N1Click(true, true);
    EXPECT_EQ(win->Station2, "Check");
}

TEST_F(Window, ColoursOfTheCells)
{
    // Just K1ABC has an earlier QSO. That is the sole difference between the two CQ rows, and so
    // the reason for their different colours.
    host.log["K1ABC       "] = {{"7.074", "FT8", "24/02/01", ' '}};
    open(six("-10  0.1 1234", "CQ K1ABC FN42") + six("-10  0.1 1234", "CQ K2ABC FN42")
         + six("-10  0.1 1234", "JA1ZZZ K3ABC -10"));
    win->Station1 = "K3ABC";
    auto* m = win->FtGrid1->model();
    auto bg = [&](int row, int col) { return m->data(m->index(row, col), Qt::BackgroundRole).value<QColor>(); };
    EXPECT_EQ(bg(897, 3), QColor(0x40, 0xFF, 0x40));  // CQ with Before: green
    EXPECT_EQ(bg(898, 3), ToQColor(0x00FF9797));
    EXPECT_EQ(bg(899, 3), ToQColor(0x000080FF));      // to the own call
    EXPECT_EQ(bg(899, 1), ToQColor(0x00FFFF00));      // station 1
    EXPECT_FALSE(bg(897, 1).isValid());
    // A colour of 0 means that the cell is not filled, not that it is painted black; the model
    // then returns no background.
    win->Colours[0] = 0;  // never filled
    EXPECT_FALSE(bg(897, 3).isValid());

    win->Colours[0] = 0x0040FF40;
    // The selection is moved to the last row so that its highlight does not cover the cell whose
    // colour is measured.
    win->SelectRow(900);
    QImage shot = win->FtGrid1->grab().toImage();
    QRect cell = win->FtGrid1->visualRect(m->index(897, 3));
    ASSERT_TRUE(cell.isValid());
    // visualRect counts from the viewport, but the picture shows the whole grid with its headers,
    // so the cell has to be shifted by the viewport's position.
    cell.translate(win->FtGrid1->viewport()->pos());
    EXPECT_EQ(QColor(shot.pixel(cell.left() + 1, cell.center().y())), QColor(0x40, 0xFF, 0x40));
}

TEST_F(Window, DoubleClickSendsTheReply)
{
    // Binding to port 0 lets the system choose a free port. The probe must be closed again before
    // the window opens the same number.
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::AnyIPv4, 0));
    const quint16 port = probe.localPort();
    probe.close();
    write(six("-10  0.2 1234", "CQ K1ABC FN42"));
    host.values["AllTxt"] = allTxt().toStdString();
    host.values["UDPport"] = std::to_string(port);
    win = std::make_unique<TFt8Win>(host);
    win->show();
    ASSERT_TRUE(win->Udp->IsOpen());

    // The Decode carries the same time, report and message as the line in the file, so the
    // selected row and the datagram speak of one transmission.
    QByteArray decode;
    QDataStream out(&decode, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << quint32(0xadbccbda) << quint32(3) << quint32(2) << QByteArray("WSJT-X") << true << QTime(12, 34, 45)
        << qint32(-10) << 0.2f << quint32(1234) << QByteArray("~") << QByteArray("CQ K1ABC FN42") << false << false;
    QUdpSocket client;
    ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
    client.writeDatagram(decode, QHostAddress::LocalHost, port);
    // The datagram arrives through the event loop. Without waiting for it to be in the ring, the
    // double-click would find no Decode to reply to.
    ASSERT_TRUE(ratest::waitFor([&] { return win->Udp->Ring().Count() == 1; }, 5000));
    win->SelectRow(900);
    win->FtGrid1DblClick();
    ASSERT_TRUE(ratest::waitFor([&] { return client.hasPendingDatagrams(); }, 5000));
    auto reply = ParseWsjtx(client.receiveDatagram().data().toStdString());
    ASSERT_TRUE(reply);
    // In the WSJT-X protocol type 4 is the Reply. It comes back to the socket that sent the Decode
    // and repeats its message.
    EXPECT_EQ(reply->header.type, 4u);
    EXPECT_EQ(reply->decode.message, "CQ K1ABC FN42");
    // With a Reply sent, the call is not handed to the log as well; that is the way taken without
    // UDP.
    EXPECT_TRUE(host.handed.empty());
    // Closing also has to give the port free and write the window's setting through the host.
    win->close();
    EXPECT_FALSE(win->Udp->IsOpen());
    EXPECT_FALSE(win->isVisible());
    EXPECT_EQ(host.values["Check"], "204");
}
