// The licence window against a loopback server standing in for the
// program's notice page and the licence search, with the master areas of
// the shared area-code list: it fills the input window and falls back to
// the browser.
#include "TestLinkHost.h"
#include "online/HttpText.h"
#include "online/LicenceLookup.h"
#include "platform/Shell.h"
#include "platform/text/Cp932.h"
#include "support/AreaList.h"
#include "support/LoopbackHttp.h"
#include "support/SharedData.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <algorithm>

using namespace nubrix;
using testsupport::LoopbackHttpServer;
using testsupport::Route;

namespace {

std::string sj(const std::string& utf8) { return cp932::fromUtf8(utf8); }
std::string u8(const std::string& cp932) { return cp932::toUtf8(cp932); }

// The areas of the shared area-code list whose codes start with one of the
// prefectures, in code order, names in CP932.
std::vector<MasterArea> sharedAreas(const std::vector<std::string>& prefectures)
{
    std::vector<MasterArea> areas;
    for (const auto& a : testsupport::ReadAreaList(NUBRIX_SHARED_DATA "/jcc-jcg-ku.txt"))
        if (std::find(prefectures.begin(), prefectures.end(), a.Code.substr(0, 2)) != prefectures.end())
            areas.push_back({a.Code, sj(a.Name)});
    std::sort(areas.begin(), areas.end(), [](const MasterArea& a, const MasterArea& b) { return a.Code < b.Code; });
    return areas;
}

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder()
    {
        for (const char* s : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(s), this, "open");
    }
    ~UrlRecorder() override
    {
        for (const char* s : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(s));
    }
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened.append(url.toString()); }
};

class LicenceWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.hosts.WebBaseUrl = server.base();
        host.hosts.Licence = server.base() + "licence/";
        NUBRIX_NEED_SHARED_DATA("jcc-jcg-ku.txt");
        host.areas = sharedAreas({"10", "11"});
        Route notice;
        notice.body = QByteArray::fromStdString(SjisToEuc(sj("お知らせ\r\n免許状の検索")));
        server.route("/cgi-bin/licgets.cgi", notice);
        Route list;
        list.body =
            QByteArray("2026-01-10,x\n"
                       "1,三鷹アマチュア無線クラブ（JA1YAA）,東京都三鷹市下連雀１丁目,,,,,,,,2024-04-01,2029-03-31\n");
        server.route("/licence/list", list);
        host.input = {true, "JA1YAA", "", "", "", "", ""};
    }
    // Shows the window and lets its first tick fetch the notice.
    void open(LicenceLookup& w)
    {
        w.show();
        w.Timer1Timer();
    }
    LoopbackHttpServer server;
    onlinetest::TestLinkHost host;
    UrlRecorder urls;
    onlinetest::BoxAnswerer boxes;
};

Route status(int code)
{
    Route r;
    r.status = code;
    r.body = "no";
    return r;
}

TEST_F(LicenceWindow, FillsCodeQthAndTheClubNameOfTheInputWindow)
{
    LicenceLookup w(host);
    open(w);
    EXPECT_EQ(CloseBlocked, 0) << "released after the notice";
    EXPECT_EQ(u8(w.Notice), "お知らせ\r\n免許状の検索");
    w.RefreshLicenceInfo("JA1YAA/1");
    EXPECT_EQ(w.Edit1->text(), QStringLiteral("JA1YAA"));
    EXPECT_EQ(server.requests().back().target, "/licence/list?ST=1&OF=1&DA=1&OW=AT&SC=1&DC=1&MA=JA1YAA");
    EXPECT_EQ(u8(host.input.Code), "1005");
    EXPECT_EQ(u8(host.input.Qth), "三鷹市");
    EXPECT_EQ(u8(host.input.Remarks1), "三鷹ｱﾏﾁｭｱ無線ｸﾗﾌﾞ");
    ASSERT_GE(w.LGrid1->count(), 4);
    EXPECT_EQ(w.LGrid1->item(0)->text(), QStringLiteral("設置場所＝1005 三鷹市"));
    EXPECT_EQ(w.LGrid1->item(1)->text(), QStringLiteral("　※データ更新日：2026-01-10"));
    EXPECT_EQ(w.LGrid1->item(2)->text(), QStringLiteral("[1/1]三鷹アマチュア無線クラブ（JA1YAA）"));

    // A portable input callsign keeps its own code.
    host.input = {true, "JA1YAA/1", "", "", "", "", ""};
    host.fills.clear();
    w.Edit1->clear();
    w.RefreshLicenceInfo("JA1YAA");
    EXPECT_TRUE(host.input.Code.empty());

    // A double-click on a record row sets Code and QTH whatever they hold.
    host.input.Code = "9999";
    w.LGrid1->setCurrentRow(2);
    w.LGrid1DblClick();
    EXPECT_EQ(u8(host.input.Code), "1005");
    EXPECT_EQ(host.shows, 1);
    w.close();
    EXPECT_EQ(CloseBlocked, 0);
}

