// The user-list service: its rules as tables, and the window against a
// loopback server that keeps the list behind Basic authentication.
#include "TestLinkHost.h"
#include "online/HttpText.h"
#include "online/UserListService.h"
#include "online/UserListServiceRules.h"
#include "platform/MessageBox.h"
#include "platform/text/Cp932.h"
#include "support/LoopbackHttp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace nubrix;
using testsupport::LoopbackHttpServer;
using testsupport::Route;

namespace {

// Checks the list service's text and date rules, then drives its window through whole downloads
// and entries. Opening the window fetches a page date and compares it with the host's list title;
// a click then posts the callsign, reads a path from the answer, and fetches the list with the
// login before the old file is replaced. The window tests share one fixture of server, host,
// message box recorder and temporary folder. Routes and host values have to be set before the
// window is opened, since opening already reads them.
std::string sj(const std::string& utf8) { return cp932::fromUtf8(utf8); }
std::string u8(const std::string& cp932) { return cp932::toUtf8(cp932); }
// The server's pages are in EUC-JP, reached by way of CP932.
QByteArray euc(const char* utf8) { return QByteArray::fromStdString(SjisToEuc(cp932::fromUtf8(utf8))); }

TEST(UserListRules, VersionDates)
{
    // The current title may have words around its date, or no date at all, which shows as ？. With
    // mirror set the date is read after the NUBRIX_ mark, so the 2020 in front of it is passed
    // over.
    struct {
        const char* current;
        const char* page;
        bool mirror;
        bool newer;
        const char* text;
    } rows[] = {
        {"2025/12/28", "<p>更新 2026/01/16 版</p>", false, true,
         "新しいユーザーリストがダウンロードできます。\r\r現在（2025/12/28版）→（2026/01/16版）"},
        {"ユーザーリスト 2026/01/16", "2026/01/16", false, false,
         "現在使用中のユーザーリストは最新版なので、\r\rダウンロードする必要はありません。"},
        {"", "x 2026/01/16", false, true,
         "新しいユーザーリストがダウンロードできます。\r\r現在（？版）→（2026/01/16版）"},
        // December 31 of one year stays below January 1 of the next.
        {"2025/12/31", "2026/01/01", false, true,
         "新しいユーザーリストがダウンロードできます。\r\r現在（2025/12/31版）→（2026/01/01版）"},
        {"2025/12/28", "2020 list\r\nNUBRIX_2026/02/01", true, true,
         "新しいユーザーリストがダウンロードできます。\r\r現在（2025/12/28版）→（2026/02/01版）"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.page);
        const auto date = PageDateText(sj(r.page), r.mirror);
        ASSERT_TRUE(date.has_value());
        const VersionCheck v = CheckListVersion(sj(r.current), *date);
        EXPECT_EQ(v.Newer, r.newer);
        EXPECT_EQ(u8(v.StatusText), r.text);
    }
    EXPECT_FALSE(PageDateText("2026/01/16 without the mark", true).has_value());
    // The sum is 2026047: the year times 1000, 31 for January, and the day. It serves to order
    // dates, not to count the days between them.
    EXPECT_EQ(ListDateValue("2026/01/16"), 2026 * 1000 + 31 + 16);
}

TEST(UserListRules, ServerAnswers)
{
    // A path counts only when <BR> closes it; cut short, it gives NoPath rather than a guess at
    // the rest. An answer with neither Mess: nor EditOk= is Nothing, and a <BR> inside a message
    // becomes a carriage return.
    struct {
        const char* answer;
        DownloadAnswer::Kind kind;
        const char* text;
    } rows[] = {
        {"<P>Mess:パスワードが違います<BR>もう一度</P>", DownloadAnswer::Message, "パスワードが違います\rもう一度"},
        {"EditOk=dl/abc123/<BR>", DownloadAnswer::Path, "dl/abc123/"},
        {"EditOk=dl/abc123/", DownloadAnswer::NoPath, ""},
        {"<html>maintenance</html>", DownloadAnswer::Nothing, ""},
    };
    for (const auto& r : rows) {
        const DownloadAnswer a = ParseDownloadAnswer(sj(r.answer));
        EXPECT_EQ(a.kind, r.kind) << r.answer;
        EXPECT_EQ(u8(a.Text), r.text) << r.answer;
    }
    // The address is kept up to its fourth slash, which is the first folder below the host. A port
    // makes no difference, and on the mirror that folder is u, not dl.
    struct {
        const char* url;
        const char* cut;
    } urls[] = {
        {"https://www.example.jp/dl/abc/userlist.usr", "https://www.example.jp/dl/"},
        {"http://127.0.0.1:8080/dl/abc/userlist.usr", "http://127.0.0.1:8080/dl/"},
        {"https://mirror.example.org/u/dl/abc/userlist.usr", "https://mirror.example.org/u/"},
    };
    for (const auto& u : urls)
        EXPECT_EQ(LoginCheckUrl(u.url), u.cut);
    EXPECT_EQ(StripTags("<b>a</b>b<i>c"), "abc");
    // A '>' outside a tag is dropped, but the text on both sides stays.
    EXPECT_EQ(StripTags("x>y<z>w"), "xyw");

    const StatusPage s =
        ParseStatusPage(sj("<html><P>JA1ABC 登録済み<BR>秘密の質問：好きな花<BR>秘密の回答：桜<BR></P>"));
    EXPECT_EQ(u8(s.Text), "JA1ABC 登録済み\r秘密の質問：好きな花\r秘密の回答：桜\r");
    EXPECT_EQ(u8(s.SecretQuestion), "好きな花");
    EXPECT_EQ(u8(s.SecretAnswer), "桜");
    // The body tags match in either case. <BR> and </TD> each end a line while <TD> just vanishes,
    // so the two cells come out as a and b on separate lines.
    EXPECT_EQ(u8(EntryAnswerText(sj("<html><head></head>\r\n<BODY>登録<BR>しました<TD>a</TD><TD>b</body>"))),
              "登録\rしましたa\rb");
    EXPECT_EQ(EntryAnswerText(sj("<BODY>too early")), "") << "found before character 11";
}

TEST(UserListRules, OwnEntryChecks)
{
    // A null text means the entry is accepted. Lengths are bytes in CP932: six kanji make exactly
    // 12, and the added A makes 13. With no code the remarks must hold a locator, and the four
    // characters of PM95 are not enough.
    struct {
        const char* name;
        const char* code;
        const char* remarks;
        const char* text;
    } rows[] = {
        {"山田①", "1005", "", "①\r\r環境依存文字は文字が化けてしまいますので、ホームページから登録してください。"},
        {"髙橋", "1005", "", "髙橋\r\r環境依存文字は文字が化けてしまいますので、ホームページから登録してください。"},
        {"", "1005", "", "お名前を登録してください。姓だけでもOKです。\r\rハンドルネームだけではNG"},
        {"山田太郎花子", "1005", "", nullptr}, // 12 bytes
        {"山田太郎花子A", "1005", "", "氏名は12バイトまでです。"},
        {"山田", "", "PM95",
         "ご自分のQTH情報を登録したくない場合は、\r\rRemarks２にグリッドロケーターやコメントを記入してください"},
        {"山田", "", "PM95UQ comment", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto refusal = CheckOwnEntry(sj(r.name), sj(r.code), sj(r.remarks));
        if (!r.text) {
            EXPECT_FALSE(refusal.has_value());
            continue;
        }
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(u8(refusal->Text), r.text);
    }
    // The values are percent-encoded from EUC-JP, so 山 is %bb%b3. The & and = inside them must be
    // encoded too, or they would split the form into other fields.
    EXPECT_EQ(EntryBody("1005", sj("山田&co"), sj("三鷹市"), "a=b"),
              "mode=addUser&code=1005&name=%bb%b3%c5%c4%26co&qth=%bb%b0%c2%eb%bb%d4&rmks=a%3db");
    EXPECT_EQ(DownloadAuthBody(true, "jr1abc&x"), "mode=downloader&sever=qxj5&idCallx=jr1abc%26x");
    // r = (ticks / 3) % 10 truncating: 0-4 and 9 the main server.
    struct {
        std::int32_t ticks;
        bool main;
    } ticks[] = {{0, true}, {14, true}, {15, false}, {27, true}, {-3, false}};
    // 14 / 3 is 4 and stays on the main server, 15 / 3 is 5 and does not. For -3 the remainder is
    // -1, as C++ keeps the sign, and that is not main either.
    for (const auto& t : ticks)
        EXPECT_EQ(MainServerByTick(t.ticks), t.main) << t.ticks;
}

// By default the host holds a list of 2025/12/28 and the main page offers 2026/01/16, so a newer
// list is waiting. A test changes the one route or value it is about.
class UserListServiceWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        host.hosts.WebBaseUrl = server.base();
        host.hosts.Mirror = server.base() + "mirror/";
        host.listOpen = true;
        host.listTitle = "2025/12/28";
        host.listPath = dir.filePath(QStringLiteral("userlist.usr"));
        host.folder = dir.path();
        host.values["LGets/Call"] = "jr1abc";
        host.values["LGets/Pass"] = "secret";
        QFile old(host.listPath);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("OLD LIST");
        old.close();
        server.route("/zvkuser.html", page("<html>ユーザーリスト 2026/01/16 版</html>"));
        // The mirror carries the old date, so a newer list can come from the main page alone.
        server.route("/mirror/pwduser2/xx.txt", page("NUBRIX_2025/12/28"));
        server.route("/cgi-bin/usdwnldr.cgi", page("<P>EditOk=dl/abc/<BR></P>"));
        // This is the folder LoginCheckUrl cuts from the list's address, behind the same login as
        // the list.
        server.route("/dl/", members("ok"));
        list = "2026/01/16\r\nJA1ABC\t1005\t山田\r\n";
        server.route("/dl/abc/userlist.usr", members(list));
        // The head must stay: EntryAnswerText ignores a BODY that comes too early.
        server.route("/member/adduser.cgi", members(euc("<html><head></head><BODY>登録しました<BR>JA1ABC</BODY>")));
    }
    static Route page(const char* utf8)
    {
        Route r;
        r.body = euc(utf8);
        return r;
    }
    static Route members(const QByteArray& body)
    {
        Route r;
        r.body = body;
        // Must equal LGets/Call and LGets/Pass in the host, or every login fails.
        r.user = "jr1abc";
        r.password = "secret";
        return r;
    }
    // Shows the window on the main server and waits for its version check.
    void open(UserListService& w)
    {
        // Tick 0 picks the main server; it has to be set before show.
        w.TickCount = [] { return 0; };
        w.show();
        // The count bounds the wait, so a window that gets no answer fails the expectations
        // instead of hanging the test.
        for (int i = 0; i < 1000 && !(w.HttpClient && !w.StatusText.empty()); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QByteArray listFile() const
    {
        QFile f(host.listPath);
        // A missing file reads as empty, which equals neither the old list nor the new one, so a
        // lost list is noticed.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    LoopbackHttpServer server;
    onlinetest::TestLinkHost host;
    onlinetest::BoxAnswerer boxes;
    QByteArray list;
};

TEST_F(UserListServiceWindow, DownloadsANewerListBehindItsLogin)
{
    UserListService w(host);
    open(w);
    EXPECT_TRUE(w.Check2->isChecked());
    EXPECT_TRUE(w.NewerAvailable);
    // Opening leaves 1 and a finished download makes it 3; after a cut one it is still 1.
    EXPECT_EQ(w.ResultFlags, 1);
    // The rules write carriage returns, the label shows them as newlines.
    EXPECT_EQ(w.Label1->text(),
              QStringLiteral("新しいユーザーリストがダウンロードできます。\n\n現在（2025/12/28版）→（2026/01/16版）"));
    // The click returns when the download is over, so the file can be checked on the next line.
    w.Speed1Click();
    EXPECT_EQ(listFile(), list);
    EXPECT_EQ(host.closes, 1);
    EXPECT_EQ(host.listPath, dir.filePath(QStringLiteral("userlist.usr")));
    EXPECT_EQ(w.ResultFlags, 3);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    // The callsign and password are kept, the password coded.
    EXPECT_EQ(host.values["LGets/Call"], "jr1abc");
    const auto posts = server.requests();
    const auto auth = std::find_if(posts.begin(), posts.end(), [](const auto& r) { return r.method == "POST"; });
    ASSERT_NE(auth, posts.end());
    EXPECT_EQ(auth->body, "mode=downloader&sever=zyx4&idCallx=jr1abc");
}

TEST_F(UserListServiceWindow, ACutDownloadOrAWrongPasswordKeepsTheOldList)
{
    // The login is accepted and the transfer then breaks off within the body.
    Route cut = members(list);
    cut.mode = Route::Cut;
    server.route("/dl/abc/userlist.usr", cut);
    UserListService w(host);
    open(w);
    w.Speed1Click();
    EXPECT_EQ(listFile(), "OLD LIST");
    // The host is not asked to close its list until the new one has arrived whole.
    EXPECT_EQ(host.closes, 0);
    EXPECT_EQ(w.Label1->text(), QStringLiteral("ダウンロードできませんでした。"));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.ResultFlags, 1);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("アクセスできません！"))) << boxes.texts[0].toStdString();
    // Nothing of the partial download is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("userlist.usr")});

