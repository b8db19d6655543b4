#pragma once
// What the web-service windows need of the program, given by the main
// window: the web hosts, the main settings store, the active input window,
// user list U, the master data of the open log and a few dialogs.
#include "online/LicenceLookupRules.h"

#include <QFont>
#include <QString>
#include <string>
#include <string_view>

namespace nubrix {

// Section Web of the main store. WebBaseUrl is Base1 or Base2 as the
// environment settings chose.
struct WebHosts {
    std::string WebBaseUrl, Mirror, Licence, GoogleMap, Mapion, CallLookup, League;
};

// The texts of the active input window (CP932).
struct LinkInput {
    bool Visible = false;
    std::string Call, Code, Qth, Name, Remarks1, Remarks2;
};

class LinkHost {
public:
    virtual ~LinkHost() = default;
    virtual WebHosts Hosts() = 0;

    virtual std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) = 0;
    virtual void WriteString(std::string_view section, std::string_view ident, std::string_view value) = 0;
    virtual std::string ReadCodes(std::string_view section, std::string_view ident) = 0;
    virtual void WriteCodes(std::string_view section, std::string_view ident, std::string_view text) = 0;

    // The active input window; Visible false when there is none.
    virtual LinkInput ReadInput() = 0;
    // Fills Call, Code and QTH of the active input window (an empty text
    // leaves its field as it is) and the remarks when given.
    virtual void FillInput(const LinkInput& values) = 0;
    virtual void ShowInput() = 0;
    // The national prefix list.
    virtual std::string NationalPrefixes() = 0;

    // User list U: open?, its title (the version text), its path.
    virtual bool UserListOpen() = 0;
    virtual std::string UserListTitle() = 0;
    virtual QString UserListPath() = 0;
    virtual void CloseUserList() = 0;
    virtual void SetUserListPath(const QString& path) = 0;
    // The program's folder.
    virtual QString ProgramFolder() = 0;

    // The master areas whose code starts with a prefecture number, in code
    // order; none without an open log.
    virtual std::vector<MasterArea> MasterAreas(std::string_view prefecture) = 0;
    // The packed position of an area code of the master data; false when the
    // code is unknown, has no position or no log is open.
    virtual bool AreaPosition(std::string_view code, unsigned char position[6]) = 0;
    virtual bool BrowseForFolder(const QString& title, QString& folder) = 0;
    // The main viewer's font and row height.
    virtual QFont ViewerFont() = 0;
    virtual int ViewerRowHeight() = 0;
};

} // namespace nubrix
