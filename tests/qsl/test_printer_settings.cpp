// Printer setting files: what is saved restores paper, orientation and the
// other choices; damaged files leave the printer as it was.
#include "qsl/PrinterSettings.h"

#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

using namespace nubrix;

namespace {

// The common starting point, A4 portrait. The tests save other values, so a setting that was
// restored can be told from one that was left alone. PDF output needs no installed printer.
void pdfPrinter(QPrinter& p)
{
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setPageSize(QPageSize(QPageSize::A4));
    p.setPageOrientation(QPageLayout::Portrait);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty array, which the size check in the caller then
    // catches.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // A failed ASSERT leaves only this helper, not the test that called it; it also requires the
    // function to return void.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

} // namespace

TEST(PrinterSettings, FileRoundTripRestoresPaperAndChoices)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("QslPrint.dev");
    QPrinter p;
    pdfPrinter(p);
    p.setPageSize(QPageSize(QPageSize::Postcard));
    p.setPageOrientation(QPageLayout::Landscape);
    p.setCopyCount(3);
    p.setCollateCopies(false);
    p.setColorMode(QPrinter::GrayScale);
    p.setResolution(600);
    ASSERT_TRUE(SavePrinterSettings(p, path));
    const QByteArray file = readAll(path);
    ASSERT_EQ(file.size(), kPrinterSettingsHeader + kDevModeSize);
    // Low byte of the block size, stored at 780 right behind the 260-byte port name that starts at
    // 520.
    EXPECT_EQ(quint8(file[780]), kDevModeSize);
    EXPECT_EQ(quint8(file[kPrinterSettingsHeader + 46]), 43); // the postcard's paper number
    // Orientation within the mode block: 2 is landscape.
    EXPECT_EQ(quint8(file[kPrinterSettingsHeader + 44]), 2);

    // A second printer at the starting point, so the values checked below can only come from the
    // file.
    QPrinter q;
    pdfPrinter(q);
    ASSERT_TRUE(LoadPrinterSettings(q, path));
    EXPECT_EQ(q.pageLayout().pageSize().id(), QPageSize::Postcard);
    EXPECT_EQ(q.pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(q.copyCount(), 3);
    EXPECT_FALSE(q.collateCopies());
    EXPECT_EQ(q.colorMode(), QPrinter::GrayScale);
    EXPECT_EQ(q.resolution(), 600);
    EXPECT_EQ(GetPaperNameText(q), QString::fromUtf8("\r用紙 = ") + QPageSize(QPageSize::Postcard).name());

    // A custom size travels in 0.1 mm.
    p.setPageSize(QPageSize(QSizeF(90, 140), QPageSize::Millimeter));
    ASSERT_TRUE(SavePrinterSettings(p, path));
    // Loads over the postcard that q already has, so the custom size must replace it. The
    // tolerance of 0.1 is one stored unit.
    ASSERT_TRUE(LoadPrinterSettings(q, path));
    EXPECT_NEAR(q.pageLayout().pageSize().size(QPageSize::Millimeter).width(), 90, 0.1);
    EXPECT_NEAR(q.pageLayout().pageSize().size(QPageSize::Millimeter).height(), 140, 0.1);
}

TEST(PrinterSettings, DamagedFilesAreRefusedAndChangeNothing)
{
    QTemporaryDir dir;
    QPrinter p;
    pdfPrinter(p);
    p.setPageSize(QPageSize(QPageSize::Postcard));
    const QString good = dir.filePath("good.dev");
    ASSERT_TRUE(SavePrinterSettings(p, good));
    const QByteArray bytes = readAll(good);
    // Overwrites as many bytes as put holds in a copy of the good file. The length and everything
    // else stay intact, so each case has just one fault.
    auto with = [&](int at, QByteArray put) {
        QByteArray b = bytes;
        b.replace(at, put.size(), put);
        return b;
    };
    // The lengths are given because a plain C string would end at its first NUL. The sizes are
    // little-endian: ff ff ff 7f is 2147483647, 10 00 00 00 is 16, and ff 7f is 32767. The printer
    // name is 18 characters plus its NUL, 19 bytes.
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", {}},
        {"short header", bytes.left(700)},
        {"block past the file", bytes.left(kPrinterSettingsHeader + 100)},
        {"block size absurd", with(780, QByteArray("\xff\xff\xff\x7f", 4))},
        {"block size too small", with(780, QByteArray("\x10\0\0\0", 4))},
        {"device name without NUL", with(0, QByteArray(260, 'A'))},
        {"port name without NUL", with(520, QByteArray(260, 'B'))},
        {"unknown printer", with(0, QByteArray("No Such Printer 42\0", 19))},
        {"mode size past the block", with(kPrinterSettingsHeader + 36, QByteArray("\xff\x7f", 2))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("bad.dev");
        // The same path serves all cases; Truncate keeps the tail of a longer earlier case out of
        // a shorter one.
        writeAll(path, c.data);
        QPrinter q;
        pdfPrinter(q);
        EXPECT_FALSE(LoadPrinterSettings(q, path));
        // The good file holds a postcard, so A4 here shows that the paper was not taken over
        // before the refusal.
        EXPECT_EQ(q.pageLayout().pageSize().id(), QPageSize::A4);
    }
    QPrinter q;
    EXPECT_FALSE(LoadPrinterSettings(q, dir.filePath("missing.dev")));
    // A file that cannot be written is a failure, not a silent skip.
    EXPECT_FALSE(SavePrinterSettings(p, dir.filePath("no/such/folder/x.dev")));
}

TEST(PrinterSettings, MemoryBackup)
{
    // An empty path means the backup in memory. It is global, so it is cleared first to keep the
    // result independent of tests that ran before.
    PrinterSettingsBackup.clear();
    QPrinter p;
    pdfPrinter(p);
    // Nothing has been saved yet, so loading must fail and leave the paper at A4.
    EXPECT_FALSE(LoadPrinterSettings(p, QString()));
    EXPECT_EQ(p.pageLayout().pageSize().id(), QPageSize::A4);
    p.setPageSize(QPageSize(QPageSize::A5));
    ASSERT_TRUE(SavePrinterSettings(p, QString()));
    // A5 can reach this new printer only through the backup, as pdfPrinter sets A4.
    QPrinter q;
    pdfPrinter(q);
    ASSERT_TRUE(LoadPrinterSettings(q, QString()));
    EXPECT_EQ(q.pageLayout().pageSize().id(), QPageSize::A5);
}
