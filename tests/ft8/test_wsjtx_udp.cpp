// FT8 link UDP: datagrams written by QDataStream as WSJT-X writes them,
// parsed by the codec, stored in the ring, and Replies sent on loopback.
#include "ft8/WsjtxLink.h"
#include "ft8/WsjtxUdp.h"

#include "support/Wait.h"

#include <QDataStream>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTime>
#include <QTimeZone>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <random>

using namespace nubrix;

namespace {

// The first four bytes of each well-formed datagram built here. It is a quint32 so that the stream
// writes exactly four bytes.
constexpr quint32 kMagic = 0xadbccbda;

// Writes the header common to all types and gives the stream back, so that the caller can go on
// with the fields. The version is set before the first value, because it decides how the values
// after it are laid out.
QDataStream& start(QDataStream& out, quint32 schema, quint32 type, const QByteArray& id)
{
    out.setVersion(QDataStream::Qt_5_4);
    out << kMagic << schema << type << id;
    return out;
}

// The content of one Decode, with defaults that make a complete WSJT-X message. A test changes the
// fields it is about and passes the same object to decodeDatagram and replyDatagram, so that both
// describe the same decode.
struct Decode {
    QByteArray id = "WSJT-X";
    QByteArray message = "CQ K1ABC FN42";
    qint32 snr = -10;
    float dt = 0.2f;
    quint32 df = 1234;
    bool offAir = false;
    bool lowConfidence = false;
    quint32 schema = 3;
    // A null QByteArray is written with the length 0xFFFFFFFF, an empty one with the length 0. The
    // parser has to read the first as an empty text and not as a huge length.
    bool nullMessage = false;
};

// The part that Decode and Reply have in common, from the time to the low confidence flag. Both
// builders use it, so the expected Reply can't drift away from the Decode it answers.
void fields(QDataStream& out, const Decode& d)
{
    out << QTime(12, 34, 45) << d.snr << d.dt << d.df << QByteArray("~");
    if (d.nullMessage)
        out << QByteArray();
    else
        out << d.message;
    out << d.lowConfidence;
}

QByteArray decodeDatagram(const Decode& d)
{
    QByteArray b;
    QDataStream out(&b, QIODevice::WriteOnly);
    // The true is the New flag. It stands before the shared fields and has no counterpart in the
    // Reply.
    start(out, d.schema, 2, d.id) << true;
    fields(out, d);
    out << d.offAir;
    return b;
}

// The Reply as WSJT-X's reference server writes it for that Decode.
QByteArray replyDatagram(const Decode& d)
{
    QByteArray b;
    QDataStream out(&b, QIODevice::WriteOnly);
    start(out, d.schema, 4, d.id);
    fields(out, d);
    // The Reply ends in one byte of modifiers where the Decode has its off-air flag. The flag goes
    // out as one byte too, 0 or 1, so here the bytes agree.
    out << quint8(d.offAir ? 1 : 0);
    return b;
}

QByteArray heartbeat()
{
    QByteArray b;
    QDataStream out(&b, QIODevice::WriteOnly);
    start(out, 3, 0, "WSJT-X") << quint32(3) << QByteArray("2.6.1") << QByteArray("abc");
    return b;
}

QByteArray status()
{
    QByteArray b;
    QDataStream out(&b, QIODevice::WriteOnly);
    // The three flags at the end are read back as transmission enabled, transmitting and decoding.
    // They alternate, so two swapped neighbours would be noticed.
    start(out, 3, 1, "WSJT-X") << quint64(7074000) << QByteArray("FT8") << QByteArray("JA1ZZZ") << QByteArray("-12")
                               << QByteArray("FT8") << true << false << true;
    return b;
}

QByteArray qsoLogged()
{
    QByteArray b;
    QDataStream out(&b, QIODevice::WriteOnly);
    start(out, 3, 5, "WSJT-X") << QDateTime(QDate(2026, 12, 12), QTime(20, 1), Qt::UTC) << QByteArray("K1ABC")
                               << QByteArray("FN42") << quint64(7075500) << QByteArray("FT8") << QByteArray("-10")
                               << QByteArray("-05") << QByteArray("50") << QByteArray() << QByteArray();
    return b;
}

QByteArray clearDatagram()
{
    QByteArray b;
    QDataStream out(&b, QIODevice::WriteOnly);
    start(out, 3, 3, "WSJT-X");
    return b;
}

// Copies by size and not up to the first zero, since the numbers in a datagram are full of zero
// bytes.
std::string sv(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }

std::optional<WsjtxMessage> parse(const QByteArray& b) { return ParseWsjtx(sv(b)); }

} // namespace

