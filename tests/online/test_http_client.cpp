// The HTTP client against a real server on loopback: results, bodies,
// files left whole on failure, credentials, redirects and certificates.
#include "online/HttpClient.h"
#include "platform/Shell.h"
#include "platform/text/Cp932.h"
#include "support/BoxAnswerer.h"
#include "support/LoopbackHttp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTcpServer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <iconv.h>
#include <gtest/gtest.h>

using namespace nubrix;
using testsupport::LoopbackHttpServer;
using testsupport::Route;

namespace {

// The marker keeps a file that is gone or cannot be opened apart from one that is merely empty, so
// a failed comparison says which it was.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Gives each test a fresh folder holding one existing file, "OLD LIST", which a failed transfer
// has to leave as it is. Members are destroyed in reverse order, so the client goes before the
// server it talks to and the folder it writes in.
class HttpClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        target = dir.filePath(QStringLiteral("userlist.usr"));
        writeOld();
        // Without this a failure would open a modal box and the test would wait for somebody to
        // close it. Tests about the box switch it back.
        client.Silent = true;
    }
    void writeOld()
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("OLD LIST");
    }
    // Hidden files are listed too, so a temporary file left behind shows up even if its name
    // starts with a dot.
    QStringList filesInDir() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir;
    QString target;
    LoopbackHttpServer server;
    // Slot 1, where a long password stays a password; in slot 0 it would become the User-Agent.
    HttpDownload client{1};
};

struct Case {
    const char* name;
    Route route;
    // The HTTP status when the server answered in full, 1 when the transfer itself failed.
    int result;
    QByteArray body; // expected text or file content on success
    // An empty string is contained in any text, so rows with "" make no demand on LastReason.
    const char* reason; // part of LastReason on failure
};

Route make(Route::Mode mode, QByteArray body, int status = 200)
{
    Route r;
    r.mode = mode;
    r.body = std::move(body);
    r.status = status;
    return r;
}

Route redirectTo(QByteArray location, int status = 302)
{
    Route r;
    r.status = status;
    r.location = std::move(location);
    return r;
}

// Bodies are short but differ in how their end is marked: by a length, by a last chunk or by the
// closed connection. The cut rows break off before that mark and must not pass for success.
const Case kCases[] = {
    {"length", make(Route::Length, "hello world"), 200, "hello world", ""},
    {"chunked", make(Route::Chunked, "a body sent in chunks of seven"), 200, "a body sent in chunks of seven", ""},
    {"no length, read to the close", make(Route::NoLength, "until the end"), 200, "until the end", ""},
    {"empty", make(Route::Length, ""), 200, "", ""},
    {"cut short", make(Route::Cut, "only half of it"), 1, "", "途中で切れ"},
    // Seen at once, not after the time without progress.
    {"chunks cut short", make(Route::ChunkedCut, "chunks that never reach their end"), 1, "", "途中で切れ"},
    {"not found", make(Route::Length, "gone", 404), 404, "", ""},
    {"server error", make(Route::Length, "oops", 500), 500, "", ""},
};

