// The main window's log grid over a real log, offscreen.
#include "test_main_window_fixture.h"

#include "core/MainWindowCells.h"
#include "core/HelpersUi.h"

#include <QAction>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTextLayout>
#include <QWheelEvent>

using namespace nubrix;
using gridtest::GridTest;
using gridtest::Qso;

namespace {

// Delivers one wheel turn straight to w, wherever the real pointer is. The turn goes into the
// vertical angle delta, where 120 is one notch: negative turns towards the user and moves the
// selection down, positive moves it up. The pixel delta stays null.
void sendWheel(QWidget* w, int delta)
{
    QWheelEvent e(QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent returns after the event is handled, so callers can check the row on their next
    // line; a posted event would still be waiting.
    QApplication::sendEvent(w, &e);
}

// Every character has a glyph in the font or its fallbacks.
bool hasGlyphs(const QString& text, const QFont& font)
{
    // Glyph runs exist only after a line has been laid out, hence the begin, create and end calls
    // before they are read.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // Fallback fonts give runs of their own, so every run is searched. Glyph index 0 is the font's
    // mark for a missing character.
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 g : run.glyphIndexes())
            if (g == 0)
                return false;
    // Without any run the loop above finds nothing to reject, so an empty result must count as a
    // failure here.
    return !layout.glyphRuns().isEmpty();
}

// Each case builds its own log and settings and then starts a new window, because row order, fixed
// columns and the user column are read from the settings at the start.
TEST_F(GridTest, RowsColumnsFixedColumnsAndTexts)
{
    struct Case {
        int records;
        bool down;
        bool frozenCall;
        bool nqsl;
    };
    const Case cases[] = {{3, false, false, false}, {3, true, false, false},  {3, false, true, true},
                          {3, true, true, true},    {0, false, false, false}, {0, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.records << " records, down " << c.down << ", KSet17 " << c.frozenCall
                                        << ", nQSL " << c.nqsl);
        // The window of the previous pass is destroyed before its log files are removed, so that
        // no case works on the records of the one before.
        main.reset();
        QFile::remove(dir("data/NUBRIX.qdb"));
        QFile::remove(dir("data/NUBRIX.MST"));
        if (c.records)
            makeLog(std::vector<Qso>{{"JA1AAA", "24/05/01", "10:00J", 0x08},
                                     {"JA1ABC", "24/05/02", "11:00U", 0},
                                     {"JA1XYZ", "24/05/03", "12:00J", 0x40}});
        else
            makeLog(0);
        makeUserList();
        // Bit 16 of the KSet number is KSet17: 65536 fixes the callsign column beside the record
        // number, 0 leaves the number column alone.
        setting("Kankyo", "KSet", std::to_string(c.frozenCall ? 1 << 16 : 0));
        // The last number of Main is a set of bits: 1 puts the newest record first, 2 adds the
        // user column. A case with both writes 3, a plain one 0.
        setting("Config", "Main",
                "0,10,10,900,500,64,64,64,64,64,64,64,64,64,64,64,64,64,64,64,48," +
                    std::to_string((c.down ? 1 : 0) | (c.nqsl ? 2 : 0)));
        start();
        ASSERT_TRUE(main);
        // RowCount counts the heading as row 0. Three records give 4 rows; an empty log still
        // keeps one blank row below the heading, so it gives 2 and not 1.
        EXPECT_EQ(grid->RowCount(), std::max(2, c.records + 1));
        EXPECT_EQ(grid->ColCount(), c.nqsl ? 17 : 16);
        EXPECT_EQ(grid->FixedCols(), c.frozenCall ? 2 : 1);
        // The fixed columns are those of the overlay, the others of the grid.
        for (int col = 0; col < grid->ColCount(); ++col) {
            // Both views carry all the columns and hide opposite halves. With two fixed columns
            // the overlay shows 0 and 1 while the grid hides just these, so a column is neither
            // drawn twice nor lost.
            EXPECT_EQ(grid->Frozen()->isColumnHidden(col), col >= grid->FixedCols()) << col;
            EXPECT_EQ(grid->isColumnHidden(col), col < grid->FixedCols()) << col;
        }
        EXPECT_EQ(grid->horizontalHeader()->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Date"));
        if (c.records == 0) {
            // The blank row of an empty log must give an empty text in each column, including the
            // user column when there are 17.
            EXPECT_EQ(gridtest::GridTest::rowTexts(1), std::vector<std::string>(std::size_t(grid->ColCount())));
            continue;
        }
        // The newest record is selected at the start.
        EXPECT_EQ(grid->Row(), c.down ? 1 : 3);
        // Rows count from 1 below the heading. Oldest first puts record 1 in row 1 and record 3 in
        // row 3; newest first swaps the two.
        const int first = c.down ? 3 : 1, last = c.down ? 1 : 3;
        std::vector<std::string> oldest{
            "1",    "JA1AAA", "24/05/01", "10:00J", "599",   "579", "7.026", "CW",
            "1001", "PM95",   "J",        "Taro",   "Tokyo", "",    "",      "D"}; // flag letters in their places
        // The flag column keeps its places: 0x08 in the first record gives D in the first place,
        // while 0x40 in the third gives 2 in the fourth, after three blanks.
        std::vector<std::string> newest{"3",    "JA1XYZ", "24/05/03", "12:00J", "599",   "579", "7.026", "CW",
                                        "1001", "PM95",   "J",        "Taro",   "Tokyo", "",    "",      "   2"};
        // The user column is the seventeenth text of a row. JA1AAA has no entry in the user list
        // and stays empty, JA1XYZ shows as user.
        if (c.nqsl) {
            oldest.push_back("");
            newest.push_back("user");
        }
        EXPECT_EQ(rowTexts(first), oldest);
        EXPECT_EQ(rowTexts(last), newest);
        if (c.nqsl) {
            // JA1ABC is the middle one of three records, so it is in row 2 in both orders.
            EXPECT_EQ(model->CellText(2, kUserColumn), "nQSL");
        }
    }
}

TEST_F(GridTest, EmptyLogHasTwoRows)
{
    makeLog(0);
    start();
    EXPECT_EQ(grid->RowCount(), 2);
    // The model does not count the heading, so its single blank row stands beside the grid's 2.
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->CellText(1, 0), "");
    EXPECT_EQ(model->CellText(1, 1), "");
    // Going to the first and to the last record must pass quietly when there is none, and a jump
    // to a record number reports false.
    main->KT1Click(0);
    main->KT1Click(1);
    EXPECT_FALSE(main->JumpTo("5"));
}

TEST_F(GridTest, JumpsSelectTheirRows)
{
    std::vector<Qso> qsos;
    // Records 1 to 10 are of 01/06/15, 11 to 20 of 05/03/01 and 21 to 30 of 24/12/31. The equal
    // dates show which record of a group a jump picks.
    for (int i = 0; i < 30; ++i)
        qsos.push_back(
            {"JA1AA" + std::string(1, char('A' + i % 26)), i < 10 ? "01/06/15" : (i < 20 ? "05/03/01" : "24/12/31")});
    makeLog(qsos);
    setting("Config", "Main", "0,10,10,900,500,64,64,64,64,64,64,64,64,64,64,64,64,64,64,64,48,3");
    makeUserList();
    start();
    ASSERT_EQ(grid->ColCount(), 17);
    ASSERT_TRUE(model->Descending());
    // 17 columns, newest first: the last record is row 1, the first the last row.
    main->KT1Click(1);
    EXPECT_EQ(grid->Row(), 1);
    main->KT1Click(0);
    EXPECT_EQ(grid->Row(), 30);

    struct Case {
        const char* text;
        int record;
    };
    // A date goes to the last record not later than it: 05/02/28 lies between records 10 and 11
    // and gives 10, 05/03 gives 20, the end of its group. 99/12 counts as 1999, before all the
    // records, and gives the first. A plain number is a record number held within the log, so 0
    // gives 1 and 99999 gives 30.
    for (const Case& c : {Case{"99/12", 1}, Case{"05/03", 20}, Case{"05/02/28", 10}, Case{"7", 7}, Case{"0", 1},
                          Case{"99999", 30}, Case{"24/12/31", 30}}) {
        ASSERT_TRUE(main->JumpTo(c.text)) << c.text;
        EXPECT_EQ(model->RecordOfGridRow(grid->Row()), c.record) << c.text;
        // Newest first, record 20 of 30 is in row 30 - 20 + 1 = 11.
        EXPECT_EQ(grid->Row(), 30 - c.record + 1) << c.text;
    }

    // The order turned keeps the selected record.
    main->findChild<QAction*>(QStringLiteral("N25"))->trigger();
    EXPECT_FALSE(model->Descending());
    EXPECT_EQ(main->ViewerDescending, 0);
    // The last jump left record 30 selected in row 1. With the oldest first the same record is in
    // row 30, so the selection follows the record and not the row.
    EXPECT_EQ(grid->Row(), 30);
    EXPECT_EQ(model->CellText(1, 0), "1");
}

// The wheel moves the selection by one row a notch and is governed by MouseInViewer, which the
// enter and leave events set. Keyboard focus alone is not enough.
TEST_F(GridTest, WheelMovesOnlyWhileTheMouseIsOverTheGrid)
{
    makeLog(10);
    start();
    grid->setFocus();
    grid->SetRow(5);
    main->CMMouseLeave();
    sendWheel(grid->viewport(), -120);
    EXPECT_EQ(grid->Row(), 5);
    // The ignored turn must not scroll the view either, which a table view would do by default
    // when its content is longer than the viewport.
    EXPECT_EQ(grid->verticalScrollBar()->value(), 0);

    // Offscreen no real pointer crosses the grid, so the enter event is sent by hand; it goes to
    // the grid itself, not to its viewport.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(grid, &enter);
    EXPECT_TRUE(main->MouseInViewer);
    sendWheel(grid->viewport(), -120);
    EXPECT_EQ(grid->Row(), 6);
    // The overlay is a view of its own, and a turn over it must move the same selection.
    sendWheel(grid->Frozen()->viewport(), 120);
    EXPECT_EQ(grid->Row(), 5);
    // At the last and the first row a further turn leaves the selection where it is; it does not
    // wrap round.
    grid->SetRow(10);
    sendWheel(grid->viewport(), -120);
    EXPECT_EQ(grid->Row(), 10);
    grid->SetRow(1);
    sendWheel(grid->viewport(), 120);
    EXPECT_EQ(grid->Row(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(grid, &leave);
    EXPECT_FALSE(main->MouseInViewer);
    // The turn goes down from row 1, where there is room to move. A turn up would stay at row 1
    // anyway and prove nothing about the flag.
    sendWheel(grid->viewport(), -120);
    EXPECT_EQ(grid->Row(), 1);
}

// EngineCalls counts the model's reads of the log. The count must stand still while drawing is off
// and the log is closed, whichever way a paint is asked for.
TEST_F(GridTest, DetachedGridNeverCallsTheEngine)
{
    makeLog(40);
    makeUserList();
    setting("Config", "Main", "0,10,10,900,500,64,64,64,64,64,64,64,64,64,64,64,64,64,64,64,48,2");
    start();
    ASSERT_EQ(grid->ColCount(), 17);
    // A first paint while attached makes sure that the counter does rise, as the later comparison
    // would mean nothing with a count stuck at 0.
    grid->grab();
    const long before = model->EngineCalls();
    EXPECT_GT(before, 0);

    // Drawing is turned off before the log is closed. In the other order a paint coming between
    // the two would read a closed log.
    main->EnableGridDrawing(false);
    ASSERT_EQ(NubrixClose(&LOG, 0), 0);
    // Dropping the cached row keeps a paint from being answered out of the cache, which would hide
    // a call to the engine.
    main->ViewerRowCache = -1;
    grid->grab();
    grid->Frozen()->grab();
    QImage image(200, 40, QImage::Format_RGB32);
    QPainter p(&image);
    main->VwrGrid1DrawCell(p, 1, 3, QRect(0, 0, 200, 40), false);
    // The painter must end before its image is destroyed; image is declared first, so it also
    // outlives p.
    p.end();
    EXPECT_EQ(model->EngineCalls(), before);
    EXPECT_EQ(model->CellText(3, 1), "");

    ASSERT_EQ(NubrixOpen(nullptr, &LOG, nullptr, 0), 0);
    // The reverse order on the way back: the log is open again before the grid may read it. Row 3
    // then shows the third record, JA1AC, and the counter rises.
    main->EnableGridDrawing(true);
    EXPECT_EQ(enginetest::trim(model->CellText(3, 1).c_str()), "JA1AC");
    EXPECT_GT(model->EngineCalls(), before);
}

TEST_F(GridTest, OwnCallsignColourAndUserColumnFollowEachRow)
{
    // JA1A is the beginning of JA1ABC, which is in the list of own callsigns, so it shows that a
    // partial match does not colour a row. JA1ABC comes twice and must be coloured both times.
    makeLog(std::vector<Qso>{{"JA1A"}, {"JA1ABC"}, {"JA1XYZ"}, {"JA1ABC"}, {"JH1QQQ"}});
    makeUserList();
    setting("Kankyo", "SelCall", "JA1ABC,JH1QQQ");
    setting("Kankyo", "SelCl", std::to_string(0x0000FF));
    setting("Config", "Main", "0,10,10,900,500,64,64,64,64,64,64,64,64,64,64,64,64,64,64,64,48,2");
    start();
    // The current record is the newest; each row still shows its own callsign's state.
    ASSERT_EQ(ZVK_read(&LOG, 5, 3), 0);
    const QColor sel = ToQColor(0x0000FF);
    struct Case {
        int row;
        bool coloured;
        const char* user;
    };
    // Colour and user text are independent: row 3 has a user text without the colour, row 5 the
    // colour without a user text. A model that looked at the current record would give all five
    // rows the state of JH1QQQ.
    for (const Case& c : {Case{1, false, ""}, Case{2, true, "nQSL"}, Case{3, false, "user"}, Case{4, true, "nQSL"},
                          Case{5, true, ""}}) {
        EXPECT_EQ(model->CellFill(c.row, 3, false) == sel, c.coloured) << c.row;
        EXPECT_EQ(model->CellText(c.row, kUserColumn), c.user) << c.row;
    }
}

TEST_F(GridTest, AlternateRowsAndOwnCallsignsArePainted)
{
    makeLog(std::vector<Qso>{{"JA1AAA"}, {"JA1AAB"}, {"JA1ABC"}, {"JA1AAD"}, {"JA1AAE"}, {"JA1AAF"}});
    setting("Kankyo", "SelCall", "JA1ABC");
    setting("Kankyo", "SelCl", std::to_string(0x00FF00)); // green
    setting("Kankyo", "QCount", "0,128,400,16711680"); // alternate rows blue
    start();
    // The current cell and the selection are cleared before the picture is taken, so that no
    // highlight covers the row colours.
    grid->SetCell(6, 2);
    grid->setCurrentIndex(QModelIndex());
    grid->clearSelection();
    const QImage image = grid->viewport()->grab().toImage();
    // A pixel near the right edge of column 5 (past any text) of each row.
    auto cellPixel = [&](int row) {
        // The model's rows start at 0 and the grid's at 1, so grid row 3 is model row 2.
        const QRect r = grid->visualRect(model->index(row - 1, 5));
        return QColor(image.pixel(r.right() - 3, r.center().y()));
    };
    const QColor base = grid->palette().color(QPalette::Base);
    // Odd rows take the alternate colour and even rows the palette's base. Row 3 is odd but holds
    // an own callsign, whose colour wins.
    EXPECT_EQ(cellPixel(1), ToQColor(16711680));
    EXPECT_EQ(cellPixel(2), base);
    EXPECT_EQ(cellPixel(3), ToQColor(0x00FF00)); // own callsign on an odd row
    EXPECT_EQ(cellPixel(4), base);
    EXPECT_EQ(cellPixel(5), ToQColor(16711680));
    // The fixed column in the fixed colour.
    const QImage fixed = grid->Frozen()->viewport()->grab().toImage();
    const QRect r0 = grid->Frozen()->visualRect(grid->Frozen()->model()->index(1, 0));
    // The pixel is taken one in from the left edge of the second row, ahead of the record number's
    // text.
    EXPECT_EQ(QColor(fixed.pixel(r0.left() + 1, r0.center().y())), model->FixedColor);
}

TEST_F(GridTest, NewQsoIsOneInsertedRow)
{
    for (bool down : {false, true}) {
        SCOPED_TRACE(down ? "descending" : "ascending");
        main.reset();
        QFile::remove(dir("data/NUBRIX.qdb"));
        makeLog(5);
        setting("Config", "Main",
                "0,10,10,900,500,64,64,64,64,64,64,64,64,64,64,64,64,64,64,64,48," + std::to_string(down ? 1 : 0));
        start();
        // The spies are set up after the start, so that loading the log is not counted as an
        // insertion or a reset.
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        enginetest::fillQso(LOG, "JR1NEW", "25/01/02", "03:04J");
        int answer = 0;
        // The record has to be in the log before ShowNewQso is told its number, as the grid reads
        // the row's texts from there.
        ASSERT_EQ(ZVK_append(&LOG, 16, &answer), 0);
        main->ShowNewQso(LOG.RecordCount());
        ASSERT_EQ(inserted.count(), 1);
        // The signal's arguments are parent, first and last row, counted from 0. The sixth record
        // enters at 5 after five old rows, or at 0 when the newest comes first.
        EXPECT_EQ(inserted[0][1].toInt(), down ? 0 : 5);
        EXPECT_EQ(inserted[0][2].toInt(), down ? 0 : 5);
        // A reset would rebuild the whole view, so its absence shows that the one insertion was
        // enough.
        EXPECT_EQ(reset.count(), 0);
        EXPECT_EQ(grid->RowCount(), 7);
        EXPECT_EQ(grid->Row(), down ? 1 : 6);
        EXPECT_EQ(model->CellText(grid->Row(), 1).substr(0, 6), "JR1NEW");
        EXPECT_EQ(std::string(main->TextTable[32]), "25/01/02");
        // Just the five characters of the time are compared; the zone letter J is left out.
        EXPECT_EQ(std::string(main->TextTable[33]).substr(0, 5), "03:04");
    }
}

TEST_F(GridTest, ReloadThatFailsStaysDetachedAndRetries)
{
    makeLog(3);
    start();
    const QString qdb = dir("data/NUBRIX.qdb");
    QFile f(qdb);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The sound file is kept in memory, to be put back for the second reload.
    const QByteArray good = f.readAll();
    f.close();
    // The file object closes at the end of the lambda, so the bytes are written out before the log
    // is opened again.
    auto writeQdb = [&](const QByteArray& bytes) {
        QFile w(qdb);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
        w.write(bytes);
    };

    main->EnableGridDrawing(false);
    ASSERT_EQ(NubrixClose(&LOG, 0), 0);
    writeQdb(QByteArray(700, 'x'));
    // A damaged file that still opened would make the rest of the test pointless, so the failure
    // is confirmed first.
    ASSERT_EQ(NubrixOpen(nullptr, &LOG, dataPath().c_str(), 0) != 0, true) << "damaged data still opens";
    // Drawing is turned on again over the closed log, so that it is the failing reload itself
    // which has to detach the grid.
    main->EnableGridDrawing(true);

    main->R21Click(true);
    EXPECT_FALSE(main->GridDrawing());
    EXPECT_FALSE(main->LogOpen());
    ASSERT_FALSE(watch_->texts.empty());
    EXPECT_TRUE(watch_->texts.back().contains(dir("data/NUBRIX.MST"))) << watch_->texts.back().toStdString();
    const long calls = model->EngineCalls();
    grid->grab();
    // A repaint after the failed reload makes no engine call, so the window stays usable until the
    // next try.
    EXPECT_EQ(model->EngineCalls(), calls);

    writeQdb(good);
    main->R21Click(true);
    EXPECT_TRUE(main->GridDrawing());
    EXPECT_TRUE(main->LogOpen());
    EXPECT_EQ(grid->RowCount(), 4);
    EXPECT_EQ(enginetest::trim(model->CellText(3, 1).c_str()), "JA1AC");
}

TEST_F(GridTest, FontsWidthsAndStatusBar)
{
    // 1234 records make the highest number four digits wide, which is the text the first column's
    // width is measured by.
    makeLog(1234);
    setting("Kankyo", "LSpace", "3");
    start();
    const QFontMetrics fm(grid->font());
    // LSpace is the extra height of a row: the font's height plus 3.
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), fm.height() + 3);
    EXPECT_EQ(main->ApplyGridFont(nullptr), fm.height() + 3);
    EXPECT_EQ(grid->ColWidth(0), fm.horizontalAdvance(QStringLiteral("1234")) + 7);
    const QFontMetrics bar(main->statusBar()->font());
    EXPECT_EQ(main->statusBar()->height(), bar.height() + 8);
    auto* p4 = main->findChild<QLabel*>(QStringLiteral("StatPanel4"));
    EXPECT_EQ(p4->width(), bar.horizontalAdvance(p4->text()) + 20);
    EXPECT_EQ(main->findChild<QLabel*>(QStringLiteral("StatPanel5"))->width(), 0);
    EXPECT_EQ(main->minimumSize(), QSize(638, 178));
    EXPECT_FALSE(main->Prog1->isVisible());

    // The system font: fixed pitch with Japanese glyphs, two fixed columns with KSet17.
    TheEnvSettings.KSet4 = true;
    TheEnvSettings.KSet17 = true;
    main->ApplyGridFonts();
    EXPECT_TRUE(hasGlyphs(QStringLiteral("ＱＴＨ東京都"), grid->font()));
    EXPECT_EQ(grid->FixedCols(), 2);
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), QFontMetrics(grid->font()).height() + 3);
    // These settings are global and outlive the window, so they are put back for the tests that
    // follow in this process.
    TheEnvSettings.KSet4 = TheEnvSettings.KSet17 = false;
}

