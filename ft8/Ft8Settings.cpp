// Settings rules of the FT8 link window.
#include "ft8/Ft8Settings.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace nubrix {

// Turns stored or typed settings into values the window can use: each function takes its input,
// returns a corrected result and keeps no state. ParseFt8Window and Ft8WindowText share one
// comma-separated item order, so a change to one needs the same change in the other.
Ft8WindowBounds ParseFt8Window(const std::string& text)
{
    Ft8WindowBounds b;
    const std::string src = text.empty() ? std::string("9,9,600,480,93,134,228,156") : text;
    std::vector<std::string> parts;
    std::stringstream ss(src);
    for (std::string p; std::getline(ss, p, ',');)
        parts.push_back(p);
    auto num = [&](std::size_t i, int def) {
        return i < parts.size() && !parts[i].empty() ? std::atoi(parts[i].c_str()) : def;
    };
    // Text starting with a blank leaves the bounds at their defaults, but the column widths and
    // the band state below are still read from it.
    b.hasBounds = static_cast<unsigned char>(src[0]) > ' ';
    if (b.hasBounds) {
        b.left = num(0, 9);
        b.top = num(1, 9);
        b.width = num(2, 600);
        b.height = num(3, 480);
    }
    for (std::size_t i = 0; i < 5; ++i) {
        // The default text ends after eight items, so the fifth width falls back to 64; a stored 0
        // or 1 becomes 64 as well.
        int w = num(4 + i, 64);
        b.widths[i] = w <= 1 ? 64 : w;
    }
    b.bandState = num(9, 0);
    if (b.bandState < 0 || b.bandState > 2)
        b.bandState = 0;
    return b;
}

std::string Ft8WindowText(const Ft8WindowBounds& b)
{
    std::string s = std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.width) + "," +
        std::to_string(b.height);
    for (int w : b.widths)
        s += "," + std::to_string(w);
    return s + "," + std::to_string(b.bandState);
}

QStringList AddRecentDecodeFile(const QStringList& list, const QString& path)
{
    QStringList out{path};
    for (const QString& p : list)
        if (!p.trimmed().isEmpty() && p.compare(path, Qt::CaseInsensitive) != 0 && out.size() < 10)
            out << p;
    return out;
}

Ft8PanelValues ClampFt8Panel(Ft8PanelValues v, const std::string& ownCall)
{
    if (v.firstRecord <= 0)
        v.firstRecord = 1;
    if (v.beforeMax < 5)
        v.beforeMax = 5;
    // A call under four bytes is dropped together with its option, so station three cannot stay on
    // with an empty call.
    if (v.call3.size() < 4) {
        v.call3.clear();
        v.stationThree = false;
    }
    v.polling = std::clamp(v.polling, 1, 25);
    if (v.myCall.find_first_not_of(' ') == std::string::npos)
        v.myCall = ownCall;
    return v;
}

QString MonthDecodeFile(const QString& path, QDate today)
{
    const QFileInfo fi(path);
    const QString name = fi.fileName();
    if (!name.startsWith("20"))
        return path;
    // 2024-05-All.txt gets the dashed form again, 202405_ALL.TXT the underscored one.
    const QString month = name.size() > 4 && name[4] == '-' ? today.toString("yyyy-MM-") : today.toString("yyyyMM_");
    return fi.path() + "/" + month + "All.txt";
}

} // namespace nubrix
