#pragma once
// What the backup and restore need from the program around them: the open
// log, the settings in section "BackUp", the files to back up with the data.
#include <QString>
#include <QStringList>

namespace nubrix {

struct LogBlock;

class BackupHost {
public:
    virtual ~BackupHost() = default;
    virtual LogBlock& Log() = 0;
    virtual bool LogIsOpen() const = 0;
    // The log closed with the grids detached, and opened again; a failed
    // reopen has told the operator and ends the program (false).
    virtual void CloseLog() = 0;
    virtual bool ReopenLog() = 0;
    // Section "BackUp" of the main store.
    virtual QString ReadSetting(const char* key, const QString& def) = 0;
    virtual void WriteSetting(const char* key, const QString& value) = 0;
    // Both settings stores written to their files; the files that go with the
    // data when settings are backed up (existing ones only).
    virtual void SaveSettingsFiles() = 0;
    virtual QStringList SettingsFiles() = 0;
    // The mirror database's folder; empty when none is set.
    virtual QString MirrorFolder() = 0;
    // The folder exit backups go to.
    virtual QString DefaultBackupFolder() = 0;
    // Before a run that ends the program: false when an input window holds
    // unsaved data the operator keeps.
    virtual bool MayEndProgram() = 0;
    // Chooses a folder (false: cancelled) and a file (empty: cancelled).
    virtual bool ChooseFolder(const QString& title, QString& folder) = 0;
    virtual QString ChooseFile(const QString& title, const QString& folder, const QString& filter,
                               const QString& defaultSuffix) = 0;
};

} // namespace nubrix
