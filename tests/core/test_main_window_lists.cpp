// The main window's lists and links: opening and closing a user list, the
// dupe check of the selected record, the counts base, the link entries'
// start-up bits and the lookup and map addresses.
#include "test_main_window_fixture.h"
#include "ModalScript.h"

#include "core/ByteLimitedEdit.h"
#include "core/InputWindow.h"

#include <QAction>
#include <QMenu>
#include <QSet>

using namespace gridtest;
using modaltest::ModalScript;

namespace {

// Adds short cuts to GridTest for starting on a log of a given size, finding a menu item by its
// object name and reading back a stored setting.
class MenuLists : public GridTest {
protected:
    // The log must exist before start(). Settings a test depends on are written before this call
    // as well, as the tests on user lists and counts do.
    void startOn(int n)
    {
        makeLog(n);
        start();
        watch_.reset();
    }
    // Gives null for an unknown name, and callers use the result unchecked, so a misspelt name
    // ends in a crash and not in a failed expectation.
    QAction* action(const char* name) { return main->findChild<QAction*>(QString::fromLatin1(name)); }
    // Reads through the running program's own store. The default is empty, so a missing key and an
    // empty value look the same.
    std::string stored(const char* section, const char* key) { return main->MainIni->ReadString(section, key, ""); }
};

} // namespace

TEST_F(MenuLists, AUserListOpensFromTheMenuAndClosesOnCancel)
{
    makeUserList();
    // No list is named at the start, so the negative Count checked below is the closed state that
    // the menu item then changes.
    setting("Config", "LogUser_U", "");
    startOn(2);
    ASSERT_LT(main->UserLists[0].Count, 0);
    {
        ModalScript script;
        // Answers are queued before the trigger, because the dialog runs inside trigger() and
        // control does not come back until it has closed.
        script.file(dir("users/UserList.usr"));
        action("UV0")->trigger();
    }
    EXPECT_GE(main->UserLists[0].Count, 0);
    EXPECT_TRUE(action("UV0")->isChecked());
    EXPECT_EQ(stored("Config", "LogUser_U"), toCp932(dir("users/UserList.usr")));
    // Its viewer item follows the list and the viewer's hook.
    main->KV3Click();
    // The list is open but no viewer hook is set yet, so the item stays off. KV3Click works the
    // state out again, which is why it is called after the hook changes too.
    EXPECT_FALSE(action("KU0")->isEnabled());
    MainWindow::ShowUserListViewer = [](int) { return std::string("JA1XYZ"); };
    main->KV3Click();
    EXPECT_TRUE(action("KU0")->isEnabled());
    // The hook alone is not enough: the item of the second list stays off.
    EXPECT_FALSE(action("KU1")->isEnabled());
    action("KU0")->trigger();
    // The callsign the viewer hook returned lands in the callsign field of the first input window.
    EXPECT_EQ(InputWindows[0]->Items[ItCall]->text(), QStringLiteral("JA1XYZ"));
    MainWindow::ShowUserListViewer = nullptr;
    {
        ModalScript script;
        // An empty file name stands for Cancel in the file dialog. With a list open, that leads to
        // the question whether to close it, answered here with Yes.
        script.file(QString()).box(QMessageBox::Yes);
        action("UV0")->trigger();
        EXPECT_TRUE(script.boxes.value(0).endsWith(QStringLiteral("・・・を閉じますか？")));
    }
    EXPECT_LT(main->UserLists[0].Count, 0);
    EXPECT_FALSE(action("UV0")->isChecked());
    // The setting is emptied too, so the closed list is no longer named there for a later start.
    EXPECT_EQ(stored("Config", "LogUser_U"), "");
}

TEST_F(MenuLists, DupeCheckTakesTheSelectedRecordsCallsign)
{
    startOn(3);
    std::vector<std::string> keys;
    const auto saved = MainWindow::StartPrevQsoSearch;
    // The lambda holds a reference to the local keys, so the saved hook has to be put back before
    // the test returns.
    MainWindow::StartPrevQsoSearch = [&](const MainWindow::PrevQsoRequest& r) {
        keys.push_back(r.Key);
        return 0;
    };
    // Records and grid rows are numbered apart; ViewerRowOf turns record 2 into its row.
    grid->SetRow(main->ViewerRowOf(2));
    action("DK1")->trigger();
    EXPECT_EQ(InputWindows[0]->Items[ItCall]->text(), QStringLiteral("JA1AB"));
    ASSERT_FALSE(keys.empty());
    // The key is trimmed first, so padding around the callsign does not matter.
    EXPECT_EQ(enginetest::trim(keys.back().c_str()), "JA1AB");
    MainWindow::StartPrevQsoSearch = saved;
}

