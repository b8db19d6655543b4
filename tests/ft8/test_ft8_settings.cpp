// Settings of the FT8 link window: the saved bounds, recent files, the
// panel's clamps and the month file, then the panel and colours offscreen.
#include "ft8/Ft8Window.h"
#include "ft8_test_host.h"
#include "ft8/Ft8Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

using namespace nubrix;

namespace {

struct BoundsCase {
    const char* text;
    bool hasBounds;
    int left, width;
    std::array<int, 5> widths;
    int band;
};

TEST(Ft8Settings, WindowKey)
{
    // The text holds four bounds, five column widths and the band state. Widths of 1 and 0 and
    // missing ones become 64, while 5 is kept; a band state of 7 becomes 0. The leading space
    // costs the third row its bounds, but its width of 80 is still read. An empty text gives the
    // built-in values.
    const BoundsCase cases[] = {
        {"", true, 9, 600, {93, 134, 228, 156, 64}, 0},
        {"10,20,700,500,1,0,50,60,70,2", true, 10, 700, {64, 64, 50, 60, 70}, 2},
        {" 10,20,700,500,80", false, 9, 600, {80, 64, 64, 64, 64}, 0},
        {"1,2,3,4,5,6,7,8,9,7", true, 1, 3, {5, 6, 7, 8, 9}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto b = ParseFt8Window(c.text);
        EXPECT_EQ(b.hasBounds, c.hasBounds);
        EXPECT_EQ(b.left, c.left);
        EXPECT_EQ(b.width, c.width);
        EXPECT_EQ(b.widths, c.widths);
        EXPECT_EQ(b.bandState, c.band);
        if (c.hasBounds) {
            // The comparison starts from written text, not from the input, because parsing already
            // replaces values such as the width of 0.
            EXPECT_EQ(Ft8WindowText(ParseFt8Window(Ft8WindowText(b))), Ft8WindowText(b));
        }
    }
}

TEST(Ft8Settings, RecentFiles)
{
    QStringList list;
    for (int i = 0; i < 10; ++i)
        list << QString("/d%1/All.txt").arg(i);
    // Eleven entries now, one of them blank. The new file replaces /d5/All.txt, which differs only
    // in case, and the blank is dropped, so ten remain and /d9 is still last.
    list.insert(3, "  ");
    auto out = AddRecentDecodeFile(list, "/D5/ALL.TXT");
    ASSERT_EQ(out.size(), 10);
    EXPECT_EQ(out[0], "/D5/ALL.TXT");
    EXPECT_FALSE(out.contains("/d5/All.txt"));
    EXPECT_FALSE(out.contains("  "));
    EXPECT_EQ(out[9], "/d9/All.txt");
    EXPECT_EQ(AddRecentDecodeFile({}, "/a/All.txt"), QStringList{"/a/All.txt"});
}

TEST(Ft8Settings, PanelClamps)
{
    // The first record is at least 1, the maximum at least 5, and polling stays within 1 to 25. A
    // call3 of three characters is cleared and switches stationThree off; four are enough. A blank
    // own call takes the one passed in. The first record may be above the maximum, as 7 and 5 in
    // the last row show.
    struct Case {
        int first, max, polling;
        const char *call3, *myCall;
        int wantFirst, wantMax, wantPolling;
        const char *wantCall3, *wantMyCall;
        bool wantThree;
    } cases[] = {
        {0, 4, 0, "JA1A", "", 1, 5, 1, "JA1A", "JA1ZZZ", true},
        {-3, 9, 26, "JA1", "JH1XYZ", 1, 9, 25, "", "JH1XYZ", false},
        {7, 5, 6, "JA1ABC JA2DEF", "   ", 7, 5, 6, "JA1ABC JA2DEF", "JA1ZZZ", true},
    };
    for (const auto& c : cases) {
        Ft8PanelValues v{c.first, c.max, c.polling, c.call3, c.myCall, true};
        v = ClampFt8Panel(v, "JA1ZZZ");
        EXPECT_EQ(v.firstRecord, c.wantFirst);
        EXPECT_EQ(v.beforeMax, c.wantMax);
        EXPECT_EQ(v.polling, c.wantPolling);
        EXPECT_EQ(v.call3, c.wantCall3);
        EXPECT_EQ(v.myCall, c.wantMyCall);
        EXPECT_EQ(v.stationThree, c.wantThree);
    }
}

TEST(Ft8Settings, MonthFile)
{
    const QDate d(2026, 1, 5);
    // Year and month are replaced in the form they had, with or without the dash, and the rest of
    // the name becomes "All.txt".
    EXPECT_EQ(MonthDecodeFile("/w/2025-11-All.txt", d), "/w/2026-01-All.txt");
    EXPECT_EQ(MonthDecodeFile("/w/202511_ALL.TXT", d), "/w/202601_All.txt");
    EXPECT_EQ(MonthDecodeFile("/w/ALL.TXT", d), "/w/ALL.TXT");
    // A year in the folder's name is not touched, and a file name without a month stays as it is.
    EXPECT_EQ(MonthDecodeFile("/2025/ALL.TXT", d), "/2025/ALL.TXT");
}

using Host = PlainFt8Host;

struct Panel : ::testing::Test {
    QTemporaryDir dir;
    Host host;
    std::unique_ptr<Ft8Window> win;
    QStringList asked;
    // Host values must be set before this call. The window is not shown here, so a test that
    // depends on showing it does that itself.
    void make()
    {
        host.values["UDPport"] = "0";
        win = std::make_unique<Ft8Window>(host);
        // Notes the title and returns an empty name, as a cancelled dialog does.
        win->PickDecodeFile = [this](const QString& title, const QString&) {
            asked << title;
            return QString();
        };
        // A fixed clock, so the month file test gives the same name whenever it runs.
        win->UtcNow = [] { return QDateTime(QDate(2026, 2, 3), QTime(1, 0), Qt::UTC); };
    }
};

TEST_F(Panel, OkClampsAndWritesTheCheckWord)
{
    host.values["AllTxt"] = dir.filePath("All.txt").toStdString();
    make();
    win->show();
    win->ShowGroup1();
    EXPECT_TRUE(win->Group1->isVisible());
    // 204: no duplicates, transfer, save asking, no row numbers.
    EXPECT_TRUE(win->Checks[2]->isChecked());
    EXPECT_TRUE(win->Checks[6]->isChecked());
    EXPECT_TRUE(win->Checks[9]->isChecked());
    EXPECT_EQ(win->Combo2->currentIndex(), 1);
    win->Checks[1]->setChecked(true);
    win->Checks[9]->setChecked(false);
    win->Checks[8]->setChecked(true);
    win->Combo1->setCurrentIndex(1); // all digits
    win->Combo2->setCurrentIndex(2);
    win->Edit1->setText("JA1");
    // The first record 0 becomes 1 and the maximum 2 becomes 5, which gives the "1,5" stored under
    // B4.
    win->Edit2->setText("0");
    win->Edit3->setText("2");
    // 99 is cut to 25. Polling counts in tenths of a second, hence the interval of 2500 ms.
    win->Edit5->setText("99");
    win->Edit7->setText("");
    win->BitBtn1->click();
    // OK builds the word from the controls. It is stored in decimal, here as 2734.
    EXPECT_EQ(win->Check, 0x0002 | 0x0004 | 0x0008 | 0x0020 | 0x0080 | 0x0200 | 0x0800);
    EXPECT_EQ(host.values["Check"], std::to_string(win->Check));
    EXPECT_EQ(host.values["B4"], "1,5");
    EXPECT_EQ(win->Timer1->interval(), 2500);
    EXPECT_EQ(win->MyCall, "JA1ZZZ");
    EXPECT_TRUE(win->Call3.empty());
    // Ticked above, but "JA1" is too short for a call, so the box goes off again together with the
    // text.
    EXPECT_FALSE(win->Checks[8]->isChecked());
    EXPECT_EQ(win->FtGrid1->columnWidth(0), 0);
    // The decode file is missing: the open dialog was asked.
    EXPECT_EQ(asked, QStringList{QString::fromUtf8("WSJT-XのALL.TXTファイルを開く")});
}

TEST_F(Panel, ColoursSetAndShiftRestoresDefaults)
{
    make();
    win->PickColour = [](const QColor&) { return QColor(0x12, 0x34, 0x56); };
    win->ColourClick(2, false);
    // Red is the low byte and blue the high one: 12, 34, 56 is stored as 563412.
    EXPECT_EQ(host.values["CQB42"], "0x00563412");
    EXPECT_EQ(win->Colours[2], 0x00563412u);
    // An invalid colour means the dialog was cancelled, and the old value stays.
    win->PickColour = [](const QColor&) { return QColor(); }; // cancelled
    win->ColourClick(0, false);
    EXPECT_EQ(win->Colours[0], 0x0040FF40u);
    // With Shift the defaults come back for more than the clicked button: 4 is clicked, and colour
    // 2 is reset and its stored value emptied.
    win->ColourClick(4, true);
    EXPECT_EQ(host.values["CQB42"], "");
    EXPECT_EQ(win->Colours[2], 0x000080FFu);
}

TEST_F(Panel, WindowAndRecentFilesSurviveAClose)
{
    host.values["Window"] = "30,40,700,500,11,22,33,44,55,2";
    host.values["Txt0"] = dir.filePath("a/All.txt").toStdString();
    host.values["AllTxt"] = dir.filePath("All.txt").toStdString();
    make();
    EXPECT_EQ(win->BandState, 2);
    // 33 is the third saved width but belongs to grid column 3, since column 0 is not among the
    // saved ones.
    EXPECT_EQ(win->FtGrid1->columnWidth(3), 33);
    // This file is never created, yet it goes to the front of the list and moves the earlier entry
    // to Txt1.
    win->OpenDecodeFile(dir.filePath("b/ALL.TXT"));
    win->close();
    EXPECT_EQ(host.values["Txt0"], dir.filePath("b/ALL.TXT").toStdString());
    EXPECT_EQ(host.values["Txt1"], dir.filePath("a/All.txt").toStdString());
    EXPECT_EQ(host.values["Txt2"], "");
    auto b = ParseFt8Window(host.values["Window"]);
    EXPECT_EQ(b.widths[0], 11);
    EXPECT_EQ(b.bandState, 2);
}

TEST_F(Panel, AMonthFileFollowsTheCurrentMonth)
{
    host.values["AllTxt"] = dir.filePath("2025-12-All.txt").toStdString();
    make();
    win->show();
    // The December name was set, but the fixed clock says February 2026. The window changes to
    // that month's file and creates it if it is not there.
    EXPECT_EQ(win->AllTxtPath, dir.filePath("2026-02-All.txt"));
    EXPECT_TRUE(QFile::exists(dir.filePath("2026-02-All.txt")));
}

} // namespace

TEST_F(Panel, TransferCombosAndTheirBits)
{
    make();
    // The first item of each combo has no bit of its own: it is the state in which neither of that
    // combo's two bits is set.
    const struct {
        int combo;
        int index;
        const char* text;
        int bit;
    } cases[] = {
        {1, 0, "kHz未満をカットして転送", 0},
        {1, 1, "周波数は全桁転送する", Ft8Window::FreqAllDigits},
        {1, 2, "周波数は転送しない", Ft8Window::FreqNone},
        {2, 0, "入力ウインドウに転送のみ", 0},
        {2, 1, "QSOデータ登録確認あり", Ft8Window::SaveAsking},
        {2, 2, "即QSOデータを登録", Ft8Window::SaveAtOnce},
    };
    // The mask covers the bits of both combos, so each row starts with only its own bit set and
    // the rest of 204 does not disturb the comparison.
    const int bits = Ft8Window::FreqAllDigits | Ft8Window::FreqNone | Ft8Window::SaveAsking | Ft8Window::SaveAtOnce;
    for (const auto& c : cases) {
        QComboBox* combo = c.combo == 1 ? win->Combo1 : win->Combo2;
        EXPECT_EQ(combo->itemText(c.index), QString::fromUtf8(c.text));
        // The word's bit shows as that item, and OK gives the bit back.
        win->Check = (204 & ~bits) | c.bit;
        // Opening the panel copies the word into the controls, so Check has to be set before this
        // call.
        win->ShowGroup1();
        EXPECT_EQ(combo->currentIndex(), c.index) << c.text;
        win->BitBtn1Click();
        EXPECT_EQ(win->Check & bits, c.bit) << c.text;
    }
}
