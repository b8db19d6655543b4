/*
 * Fetches one HTTP or HTTPS address into memory or a file, on sockets of its own and with a nested
 * event loop that keeps the program responsive. Request checks the address, then runs one Exchange
 * per hop until an answer is final, following redirects and answering a login demand. Exchange
 * parses the bytes and hands the body to callbacks that keep the size limit and store the data.
 * The first reason to stop wins, whether it comes from the parser, a timer or a cancel. Failed
 * transfers leave neither partial text nor a partial file.
 */
#include "online/HttpClient.h"

#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/TextCodec.h"

#include <QEventLoop>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace nubrix {

// Made at the first call and shared by all requests. It is returned by reference, so a change
// affects requests that start afterwards.
HttpOptions& httpOptions()
{
    static HttpOptions options{QString::fromLatin1(kProductTitle), QString()};
    return options;
}

namespace {

constexpr int kMaxRedirects = 10;
// A server that never sends the empty line after its head is stopped at this size.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qint64 kBlock = 256 * 1024;

// The requests now waiting in their event loops. There can be several, because events handled
// during one wait may start a request on another object; CancelAllTransfers reaches them here.
std::vector<HttpDownload*>& running()
{
    static std::vector<HttpDownload*> list;
    return list;
}

QString hostKey(const QUrl& url)
{
    return url.scheme() + QLatin1String("://") + url.host().toLower() + QLatin1Char(':') +
        QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The first pass looks for a wrong name or date anywhere in the list, so these win over a chain
// error that stands before them. The second pass covers an issuer that is not accepted; what is
// left shows the first error's own text.
QString reasonOfSsl(const QList<QSslError>& errors)
{
    for (const QSslError& e : errors) {
        switch (e.error()) {
        case QSslError::HostNameMismatch: return QStringLiteral("証明書の名前が接続先と一致しません");
        case QSslError::CertificateExpired:
        case QSslError::CertificateNotYetValid: return QStringLiteral("証明書の有効期間外です");
        default: break;
        }
    }
    for (const QSslError& e : errors) {
        switch (e.error()) {
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::CertificateUntrusted: return QStringLiteral("証明書が信頼できません");
        default: break;
        }
    }
    return errors.isEmpty() ? QStringLiteral("暗号化通信を始められません")
                            : QStringLiteral("証明書の誤り：") + errors.first().errorString();
}

const QString kCut = QStringLiteral("転送が途中で切れました");

QByteArray toUtf8Credentials(const std::string& cp932) { return fromCp932(cp932).toUtf8(); }

// One request on a connection of its own (the request asks the server to
// close it): the head, then the body framed by its length, by chunks or by
// the end of the connection. Only a 200 answer's body is read.
class Exchange {
public:
    struct Answer {
        // Stays 0 until the first line of a final answer has been read, so 0 means that no usable
        // answer came.
        int status = 0;
        QByteArray location, authenticate;
        std::int64_t length = -1; // Content-Length, -1 when none
        QString reason; // empty: the answer came whole
        bool writeFailed = false;
    };
    // Body bytes of a 200 answer; false stops the transfer (the sink
    // sets the reason).
    std::function<bool(const char*, qint64)> sink;
    // The head of a 200 answer has come: its length or -1.
    std::function<bool(std::int64_t length)> begin;

    // Connects, sends the request and waits in the caller's loop until finish() is called. Both
    // callbacks must be set before, since a 200 answer calls them unchecked. An Exchange serves
    // one run, as its parser state is not reset.
    Answer run(const QUrl& url, const QByteArray& request, const QSslConfiguration& ssl, QEventLoop& loop, int idleMs)
    {
        const bool tls = url.scheme() == QLatin1String("https");
        std::unique_ptr<QTcpSocket> socket;
        if (tls) {
            auto* s = new QSslSocket;
            s->setSslConfiguration(ssl);
            s->setPeerVerifyName(url.host());
            // The errors are only kept for the message. Nothing tells the socket to ignore them,
            // so the handshake fails and reasonOf() explains why.
            QObject::connect(s, &QSslSocket::sslErrors, [this](const QList<QSslError>& e) { sslErrors_ = e; });
            socket.reset(s);
        } else {
            socket.reset(new QTcpSocket);
        }
        socket_ = socket.get();
        // A plain socket holds at most a few blocks: a fast server cannot
        // fill memory. (A TLS socket keeps its own buffer: a limit there
        // can stall the decryption.)
        if (!tls)
            socket_->setReadBufferSize(4 * kBlock);
        loop_ = &loop;
        QTimer idle;
        idle.setSingleShot(true);
        QObject::connect(&idle, &QTimer::timeout,
                         [this] { finish(QStringLiteral("応答が止まりました（タイムアウト）")); });
        idle.start(idleMs);
        // Each sign of life starts the idle time again, so a slow but steady transfer is not cut
        // off by it; the caller's deadline limits the total.
        auto progress = [&idle, idleMs] { idle.start(idleMs); };

        // Under TLS this only restarts the timer. The request waits for the encrypted signal, so
        // its bytes do not go out before the handshake is done.
        QObject::connect(socket_, &QTcpSocket::connected, [this, request, tls, progress] {
            progress();
            if (!tls)
                socket_->write(request);
        });
        if (tls)
            QObject::connect(static_cast<QSslSocket*>(socket_), &QSslSocket::encrypted, [this, request, progress] {
                progress();
                socket_->write(request);
            });
        QObject::connect(socket_, &QTcpSocket::readyRead, [this, progress] {
            progress();
            drain();
        });
        // A TLS connection closed by the server may end with an error
        // signal only: both mean the end of the stream.
        QObject::connect(socket_, &QTcpSocket::disconnected, [this] { ended(QAbstractSocket::RemoteHostClosedError); });
        QObject::connect(socket_, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError e) { ended(e); });

        const quint16 port = static_cast<quint16>(url.port(tls ? 443 : 80));
        if (tls)
            static_cast<QSslSocket*>(socket_)->connectToHostEncrypted(url.host(), port);
        else
            socket_->connectToHost(url.host(), port);
        // The connection can fail before the loop starts, and a quit() given that early has no
        // effect; entering the loop then would wait for nothing.
        if (!done_)
            loop.exec();
        // The wait ended from outside (the program quits): no answer.
        if (!done_)
            finish(QStringLiteral("中止しました"));
        idle.stop();
        // Cuts all signal connections first: the handlers use the idle timer, which is destroyed
        // before the socket, and abort() would otherwise call them again.
        socket_->disconnect();
        socket_->abort();
        socket_ = nullptr;
        return answer_;
    }

    // Ends the exchange from outside (cancel, deadline).
    void stop(const QString& reason) { finish(reason); }

private:
    // How the end of the body is recognised, and below it the place within a chunked body.
    enum Framing { Length, Chunked, UntilClose };
    enum ChunkState { SizeLine, Data, DataEnd, Trailer };

    void finish(const QString& reason)
    {
        // The first call decides the answer. done_ is set before abort(), because abort() can
        // raise disconnected and come back here through ended().
        if (done_)
            return;
        done_ = true;
        answer_.reason = reason;
        if (socket_)
            socket_->abort();
        if (loop_)
            loop_->quit();
    }

    void drain()
    {
        // Done and socket are tested again on each pass, since feeding a block can end the
        // exchange and abort the socket.
        while (!done_ && socket_ && socket_->bytesAvailable() > 0) {
            const qint64 n = socket_->read(buffer_.get(), kBlock);
            if (n <= 0)
                break;
            feed(buffer_.get(), n);
        }
    }

    void ended(QAbstractSocket::SocketError error)
    {
        if (done_)
            return;
        // Bytes that came before the close may still wait in the socket, and they may complete the
        // answer; without this read the end of a body would be lost.
        drain();
        if (done_)
            return;
        // No complete head yet: a close after some bytes is a cut transfer, a close before the
        // first one a lost connection.
        if (!headDone_) {
            if (error == QAbstractSocket::RemoteHostClosedError)
                finish(head_.isEmpty() ? QStringLiteral("接続が切れました") : kCut);
            else
                finish(reasonOf(error));
            return;
        }
        // Only a body framed by the end of the connection is whole now.
        if (framing_ == UntilClose && error == QAbstractSocket::RemoteHostClosedError)
            finish(QString());
        else
            finish(kCut);
    }

    QString reasonOf(QAbstractSocket::SocketError error) const
    {
        // A certificate error arrives as a general handshake failure, so the list kept by run() is
        // asked first for the real cause.
        if (!sslErrors_.isEmpty())
            return reasonOfSsl(sslErrors_);
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("接続を拒否されました");
        case QAbstractSocket::HostNotFoundError: return QStringLiteral("接続先が見つかりません");
        case QAbstractSocket::SocketTimeoutError: return QStringLiteral("応答が止まりました（タイムアウト）");
        case QAbstractSocket::SslHandshakeFailedError: return QStringLiteral("暗号化通信を始められません");
        default: return socket_ ? socket_->errorString() : QStringLiteral("接続できません");
        }
    }

