// The QSL image viewer: which pictures a search lists and in what order,
// the checks on renames and new times, file operations, hostile pictures
// and printing read back from a PDF.
#include "core/EnvSettings.h"
#include "core/SettingsStore.h"
#include "qsl/QslImageViewer.h"
#include "qsl/QslPicture.h"

#include "support/Wait.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QScreen>
#include <QProcess>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace nubrix;
using namespace ratest;

namespace {

// A noisy picture, so that its JPEG is well above 2048 bytes.
QString writePicture(const QString& path, const QDateTime& modified, int w = 120, int h = 80, const char* format = nullptr)
{
    // Lets a test name a subfolder, such as JA/, that does not exist yet.
    QDir().mkpath(QFileInfo(path).path());
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (x * y) & 255, (x ^ y) * 5 & 255));
    // With no format given, Qt goes by the file's suffix. EXPECT is used because ASSERT cannot
    // stand in a function that returns a value.
    EXPECT_TRUE(image.save(path, format, 95));
    // The time is set after saving, as saving would put it back to now. ReadWrite opens the file
    // without emptying it.
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    f.setFileTime(modified, QFileDevice::FileModificationTime);
    return path;
}

// All times lie in one month, so the day alone tells which picture is newer.
QDateTime at(int day, int hour = 12) { return QDateTime(QDate(2024, 5, day), QTime(hour, 0)); }

// Keeps the file name only, so a picture from the JA subfolder is compared without its folder.
QStringList names(const std::vector<QslImageEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out << QFileInfo(e.Path).fileName();
    return out;
}

} // namespace

TEST(QslImageList, PackedTimesHoldTheirRange)
{
    // Seconds are packed in steps of two, so 7:08:09 comes back as 7:08:08. Times before 1980 or
    // after 2107 are held to the first or last moment that can be packed.
    struct Case {
        QDateTime in, out;
    } cases[] = {
        {QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 8))},
        {QDateTime(QDate(1975, 1, 1), QTime(1, 0)), QDateTime(QDate(1980, 1, 1), QTime(0, 0))},
        {QDateTime(QDate(2200, 1, 1), QTime(1, 0)), QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnpackedFileTime(PackedFileTime(c.in)), c.out) << c.in.toString().toStdString();
}

TEST(QslImageList, NamesAndTimesAreCheckedBeforeAnythingChanges)
{
    // Checked against the present name JA1ABC_1, which is itself refused as no change. Anything
    // that would lead to another folder is refused, while a double quote is allowed.
    struct Name {
        const char* name;
        bool ok;
    } names[] = {{"JA1ABC_2", true}, {"JA1AB", false}, {"JA1ABC_1", false}, {"../JA1ABC_9", false},
                 {"sub/JA1ABC_9", false}, {"..", false}, {"JA1ABC\"x", true}};
    for (const Name& n : names)
        EXPECT_EQ(QslImageNameAllowed(QString::fromUtf8(n.name), QStringLiteral("JA1ABC_1")), n.ok) << n.name;
    // The full-width blank that the listing itself writes is accepted, and so is a one-digit hour.
    // Seconds are required, the day must exist in its month, and 1979 lies before the packed
    // range.
    struct Time {
        const char* text;
        bool ok;
    } times[] = {{"2024/05/06　7:08:09", true}, {"2024/13/06 7:08:09", false}, {"2024/05/06 25:61:00", false},
                 {"2024/02/30 1:00:00", false}, {"2024/05/06 7:08", false}, {"1979/05/06 7:08:09", false}};
    for (const Time& t : times) {
        QDateTime when;
        EXPECT_EQ(ParseQslImageTime(QString::fromUtf8(t.text), &when), t.ok) << t.text;
    }
}

