// Message search, recent decode files and forced transfers of the FT8 link
// window: the rules on row texts, then the window offscreen.
#include "ft8/Ft8Window.h"
#include "ft8_test_host.h"
#include "ft8/Ft8Search.h"

#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

using namespace nubrix;

namespace {

// Builds a finished row as the list holds it; the message is the third item, in quotes.
std::string row(const char* msg) { return std::string("231015_123445,\"-10  0.1 1234\",\"") + msg + "\",7FT8 ,"; }

TEST(Ft8Search, MessageItemAndDirections)
{
    EXPECT_EQ(Ft8RowMessage(row("CQ JA1ABC PM95")), "CQ JA1ABC PM95");
    EXPECT_EQ(Ft8RowMessage(",,,,"), "");
    // Index 0 is an empty row, as in a list not yet filled, and the newest row comes last.
    const std::vector<std::string> rows = {",,,,", row("CQ JA1ABC PM95"), row("JA1ABC JA2XYZ -10"),
                                           row("CQ K1ABC FN42"), row("JA2XYZ JA1ABC R-12")};
    // Older means towards lower indexes. With last at -1 the search starts at the end it moves
    // away from, so JA1ABC gives 4 going older and 1 going newer. It does not wrap round: older
    // from 1 gives -1. A star works at the end of the text but not at the start, a dot stands for
    // the space in "CQ.K1ABC*", and 99, outside the list, counts as no last hit.
    struct Case {
        const char* text;
        bool older;
        int last, want;
    } cases[] = {
        {"JA1ABC", true, -1, 4}, {"JA1ABC", true, 4, 2}, {"JA1ABC", true, 1, -1}, {"JA1ABC", false, -1, 1},
        {"JA1ABC", false, 2, 4}, {"CQ*", true, -1, 3},   {"CQ*", false, 1, 3},    {"CQ.K1ABC*", true, -1, 3},
        {"*ABC", true, -1, -1},  {"PM95", false, -1, 1}, {"", true, -1, -1},      {"JA1ABC", true, 99, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindFt8Message(rows, c.text, c.older, c.last), c.want) << c.text << " " << c.older << " " << c.last;
}

using Host = PlainFt8Host;

std::string six(const char* message)
{
    return std::string("231015_123445     7.074 Rx FT8    -10  0.1 1234 ") + message + "\n";
}

// The window is declared last and so destroyed first, while the host it was built on and the
// folder still exist.
struct Win : ::testing::Test {
    QTemporaryDir dir;
    Host host;
    std::unique_ptr<Ft8Window> win;
    void write(const QString& name, const std::string& text)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    // Call this after write(): the window gets its decode file from the host's values when it is
    // built.
    void open()
    {
        host.values["AllTxt"] = dir.filePath("ALL.TXT").toStdString();
        host.values["UDPport"] = "0";
        win = std::make_unique<Ft8Window>(host);
        win->resize(900, 400);
        win->show();
    }
};

TEST_F(Win, SearchPanelStopsTheTimerAndWalksTheHits)
{
    write("ALL.TXT", six("CQ JA1ABC PM95") + six("JA1ABC JA2XYZ -10") + six("CQ K1ABC FN42"));
    open();
    win->Find1->trigger();
    EXPECT_TRUE(win->Group2->isVisibleTo(win.get()));
    // The timer stands still while the search panel is open, so new lines cannot move the rows
    // under the hits; closing the panel starts it again.
    EXPECT_FALSE(win->Timer1->isActive());
    win->FindEdit->setText("JA1ABC");
    QTest::keyClick(win->FindEdit, Qt::Key_Return);
    // SelectedRow counts from one, so the newest line, CQ K1ABC, is at kRows. The two lines with
    // JA1ABC are the ones just above it.
    EXPECT_EQ(win->SelectedRow(), Ft8Window::kRows - 1);
    QTest::keyClick(win->FindEdit, Qt::Key_Return);
    EXPECT_EQ(win->SelectedRow(), Ft8Window::kRows - 2);
    // There is no older hit left. The selection stays where it was, as the Shift+Return that
    // follows goes on from there.
    EXPECT_FALSE(win->FindMessage(true));
    QTest::keyClick(win->FindEdit, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(win->SelectedRow(), Ft8Window::kRows - 1);
    win->FindClear->click();
    EXPECT_TRUE(win->FindEdit->text().isEmpty());
    // Descending: up is towards the newer rows, which stand on top.
    win->Check |= Ft8Window::Descending;
    win->FindEdit->setText("CQ*");
    win->FindDown->click();
    // With the newest line on top, CQ K1ABC is row 1 and the oldest, CQ JA1ABC, is row 3.
    EXPECT_EQ(win->SelectedRow(), 1);
    win->FindDown->click();
    EXPECT_EQ(win->SelectedRow(), 3);
    win->FindBack->click();
    EXPECT_FALSE(win->Group2->isVisibleTo(win.get()));
    EXPECT_TRUE(win->Timer1->isActive());
}

TEST_F(Win, RecentFilesFollowHideAndRemove)
{
    write("ALL.TXT", six("CQ JA1ABC PM95"));
    write("B.TXT", six("CQ K1ABC FN42"));
    // This file does not exist. Its menu entry is hidden, but the next one keeps its index 1.
    host.values["Txt0"] = dir.filePath("gone/ALL.TXT").toStdString();
    host.values["Txt1"] = dir.filePath("B.TXT").toStdString();
    open();
    EXPECT_FALSE(win->FF[0]->isVisible());
    EXPECT_TRUE(win->FF[1]->isVisible());
    EXPECT_FALSE(win->FF[2]->isVisible());
    // The flag decides what a click does: false opens the file and moves it to the front, true
    // takes the entry off the list.
    win->FFClick(1, false);
    EXPECT_EQ(win->AllTxtPath, dir.filePath("B.TXT"));
    EXPECT_NE(win->Rows.back().find("K1ABC"), std::string::npos);
    EXPECT_EQ(win->RecentFiles.front(), dir.filePath("B.TXT"));
    EXPECT_EQ(win->RecentFiles.size(), 2);
    win->FFClick(1, true);
    EXPECT_EQ(win->RecentFiles, QStringList{dir.filePath("B.TXT")});
    // Stands in for the file dialog, which would block the test; it has to be set before ALL3 is
    // triggered.
    win->PickDecodeFile = [&](const QString& title, const QString& folder) {
        EXPECT_EQ(title, QString::fromUtf8("JTDX のALL.TXTファイルを開く"));
        EXPECT_TRUE(folder.endsWith("/JTDX"));
        return dir.filePath("ALL.TXT");
    };
    win->ALL3->trigger();
    EXPECT_EQ(win->AllTxtPath, dir.filePath("ALL.TXT"));
    win->GridLoc1->trigger();
    EXPECT_EQ(host.locators, 1);
}

TEST_F(Win, ForcedTransferTakesTheChosenLine)
{
    write("ALL.TXT", six("CQ JA1ABC PM95"));
    // The log lies in the same folder as ALL.TXT, and no setting names it.
    write("wsjtx.log",
          "2023-10-15,12:30:00,2023-10-15,12:31:00,JA1ABC,PM95,7.074150,FT8,-10,-12,,,\n"
          "2023-10-15,12:40:00,2023-10-15,12:41:00,K1ABC,FN42,7.074150,FT8,-10,-12,,,\n");
    open();
    // Item 0 is the newest log line and item 1 the one before, so this takes JA1ABC from the first
    // of the two lines.
    win->ForcedItems[1]->trigger();
    ASSERT_EQ(host.transfers.size(), 1u);
    EXPECT_EQ(host.transfers[0].first.call, "JA1ABC");
    win->ForcedItems[0]->trigger();
    ASSERT_EQ(host.transfers.size(), 2u);
    EXPECT_EQ(host.transfers[1].first.call, "K1ABC");
}

} // namespace
