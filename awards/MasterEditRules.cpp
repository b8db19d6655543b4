// The master data editor's position text, band-mark keys and deletion classes.
#include "awards/MasterEditRules.h"

#include <string>

namespace nubrix {

MasterPosition ParseMasterPosition(std::string_view text)
{
    MasterPosition p;
    std::string t(text.substr(0, 20));
    t.resize(20, ' ');
    if (t[1] == ' ') {
        p.Ok = true;
        p.Bytes = {0xFF, 0, 0, 0, 0, 0};
        return p;
    }
    if (t[0] != 'N' && t[0] != 'S')
        return p;
    // Six numbers: the first right after the hemisphere letter (blanks
    // before it allowed), each next one at the next run of digits or '-'.
    long n[6] = {};
    std::size_t at = 1;
    while (at < t.size() && t[at] == ' ')
        ++at;
    for (int k = 0; k < 6; ++k) {
        if (k > 0)
            while (at < t.size() && t[at] != '-' && (t[at] < '0' || t[at] > '9'))
                ++at;
        // A sign or nothing at all is no number of a position.
        if (at >= t.size() || t[at] < '0' || t[at] > '9')
            return p;
        long v = 0;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9' && v < 1000)
            v = v * 10 + (t[at++] - '0');
        n[k] = v;
    }
    if (n[1] > 59 || n[2] > 59 || n[4] > 59 || n[5] > 59 || n[0] > 90 || n[3] > 180)
        return p;
    for (int k = 0; k < 6; ++k)
        p.Bytes[std::size_t(k)] = std::uint8_t(n[k]);
    if (t[0] == 'S')
        p.Bytes[2] |= 0x80;
    if (t.find('W', 6) != std::string::npos)
        p.Bytes[5] |= 0x80;
    p.Ok = true;
    return p;
}

bool MasterMarkKeyAllowed(char key) { return key == ' ' || key == 'C' || key == 'W' || key == 'c' || key == 'w'; }

char MasterMarkOfText(std::string_view text)
{
    const char c = text.empty() ? ' ' : text[0];
    return c == '-' || c == 'C' || c == 'W' ? c : ' ';
}

int MasterDeletionClass(int tag)
{
    static const int classes[5] = {4, 5, 6, 7, 3};
    return tag >= 0 && tag < 5 ? classes[tag] : 0;
}

} // namespace nubrix