TEST(QslImageList, TheOtherSideFollowsTheOneTheUserMoved)
{
    // ratio is height over width. With 2/3, a width of 450 gives a height of 300, and a height of
    // 101 gives 151.5, rounded to 152.
    struct Case {
        QSize before, now;
        double ratio;
        QSize after;
    } cases[] = {
        {{300, 200}, {450, 200}, 2.0 / 3, {450, 300}}, // wider: taller
        {{300, 200}, {301, 260}, 2.0 / 3, {301, 201}}, // both moved: the width leads
        {{300, 200}, {300, 100}, 2.0 / 3, {150, 100}}, // lower: narrower
        {{300, 200}, {300, 101}, 2.0 / 3, {152, 101}}, // rounded
        {{300, 200}, {300, 200}, 2.0 / 3, {300, 200}}, // unchanged
        {{100, 300}, {100, 1}, 3.0, {1, 1}}, // never below one pixel
        {{300, 200}, {1, 200}, 0.5, {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QslFollowAspect(c.before, c.now, c.ratio), c.after) << c.now.width() << "x" << c.now.height();
}

// The listing's dates are the files' local times in the zone set when it
// runs, summer time and the packed range included, and its keys are those
// of the same time taken through QDateTime.
TEST(QslImageList, ListedDatesAreTheFilesLocalTimes)
{
    QTemporaryDir dir;
    // The last two times lie close to the ends of the packed range, so the zone decides whether
    // they fall inside it.
    struct File {
        const char* name;
        qint64 utc; // seconds since 1970
    } files[] = {
        {"JA1AAA_1.jpg", 1714955400}, // 2024-05-06 00:30:00Z
        {"JA1AAA_2.jpg", 1710055859}, // 2024-03-10 07:30:59Z, just after summer time began in New York
        {"JA1AAA_3.jpg", 315529200}, // 1979-12-31 23:00:00Z
        {"JA1AAA_4.jpg", 4354819200}, // 2108-01-01 00:00:00Z
    };
    for (const File& f : files) {
        QFile out(dir.filePath(QString::fromLatin1(f.name)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The listing goes by name and size, so 3000 bytes of anything will do.
        out.write(QByteArray(3000, 'x'));
        // Bytes still buffered would be written on closing and set the time back to now, so they
        // go out before the time is set.
        out.flush();
        ASSERT_TRUE(out.setFileTime(QDateTime::fromSecsSinceEpoch(f.utc, Qt::UTC), QFileDevice::FileModificationTime));
    }
    // In a TZ string the sign is reversed: JST-9 is nine hours ahead of UTC. The third file is
    // 08:00 on 1 January 1980 in Japan, but still 1979 in New York, and so held to 00:00. The
    // fourth is held in Japan only; in New York it is 19:00 on 31 December 2107.
    struct Zone {
        const char* tz;
        QStringList dates; // in the order of files
    } zones[] = {
        {"JST-9",
         {"2024/05/06　09:30", "2024/03/10　16:30", "1980/01/01　08:00", "2107/12/31　23:59"}},
        {"EST5EDT,M3.2.0,M11.1.0",
         {"2024/05/05　20:30", "2024/03/10　03:30", "1980/01/01　00:00", "2107/12/31　19:00"}},
    };
    const QByteArray oldTz = qgetenv("TZ");
    for (const Zone& z : zones) {
        SCOPED_TRACE(z.tz);
        // Set before the listing, which must take the zone in force when it runs and not one kept
        // from the round before.
        qputenv("TZ", z.tz);
        std::vector<QslImageEntry> entries;
        ListQslImages(dir.filePath(QStringLiteral("JA1AAA_*.jpg")), false, entries);
        ASSERT_EQ(entries.size(), std::size(files));
        // Sorting by path brings the entries back to the order of files, so that one index serves
        // both.
        std::sort(entries.begin(), entries.end(),
                  [](const QslImageEntry& a, const QslImageEntry& b) { return a.Path < b.Path; });
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].Date, z.dates[int(i)]) << files[i].name;
            // The same file time taken through QDateTime must give the same key, or entries made
            // in the two ways would sort differently.
            const QslImageEntry viaQt = QslImageEntryOf(entries[i].Path, QFileInfo(entries[i].Path).lastModified(), false);
            EXPECT_EQ(entries[i].Key, viaQt.Key) << files[i].name;
        }
    }
    // A null value means TZ was not set at all, which differs from set but empty, so it is removed
    // again.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
}

// The folder is declared before the viewer and so is removed after it. The viewer is built without
// settings.
class QslImageViewerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QslImageViewer viewer{nullptr};
    QString path(const char* name) { return dir.filePath(QString::fromUtf8(name)); }
    // The days run against the numbers: by date, newest first, the JA1ABC cards are 2, 4, 1, 3. An
    // order by name therefore cannot pass for an order by date.
    void SetUp() override
    {
        writePicture(path("JA1ABC_1.jpg"), at(3));
        writePicture(path("JA1ABC_2.jpg"), at(5));
        writePicture(path("JA1ABC_3.jpg"), at(1));
        writePicture(path("JA/JA1ABC_4.jpg"), at(4));
        writePicture(path("JA1XYZ_1.jpg"), at(2));
        // The newest file, and the only one of 60 x 40, so its size tells that it is the one
        // shown.
        writePicture(path("JA1ABC_9.bmp"), at(6), 60, 40, "BMP");
        QFile tiny(path("JA1ABC_0.jpg"));
        tiny.open(QIODevice::WriteOnly);
        tiny.write(QByteArray(2048, 'x')); // 2048 bytes or less: not a card
    }
};

