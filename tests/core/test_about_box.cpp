// The About box's update check: the page's date and link rules, and the
// check and download against a loopback web site.
#include "core/AboutBox.h"
#include "core/AboutBoxRules.h"
#include "TempIni.h"
#include "online/HttpClient.h"
#include "platform/text/Cp932.h"
#include "support/BoxAnswerer.h"
#include "support/LoopbackHttp.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

using namespace nubrix;
using testsupport::LoopbackHttpServer;
using testsupport::Route;

namespace {

// The page rules and the result text work on CP932 bytes, while the literals here are UTF-8.
std::string sj(const std::string& utf8) { return cp932::fromUtf8(utf8); }
// The parameter shares its name with the namespace; this works because a name before :: is never
// looked up as a variable.
std::string u8(const std::string& cp932) { return cp932::toUtf8(cp932); }
// Pushes whatever follows past character 100, where the search for the date begins.
const std::string kPad(120, '.');

TEST(UpdateRules, PageDate)
{
    // Full-width and plain brackets both count, and of two dates the first one wins.
    struct {
        std::string page;
        const char* date;
    } rows[] = {
        {kPad + "最新版（2026/02/01）", "2026/02/01"},
        {kPad + "latest (2026/03/05)", "2026/03/05"},
        {kPad + "（2026/02/01） and (2025/01/01)", "2026/02/01"},
        {"(2026/02/01)" + kPad, nullptr}, // only before character 100
        {"no date at all" + kPad, nullptr},
    };
    for (const auto& r : rows) {
        const auto d = UpdatePageDate(sj(r.page));
        EXPECT_EQ(d.has_value(), r.date != nullptr) << r.page;
        // EXPECT does not stop the test, so the date is read only when there is one.
        if (d && r.date) {
            EXPECT_EQ(*d, r.date);
        }
    }
    // The first date is the program's own build, the second the one from the page. Equal dates
    // mean nothing newer, and the lines of the text are parted by \r.
    EXPECT_EQ(u8(UpdateResultText("2026/01/16", "2026/01/16")),
              "Vemox NUBRIX/Win最新版は見つかりませんでした。\r　Build：2026/01/16 がありました。");
    EXPECT_EQ(u8(UpdateResultText("2026/01/16", "2026/02/01")),
              "Vemox NUBRIX/Win最新バージョンが見つかりました！\r　Build：2026/02/01 を発見！");
}

TEST(UpdateRules, LinkAndFileName)
{
    // A link runs from soft/ to the closing quote, or to 30 characters; the file name is the part
    // after the last slash, cut at 16. So soft/../../.bashrc gives .bashrc inside the chosen
    // folder, while ".." and an empty last part give no name.
    struct {
        const char* page;
        const char* link;
        const char* name;
    } rows[] = {
        {"<a href=\"soft/nbx548.exe\">get</a>", "soft/nbx548.exe", "nbx548.exe"},
        {"<a href=\"soft/../../.bashrc\">x</a>", "soft/../../.bashrc", ".bashrc"},
        {"<a href=\"soft/..\">x</a>", "soft/..", nullptr},
        {"<a href=\"soft/\">x</a>", "soft/", nullptr},
        {"<a href=\"soft/a-very-long-installer-name.exe\">", "soft/a-very-long-installer-nam", "a-very-long-inst"},
        {"<a href=\"other/x.exe\">", nullptr, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.page);
        const auto link = UpdateLink(r.page);
        ASSERT_EQ(link.has_value(), r.link != nullptr);
        // A page without a link has no file name to check.
        if (!link)
            continue;
        EXPECT_EQ(*link, r.link);
        const auto name = UpdateFileName(*link);
        EXPECT_EQ(name.value_or("<none>"), r.name ? r.name : "<none>");
    }
}

TEST(WebHostSettings, EveryHostFromSectionWebWithDefaults)
{
    // Put back at the end. The checks in between are EXPECTs, which do not return early, so the
    // last lines are reached.
    const EnvSettings saved = TheEnvSettings;
    EnvSettings env;
    {
        TempIni ini;
        LoadEnvironmentSettings(ini, env);
        // With an empty store the second base address is the default.
        EXPECT_EQ(env.WebBaseUrl, kWebBaseUrl2);
        EXPECT_EQ(env.Web.WebBaseUrl, kWebBaseUrl2);
        EXPECT_FALSE(env.Web.Licence.empty());
        EXPECT_TRUE(httpOptions().CaFile.isEmpty());
    }
    TempIni ini;
    // Of these numbers only 512 has bit 0x200 set (400 is 0x190), and that bit moves the choice
    // from Base2 to Base1.
    ini.WriteString("Kankyo", "QCount", "0,512,400,400");
    // Each address has its own port, so two swapped keys would show up in the checks.
    const std::pair<const char*, const char*> keys[] = {{"Base1", "http://127.0.0.1:8001/"},
                                                        {"Base2", "http://127.0.0.1:8002/"},
                                                        {"Mirror", "http://127.0.0.1:8003/m/"},
                                                        {"Licence", "http://127.0.0.1:8004/l/"},
                                                        {"GoogleMap", "http://127.0.0.1:8005/"},
                                                        {"Mapion", "http://127.0.0.1:8006/"},
                                                        {"CallLookup", "http://127.0.0.1:8007/db/"},
                                                        {"League", "http://127.0.0.1:8008/"},
                                                        {"CaFile", "/tmp/extra-ca.pem"}};
    for (const auto& [k, v] : keys)
        ini.WriteString("Web", k, v);
    // Loads into the env already filled with defaults, so the stored values must replace them.
    LoadEnvironmentSettings(ini, env);
    EXPECT_EQ(env.WebBaseUrl, "http://127.0.0.1:8001/") << "bit 0x200 picks Base1";
    const WebHosts& w = env.Web;
    EXPECT_EQ(w.WebBaseUrl, "http://127.0.0.1:8001/");
    EXPECT_EQ(w.Mirror, "http://127.0.0.1:8003/m/");
    EXPECT_EQ(w.Licence, "http://127.0.0.1:8004/l/");
    EXPECT_EQ(w.GoogleMap, "http://127.0.0.1:8005/");
    EXPECT_EQ(w.Mapion, "http://127.0.0.1:8006/");
    EXPECT_EQ(w.CallLookup, "http://127.0.0.1:8007/db/");
    EXPECT_EQ(w.League, "http://127.0.0.1:8008/");
    EXPECT_EQ(httpOptions().CaFile, QStringLiteral("/tmp/extra-ca.pem"));
    // These options are shared by the whole process; a path left here would carry over into later
    // tests.
    httpOptions().CaFile.clear();
    TheEnvSettings = saved;
}

// Takes over file links from the desktop, so that a started installer is only noted and not run.
// Qt calls the handler by its slot name, which is why the class needs Q_OBJECT and the moc include
// further down.
class FileRecorder : public QObject {
    Q_OBJECT
public:
    FileRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // From here on file links go to the desktop again.
    ~FileRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened.append(url.toLocalFile()); }
};