TEST_F(HttpClient, AnswersInTextAndFileMode)
{
    for (const Case& c : kCases) {
        for (bool toFile : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (toFile ? " (file)" : " (text)"));
            server.route("/dir/page", c.route);
            // A successful file run has replaced the target, so the old content is put back before
            // the next run.
            writeOld();
            client.Clear();
            // Set after Clear and before Request to show that a text answer is appended: "hello
            // world" ends up as "kept?hello world". A failed text request empties Text altogether,
            // this start included.
            client.Text = "kept?";
            client.ToFile = toFile;
            client.FileName = target;
            std::vector<std::int64_t> progress;
            // The callback refers to this pass's progress vector, so a new one has to be set in
            // each pass before Request runs.
            client.OnProgress = [&](std::int64_t done, std::int64_t total) {
                progress.push_back(done);
                EXPECT_EQ(total, client.ContentLength);
            };
            const int r = client.Request(server.base() + "dir/page");
            EXPECT_EQ(r, c.result);
            EXPECT_FALSE(client.Busy);
            EXPECT_EQ(client.Finished, r == 200);
            // The block on closing the program has to be lifted on failure as well as on success.
            EXPECT_EQ(CloseBlocked, 0);
            if (r == 200 && toFile) {
                EXPECT_EQ(readAll(target), c.body);
                EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
                // back() on an empty vector is undefined, so a transfer that reported no progress
                // skips this check.
                if (!progress.empty()) {
                    EXPECT_EQ(progress.back(), c.body.size());
                }
                // Without a length the total is unknown (0), never a guess.
                EXPECT_EQ(client.ContentLength, c.route.mode == Route::Length ? c.body.size() : 0);
            } else if (r == 200) {
                EXPECT_EQ(QByteArray::fromStdString(client.Text), "kept?" + c.body);
            } else {
                EXPECT_EQ(readAll(target), "OLD LIST");
                // Text is compared only in text mode, since a file run puts no demand on it here.
                if (!toFile) {
                    EXPECT_TRUE(client.Text.empty());
                }
                EXPECT_TRUE(client.LastReason.contains(QString::fromUtf8(c.reason))) << client.LastReason.toStdString();
            }
            // Exactly one name may remain, so neither a success nor a failure leaves a partial
            // file next to the target.
            EXPECT_EQ(filesInDir(), QStringList{QStringLiteral("userlist.usr")});
        }
    }
}