// Flag 1 searches the folder alone and 3 adds the JA subfolder. With flag 4 a single name stands
// for its whole folder: JA1ABC_1 to 3 and JA1XYZ_1 make 4, without the BMP, the subfolder and the
// file that is too small.
TEST_F(QslImageViewerTest, ListsInTheChosenOrderWithTheSubfolder)
{
    struct Case {
        bool nameOrder, reverse;
        int flags;
        QStringList expected;
    } cases[] = {
        {false, false, 3, {"JA1ABC_2.jpg", "JA1ABC_4.jpg", "JA1ABC_1.jpg", "JA1ABC_3.jpg"}},
        {false, true, 3, {"JA1ABC_3.jpg", "JA1ABC_1.jpg", "JA1ABC_4.jpg", "JA1ABC_2.jpg"}},
        {true, false, 3, {"JA1ABC_1.jpg", "JA1ABC_2.jpg", "JA1ABC_3.jpg", "JA1ABC_4.jpg"}},
        {false, false, 1, {"JA1ABC_2.jpg", "JA1ABC_1.jpg", "JA1ABC_3.jpg"}},
    };
    for (const Case& c : cases) {
        // Both switches are set before the search, and the list must come out in that order at
        // once.
        viewer.NameOrder->setChecked(c.nameOrder);
        viewer.Reverse->setChecked(c.reverse);
        EXPECT_EQ(viewer.ShowQslImages(path("JA1ABC_*.jpg"), {}, c.flags), c.expected.size());
        EXPECT_EQ(names(viewer.Entries()), c.expected);
    }
    // A file name alone: every picture of its kind in its folder.
    EXPECT_EQ(viewer.ShowQslImages(path("JA1XYZ_1.jpg"), {}, 4), 4);
    // "*" shows the current entry again, "" searches nothing.
    EXPECT_EQ(viewer.ShowQslImages(QStringLiteral("*"), {}, 0), 4);
    // -1 tells that no search was made; a search that finds nothing gives 0, as below.
    EXPECT_EQ(viewer.ShowQslImages({}, {}, 3), -1);
    // Two patterns are merged into one list, one match from each.
    EXPECT_EQ(viewer.ShowQslImages(path("JA1ABC_*.bmp"), path("JA1XYZ_*.jpg"), 1), 2);
    EXPECT_EQ(viewer.Picture().size(), QSize(60, 40)); // the BMP is newest
    // This pattern matches only the file of exactly 2048 bytes, which is not counted.
    EXPECT_EQ(viewer.ShowQslImages(path("JA1ABC_0*.jpg"), {}, 1), 0);
    EXPECT_FALSE(viewer.isVisible());
}