TEST_F(MenuLists, CountsFromTheSelectedRecordAndBack)
{
    setting("Kankyo", "QCount", "0,0,0");
    startOn(5);
    grid->SetRow(main->ViewerRowOf(3));
    QAction* n21 = action("N21");
    n21->trigger();
    EXPECT_TRUE(n21->isChecked());
    EXPECT_EQ(TheEnvSettings.QCount[0], 3);
    // Five records less the base of 3 leave 2 in the status panel.
    EXPECT_TRUE(main->StatusPanelText(4).contains(QStringLiteral("現在:2")));
    // The item is a toggle: a second trigger clears the base to 0 instead of taking record 3
    // again.
    n21->trigger();
    EXPECT_EQ(TheEnvSettings.QCount[0], 0);
}

TEST_F(MenuLists, ShiftOnALinkTogglesItsStartUpBit)
{
    startOn(1);
    main->AutoOpenFlags = 0;
    main->H1Click(3, true);
    // The bit lies one above the link's number: link 3 gives 1 << 4, which is 16, stored as
    // decimal text.
    EXPECT_EQ(main->AutoOpenFlags, 1 << 4);
    EXPECT_EQ(stored("Config", "Gets"), "16");
    EXPECT_TRUE(action("H3")->isChecked());
    main->H1Click(3, true);
    EXPECT_EQ(main->AutoOpenFlags, 0);
    EXPECT_FALSE(action("H3")->isChecked());
    EXPECT_EQ(stored("Config", "Gets"), "0");
}

TEST(LinkAddresses, LookupAndMap)
{
    EXPECT_EQ(MainWindow::LookupSiteUrl("JA1ABC"), QStringLiteral("https://www.qrz.com/db/ja1abc/"));
    // The part after the slash is dropped and the callsign put in lower case. A callsign of blanks
    // leads to the site's front page.
    EXPECT_EQ(MainWindow::LookupSiteUrl("JA1ABC/3"), QStringLiteral("https://www.qrz.com/db/ja1abc/"));
    EXPECT_EQ(MainWindow::LookupSiteUrl("   "), QStringLiteral("https://www.qrz.com/"));
    EXPECT_EQ(MainWindow::AprsMapUrl("PM95VQ"), QStringLiteral("https://aprs.fi/#!addr=PM95VQ"));
    EXPECT_EQ(MainWindow::AprsMapUrl(""), QStringLiteral("https://aprs.fi/"));
}

TEST_F(MenuLists, EveryMenuOpensWithItsJapaneseText)
{
    startOn(1);
    int menus = 0;
    for (QMenu* m : main->findChildren<QMenu*>()) {
        // Menus without a name or without entries are passed over and do not count towards the
        // total at the end.
        if (m->objectName().isEmpty() || m->actions().isEmpty())
            continue;
        SCOPED_TRACE(m->objectName().toStdString());
        m->popup(QPoint(10, 10));
        // Lets Qt handle the events of the popup before its picture is taken.
        QApplication::processEvents();
        const QImage shot = m->grab().toImage();
        // Hidden before the assertion, so a failed one does not leave the popup on screen.
        m->hide();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(dir("") + m->objectName() + QStringLiteral(".png")));
        // Text was drawn: more than the background's colours.
        QSet<QRgb> colours;
        // Every second pixel in both directions is enough to find more than three colours, and
        // costs a quarter of the work.
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 3);
        // The captions are the texts, not boxes for missing glyphs.
        const QFontMetrics fm(m->font());
        for (QAction* a : m->actions()) {
            if (a->text().isEmpty() || !a->isVisible())
                continue;
            for (const QChar c : a->text()) {
                // ASCII is skipped; the question is whether the menu's font has the Japanese
                // glyphs.
                if (c.unicode() > 0x7F) {
                    EXPECT_TRUE(fm.inFontUcs4(c.unicode())) << a->objectName().toStdString();
                }
            }
        }
        ++menus;
    }
    // Without a lower bound, a window with no menus found would pass.
    EXPECT_GE(menus, 9);
}