    void feed(const char* data, qint64 n)
    {
        // One block may hold the end of the head and the start of the body, so each part reports
        // how many bytes it used and the rest goes round again.
        while (n > 0 && !done_) {
            if (!headDone_) {
                const qint64 used = takeHead(data, n);
                data += used;
                n -= used;
                continue;
            }
            const qint64 used = takeBody(data, n);
            data += used;
            n -= used;
        }
    }

    // Bytes of the head used; the head ends at its empty line.
    qint64 takeHead(const char* data, qint64 n)
    {
        // The head gathers over several reads, so the end mark may lie across two of them;
        // searching the whole of head_ finds it there too.
        const qsizetype before = head_.size();
        head_.append(data, static_cast<qsizetype>(std::min<qint64>(n, kMaxHead + 4)));
        qsizetype end = head_.indexOf("\r\n\r\n");
        qsizetype sep = 4;
        // Bare line feeds are accepted as well; the mark that comes first counts.
        if (const qsizetype lf = head_.indexOf("\n\n"); lf >= 0 && (end < 0 || lf < end)) {
            end = lf;
            sep = 2;
        }
        if (end < 0) {
            if (head_.size() > kMaxHead)
                finish(QStringLiteral("応答の見出しが大きすぎます"));
            return head_.size() - before;
        }
        // Counts only bytes of this block. With 100 bytes held before and the mark found at 118,
        // the head ends at 122 and 22 new bytes were used; the rest belongs to the body.
        const qint64 used = end + sep - before;
        const QByteArray head = head_.left(end);
        head_.clear();
        parseHead(head);
        return used;
    }