TEST(Ft8Codec, FloatDeltaTimeIsWrittenAsDouble)
{
    QByteArray b = decodeDatagram({});
    auto m = parse(b);
    ASSERT_TRUE(m);
    // Time (4) and snr (4) follow New.
    EXPECT_EQ(b.mid(static_cast<int>(m->decode.fieldsBegin) + 8, 8).toHex(), "3fc99999a0000000");
    EXPECT_FLOAT_EQ(static_cast<float>(m->decode.dt), 0.2f);
}

TEST(Ft8Codec, ParsesEachTypeWithinItsBytes)
{
    auto hb = parse(heartbeat());
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->header.type, 0u);
    EXPECT_EQ(hb->heartbeat.maxSchema, 3u);
    EXPECT_EQ(hb->heartbeat.version, "2.6.1");

    auto st = parse(status());
    ASSERT_TRUE(st);
    EXPECT_EQ(st->status.dialFrequency, 7074000u);
    EXPECT_EQ(st->status.dxCall, "JA1ZZZ");
    EXPECT_TRUE(st->status.txEnabled);
    EXPECT_FALSE(st->status.transmitting);
    EXPECT_TRUE(st->status.decoding);

    auto ql = parse(qsoLogged());
    ASSERT_TRUE(ql);
    EXPECT_EQ(ql->header.type, 5u);
    EXPECT_EQ(ql->logged.dxCall, "K1ABC");
    EXPECT_EQ(ql->logged.dxGrid, "FN42");
    EXPECT_EQ(ql->logged.txFrequency, 7075500u);
    EXPECT_EQ(ql->logged.reportReceived, "-05");

    auto cl = parse(clearDatagram());
    ASSERT_TRUE(cl);
    EXPECT_EQ(cl->header.type, 3u);
    EXPECT_EQ(cl->header.id, "WSJT-X");
}

TEST(Ft8Codec, DecodeFieldsForEachSchemaAndClient)
{
    // The cases cover an older schema, positive, negative and zero snr, a client name with an
    // addition, the off-air flag and a null message.
    struct Case {
        QByteArray id;
        quint32 schema;
        qint32 snr;
        bool offAir;
        bool nullMessage;
    };
    const Case cases[] = {
        {"WSJT-X", 3, -1, false, false},
        {"JTDX", 2, 5, true, false},
        {"WSJT-X - IC7300", 3, -24, false, false},
        {"other", 3, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        Decode d;
        d.id = c.id;
        d.schema = c.schema;
        d.snr = c.snr;
        d.offAir = c.offAir;
        d.nullMessage = c.nullMessage;
        auto m = parse(decodeDatagram(d));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->header.schema, c.schema);
        EXPECT_EQ(m->header.id, c.id.toStdString());
        EXPECT_TRUE(m->decode.isNew);
        // 12:34:45 is 45,285 seconds, so 45,285,000 milliseconds after midnight.
        EXPECT_EQ(m->decode.timeMs, static_cast<quint32>(QTime(12, 34, 45).msecsSinceStartOfDay()));
        EXPECT_EQ(m->decode.snr, c.snr);
        EXPECT_EQ(m->decode.df, 1234u);
        EXPECT_EQ(m->decode.mode, "~");
        EXPECT_EQ(m->decode.message, c.nullMessage ? "" : "CQ K1ABC FN42");
        EXPECT_EQ(m->decode.offAir, c.offAir);
    }
}

