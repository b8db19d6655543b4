// The compound search as the operator meets it, offscreen over a started
// main window: the menu item, the dialog, the condition form, the result
// list with its title and marks, and the keyword form; each window's picture
// is taken and checked.
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "tests/core/test_main_window_fixture.h"
#include "search/KeywordForm.h"
#include "search/SearchDialog.h"
#include "search/ResultList.h"
#include "search/ResultModel.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>

using namespace gridtest;

namespace {

// Colours of a window's picture; a blank or unpainted one has very few.
std::size_t colours(const QImage& image)
{
    // One pixel in nine is looked at, every third in each direction: a 90 by 60 image gives 30 *
    // 20 = 600 samples.
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

void checkPicture(QWidget* w, const char* what)
{
    SCOPED_TRACE(what);
    // grab() paints the widget into a pixmap, so this works offscreen. The pixmap is measured in
    // device pixels, so the size check below needs a device pixel ratio of 1.
    const QImage image = w->grab().toImage();
    EXPECT_EQ(image.size(), w->size());
    EXPECT_GE(image.width(), 100);
    EXPECT_GE(image.height(), 60);
    EXPECT_GE(colours(image), 3u);
}

class SearchFlowTest : public GridTest {
protected:
    void TearDown() override
    {
        // The hooks are static and outlive the test, so one left set would reach the next test in
        // the process.
        MainWindow::KF1Click = nullptr;
        MainWindow::KK3Click = nullptr;
        MainWindow::KQ3Click = nullptr;
        SearchDialog::ShowResultList = nullptr;
        SearchDialog::OutputWithoutSearch = nullptr;
        if (main && main->isVisible()) {
            main->ExitRequested = 1;
            main->close();
        }
        GridTest::TearDown();
    }
};

TEST_F(SearchFlowTest, MenuDialogConditionsResultListAndBack)
{
    // The letter runs through A to Z, so the JA1 callsigns repeat 47 or 48 times each: the title
    // must count records, not distinct callsigns. The 30 JA2BBB are there to be left out.
    std::vector<Qso> qsos;
    for (int i = 0; i < 1234; ++i)
        qsos.push_back({"JA1" + std::string(1, char('A' + i % 26)) + "AA"});
    for (int i = 0; i < 30; ++i)
        qsos.push_back({"JA2BBB"});
    makeLog(qsos);
    start();
    watch_.reset();
    RegisterSearchTools();
    QString listTitle;
    std::size_t hitsAfterList = 0;
    bool markedDrawn = false, unmarkedPlain = false, sawKeywordForm = false;
    // In the result list: marks, its picture, then Esc. The search pumps
    // events while it runs, so this waits for the list's turn.
    int tries = 0;
    // Modal windows hold up the code that opens them, so the steps run as zero timers queued
    // beforehand. The lambdas capture locals by reference, which stay alive because trigger()
    // below does not return until the dialog is closed.
    std::function<void()> inList = [&] {
        auto* list = qobject_cast<ResultList*>(QApplication::activeModalWidget());
        // With the list not yet up, the step queues itself again; the cap of 100000 tries turns a
        // list that never comes into a failed assertion.
        if (!list && ++tries < 100000) {
            QTimer::singleShot(0, inList);
            return;
        }
        ASSERT_NE(list, nullptr);
        listTitle = list->windowTitle();
        list->ToggleMark(0);
        // Row 1 stays unmarked between two marked rows, as the counterexample for the colour
        // check.
        list->ToggleMark(2);
        // The sampled rows must lie inside the viewport, and the repaint must have run before the
        // picture is taken.
        list->JkGrid->scrollToTop();
        QApplication::processEvents();
        checkPicture(list, "result list");
        const QImage image = list->grab().toImage();
        const QColor highlight = QApplication::palette().color(QPalette::Highlight);
        auto pixelOf = [&](int row) {
            // The point lies near the top right corner of the cell in column 11; mapTo() turns
            // viewport coordinates into the window's, which the image uses.
            const QRect r = list->JkGrid->visualRect(list->Model->index(row, 11));
            return image.pixelColor(list->JkGrid->viewport()->mapTo(list, r.topLeft() + QPoint(r.width() - 3, 2)));
        };
        markedDrawn = pixelOf(0) == highlight && pixelOf(2) == highlight;
        unmarkedPlain = pixelOf(1) != highlight;
        list->JkGrid->setFocus();
        QTest::keyClick(list->JkGrid, Qt::Key_Escape);
    };
    auto inKeywordForm = [&] {
        auto* form = qobject_cast<KeywordForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        sawKeywordForm = true;
        checkPicture(form, "keyword form");
        form->close();
    };
    auto inDialog = [&] {
        auto* dialog = qobject_cast<SearchDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("検索条件の設定"));
        checkPicture(dialog, "search dialog");
        dialog->Button1->click();
        InputWindow* form = dialog->ConditionForm;
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->windowTitle(), QStringLiteral("複合条件検索"));
        checkPicture(form, "condition form");
        form->CallsEd->setText(QStringLiteral("JA1"));
        // Queued before the click, since click() returns only after the search and its modal list
        // are over.
        QTimer::singleShot(0, inList);
        form->SaveBtn->click();
        // Esc closed the list; the hits are still there.
        hitsAfterList = dialog->ResultRecNo.size();
        EXPECT_TRUE(form->isVisible());
        form->close();
        QTimer::singleShot(0, inKeywordForm);
        dialog->Button4->click();
        dialog->close();
    };
    QTimer::singleShot(0, inDialog);
    QAction* kf1 = main->findChild<QAction*>(QStringLiteral("KF1"));
    ASSERT_NE(kf1, nullptr);
    kf1->trigger();
    EXPECT_EQ(listTitle, QStringLiteral("複合条件検索結果（1,234件）"));
    EXPECT_EQ(hitsAfterList, 1234u);
    EXPECT_TRUE(markedDrawn);
    EXPECT_TRUE(unmarkedPlain);
    EXPECT_TRUE(sawKeywordForm);
    EXPECT_EQ(main->ActiveInputNo, 0);
}

} // namespace
