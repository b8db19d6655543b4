/*
 * Reads area data from the log's master through the engine. ReadMasterArea walks the code index
 * over one prefecture and collects codes and names, while ReadAreaPosition looks up a single code
 * and copies its position.
 */
#include "core/LinkMaster.h"

#include "engine/Nubrix50.h"
#include "online/HttpText.h"
#include "platform/text/Cp932.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace nubrix {

namespace {

bool startsWith(std::string_view s, std::string_view p)
{
    return s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}

std::string trimBlanks(std::string_view s) { return std::string(cp932::trimBlanks(s)); }

} // namespace

std::vector<MasterArea> ReadMasterArea(LogBlock& block, std::string_view prefecture)
{
    std::vector<MasterArea> areas;
    // The search below compares exactly 2 bytes, so a key of another length gives an empty list.
    if (prefecture.size() != 2)
        return areas;
    IndexSlot& slot = block.Slot(MasterCodeIdx);
    const std::string key(prefecture);
    const std::string gun = cp932::fromUtf8("郡(");
    for (int rec = idx_search(&slot, key.c_str(), 2); rec > 0; rec = idx_next(&slot)) {
        MasterRecord m{};
        // A failed read ends the walk; the areas collected so far are still returned.
        if (dbf_read(&block.MasterDbf, rec, &m) != 0)
            break;
        MasterArea a{trimBlanks(std::string_view(m.Code, sizeof m.Code)),
                     trimBlanks(std::string_view(m.QTH, sizeof m.QTH))};
        // The index runs in code order, so the first code with another prefix ends the prefecture.
        if (!startsWith(a.Code, key))
            break;
        // "郡(xxxx)" names the county without its part in parentheses.
        if (const std::size_t at = FindSjis(a.Name, gun);
            at != std::string::npos && at + 7 < a.Name.size() && a.Name[at + 7] == ')')
            a.Name.erase(at + 2, 6);
        areas.push_back(std::move(a));
    }
    return areas;
}

bool ReadAreaPosition(LogBlock& block, std::string_view code, unsigned char position[6])
{
    // The zero-filled buffer keeps a terminator behind a code of up to 6 bytes; longer codes are
    // cut.
    char key[8] = {};
    std::memcpy(key, code.data(), std::min<std::size_t>(code.size(), 6));
    // Position is looked at only after a successful seek, and a first byte of 255 means there is
    // none. On false the caller's buffer stays untouched.
    if (ZVK_seek(&block, key, 34) != 0 || block.Master.Position[0] == 255)
        return false;
    std::memcpy(position, block.Master.Position, 6);
    return true;
}

} // namespace nubrix
