#pragma once
// Waiting in tests: for a condition while the event loop runs, and for the
// message box a call brings up.
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <functional>
#include <ostream>

namespace ratest {

// Runs events until cond holds or the deadline passes; the result is cond.
inline bool waitFor(const std::function<bool()>& cond, int deadlineMs = 10000)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::yieldCurrentThread();
    }
    return true;
}

// Runs call; every message box it shows is answered with OK and its text
// collected (boxes joined by "|").
inline QString boxesOf(const std::function<void()>& call)
{
    QString texts;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (!texts.isEmpty())
                texts += QLatin1Char('|');
            texts += box->windowTitle() + QLatin1Char(':') + box->text();
            box->done(QMessageBox::Ok);
        }
    });
    watch.start(0);
    call();
    watch.stop();
    return texts;
}

} // namespace ratest

// Readable QStrings in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