TEST(Ft8Codec, ShortDatagramsAreRefusedNeverReadPast)
{
    const QByteArray whole = decodeDatagram({});
    auto m = parse(whole);
    ASSERT_TRUE(m);
    for (int n = 0; n < whole.size(); ++n) {
        // Kept on the heap at its exact size so the sanitizer sees any overread.
        std::string cut(whole.constData(), static_cast<std::size_t>(n));
        auto p = ParseWsjtx(cut);
        // The whole datagram has 67 bytes and its message ends at byte 65. The cuts from 0 to 64
        // bytes are refused, those with 65 and 66 are accepted: the two flags after the message
        // may be missing.
        if (static_cast<std::size_t>(n) < m->decode.messageEnd)
            EXPECT_FALSE(p) << n;
        else
            EXPECT_TRUE(p) << n;
    }
    // An id length past the end.
    QByteArray liar;
    QDataStream out(&liar, QIODevice::WriteOnly);
    // The length itself ends at byte 16, and 16 + 0x7FFFFFF0 is 0x80000000, just past the largest
    // signed 32-bit number. A bounds check that adds the two as int would overflow.
    out << kMagic << quint32(3) << quint32(2) << quint32(0x7FFFFFF0);
    EXPECT_FALSE(parse(liar));
}

TEST(Ft8Codec, ClientsAnswered)
{
    // A name counts if it is exactly one of the two known ones, or one of them followed by " - "
    // and at least one more character. Upper and lower case matter, and a longer word such as
    // "WSJT-XX" is another client.
    const std::pair<const char*, WsjtxClient> cases[] = {
        {"WSJT-X", WsjtxClient::Wsjtx},
        {"JTDX", WsjtxClient::Jtdx},
        {"WSJT-X - IC7300", WsjtxClient::Wsjtx},
        {"JTDX - FT991", WsjtxClient::Jtdx},
        {"WSJT-X - ", WsjtxClient::Other},
        {"WSJT-XX", WsjtxClient::Other},
        {"wsjt-x", WsjtxClient::Other},
        {"JTDX-2", WsjtxClient::Other},
        {"MSHV", WsjtxClient::Other},
        {"", WsjtxClient::Other},
    };
    for (const auto& [id, want] : cases)
        EXPECT_EQ(ClassifyClient(id), want) << id;
}

TEST(Ft8Codec, ReportFieldAndRowMessage)
{
    // The snr is the first number of the field. Leading blanks and a plus sign are accepted, and
    // an empty field gives 0.
    const std::pair<const char*, int> snrs[] = {
        {"-10  0.1 1234", -10}, {"  5 -0.3  800", 5}, {" -1  0.0 1500", -1}, {"+03  0.2 1000", 3}, {"", 0},
        {"-24", -24},
    };
    for (const auto& [field, want] : snrs)
        EXPECT_EQ(SnrFromReportField(field), want) << field;

    // A row can carry a marker after its message, with blanks before it. The marker and the blanks
    // at the end have to go, since the search in the ring compares whole messages.
    const std::pair<const char*, const char*> msgs[] = {
        {"CQ K1ABC FN42", "CQ K1ABC FN42"},
        {"CQ K1ABC FN42   *", "CQ K1ABC FN42"},
        {"JA1ZZZ K1ABC -10 ^", "JA1ZZZ K1ABC -10"},
        {"K1ABC JA1ZZZ RR73  ", "K1ABC JA1ZZZ RR73"},
        {"*", ""},
    };
    for (const auto& [row, want] : msgs)
        EXPECT_EQ(ReplyMessageText(row), want) << row;
}

