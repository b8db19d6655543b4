#pragma once
// The command interface for other programs of the same user: a local socket
// per data folder in the user's runtime folder, carrying frames of a command
// word, a byte count and the bytes (docs/ARCHITECTURE.md has the format).
#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace nubrix {

// Control words beside the commands: a client's first frame names its class
// and is answered with its handle (8 bytes); every command is answered by a
// result frame (8 bytes) after any replies it caused.
inline constexpr std::uint32_t kCopyDataHello = 0xFFFFFFFFu;
inline constexpr std::uint32_t kCopyDataResult = 0xFFFFFFFEu;
// Frames longer than this close their connection.
inline constexpr std::uint32_t kCopyDataMaxFrame = 1u << 20;

// The folder of the sockets (made owner-only; empty when it cannot be) and
// the socket of a name in it.
QString CopyDataFolder();
QString CopyDataSocketPath(const QString& name);
// The main window's socket name for a data folder: one per folder, so that
// two logs never take each other's commands.
QString CopyDataServerName(const QString& dataFolder);
// A frame: word, byte count and bytes, both numbers 32-bit little-endian.
QByteArray CopyDataFrame(std::uint32_t word, const QByteArray& bytes);

class CopyDataServer : public QObject {
    Q_OBJECT
public:
    explicit CopyDataServer(QObject* parent = nullptr);
    ~CopyDataServer() override;

    // Listens on the socket of name (mode 0600 in a 0700 folder).
    bool Listen(const QString& name);
    QString SocketPath() const;
    int ClientCount() const;

    // A command: word, bytes and the sending client's handle; the result.
    std::function<std::uint64_t(std::uint32_t, const QByteArray&, std::uint64_t)> Command;
    // A reply frame (word, wParam and bytes) to the client that named itself
    // className, or to the client of handle; false when there is none.
    bool SendToClass(const QByteArray& className, std::uint32_t word, std::uint64_t wparam, const QByteArray& bytes);
    bool SendToHandle(std::uint64_t handle, std::uint32_t word, std::uint64_t wparam, const QByteArray& bytes);

private:
    struct Client;
    void accept();
    void read(Client* client);
    void drop(Client* client);
    QLocalServer* server_ = nullptr;
    std::vector<Client*> clients_;
    std::uint64_t nextHandle_ = 0x10000;
};

// Sends one command to the program listening on name, as a client of class
// ownClass; its result, or none when nobody listens or it does not answer in
// time.
std::optional<std::uint64_t> SendCopyData(const QString& name, const QByteArray& ownClass, std::uint32_t word,
                                          const QByteArray& bytes, int timeoutMs = 2000);

} // namespace nubrix
