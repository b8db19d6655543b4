#pragma once
// The installer's command line: which mode it runs in, and the copy mode's
// argument split into callsign, program and folder.
#include <QString>
#include <QStringList>

namespace nubrix {

enum class InstallerMode { Install, Copy, UninstallStage1, UninstallStage2 };

struct InstallerCommand {
    InstallerMode Mode = InstallerMode::Install;
    // Copy: name/program/folder; stage 2: the installed installer's path.
    QString Argument;
    // Install with "V<version>": the text after the V.
    QString Version;
};

// The arguments are joined with blanks into one command-line text, so that
// "c" "A/B/C" and "/c A/B/C" read the same; one leading '/' is skipped.
InstallerCommand ParseInstallerCommand(const QStringList& arguments);

struct CopyTarget {
    QString Name; // the callsign
    QString Program; // the main program's file name
    QString Folder; // the new installation folder
    bool Complete = false;
};

// Splits at the first two '/'; the folder keeps any further ones. A part
// that is missing or empty leaves Complete false.
CopyTarget SplitCopyArgument(const QString& argument);

} // namespace nubrix