TEST(Ft8Codec, ReplyMatchesTheReferenceServersBytes)
{
    for (bool offAir : {false, true}) {
        for (const char* id : {"WSJT-X", "JTDX", "WSJT-X - IC7300"}) {
            Decode d;
            d.id = id;
            d.offAir = offAir;
            d.lowConfidence = offAir;
            QByteArray b = decodeDatagram(d);
            auto m = parse(b);
            ASSERT_TRUE(m);
            // Built from the received bytes together with the parsed positions. The comparison is
            // byte for byte, so the DT must come back exactly and not just nearly.
            std::string reply = BuildReply(sv(b), *m);
            EXPECT_EQ(reply, sv(replyDatagram(d))) << id << offAir;
            auto back = ParseWsjtx(reply);
            ASSERT_TRUE(back);
            // The parser stops exactly at the end: the Reply has no bytes left over.
            EXPECT_EQ(back->end, reply.size());
            EXPECT_EQ(back->decode.modifiers, offAir ? 1 : 0);
        }
    }
}

namespace {

// Makes a ring entry as if the datagram had come in from the given port. The Decode must be one
// that parses, because the result is used without a check. The port serves the tests as a label
// for the entry.
StoredDecode stored(const Decode& d, quint16 port = 50000)
{
    StoredDecode e;
    e.bytes = sv(decodeDatagram(d));
    e.parsed = *ParseWsjtx(e.bytes);
    e.client = ClassifyClient(e.parsed.header.id);
    e.port = port;
    return e;
}

} // namespace

TEST(Ft8Ring, FindsTheNewestWholeMessageWithItsSnr)
{
    DecodeRing ring;
    Decode a;
    a.message = "JA1ZZZ K1ABC -10";
    a.snr = -1;
    ring.Add(stored(a, 1001));
    a.snr = 5;
    ring.Add(stored(a, 1002));
    a.snr = -1; // a twin, newer
    ring.Add(stored(a, 1003));
    Decode longer;
    longer.message = QByteArray("CQ ") + QByteArray(150, 'X'); // past 128 bytes
    longer.snr = 7;
    ring.Add(stored(longer, 1004));
    Decode shorter; // equal snr, its message a part of the longer one
    shorter.message = "CQ XXXX";
    shorter.snr = 7;
    ring.Add(stored(shorter, 1005));
    Decode foreign;
    foreign.id = "MSHV";
    foreign.message = "CQ JA1AAA PM95";
    ring.Add(stored(foreign, 1006));

    // Turns the index that was found into the port label, or -1 if nothing was found. Indexes
    // shift with each Add, labels don't.
    auto portOf = [&](int snr, const std::string& msg) {
        int i = ring.FindStoredDecode(snr, msg);
        return i < 0 ? -1 : ring.At(i).port;
    };
    // 1001 and 1003 hold the same snr and message, and the newer one wins.
    EXPECT_EQ(portOf(-1, "JA1ZZZ K1ABC -10"), 1003);
    EXPECT_EQ(portOf(5, "JA1ZZZ K1ABC -10"), 1002);
    EXPECT_EQ(portOf(-2, "JA1ZZZ K1ABC -10"), -1);
    // A message that merely begins like the stored one isn't a match. The next lines check the
    // same with the long and the short message of equal snr.
    EXPECT_EQ(portOf(-1, "JA1ZZZ K1ABC"), -1);
    EXPECT_EQ(portOf(7, longer.message.toStdString()), 1004);
    EXPECT_EQ(portOf(7, "CQ XXXX"), 1005);
    EXPECT_EQ(portOf(7, "CQ XX"), -1);
    // The entry is in the ring with this snr and text, but it came from a client that isn't
    // answered, so the search passes over it.
    EXPECT_EQ(portOf(-10, "CQ JA1AAA PM95"), -1);
}

