// The FT8 link's UDP socket, Decode store and Reply.
#include "ft8/WsjtxLink.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QVariant>

namespace nubrix {

// Datagrams come in through one bound socket: Drain reads them and OnUdpDataReceived parses each,
// keeps the Decodes in ring_ and emits the message type. ClientOf and ReplyToDecode later find a
// stored Decode by the report and message text of a row. A Reply goes out through the same socket,
// so it needs an Open that succeeded and no Close since.
Ft8UdpLink::Ft8UdpLink(QObject* parent) : QObject(parent) { }

Ft8UdpLink::~Ft8UdpLink() = default;

bool Ft8UdpLink::Open(quint16 port, const QString& host)
{
    // Frees a port this link already holds, so the same number can be bound again; after a failed
    // bind the link stays closed.
    Close();
    auto* s = new QUdpSocket(this);
    if (!s->bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress)) {
        delete s;
        return false;
    }
    // A busy band sends hundreds of Decodes at a cycle's end: room for them
    // all, as far as the system allows.
    s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(1 << 20));
    socket_ = s;
    host_ = host.trimmed();
    connect(s, &QUdpSocket::readyRead, this, &Ft8UdpLink::Drain);
    return true;
}

void Ft8UdpLink::Close()
{
    // Stored Decodes and decodeSource_ survive, so ClientOf still answers while the link is
    // closed.
    delete socket_;
    socket_ = nullptr;
    senderPort_ = 0;
}

quint16 Ft8UdpLink::LocalPort() const { return socket_ ? socket_->localPort() : 0; }

// Every pending datagram in one go: a busy band sends hundreds at once.
void Ft8UdpLink::Drain()
{
    while (socket_ && socket_->hasPendingDatagrams()) {
        QNetworkDatagram d = socket_->receiveDatagram();
        if (d.isValid())
            OnUdpDataReceived(d.data(), d.senderAddress(), static_cast<quint16>(d.senderPort()));
    }
}

void Ft8UdpLink::OnUdpDataReceived(const QByteArray& bytes, const QHostAddress&, quint16 port)
{
    senderPort_ = port;
    std::string raw(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    auto parsed = ParseWsjtx(raw);
    if (parsed && parsed->header.type == static_cast<std::uint32_t>(WsjtxType::Decode)) {
        StoredDecode e;
        e.client = ClassifyClient(parsed->header.id);
        e.port = port;
        e.bytes = std::move(raw);
        e.parsed = std::move(*parsed);
        // Must come before the move into ring_ below, which may empty e.
        decodeSource_ = e.client;
        ring_.Add(std::move(e));
        emit Received(static_cast<int>(WsjtxType::Decode));
        return;
    }
    // -1 tells listeners that the datagram did not parse.
    emit Received(parsed ? static_cast<int>(parsed->header.type) : -1);
}

WsjtxClient Ft8UdpLink::ClientOf(const std::string& reportField, const std::string& message) const
{
    const int index = ring_.FindStoredDecode(SnrFromReportField(reportField), ReplyMessageText(message));
    // With no stored match, the sender of the latest Decode is taken.
    return index < 0 ? decodeSource_ : ring_.At(index).client;
}

ForeignWindowQuery DecoderWindowQuery(WsjtxClient client, const std::string& wsjtClass, const std::string& jtdxClass)
{
    if (client == WsjtxClient::Other)
        return {};
    const bool jtdx = client == WsjtxClient::Jtdx;
    ForeignWindowQuery q{{jtdx ? "jtdx" : "wsjtx"}, {jtdx ? "JTDX" : "WSJT-X"}};
    const std::string& set = jtdx ? jtdxClass : wsjtClass;
    // The default "Qt5152QWindowIcon" has 17 characters, starts with "Qt" and ends in the 11 of
    // "QWindowIcon", so it adds no class; any other non-empty setting is appended.
    const bool windowsName =
        set.rfind("Qt", 0) == 0 && set.size() > 11 && set.compare(set.size() - 11, 11, "QWindowIcon") == 0;
    if (!set.empty() && !windowsName)
        q.classes.push_back(set);
    return q;
}

bool Ft8UdpLink::ReplyToDecode(const std::string& reportField, const std::string& message)
{
    if (!socket_)
        return false;
    int index = ring_.FindStoredDecode(SnrFromReportField(reportField), ReplyMessageText(message));
    if (index < 0)
        return false;
    const auto& e = ring_.At(index);
    if (e.port < 10)
        return false;
    QHostAddress to(host_);
    if (to.isNull()) {
        const auto found = QHostInfo::fromName(host_).addresses();
        if (found.isEmpty())
            return false;
        to = found.first();
    }
    std::string reply = BuildReply(e.bytes, e.parsed);
    // True means the system accepted the whole datagram, not that the decoder received it.
    return socket_->writeDatagram(reply.data(), static_cast<qint64>(reply.size()), to, e.port) ==
        static_cast<qint64>(reply.size());
}

} // namespace nubrix
