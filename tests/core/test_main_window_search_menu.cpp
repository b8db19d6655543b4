// The search menu's substring searches and QSL lists reach the tools that
// set the main window's hooks, each with its kind.
#include "test_main_window_fixture.h"

#include <QAction>

using namespace gridtest;

// Swaps two hooks of the main window for recorders and triggers the items by name. Each item must
// reach the right hook exactly once with its own kind; several items share a hook, so the kind is
// what tells them apart.
TEST_F(GridTest, SearchMenuItemsCallTheirHookWithTheirKind)
{
    makeLog(std::vector<Qso>{});
    start();
    std::vector<std::pair<char, int>> calls;
    // The recorders refer to the local calls, so the old hooks must be back before the test ends.
    const auto savedK = MainWindow::KK3Click, savedQ = MainWindow::KQ3Click;
    MainWindow::KK3Click = [&](int kind) { calls.emplace_back('K', kind); };
    MainWindow::KQ3Click = [&](int kind) { calls.emplace_back('Q', kind); };
    const struct {
        const char* name;
        char hook;
        int kind;
    } cases[] = {
        {"KK3", 'K', 0},  {"KA1", 'K', 1}, {"KQ2", 'K', 2}, {"KR3", 'K', 3},
        {"KM4", 'K', 10}, {"KQ4", 'Q', 1}, {"KQ3", 'Q', 2}, {"KQ5", 'Q', 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each item, so that the count of one below belongs to this trigger alone.
        calls.clear();
        QAction* a = main->findChild<QAction*>(QString::fromLatin1(c.name));
        ASSERT_NE(a, nullptr);
        a->trigger();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].first, c.hook);
        EXPECT_EQ(calls[0].second, c.kind);
    }
    // Without the tools nothing happens.
    MainWindow::KK3Click = nullptr;
    MainWindow::KQ3Click = nullptr;
    // The items can still be triggered with empty hooks. Calling an empty std::function would
    // throw, so the handlers have to test for one first.
    main->findChild<QAction*>(QStringLiteral("KK3"))->trigger();
    main->findChild<QAction*>(QStringLiteral("KQ5"))->trigger();
    MainWindow::KK3Click = savedK;
    MainWindow::KQ3Click = savedQ;
}