TEST(Ft8Ring, KeepsTheLast500)
{
    DecodeRing ring;
    // One more than the ring holds. The ports run from 1000 to 1500, and the entry with 1000 must
    // drop out.
    for (int i = 0; i < 501; ++i) {
        Decode d;
        d.message = QByteArray("CQ K") + QByteArray::number(i);
        ring.Add(stored(d, static_cast<quint16>(1000 + i)));
    }
    EXPECT_EQ(ring.Count(), 500);
    // Index 0 is the newest entry and 499 the oldest one left, so the ports fall as the index
    // rises.
    EXPECT_EQ(ring.At(0).port, 1500);
    EXPECT_EQ(ring.At(499).port, 1001);
    EXPECT_EQ(ring.FindStoredDecode(-10, "CQ K0"), -1);
    EXPECT_EQ(ring.FindStoredDecode(-10, "CQ K1"), 499);
}

// --- On loopback --------------------------------------------------------

namespace {

class Client {
public:
    QUdpSocket socket;
    // Bound right away, so each client has a port of its own before it sends. A Reply that goes to
    // the wrong client can be noticed that way.
    Client() { EXPECT_TRUE(socket.bind(QHostAddress::LocalHost, 0)); }
    void send(const QByteArray& b, quint16 port)
    {
        ASSERT_EQ(socket.writeDatagram(b, QHostAddress::LocalHost, port), b.size());
    }
    // Gives up after five seconds with an empty result. ASSERT can't be used in a function that
    // returns a value, so the caller has to check.
    std::optional<QByteArray> receive()
    {
        if (!ratest::waitFor([&] { return socket.hasPendingDatagrams(); }, 5000))
            return std::nullopt;
        return socket.receiveDatagram().data();
    }
};

// An open link on a port chosen by the system, with a spy on its signal. Tests send to LocalPort()
// or pass datagrams straight to OnUdpDataReceived.
struct Link : ::testing::Test {
    Ft8UdpLink link;
    QSignalSpy* spy = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(link.Open(0, "127.0.0.1"));
        // The spy needs the link, so it is made here and deleted in TearDown. If opening fails it
        // stays null, which delete accepts.
        spy = new QSignalSpy(&link, &Ft8UdpLink::Received);
    }
    void TearDown() override { delete spy; }
    // n counts from the start of the test and not from the last call. Larger counts pass too, as
    // several datagrams may arrive during one wait.
    void waitReceived(int n)
    {
        ASSERT_TRUE(ratest::waitFor([&] { return spy->count() >= n; }, 5000)) << spy->count();
    }
};

} // namespace

TEST_F(Link, TakesEveryTypeAndAnswersADoubleClick)
{
    Client c;
    Decode d;
    c.send(heartbeat(), link.LocalPort());
    c.send(status(), link.LocalPort());
    c.send(decodeDatagram(d), link.LocalPort());
    c.send(qsoLogged(), link.LocalPort());
    c.send(clearDatagram(), link.LocalPort());
    waitReceived(5);
    QList<int> types;
    for (const auto& args : *spy)
        types << args.at(0).toInt();
    EXPECT_EQ(types, (QList<int>{0, 1, 2, 5, 3}));
    // All five types raise the signal, but the Decode alone goes into the ring.
    EXPECT_EQ(link.Ring().Count(), 1);
    EXPECT_EQ(link.SenderPort(), c.socket.localPort());
    EXPECT_EQ(link.DecodeSource(), WsjtxClient::Wsjtx);

    // The row's text still has its marker at the end. It must be found all the same, and the Reply
    // carries the message without it.
    ASSERT_TRUE(link.ReplyToDecode("-10  0.2 1234", "CQ K1ABC FN42 *"));
    auto reply = c.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->toHex(), replyDatagram(d).toHex());
    auto m = parse(*reply);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->header.type, 4u);
    EXPECT_EQ(m->end, static_cast<std::size_t>(reply->size()));
    EXPECT_EQ(m->decode.message, "CQ K1ABC FN42");
    EXPECT_EQ(m->decode.snr, -10);
    EXPECT_EQ(m->decode.modifiers, 0);
}

