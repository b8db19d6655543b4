#pragma once
// Printer setting files (*.dev) and the memory backup: the printer's
// device, driver and port names, then a device-mode block of the classic
// layout (156 bytes: orientation, paper, custom size, source, copies,
// collate, duplex, colour, resolution, the form name at 70). A printer
// "opens" when the system knows it; an empty device name is the PDF
// printer.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class QPrinter;

namespace nubrix {

inline constexpr int kPrinterNameBytes = 260;
inline constexpr int kPrinterSettingsHeader = 784;
inline constexpr int kDevModeSize = 156;
inline constexpr int kDevModeFormName = 70;
// Larger device-mode blocks are not a printer's.
inline constexpr std::uint32_t kDevModeMax = 65536;

// The 784 + n bytes of the printer's state.
std::vector<std::uint8_t> PrinterSettingsBlock(const QPrinter& printer);
// Applies such bytes; false (printer unchanged) for a short or damaged
// block, names without their NUL, or a printer the system does not know.
bool ApplyPrinterSettingsBlock(QPrinter& printer, const std::uint8_t* data, std::size_t size);

// fileName empty: to the memory backup. False when the printer does not
// open or the file cannot be written (an old file stays whole).
bool SavePrinterSettings(const QPrinter& printer, const QString& fileName);
// fileName empty: from the memory backup (false before any save to it).
bool LoadPrinterSettings(QPrinter& printer, const QString& fileName);
// The device name, then "\r用紙 = " and the form name when it is not blank.
QString GetPaperNameText(const QPrinter& printer);

// The memory backup (PrinterSettingsBackup); empty until a save to memory.
extern QByteArray PrinterSettingsBackup;

} // namespace nubrix