TEST_F(HttpClient, MessagesNameTheStatusAndTheUrlUpToItsLastSlash)
{
    server.route("/a/b/missing.html", make(Route::Length, "x", 404));
    // The route asks for a login and the request carries none, which leads to 401 and its own
    // wording instead of the general one.
    Route login = make(Route::Length, "members only");
    login.user = "jr1abc";
    login.password = "secret";
    server.route("/a/b/member.cgi", login);
    server.route("/a/b/cut", make(Route::Cut, "half"));
    const std::string base = server.base();
    // The messages are cut after the last slash of the path, so "a/b/missing.html" appears as
    // "a/b/". Silent suppresses the box but not LastMessage, which is what the rows compare.
    const QString where = QString::fromStdString(base) + QStringLiteral("a/b/");
    struct {
        const char* path;
        int result;
        QString text;
    } rows[] = {
        {"a/b/missing.html", 404, QStringLiteral("HTTPエラー（No:404）アクセスできません！\r\r") + where},
        // A "/" in the query is no folder.
        {"a/b/missing.html?MA=JA1ABC/1&x=a/b", 404,
         QStringLiteral("HTTPエラー（No:404）アクセスできません！\r\r") + where},
        {"a/b/member.cgi", 401, QStringLiteral("HTTPエラー（No:401）ログインできません！\r\r") + where},
        {"a/b/cut", 1,
         QStringLiteral("アクセスできません！\r\r") + where + QStringLiteral("\r原因：転送が途中で切れました")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        client.Clear();
        EXPECT_EQ(client.Request(base + row.path), row.result);
        EXPECT_EQ(client.LastMessage, row.text);
    }
    client.Clear();
    client.ToFile = true;
    // The parent folder does not exist, so the file cannot be created although the server has the
    // data. That is result 3, and the message names the local file instead of the URL.
    client.FileName = dir.filePath(QStringLiteral("no/such/folder/file.exe"));
    server.route("/a/b/file", make(Route::Length, "data"));
    EXPECT_EQ(client.Request(base + "a/b/file"), 3);
    EXPECT_EQ(client.LastMessage, QStringLiteral("ダウンロードファイルが書き込めません！\r\r") + client.FileName);
}

TEST_F(HttpClient, ShowsItsMessageInTheStopBox)
{
    client.Silent = false;
    server.route("/x/y", make(Route::Length, "x", 404));
    QString seenText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    QTimer poll;
    // Request does not return while the modal box is open, so the answer has to come from a timer
    // that fires inside the box's own event loop. It notes text and icon first, then clicks OK,
    // which lets Request go on.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seenText = box->text();
            seenIcon = box->icon();
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start(10);
    EXPECT_EQ(client.Request(server.base() + "x/y"), 404);
    // The box shows line feeds where LastMessage holds carriage returns, so this text has "\n\n"
    // in place of the "\r\r" in the test above.
    EXPECT_EQ(seenText,
              QStringLiteral("HTTPエラー（No:404）アクセスできません！\n\n") + QString::fromStdString(server.base()) +
                  "x/");
    EXPECT_EQ(seenIcon, QMessageBox::Critical);
}

TEST_F(HttpClient, RefusesBadUrlsBusyObjectsAndClosedPorts)
{
    server.route("/", make(Route::Length, "root"));
    // base() ends in a slash; dropping that last character leaves scheme, address and port with no
    // path at all.
    const std::string hostOnly = server.base().substr(0, server.base().size() - 1);
    EXPECT_EQ(client.Request(hostOnly), 1) << "a URL without a path";
    EXPECT_EQ(client.Request("ftp://127.0.0.1/file"), 1);
    EXPECT_EQ(client.Request(server.base()), 200) << "the root";
    EXPECT_EQ(client.Text, "root");
    client.Clear();
    // The scheme in any case, the port taken from the URL.
    EXPECT_EQ(client.Request("HTTP://" + server.base().substr(7)), 200);

    // Set by hand to look like a transfer in progress. The call must be turned down before it
    // reaches the network: the server has seen just the two successful requests above, and the
    // count stays at 2.
    client.Busy = true;
    EXPECT_EQ(client.Request(server.base()), 1);
    EXPECT_TRUE(server.requests().size() == 2);
    client.Busy = false;

    quint16 closedPort = 0;
    {
        // The inner scope ends the server but keeps its port number, which gives an address where
        // the connection is refused.
        LoopbackHttpServer gone;
        closedPort = gone.port();
    }
    EXPECT_EQ(client.Request("http://127.0.0.1:" + std::to_string(closedPort) + "/x"), 1);
    EXPECT_TRUE(client.LastReason.contains(QStringLiteral("拒否"))) << client.LastReason.toStdString();
}

TEST_F(HttpClient, NoProgressForTimeoutMsFailsAndLeavesTheFile)
{
    server.route("/held", make(Route::Hold, "first bytes"));
    client.ToFile = true;
    client.FileName = target;
    // The wait is for progress, not for the whole transfer; 300 ms keeps the test short. Some
    // bytes may already have arrived by then, yet they must not reach the target.
    client.TimeoutMs = 300;
    EXPECT_EQ(client.Request(server.base() + "held"), 1);
    EXPECT_TRUE(client.LastReason.contains(QStringLiteral("タイムアウト"))) << client.LastReason.toStdString();
    EXPECT_EQ(readAll(target), "OLD LIST");
    EXPECT_EQ(filesInDir(), QStringList{QStringLiteral("userlist.usr")});
}

// No server holds a transfer for ever: a total deadline, a size limit by
// kind, in text and in file mode, and nothing left behind.
TEST_F(HttpClient, DeadlineAndSizeLimitEndEveryTransfer)
{
    Route trickle = make(Route::Trickle, "");
    server.route("/trickle", trickle);
    Route big = make(Route::Stream, "");
    // Five times the limit of 1000 used in the rows below.
    big.streamBytes = 5000;
    server.route("/big", big);
    // No length is announced here, so the excess can be noticed only by counting the bytes as they
    // arrive.
    server.route("/big-open-end", make(Route::NoLength, QByteArray(3000, 'z')));
    struct {
        const char* path;
        int deadlineMs;
        std::int64_t maxBytes;
        const char* reason;
    } rows[] = {
        {"trickle", 400, 0, "時間がかかりすぎる"},
        {"big", 0, 1000, "大きすぎる"},
        {"big-open-end", 0, 1000, "大きすぎる"},
    };
    for (const auto& row : rows) {
        for (bool toFile : {false, true}) {
            SCOPED_TRACE(std::string(row.path) + (toFile ? " (file)" : " (text)"));
            client.Clear();
            client.ToFile = toFile;
            client.FileName = target;
            client.DeadlineMs = row.deadlineMs;
            client.MaxBytes = row.maxBytes;
            EXPECT_EQ(client.Request(server.base() + row.path), 1);
            EXPECT_TRUE(client.LastReason.contains(QString::fromUtf8(row.reason))) << client.LastReason.toStdString();
            EXPECT_FALSE(client.Busy);
            EXPECT_EQ(CloseBlocked, 0);
            EXPECT_TRUE(client.Text.empty());
            EXPECT_EQ(readAll(target), "OLD LIST");
            EXPECT_EQ(filesInDir(), QStringList{QStringLiteral("userlist.usr")});
        }
    }
    // With 0 the limits of Kind apply again. Left at 1000, MaxBytes would also refuse the list at
    // the end of this test.
    client.DeadlineMs = 0;
    client.MaxBytes = 0;

    // The limits by kind: a page is smaller and quicker than a list, a list
    // than a program file.
    const HttpLimits page = HttpLimitsOf(HttpKind::Page), list = HttpLimitsOf(HttpKind::List),
                     file = HttpLimitsOf(HttpKind::File);
    EXPECT_LT(page.maxBytes, list.maxBytes);
    EXPECT_LT(list.maxBytes, file.maxBytes);
    EXPECT_LT(page.deadlineMs, list.deadlineMs);
    EXPECT_LT(list.deadlineMs, file.deadlineMs);
    // A text body past a page's limit is refused; the same as a list is taken.
    big.streamBytes = page.maxBytes + 1;
    server.route("/big", big);
    client.Clear();
    EXPECT_EQ(client.Request(server.base() + "big"), 1);
    EXPECT_TRUE(client.Text.empty());
    client.Clear();
    // Kind is the only thing that changes between the refused request and this one, so the larger
    // limit must be the cause of the success.
    client.Kind = HttpKind::List;
    EXPECT_EQ(client.Request(server.base() + "big"), 200);
    EXPECT_EQ(client.Text.size(), static_cast<std::size_t>(page.maxBytes + 1));
}

// The operator (or the end of the program) cancels: at once, without a box.
TEST_F(HttpClient, CancelEndsTheTransferWithoutABox)
{
    server.route("/trickle", make(Route::Trickle, ""));
    testsupport::BoxAnswerer boxes;
    // Boxes are allowed here on purpose; otherwise their absence at the end would prove nothing
    // about cancelling.
    client.Silent = false;
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "every transfer" : "this transfer");
        client.Clear();
        client.ToFile = true;
        client.FileName = target;
        bool asked = false;
        client.OnProgress = [&](std::int64_t done, std::int64_t) {
            // Waits for three bytes so that the transfer is truly under way, and asks once even
            // though progress goes on being reported.
            if (done >= 3 && !asked) {
                asked = true;
                // The zero timer moves the cancel out of the progress callback and into the event
                // loop, where a click by the operator would arrive too.
                QTimer::singleShot(0, [&, all] { all ? CancelAllTransfers() : client.Cancel(); });
            }
        };
        EXPECT_EQ(client.Request(server.base() + "trickle"), 1);
        EXPECT_TRUE(client.Cancelled);
        EXPECT_EQ(client.LastReason, QStringLiteral("中止しました"));
        EXPECT_EQ(CloseBlocked, 0);
        EXPECT_EQ(readAll(target), "OLD LIST");
        EXPECT_EQ(filesInDir(), QStringList{QStringLiteral("userlist.usr")});
    }
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    // A cancel with nothing running changes nothing.
    client.Cancel();
    CancelAllTransfers();
    // The idle cancels above must not be remembered: the next request has to run to its end and
    // report no cancel.
    client.Clear();
    server.route("/page", make(Route::Length, "after"));
    EXPECT_EQ(client.Request(server.base() + "page"), 200);
    EXPECT_FALSE(client.Cancelled);
}