TEST_F(Link, AnswersOnlyKnownClientsEachOnItsOwnPort)
{
    struct Case {
        QByteArray id;
        qint32 snr;
        bool answered;
    };
    const Case cases[] = {
        {"WSJT-X", -1, true},
        {"JTDX", 5, true},
        {"WSJT-X - IC7300", -24, true},
        {"MSHV", 0, false},
    };
    std::vector<std::unique_ptr<Client>> clients;
    int n = 0;
    for (const auto& c : cases) {
        clients.push_back(std::make_unique<Client>());
        Decode d;
        d.id = c.id;
        d.snr = c.snr;
        // The text is made from the first four characters of the name. Both WSJT-X clients
        // therefore send "CQ WSJT", and only the snr, -1 or -24, tells their Decodes apart.
        d.message = "CQ " + c.id.left(4).toUpper().replace('-', 'X');
        clients.back()->send(decodeDatagram(d), link.LocalPort());
        // Waits after each client, so the Decodes enter the ring in the order of the table.
        waitReceived(++n);
    }
    // The foreign Decode came last: the others are still answered.
    EXPECT_EQ(link.DecodeSource(), WsjtxClient::Other);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        Decode d;
        d.id = c.id;
        d.snr = c.snr;
        d.message = "CQ " + c.id.left(4).toUpper().replace('-', 'X');
        SCOPED_TRACE(c.id.toStdString());
        char field[16];
        // The snr is set in three columns as in a row of the grid: -1 gives " -1  0.2 1234". These
        // are 13 characters, which fit into the field.
        std::snprintf(field, sizeof field, "%3d  0.2 1234", c.snr);
        EXPECT_EQ(link.ReplyToDecode(field, d.message.toStdString()), c.answered);
        if (c.answered) {
            auto reply = clients[i]->receive();
            ASSERT_TRUE(reply);
            EXPECT_EQ(*reply, replyDatagram(d));
        }
    }
    // The expected Replies have been read by now. Whatever is still waiting would be a second
    // Reply or one sent to the wrong client.
    for (auto& c : clients)
        EXPECT_FALSE(c->socket.hasPendingDatagrams());
}

TEST_F(Link, NoReplyToALowPort)
{
    // Passed in directly, since a test can't easily send from port 7. The Decode is stored and the
    // port noted as usual; it is the Reply that is refused.
    link.OnUdpDataReceived(decodeDatagram({}), QHostAddress::LocalHost, 7);
    EXPECT_EQ(link.SenderPort(), 7);
    EXPECT_EQ(link.Ring().Count(), 1);
    EXPECT_FALSE(link.ReplyToDecode("-10  0.2 1234", "CQ K1ABC FN42"));
}

TEST_F(Link, GarbageChangesOnlyTheSenderPort)
{
    // The fixed seed makes each run use the same garbage, so a failure can be repeated.
    std::mt19937 rng(23);
    const QByteArray valid = decodeDatagram({});
    for (int i = 0; i < 2000; ++i) {
        // Cuts the valid Decode at a random length from 0 to its full size, then overwrites up to
        // three bytes. Some of the results still parse and may enter the ring.
        QByteArray b = valid.left(static_cast<int>(rng() % (valid.size() + 1)));
        for (int k = 0; k < 3 && !b.isEmpty(); ++k)
            b[static_cast<int>(rng() % b.size())] = static_cast<char>(rng());
        link.OnUdpDataReceived(b, QHostAddress::LocalHost, static_cast<quint16>(1000 + i % 50));
    }
    // The signal comes for each datagram, including those that the parser refuses.
    EXPECT_EQ(spy->count(), 2000);
    for (int i = 0; i < link.Ring().Count(); ++i)
        EXPECT_TRUE(ParseWsjtx(link.Ring().At(i).bytes));
    // The last turn has i = 1999, and 1999 % 50 is 49, so the port is 1049.
    EXPECT_EQ(link.SenderPort(), 1000 + 1999 % 50);
}

