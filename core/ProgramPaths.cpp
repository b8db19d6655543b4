#include "core/ProgramPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace nubrix {

namespace {

QString withExt(const QString& path, const QString& ext)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    if (dot > slash + 1)
        return path.left(dot) + ext;
    return path + ext;
}

} // namespace

QString ProgramPathWithExt(const QString& ext) { return withExt(QCoreApplication::applicationFilePath(), ext); }

QString GetUserIniPath()
{
    QString appData = GetSpecialFolder(CSIDL_APPDATA);
    // Without a usable settings home the store would live in memory only, or
    // in whatever folder the program was started from.
    if (appData.isEmpty() || QDir::isRelativePath(appData))
        appData = QDir(QDir::homePath()).filePath(QStringLiteral(".config")) + QLatin1Char('/');
    const QString folder = appData + QStringLiteral("Nubrix");
    // A folder that cannot be made still gives the path: saving then fails
    // with the program's message rather than never happening.
    QDir().mkpath(folder);
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return folder + QLatin1Char('/') + withExt(program, QStringLiteral(".ini"));
}

} // namespace nubrix