TEST_F(LicenceWindow, ForeignCallsFailedSearchesAndLinks)
{
    LicenceLookup w(host);
    open(w);
    w.RefreshLicenceInfo("W1AW");
    ASSERT_EQ(w.LGrid1->count(), 1);
    EXPECT_EQ(w.LGrid1->item(0)->text(), QStringLiteral("W1AW ← 国内局ですか？"));

    server.route("/licence/list", status(503));
    w.RefreshLicenceInfo("JA1ABC");
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_TRUE(
        urls.opened[0].startsWith(QString::fromStdString(server.base()) + "licence/SearchServlet?SC=1&pageID=3"));
    EXPECT_TRUE(urls.opened[0].contains(QStringLiteral("&MA=JA1ABC&FC=")));
    EXPECT_EQ(w.LGrid1->item(0)->text(), QStringLiteral("お知らせ"));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("HTTPエラー（No:503）アクセスできません！")));

    // Closed by the operator while the search runs: the search ends without
    // a box or a browser page, the window stays until it is closed again.
    Route slow;
    slow.mode = Route::Trickle;
    server.route("/licence/list", slow);
    boxes.texts.clear();
    const auto pages = urls.opened.size();
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (w.HttpClient->Busy) {
            closer.stop();
            w.close();
        }
    });
    closer.start(5);
    w.RefreshLicenceInfo("JA1ABD");
    EXPECT_TRUE(w.HttpClient->Cancelled);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(urls.opened.size(), pages);

    // A row with an address opens only the address.
    w.LGrid1->clear();
    w.LGrid1->addItem(QStringLiteral("詳しくは http://127.0.0.1/a.html .exe /x"));
    w.LGrid1->setCurrentRow(0);
    w.LGrid1DblClick();
    EXPECT_EQ(urls.opened.back(), QStringLiteral("http://127.0.0.1/a.html"));
    w.close();
}

TEST_F(LicenceWindow, WithoutTheNoticeTheWindowClosesAndUnblocks)
{
    server.route("/cgi-bin/licgets.cgi", status(404));
    LicenceLookup w(host);
    w.HttpClient->Silent = true;
    w.show();
    EXPECT_EQ(CloseBlocked, 1) << "held from the first show";
    w.Timer1Timer();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(CloseBlocked, 0);
    EXPECT_NE(host.values["LGets/LPos"], "");

    // Closed before the first tick: released once all the same.
    LicenceLookup early(host);
    early.show();
    early.close();
    EXPECT_EQ(CloseBlocked, 0);
}

TEST_F(LicenceWindow, MapOfTheInputWindowsCode)
{
    const unsigned char pos[6] = {35, 41, 0x80 | 22, 139, 33, 0x80 | 30};
    std::copy(pos, pos + 6, host.positions["1005"].begin());
    host.hosts.GoogleMap = "https://maps.example/";
    host.input.Code = "1005";
    LicenceLookup w(host);
    open(w);
    w.Speed6Click();
    ASSERT_FALSE(urls.opened.isEmpty());
    EXPECT_EQ(urls.opened.back().toStdString(), "https://maps.example/maps/@-35.6864444,-139.5613333,4z")
        << "no stored zoom: 4";
    w.close();
}

} // namespace

#include "test_licence_lookup.moc"
