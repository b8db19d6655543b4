#pragma once
// The backup's rules without widgets: stored flags and counts, archive names,
// which files pruning may delete, the data file's DOS date and same-file tests.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace nubrix {

// Bits of the third "XY" value.
enum BackupFlag : int {
    kBakZipFast = 1 << 0, // R1
    kBak7z = 1 << 1, // R2
    kBakZipNormal = 1 << 2, // R3
    kBakAtExit = 1 << 3, // EndBak
    kBakTwice = 1 << 4, // DblBack
    kBakCompressed = 1 << 5, // BakBtn1
    kBakSettings = 1 << 6, // Check1
};

struct BackupSettingsXY {
    int Left = 0, Top = 0, Flags = 105, Kept = 20;
};

// "left,top,flags,kept" as stored; 400 (also what an empty text gives)
// means the defaults 105; the kept count is clamped as the dialog shows it.
BackupSettingsXY ParseBackupXY(const QString& text);
// A stored kept count as Spin1 shows it: outside 2..200 -> 20, then 5..100.
int ClampKeptCount(int kept);

// "Bk" + "yymmdd_hhmm" + "_%.7d" of the record count + ".zip" or ".7z".
QString BackupArchiveName(const QDateTime& localNow, int records, bool sevenZip);
// Only names BackupArchiveName makes for zip: "Bk" 6 digits "_" 4 digits "_"
// 7 digits ".zip".
bool IsPrunableBackupName(const QString& fileName);
// Deletes all but the keep newest (by name) prunable archives in folder; the
// names deleted.
QStringList PruneBackups(const QString& folder, int keep);

// The file's modification time as a DOS date-time (local time); 0 when it
// has none.
int DosFileDateTime(const QString& path);

// Whether two paths name one file (device and inode); false when either is missing.
bool IsSameFile(const QString& a, const QString& b);

// "C:\" and "C:\NubrixBak" as stored by the settings: the home folder and
// "NubrixBak" there; other texts are folders as they are.
QString BackupFolderFromSetting(const QString& stored);

} // namespace nubrix
