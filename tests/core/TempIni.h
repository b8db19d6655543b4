#pragma once
// A main settings store on an INI file of its own, for the tests.
#include "core/EnvSettings.h"
#include "core/SettingsStore.h"

#include <QTemporaryDir>
#include <string>

namespace nubrix {

struct TempIni {
    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("Nubrixw.ini")), false};
    SettingsStoreAccess access{store};

    operator IniAccess&() { return access; }
    void WriteString(const std::string& s, const std::string& i, const std::string& v) { store.WriteString(s, i, v); }
    std::string Get(const std::string& s, const std::string& i) const { return store.ReadString(s, i, ""); }
    bool Has(const std::string& s, const std::string& i) const { return store.ReadString(s, i, "\x01") != "\x01"; }
};

} // namespace nubrix