TEST(Ft8Link, ATakenPortCannotBeOpened)
{
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0));
    Ft8UdpLink link;
    EXPECT_FALSE(link.Open(holder.localPort(), "127.0.0.1"));
    EXPECT_FALSE(link.IsOpen());
}

TEST(Ft8Link, CloseForgetsTheSender)
{
    Ft8UdpLink link;
    ASSERT_TRUE(link.Open(0, "localhost"));
    link.OnUdpDataReceived(decodeDatagram({}), QHostAddress::LocalHost, 5000);
    link.Close();
    // The sender is forgotten, but the Decodes stay in the ring. The refused Reply above therefore
    // comes from the closed link and not from a missing Decode.
    EXPECT_EQ(link.SenderPort(), 0);
    EXPECT_FALSE(link.ReplyToDecode("-10", "CQ K1ABC FN42"));
    EXPECT_EQ(link.Ring().Count(), 1);
}

TEST_F(Link, ABurstOfACycleIsTakenWhole)
{
    // A busy band's 300 Decodes arrive at once, before the loop runs.
    Client a, b;
    for (int i = 0; i < 150; ++i) {
        Decode d;
        d.message = "CQ K" + QByteArray::number(i);
        a.send(decodeDatagram(d), link.LocalPort());
        d.id = "JTDX";
        b.send(decodeDatagram(d), link.LocalPort());
    }
    // Nothing waits inside the sending loop, so the datagrams pile up in the socket's buffer until
    // here. The buffer has to be large enough for all of them.
    waitReceived(300);
    EXPECT_EQ(link.Ring().Count(), 300);
}

TEST(Ft8Link, DecoderWindowByClientAndClassSetting)
{
    struct Case {
        WsjtxClient client;
        // Both settings are passed in each case, but the one of the asked client alone counts. The
        // "x" in the third case must not show up in the result.
        std::string wsjtClass, jtdxClass;
        std::vector<std::string> classes, titles;
    };
    const Case cases[] = {
        // The Windows defaults stand for the decoders' own classes.
        {WsjtxClient::Wsjtx, "Qt5152QWindowIcon", "Qt5151QWindowIcon", {"wsjtx"}, {"WSJT-X"}},
        {WsjtxClient::Jtdx, "Qt5152QWindowIcon", "Qt5151QWindowIcon", {"jtdx"}, {"JTDX"}},
        {WsjtxClient::Jtdx, "x", "Qt6QWindowIcon", {"jtdx"}, {"JTDX"}},
        // A class of the operator's own is looked for as well.
        {WsjtxClient::Wsjtx, "wsjtx-improved", "", {"wsjtx", "wsjtx-improved"}, {"WSJT-X"}},
        {WsjtxClient::Jtdx, "wsjtx-improved", "QWindowIcon", {"jtdx", "QWindowIcon"}, {"JTDX"}},
        {WsjtxClient::Other, "wsjtx", "jtdx", {}, {}},
    };
    for (const auto& c : cases) {
        // A setting of the form "Qt", digits, "QWindowIcon" adds nothing, and neither does an
        // empty one. "QWindowIcon" without the "Qt" in front counts as the operator's own class.
        // An unknown client gives an empty query, so there is no window to look for.
        const auto q = DecoderWindowQuery(c.client, c.wsjtClass, c.jtdxClass);
        EXPECT_EQ(q.classes, c.classes) << static_cast<int>(c.client) << " " << c.wsjtClass << " " << c.jtdxClass;
        EXPECT_EQ(q.titlePrefixes, c.titles) << static_cast<int>(c.client);
    }
}