TEST_F(QslImageViewerTest, ANewerCallEndsTheListingUnderWay)
{
    for (int i = 0; i < 200; ++i) {
        QFile f(dir.filePath(QStringLiteral("many/JA2AAA_%1.jpg").arg(i)));
        QDir().mkpath(QFileInfo(f).path());
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(3000, 'x'));
    }
    // Neither a count nor -1, so a timer that never fired would show.
    int inner = -2;
    // The timer can fire only while the outer call handles events, so the second search starts in
    // the middle of the first.
    QTimer::singleShot(0, [&] { inner = viewer.ShowQslImages(path("JA1ABC_*.jpg"), {}, 1); });
    const int outer = viewer.ShowQslImages(dir.filePath(QStringLiteral("many/JA2AAA_*.jpg")), {}, 1);
    // The overtaken call gives -1 and must not touch the list, which holds the three entries of
    // the newer one.
    EXPECT_EQ(outer, -1);
    EXPECT_EQ(inner, 3);
    EXPECT_EQ(viewer.Entries().size(), 3u);
}

TEST_F(QslImageViewerTest, RenameAndRedateChangeOnlyWhatIsAllowed)
{
    ASSERT_EQ(viewer.ShowQslImages(path("JA1ABC_*.jpg"), {}, 1), 3);
    QString answer;
    // Stands in for the input dialog and accepts at once. It reads answer by reference, so each
    // step below sets answer before its click.
    viewer.AskLine = [&](const QString&, QString& text) {
        text = answer;
        return true;
    };
    // The newest card is the current one after a search.
    const QString first = viewer.CurrentPath(); // JA1ABC_2
    // In turn: the name of a card that exists, a path out of the folder, and a name the check does
    // not allow.
    for (const char* refused : {"JA1ABC_1", "../JA1ABC_7", "JA1AB"}) {
        answer = QString::fromUtf8(refused);
        viewer.RenameClick();
        EXPECT_EQ(viewer.CurrentPath(), first) << refused;
        EXPECT_TRUE(QFile::exists(first));
        EXPECT_TRUE(QFile::exists(path("JA1ABC_1.jpg")));
    }
    // The path with ".." must not have put the card beside the test's folder.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("../JA1ABC_7.jpg"))));
    answer = QStringLiteral("JA1ABC_\"7");
    viewer.RenameClick();
    // The name is typed without a suffix, and .jpg is kept from the old one.
    EXPECT_EQ(viewer.CurrentPath(), path("JA1ABC_\"7.jpg"));
    EXPECT_TRUE(QFile::exists(path("JA1ABC_\"7.jpg")));

    const QDateTime before = QFileInfo(viewer.CurrentPath()).lastModified();
    for (const char* refused : {"2024/13/01 1:00:00", "2024/05/01 25:61:00"}) {
        answer = QString::fromUtf8(refused);
        viewer.TimestampClick();
        EXPECT_EQ(QFileInfo(viewer.CurrentPath()).lastModified(), before) << refused;
    }
    answer = QStringLiteral("2023/12/24　18:30:20");
    viewer.TimestampClick();
    // The seconds are set too, although the list shows only hours and minutes.
    EXPECT_EQ(QFileInfo(viewer.CurrentPath()).lastModified(), QDateTime(QDate(2023, 12, 24), QTime(18, 30, 20)));
    // The entry's date is renewed in place: now the oldest card, it is still first, as the list is
    // not sorted again.
    EXPECT_EQ(viewer.Entries()[0].Date, QStringLiteral("2023/12/24　18:30"));
}

TEST_F(QslImageViewerTest, DeleteGoesToTheTrashAndPasteShowsNoFile)
{
    QTemporaryDir data;
    // Leads the trash into a temporary folder, so the test leaves the user's own alone and can
    // look for the file there.
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    ASSERT_EQ(viewer.ShowQslImages(path("JA1ABC_*.jpg"), {}, 1), 3);
    // Kept before deleting, since the current path moves on to another card.
    const QString gone = viewer.CurrentPath();
    viewer.DeleteClick();
    EXPECT_FALSE(QFile::exists(gone));
    EXPECT_TRUE(QFile::exists(data.path() + QStringLiteral("/Trash/files/JA1ABC_2.jpg")));
    EXPECT_EQ(viewer.Entries().size(), 2u);
    qunsetenv("XDG_DATA_HOME");

    QApplication::clipboard()->setImage(QImage(30, 20, QImage::Format_RGB32));
    viewer.PasteClick();
    EXPECT_EQ(viewer.Picture().size(), QSize(30, 20));
    // A pasted picture has no file behind it, so what acts on a file is switched off.
    EXPECT_FALSE(viewer.DeleteItem->isEnabled());
    EXPECT_FALSE(viewer.RenameItem->isEnabled());
    EXPECT_FALSE(viewer.TimeItem->isEnabled());
    // A disabled menu item does not stop a direct call, so DeleteClick() itself must leave the
    // listed files alone while a pasted picture is shown.
    const auto left = viewer.Entries();
    viewer.DeleteClick();
    for (const auto& e : left)
        EXPECT_TRUE(QFile::exists(e.Path));
}