TEST_F(HttpClient, PostsTheBodyAndSendsTheUserAgent)
{
    Route echo;
    echo.echo = true;
    server.route("/cgi-bin/usdwnldr.cgi", echo);
    // The value contains "&" and "=", which would otherwise start a new field. UrlEncode turns
    // "jr1abc&x=1" into "jr1abc%26x%3d1", and the echoed text shows that Request sends the body on
    // without encoding it again.
    const std::string body = "mode=downloader&sever=zyx4&idCallx=" + UrlEncode("jr1abc&x=1");
    EXPECT_EQ(client.Request(server.base() + "cgi-bin/usdwnldr.cgi", body), 200);
    EXPECT_EQ(client.Text, body);
    const auto seen = server.requests().back();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.headers.value("user-agent"), httpOptions().AppTitle.toUtf8());

    // Slot 0 takes a password longer than 10 characters as its User-Agent.
    struct {
        int slot;
        std::string password;
        QByteArray agent;
    } rows[] = {
        {0, "Mozilla/5.0 (X11)", "Mozilla/5.0 (X11)"},
        {0, "short", httpOptions().AppTitle.toUtf8()},
        {1, "Mozilla/5.0 (X11)", httpOptions().AppTitle.toUtf8()},
    };
    for (const auto& row : rows) {
        HttpDownload c(row.slot);
        c.Silent = true;
        c.Password = row.password;
        // Leaving out the body makes the request a GET, also on a route that was posted to before.
        EXPECT_EQ(c.Request(server.base() + "cgi-bin/usdwnldr.cgi"), 200);
        EXPECT_EQ(server.requests().back().headers.value("user-agent"), row.agent);
        EXPECT_EQ(server.requests().back().method, "GET");
    }
}

