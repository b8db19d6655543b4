#include "online/HttpClient.h"

#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/TextCodec.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslError>
#include <QUrl>
#include <memory>

namespace nubrix {

HttpOptions& httpOptions()
{
    static HttpOptions options{QString::fromLatin1(kProductTitle), QString()};
    return options;
}

namespace {

constexpr int kMaxRedirects = 10;
constexpr qint64 kBlock = 256 * 1024;

QString hostKey(const QUrl& url)
{
    return url.scheme() + QLatin1String("://") + url.host().toLower() + QLatin1Char(':') +
        QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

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

QString reasonOfError(QNetworkReply::NetworkError error, const QString& text, bool bodyStarted)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("接続を拒否されました");
    case QNetworkReply::HostNotFoundError: return QStringLiteral("接続先が見つかりません");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return QStringLiteral("応答が止まりました（タイムアウト）");
    case QNetworkReply::RemoteHostClosedError:
        return bodyStarted ? QStringLiteral("転送が途中で切れました") : QStringLiteral("接続が切れました");
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("暗号化通信を始められません");
    default: return bodyStarted ? QStringLiteral("転送が途中で切れました：") + text : text;
    }
}

} // namespace

QString UrlUpToLastSlash(const QString& url) { return url.left(url.lastIndexOf(QLatin1Char('/')) + 1); }

void HttpDownload::Clear()
{
    Text.clear();
    FileName.clear();
    UserName.clear();
    Password.clear();
    ContentLength = 0;
    ToFile = false;
    OnProgress = nullptr;
    Busy = false;
}

