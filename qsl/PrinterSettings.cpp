/*
 * Packs the state of a QPrinter into a fixed little-endian byte block and sets a printer from such
 * a block. Saving builds the block and sends it to a file or, without a file name, to a global
 * byte array; loading fetches the bytes from the same two places and hands them to the apply
 * function. That function makes every check that can refuse the block before it calls the first
 * setter, so a refused block changes nothing. The paper text is also read out of a freshly built
 * block, so it shows names as they would be stored.
 */
#include "qsl/PrinterSettings.h"

#include "platform/AtomicFile.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

#include <cstring>

namespace nubrix {

// Each save to memory replaces the whole array. While it is empty, loading from it fails on the
// size check.
QByteArray PrinterSettingsBackup;

namespace {

// Field offsets of the device-mode block.
enum : int {
    // Offsets count from the start of the device-mode block, which is byte 784 of the whole.
    DmSpecVersion = 32,
    DmSize = 36,
    DmDriverExtra = 38,
    DmFields = 40,
    DmOrientation = 44,
    DmPaperSize = 46,
    DmPaperLength = 48,
    DmPaperWidth = 50,
    DmScale = 52,
    DmCopies = 54,
    DmDefaultSource = 56,
    DmPrintQuality = 58,
    DmColor = 60,
    DmDuplex = 62,
    DmYResolution = 64,
    DmCollate = 68,
};
// Marks which fields a written block fills. Applying tests the bits for orientation, copies,
// source, resolution, colour, duplex and collation, but judges the paper by its values alone.
constexpr std::uint32_t kFields =
    0x1 | 0x2 | 0x4 | 0x8 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x8000 | 0x10000;
// Paper code for a size that is described only by its width and length.
constexpr int kPaperUser = 256;

void put16(std::uint8_t* p, int v) { p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8); }
void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
// The cast keeps the sign: bytes FC FF give -4, which the "> 0" tests on copies and resolution
// then reject.
int get16(const std::uint8_t* p) { return std::int16_t(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before the shift, so its high bit cannot land in the sign of
// an int.
std::uint32_t get32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

void putName(std::uint8_t* p, std::size_t room, const QString& name)
{
    // One byte is kept back for the NUL, which is not written here: the caller's block must
    // already be filled with zeros.
    const std::string s = cp932::cut(toCp932(name), room - 1);
    std::memcpy(p, s.data(), s.size());
}

// Paper sources: the classic bin numbers against Qt's.
int binOf(QPrinter::PaperSource s)
{
    switch (s) {
    case QPrinter::Cassette: return 14;
    case QPrinter::FormSource: return 15;
    // Up to LargeCapacity, Qt's values run one below the bin numbers, so Auto (6) becomes 7. Later
    // values without a case of their own also become 7.
    default: return int(s) <= int(QPrinter::LargeCapacity) ? int(s) + 1 : 7;
    }
}

QPrinter::PaperSource sourceOf(int bin)
{
    if (bin == 14)
        return QPrinter::Cassette;
    if (bin == 15)
        return QPrinter::FormSource;
    // Reverses binOf: bin 7 gives Auto again. Unlisted bins such as 12 or 13 fall through to Auto.
    if (bin >= 1 && bin <= 11)
        return QPrinter::PaperSource(bin - 1);
    return QPrinter::Auto;
}

bool knownPrinter(const QString& name) { return name.isEmpty() || !QPrinterInfo::printerInfo(name).isNull(); }

} // namespace

std::vector<std::uint8_t> PrinterSettingsBlock(const QPrinter& printer)
{
    // The zeros also serve as the empty driver and port names, which pass the NUL check when the
    // block is applied.
    std::vector<std::uint8_t> b(std::size_t(kPrinterSettingsHeader + kDevModeSize), 0);
    const QString device = printer.outputFormat() == QPrinter::PdfFormat ? QString() : printer.printerName();
    putName(b.data(), kPrinterNameBytes, device);
    put32(b.data() + 780, kDevModeSize);
    std::uint8_t* dm = b.data() + kPrinterSettingsHeader;
    // This second copy holds at most 31 bytes. Applying takes the device from the longer name at
    // the start of the block.
    putName(dm, 32, device);
    put16(dm + DmSpecVersion, 0x0401);
    put16(dm + DmSize, kDevModeSize);
    put16(dm + DmDriverExtra, 0);
    put32(dm + DmFields, kFields);
    const QPageLayout layout = printer.pageLayout();
    put16(dm + DmOrientation, layout.orientation() == QPageLayout::Landscape ? 2 : 1);
    const QPageSize size = layout.pageSize();
    const int id = size.windowsId();
    // A page size without a Windows number is stored as kPaperUser and is restored from the width
    // and length below.
    put16(dm + DmPaperSize, id > 0 && size.id() != QPageSize::Custom ? id : kPaperUser);
    const QSizeF mm = size.size(QPageSize::Millimeter);
    // Lengths are in tenths of a millimetre: A4 is stored as 2100 by 2970. Landscape does not swap
    // them, since orientation has its own field.
    put16(dm + DmPaperWidth, qRound(mm.width() * 10));
    put16(dm + DmPaperLength, qRound(mm.height() * 10));
    put16(dm + DmScale, 100);
    put16(dm + DmCopies, printer.copyCount());
    put16(dm + DmDefaultSource, binOf(printer.paperSource()));
    put16(dm + DmPrintQuality, printer.resolution());
    put16(dm + DmColor, printer.colorMode() == QPrinter::Color ? 2 : 1);
    put16(dm + DmDuplex,
          printer.duplex() == QPrinter::DuplexLongSide        ? 2
              : printer.duplex() == QPrinter::DuplexShortSide ? 3
                                                              : 1);
    put16(dm + DmYResolution, printer.resolution());
    put16(dm + DmCollate, printer.collateCopies() ? 1 : 0);
    putName(dm + kDevModeFormName, 32, size.name());
    return b;
}

bool ApplyPrinterSettingsBlock(QPrinter& printer, const std::uint8_t* data, std::size_t size)
{
    if (!data || size < std::size_t(kPrinterSettingsHeader))
        return false;
    // Each name must end inside its 260 bytes.
    for (int k = 0; k < 3; ++k)
        if (!std::memchr(data + k * kPrinterNameBytes, 0, kPrinterNameBytes))
            return false;
    // n may exceed 156 when a driver appended data of its own, which is ignored here. The upper
    // limit is tested before n is added to the header size.
    const std::uint32_t n = get32(data + 780);
    if (n < std::uint32_t(kDevModeSize) || n > kDevModeMax || size < kPrinterSettingsHeader + std::size_t(n))
        return false;
    const std::uint8_t* dm = data + kPrinterSettingsHeader;
    // The block's own size must cover the fields read below and fit within n. Values above 32767
    // read as negative and are refused.
    if (get16(dm + DmSize) < kDevModeSize || get16(dm + DmSize) > int(n))
        return false;
    const QString device = fromCp932(reinterpret_cast<const char*>(data));
    if (!knownPrinter(device))
        return false;
    const std::uint32_t fields = get32(dm + DmFields);
    QPageSize page;
    const int paper = get16(dm + DmPaperSize);
    const int w = get16(dm + DmPaperWidth), h = get16(dm + DmPaperLength);
    // A paper number known to Qt wins over the stored dimensions. If neither is usable, page stays
    // invalid and the printer keeps its present paper.
    if (paper != kPaperUser && QPageSize::id(paper) != QPageSize::Custom)
        page = QPageSize(QPageSize::id(paper));
    else if (w > 0 && h > 0)
        page = QPageSize(QSizeF(w / 10.0, h / 10.0), QPageSize::Millimeter);

    // Nothing from here on can refuse the block; the results of the setters are not checked.
    if (device.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
    } else {
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setPrinterName(device);
    }
    if (page.isValid())
        printer.setPageSize(page);
    if (fields & 0x1)
        printer.setPageOrientation(get16(dm + DmOrientation) == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
    if ((fields & 0x100) && get16(dm + DmCopies) > 0)
        printer.setCopyCount(get16(dm + DmCopies));
    if (fields & 0x200)
        printer.setPaperSource(sourceOf(get16(dm + DmDefaultSource)));
    // Negative values are quality levels in the classic layout, not dpi, so the printer keeps its
    // resolution.
    if ((fields & 0x400) && get16(dm + DmPrintQuality) > 0)
        printer.setResolution(get16(dm + DmPrintQuality));
    if (fields & 0x800)
        printer.setColorMode(get16(dm + DmColor) == 2 ? QPrinter::Color : QPrinter::GrayScale);
    if (fields & 0x1000) {
        const int d = get16(dm + DmDuplex);
        printer.setDuplex(d == 2       ? QPrinter::DuplexLongSide
                              : d == 3 ? QPrinter::DuplexShortSide
                                       : QPrinter::DuplexNone);
    }
    if (fields & 0x8000)
        printer.setCollateCopies(get16(dm + DmCollate) == 1);
    return true;
}

bool SavePrinterSettings(const QPrinter& printer, const QString& fileName)
{
    const QString device = printer.outputFormat() == QPrinter::PdfFormat ? QString() : printer.printerName();
    // Checked before anything is written, so an unknown printer leaves the earlier backup or file
    // as it was.
    if (!knownPrinter(device))
        return false;
    const std::vector<std::uint8_t> b = PrinterSettingsBlock(printer);
    const std::string_view bytes(reinterpret_cast<const char*>(b.data()), b.size());
    if (fileName.isEmpty()) {
        // The constructor copies the bytes, which is needed because b ends with this call.
        PrinterSettingsBackup = QByteArray(bytes.data(), qsizetype(bytes.size()));
        return true;
    }
    return writeFileAtomic(fileName, bytes);
}

bool LoadPrinterSettings(QPrinter& printer, const QString& fileName)
{
    QByteArray data;
    if (fileName.isEmpty()) {
        data = PrinterSettingsBackup;
    } else {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        // Reads at most 784 + 65536 bytes, the largest block that can be accepted. A failed or
        // short read is left to the size checks in ApplyPrinterSettingsBlock.
        data = f.read(kPrinterSettingsHeader + kDevModeMax);
    }
    return ApplyPrinterSettingsBlock(printer, reinterpret_cast<const std::uint8_t*>(data.constData()),
                                     std::size_t(data.size()));
}

QString GetPaperNameText(const QPrinter& printer)
{
    const std::vector<std::uint8_t> b = PrinterSettingsBlock(printer);
    QString out = fromCp932(reinterpret_cast<const char*>(b.data()));
    const char* form = reinterpret_cast<const char*>(b.data() + kPrinterSettingsHeader + kDevModeFormName);
    // The length is bounded by the 32 bytes of the field, so the name does not depend on a closing
    // NUL.
    const std::string name(form, strnlen(form, 32));
    if (!cp932::trimRight(name).empty())
        out += QString::fromUtf8("\r用紙 = ") + fromCp932(name);
    return out;
}

} // namespace nubrix
