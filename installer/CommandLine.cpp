// The installer's command line and the copy mode's argument.
#include "installer/CommandLine.h"

namespace nubrix {

InstallerCommand ParseInstallerCommand(const QStringList& arguments)
{
    QString text = arguments.join(QLatin1Char(' '));
    if (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    InstallerCommand cmd;
    if (text.isEmpty())
        return cmd;
    const QChar first = text.at(0);
    const QString rest = text.mid(1);
    // The mode letter stands alone; its argument follows one blank.
    const QString argument = rest.startsWith(QLatin1Char(' ')) ? rest.mid(1) : QString();
    if (first == QLatin1Char('c') && (rest.isEmpty() || rest.startsWith(QLatin1Char(' ')))) {
        cmd.Mode = InstallerMode::Copy;
        cmd.Argument = argument;
    } else if (first == QLatin1Char('r') || first == QLatin1Char('R')) {
        cmd.Mode = InstallerMode::UninstallStage1;
    } else if (first == QLatin1Char('x') && rest.startsWith(QLatin1Char(' ')) && !argument.isEmpty()) {
        cmd.Mode = InstallerMode::UninstallStage2;
        cmd.Argument = argument;
    } else if (first == QLatin1Char('V')) {
        cmd.Version = rest;
    }
    return cmd;
}

CopyTarget SplitCopyArgument(const QString& argument)
{
    // A '/' is never part of a double-byte character, in CP932 or in UTF-16,
    // so the split works on the characters themselves.
    CopyTarget t;
    const qsizetype a = argument.indexOf(QLatin1Char('/'));
    if (a < 0)
        return t;
    const qsizetype b = argument.indexOf(QLatin1Char('/'), a + 1);
    if (b < 0)
        return t;
    t.Name = argument.left(a);
    t.Program = argument.mid(a + 1, b - a - 1);
    t.Folder = argument.mid(b + 1);
    t.Complete = !t.Name.isEmpty() && !t.Program.isEmpty() && !t.Folder.isEmpty();
    return t;
}

} // namespace nubrix
