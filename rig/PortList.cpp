/*
 * Lists the serial ports as CP932 lines, each ending in a note on whether the port could be opened
 * just now. EnumComPorts takes names from the caller's source or from the system, drops those
 * without a COM number and has CheckComPort try the rest. The number travels inside the text: the
 * "(COMn)" that SystemComPortNames appends is what comAt reads back.
 */
#include "rig/PortList.h"

#include "platform/ComPorts.h"
#include "platform/SerialDevice.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QSerialPortInfo>

#include <cstdio>
#include <filesystem>
#include <map>

namespace nubrix {

namespace {

// The first "COM" followed by a digit, and its number.
std::size_t comAt(const std::string& text, int* number)
{
    for (std::size_t p = text.find("COM"); p != std::string::npos; p = text.find("COM", p + 1)) {
        // "COMMUNICATIONS PORT (COM3)" passes over the first COM, which an M follows, and gives 3.
        if (p + 3 < text.size() && text[p + 3] >= '0' && text[p + 3] <= '9') {
            if (number)
                *number = std::atoi(text.c_str() + p + 3);
            return p;
        }
    }
    return std::string::npos;
}

std::string describe(const QSerialPortInfo& info)
{
    QString d = info.description();
    if (d.isEmpty())
        d = info.portName();
    return toCp932(d);
}

} // namespace

std::vector<std::string> SystemComPortNames()
{
    const auto infos = QSerialPortInfo::availablePorts();
    // The pointers refer into infos, which must stay unchanged while the map is in use.
    std::map<std::string, const QSerialPortInfo*> byPath;
    for (const auto& i : infos)
        byPath[i.systemLocation().toStdString()] = &i;
    // Keyed by number, so the result is in ascending order with one name per port. Links come
    // first; a ttyS device only fills a number still free.
    std::map<int, std::string> names;
    for (const auto& link : ComPortLinks()) {
        std::error_code ec;
        // A relative link target is resolved against the links' folder. On failure the path is
        // empty, matches no device, and the raw target serves as description.
        const std::string target =
            std::filesystem::weakly_canonical(std::filesystem::path(ComPortFolder()) / link.target, ec).string();
        const auto it = byPath.find(target);
        const std::string desc = it != byPath.end() ? describe(*it->second) : link.target;
        names[link.number] = desc + " (COM" + std::to_string(link.number) + ")";
    }
    for (const auto& i : infos) {
        const QString loc = i.systemLocation();
        if (!loc.startsWith(QLatin1String("/dev/ttyS")))
            continue;
        bool ok = false;
        // Nine characters are cut off, so /dev/ttyS4 becomes COM5. A rest that is not a number
        // clears ok.
        const int n = loc.mid(9).toInt(&ok) + 1;
        if (ok && !names.count(n))
            names[n] = describe(i) + " (COM" + std::to_string(n) + ")";
    }
    std::vector<std::string> out;
    for (auto& [n, name] : names)
        out.push_back(std::move(name));
    return out;
}

int EnumComPorts(std::vector<std::string>& list, const ComPortSource& source)
{
    const std::vector<std::string> names = source ? source() : SystemComPortNames();
    int added = 0;
    for (std::string name : names) {
        if (comAt(name, nullptr) == std::string::npos)
            continue;
        CheckComPort(name);
        list.push_back(std::move(name));
        ++added;
    }
    return added;
}

void CheckComPort(std::string& text)
{
    int n = 0;
    if (comAt(text, &n) == std::string::npos)
        return;
    SerialDevice dev;
    // Opening the port is the test itself; it is closed again at once so as not to hold it.
    const int code = dev.Open(ComPortPath(n));
    if (code == 0) {
        dev.Close();
        text += cp932::fromUtf8("　～使用可能です。");
    } else if (code == 5) {
        text += cp932::fromUtf8("　～ポートは現在使用中です。");
    } else {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d", code);
        text += cp932::fromUtf8("　～(No") + buf + cp932::fromUtf8(")何らかの原因で使えません。");
    }
}

} // namespace nubrix
