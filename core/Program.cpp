#include "core/Program.h"
#include "core/WatchDataLink.h"

#include "core/LineInputDialog.h"
#include "core/ClockWindow.h"
#include "platform/Help.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QThreadPool>
#include <QTranslator>

namespace nubrix {

namespace {

void run(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

// A window of the list may go with the main window (a test that skips the
// end): its global must not outlive it.
template <class Window> void forgetWhenGone(Window*& global)
{
    Window* w = global;
    QObject::connect(w, &QObject::destroyed, [&global, w] {
        if (global == w)
            global = nullptr;
    });
}

} // namespace

std::unique_ptr<MainWindow> StartProgram(StartOptions options)
{
    StartFailed = 0;
    // Qt's raster painter hands tall fills (a list's scroll bar, a
    // gradient) to the global thread pool in pieces and waits for them all;
    // the program runs nothing else there. One worker: on a busy machine
    // the hand-over to six made a 0.1 ms paint take up to 10 ms.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    InstallHelpKey();
    auto main = std::make_unique<MainWindow>(std::move(options));
    if (StartFailed)
        return nullptr;
    // The start list, in its order. The rig window comes with the main
    // window's first show, the previous-QSO list with the first lookup.
    TheLineInputDialog = new LineInputDialog(*main->MainAccess, main.get());
    forgetWhenGone(TheLineInputDialog);
    run(MainWindow::CreateAreaCodeEntry);
    run(CreateAreaQsoList);
    TheClockWindow = new ClockWindow(main->MainAccess.get(), main.get());
    forgetWhenGone(TheClockWindow);
    for (auto* create :
         {&CreateIndexList, &CreatePrintProgressBox, &CreateCallMemo, &CreateRigAntTable, &CreateSuffixSearch})
        run(*create);
    return main;
}

void EndProgram(std::unique_ptr<MainWindow> main)
{
    // The start list in reverse. Its windows write into the main store,
    // which the main window frees when it goes; so they go first.
    for (auto* release :
         {&ReleaseSuffixSearch, &ReleaseRigAntTable, &ReleaseCallMemo, &ReleasePrintProgressBox, &ReleaseIndexList})
        run(*release);
    run(MainWindow::ReleaseTextMemos);
    run(WatchDataLink::Release);
    delete TheClockWindow;
    TheClockWindow = nullptr;
    run(ReleaseAreaQsoList);
    run(MainWindow::ReleaseAreaCodeEntry);
    delete TheLineInputDialog;
    TheLineInputDialog = nullptr;
    main.reset();
}

QTranslator* LoadQtTranslations()
{
    // The program is Japanese whatever the session's language is.
    auto* t = new QTranslator(QCoreApplication::instance());
    if (!t->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return nullptr;
    }
    QCoreApplication::installTranslator(t);
    return t;
}

int RunProgram(StartOptions options)
{
    LoadQtTranslations();
    std::unique_ptr<MainWindow> main = StartProgram(std::move(options));
    if (!main)
        return 0;
    main->show();
    main->activateWindow();
    const int rc = QApplication::exec();
    EndProgram(std::move(main));
    return rc;
}

} // namespace nubrix
