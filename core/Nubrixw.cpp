#include "core/Nubrixw.h"

#include "core/Inputs.h"
#include "platform/Help.h"

#include <QApplication>

namespace nubrix {

std::unique_ptr<TZvkin> StartNubrixw(StartOptions options)
{
    StartFailed = 0;
    InstallHelpKey();
    auto main = std::make_unique<TZvkin>(std::move(options));
    if (StartFailed)
        return nullptr;
    // The start list, in its order; a window joins here when it is built.
    Form_In = new TForm_In(*main->MainAccess, main.get());
    if (TZvkin::CreateJccHed)
        TZvkin::CreateJccHed();
    return main;
}

void EndNubrixw(std::unique_ptr<TZvkin> main)
{
    // The line-input dialog writes its history into the main store, which
    // the main window frees when it goes; so it goes first.
    if (TZvkin::ReleaseJccHed)
        TZvkin::ReleaseJccHed();
    delete Form_In;
    Form_In = nullptr;
    main.reset();
}

int Nubrixw(StartOptions options)
{
    std::unique_ptr<TZvkin> main = StartNubrixw(std::move(options));
    if (!main)
        return 0;
    main->show();
    main->activateWindow();
    const int rc = QApplication::exec();
    EndNubrixw(std::move(main));
    return rc;
}

} // namespace nubrix