    void parseHead(const QByteArray& head)
    {
        // Lines are split at the line feed alone; trimming the parts removes the carriage return.
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        bool ok = false;
        const int status = first.value(1).toInt(&ok);
        if (!first.value(0).startsWith("HTTP/") || !ok || status < 100 || status > 999) {
            finish(QStringLiteral("応答が正しくありません"));
            return;
        }
        // headDone_ stays false and head_ is already empty, so the bytes that follow are read as a
        // new head.
        if (status < 200)
            return; // an interim answer; the real head follows
        answer_.status = status;
        bool chunked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                answer_.length = value.toLongLong(&ok);
                // A length that is no number or is negative ends the exchange, as the end of the
                // body could not be found with it.
                if (!ok || answer_.length < 0) {
                    finish(QStringLiteral("応答が正しくありません"));
                    return;
                }
            } else if (name == "transfer-encoding") {
                chunked = value.toLower().contains("chunked");
            } else if (name == "location") {
                answer_.location = value;
            } else if (name == "www-authenticate") {
                // A server may offer several login methods in separate lines, so they are
                // collected and not overwritten.
                answer_.authenticate += value + '\n';
            }
        }
        headDone_ = true;
        if (status != 200) {
            finish(QString()); // only the status and the head are used
            return;
        }
        // Chunks win over a stated length, which is then reported as unknown. With neither, the
        // body runs to the end of the connection.
        framing_ = chunked ? Chunked : answer_.length >= 0 ? Length : UntilClose;
        if (chunked)
            answer_.length = -1;
        if (!begin(answer_.length)) {
            finish(answer_.reason.isEmpty() ? QStringLiteral("書き込めません") : answer_.reason);
            return;
        }
        // No body byte will follow to trigger the end in takeBody(), so an empty body is finished
        // here.
        if (framing_ == Length && answer_.length == 0)
            finish(QString());
    }

    bool deliver(const char* data, qint64 n)
    {
        // The data points into the shared read buffer and the next read overwrites it, so the sink
        // must use or copy it during the call.
        if (!sink(data, n)) {
            answer_.writeFailed = true;
            finish(QStringLiteral("書き込めません"));
            return false;
        }
        return true;
    }

    qint64 takeBody(const char* data, qint64 n)
    {
        switch (framing_) {
        case UntilClose: return deliver(data, n) ? n : n;
        case Length: {
            // With a length of 10 and 8 bytes received, a block of 5 delivers 2 and ends the
            // exchange.
            const qint64 take = std::min<qint64>(n, answer_.length - received_);
            if (!deliver(data, take))
                return n;
            received_ += take;
            if (received_ == answer_.length)
                finish(QString());
            return n; // anything past the length is not ours
        }
        case Chunked: return takeChunked(data, n);
        }
        return n;
    }

    // Handles one step per call and returns the bytes used; feed() calls again for the rest. "5",
    // "hello", an empty line, "0" and an empty line go through SizeLine, Data, DataEnd, SizeLine
    // and Trailer, and the last line ends the body.
    qint64 takeChunked(const char* data, qint64 n)
    {
        if (chunk_ == Data) {
            const qint64 take = std::min(n, chunkLeft_);
            if (!deliver(data, take))
                return n;
            chunkLeft_ -= take;
            if (chunkLeft_ == 0)
                chunk_ = DataEnd;
            return take;
        }
        // Size lines, the line end after data and the trailer: a line at a time.
        const char* lf = static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(n)));
        const qint64 used = lf ? lf - data + 1 : n;
        line_.append(data, static_cast<qsizetype>(used));
        // Bounds what is held for a line that does not end.
        if (line_.size() > 4096) {
            finish(QStringLiteral("応答が正しくありません"));
            return n;
        }
        // The line goes on in the next block; line_ keeps the part read so far.
        if (!lf)
            return used;
        const QByteArray line = line_.trimmed();
        line_.clear();
        switch (chunk_) {
        case SizeLine: {
            bool ok = false;
            const qsizetype semi = line.indexOf(';');
            // Sizes are hexadecimal and anything after a semicolon is dropped: "1A;x=1" means 26
            // bytes. An empty line is no number and ends the exchange.
            chunkLeft_ = (semi >= 0 ? line.left(semi) : line).trimmed().toLongLong(&ok, 16);
            if (!ok || chunkLeft_ < 0) {
                finish(QStringLiteral("応答が正しくありません"));
                return n;
            }
            chunk_ = chunkLeft_ == 0 ? Trailer : Data;
            break;
        }
        case DataEnd:
            if (!line.isEmpty()) {
                finish(QStringLiteral("応答が正しくありません"));
                return n;
            }
            chunk_ = SizeLine;
            break;
        case Trailer:
            // Trailer lines with text are skipped; the empty one completes the answer.
            if (line.isEmpty())
                finish(QString());
            break;
        case Data: break;
        }
        return used;
    }

    QTcpSocket* socket_ = nullptr;
    QEventLoop* loop_ = nullptr;
    std::unique_ptr<char[]> buffer_{new char[kBlock]};
    QList<QSslError> sslErrors_;
    Answer answer_;
    // Unfinished pieces carried from one read to the next: the head so far, and the current line
    // of a chunked body.
    QByteArray head_, line_;
    bool done_ = false, headDone_ = false;
    Framing framing_ = UntilClose;
    ChunkState chunk_ = SizeLine;
    // Body bytes counted under Length framing, and the bytes still due in the current chunk.
    qint64 received_ = 0, chunkLeft_ = 0;
};

