// Printer, PDF and preview pages, and the 0.1 mm conversion they share.
#include "core/PrintPage.h"

#include <algorithm>

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>

namespace nubrix {

namespace {
int screenDpiSet = 0;
}

int ScreenDpi()
{
    if (screenDpiSet > 0)
        return screenDpiSet;
    if (const QScreen* s = QGuiApplication::primaryScreen())
        return qRound(s->logicalDotsPerInchY());
    return 96;
}

void SetScreenDpi(int dpi) { screenDpiSet = dpi; }

int TenthMmToDev(int dpi, bool onPrinter, int n)
{
    // The product is 64 bits wide because 20000 * 100 * 1200 already passes the int range. The
    // division cuts: n = 1000 at 96 dpi gives 377, plus 3 on the screen = 380.
    const long long v = static_cast<long long>(n) * 100 * dpi / 25399 + (onPrinter ? 1 : 3);
    // Far beyond any page; small enough that offsets added to it stay in range.
    return v < 0 ? 0 : int(std::min<long long>(v, 1LL << 28));
}

QString UseDefaultPrinterOrPdf(QPrinter& printer, const QString& pdfPath)
{
    const QPrinterInfo def = QPrinterInfo::defaultPrinter();
    if (!def.isNull()) {
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setPrinterName(def.printerName());
        return {};
    }
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    return pdfPath;
}

QString PrintTargetName(const QPrinter& printer)
{
    if (!printer.outputFileName().isEmpty())
        return printer.outputFileName();
    return printer.printerName();
}

void DrawTextInWidth(QPainter& p, int x, int y, int width, const QString& text)
{
    const int n = int(text.size());
    if (n == 0)
        return;
    // Whole pixels only, the remainder staying at the right: three characters in 100 pixels start
    // at 0, 33 and 66. With fewer pixels than characters the advance is 0 and they all land on x.
    const int advance = width / n;
    for (int i = 0; i < n; ++i)
        p.drawText(QPoint(x + i * advance, y), text.mid(i, 1));
}

// ---------------------------------------------------------------- printer

PrinterPage::PrinterPage(QPrinter& printer) : printer_(printer) {}

PrinterPage::~PrinterPage()
{
    // A document still open counts as aborted, so the QPrinter held by reference must outlive this
    // object.
    if (painter_)
        AbortDoc();
}

int PrinterPage::DpiX() const { return printer_.logicalDpiX(); }
int PrinterPage::DpiY() const { return printer_.logicalDpiY(); }
int PrinterPage::PageWidth() const { return printer_.width(); }

bool PrinterPage::BeginDoc()
{
    if (painter_)
        return true;
    // The painter becomes the member only after begin succeeds; until then Printing() stays false
    // and Painter() null, and BeginDoc can be tried again.
    auto p = std::make_unique<QPainter>();
    if (!p->begin(&printer_))
        return false;
    painter_ = std::move(p);
    pages_ = 1;
    return true;
}

bool PrinterPage::NewPage()
{
    if (!painter_)
        return false;
    // Counted before the printer answers, so after a false the number includes the page that did
    // not begin. The document stays open until EndDoc or AbortDoc.
    ++pages_;
    return printer_.newPage();
}

bool PrinterPage::EndDoc()
{
    if (!painter_)
        return false;
    const bool ok = painter_->end();
    painter_.reset();
    pages_ = 0;
    return ok;
}

void PrinterPage::AbortDoc()
{
    if (!painter_)
        return;
    // The abort has to come before the painter ends, since ending it first would complete the
    // document as a normal job.
    printer_.abort();
    painter_->end();
    painter_.reset();
    pages_ = 0;
    // A PDF printer writes what it has even when aborted.
    if (!printer_.outputFileName().isEmpty())
        QFile::remove(printer_.outputFileName());
}

// ---------------------------------------------------------------- preview

ImagePage::ImagePage() { Reset(1, 1); }

ImagePage::~ImagePage() = default;

void ImagePage::Reset(int w, int h)
{
    // The painter must go before its image is replaced. A pointer taken earlier from Painter() is
    // invalid after this.
    painter_.reset();
    dpi_ = ScreenDpi();
    image_ = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    image_.fill(Qt::white);
    // Point sizes follow the screen's dpi, as on the screen.
    const int dpm = qRound(dpi_ / 0.0254);
    image_.setDotsPerMeterX(dpm);
    image_.setDotsPerMeterY(dpm);
    painter_ = std::make_unique<QPainter>(&image_);
}

QImage ImagePage::Image()
{
    // The painter may hold pixels not yet in the image.
    painter_.reset();
    QImage copy = image_.copy();
    // A new painter starts with default pen, font and brush, so callers must fetch Painter() again
    // and repeat their settings before drawing on.
    painter_ = std::make_unique<QPainter>(&image_);
    return copy;
}

} // namespace nubrix