// An About box set against a local server that offers a page with a newer date and an installer.
// The same button checks first and then downloads, with Speed1Tag telling which comes next.
// Members are destroyed in reverse order, so the box goes before the server it talks to.
class AboutUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Route page;
        page.body = QByteArray::fromStdString(sj(kPad + "最新版（2026/02/01）<a href=\"soft/nbx548.exe\">"));
        server.route("/zyx/index.html", page);
        Route file;
        file.mode = Route::Stream;
        // Large enough to arrive in several pieces, which the progress check needs.
        file.streamBytes = 300000;
        server.route("/zyx/soft/nbx548.exe", file);
        box.WebBaseUrl = server.base();
        // Answers the folder question with the temporary folder, so no dialog opens.
        box.AskFolder = [this](const QString&, QString& folder) {
            folder = dir.path();
            return true;
        };
        box.show();
        box.Speed1->show();
    }
    // As the operator does it: the button, not the handler.
    void clickSpeed1() { box.Speed1->click(); }
    QTemporaryDir dir;
    LoopbackHttpServer server;
    AboutBox box;
    testsupport::BoxAnswerer boxes;
    FileRecorder files;
};

TEST_F(AboutUpdate, ChecksThenDownloadsAndStartsTheInstaller)
{
    clickSpeed1();
    // The \r of the result text has become \n for the label.
    EXPECT_EQ(box.Label4->text(),
              QStringLiteral("Vemox NUBRIX/Win最新バージョンが見つかりました！\n　Build：2026/02/01 を発見！"));
    EXPECT_EQ(box.Speed1->text(), QStringLiteral("ダウンロード開始"));
    EXPECT_EQ(box.Speed1Tag, 1);
    int progressSteps = 0;
    // Connected after the check, so only steps of the download are counted.
    QObject::connect(box.Prog1, &QProgressBar::valueChanged, [&](int) { ++progressSteps; });
    // Has to be set before the click, because the question comes up while the click is still being
    // handled.
    boxes.plan = {QMessageBox::Yes};
    clickSpeed1();
    const QString file = dir.filePath(QStringLiteral("nbx548.exe"));
    EXPECT_EQ(QFileInfo(file).size(), 300000);
    EXPECT_GT(progressSteps, 1);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("インストールを開始しますか？")});
    EXPECT_EQ(box.result(), 6);
    // The installer was passed on once, under the path it was saved to.
    EXPECT_EQ(files.opened, QStringList{file});
    EXPECT_EQ(box.DownDir, dir.path());
}