TEST_F(HttpClient, CredentialsFromThreeCharactersAndNeverKept)
{
    Route login = make(Route::Length, "welcome");
    login.user = "jr1abc";
    login.password = "pass";
    server.route("/member/userlist.cgi", login);
    const std::string url = server.base() + "member/userlist.cgi";
    struct {
        std::string user, password;
        int result;
    } rows[] = {
        {"jr1abc", "pass", 200},
        {"jr1abc", "wrong", 401}, // after a right one: nothing cached
        {"jr1abc", "pass", 200},
        {"", "", 401},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.password);
        client.Clear();
        client.UserName = row.user;
        client.Password = row.password;
        EXPECT_EQ(client.Request(url), row.result);
    }
    // Two characters are no user name: nothing is sent.
    Route shortUser = login;
    // The route would accept "ab", so sending the pair would give 200; the 401 shows that it was
    // held back.
    shortUser.user = "ab";
    server.route("/member/short", shortUser);
    client.Clear();
    client.UserName = "ab";
    client.Password = "pass";
    EXPECT_EQ(client.Request(server.base() + "member/short"), 401);
}

TEST_F(HttpClient, RedirectsUpToTenAndCredentialsOnlyToTheFirstHost)
{
    // Builds a chain in which each path leads to the next. From /hop0 to /hop10 there are ten
    // redirects, so a page at /hop10 is just within reach.
    for (int i = 0; i < 12; ++i) {
        server.route("/hop" + QByteArray::number(i), redirectTo("/hop" + QByteArray::number(i + 1)));
    }
    server.route("/hop10", make(Route::Length, "arrived"));
    EXPECT_EQ(client.Request(server.base() + "hop0"), 200);
    EXPECT_EQ(client.Text, "arrived");
    client.Clear();
    // Now /hop10 redirects as well, and reaching /hop11 would take an eleventh step. The request
    // ends with 1 instead of handing back the 302.
    server.route("/hop10", redirectTo("/hop11"));
    EXPECT_EQ(client.Request(server.base() + "hop0"), 1) << "eleven hops";

    // A POST answered with 303 goes on as a GET.
    server.route("/form", redirectTo("/done", 303));
    server.route("/done", make(Route::Length, "thanks"));
    client.Clear();
    EXPECT_EQ(client.Request(server.base() + "form", std::string("a=1")), 200);
    EXPECT_EQ(server.requests().back().method, "GET");

    LoopbackHttpServer other;
    Route login = make(Route::Length, "secret data");
    login.user = "jr1abc";
    login.password = "pass";
    // The second server would accept this very login. A 401 therefore means that the redirect
    // arrived there without it, and the header check below confirms that nothing was sent.
    other.route("/member/", login);
    server.route("/member/", login);
    server.route("/away", redirectTo(QByteArray::fromStdString(other.base()) + "member/"));
    client.Clear();
    client.UserName = "jr1abc";
    client.Password = "pass";
    EXPECT_EQ(client.Request(server.base() + "away"), 401);
    EXPECT_FALSE(other.requests().back().headers.contains("authorization"));
}

