/*
 * Builds award master records from an area list and a country file, and appends them to a log. The
 * records come in a fixed order: listed areas, cities known only through their wards, special
 * wards as cities, then DX entities. Each passes through MakeMasterRecord, which lays out the
 * fixed-width fields. The list is complete in memory before AppendMasterRecords writes it, so one
 * list can fill several logs.
 */
#include "tests/awards/TestMaster.h"

#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"
#include "awards/DxEntities.h"
#include "awards/AreaCodeRules.h"
#include "tests/support/AreaList.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace nubrix::testdata {

// Text fields are blank-padded without a NUL, and longer text is cut by the copies at 6, 34 and 4
// bytes. WkdCfm starts as zero bytes, not blanks. A null position is stored as 0xFF followed by
// five zeros.
MasterRecord MakeMasterRecord(const std::string& code, const std::string& name, const std::string& flag,
                              const unsigned char* position)
{
    MasterRecord r;
    std::memset(&r, ' ', sizeof r);
    const std::string c = cp932::padRight(code, 6), n = cp932::padRight(name, 34), f = cp932::padRight(flag, 4);
    std::memcpy(r.Code, c.data(), 6);
    std::memcpy(r.QTH, n.data(), 34);
    std::memcpy(r.Flag, f.data(), 4);
    std::memset(r.WkdCfm, 0, sizeof r.WkdCfm);
    if (position)
        std::memcpy(r.Position, position, 6);
    else {
        std::memset(r.Position, 0, 6);
        r.Position[0] = 0xFF;
    }
    r.Unused = ' ';
    return r;
}

std::vector<MasterRecord> MakeTestMaster(const std::string& areaListPath, const std::string& ctyPath)
{
    std::vector<MasterRecord> out;
    const std::vector<testsupport::AreaLine> areas = testsupport::ReadAreaList(areaListPath);
    std::map<std::string, bool> have;
    for (const auto& a : areas)
        have[a.Code] = true;
    // Four characters: the class, two blanks and the area digit found from the code's first two
    // digits. A negative digit is stored as 1.
    auto flagOf = [](char cls, const std::string& code) {
        const int digit = AreaDigitOfPrefecture(std::atoi(code.substr(0, 2).c_str()));
        return std::string(1, cls) + "  " + std::string(1, char('0' + (digit < 0 ? 1 : digit)));
    };
    for (const auto& a : areas) {
        if (a.Code.size() < 4 || a.Code.size() > 6)
            continue;
        // The class is the code's length: '4', '5' or '6'.
        const char cls = char('0' + a.Code.size());
        out.push_back(MakeMasterRecord(a.Code, cp932::fromUtf8(a.Name), flagOf(cls, a.Code)));
    }
    // The cities whose wards are listed instead of them.
    static const char* const wardCities[] = {"0101", "0601", "0801", "1001", "1101", "1103", "1110",
                                             "1201", "1344", "1801", "1802", "2001", "2201", "2501",
                                             "2502", "2701", "3101", "3501", "4001", "4021", "4301"};
    for (const char* city : wardCities) {
        if (have.count(city))
            continue;
        std::string name;
        for (const auto& a : areas) {
            if (a.Code.size() != 6 || a.Code.rfind(city, 0) != 0)
                continue;
            // The first ward listed names the city: 札幌市中央区 is cut after 市 to 札幌市. A name without 市
            // gives the prefecture plus 区部. A city without listed wards gets no record.
            const std::size_t shi = a.Name.find("市");
            name = shi == std::string::npos ? a.Prefecture + "区部" : a.Name.substr(0, shi + std::strlen("市"));
            break;
        }
        if (!name.empty())
            out.push_back(MakeMasterRecord(city, cp932::fromUtf8(name), flagOf('4', city)));
    }
    // The special wards again as cities.
    for (const auto& a : areas) {
        const long n = std::atol(a.Code.c_str());
        // Subtracting 99050 turns 100101 to 100123 into 1051 to 1073.
        if (a.Code.size() == 6 && n >= 100101 && n <= 100123)
            out.push_back(MakeMasterRecord(std::to_string(n - 99050), cp932::fromUtf8(a.Name), flagOf('4', a.Code)));
    }
    // DX entities in file order.
    std::ifstream cty(ctyPath, std::ios::binary);
    int next = 500;
    for (std::string line; std::getline(cty, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto e = CtyDatabase::ParseEntityLine(line);
        if (!e || e->Prefix.find('*') != std::string::npos)
            continue;
        const std::string tail = " [" + e->Prefix + "]";
        // The name is shortened so that the bracketed prefix fits the 34 bytes: " [JA]" takes 5
        // and leaves 29.
        const std::string name = e->Name.substr(0, tail.size() < 34 ? 34 - tail.size() : 0) + tail;
        const std::string flag = "3" + e->Prefix.substr(0, 3);
        // Codes run 500A, 501A and so on; skipped lines use up no number.
        out.push_back(
            MakeMasterRecord(std::to_string(next++) + "A", name, flag, e->HasPosition ? e->Position.data() : nullptr));
    }
    return out;
}

int AppendMasterRecords(LogBlock& block, const std::vector<MasterRecord>& records)
{
    // The first failing append ends the loop and its code is returned; records appended before it
    // are not taken back.
    for (const MasterRecord& r : records) {
        std::memcpy(&block.Master, &r, sizeof r);
        int answer = 0;
        if (const int rc = ZVK_append(&block, 34, &answer); rc != 0)
            return rc;
    }
    return 0;
}

} // namespace nubrix::testdata
