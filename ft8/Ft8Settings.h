#pragma once
// Settings rules of the FT8 link window without widgets: the saved window
// bounds, the recent decode files, the settings panel's clamps and the
// current month's decode file.
#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <string>

namespace nubrix {

// Key `Window`: left, top, width, height, widths of grid columns 1-5, band state.
struct Ft8WindowBounds {
    bool hasBounds = false; // the text began with a character above blank
    int left = 9, top = 9, width = 600, height = 480;
    std::array<int, 5> widths{93, 134, 228, 156, 64};
    int bandState = 0;
};
Ft8WindowBounds ParseFt8Window(const std::string& text);
std::string Ft8WindowText(const Ft8WindowBounds& b);

// Puts path at the top of the recent list: blanks and entries equal to it
// (ignoring case) removed, at most 10 kept.
QStringList AddRecentDecodeFile(const QStringList& list, const QString& path);

// The settings panel's values as OK leaves them.
struct Ft8PanelValues {
    int firstRecord = 1, beforeMax = 5, polling = 6;
    std::string call3, myCall;
    bool stationThree = false;
};
Ft8PanelValues ClampFt8Panel(Ft8PanelValues v, const std::string& ownCall);

// A decode file whose name begins "20" is a month file: the current
// month's file of the same folder instead; any other path as it is.
QString MonthDecodeFile(const QString& path, QDate today);

} // namespace nubrix