    w.Edit2->setText(QStringLiteral("wrong"));
    boxes.texts.clear();
    w.Speed1Click();
    EXPECT_EQ(w.Label1->text(), QStringLiteral("ログインできません！\n\nパスワード または コールサインが違います。"));
    EXPECT_EQ(listFile(), "OLD LIST");
    w.Edit2->setText(QStringLiteral("secret"));
    w.close();
}

// A download that ends early, by the server's answer or by the operator,
// leaves the box with its status, never with the fetching text.
TEST_F(UserListServiceWindow, AnEndedDownloadShowsTheStatusAgain)
{
    const QString status =
        QStringLiteral("新しいユーザーリストがダウンロードできます。\n\n現在（2025/12/28版）→（2026/01/16版）");
    // A path without its <BR> brings a box, while an unknown answer and an empty folder choice end
    // quietly.
    struct {
        const char* name;
        const char* answer;
        int boxes;
    } rows[] = {
        {"no path", "<P>EditOk=dl/abc/</P>", 1},
        {"no answer", "<html>maintenance</html>", 0},
        {"folder not chosen", "<P>EditOk=dl/abc/<BR></P>", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.route("/cgi-bin/usdwnldr.cgi", page(row.answer));
        host.folder = std::string(row.name) == "folder not chosen" ? QString() : dir.path();
        boxes.texts.clear();
        UserListService w(host);
        open(w);
        w.Speed1Click();
        EXPECT_EQ(boxes.texts.size(), row.boxes);
        if (row.boxes) {
            EXPECT_EQ(boxes.texts[0], QStringLiteral("ダウンロードできません"));
        }
        EXPECT_EQ(w.Label1->text(), status);
        EXPECT_TRUE(w.Speed1->isEnabled());
        EXPECT_EQ(listFile(), "OLD LIST");
        w.close();
    }
}

TEST_F(UserListServiceWindow, SameDateAsksBeforeDownloading)
{
    host.listTitle = "2026/01/16";
    UserListService w(host);
    open(w);
    EXPECT_FALSE(w.NewerAvailable);
    // The answer for the one box expected; No has to leave the file alone.
    boxes.plan = {QMessageBox::No};
    w.Speed1Click();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0],
              QStringLiteral("現在使用中のユーザーリストは最新版なので、\n\nダウンロードする必要はありません。\n\nかま"
                             "わずダウンロードしますか？"));
    EXPECT_EQ(listFile(), "OLD LIST");
    w.close();
}

