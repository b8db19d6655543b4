// QSL cards printed to a CUPS queue: a private cupsd with a cups-pdf queue,
// one job per document of Spin1 cards on the paper of the printer settings
// file the definition loads, read back by pdfinfo.
#include "engine/EngineFixture.h"

#include "qsl/QslTestTools.h"

#include "core/SettingsStore.h"
#include "platform/TextCodec.h"
#include "qsl/PrinterSettings.h"
#include "qsl/QslPrintWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPageSize>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

using namespace nubrix;
using namespace qsltest;

namespace {

// Prints three QSOs through a real print queue and examines the PDF files that come out.
// PrivateCups sets up a server in a temporary folder and points this process to it, which has to
// happen before a printer object looks for the queue. The test then stores printer settings, loads
// them through a card definition, prints from the window and waits until the queue is empty and
// the files exist. Where the tools, the server or root rights are lacking, it skips instead of
// failing.
constexpr const char* kQueue = "NubrixCups";

// cupsd on a socket of its own, its files in a temporary folder; the
// cups-pdf backend runs as root, so the server must too.
class PrivateCups {
public:
    // Each failure leaves its reason in why and returns false through the comma operator; the
    // caller uses that text as the skip message.
    bool Start(QString* why)
    {
        const char* need[] = {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/lib/cups/backend/cups-pdf",
                              "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"};
        for (const char* f : need)
            if (!QFile::exists(QString::fromLatin1(f)))
                return *why = QStringLiteral("missing ") + QLatin1String(f), false;
        if (::geteuid() != 0)
            return *why = QStringLiteral("the cups-pdf backend needs a server run as root"), false;
        const QString d = dir_.path();
        // The folders named in the two configuration files are made before the server starts.
        for (const char* sub : {"state", "cache", "spool", "tmp", "log", "ppd"})
            QDir(d).mkpath(QLatin1String(sub));
        // The filters run as lp and write their temporary files here.
        tool(QStringLiteral("/bin/chown"), {QStringLiteral("root:lp"), d + QStringLiteral("/tmp")});
        // Owner and group get full access, others none. The filters reach the folder through the
        // group lp set just before.
        QFile::setPermissions(d + QStringLiteral("/tmp"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                          QFileDevice::WriteGroup | QFileDevice::ExeGroup);
        // Listening on a socket file in the temporary folder keeps this server apart from one the
        // system may already run.
        Socket = d + QStringLiteral("/cups.sock");
        // No operation asks for authentication, so lpadmin can add the queue without a password
        // prompt.
        write(QStringLiteral("cupsd.conf"),
              "Listen " + Socket + "\nLogLevel info\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
              "Printcap " + d + "/printcap\n<Location />\n Order allow,deny\n Allow all\n</Location>\n"
              "<Location /admin>\n Order allow,deny\n Allow all\n</Location>\n"
              "<Policy default>\n <Limit All>\n  Order deny,allow\n </Limit>\n</Policy>\n");
        write(QStringLiteral("cups-files.conf"),
              "ServerRoot " + d + "\nStateDir " + d + "/state\nCacheDir " + d + "/cache\nRequestRoot " + d +
                  "/spool\nTempDir " + d + "/tmp\nErrorLog " + d + "/log/error_log\nAccessLog " + d +
                  "/log/access_log\nPageLog " + d + "/log/page_log\nServerBin /usr/lib/cups\n"
                  "DataDir /usr/share/cups\n");
        // The option -f keeps cupsd in the foreground. Otherwise it would detach, and the process
        // held here would no longer be the server to stop.
        server_.start(QStringLiteral("/usr/sbin/cupsd"),
                      {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/cupsd.conf"),
                       QStringLiteral("-s"), d + QStringLiteral("/cups-files.conf")});
        if (!server_.waitForStarted(-1))
            return *why = QStringLiteral("cupsd does not start"), false;
        // The wait ends when the socket appears or the server exits, so a bad start is noticed
        // before the 30 seconds are over. The second test tells the two outcomes apart.
        if (!QTest::qWaitFor([&] { return QFile::exists(Socket) || server_.state() != QProcess::Running; }, 30000) ||
            !QFile::exists(Socket))
            return *why = QStringLiteral("cupsd did not listen: ") + server_.readAllStandardError(), false;
        // The variable holds for the whole process and the tools it starts, so lpadmin, lpstat and
        // Qt's printing all talk to this server. It must be set before the queue is added.
        qputenv("CUPS_SERVER", Socket.toLocal8Bit());
        bool ok = false;
        // After -p, the option -E enables the queue and lets it accept jobs.
        tool(QStringLiteral("/usr/sbin/lpadmin"),
             {QStringLiteral("-p"), QLatin1String(kQueue), QStringLiteral("-E"), QStringLiteral("-v"),
              QStringLiteral("cups-pdf:/"), QStringLiteral("-P"),
              QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd")},
             &ok);
        if (!ok)
            return *why = QStringLiteral("lpadmin failed"), false;
        return true;
    }
    // The server must have ended before its folder is deleted, so the wait has no time limit.
    ~PrivateCups()
    {
        if (server_.state() == QProcess::Running) {
            server_.terminate();
            server_.waitForFinished(-1);
        }
    }
    // True once no job of the queue is waiting or printing.
    bool Idle()
    {
        bool ok = false;
        const QByteArray out = tool(QStringLiteral("/usr/bin/lpstat"), {QStringLiteral("-o"), QLatin1String(kQueue)},
                                    &ok);
        // A failed lpstat also has no output, so it must not be taken for an empty queue.
        return ok && out.trimmed().isEmpty();
    }
    QString Socket;

private:
    void write(const QString& name, const QString& text)
    {
        QFile f(dir_.filePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toLocal8Bit());
    }
    // Declared before the process, so the folder is destroyed after it.
    QTemporaryDir dir_;
    QProcess server_;
};

class QslCupsTest : public enginetest::EngineTest {};

} // namespace

TEST_F(QslCupsTest, EachDocumentIsAJobOnThePaperOfThePrinterSettingsFile)
{
    if (!have("pdfinfo"))
        GTEST_SKIP() << "poppler-utils missing";
    PrivateCups cups;
    QString why;
    if (!cups.Start(&why))
        GTEST_SKIP() << why.toStdString();
    // cups-pdf writes into the job owner's PDF folder, named by the title.
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const QDir out(QString::fromLocal8Bit(pw->pw_dir) + QStringLiteral("/PDF"));
    // The process number in the title keeps files of other runs in the same folder from being
    // counted.
    const QString title = QStringLiteral("nubrixcups%1").arg(::getpid());
    // Sorting by name gives the fixed order that the page counts at the end are compared in.
    auto ours = [&] { return out.entryList({title + QStringLiteral("*.pdf")}, QDir::Files, QDir::Name); };

    for (const char* c : {"JA1AAA", "JA1BBB", "JA1CCC"}) {
        enginetest::fillQso(*block, c, "26/04/07", "09:05J", "1001", "7.026", "");
        int answer = 0;
        ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
    }
    const QString d = QString::fromStdString(dir);
    {
        // The printer settings file: the queue, A5.
        QPrinter p;
        p.setPrinterName(QLatin1String(kQueue));
        // Confirms that Qt sees the private queue before its settings are saved.
        ASSERT_TRUE(p.isValid()) << "the queue is not seen";
        p.setPageSize(QPageSize(QPageSize::A5));
        ASSERT_TRUE(SavePrinterSettings(p, d + QStringLiteral("/QslPrint.dev")));
    }
    QFile def(d + QStringLiteral("/card.qsl"));
    ASSERT_TRUE(def.open(QIODevice::WriteOnly));
    // The definition loads the settings file just saved, so the A5 paper has to reach the job by
    // way of #PrnLoad; the test sets no paper on the window's printer.
    def.write("#PrnLoad \"QslPrint.dev\"\r\n#FontName=\"DejaVu Sans\"\r\n#Print 100,100,\"@!cp\"\r\n");
    def.close();

    SettingsStore ini(d + QStringLiteral("/Nubrix.ini"), false);
    QStringList members;
    DbfHandle mirror{};
    bool mirrorOn = false;
    QslPrintWindow form(nullptr, &ini);
    form.Quiet = true;
    form.State_.Log = block.get();
    form.ProgramDir = form.State_.ProgramDir = d;
    form.Members = &members;
    form.Mirror = &mirror;
    form.MirrorOn = &mirrorOn;
    // The question is answered with yes at once, as nobody is there to reply.
    form.AskLastPrinted = [](std::string&) { return true; };
    form.FormShow(false);
    form.FormActivate();
    form.DefCmb->setEditText(QStringLiteral("card.qsl"));
    form.Printer.setPrinterName(QLatin1String(kQueue));
    form.Printer.setDocName(title);
    form.QslC[2]->setChecked(true);
    form.jButton[3]->setChecked(true);
    // Two cards per document split the three QSOs into a document of two cards and one of a single
    // card.
    form.Spin1->setValue(2);
    form.Edit1->setText(QStringLiteral("1"));
    form.Edit2->setText(QStringLiteral("3"));
    form.Button1Click();
    EXPECT_EQ(form.Documents.size(), 2);
    // Both conditions are needed: a file may appear while its job is still running, and the queue
    // may be empty before the second job has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cups.Idle() && ours().size() >= 2; }, 120000))
        << "jobs printed: " << ours().join(' ').toStdString();
    const QStringList files = ours();
    ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
    // Spin1 2: two cards, then the last one. The queue's ghostscript keeps
    // no text to read back; the file output's tests read the cards.
    QStringList pages;
    for (const QString& f : files) {
        const QString path = out.filePath(f);
        const QString info = QString::fromUtf8(tool(QStringLiteral("pdfinfo"), {path}));
        // A5 is 148 by 210 mm, about 420 by 595 points; the pattern allows a width of 420 or 421
        // with decimals.
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+42[01](\\.\\d+)? x 595"))))
            << info.toStdString();
        pages << QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1);
        // The output folder belongs to the user and not to the test's temporary folder, so the
        // files are removed one by one.
        QFile::remove(path);
    }
    EXPECT_EQ(pages, QStringList({"2", "1"}));
}