int HttpDownload::Request(const std::string& urlText, const std::optional<std::string>& post)
{
    Finished = false;
    LastReason.clear();
    LastMessage.clear();
    if (Busy)
        return kAccessFailed;
    Busy = true;
    struct Idle {
        bool& busy;
        ~Idle() { busy = false; }
    } idle{Busy};

    const QString shown = fromCp932(urlText).trimmed();
    QString scheme = QStringLiteral("http");
    QString rest = shown;
    if (const int sep = shown.indexOf(QLatin1String("://")); sep >= 0) {
        scheme = shown.left(sep).toLower();
        rest = shown.mid(sep + 3);
    }
    const QUrl first(scheme + QLatin1String("://") + rest, QUrl::StrictMode);
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || rest.indexOf(QLatin1Char('/')) <= 0 ||
        !first.isValid() || first.host().isEmpty()) {
        LastReason = QStringLiteral("URLが正しくありません");
        report(kAccessFailed, shown);
        return kAccessFailed;
    }

    CloseBlockGuard block;
    // A manager of its own: a reused one would keep the last credentials.
    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager.setAutoDeleteReplies(false);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!httpOptions().CaFile.isEmpty())
        ssl.addCaCertificates(httpOptions().CaFile, QSsl::Pem);

    const QString firstHost = hostKey(first);
    bool credentialsGiven = false;
    QObject::connect(&manager, &QNetworkAccessManager::authenticationRequired,
                     [&](QNetworkReply* reply, QAuthenticator* auth) {
                         // Credentials go once, and only to the host first asked.
                         if (credentialsGiven || UserName.size() < 3 || hostKey(reply->url()) != firstHost)
                             return;
                         credentialsGiven = true;
                         auth->setUser(fromCp932(UserName));
                         auth->setPassword(fromCp932(Password));
                     });

    const QString agent = (Slot == 0 && Password.size() > 10) ? fromCp932(Password) : httpOptions().AppTitle;
    const QByteArray body = post ? QByteArray(post->data(), static_cast<qsizetype>(post->size())) : QByteArray();
    bool usePost = post.has_value();
    QUrl current = first;
    std::unique_ptr<QSaveFile> file;
    std::int64_t written = 0;
    int result = kAccessFailed;

    for (int redirects = 0;;) {
        QNetworkRequest request(current);
        request.setHeader(QNetworkRequest::UserAgentHeader, agent);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setTransferTimeout(TimeoutMs);
        request.setSslConfiguration(ssl);
        if (usePost)
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        std::unique_ptr<QNetworkReply> reply(usePost ? manager.post(request, body) : manager.get(request));
        reply->setReadBufferSize(kBlock);

        int status = 0;
        bool writeFailed = false, bodyStarted = false;
        QList<QSslError> sslErrors;
        QNetworkReply* r = reply.get();
        QObject::connect(r, &QNetworkReply::sslErrors, [&](const QList<QSslError>& errors) { sslErrors = errors; });
        auto take = [&] {
            if (status == 0) {
                status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (status == 200 && ToFile) {
                    const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
                    ContentLength = length.isValid() ? length.toLongLong() : 0;
                }
            }
            if (status != 200 || writeFailed) {
                if (r->isOpen())
                    r->skip(r->bytesAvailable());
                return;
            }
            if (!ToFile) {
                const QByteArray part = r->readAll();
                bodyStarted = bodyStarted || !part.isEmpty();
                Text.append(part.constData(), static_cast<std::size_t>(part.size()));
                return;
            }
            if (!file) {
                file = std::make_unique<QSaveFile>(FileName);
                if (!file->open(QIODevice::WriteOnly)) {
                    writeFailed = true;
                    r->abort();
                    return;
                }
            }
            while (r->bytesAvailable() > 0) {
                const QByteArray part = r->read(kBlock);
                bodyStarted = true;
                if (file->write(part) != part.size()) {
                    writeFailed = true;
                    r->abort();
                    return;
                }
                written += part.size();
                if (OnProgress)
                    OnProgress(written, ContentLength);
            }
        };
        QEventLoop loop;
        QObject::connect(r, &QNetworkReply::readyRead, take);
        QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!r->isFinished())
            loop.exec();
        take();
        if (status == 0)
            status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

        if (writeFailed) {
            result = kFileFailed;
            break;
        }
        const QUrl location = r->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (isRedirect(status) && location.isValid()) {
            const QUrl next = current.resolved(location);
            if (++redirects > kMaxRedirects) {
                LastReason = QStringLiteral("転送先の指定が多すぎます");
                break;
            }
            if (current.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")) {
                LastReason = QStringLiteral("暗号化されない転送先には移りません");
                break;
            }
            if (next.scheme() != QLatin1String("http") && next.scheme() != QLatin1String("https")) {
                LastReason = QStringLiteral("転送先が正しくありません");
                break;
            }
            if (status == 303 || ((status == 301 || status == 302) && usePost))
                usePost = false;
            current = next;
            continue;
        }
        if (status == 0) {
            LastReason =
                !sslErrors.isEmpty() ? reasonOfSsl(sslErrors) : reasonOfError(r->error(), r->errorString(), false);
            break;
        }
        result = status;
        if (status != 200)
            break;
        if (r->error() != QNetworkReply::NoError) {
            // A status with a body cut short is no success.
            LastReason = reasonOfError(r->error(), r->errorString(), true);
            result = kAccessFailed;
            break;
        }
        Finished = true;
        if (ToFile) {
            if (!file) {
                file = std::make_unique<QSaveFile>(FileName);
                if (!file->open(QIODevice::WriteOnly)) {
                    result = kFileFailed;
                    break;
                }
            }
            if (!file->commit())
                result = kFileFailed;
        }
        break;
    }
    if (file && result != 200)
        file->cancelWriting();
    file.reset();
    if (result != 200 && !ToFile)
        Text.clear();
    if (result == kFileFailed && LastReason.isEmpty())
        LastReason = QStringLiteral("書き込めません");
    report(result, shown);
    return result;
}

void HttpDownload::report(int result, const QString& url)
{
    if (result == 200)
        return;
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
    if (!Silent)
        hhMessageBox(LastMessage, httpOptions().AppTitle, MB_ICONERROR);
}

} // namespace nubrix
