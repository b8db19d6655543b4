#pragma once
// A settings store in memory, for tests of code that takes any store.
#include "core/Kankyo.h"

#include <cstdlib>
#include <map>
#include <string>

namespace nubrix {

class MapIni : public IniAccess {
public:
    std::string ReadString(const std::string& s, const std::string& i, const std::string& def) override
    {
        auto it = values.find({s, i});
        return it == values.end() ? def : it->second;
    }
    int ReadInteger(const std::string& s, const std::string& i, int def) override
    {
        auto it = values.find({s, i});
        return it == values.end() ? def : static_cast<int>(std::strtol(it->second.c_str(), nullptr, 10));
    }
    void WriteString(const std::string& s, const std::string& i, const std::string& v) override { values[{s, i}] = v; }
    void WriteOrDelete(const std::string& s, const std::string& i, const std::string& v) override
    {
        if (v.empty())
            values.erase({s, i});
        else
            values[{s, i}] = v;
    }
    std::map<std::pair<std::string, std::string>, std::string> values;
};

} // namespace nubrix
