#pragma once
// The surface a page is drawn on, apart from the device: a printer (or a
// PDF file) through QPrinter, or a preview picture. Lengths of the
// definition languages (0.1 mm) become device pixels here.
#include <QImage>
#include <QString>

#include <memory>

class QPainter;
class QPrinter;

namespace nubrix {

// The screen's pixels per inch for the preview; 0 = the primary screen's
// (96 when there is none). Tests set a fixed value.
int ScreenDpi();
void SetScreenDpi(int dpi);

// n (0.1 mm) in pixels at dpi: n * 100 * dpi / 25399, plus 1 on a printer
// or 3 on the screen, never below 0.
int TenthMmToDev(int dpi, bool onPrinter, int n);

// Points printer at the system's default printer, or, where there is none,
// at a PDF file at pdfPath. Returns the file's path, or "" for a printer.
QString UseDefaultPrinterOrPdf(QPrinter& printer, const QString& pdfPath);
// What a message about a failed job names: the PDF file or the printer.
QString PrintTargetName(const QPrinter& printer);

// text drawn from x on the baseline y with its characters spread evenly
// over width pixels; an empty text draws nothing.
void DrawTextInWidth(QPainter& p, int x, int y, int width, const QString& text);

class PrintPage {
public:
    virtual ~PrintPage() = default;
    virtual bool OnPrinter() const = 0;
    virtual int DpiX() const = 0;
    virtual int DpiY() const = 0;
    // Null while no document is open.
    virtual QPainter* Painter() = 0;
    // Width of the drawable area in pixels.
    virtual int PageWidth() const = 0;
    virtual bool BeginDoc() = 0;
    virtual bool NewPage() = 0;
    virtual bool EndDoc() = 0;
    virtual void AbortDoc() = 0;
    virtual bool Printing() const = 0;
    // Pages begun in the open document.
    virtual int PageNumber() const = 0;

    int TenthMmToDevX(int n) const { return TenthMmToDev(DpiX(), OnPrinter(), n); }
    int TenthMmToDevY(int n) const { return TenthMmToDev(DpiY(), OnPrinter(), n); }
};

// A printer or a PDF file. An aborted document leaves no PDF behind.
class PrinterPage : public PrintPage {
public:
    explicit PrinterPage(QPrinter& printer);
    ~PrinterPage() override;
    bool OnPrinter() const override { return true; }
    int DpiX() const override;
    int DpiY() const override;
    QPainter* Painter() override { return painter_.get(); }
    int PageWidth() const override;
    bool BeginDoc() override;
    bool NewPage() override;
    bool EndDoc() override;
    void AbortDoc() override;
    bool Printing() const override { return painter_ != nullptr; }
    int PageNumber() const override { return pages_; }
    QPrinter& Printer() { return printer_; }

private:
    QPrinter& printer_;
    std::unique_ptr<QPainter> painter_;
    int pages_ = 0;
};

// A preview picture (an editor's image); always open.
class ImagePage : public PrintPage {
public:
    ImagePage();
    ~ImagePage() override;
    bool OnPrinter() const override { return false; }
    int DpiX() const override { return dpi_; }
    int DpiY() const override { return dpi_; }
    QPainter* Painter() override { return painter_.get(); }
    int PageWidth() const override { return image_.width(); }
    bool BeginDoc() override { return true; }
    bool NewPage() override { return true; }
    bool EndDoc() override { return true; }
    void AbortDoc() override {}
    bool Printing() const override { return true; }
    int PageNumber() const override { return 1; }

    // An empty white picture of w x h pixels at the screen's dpi.
    void Reset(int w, int h);
    // The picture as drawn so far.
    QImage Image();

private:
    QImage image_;
    std::unique_ptr<QPainter> painter_;
    int dpi_ = 96;
};

} // namespace nubrix
