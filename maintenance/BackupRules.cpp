// The backup's widget-free rules.
#include "maintenance/BackupRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>

namespace nubrix {

// Turns stored setting texts into bounded values and usable folders, names archives, prunes old
// ones and compares files, without keeping state between calls. Naming and pruning depend on each
// other: pruning accepts just the zip form that BackupArchiveName builds, and relies on the date
// and time leading the name so that text order is time order.
int ClampKeptCount(int kept)
{
    if (kept < 2 || kept > 200)
        kept = 20;
    return qBound(5, kept, 100);
}

BackupSettingsXY ParseBackupXY(const QString& text)
{
    BackupSettingsXY xy;
    const QStringList parts = text.split(QLatin1Char(','));
    int values[4] = {0, 0, 400, 400};
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int v = parts[i].trimmed().toInt(&ok);
        if (ok)
            values[i] = v;
    }
    xy.Left = values[0];
    xy.Top = values[1];
    // 105 is 1 + 8 + 32 + 64, so R1, EndBak, BakBtn1 and Check1 start checked. All seven bits
    // together give 127, so 400 can't be a stored combination.
    xy.Flags = values[2] == 400 ? 105 : values[2];
    xy.Kept = ClampKeptCount(values[3]);
    return xy;
}

QString BackupArchiveName(const QDateTime& localNow, int records, bool sevenZip)
{
    return QStringLiteral("Bk") + localNow.toString(QStringLiteral("yyMMdd_hhmm")) +
        QString::asprintf("_%.7d", records) + (sevenZip ? QStringLiteral(".7z") : QStringLiteral(".zip"));
}

bool IsPrunableBackupName(const QString& fileName)
{
    static const QRegularExpression re(QStringLiteral("^Bk[0-9]{6}_[0-9]{4}_[0-9]{7}\\.zip$"));
    return re.match(fileName).hasMatch();
}

QStringList PruneBackups(const QString& folder, int keep)
{
    QStringList names;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (!fi.isSymLink() && IsPrunableBackupName(fi.fileName()))
            names << fi.fileName();
    }
    names.sort();
    QStringList deleted;
    // With 7 names and keep 5 this removes indexes 0 and 1, the oldest; with 5 names or fewer it
    // removes nothing.
    for (int i = 0; i + keep < names.size(); ++i) {
        if (QFile::remove(QDir(folder).filePath(names[i])))
            deleted << names[i];
    }
    return deleted;
}

int DosFileDateTime(const QString& path)
{
    const QDateTime t = QFileInfo(path).lastModified();
    if (!t.isValid())
        return 0;
    const QDate d = t.date();
    const QTime h = t.time();
    // Seconds are halved to fit 5 bits, so two changes within the same 2 seconds can give one
    // value. From 2044 on the top bit is set and the result is negative, which still works for an
    // equality test.
    const unsigned v = (unsigned(qMax(0, d.year() - 1980)) << 25) | (unsigned(d.month()) << 21) |
        (unsigned(d.day()) << 16) | (unsigned(h.hour()) << 11) | (unsigned(h.minute()) << 5) | unsigned(h.second() / 2);
    return static_cast<int>(v);
}

bool IsSameFile(const QString& a, const QString& b)
{
    struct stat sa {
    }, sb{};
    // stat follows symbolic links, so a link and its target count as one file; folders can be
    // compared too.
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
        sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString BackupFolderFromSetting(const QString& stored)
{
    if (stored.isEmpty() || stored.compare(QLatin1String("C:\\"), Qt::CaseInsensitive) == 0)
        return QDir::homePath();
    if (stored.compare(QLatin1String("C:\\NubrixBak"), Qt::CaseInsensitive) == 0)
        return QDir::home().filePath(QStringLiteral("NubrixBak"));
    return stored;
}

} // namespace nubrix
