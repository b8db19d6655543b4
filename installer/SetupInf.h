#pragma once
// The installer's list of files and menu entries (nubrix-install.inf, a
// profile file in CP932): sections [Install] and [Group], keys "1", "2", ...
// up to the first missing or empty one.
#include <QString>
#include <optional>
#include <vector>

namespace nubrix {

struct InstallEntry {
    QString Source; // relative to the setup folder; empty: delete Destination
    QString Destination; // relative to the installation folder
};

struct GroupEntry {
    QString Name;
    QString Target; // a file in the installation folder
    QString Arguments;
};

struct SetupInf {
    std::vector<QString> Install; // [Install] 1, 2, ...
    std::vector<QString> Group; // [Group] 1, 2, ...
};

// Reads the file; a missing or unreadable file gives empty lists.
SetupInf ReadSetupInf(const QString& path);
// The same from the file's bytes.
SetupInf ParseSetupInf(const QByteArray& bytes);

// "source[,destination]": the destination defaults to the source.
InstallEntry ParseInstallEntry(const QString& line);
// "name,target[,arguments]". The arguments are taken only when the second
// character after their comma is not '/'.
GroupEntry ParseGroupEntry(const QString& line);

// A destination as a clean path inside the installation folder, or nothing
// when it is empty, absolute or climbs out with "..".
std::optional<QString> PathInsideFolder(const QString& destination);

} // namespace nubrix