// Making certificates is slow compared with a request, so both are made once and shared by the
// tests of this suite. The pointers are static because the suite's setup runs before a fixture
// object exists.
class HttpsClient : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        good = new testsupport::TestCertificate(testsupport::TestCertificate::make(
            dir->path(), QStringLiteral("good"), QStringLiteral("IP:127.0.0.1,DNS:localhost")));
        wrongName = new testsupport::TestCertificate(testsupport::TestCertificate::make(
            dir->path(), QStringLiteral("wrong"), QStringLiteral("DNS:elsewhere.test")));
        // The trusted authorities: both certificates, so that only the name differs.
        QFile ca(dir->filePath(QStringLiteral("ca.pem")));
        ca.open(QIODevice::WriteOnly);
        // PEM files can be joined end to end. The file is flushed when ca goes out of scope,
        // before the first test reads it.
        ca.write(readAll(good->certFile) + readAll(wrongName->certFile));
    }
    static void TearDownTestSuite()
    {
        delete good;
        delete wrongName;
        delete dir;
    }
    // The options are shared by the whole program, so a list of authorities left here would carry
    // over into later tests.
    void TearDown() override { httpOptions().CaFile.clear(); }

    static inline QTemporaryDir* dir = nullptr;
    static inline testsupport::TestCertificate* good = nullptr;
    static inline testsupport::TestCertificate* wrongName = nullptr;
};

