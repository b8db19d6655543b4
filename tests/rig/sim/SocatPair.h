#pragma once
// Two ptys joined by socat: the near one is a COM link for the program, the
// far one is where a test or a simulator plays the other side.
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace ratest {

class SocatPair {
public:
    // near: path of the link the program opens (e.g. <dir>/COM5).
    SocatPair(const QString& nearLink, const QString& farLink) : near_(nearLink), far_(farLink)
    {
        proc_.setProcessChannelMode(QProcess::SeparateChannels);
        proc_.start(QStringLiteral("socat"),
                    {QStringLiteral("-d"), QStringLiteral("-d"), QStringLiteral("pty,raw,echo=0,link=") + nearLink,
                     QStringLiteral("pty,raw,echo=0,link=") + farLink});
        QByteArray err;
        QDeadlineTimer deadline(10000);
        while (!err.contains("starting data transfer loop") && !deadline.hasExpired() &&
               proc_.state() != QProcess::NotRunning) {
            proc_.waitForReadyRead(100);
            err += proc_.readAllStandardError();
        }
        ready_ = err.contains("starting data transfer loop");
    }
    ~SocatPair()
    {
        closeFar();
        proc_.terminate();
        if (!proc_.waitForFinished(5000)) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }
    bool ready() const { return ready_; }
    const QString& nearPath() const { return near_; }

    // The far end, opened raw and non-blocking.
    int far()
    {
        if (farFd_ < 0) {
            farFd_ = ::open(far_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (farFd_ >= 0) {
                termios t{};
                ::tcgetattr(farFd_, &t);
                ::cfmakeraw(&t);
                ::tcsetattr(farFd_, TCSANOW, &t);
            }
        }
        return farFd_;
    }
    void closeFar()
    {
        if (farFd_ >= 0)
            ::close(farFd_);
        farFd_ = -1;
    }
    bool writeFar(const std::string& b) { return ::write(far(), b.data(), b.size()) == static_cast<ssize_t>(b.size()); }
    // What the far end holds now.
    std::string readFar()
    {
        std::string out;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(far(), buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    QString near_, far_;
    QProcess proc_;
    bool ready_ = false;
    int farFd_ = -1;
};

} // namespace ratest
