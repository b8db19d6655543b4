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
        // Like the file store, trailing blanks of a value are cut.
        auto it = values.find({s, i});
        if (it == values.end())
            return def;
        std::string v = it->second;
        while (!v.empty() && v.back() == ' ')
            v.pop_back();
        return v;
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
    // The raw stored value, empty when missing.
    std::string Get(const std::string& s, const std::string& i) const
    {
        auto it = values.find({s, i});
        return it == values.end() ? std::string() : it->second;
    }
    bool Has(const std::string& s, const std::string& i) const { return values.count({s, i}) != 0; }
    std::map<std::pair<std::string, std::string>, std::string> values;
};

} // namespace nubrix