TEST_F(HttpsClient, TrustsOnlyTheGivenAuthoritiesAndNamesTheReason)
{
    // Without the certificate the rows below would fail for a reason that has nothing to do with
    // the client, so the test stops here.
    ASSERT_TRUE(QFile::exists(good->certFile));
    // The servers given a certificate speak TLS; the third gets none and serves as the plain http
    // target.
    LoopbackHttpServer tlsGood(good), tlsWrong(wrongName), plain;
    for (auto* s : {&tlsGood, &tlsWrong})
        s->route("/zyx/index.html", make(Route::Length, "secure page"));
    const QString ca = dir->filePath(QStringLiteral("ca.pem"));
    struct {
        const char* name;
        LoopbackHttpServer* server;
        QString caFile;
        int result;
        const char* reason;
    } rows[] = {
        {"trusted", &tlsGood, ca, 200, ""},
        {"unknown authority", &tlsGood, QString(), 1, "証明書が信頼できません"},
        {"name mismatch", &tlsWrong, ca, 1, "名前が接続先と一致しません"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        httpOptions().CaFile = row.caFile;
        HttpDownload c(0);
        c.Silent = true;
        EXPECT_EQ(c.Request(row.server->base() + "zyx/index.html"), row.result);
        if (row.result == 200) {
            EXPECT_EQ(c.Text, "secure page");
        } else {
            // The reason stands at the end of the message, after the general text and the URL.
            EXPECT_TRUE(c.LastMessage.endsWith(QString::fromUtf8(row.reason))) << c.LastMessage.toStdString();
        }
    }

    // Never from https down to http.
    httpOptions().CaFile = ca;
    plain.route("/zyx/index.html", make(Route::Length, "plain page"));
    tlsGood.route("/down", redirectTo(QByteArray::fromStdString(plain.base()) + "zyx/index.html", 301));
    HttpDownload c(0);
    c.Silent = true;
    EXPECT_EQ(c.Request(tlsGood.base() + "down"), 1);
    // An empty list shows that the redirect was refused before the plain server was contacted, not
    // after it had answered.
    EXPECT_TRUE(plain.requests().empty());
}

// openssl's own server, whose pages end where the connection ends: the
// body is whole when the TLS connection closes.
TEST_F(HttpsClient, ABodyEndedByTheClosedConnection)
{
    QTemporaryDir www;
    QByteArray page;
    // The lines are numbered so that a lost, repeated or swapped piece shows in the comparison. At
    // 200000 bytes or more the page takes many reads, and a client that stops too early is
    // noticed.
    for (int i = 0; page.size() < 200000; ++i)
        page += "line " + QByteArray::number(i) + " of the page\n";
    {
        QFile f(www.filePath(QStringLiteral("page.html")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(page);
    }
    quint16 port = 0;
    {
        // Port 0 lets the system choose a free port. The probe closes at the end of the scope,
        // since openssl could not listen on the port while it is held.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QProcess openssl;
    // With -WWW openssl serves files relative to its working directory, so /page.html is the file
    // written above.
    openssl.setWorkingDirectory(www.path());
    // Both output streams are read as one, so it does not matter on which of them the ready line
    // appears.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("s_server"), QStringLiteral("-WWW"), QStringLiteral("-accept"),
                   QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-cert"), good->certFile,
                   QStringLiteral("-key"), good->keyFile});
    ASSERT_TRUE(openssl.waitForStarted(10000));
    QByteArray said;
    // The output may come in pieces, so it is collected until "ACCEPT" is complete. Connecting
    // earlier could meet a port that nobody listens on yet. A wait of 10 seconds without output
    // ends the loop, and the assertion then prints what was said.
    while (!said.contains("ACCEPT") && openssl.waitForReadyRead(10000))
        said += openssl.readAll();
    ASSERT_TRUE(said.contains("ACCEPT")) << said.toStdString();
    httpOptions().CaFile = dir->filePath(QStringLiteral("ca.pem"));
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("page.html"));
    for (bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "file" : "text");
        HttpDownload c(0);
        c.Silent = true;
        c.ToFile = toFile;
        c.FileName = file;
        EXPECT_EQ(c.Request("https://127.0.0.1:" + std::to_string(port) + "/page.html"), 200)
            << c.LastReason.toStdString();
        if (toFile) {
            EXPECT_EQ(readAll(file), page);
        } else {
            EXPECT_EQ(QByteArray::fromStdString(c.Text), page);
        }
    }
    // The server runs until it is stopped. Waiting for its end comes before the QProcess object
    // and the served folder are destroyed.
    openssl.kill();
    openssl.waitForFinished(10000);
}

TEST(HttpText, SjisAndEucAgreeWithIconv)
{
    int compared = 0;
    // Walks the two-byte codes with leads 0x81 to 0x9F and 0xE0 to 0xEA, and compares both
    // directions with iconv as an independent reference.
    for (int lead = 0x81; lead <= 0xEA; ++lead) {
        if (lead > 0x9F && lead < 0xE0)
            continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            // Lead 0x82 and trail 0xA0 make 0x82A0. The combined code serves the range check below
            // and names the character in a failure.
            const int code = lead << 8 | trail;
            if (trail == 0x7F || (code >= 0x8790 && code <= 0x879C))
                continue;
            const std::string sjis{static_cast<char>(lead), static_cast<char>(trail)};
            // What iconv cannot place is no character of the code page.
            bool ok = true;
            const std::string utf8 = cp932::toUtf8(sjis, &ok);
            if (!ok)
                continue;
            // Static, so the converter is opened once and not again for each of the thousands of
            // codes.
            static iconv_t toEuc = iconv_open("EUC-JP-MS", "CP932");
            char in[2] = {sjis[0], sjis[1]};
            char out[8];
            char* src = in;
            char* dst = out;
            std::size_t srcLeft = 2, dstLeft = sizeof out;
            // iconv advances src and dst as it works, so the length of the result is dst - out.
            // Codes without an EUC form return -1 and are passed over.
            if (iconv(toEuc, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1))
                continue;
            const std::string euc(out, static_cast<std::size_t>(dst - out));
            ASSERT_EQ(SjisToEuc(sjis), euc) << std::hex << code;
            ASSERT_EQ(EucToSjis(euc), sjis) << std::hex << code;
            ++compared;
        }
    }
    // The many ways to skip a code could leave nothing to compare. This lower bound also fails the
    // test if the converter could not be opened, since iconv then refuses each code.
    EXPECT_GT(compared, 6900);
}

