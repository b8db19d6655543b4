/*
 * Answers the link code's calls from public fields that a test fills beforehand, and keeps what
 * that code writes so the test can check it afterwards. Settings and code strings share one map,
 * so a value written through either pair of methods is read back by the other. Texts filled in are
 * merged into the same input that is read later, while the raw calls are logged beside it. The
 * user list is plain state: closing it counts the call and clears the open flag but leaves title
 * and path.
 */
#pragma once
// The program's side of LinkHost for the online tests: settings in memory,
// one input window's texts, user list U's state, master areas and their
// positions as the main window would read them, and a chosen folder.
#include "online/LinkHost.h"
#include "support/BoxAnswerer.h"

#include <QApplication>
#include <array>
#include <cstring>
#include <map>

namespace onlinetest {

using namespace nubrix;

class TestLinkHost : public LinkHost {
public:
    WebHosts hosts;
    std::map<std::string, std::string> values;
    LinkInput input;
    std::vector<LinkInput> fills;
    int shows = 0;
    bool listOpen = false;
    std::string listTitle;
    QString listPath;
    int closes = 0;
    QString folder; // the folder dialog's answer; empty = cancelled
    std::vector<MasterArea> areas; // in code order, as the master gives them
    std::map<std::string, std::array<unsigned char, 6>> positions;

    WebHosts Hosts() override { return hosts; }
    std::string ReadString(std::string_view s, std::string_view i, std::string_view def) override
    {
        auto it = values.find(key(s, i));
        return it == values.end() ? std::string(def) : it->second;
    }
    void WriteString(std::string_view s, std::string_view i, std::string_view v) override { values[key(s, i)] = v; }
    std::string ReadCodes(std::string_view s, std::string_view i) override { return ReadString(s, i, ""); }
    void WriteCodes(std::string_view s, std::string_view i, std::string_view v) override { WriteString(s, i, v); }
    LinkInput ReadInput() override { return input; }
    void FillInput(const LinkInput& v) override
    {
        fills.push_back(v);
        // Merges instead of replacing: an empty text leaves the window's own text alone. With Call
        // "JA1ABC" in input, a fill that carries just a Qth keeps that call, while fills records
        // the empty Call as it came.
        for (auto [to, from] : {std::pair{&input.Call, &v.Call},
                                {&input.Code, &v.Code},
                                {&input.Qth, &v.Qth},
                                {&input.Remarks1, &v.Remarks1},
                                {&input.Remarks2, &v.Remarks2}})
            if (!from->empty())
                *to = *from;
    }
    void ShowInput() override { ++shows; }
    std::string NationalPrefixes() override
    {
        return "JA,JD,JE,JF,JG,JH,JI,JJ,JK,JL,JM,JN,JO,JP,JQ,JR,JS,7J,7K,7L,7M,7N,8J,8K,8M,8N";
    }
    bool UserListOpen() override { return listOpen; }
    std::string UserListTitle() override { return listTitle; }
    QString UserListPath() override { return listPath; }
    void CloseUserList() override
    {
        ++closes;
        listOpen = false;
    }
    void SetUserListPath(const QString& p) override { listPath = p; }
    QString ProgramFolder() override { return folder; }
    std::vector<MasterArea> MasterAreas(std::string_view prefecture) override
    {
        std::vector<MasterArea> hits;
        // A prefecture that is not two characters long gives an empty result; "10" picks the codes
        // beginning with 10.
        for (const MasterArea& a : areas)
            if (prefecture.size() == 2 && a.Code.compare(0, 2, prefecture) == 0)
                hits.push_back(a);
        return hits;
    }
    bool AreaPosition(std::string_view code, unsigned char position[6]) override
    {
        const auto at = positions.find(std::string(code));
        // An unknown code leaves the caller's six bytes as they were.
        if (at == positions.end())
            return false;
        std::memcpy(position, at->second.data(), 6);
        return true;
    }
    bool BrowseForFolder(const QString&, QString& f) override
    {
        if (folder.isEmpty())
            return false;
        f = folder;
        return true;
    }
    QFont ViewerFont() override { return QApplication::font(); }
    int ViewerRowHeight() override { return 20; }

private:
    // A test that fills values directly needs this form: "Link" and "Dir" become "Link/Dir".
    static std::string key(std::string_view s, std::string_view i) { return std::string(s) + "/" + std::string(i); }
};

using testsupport::BoxAnswerer;

} // namespace onlinetest