TEST_F(UserListServiceWindow, OwnEntryPostsEncodedFieldsOrRefusesBeforeAnyRequest)
{
    host.input = {true, "JR1ABC", "1005", sj("三鷹市"), sj("山田&太郎"), "", sj("よろしく お願いします")};
    UserListService w(host);
    open(w);
    // Drops the requests made by opening, so what follows comes from the click.
    server.clearRequests();
    w.N5Click();
    const auto seen = server.requests();
    ASSERT_FALSE(seen.empty());
    const auto& post = seen.back();
    EXPECT_EQ(post.target, "/member/adduser.cgi");
    QUrlQuery form(QString::fromLatin1(post.body));
    auto field = [&](const char* k) {
        // The value is taken still encoded because Qt would decode it as UTF-8, and these bytes
        // are EUC-JP. Plus signs become spaces first, so that an encoded plus stays a plus.
        const QByteArray raw = QByteArray::fromPercentEncoding(
            form.queryItemValue(QString::fromLatin1(k), QUrl::FullyEncoded).toLatin1().replace('+', ' '));
        return u8(EucToSjis(raw.toStdString()));
    };
    EXPECT_EQ(field("mode"), "addUser");
    EXPECT_EQ(field("code"), "1005");
    EXPECT_EQ(field("name"), "山田&太郎");
    EXPECT_EQ(field("qth"), "三鷹市");
    EXPECT_EQ(field("rmks"), "よろしく お願いします");
    EXPECT_EQ(w.Label1->text(), QStringLiteral("登録しました\nJA1ABC"));

    // The third name is acceptable, so its refusal comes from the callsign, which is not the
    // stored jr1abc. JR1ABC passed above, so case does not matter.
    struct {
        const char* name;
        const char* call;
    } refusals[] = {{"山田①", "JR1ABC"}, {"山田太郎花子A", "JR1ABC"}, {"山田", "JA1ZZZ"}};
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        host.input.Name = sj(r.name);
        host.input.Call = r.call;
        server.clearRequests();
        w.N5Click();
        EXPECT_TRUE(server.requests().empty());
    }
    w.close();
}

} // namespace
