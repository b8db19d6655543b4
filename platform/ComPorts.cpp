/*
 * Turns COM port numbers into device paths through links in a per-user folder, and lists those
 * links.
 */
#include "platform/ComPorts.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace nubrix {

namespace fs = std::filesystem;

std::string ComPortFolder()
{
    // An empty variable counts as unset, here and for HOME below.
    if (const char* dir = std::getenv("NUBRIX_COM_DIR"); dir && *dir)
        return dir;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/") + "/.config/Nubrix/com";
}

std::string ComPortPath(int n)
{
    const std::string link = ComPortFolder() + "/COM" + std::to_string(n);
    std::error_code ec;
    // The link itself is tested first, so a COM link whose device is absent is still returned
    // instead of falling through to a serial port.
    if (fs::is_symlink(fs::symlink_status(link, ec)) || fs::exists(link, ec))
        return link;
    // COM numbers start at 1 and ttyS at 0: COM3 becomes /dev/ttyS2.
    return "/dev/ttyS" + std::to_string(n - 1);
}

std::vector<ComPortLink> ComPortLinks()
{
    std::vector<ComPortLink> out;
    std::error_code ec;
    // A missing folder sets ec and gives an empty list.
    for (fs::directory_iterator it(ComPortFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 4 || name.compare(0, 3, "COM") != 0 ||
            !std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        ComPortLink l;
        l.number = std::atoi(name.c_str() + 3);
        std::error_code lec;
        l.target = fs::is_symlink(it->symlink_status(lec)) ? fs::read_symlink(it->path(), lec).string() : it->path().string();
        out.push_back(std::move(l));
    }
    std::sort(out.begin(), out.end(), [](const ComPortLink& a, const ComPortLink& b) { return a.number < b.number; });
    return out;
}

} // namespace nubrix
