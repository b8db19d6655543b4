#pragma once
// The national area-code list of the shared data (jcc-jcg-ku.txt), read
// line by line: prefecture, area name (UTF-8) and code, blank-separated.
// Used by the tests, the test master and its benchmarks.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

struct AreaLine {
    std::string Prefecture, Name, Code;
};

// Every complete line of the list at path; empty when it cannot be read.
inline std::vector<AreaLine> ReadAreaList(const std::string& path)
{
    std::vector<AreaLine> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        AreaLine a;
        if (fields >> a.Prefecture >> a.Name >> a.Code)
            lines.push_back(std::move(a));
    }
    return lines;
}

} // namespace testsupport