// Builds head and body as one block. The path and query go out percent-encoded and the fragment is
// left out. For a GET the caller must pass an empty body, because it is appended in either case.
QByteArray requestHead(const QUrl& url, bool post, const QByteArray& body, const QString& agent,
                       const QByteArray& authorization)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address contains colons and needs brackets, or its end could not be told from the
    // port.
    if (host.contains(':'))
        host = '[' + host + ']';
    // QUrl gives -1 when the address names no port; the default is then left unsaid.
    if (url.port() > 0)
        host += ':' + QByteArray::number(url.port());
    QByteArray out = (post ? "POST " : "GET ") + target + " HTTP/1.1\r\nHost: " + host +
        "\r\nUser-Agent: " + agent.toUtf8() + "\r\nAccept: */*\r\nConnection: close\r\n";
    if (!authorization.isEmpty())
        out += "Authorization: " + authorization + "\r\n";
    if (post)
        out += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\n";
    return out + "\r\n" + body;
}

} // namespace

// Size in bytes and total time in milliseconds: 16 MiB in 3 minutes, 256 MiB in 20, 1 GiB in 60.
// The last return covers a value outside the enumeration.
HttpLimits HttpLimitsOf(HttpKind kind)
{
    switch (kind) {
    case HttpKind::Page: return {16LL << 20, 3 * 60 * 1000};
    case HttpKind::List: return {256LL << 20, 20 * 60 * 1000};
    case HttpKind::File: return {1LL << 30, 60 * 60 * 1000};
    }
    return {16LL << 20, 3 * 60 * 1000};
}

