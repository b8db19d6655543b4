// The FT8 link inside the program: a real log and user list, the window
// created from ALL1, Before and user marks read through the engine, Enter
// filling LOG A.
#include "test_main_window_fixture.h"

#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "ft8/Ft8Window.h"

#include <QAction>
#include <QCheckBox>
#include <QTableView>

using namespace gridtest;

namespace {

std::string six(const std::string& message)
{
    return "231015_123445     7.026 Rx FT8    -10  0.1 1234 " + message + "\n";
}

class Ft8InMain : public GridTest {
protected:
    // The settings, the log and ALL.TXT are written before start() so that the program finds them.
    // K1ABC is logged twice and JA1ZZZ once; JA1ABC and JA1XYZ are known from the user list only.
    void startWith(const std::string& allTxt, const std::string& check = "204")
    {
        setting("WSJT", "Check", check);
        makeLog({{"K1ABC", "24/05/01"}, {"JA1ZZZ", "24/05/02"}, {"K1ABC", "24/05/03"}});
        makeUserList();
        QFile f(dir("data/ALL.TXT"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(allTxt.c_str());
        f.close();
        setting("WSJT", "AllTxt", toCp932(dir("data/ALL.TXT")));
        setting("WSJT", "Mode", "CW");
        setting("WSJT", "UDPport", "0");
        start();
        main->StartFt8Link();
    }
};

} // namespace

TEST_F(Ft8InMain, BeforeAndMarksFromTheLogWithoutMovingIt)
{
    // Before with duplicates: both QSOs of K1ABC.
    startWith(six("CQ K1ABC FN42") + six("JA1ZZZ JA1ABC PM95") + six("CQ JA1XYZ PM95"), "200");
    QAction* all1 = main->findChild<QAction*>(QStringLiteral("ALL1"));
    ASSERT_TRUE(all1);
    EXPECT_EQ(all1->text(), QStringLiteral("JT-Zad'o(&J)..."));
    // The lookups go through the same LOG that the main window shows, so its current record has to
    // be the same afterwards.
    const int current = LOG.CurRecNo();
    main->ALL1Click();
    ASSERT_TRUE(main->Ft8Win);
    EXPECT_TRUE(main->Ft8Win->isVisible());
    const auto& rows = main->Ft8Win->Rows;
    // Rows fill from the bottom: three messages take indexes 897 to 899, the newest last. K1ABC
    // shows "7CW " twice, once for each of its two logged QSOs.
    EXPECT_EQ(rows[897], "231015_123445,\"-10  0.1 1234\",\"CQ K1ABC FN42\",7CW 7CW ");
    // The marks belong to the second callsign, the sender. JA1ZZZ is in the log, yet the Before
    // column is empty because JA1ABC is not.
    EXPECT_EQ(rows[898], "231015_123445,\"-10  0.1 1234\",\"JA1ZZZ JA1ABC PM95\",,nQSL");
    EXPECT_EQ(rows[899], "231015_123445,\"-10  0.1 1234\",\"CQ JA1XYZ PM95\",,user");
    EXPECT_EQ(LOG.CurRecNo(), current);

    // One instance: a second click shows the same window.
    QPointer<Ft8Window> first = main->Ft8Win;
    main->ALL1Click();
    EXPECT_EQ(main->Ft8Win, first);
}

TEST_F(Ft8InMain, ShiftTogglesTheStartBit)
{
    // The default 204 is even, so its lowest bit is clear: the first Shift click makes it 205 and
    // the second 204 again. Neither opens the window.
    startWith(six("CQ K1ABC FN42"));
    QAction* all1 = main->findChild<QAction*>(QStringLiteral("ALL1"));
    main->ALL1Click(true);
    EXPECT_EQ(main->MainIni->ReadInteger("WSJT", "Check", 0), 205);
    EXPECT_TRUE(all1->isChecked());
    EXPECT_FALSE(main->Ft8Win);
    main->ALL1Click(true);
    EXPECT_EQ(main->MainIni->ReadInteger("WSJT", "Check", 0), 204);
    EXPECT_FALSE(all1->isChecked());
}

TEST_F(Ft8InMain, EnterFillsLogA)
{
    startWith(six("CQ K1ABC FN42"));
    main->ALL1Click();
    Ft8Window* w = main->Ft8Win;
    // Grid rows count from 1 here, so row 900 is Rows[899], the newest message.
    w->SelectRow(900);
    w->FtGrid1KeyPress(Qt::Key_Return);
    ASSERT_TRUE(InputWindows[0]);
    EXPECT_EQ(InputWindows[0]->CallsEd->text(), QStringLiteral("K1ABC"));
    EXPECT_TRUE(InputWindows[0]->isVisible());
}

TEST_F(Ft8InMain, AnEntryTheOperatorStartedIsNotDroppedUnasked)
{
    startWith(six("CQ K1ABC FN42") + six("CQ JA1XYZ PM95"));
    main->ALL1Click();
    Ft8Window* w = main->Ft8Win;
    InputWindow* a = InputWindows[0];
    ASSERT_TRUE(a);
    a->CallsEd->setText(QStringLiteral("JA9AAA"));
    a->Idle = 0;
    // Boxes from the start may already be in the list, so the test counts from this point.
    const std::size_t before = watch_->texts.size();
    w->SelectRow(899);
    w->FtGrid1KeyPress(Qt::Key_Return);
    ASSERT_EQ(watch_->texts.size(), before + 1);
    EXPECT_TRUE(watch_->texts.back().startsWith(QString::fromUtf8("LOG-[A]に編集中のデータがあります。")));
    EXPECT_EQ(a->CallsEd->text(), QStringLiteral("K1ABC")); // the watch answered Yes
    // A station the link gave is replaced without a question.
    a->Idle = 0;
    w->SelectRow(900);
    w->FtGrid1KeyPress(Qt::Key_Return);
    EXPECT_EQ(watch_->texts.size(), before + 1);
    EXPECT_EQ(a->CallsEd->text(), QStringLiteral("JA1XYZ"));
}

TEST_F(Ft8InMain, ALoggedQsoLandsInLogA)
{
    startWith(six("CQ K1ABC FN42"));
    QFile log(dir("data/wsjtx.log"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("2024-03-30,10:00:00,2024-03-30,10:01:00,W1OLD,FN42,7.074,FT8,-01,-02\n");
    // The window reads the file through a handle of its own, so the line must leave this object's
    // buffer first.
    log.flush();
    main->ALL1Click();
    Ft8Window* w = main->Ft8Win;
    // The W1OLD line is there before this call and the K1ABC line is added after it, so the next
    // look has exactly one new line to find.
    w->Timer1Timer(); // the first look
    InputWindow* a = InputWindows[0];
    a->GlEd->setText(QString());
    log.write("2024-03-31,23:59:30,2024-04-01,00:01:15,K1ABC,FN42,7.041520,FT8,-10,-05,,,\n");
    log.flush();
    // Clearing 0x0040 turns 204 into 140 and leaves the other bits as they were.
    w->Check = 204 & ~0x0040; // transfer only
    w->Timer1Timer();
    EXPECT_EQ(a->CallsEd->text(), QStringLiteral("K1ABC"));
    // A DX station under rule 1 keeps UTC.
    ASSERT_EQ(a->TimeZoneRule, 1);
    ASSERT_TRUE(a->DxChk->isChecked());
    // Date and time come from the start of the QSO, 31 March 23:59:30, not from its end on 1
    // April.
    EXPECT_EQ(a->DateEd->text(), QStringLiteral("24/03/31"));
    EXPECT_EQ(a->TimeEd->text(), QStringLiteral("23:59U"));
    // The frequency is cut and not rounded: 7.041520 would round to 7.042.
    EXPECT_EQ(a->FreqEd->text(), QStringLiteral("7.041"));
    EXPECT_EQ(a->ModeEd->text(), QStringLiteral("FT8"));
    EXPECT_EQ(a->HisEd->text(), QStringLiteral("-10"));
    EXPECT_EQ(a->MyEd->text(), QStringLiteral("-05"));
    // Rule 0: UTC on a month's last day turned to JST, the next day.
    a->TimeZoneRule = 0;
    a->Idle = 1;
    EXPECT_TRUE(w->TransferWsjtxLogQso(0));
    // Nine hours are added for JST: 23:59 on 31 March becomes 08:59 on 1 April, so the month
    // changes too.
    EXPECT_EQ(a->DateEd->text(), QStringLiteral("24/04/01"));
    EXPECT_EQ(a->TimeEd->text(), QStringLiteral("08:59J"));
    // The unsaved transfer is not overwritten by the next line: it waits.
    log.write("2024-04-01,00:03:00,2024-04-01,00:04:00,K2ABC,FN31,14.075600,FT4,-11,-06\n");
    log.flush();
    a->Idle = 0;
    // Idle is 0 again, so the K2ABC line must not replace the entry; in the transfer before, Idle
    // was 1.
    w->Timer1Timer();
    EXPECT_EQ(a->CallsEd->text(), QStringLiteral("K1ABC"));
}
