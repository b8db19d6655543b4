/*
 * Sorts a text into a program to start, an address or an existing path, and hands the last two to
 * the desktop as a URL. ShellOpen wraps this with the close block and an error message.
 */
#include "platform/Shell.h"

#include "platform/MessageBox.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

namespace nubrix {

int CloseBlocked = 0;

int ShellOpenQuiet(const QString& target)
{
    const QString text = target.trimmed();
    if (text.isEmpty())
        return kShellFileNotFound;
    const int exe = text.indexOf(QLatin1String(".exe "), 0, Qt::CaseInsensitive);
    if (exe > 0) {
        // For "view.exe -n a.txt" exe is 4: the program is the first 8 characters, and the
        // arguments start at 9, past the space.
        const QString program = text.left(exe + 4);
        const QStringList args = QProcess::splitCommand(text.mid(exe + 5));
        return QProcess::startDetached(program, args) ? kShellOk : kShellFileNotFound;
    }
    // An address has a scheme of two or more letters ("C:" is a drive).
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    QUrl url;
    if (scheme.match(text).hasMatch() && !QFileInfo::exists(text)) {
        url = QUrl(text, QUrl::TolerantMode);
        if (!url.isValid())
            return kShellFileNotFound;
    } else {
        const QFileInfo info(text);
        if (!info.exists())
            return kShellFileNotFound;
        url = QUrl::fromLocalFile(info.absoluteFilePath());
    }
    return QDesktopServices::openUrl(url) ? kShellOk : kShellNoAssociation;
}

bool ShellOpen(const QString& target)
{
    int code = 0;
    {
        // The inner scope lowers CloseBlocked again before the message box appears.
        CloseBlockGuard block;
        code = ShellOpenQuiet(target);
    }
    if (code > 32)
        return true;
    hhMessageBox(QStringLiteral("起動できません。（エラーNo%1）").arg(code), target, MB_ICONERROR);
    return false;
}

} // namespace nubrix
