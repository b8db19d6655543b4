#pragma once
// The FT8 link's UDP side: one socket on 0.0.0.0 taking WSJT-X/JTDX
// datagrams into the Decode ring, and the Reply that makes the decoder call
// a station.
#include "ft8/WsjtxUdp.h"
#include "platform/ForeignWindow.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QUdpSocket;

namespace nubrix {

class Ft8UdpLink : public QObject {
    Q_OBJECT
public:
    explicit Ft8UdpLink(QObject* parent = nullptr);
    ~Ft8UdpLink() override;

    // Binds the port alone (another listener on it makes this fail); port 0
    // takes any free one. Replies go to host.
    bool Open(quint16 port, const QString& host);
    void Close();
    bool IsOpen() const { return socket_ != nullptr; }
    quint16 LocalPort() const;

    // One datagram as the socket gave it.
    void OnUdpDataReceived(const QByteArray& bytes, const QHostAddress& from, quint16 port);
    // Sends the Reply to the newest stored Decode of the row's report field
    // and message; false when none matches or its sender cannot be answered.
    bool ReplyToDecode(const std::string& reportField, const std::string& message);

    // The client whose Decode a Reply to the row would answer; without one,
    // the client of the newest stored Decode.
    WsjtxClient ClientOf(const std::string& reportField, const std::string& message) const;

    // The source port of the most recent datagram, 0 when none.
    quint16 SenderPort() const { return senderPort_; }
    // The client of the newest stored Decode.
    WsjtxClient DecodeSource() const { return decodeSource_; }
    const DecodeRing& Ring() const { return ring_; }

signals:
    // After each datagram taken in; type is -1 for one that did not parse.
    void Received(int type);

private:
    void Drain();

    QUdpSocket* socket_ = nullptr;
    QString host_;
    DecodeRing ring_;
    quint16 senderPort_ = 0;
    WsjtxClient decodeSource_ = WsjtxClient::Other;
};

// The decoder's window as X11 knows it. The settings hold Windows class
// names ("Qt5152QWindowIcon"), which stand for the decoder's own class here;
// any other setting is a WM_CLASS to look for as well. Nothing for Other.
ForeignWindowQuery DecoderWindowQuery(WsjtxClient client, const std::string& wsjtClass, const std::string& jtdxClass);

} // namespace nubrix
