// nubrix-install: installs the system from its release folder, uninstalls
// it, or copies an installation for another callsign.
#include "installer/InstallerMain.h"

#include <QApplication>
#include <csignal>

int main(int argc, char** argv)
{
    // Stage 2 of the uninstall outlives the program that started it, and
    // with it the pipe its messages may go to.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    return nubrix::RunInstaller(app.arguments().mid(1), QCoreApplication::applicationFilePath());
}