TEST_F(AboutUpdate, APageWithoutDateOrLinkAndACutDownload)
{
    Route plain;
    // The date stands before character 100 and there is no link, so the check finds nothing and
    // the tag stays 0. The next click is therefore another check.
    plain.body = "(2026/02/01) too early";
    server.route("/zyx/index.html", plain);
    clickSpeed1();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("ダウンロード情報が見つかりません！")});
    EXPECT_EQ(box.Speed1Tag, 0);

    // The same build date: nothing newer, the download is still offered.
    Route same;
    same.body = QByteArray::fromStdString(sj(kPad + "（2026/01/16）<a href=\"soft/nbx548.exe\">"));
    server.route("/zyx/index.html", same);
    clickSpeed1();
    EXPECT_TRUE(box.Label4->text().contains(QStringLiteral("最新版は見つかりませんでした。")));

    // An older file under the same name shows whether a broken download touches what is already
    // there.
    QFile keep(dir.filePath(QStringLiteral("nbx548.exe")));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("previous installer");
    keep.close();
    Route cut;
    cut.mode = Route::Cut;
    cut.body = QByteArray(5000, 'x');
    server.route("/zyx/soft/nbx548.exe", cut);
    // Drops the message of the first check, so the count below covers the download alone.
    boxes.texts.clear();
    clickSpeed1();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("アクセスできません！")));
    QFile check(dir.filePath(QStringLiteral("nbx548.exe")));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "previous installer");
    EXPECT_TRUE(files.opened.isEmpty());
    // The old installer is the only file, so no partial download stays behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("nbx548.exe")});
    EXPECT_FALSE(box.grab().isNull());
}

} // namespace

#include "test_about_box.moc"

namespace {

// The ticks are called by hand, so the test does not wait for the timer. The count runs across the
// whole test: 3 ticks without a change, the 4th with the fortune, 15 more, and the 20th closes the
// popup.
TEST(AuthorPopup, FortuneOnTheFourthTickAndEndsAfterTwenty)
{
    AuthorPopup popup;
    popup.resize(800, 600);
    popup.show();
    EXPECT_TRUE(popup.Timer1->isActive());
    EXPECT_GT(popup.Label1->font().pointSizeF(), 12.0);
    for (int i = 0; i < 3; ++i)
        popup.Timer1Timer();
    EXPECT_EQ(popup.Button2->text(), QStringLiteral("OK"));
    popup.Timer1Timer();
    const QString text = popup.Button2->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("おみくじは ")) && text.endsWith(QStringLiteral(" かも")))
        << text.toStdString();
    // The opening text has 6 characters and the ending 3, together 9. With 大吉 the text is 11 long,
    // and the 2 characters from position 6 remain.
    const QString fortune = text.mid(6, text.size() - 9);
    // The outcome may differ from run to run, so any of the five fortunes will do.
    EXPECT_TRUE(QStringList({QStringLiteral("大吉"), QStringLiteral("吉"), QStringLiteral("中吉"),
                             QStringLiteral("小吉"), QStringLiteral("末吉")})
                    .contains(fortune))
        << fortune.toStdString();
    // Ticks 5 to 19, after which the popup must still be up.
    for (int i = 4; i < 19; ++i)
        popup.Timer1Timer();
    EXPECT_TRUE(popup.isVisible());
    popup.Timer1Timer();
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(popup.result(), QDialog::Accepted);

    AuthorPopup byKey;
    byKey.show();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // Sent straight to the popup and handled before the call returns, so neither focus nor an
    // event loop is needed.
    QApplication::sendEvent(&byKey, &key);
    EXPECT_FALSE(byKey.isVisible());
}

} // namespace
