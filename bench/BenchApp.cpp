#include "bench/BenchApp.h"

#include "core/MainWindow.h"
#include "core/Program.h"
#include "platform/RegistryStore.h"

#include <QApplication>

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace nubrix::bench {

bool PointHomeInto(const QString& root)
{
    if (root.isEmpty())
        return false;
    for (const char* var : {"XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "NUBRIX_REGISTRY_ROOT"}) {
        const QString d = root + QLatin1Char('/') + QString::fromLatin1(var);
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
    if (!main->Started)
        main->FormActivate();
    return main;
}

} // namespace nubrix::bench
