#include "core/Nubrixw.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The main window's close ends the run; closing a tool window does not.
    app.setQuitOnLastWindowClosed(true);
    return nubrix::Nubrixw(nubrix::StartOptions::FromApplication());
}
