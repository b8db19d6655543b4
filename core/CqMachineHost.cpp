// The CQ machine's host: settings in the main store's "MPlay" section, PTT
// through the rig window's link for the active LOG window.
#include "core/CqMachineHost.h"

#include "core/InputSettingsDialog.h"
#include "core/MainWindow.h"
#include "rig/CqMachine.h"

namespace nubrix {

namespace {

// Null until the menu first asks for the window and again after ReleaseCqMachine; the functions
// below test it before use.
CqMachine* window = nullptr;

// The callbacks look the dialog up at each call instead of keeping a pointer, so the CQ machine
// may outlive it or come before it. Without a dialog there is no target and PTT calls do nothing.
CqHost linkHost()
{
    CqHost h;
    h.ActiveTarget = []() -> RigTarget* {
        if (!TheInputSettingsDialog || !TheInputSettingsDialog->Link.ActiveTarget)
            return nullptr;
        return TheInputSettingsDialog->Link.ActiveTarget();
    };
    h.KeyPtt = [](RigTarget& w) {
        if (TheInputSettingsDialog)
            TheInputSettingsDialog->Link.KeyPtt(w);
    };
    h.ReleasePtt = [] {
        if (TheInputSettingsDialog)
            TheInputSettingsDialog->Link.ReleasePtt();
    };
    return h;
}

// Store access is looked up per call too: without a main window or its store, reads give the
// default and writes are dropped.
CqSettings storeSettings()
{
    CqSettings s;
    s.Read = [](const std::string& key, const std::string& def) {
        return TheMainWindow && TheMainWindow->MainAccess ? TheMainWindow->MainAccess->ReadString("MPlay", key, def)
                                                          : def;
    };
    s.Write = [](const std::string& key, const std::string& value) {
        if (TheMainWindow && TheMainWindow->MainAccess)
            TheMainWindow->MainAccess->WriteOrDelete("MPlay", key, value);
    };
    return s;
}

} // namespace

void RegisterCqMachine()
{
    MainWindow::ShowCqMachine = [] {
        if (!window)
            window = new CqMachine(linkHost(), storeSettings(), TheMainWindow);
        window->show();
        window->raise();
        window->activateWindow();
    };
}

CqMachine* TheCqMachine() { return window; }

void AbortCqMachine()
{
    if (window)
        window->Abort();
}

void ReleaseCqMachine()
{
    // Closed first, so that its settings are stored.
    if (window && window->isVisible())
        window->close();
    delete window;
    // Back to null, so that a later AbortCqMachine does nothing and ShowCqMachine would build a
    // new window.
    window = nullptr;
}

} // namespace nubrix
