// Checking and creating the installation folder.
#include "installer/FolderRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace nubrix {

// Normalizes and checks the installation folder, creates it level by level and measures the free
// space around it. Callers add the final slash first, then validate, then create. Creation reports
// trouble as a FolderProblem, which FolderProblemText turns into a message; an empty optional
// means the folder is there.
QString FolderWithSlash(const QString& text)
{
    return text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/');
}

bool IsValidInstallFolder(const QString& folderWithSlash)
{
    if (!folderWithSlash.startsWith(QLatin1Char('/')))
        return false;
    // Cleaning resolves dots and repeated slashes first, so /opt/.. is refused like the root
    // itself.
    return QDir::cleanPath(folderWithSlash) != QLatin1String("/");
}

QString FolderProblemText(const FolderProblem& p)
{
    return p.Fault == FolderFault::CreateFailed
        ? p.Path + QStringLiteral(" のフォルダ作成に失敗しました。")
        : p.Path + QStringLiteral(" - 同じ名前のファイルが既に存在するのでフォルダが作成できません。");
}

std::optional<FolderProblem> CreateFolderLevel(const QString& folderWithSlash)
{
    QString path = folderWithSlash;
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray native = QFile::encodeName(path);
    struct stat st { };
    // stat follows links, so a link to a folder is accepted as a folder.
    if (::stat(native.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? std::nullopt : std::optional<FolderProblem>({path, FolderFault::FileInTheWay});
    // The folder may have been created by another process since the check above; EEXIST is
    // therefore fine if a folder is now there.
    if (::mkdir(native.constData(), 0755) == 0 ||
        (errno == EEXIST && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)))
        return std::nullopt;
    return FolderProblem{path, FolderFault::CreateFailed};
}

std::optional<FolderProblem> CreateFolderLevels(const QString& folderWithSlash)
{
    // Starts behind the leading slash. /opt/nubrix/ is created as /opt/ and then /opt/nubrix/,
    // since mkdir needs the parent to exist.
    for (qsizetype i = folderWithSlash.indexOf(QLatin1Char('/'), 1); i >= 0;
         i = folderWithSlash.indexOf(QLatin1Char('/'), i + 1)) {
        if (auto p = CreateFolderLevel(folderWithSlash.left(i + 1)))
            return p;
    }
    if (!folderWithSlash.endsWith(QLatin1Char('/')))
        return CreateFolderLevel(folderWithSlash);
    return std::nullopt;
}

std::uint64_t FreeBytesAt(const QString& path)
{
    QString p = QDir::cleanPath(path);
    while (!p.isEmpty() && !QFileInfo::exists(p)) {
        const QString parent = QFileInfo(p).path();
        // A path that is its own parent ends the climb, which would otherwise never stop.
        if (parent == p)
            return 0;
        p = parent;
    }
    struct statvfs vfs { };
    if (p.isEmpty() || ::statvfs(QFile::encodeName(p).constData(), &vfs) != 0)
        return 0;
    // Widened before the multiplication so that large volumes do not overflow.
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

QString LowSpaceQuestion(std::uint64_t freeBytes)
{
    // Shifting by 20 gives whole mebibytes rounded down: 104857599 bytes are shown as 99.
    return QStringLiteral(
               "指定されたドライブの残り容量が %1メガバイトしかありません。\r\rかまわずにインストールしますか？")
        .arg(static_cast<unsigned>(freeBytes >> 20));
}

} // namespace nubrix
