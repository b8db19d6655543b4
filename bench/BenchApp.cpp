/*
 * Prepares a closed-off folder tree and starts the real main window in it for a benchmark.
 * PointHomeInto comes first, before the application object exists; StartWithLogWindows then makes
 * the folders, writes settings and a log, and starts the program on them. Each step gives up at
 * the first failure and reports it through its result.
 */
#include "bench/BenchApp.h"

#include "bench/BenchLog.h"
#include "core/InputWindow.h"
#include "core/MainWindow.h"
#include "core/Program.h"
#include "core/SettingsStore.h"
#include "platform/RegistryStore.h"

#include <QApplication>

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace nubrix::bench {

bool PointHomeInto(const QString& root)
{
    if (root.isEmpty())
        return false;
    for (const char* var : {"XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "NUBRIX_REGISTRY_ROOT"}) {
        const QString d = root + QLatin1Char('/') + QString::fromLatin1(var);
        // A failure part way leaves the variables handled so far already changed, so the caller
        // should not go on to start the program.
        if (!QDir().mkpath(d))
            return false;
        // Qt refuses a run-time folder that others may read.
        QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ::setenv(var, QFile::encodeName(d).constData(), 1);
    }
    return true;
}

bool MakeProgramFolders(const QString& root, std::initializer_list<const char*> subfolders)
{
    registry::setRoot(QString());
    if (!QDir().mkpath(root + QStringLiteral("/prog/help")))
        return false;
    for (const char* sub : subfolders)
        if (!QDir().mkpath(root + QString::fromLatin1(sub)))
            return false;
    // Opening for writing is enough to create the file; it stays empty.
    QFile help(root + QStringLiteral("/prog/help/index.html"));
    if (!help.open(QIODevice::WriteOnly))
        return false;
    help.close();
    return true;
}

std::unique_ptr<MainWindow> StartShownMainWindow(const QString& root, const std::string& dataPath, QSize size)
{
    auto main =
        StartProgram(StartOptions{root + QStringLiteral("/prog/Nubrixw"), {QFile::decodeName(dataPath.c_str())}});
    if (!main)
        return nullptr;
    if (size.isValid())
        main->resize(size);
    main->show();
    QApplication::processEvents();
    // The pending events may already have activated the window. Where none arrived, as can happen
    // without a window manager, the activation is run by hand, but not twice.
    if (!main->Started)
        main->FormActivate();
    return main;
}

std::unique_ptr<MainWindow> StartWithLogWindows(const QString& root, const char* bench, bool allLogWindows,
                                                unsigned kset)
{
    if (!MakeProgramFolders(root, {"/data"}))
        return nullptr;
    {
        // The inner block ends the settings object's life before the program starts and reads the
        // same file.
        SettingsStore ini(root + QStringLiteral("/prog/Nubrixw.ini"), false);
        ini.WriteString("Config", "Main", "0,0,0,1280,1024");
        ini.WriteString("Kankyo", "KSet", std::to_string(kset));
        if (allLogWindows)
            ini.WriteString("Kankyo", "In_Chk", "31");
    }
    const std::string dataPath = QFile::encodeName(root + QStringLiteral("/data/NUBRIX.MST")).toStdString();
    if (!WriteBenchLog(dataPath, BenchQsoCount())) {
        std::fprintf(stderr, "%s: the log could not be written\n", bench);
        return nullptr;
    }
    auto main = StartShownMainWindow(root, dataPath, QSize(1280, 1024));
    if (!main)
        return nullptr;
    // The timer's tick is called directly instead of waited for; the events it causes are then
    // handled, so that the log window can be checked at once.
    main->Timer1Tag = 0;
    main->Timer1Timer();
    QApplication::processEvents();
    // Returning null here also destroys the main window that was started, as main still owns it.
    if (!InputWindows[0] || !InputWindows[0]->isVisible()) {
        std::fprintf(stderr, "%s: no LOG A\n", bench);
        return nullptr;
    }
    return main;
}

} // namespace nubrix::bench
