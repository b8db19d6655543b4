// The command interface's socket: the server the main window listens with
// and the one-shot client it reaches its companion by.
#include "platform/CopyData.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>

namespace nubrix {

namespace {

// Lowest byte first, whatever the machine's own order: 0x01020304 is sent as 04 03 02 01.
void putU32(QByteArray& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

QByteArray u64Bytes(std::uint64_t v)
{
    QByteArray out;
    for (int i = 0; i < 8; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

// Reads what putU32 wrote; the caller makes sure that four bytes are there from at on. The cast to
// an unsigned byte keeps values from 0x80 up from spreading their sign into the higher bits.
std::uint32_t getU32(const QByteArray& b, int at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::uint8_t(b[at + i]);
    return v;
}

std::uint64_t getU64(const QByteArray& b, int at)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | std::uint8_t(b[at + i]);
    return v;
}

// A whole frame at the start of buffer: taken off it into word and bytes.
// 0 = not yet whole, 1 = taken, -1 = too long.
int takeFrame(QByteArray& buffer, std::uint32_t& word, QByteArray& bytes)
{
    if (buffer.size() < 8)
        return 0;
    // A frame is a 4-byte word, a 4-byte length and then that many bytes. The length is judged as
    // soon as the header is in, so an oversized frame is refused without waiting for its data.
    const std::uint32_t length = getU32(buffer, 4);
    if (length > kCopyDataMaxFrame)
        return -1;
    if (std::uint64_t(buffer.size()) < 8u + length)
        return 0;
    word = getU32(buffer, 0);
    bytes = buffer.mid(8, int(length));
    buffer.remove(0, int(8 + length));
    return 1;
}

} // namespace

// Returns an empty string when no private folder can be had. The result of mkdir is not needed,
// since the folder usually exists already and the lstat check decides. lstat does not follow
// links, so a link to a folder is refused as well.
QString CopyDataFolder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = base.isEmpty() ? QDir::tempPath() + QStringLiteral("/nubrix-%1").arg(::getuid())
                                          : base + QStringLiteral("/nubrix");
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);
    struct stat st { };
    // Another user's folder, or anything but a folder, is not used.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    // A folder of our own with other permissions, such as 0755, is narrowed to 0700 or else not
    // used.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return {};
    return folder;
}

QString CopyDataSocketPath(const QString& name)
{
    const QString folder = CopyDataFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

QString CopyDataServerName(const QString& dataFolder)
{
    // The path is made absolute first, so a relative and an absolute spelling of one folder give
    // the same name; symbolic links are not resolved. The name has 23 characters however long the
    // path is.
    const QByteArray key = QFile::encodeName(QDir(dataFolder).absolutePath());
    return QStringLiteral("TZvkin-") +
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
}

// The counterpart of takeFrame: word 5 with three bytes becomes 05 00 00 00 03 00 00 00 and the
// three bytes, 11 in all.
QByteArray CopyDataFrame(std::uint32_t word, const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(8 + bytes.size());
    putU32(out, word);
    putU32(out, std::uint32_t(bytes.size()));
    return out + bytes;
}

struct CopyDataServer::Client {
    QLocalSocket* Socket = nullptr;
    QByteArray Buffer;
    QByteArray Class;
    std::uint64_t Handle = 0; // 0 until named
};

CopyDataServer::CopyDataServer(QObject* parent) : QObject(parent) { }

CopyDataServer::~CopyDataServer()
{
    // Only the records are deleted here. The sockets are children of server_, itself a child of
    // this object, and go with it.
    for (Client* c : clients_)
        delete c;
}

// False when there is no usable folder or the socket cannot be opened.
bool CopyDataServer::Listen(const QString& name)
{
    delete server_;
    server_ = nullptr;
    const QString path = CopyDataSocketPath(name);
    if (path.isEmpty())
        return false;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a copy that died; a live one on this folder would hold
    // the data lock, and this copy would not have started.
    QLocalServer::removeServer(path);
    if (!server_->listen(path))
        return false;
    ::chmod(QFile::encodeName(path).constData(), 0600);
    connect(server_, &QLocalServer::newConnection, this, &CopyDataServer::accept);
    return true;
}

QString CopyDataServer::SocketPath() const { return server_ ? server_->fullServerName() : QString(); }

int CopyDataServer::ClientCount() const { return int(clients_.size()); }

void CopyDataServer::accept()
{
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        auto* c = new Client;
        c->Socket = s;
        clients_.push_back(c);
        connect(s, &QLocalSocket::readyRead, this, [this, c] { read(c); });
        connect(s, &QLocalSocket::disconnected, this, [this, c] { drop(c); });
        // Data that came before readyRead was connected raises no signal of its own. read may drop
        // and delete c, so c is not used after this.
        if (s->bytesAvailable() > 0)
            read(c);
    }
}

void CopyDataServer::drop(Client* client)
{
    // A client no longer in the list has been dropped already, so a second call does nothing.
    const auto it = std::find(clients_.begin(), clients_.end(), client);
    if (it == clients_.end())
        return;
    clients_.erase(it);
    // Disconnected before abort, which could otherwise emit disconnected and enter drop again. The
    // socket is deleted later because this may be running inside one of its own signals.
    client->Socket->disconnect(this);
    client->Socket->abort();
    client->Socket->deleteLater();
    delete client;
}

void CopyDataServer::read(Client* client)
{
    // Becomes null if the socket is destroyed while a command runs, which the check after Command
    // relies on.
    QPointer<QLocalSocket> socket = client->Socket;
    client->Buffer += socket->readAll();
    for (;;) {
        std::uint32_t word = 0;
        QByteArray bytes;
        // One read may bring several frames or part of one; an incomplete frame stays in Buffer
        // until more data arrives.
        const int got = takeFrame(client->Buffer, word, bytes);
        if (got == 0)
            return;
        // An oversized or out-of-order frame ends that client alone.
        if (got < 0 || word == kCopyDataResult || (word == kCopyDataHello) == (client->Handle != 0) ||
            (word == kCopyDataHello && bytes.isEmpty())) {
            // A hello must come first and only once: a hello from a named client is dropped, and
            // so is any other word from an unnamed one. The client is deleted here, so the loop
            // must not go on.
            drop(client);
            return;
        }
        if (word == kCopyDataHello) {
            client->Class = bytes;
            client->Handle = nextHandle_++;
            // The reply tells the client its handle, the number SendToHandle finds it by.
            socket->write(CopyDataFrame(kCopyDataHello, u64Bytes(client->Handle)));
            continue;
        }
        const std::uint64_t handle = client->Handle;
        // With no Command set, the answer is 0.
        const std::uint64_t result = Command ? Command(word, bytes, handle) : 0;
        // The command may have run dialogs meanwhile; the client may be gone.
        if (!socket || std::find(clients_.begin(), clients_.end(), client) == clients_.end())
            return;
        socket->write(CopyDataFrame(kCopyDataResult, u64Bytes(result)));
    }
}

// Goes to the first client of that class in order of connection. The eight bytes of wparam precede
// the data in the frame. True means the frame was handed to the socket, not that the client has
// read it.
bool CopyDataServer::SendToClass(const QByteArray& className, std::uint32_t word, std::uint64_t wparam,
                                 const QByteArray& bytes)
{
    for (Client* c : clients_)
        if (c->Handle && c->Class == className) {
            c->Socket->write(CopyDataFrame(word, u64Bytes(wparam) + bytes));
            return true;
        }
    return false;
}

bool CopyDataServer::SendToHandle(std::uint64_t handle, std::uint32_t word, std::uint64_t wparam,
                                  const QByteArray& bytes)
{
    for (Client* c : clients_)
        if (c->Handle == handle) {
            c->Socket->write(CopyDataFrame(word, u64Bytes(wparam) + bytes));
            return true;
        }
    return false;
}

// An empty result means that no answer came, which differs from an answer of 0.
std::optional<std::uint64_t> SendCopyData(const QString& name, const QByteArray& ownClass, std::uint32_t word,
                                          const QByteArray& bytes, int timeoutMs)
{
    const QString path = CopyDataSocketPath(name);
    if (path.isEmpty() || !QFile::exists(path))
        return std::nullopt;
    QLocalSocket s;
    s.connectToServer(path);
    if (!s.waitForConnected(timeoutMs))
        return std::nullopt;
    // The hello has to lead, because the server drops a client that sends anything else first.
    // Both frames go out together, without waiting for the handle.
    s.write(CopyDataFrame(kCopyDataHello, ownClass) + CopyDataFrame(word, bytes));
    QElapsedTimer clock;
    // Started after connecting, so the connection and the answer each have their own timeoutMs:
    // with 1000, a call may take close to 2000 ms.
    clock.start();
    QByteArray buffer;
    while (clock.elapsed() < timeoutMs) {
        std::uint32_t w = 0;
        QByteArray b;
        // Frames already in the buffer are used up before waiting for more, as the hello reply and
        // the result may arrive together.
        const int got = takeFrame(buffer, w, b);
        if (got < 0)
            return std::nullopt;
        if (got > 0) {
            // Anything but an 8-byte result is passed over, the server's hello reply included.
            if (w == kCopyDataResult && b.size() == 8)
                return getU64(b, 0);
            continue;
        }
        if (!s.waitForReadyRead(int(timeoutMs - clock.elapsed())))
            return std::nullopt;
        buffer += s.readAll();
    }
    return std::nullopt;
}

} // namespace nubrix