TEST_F(QslImageViewerTest, HostilePicturesGiveAMessageAndTheListStays)
{
    const QString good = path("JA1ABC_1.jpg");
    QFile in(good);
    in.open(QIODevice::ReadOnly);
    const QByteArray jpeg = in.readAll();
    QByteArray huge = jpeg;
    // The frame header's height and width: 60000 x 60000.
    const int sof = huge.indexOf(QByteArray("\xFF\xC0", 2));
    // Without the marker the index would be -1 and the bytes below would land in the wrong place.
    ASSERT_GT(sof, 0);
    // After the two marker bytes come two of length and one of precision, so the height starts at
    // 5 and the width at 7. 0xEA60 is 60000.
    huge[sof + 5] = char(0xEA), huge[sof + 6] = char(0x60), huge[sof + 7] = char(0xEA), huge[sof + 8] = char(0x60);
    // Each is longer than 2048 bytes, so it gets past the size check and reaches the decoder.
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"JA3BAD_1.jpg", QByteArray(4000, 'g')}, {"JA3BAD_2.jpg", jpeg.left(2100)}, {"JA3BAD_3.jpg", huge}};
    for (const Case& c : cases) {
        QFile f(path(c.name));
        f.open(QIODevice::WriteOnly);
        f.write(c.bytes);
    }
    // Garbage and a 60000 x 60000 header are refused naming the file; a cut
    // picture shows what it holds.
    for (const char* name : {"JA3BAD_1.jpg", "JA3BAD_3.jpg"}) {
        // The search still gives 1: a picture that cannot be shown stays in the list, and the
        // message names it.
        const QString boxes = boxesOf([&] { EXPECT_EQ(viewer.ShowQslImages(path(name), {}, 1), 1); });
        EXPECT_TRUE(boxes.contains(QString::fromUtf8(name))) << boxes.toStdString();
        EXPECT_EQ(viewer.Entries().size(), 1u);
    }
    // Empty text means that no message box came up.
    EXPECT_EQ(boxesOf([&] { viewer.ShowQslImages(path("JA3BAD_2.jpg"), {}, 1); }), QString());
    // A card padded (sparsely) to 2 GB is decoded from the file, not read whole.
    QFile padded(path("JA3BAD_4.jpg"));
    ASSERT_TRUE(padded.open(QIODevice::WriteOnly));
    padded.write(jpeg);
    // 2 GB is one more than an int can hold, hence the shift in qint64.
    ASSERT_TRUE(padded.resize(qint64(2) << 30));
    padded.close();
    EXPECT_EQ(boxesOf([&] { viewer.ShowQslImages(path("JA3BAD_4.jpg"), {}, 1); }), QString());
    EXPECT_EQ(viewer.Picture().size(), QSize(120, 80));
}

TEST_F(QslImageViewerTest, PrintsOneCopyPerPageAtItsSize)
{
    // The pages are counted by an outside program, so the test is skipped where it is missing.
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed";
    ASSERT_EQ(viewer.ShowQslImages(path("JA1ABC_1.jpg"), {}, 1), 1);
    viewer.Copies->setValue(3);
    viewer.WidthMm->setValue(120);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("out.pdf")));
    viewer.PrintTo(printer);
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {printer.outputFileName()});
    ASSERT_TRUE(info.waitForFinished(10000));
    // The blanks belong to pdfinfo's column layout and must match exactly. Three copies of one
    // card give three pages.
    EXPECT_TRUE(info.readAllStandardOutput().contains("Pages:           3"));
}

