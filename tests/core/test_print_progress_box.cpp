// The print progress box over real PDF jobs read back by poppler: pages and
// their label, closing ends the job with its pages, Cancel leaves no file,
// a job that cannot begin or continue says so and names its file.
#include "core/PrintPage.h"
#include "core/PrintProgressBox.h"
#include "support/PdfTools.h"

#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace nubrix;
using namespace testsupport;

namespace {

// Each test gets its own temporary folder, 300 dpi PDF printer, page and box, so no job or file
// carries over. The box's failure reports are collected in a list instead of being shown, which
// lets a test check their number and wording.
class PrintProgressBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here also keeps the test body from running; without these tools no PDF could be
        // read back.
        if (!HaveTool("pdftotext") || !HaveTool("pdfinfo"))
            GTEST_SKIP() << "poppler-utils not installed";
        ASSERT_TRUE(dir.isValid());
        pdf = dir.filePath(QStringLiteral("list.pdf"));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setResolution(300);
        box.ReportFailure = [this](const QString& m) { failures << m; };
    }
    // Writes one word on the open page.
    void word(const QString& w) { page.Painter()->drawText(300, 300, w); }

    QTemporaryDir dir;
    QString pdf;
    QPrinter printer{QPrinter::HighResolution};
    // Built from printer, so it has to be declared after it: members are initialised in
    // declaration order.
    PrinterPage page{printer};
    PrintProgressBox box;
    QStringList failures;
};

} // namespace

TEST_F(PrintProgressBoxTest, PagesShowTheirNumberAndClosingEndsTheJobWithThem)
{
    EXPECT_EQ(box.windowTitle(), QStringLiteral("印刷"));
    ASSERT_TRUE(box.PrintBoxBeginDoc(page));
    EXPECT_TRUE(box.isVisible());
    EXPECT_TRUE(box.Printing());
    EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
    // The label counts the page now open, not the pages finished: 1 straight after the begin, 2
    // after one new page.
    EXPECT_EQ(box.Label1->text(), QStringLiteral("印刷中 1頁"));
    word(QStringLiteral("one"));
    ASSERT_TRUE(box.PrintBoxNewPage());
    EXPECT_EQ(box.Label1->text(), QStringLiteral("印刷中 2頁"));
    word(QStringLiteral("two"));
    // The operator closes the box by Esc: the job ends with both pages.
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_FALSE(box.Printing());
    // Closing is not an abort: Printing() drops in both cases, and Aborted() is what tells a kept
    // job from a cancelled one.
    EXPECT_FALSE(box.Aborted());
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(PdfPages(pdf), 2);
    const auto words = PdfWords(pdf);
    // Stops the test on a wrong count, since the lines below index the list.
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, QStringLiteral("one"));
    EXPECT_EQ(words[1].page, 2);
    EXPECT_TRUE(failures.isEmpty());
    // Ending again is no second job.
    EXPECT_FALSE(box.EndPrintJob());
}

TEST_F(PrintProgressBoxTest, CancelStopsTheLoopAndLeavesNoPdf)
{
    ASSERT_TRUE(box.PrintBoxBeginDoc(page));
    int pages = 1;
    // A printing loop as the lists run it: it watches Printing().
    while (box.Printing()) {
        word(QString::number(pages));
        // Pages 1 and 2 each open another page; on page 3 the button is clicked instead,
        // Printing() turns false and the loop ends with pages still 3.
        if (pages == 3)
            box.BitBtn1->click();
        else if (box.PrintBoxNewPage())
            ++pages;
    }
    EXPECT_EQ(pages, 3);
    EXPECT_TRUE(box.Aborted());
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_FALSE(box.EndPrintJob());
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(PrintProgressBoxTest, AJobThatCannotBeginSaysSoAndNamesItsFile)
{
    const QString bad = dir.filePath(QStringLiteral("no/such/folder/list.pdf"));
    printer.setOutputFileName(bad);
    EXPECT_FALSE(box.PrintBoxBeginDoc(page));
    EXPECT_FALSE(box.Printing());
    // A failed begin leaves the same state as Cancel, so a caller needs only one check for both.
    EXPECT_TRUE(box.Aborted());
    EXPECT_FALSE(box.isVisible());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(bad)) << failures[0].toStdString();
    EXPECT_FALSE(box.PrintBoxNewPage());
}

TEST_F(PrintProgressBoxTest, ANewJobAfterOneEndedStartsAtPageOne)
{
    ASSERT_TRUE(box.PrintBoxBeginDoc(page));
    ASSERT_TRUE(box.PrintBoxNewPage());
    ASSERT_TRUE(box.EndPrintJob());
    const QString second = dir.filePath(QStringLiteral("second.pdf"));
    // The same box, page and printer serve the second job; the file name is changed only once the
    // first job has ended.
    printer.setOutputFileName(second);
    ASSERT_TRUE(box.PrintBoxBeginDoc(page));
    EXPECT_EQ(box.Label1->text(), QStringLiteral("印刷中 1頁"));
    word(QStringLiteral("alone"));
    box.close();
    EXPECT_FALSE(box.Printing());
    EXPECT_EQ(PdfPages(second), 1);
    // The first file keeps its page from the begin and the one from PrintBoxNewPage().
    EXPECT_EQ(PdfPages(pdf), 2);
}

TEST(PrintPageTest, WithoutAPrinterTheJobGoesToThePdfFile)
{
    QPrinter printer;
    const QString path = QStringLiteral("/tmp/x/LogList.pdf");
    const QString got = UseDefaultPrinterOrPdf(printer, path);
    // Which branch runs depends on the machine: an empty result means a real printer was chosen,
    // otherwise the path comes back and the printer is set to PDF.
    if (got.isEmpty()) {
        EXPECT_EQ(printer.outputFormat(), QPrinter::NativeFormat);
        EXPECT_FALSE(printer.printerName().isEmpty());
    } else {
        EXPECT_EQ(got, path);
        EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
        EXPECT_EQ(PrintTargetName(printer), path);
    }
}