void CancelAllTransfers()
{
    // Walks a copy, because requests add and remove themselves in the real list.
    for (HttpDownload* d : std::vector<HttpDownload*>(running()))
        d->Cancel();
}

QString UrlUpToLastSlash(const QString& url)
{
    // A "/" in the query or fragment is no folder of the address.
    qsizetype end = url.indexOf(QLatin1Char('?'));
    if (const qsizetype hash = url.indexOf(QLatin1Char('#')); hash >= 0 && (end < 0 || hash < end))
        end = hash;
    const qsizetype slash = end < 0 ? url.lastIndexOf(QLatin1Char('/')) : url.lastIndexOf(QLatin1Char('/'), end - 1);
    return url.left(slash + 1);
}

// Limits, timeouts, Silent, Slot and the Last texts are not touched, so they carry over to the
// next request.
void HttpDownload::Clear()
{
    Text.clear();
    FileName.clear();
    UserName.clear();
    Password.clear();
    ContentLength = 0;
    ToFile = false;
    Kind.reset();
    OnProgress = nullptr;
    Busy = false;
}

// Works only while Request waits; before and after, cancel_ is empty and the call does nothing.
void HttpDownload::Cancel()
{
    if (cancel_)
        cancel_();
}

// Returns the HTTP status, or kAccessFailed or kFileFailed when there is no status to give. The
// caller waits here while events go on being handled, so the object must stay alive until the
// return.
int HttpDownload::Request(const std::string& urlText, const std::optional<std::string>& post)
{
    Finished = false;
    Cancelled = false;
    LastReason.clear();
    LastMessage.clear();
    // Events handled during the wait can call this again on the same object; the second call is
    // turned away without a message.
    if (Busy)
        return kAccessFailed;
    Busy = true;
    running().push_back(this);
    // Its destructor runs on every return, so the object is freed for the next request and leaves
    // the list even when the address is refused.
    struct Idle {
        HttpDownload& d;
        ~Idle()
        {
            d.Busy = false;
            d.cancel_ = nullptr;
            std::erase(running(), &d);
        }
    } idle{*this};

    const QString shown = fromCp932(urlText).trimmed();
    QString scheme = QStringLiteral("http");
    QString rest = shown;
    if (const int sep = shown.indexOf(QLatin1String("://")); sep >= 0) {
        scheme = shown.left(sep).toLower();
        rest = shown.mid(sep + 3);
    }
    const QUrl first(scheme + QLatin1String("://") + rest, QUrl::StrictMode);
    // Without a scheme, http is assumed, and a slash must follow the host: "host/" is accepted,
    // "host" and "/x" are not.
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || rest.indexOf(QLatin1Char('/')) <= 0 ||
        !first.isValid() || first.host().isEmpty()) {
        LastReason = QStringLiteral("URLが正しくありません");
        report(kAccessFailed, shown);
        return kAccessFailed;
    }

    CloseBlockGuard block;
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!httpOptions().CaFile.isEmpty())
        ssl.addCaCertificates(httpOptions().CaFile, QSsl::Pem);

    // A stated kind decides; otherwise a file gets the largest limits and a text the smallest.
    // MaxBytes and DeadlineMs replace these values when they are above 0.
    const HttpLimits limits = HttpLimitsOf(Kind.value_or(ToFile ? HttpKind::File : HttpKind::Page));
    const std::int64_t maxBytes = MaxBytes > 0 ? MaxBytes : limits.maxBytes;
    const QString tooBig = QStringLiteral("大きすぎるため中止しました");
    const QString firstHost = hostKey(first);
    const QString agent = (Slot == 0 && Password.size() > 10) ? fromCp932(Password) : httpOptions().AppTitle;
    const QByteArray body = post ? QByteArray(post->data(), static_cast<qsizetype>(post->size())) : QByteArray();
    bool usePost = post.has_value();
    QByteArray authorization;
    bool credentialsGiven = false;
    QUrl current = first;
    std::unique_ptr<QSaveFile> file;
    std::int64_t written = 0;
    int result = kAccessFailed;

    QEventLoop loop;
    Exchange* exchange = nullptr;
    QString stopReason;
    // The reason is kept outside the exchange too, so the main loop can tell a stop from an
    // ordinary failure and starts no further hop.
    auto stop = [&](const QString& reason) {
        stopReason = reason;
        if (exchange)
            exchange->stop(reason);
        loop.quit();
    };
    cancel_ = [&] {
        Cancelled = true;
        stop(QStringLiteral("中止しました"));
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] { stop(QStringLiteral("時間がかかりすぎるため中止しました")); });
    // Runs over all hops together, unlike the idle time, which starts anew in each exchange.
    deadline.start(DeadlineMs > 0 ? DeadlineMs : limits.deadlineMs);
    // New data is appended, so text already held is kept on success; a failure clears all of it.
    const std::size_t textBefore = Text.size();

    // One pass is one connection. Only an accepted redirect or the single login answer goes round
    // again; every other outcome leaves the loop.
    for (int redirects = 0;;) {
        Exchange ex;
        ex.begin = [&](std::int64_t length) {
            // An unknown length is -1 and passes here; the sink then counts the bytes as they
            // come.
            if (length > maxBytes) {
                LastReason = tooBig;
                return false;
            }
            if (ToFile) {
                ContentLength = length > 0 ? length : 0;
                // QSaveFile writes to a temporary file and replaces the target only at commit(),
                // so an older file survives a failed transfer.
                file = std::make_unique<QSaveFile>(FileName);
                return file->open(QIODevice::WriteOnly);
            }
            if (length > 0)
                Text.reserve(textBefore + static_cast<std::size_t>(length));
            return true;
        };
        ex.sink = [&](const char* data, qint64 n) {
            if (written + n > maxBytes) {
                LastReason = tooBig;
                return false;
            }
            written += n;
            if (!ToFile) {
                Text.append(data, static_cast<std::size_t>(n));
                return true;
            }
            if (file->write(data, n) != n)
                return false;
            // The total is 0 when the server gave no length. The callback may call Cancel, which
            // ends the exchange after this block.
            if (OnProgress)
                OnProgress(written, ContentLength);
            return true;
        };
        exchange = &ex;
        const auto answer = !stopReason.isEmpty()
            ? Exchange::Answer{}
            : ex.run(current, requestHead(current, usePost, usePost ? body : QByteArray(), agent, authorization), ssl,
                     loop, TimeoutMs);
        exchange = nullptr;
        // A stop is tested before the answer, so a transfer cancelled at its last block does not
        // count as complete.
        if (!stopReason.isEmpty()) {
            if (LastReason.isEmpty())
                LastReason = stopReason;
            break;
        }
        const int status = answer.status;
        // Status 0 means no usable head came, 200 that the head or body broke off. With any other
        // status the number itself decides.
        if (!answer.reason.isEmpty() && (status == 0 || status == 200)) {
            if (LastReason.isEmpty())
                LastReason = answer.reason;
            // A file that could not be opened or written, not a size refused.
            if (ToFile && LastReason != tooBig && (answer.writeFailed || (status == 200 && (!file || !file->isOpen()))))
                result = kFileFailed;
            break;
        }
        if (isRedirect(status) && !answer.location.isEmpty()) {
            const QUrl next = current.resolved(QUrl::fromEncoded(answer.location));
            // Ten redirects are followed and the eleventh ends the request, so a circle of
            // addresses cannot go on for ever.
            if (++redirects > kMaxRedirects) {
                LastReason = QStringLiteral("転送先の指定が多すぎます");
                break;
            }
            if (current.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")) {
                LastReason = QStringLiteral("暗号化されない転送先には移りません");
                break;
            }
            if ((next.scheme() != QLatin1String("http") && next.scheme() != QLatin1String("https")) ||
                next.host().isEmpty()) {
                LastReason = QStringLiteral("転送先が正しくありません");
                break;
            }
            // After 303, and after 301 or 302 to a POST, the next request is a GET without the
            // body. 307 and 308 keep the method and the body.
            if (status == 303 || ((status == 301 || status == 302) && usePost))
                usePost = false;
            current = next;
            // Credentials go only to the host first asked.
            if (hostKey(current) != firstHost)
                authorization.clear();
            continue;
        }
        // A second 401 does not match any more, so wrong credentials end below with result 401 and
        // do not loop.
        if (status == 401 && !credentialsGiven && UserName.size() >= 3 && hostKey(current) == firstHost &&
            answer.authenticate.toLower().contains("basic")) {
            // Credentials go once, when the server asks, and only to the host first asked.
            credentialsGiven = true;
            authorization = "Basic " + (toUtf8Credentials(UserName) + ':' + toUtf8Credentials(Password)).toBase64();
            continue;
        }
        result = status;
        if (status != 200)
            break;
        Finished = true;
        if (ToFile) {
            if (!file) {
                file = std::make_unique<QSaveFile>(FileName);
                if (!file->open(QIODevice::WriteOnly)) {
                    result = kFileFailed;
                    break;
                }
            }
            // Only here does the new file take the target's name. If that fails, the 200 becomes
            // kFileFailed and Finished is taken back below.
            if (!file->commit())
                result = kFileFailed;
        }
        break;
    }
    deadline.stop();
    // The lambda refers to local variables, and a message box below handles events again; a cancel
    // from there must find nothing to call.
    cancel_ = nullptr;
    // A box of this request must not hold the end of the program.
    block.Release();
    if (result != 200)
        Finished = false;
    // Discards the temporary file before a message box can wait for the operator.
    if (file && result != 200)
        file->cancelWriting();
    file.reset();
    // Callers see the whole text or none, not the part that came before a break.
    if (result != 200 && !ToFile)
        Text.clear();
    if (result == kFileFailed && LastReason.isEmpty())
        LastReason = QStringLiteral("書き込めません");
    if (Cancelled) {
        // The operator asked for it: no box to answer.
        const bool silent = Silent;
        // LastMessage is still filled in; only the box is held back, and the caller's own setting
        // returns afterwards.
        Silent = true;
        report(result, shown);
        Silent = silent;
        return result;
    }
    report(result, shown);
    return result;
}

void HttpDownload::report(int result, const QString& url)
{
    if (result == 200)
        return;
    // The message shows the address only up to its last slash, so the file name and query are left
    // out.
    const QString where = UrlUpToLastSlash(url);
    if (result == kAccessFailed) {
        LastMessage = QStringLiteral("アクセスできません！\r\r") + where;
        if (!LastReason.isEmpty())
            LastMessage += QStringLiteral("\r原因：") + LastReason;
    } else if (result == kFileFailed) {
        LastMessage = QStringLiteral("ダウンロードファイルが書き込めません！\r\r") + FileName;
    } else if (result == 401) {
        LastMessage = QStringLiteral("HTTPエラー（No:%1）ログインできません！\r\r").arg(result) + where;
    } else {
        LastMessage = QStringLiteral("HTTPエラー（No:%1）アクセスできません！\r\r").arg(result) + where;
    }
    // Silent holds back only the box; LastMessage is set for the caller either way.
    if (!Silent)
        hhMessageBox(LastMessage, httpOptions().AppTitle, MB_ICONERROR);
}

} // namespace nubrix