TEST_F(QslImageViewerTest, AResizedWindowKeepsThePicturesAspect)
{
    // A height of 0 stands for keeping the window's present height. In the second row the width
    // stays at 120, so the height leads: 160 gives a width of 240.
    struct Case {
        const char* pattern; // one picture: no label, no scroll bar; several: both
        QSize to;
        QSize area;
    } cases[] = {
        {"JA1ABC_1.jpg", {360, 80}, {360, 240}},
        {"JA1ABC_1.jpg", {120, 160}, {240, 160}},
        {"JA1ABC_*.jpg", {360, 0}, {360, 240}},
        {"JA1ABC_*.jpg", {120, 160}, {240, 160}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ASSERT_GE(viewer.ShowQslImages(path(c.pattern), {}, 1), 1);
        ASSERT_EQ(viewer.Picture().size(), QSize(120, 80));
        // What the window needs beyond the picture's 80 pixels. It is measured for each row, since
        // it depends on whether the label and the scroll bar are there.
        const int extra = viewer.height() - 80;
        // A new search brings the window back to the picture's own width, so a row does not start
        // from the size the last one left.
        EXPECT_EQ(viewer.width(), 120);
        // The height asked for holds the label and the scroll bar too.
        viewer.resize(c.to.width(), c.to.height() == 0 ? viewer.height() : c.to.height() + extra);
        EXPECT_EQ(viewer.size(), QSize(c.area.width(), c.area.height() + extra));
    }
    // Maximised, the window takes the screen as it is.
    viewer.showMaximized();
    // The window system may answer later, so events are handled before the state is read.
    QApplication::processEvents();
    ASSERT_TRUE(viewer.isMaximized());
    // 120 x 80 seldom fits a screen's shape, so the aspect must not be forced here.
    EXPECT_EQ(viewer.frameGeometry(), viewer.screen()->availableGeometry());
}

TEST_F(QslImageViewerTest, APictureShownSmallIsPrintedCopiedAndGrownFromTheFile)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdfimages")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed";
    SettingsStore ini(dir.filePath(QStringLiteral("main.ini")), false);
    // Written before the viewer is built, and the store is declared first so that it outlives the
    // viewer.
    ini.WriteString("View", "XY", "0,0,4,300"); // shown 300 pixels wide
    SettingsStoreAccess access(ini);
    QslImageViewer small(&access);
    // Four times as wide as it will be shown, so a reduced picture can be told from the file's
    // own.
    writePicture(path("big/JA5BIG_1.jpg"), at(7), 1200, 800);
    ASSERT_EQ(small.ShowQslImages(path("big/JA5BIG_1.jpg"), {}, 1), 1);
    EXPECT_LT(small.Picture().width(), 1200); // decoded for the screen
    // 300 wide at the card's ratio of 2/3 gives 200.
    EXPECT_EQ(small.size(), QSize(300, 200));

    small.CopyClick();
    // The picture held for the screen is narrower than 1200, so the full size can only come from
    // the file.
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(1200, 800));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("big.pdf")));
    small.PrintTo(printer);
    QProcess images;
    images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), printer.outputFileName()});
    ASSERT_TRUE(images.waitForFinished(10000));
    // Past the two heading lines: page, number, type, width, height ...
    const QStringList rows =
        QString::fromLatin1(images.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Two heading lines and at least one image, which rows[2] below relies on.
    ASSERT_GE(rows.size(), 3);
    // Columns are padded with several blanks, so empty parts are skipped. value() gives an empty
    // string for a missing column, which fails the comparison instead of reading past the end.
    const QStringList first = rows[2].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EXPECT_EQ(first.value(3), QStringLiteral("1200")) << rows[2].toStdString();
    EXPECT_EQ(first.value(4), QStringLiteral("800"));

    // Grown past the decoded size: decoded again, sharp at the new size.
    small.resize(700, small.height());
    // 700 x 2/3 is 466.67, rounded to 467.
    EXPECT_EQ(small.size(), QSize(700, 467));
    EXPECT_GE(small.Picture().width(), 700);
}
