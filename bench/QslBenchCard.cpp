// The benchmarks' typical QSL card and its 600-dpi PDF printer.
#include "bench/QslBenchCard.h"

#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

namespace nubrix::bench {

// Makes the pictures and the definition of a sample card, and sets up a printer for a PDF of that
// size. The #Jpg and #Bmp lines name the pictures just saved in dir, so those names must change
// together.
std::vector<std::string> WriteTypicalCard(const QString& dir)
{
    QImage photo(1600, 1200, QImage::Format_RGB32);
    QPainter p(&photo);
    QLinearGradient g(0, 0, 1600, 1200);
    g.setColorAt(0, Qt::darkBlue);
    g.setColorAt(1, Qt::yellow);
    p.fillRect(photo.rect(), g);
    p.end();
    photo.save(dir + QStringLiteral("/photo.jpg"), "JPEG", 85);
    QImage logo(200, 80, QImage::Format_RGB32);
    logo.fill(Qt::red);
    logo.save(dir + QStringLiteral("/logo.bmp"), "BMP");

    std::vector<std::string> lines{"#FontName=\"DejaVu Sans\"", "#FontSize=9"};
    // Three columns by ten rows: i = 4 lands at x 350, y 160.
    for (int i = 0; i < 30; ++i)
        lines.push_back("#Print " + std::to_string(50 + (i % 3) * 300) + "," + std::to_string(100 + (i / 3) * 60) +
                        ",\"!cp !DT !TH:!TM !FR !MD\"");
    for (int i = 0; i < 10; ++i)
        lines.push_back("#LineX 50," + std::to_string(700 + i * 50) + ",900");
    lines.push_back("#Jpg 450,750,500,0,\"photo.jpg\"");
    lines.push_back("#Bmp 50,1300,300,0,\"logo.bmp\"");
    lines.push_back("#QRCode 50,750,350,0,\"JR1XYZ\"");
    QFile f(dir + QStringLiteral("/card.qsl"));
    if (f.open(QIODevice::WriteOnly))
        for (const std::string& l : lines)
            f.write((l + "\r\n").c_str());
    // The lines come back without the CR LF written to the file, and also when the file could not
    // be opened.
    return lines;
}

void SetCardPdf(QPrinter& printer, const QString& path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setResolution(600);
    // Puts the origin at the paper's corner instead of inside the margins.
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QPageSize::Postcard));
}

} // namespace nubrix::bench
