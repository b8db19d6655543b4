#pragma once
// Zip and 7z archives written and read back whole; one named file taken out
// of a zip, 7z or lzh archive. Never extracts a tree: a restore must not be
// able to write anywhere but the one file its caller names.
#include <QList>
#include <QString>
#include <QStringList>

namespace nubrix::archive {

enum class Format { Zip, SevenZip };

struct Entry {
    QString name; // the name as stored (UTF-8 or CP932 decoded)
    qint64 size = -1; // declared size; -1 when the archive does not say
};

// What a run did, for the operator: the entries and sizes handled and the
// errors met. text() is what a message box shows.
struct Report {
    QList<Entry> entries;
    QStringList errors;
    QString text() const;
};

// Writes files (each stored under its base name) into archivePath: zip with
// deflate at zipLevel (1 fastest, 6 normal) and UTF-8 names, or 7z with
// LZMA2. The archive is written under a temporary name beside archivePath,
// read back (every entry's CRC and size), synced and renamed into place, the
// folder synced; on any failure nothing is left and an existing archivePath
// is untouched. Only regular files are taken; two files with one base name
// are refused.
bool writeArchive(const QString& archivePath, const QStringList& files, Format format, int zipLevel, Report* report);

// The regular-file entries of a zip, 7z or lzh archive whose names are safe
// (no "..", no leading "/" or "\", no drive, no control characters).
// Unflagged zip names and lzh names are read as CP932.
bool listArchive(const QString& archivePath, QList<Entry>* entries, Report* report);

// The base name of a safe entry name; empty for a hostile one.
QString safeBaseName(const QString& entryName);

enum class Extract { Ok, NotFound, Ambiguous, TooLarge, Failed };

// Writes the one regular-file entry whose base name is baseName (ignoring
// case) into target, which must not exist; the file is synced. It stops past
// the entry's declared size and past cap bytes. Any result but Ok leaves no
// target behind.
Extract extractEntry(const QString& archivePath, const QString& baseName, const QString& target, qint64 cap,
                     Report* report);

} // namespace nubrix::archive
