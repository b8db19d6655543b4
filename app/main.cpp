#include "core/Program.h"
#include "qsl/QslStart.h"
#include "qsl/QslPrintWindow.h"
#include "online/HttpClient.h"
#include "ft8/Ft8Window.h"
#include "platform/SystemClock.h"
#include "lookup/PreviousQsoList.h"
#include "lookup/WatchData.h"
#include "search/SearchDialog.h"
#include "awards/MasterViewer.h"

#include <QApplication>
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

} // namespace

int main(int argc, char** argv)
{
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
            if (nubrix::TheMainWindow)
                nubrix::TheMainWindow->WMQueryEndSession();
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
    nubrix::RegisterQslWindows();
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
