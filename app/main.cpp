#include "core/Program.h"
#include "core/CqMachineHost.h"
#include "platform/PttGuard.h"
#include "qsl/QslStart.h"
#include "qsl/QslPrintWindow.h"
#include "online/HttpClient.h"
#include "ft8/Ft8Window.h"
#include "platform/SystemClock.h"
#include "lookup/PreviousQsoList.h"
#include "lookup/TextMemo.h"
#include "lookup/UserListViewer.h"
#include "lookup/WatchData.h"
#include "search/SearchDialog.h"
#include "search/SuffixSearch.h"
#include "awards/MasterViewer.h"
#include "maintenance/MaintenanceStart.h"
#include "maintenance/BackupTools.h"
#include "core/SettingsDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QSocketNotifier>
#include <memory>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onEndSignal(int)
{
    const char b = 1;
    (void)!::write(signalPipe[0], &b, 1);
}

// A signal ends the program: no question waits for an answer (an entry not
// yet saved is dropped), and the close still writes the settings and closes
// the log. Open modal boxes are dismissed first, one per turn of the loop,
// so that their callers return before the windows go.
void endBySignal()
{
    nubrix::MainWindow* main = nubrix::TheMainWindow;
    if (!main) {
        QCoreApplication::quit();
        return;
    }
    main->ExitRequested = 1;
    static int dismissed = 0;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && dismissed < 20) {
        ++dismissed;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QTimer::singleShot(0, endBySignal);
        return;
    }
    main->WMQueryEndSession();
    // A close that is refused (a transfer in progress) still ends the run.
    if (main->isVisible())
        QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    // Forked while the program is one thread: it lets the transmitter go
    // should the program die keyed.
    nubrix::StartPttGuard();
    QApplication app(argc, argv);
    // The end of the session (SIGTERM, SIGHUP) and Ctrl+C close the main
    // window as the user would, so that the log is closed and the settings
    // written; the handler only wakes the event loop.
    std::unique_ptr<QSocketNotifier> notifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        notifier = std::make_unique<QSocketNotifier>(signalPipe[1], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
            char b;
            (void)!::read(signalPipe[1], &b, 1);
            endBySignal();
        });
        struct sigaction sa { };
        sa.sa_handler = onEndSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGHUP, SIGINT})
            ::sigaction(sig, &sa, nullptr);
    }
    // Only the program itself may move the computer's clock.
    nubrix::Ft8Window::SetLocalTime = nubrix::SetSystemLocalTime;
    nubrix::RegisterAwardTools();
    nubrix::RegisterSearchTools();
    nubrix::RegisterPrevQsoList();
    nubrix::RegisterWatchData();
    nubrix::RegisterTextMemos();
    nubrix::RegisterUserListViewer();
    nubrix::RegisterSuffixSearch();
    nubrix::RegisterQslWindows();
    nubrix::RegisterMaintenanceTools();
    nubrix::RegisterBackupTools();
    nubrix::RegisterSettingsDialogs();
    nubrix::RegisterCqMachine();
    // The print window fetches the member data through the HTTP client.
    nubrix::QslPrintWindow::HttpGet = [](const std::string& url, std::string* text, const QString& file) {
        nubrix::HttpDownload d;
        d.Silent = true;
        d.ToFile = !text;
        d.FileName = file;
        const int r = d.Request(url);
        if (text)
            *text = d.Text;
        return r;
    };
    return nubrix::RunProgram(nubrix::StartOptions::FromApplication());
}
