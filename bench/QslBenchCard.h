#pragma once
// The typical QSL card of the benchmarks: 30 texts, 10 lines, a 1600x1200
// photo drawn 50 mm wide, a BMP logo and the QSO's QR code.
#include <QString>

#include <string>
#include <vector>

class QPrinter;

namespace nubrix::bench {

// Writes the photo, the logo and "card.qsl" into dir; the definition's lines.
std::vector<std::string> WriteTypicalCard(const QString& dir);
// A 600-dpi postcard PDF into path.
void SetCardPdf(QPrinter& printer, const QString& path);

} // namespace nubrix::bench