TEST_F(GridTest, FixedCallsignClickSelectsTheRow)
{
    makeLog(8);
    setting("Kankyo", "KSet", std::to_string(1 << 16));
    start();
    ASSERT_EQ(grid->FixedCols(), 2);
    grid->SetCell(8, 4);
    // The overlay's rows count from 0 without a heading, so its row 2 is grid row 3. Column 4
    // stays current, as a click on the callsign changes the row alone.
    const QRect r = grid->Frozen()->visualRect(grid->Frozen()->model()->index(2, 1));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(r.center()),
                      grid->Frozen()->viewport()->mapToGlobal(QPointF(r.center())), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(grid->Frozen()->viewport(), &press);
    EXPECT_EQ(grid->Row(), 3);
    EXPECT_EQ(grid->Col(), 4);
    // With one fixed column a click there selects nothing.
    TheEnvSettings.KSet17 = false;
    main->ApplyGridFonts();
    // Overlay row 5 would be grid row 6, so the unchanged row 3 shows that the click was ignored.
    const QRect r0 = grid->Frozen()->visualRect(grid->Frozen()->model()->index(5, 0));
    QMouseEvent press0(QEvent::MouseButtonPress, QPointF(r0.center()),
                       grid->Frozen()->viewport()->mapToGlobal(QPointF(r0.center())), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(grid->Frozen()->viewport(), &press0);
    EXPECT_EQ(grid->Row(), 3);
}

TEST_F(GridTest, OverlayFollowsTheScroll)
{
    makeLog(300);
    setting("Kankyo", "KSet", std::to_string(1 << 16));
    start();
    QTableView* fixed = grid->Frozen();
    // The places are the middle, the end, a return to the start and the middle again, so the
    // overlay has to follow in both directions.
    for (int row : {150, 300, 1, 220}) {
        grid->SetRow(row);
        const int top = grid->TopRow();
        ASSERT_GT(top, 0);
        // The overlay's first row is the grid's first visible row, level with it.
        EXPECT_EQ(fixed->model()->data(fixed->model()->index(0, 0)).toString(), QString::number(top)) << row;
        // Column 2 is the first one the grid shows here; columns 0 and 1 are hidden in it and have
        // no place to compare.
        EXPECT_EQ(fixed->visualRect(fixed->model()->index(0, 0)).top(),
                  grid->visualRect(model->index(top - 1, 2)).top());
        // The overlay holds a slice of the log from the top row on: enough rows to fill the
        // viewport's height, but no more than remain. With the top at 290 of 300 that is at most
        // 300 - 289 = 11.
        EXPECT_GE(fixed->model()->rowCount() * grid->verticalHeader()->defaultSectionSize(),
                  grid->viewport()->height());
        EXPECT_LE(fixed->model()->rowCount(), model->rowCount() - (top - 1));
        const QRect r = fixed->visualRect(fixed->model()->index(2, 1));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(r.center()),
                          fixed->viewport()->mapToGlobal(QPointF(r.center())), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(fixed->viewport(), &press);
        // A click in the overlay's third row must add the scroll: with the top at 150 it selects
        // 152, not 3.
        EXPECT_EQ(grid->Row(), top + 2) << row;
    }
}

TEST_F(GridTest, CharacterKeysGoToTheInputWindow)
{
    makeLog(3);
    start();
    // 7 serves as a mark. An arrow key must leave it alone and move the row from 3 to 2, while a
    // character key sets it to 0.
    main->ActiveInputNo = 7;
    QKeyEvent arrow(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(grid, &arrow);
    EXPECT_EQ(main->ActiveInputNo, 7);
    EXPECT_EQ(grid->Row(), 2);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_J, Qt::NoModifier, QStringLiteral("j"));
    QApplication::sendEvent(grid, &key);
    EXPECT_EQ(main->ActiveInputNo, 0);
    // An item view takes a typed character as a search by default, which could move the selection;
    // here the row must stay.
    EXPECT_EQ(grid->Row(), 2);
}

TEST_F(GridTest, WindowPlacements)
{
    makeLog(1);
    setting("QSL", "wPos", "10,20,300,200,2,");
    setting("QSL", "Blank", " 10,20,300,200,2");
    setting("QSL", "Short", "5,6");
    start();
    struct Case {
        const char* key;
        WindowPlacement p;
    };
    // A trailing comma does no harm. A value with a leading blank and a missing one both give the
    // default 0,0,400,400,0, but a short one fills what it lacks with 0, not with 400.
    for (const Case& c : {Case{"wPos", {10, 20, 300, 200, 2}}, Case{"Blank", {0, 0, 400, 400, 0}},
                          Case{"None", {0, 0, 400, 400, 0}}, Case{"Short", {5, 6, 0, 0, 0}}}) {
        const WindowPlacement p = main->ReadWindowPlacement("QSL", c.key);
        EXPECT_EQ(std::vector<int>({p.Left, p.Top, p.Width, p.Height, p.Flag}),
                  std::vector<int>({c.p.Left, c.p.Top, c.p.Width, c.p.Height, c.p.Flag}))
            << c.key;
    }
}

TEST_F(GridTest, OwnUserEntryFromTheServiceLogin)
{
    makeLog(1);
    makeUserList();
    // The login is stored in small letters, while the entry and the status panel show it in
    // capitals and full width.
    setting("LGets", "Call", "ja1xyz");
    start();
    EXPECT_EQ(main->OwnUserEntry, std::string("User ") + Han2ZenStr("JA1XYZ"));
    EXPECT_TRUE(main->StatusPanelText(6).contains(fromCp932(Han2ZenStr("JA1XYZ"))));
}

// Reload in shared mode sees a record another process appended. Shared mode
// cannot be left again, so the viewer runs in a process of its own.
TEST_F(GridTest, ReloadSeesAnotherProcessAppend)
{
    // The same test plays two parts. Run normally it starts this program again with the variable
    // set; that second process takes this branch as the viewer and starts a third one to append.
    if (qEnvironmentVariableIsSet("NUBRIX_GRID_SHARED_VIEWER")) {
        makeLog(4);
        setting("Kankyo", "KSet", std::to_string(1 << 19));
        start();
        // A request to leave shared mode is refused, which shows that the setting has really
        // switched it on.
        ASSERT_NE(SetDbsShare(0), 0);
        ASSERT_EQ(grid->RowCount(), 5);
        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("NUBRIX_GRID_SHARED_VIEWER"));
        env.insert(QStringLiteral("NUBRIX_GRID_APPEND"), QString::fromStdString(dataPath()));
        other.setProcessEnvironment(env);
        other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=GridShared.Append")});
        // This wait is shorter than the outer one of 120 seconds, so a hanging append is reported
        // by the viewer before the viewer itself is given up.
        ASSERT_TRUE(other.waitForFinished(60000));
        ASSERT_EQ(other.exitCode(), 0) << other.readAll().toStdString();
        main->findChild<QAction*>(QStringLiteral("R21"))->trigger();
        // Four records and the heading gave 5 rows; the reload finds the fifth record and selects
        // it.
        EXPECT_EQ(grid->RowCount(), 6);
        EXPECT_EQ(grid->Row(), 5);
        EXPECT_EQ(model->CellText(5, 1).substr(0, 6), "JR1OTH");
        return;
    }
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NUBRIX_GRID_SHARED_VIEWER"), QStringLiteral("1"));
    viewer.setProcessEnvironment(env);
    viewer.setProcessChannelMode(QProcess::MergedChannels);
    viewer.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=GridTest.ReloadSeesAnotherProcessAppend")});
    ASSERT_TRUE(viewer.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(viewer.readAll());
    EXPECT_EQ(viewer.exitCode(), 0) << out.toStdString();
    // An exit code of 0 also comes when the filter matches no test, so the summary must say that
    // one ran. The filter holds this test's name and has to change with it.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

// The other process of the test above: appends one QSO to a shared log.
TEST(GridShared, Append)
{
    const QByteArray path = qgetenv("NUBRIX_GRID_APPEND");
    // In a normal run no path is given and the test is skipped; it has work to do just as the
    // viewer's child.
    if (path.isEmpty())
        GTEST_SKIP() << "run by GridTest.ReloadSeesAnotherProcessAppend";
    // Shared mode is set before the log is opened, since the viewer has the same files open at
    // this moment.
    SetDbsShare(1);
    auto b = std::make_unique<LogBlock>();
    ASSERT_EQ(NubrixOpen(nullptr, b.get(), path.constData(), 0), 0);
    enginetest::fillQso(*b, "JR1OTH", "25/02/03", "04:05J");
    int answer = 0;
    ASSERT_EQ(ZVK_append(b.get(), 16, &answer), 0);
    ASSERT_EQ(NubrixClose(b.get(), 0), 0);
}

} // namespace
