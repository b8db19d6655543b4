/*
 * Answers the window's calls from public members that a test can fill beforehand and read
 * afterwards. Settings written are found again in the same map, transfers and locator requests are
 * only recorded, and the remaining calls do nothing or give a fixed answer.
 */
#pragma once
// The program's side of the FT8 link window for window tests: settings in
// a map, an empty log, transfers recorded.
#include "ft8/Ft8Host.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nubrix {

class PlainFt8Host : public Ft8Host {
public:
    std::map<std::string, std::string> values;
    std::vector<std::pair<WsjtxLogQso, int>> transfers;
    int locators = 0;
    std::string ReadString(std::string_view ident, std::string_view def) override
    {
        auto it = values.find(std::string(ident));
        // The default is returned but not stored, so values holds only what was preset or written.
        return it == values.end() ? std::string(def) : it->second;
    }
    void WriteString(std::string_view ident, std::string_view value) override { values[std::string(ident)] = value; }
    std::string OwnCall() override { return "JA1ZZZ"; }
    bool Paused() override { return false; }
    void Before(const std::string&, int, const std::function<bool(const Ft8Qso&)>&) override { }
    std::string UserMarks(const std::string&) override { return {}; }
    void HandCall(const std::string&) override { }
    void FocusInput() override { }
    bool TransferQso(const WsjtxLogQso& q, int choice) override
    {
        // Transfers are kept in call order and reported as successful.
        transfers.emplace_back(q, choice);
        return true;
    }
    void GridLocatorFromClipboard() override { ++locators; }
};

} // namespace nubrix