TEST(HttpText, BrokenAndForeignBytes)
{
    struct {
        const char* name;
        std::string in, out;
        // Holding the function in the row lets one table cover both directions.
        std::string (*fn)(std::string_view);
    } rows[] = {
        {"ascii and half-width kana", "A1 \xB1\xDF", "A1 \x8E\xB1\x8E\xDF", &SjisToEuc},
        {"lone lead at the end", "A\x82", "A?", &SjisToEuc},
        {"lead with a bad trail",
         "\x82\x20"
         "B",
         "? B", &SjisToEuc},
        {"user rows past 94", "\xF0\x40\xFC\xFC", "??", &SjisToEuc},
        {"kana back", "\x8E\xB1Z", "\xB1Z", &EucToSjis},
        {"lone lead", "Z\xA4", "Z?", &EucToSjis},
        {"lead with ascii after it",
         "\xA4"
         "A",
         "?A", &EucToSjis},
        {"JIS X 0212",
         "\x8F\xB0\xA1"
         "x",
         "?x", &EucToSjis},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.fn(row.in), row.out) << row.name;
}

TEST(HttpText, UrlEncodeEveryByte)
{
    const std::string keep = "!$'()*-._@";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const std::string got = UrlEncode(std::string(1, c));
        // isalnum gets the int b, which stays within 0 to 255; the char c may be negative for
        // bytes from 0x80 up, which isalnum does not allow.
        if (std::isalnum(b) || keep.find(c) != std::string::npos) {
            EXPECT_EQ(got, std::string(1, c)) << b;
        } else if (b == ' ') {
            EXPECT_EQ(got, "+");
        } else {
            char hex[4];
            // Two lower-case digits with a leading zero: byte 10 becomes "%0a". The buffer of four
            // holds the percent sign, both digits and the terminator.
            std::snprintf(hex, sizeof hex, "%%%.2x", b);
            EXPECT_EQ(got, hex) << b;
        }
    }
    EXPECT_EQ(UrlEncode("a b&c"), "a+b%26c");
    // The encoding works on bytes, not characters, so one kana of two bytes gives two escapes.
    EXPECT_EQ(UrlEncode(cp932::fromUtf8("あ")), "%82%a0");
}

TEST(HttpText, Utf8ToAnsiKeepsWhatIsValid)
{
    const auto sj = [](const char* u) { return cp932::fromUtf8(u); };
    struct {
        const char* name;
        std::string in, out;
    } rows[] = {
        {"plain", "JA1ABC", "JA1ABC"},
        {"japanese", "東京都三鷹市", sj("東京都三鷹市")},
        {"one bad byte",
         "a\xFF"
         "b",
         "a?b"},
        {"cut at the end", "x\xE6\x97", "x??"},
        {"four bytes",
         "\xF0\xA0\xAE\xB7"
         "z",
         "?z"},
        {"overlong", "\xC0\xAF", "??"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"not in the code page",
         "\xED\x95\x9C"
         "k",
         "?k"},
        {"stray continuation",
         "\x80"
         "日",
         "?" + sj("日")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Utf8ToAnsi(row.in), row.out) << row.name;
}

TEST(CloseBlock, CountsOverlappingUsers)
{
    // The count is shared by the whole program, so the numbers below hold only if earlier tests
    // have brought it back to 0.
    ASSERT_EQ(CloseBlocked, 0);
    {
        CloseBlockGuard a;
        {
            CloseBlockGuard b;
            EXPECT_EQ(CloseBlocked, 2);
        }
        EXPECT_EQ(CloseBlocked, 1) << "the first to end leaves the other's block";
        a.Release();
        // A second Release on the same guard must not count down again, nor may the destructor
        // after it; otherwise the count would fall below 0 or remove somebody else's block.
        a.Release();
        EXPECT_EQ(CloseBlocked, 0);
    }
    EXPECT_EQ(CloseBlocked, 0);
}

} // namespace
