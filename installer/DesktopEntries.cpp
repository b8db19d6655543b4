// Desktop entries and the menu files of the installer.
#include "installer/DesktopEntries.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace nubrix {

namespace {

// Works out where shortcuts and menu files live for the current user, builds their text and writes
// or removes them. The folder functions return paths ending in a slash, so names are appended
// directly. Text values go through escapeValue, and Exec arguments first through the quoting of
// ExecArgument. An entry shows up in the program's own menu because DesktopEntryText and
// WriteMenuFiles use the same category.
QString withSlash(QString p)
{
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

QString dataHome() { return withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)); }
QString configHome() { return withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)); }

// Newlines and tabs cannot stand in a value; a backslash is doubled.
QString escapeValue(QString v)
{
    // The backslash has to go first; done later, it would double the backslashes that the
    // following replacements insert.
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    v.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    v.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    v.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return v;
}

} // namespace

QString ApplicationsFolder() { return dataHome() + QStringLiteral("applications/"); }
QString AutostartFolder() { return configHome() + QStringLiteral("autostart/"); }
QString MenuDirectoryFile() { return dataHome() + QStringLiteral("desktop-directories/vemox-nubrix.directory"); }
QString MenuMergeFile() { return configHome() + QStringLiteral("menus/applications-merged/vemox-nubrix.menu"); }
QString MenuEntriesFolder() { return ApplicationsFolder() + QStringLiteral("vemox-nubrix/"); }
QString UninstallEntryFile() { return ApplicationsFolder() + QStringLiteral("vemox-nubrix-uninstall.desktop"); }

QString DesktopFolder()
{
    // The folder `xdg-user-dir DESKTOP` names, read from the same
    // user-dirs.dirs without starting the tool; without an entry there the
    // tool names the home folder, and the standard desktop folder is taken.
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

// Applies three layers in a fixed order: quoting for Exec, doubling of percent signs, then the
// escaping of string values. A reader undoes them in reverse. For example a$b is quoted to "a\$b"
// and ends up as "a\\$b" in the file, while 50% becomes 50%% without quotes.
QString ExecArgument(const QString& arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument needs quotes too, or it would vanish from the command line.
    bool quote = arg.isEmpty();
    for (QChar c : arg)
        quote = quote || reserved.contains(c);
    QString out;
    if (quote) {
        out = QLatin1Char('"');
        for (QChar c : arg) {
            // Inside the quotes just these four characters need a backslash; the other reserved
            // ones are covered by the quotes themselves.
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                out += QLatin1Char('\\');
            out += c;
        }
        out += QLatin1Char('"');
    } else {
        out = arg;
    }
    // A single percent sign would be read as the start of a field code such as %f.
    out.replace(QLatin1Char('%'), QLatin1String("%%"));
    return escapeValue(out);
}

QString DesktopEntryText(const DesktopEntry& e)
{
    QString t = QStringLiteral("[Desktop Entry]\n");
    // A document opens with the desktop's opener.
    const QFileInfo fi(e.Program);
    // Looked up on disk at this moment, so the program must be in place with its execute
    // permission before its entry is built. Otherwise the entry is written as a document for
    // xdg-open.
    const bool program = fi.isFile() && fi.isExecutable();
    QString exec = program ? ExecArgument(e.Program) : QStringLiteral("xdg-open ") + ExecArgument(e.Program);
    for (const QString& a : e.Arguments)
        exec += QLatin1Char(' ') + ExecArgument(a);
    // Both values are filled in by one call, so a name that contains %2 is not itself replaced by
    // the Exec text.
    t += QStringLiteral("Type=Application\nName=%1\nExec=%2\n").arg(escapeValue(e.Name), exec);
    if (!e.WorkingFolder.isEmpty())
        t += QStringLiteral("Path=%1\n").arg(escapeValue(e.WorkingFolder));
    t += QStringLiteral("Terminal=false\n");
    // Without a category the entry is not picked up by the Include rule of the menu file.
    if (e.InMenu)
        t += QStringLiteral("Categories=%1;\n").arg(QLatin1String(kMenuCategory));
    return t;
}

bool WriteTextFile(const QString& path, const QString& text, bool executable)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (!writeFileAtomic(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), nullptr,
                         false))
        return false;
    // Adds the execute bits to the permissions the file already has, leaving the read and write
    // bits as they are.
    if (executable)
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return true;
}

bool WriteMenuFiles()
{
    const QString directory =
        QStringLiteral("[Desktop Entry]\nType=Directory\nName=%1\n").arg(QLatin1String("Vemox NUBRIX"));
    // Merged into the desktop's Applications menu. It refers to the .directory file by its bare
    // name, so that name must stay the same as in MenuDirectoryFile.
    const QString menu = QStringLiteral("<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                                        " \"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
                                        "<Menu>\n"
                                        "  <Name>Applications</Name>\n"
                                        "  <Menu>\n"
                                        "    <Name>Vemox NUBRIX</Name>\n"
                                        "    <Directory>vemox-nubrix.directory</Directory>\n"
                                        "    <Include>\n"
                                        "      <Category>%1</Category>\n"
                                        "    </Include>\n"
                                        "  </Menu>\n"
                                        "</Menu>\n")
                             .arg(QLatin1String(kMenuCategory));
    return WriteTextFile(MenuDirectoryFile(), directory) && WriteTextFile(MenuMergeFile(), menu);
}

bool RemoveMenuFiles()
{
    bool ok = true;
    // A file that is already missing counts as removed. The removal stands before ok, so the
    // second file is tried even when the first one fails.
    for (const QString& f : {MenuDirectoryFile(), MenuMergeFile()})
        ok = (!QFileInfo::exists(f) || QFile::remove(f)) && ok;
    return ok;
}

QString ShortcutFileName(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('/'), QLatin1Char('_'));
    n.replace(QChar(0), QLatin1Char('_'));
    // An empty name, "." and ".." cannot name a file, so a plain underscore stands in. A name such
    // as A/B has already become A_B.
    if (n.isEmpty() || n == QLatin1String(".") || n == QLatin1String(".."))
        n = QStringLiteral("_");
    return n;
}

} // namespace nubrix
