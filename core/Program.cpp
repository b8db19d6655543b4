#include "core/Nubrixw.h"

#include "core/Inputs.h"
#include "core/TmUnit.h"
#include "platform/Help.h"

#include <QApplication>

namespace nubrix {

namespace {

void run(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

// A window of the list may go with the main window (a test that skips the
// end): its global must not outlive it.
template <class Window>
void forgetWhenGone(Window*& global)
{
    Window* w = global;
    QObject::connect(w, &QObject::destroyed, [&global, w] {
        if (global == w)
            global = nullptr;
    });
}

} // namespace

std::unique_ptr<TZvkin> StartNubrixw(StartOptions options)
{
    StartFailed = 0;
    InstallHelpKey();
    auto main = std::make_unique<TZvkin>(std::move(options));
    if (StartFailed)
        return nullptr;
    // The start list, in its order. The rig window comes with the main
    // window's first show, the previous-QSO list with the first lookup.
    Form_In = new TForm_In(*main->MainAccess, main.get());
    forgetWhenGone(Form_In);
    run(TZvkin::CreateJccHed);
    run(CreateFormQTH);
    ClockF = new TClockF(main->MainAccess.get(), main.get());
    forgetWhenGone(ClockF);
    for (auto* create : {&CreateForm2, &CreatePrt_Box, &CreateForm5, &CreateForm11, &CreateWildx1})
        run(*create);
    return main;
}

void EndNubrixw(std::unique_ptr<TZvkin> main)
{
    // The start list in reverse. Its windows write into the main store,
    // which the main window frees when it goes; so they go first.
    for (auto* release : {&ReleaseWildx1, &ReleaseForm11, &ReleaseForm5, &ReleasePrt_Box, &ReleaseForm2})
        run(*release);
    delete ClockF;
    ClockF = nullptr;
    run(ReleaseFormQTH);
    run(TZvkin::ReleaseJccHed);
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
