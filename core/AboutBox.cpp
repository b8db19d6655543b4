/*
 * Runs one dialog that serves both as the start-up splash and as the modal About box, and a
 * separate full-screen pop-up with its own timer. The dialog's widgets are all made once, most of
 * them hidden; each way of showing it sets the texts, reveals what it needs and places them with
 * its own layout method. The update button works in two steps: Speed1Tag tells which is due, and
 * PageText carries the fetched page from the first to the second. While transferring_ is set,
 * closing the dialog only cancels the transfer that http_ points to.
 */
#include "core/AboutBox.h"

#include "core/AboutBoxRules.h"
#include "core/EnvSettings.h"
#include "core/MainWindow.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "engine/Nubrix50.h"
#include "online/HttpClient.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

namespace nubrix {

// The constructor does not set this pointer; while it is null, ShowSplashNote drops its text.
AboutBox* TheAboutBox = nullptr;

namespace {
constexpr int kSplashHeight = 228;
constexpr int kWidth = 430;

// The CR LF pair is folded first: "a\r\nb" then gives one line break, while replacing single CRs
// first would give two.
QString lines(QString text)
{
    // Texts break lines at CR as the engine and the callers write them.
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}
} // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("起動中"));
    PrgIcon = new QLabel(this);
    PrgIcon->setObjectName(QStringLiteral("PrgIcon"));
    PrgIcon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    Version = new QLabel(QString::fromLatin1(kVersionCaption), this);
    Version->setObjectName(QStringLiteral("Version"));
    auto centred = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        return l;
    };
    MesLbl = centred("MesLbl");
    QFont big = MesLbl->font();
    // Qt reports a point size of -1 for a font sized in pixels, hence the fixed 12 for that case.
    big.setPointSize(big.pointSize() > 0 ? big.pointSize() + 3 : 12);
    big.setBold(true);
    MesLbl->setFont(big);
    Label2 = centred("Label2");
    Label2->hide();
    Label1 = centred("Label1");
    Label1->hide();
    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->hide();
    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->hide();
    Speed1 = new QPushButton(this);
    Speed1->setObjectName(QStringLiteral("Speed1"));
    Speed1->hide();
    connect(Speed1, &QPushButton::clicked, this, &AboutBox::Speed1Click);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->hide();
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    Prog1 = new QProgressBar(this);
    Prog1->setObjectName(QStringLiteral("Prog1"));
    Prog1->hide();
    setFixedWidth(kWidth);
}

void AboutBox::layoutSplash()
{
    setFixedHeight(kSplashHeight);
    PrgIcon->setGeometry(16, 16, 32, 32);
    Version->setGeometry(kWidth - 116, 16, 100, 20);
    MesLbl->setGeometry(16, 64, kWidth - 32, 60);
    Label2->setGeometry(16, 132, kWidth - 32, 80);
}

void AboutBox::ShowSplashMessage(const QString& text)
{
    layoutSplash();
    BitBtn1->hide();
    MesLbl->setText(lines(text));
    if (!isVisible())
        show();
    // Draws at once instead of queueing a paint event, since the caller may be busy for long
    // before it returns to the event loop.
    repaint();
}

void AboutBox::ShowNote(const QString& text)
{
    layoutSplash();
    Label2->setText(lines(text));
    Label2->show();
    // User input is left in the queue, so a click or key cannot start a command in the middle of
    // the caller's work; paint events still get through.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Both closeEvent and done come through here, and one closing may run it twice because QDialog's
// closeEvent rejects a visible dialog. It only resets state, so the repeat changes nothing. With
// Speed1Tag at 0 the next use begins with a new check instead of a download from an earlier page.
void AboutBox::FormClose()
{
    Speed1Tag = 0;
    Speed1->hide();
    Label4->clear();
    Label2->hide();
}

void AboutBox::closeEvent(QCloseEvent* event)
{
    // Closing during a transfer cancels it; the box stays.
    if (transferring_) {
        if (http_)
            http_->Cancel();
        event->ignore();
        return;
    }
    FormClose();
    QDialog::closeEvent(event);
}

// accept and reject both end here, so the OK button and Escape are held back during a transfer
// just as the window's close button is in closeEvent.
void AboutBox::done(int result)
{
    if (transferring_) {
        if (http_)
            http_->Cancel();
        return;
    }
    FormClose();
    QDialog::done(result);
}

// The file list in Label4 decides the size, so its text must be set before this runs. A label of
// 500 by 150 gives a box of 532 by 396; one narrower than 414 and at most 106 high leaves the box
// at 430 by 352. The lower controls are placed from the bottom edge and move down with it.
void AboutBox::layoutAbout()
{
    constexpr int aboutHeight = 352;
    Label4->adjustSize();
    const int width = Label4->width() >= 414 ? Label4->width() + 32 : kWidth;
    setFixedWidth(width);
    setFixedHeight(std::max(aboutHeight, Label4->height() + 246));
    PrgIcon->setGeometry(16, 16, 32, 32);
    Version->setGeometry(width - 116, 16, 100, 20);
    MesLbl->setGeometry(16, 56, width - 32, 40);
    Label1->setGeometry(16, 100, width - 32, 28);
    Label3->setGeometry(16, 132, width - 32, 48);
    Label4->move(16, 186);
    Prog1->setGeometry(16, height() - 84, width - 32, 16);
    Speed1->setGeometry(16, height() - 52, 160, 32);
    BitBtn1->setGeometry(width - 116, height() - 52, 100, 32);
}

int AboutBox::ShowAboutBox()
{
    if (isVisible()) {
        close();
        return 0;
    }
    // Without a main window this block is skipped, and FileList, WebBaseUrl and the folders keep
    // the values they already had.
    if (TheMainWindow) {
        WebBaseUrl = TheEnvSettings.WebBaseUrl;
        ProgramFolder = QFileInfo(TheMainWindow->Options().ProgramPath).absolutePath();
        DownDir = fromCp932(TheMainWindow->MainIni->ReadString("Config", "DownDir", toCp932(ProgramFolder)));
        // The list is built in CP932 with CR after each line, and lines() turns the CRs into line
        // breaks for Label4. A line that starts with a tab is a remark, mostly on the path above
        // it. Literals outside ASCII go through fromUtf8, as mixing encodings in one string would
        // garble it.
        std::string files = toCp932(TheMainWindow->Options().ProgramPath) + "\r" + std::string(LOG.QsoPath) + "\r";
        const QString cty = CountryFilePath ? CountryFilePath() : QString();
        files += cty.isEmpty() ? std::string("\tCTY.DAT not found.\r") : toCp932(cty) + "\r";
        const auto& u = TheMainWindow->UserLists[0];
        // A list with a Count of 0 is still named; only a negative Count leaves it out.
        if (u.Count >= 0)
            files += std::string(u.Path) + "\r\t" + cp932::fromUtf8("※") + std::string(u.Title) +
                cp932::fromUtf8("版を使用中") + "\r";
        // The first entry supplies the edition text shown here, so a list holding nothing else is
        // not named.
        if (TheMainWindow->MemberList.size() > 1)
            files += toCp932(QDir(ProgramFolder).filePath(QStringLiteral("JARL.mDAT"))) + "\r\t" +
                cp932::fromUtf8("※ 会員リスト ") + toCp932(TheMainWindow->MemberList.first()) +
                cp932::fromUtf8("版を使用中") + "\r";
        for (int n = 1; n < 3; ++n)
            if (TheMainWindow->UserLists[static_cast<std::size_t>(n)].Count >= 0)
                files += std::string(TheMainWindow->UserLists[static_cast<std::size_t>(n)].Path) + "\r";
        FileList = files;
        if (!TheMainWindow->OwnUserEntry.empty()) {
            Label1->setText(fromCp932(TheMainWindow->OwnUserEntry));
            Label1->show();
        }
    }
    setWindowTitle(QStringLiteral("バージョン情報"));
    MesLbl->setText(QStringLiteral("このソフトウェアは %1 の作品です").arg(QString::fromLatin1(kMakerText)));
    Label3->setText(
        QStringLiteral("Build\n　NUBRIXW.EXE （%1）\n　NUBRIX50.DLL ").arg(QString::fromLatin1(kBuildDate)) +
        fromCp932(cp932::cut(GetDll__Date(), 20)));
    Label3->show();
    Label4->setText(lines(fromCp932(FileList)));
    Label4->show();
    Speed1Tag = 0;
    Speed1->setText(QStringLiteral("最新版の確認"));
    Speed1->setEnabled(true);
    Speed1->show();
    BitBtn1->show();
    // Comes after all texts are set, because it measures Label4, and before exec, which does not
    // return until the box is closed.
    layoutAbout();
    const int result = exec();
    BitBtn1->hide();
    Label2->hide();
    Label1->hide();
    return result;
}

// A running transfer fills only 90 of the 100 steps: 1000 of 2000 bytes gives 45. Speed1Click sets
// the full 100 itself once the request has returned 200. The test for total also keeps the
// division from meeting zero.
void AboutBox::UpdateProgress(std::int64_t done, std::int64_t total)
{
    if (total <= 0) {
        Prog1->setRange(0, 0); // no length given: a busy bar
        return;
    }
    Prog1->setRange(0, 100);
    Prog1->setValue(static_cast<int>(done * 90 / total));
}

// The first click fetches the page, shows its date and moves Speed1Tag to 1; the second takes the
// link from the kept page without fetching it again. A failed check leaves the tag at 0 and a
// failed or abandoned download leaves it at 1, so another click repeats the same step.
void AboutBox::Speed1Click()
{
    if (transferring_)
        return;
    const QString caption = fromCp932(WebBaseUrl);
    HttpDownload http(0);
    http_ = &http;
    // Clears http_ on every return path. Locals are destroyed in reverse order, so this runs
    // before http itself goes, and closeEvent and done never see a pointer to a dead transfer.
    struct Forget {
        HttpDownload*& p;
        ~Forget() { p = nullptr; }
    } forget{http_};
    Speed1->setEnabled(false);
    transferring_ = true;
    if (Speed1Tag == 0) {
        const int r = http.Request(WebBaseUrl + "zyx/index.html");
        transferring_ = false;
        Speed1->setEnabled(true);
        if (r != 200)
            return;
        PageText = http.Text;
        const auto date = UpdatePageDate(PageText);
        if (!date) {
            hhMessageBox(QStringLiteral("ダウンロード情報が見つかりません！"), caption, MB_ICONERROR);
            return;
        }
        Label4->setText(lines(fromCp932(UpdateResultText(kBuildDate, *date))));
        Speed1->setText(QStringLiteral("ダウンロード開始"));
        Speed1Tag = 1;
        return;
    }
    // The flag stays down while the link is read and the folder is asked for, and goes up again
    // just before the request. Left set, it would make done and closeEvent refuse to close the box
    // with nothing to cancel.
    transferring_ = false;
    const auto link = UpdateLink(PageText);
    // A page without a link and a link without a usable file name end in the same message.
    const auto name = link ? UpdateFileName(*link) : std::nullopt;
    if (!name) {
        Speed1->setEnabled(true);
        hhMessageBox(QStringLiteral("ダウンロード情報が見つかりません！"), caption, MB_ICONERROR);
        return;
    }
    // The folder of the last download is offered first, else the program's own. The dialog gets it
    // by reference and puts the user's choice in it.
    QString folder = DownDir.isEmpty() ? ProgramFolder : DownDir;
    const bool chosen = AskFolder ? AskFolder(QStringLiteral("最新版のダウンロード"), folder)
                                  : BrowseForFolder(QStringLiteral("最新版のダウンロード"), folder);
    if (!chosen) {
        Speed1->setEnabled(true);
        return;
    }
    const QString file = QDir(folder).filePath(fromCp932(*name));
    Prog1->setRange(0, 100);
    Prog1->setValue(0);
    Prog1->show();
    http.ToFile = true;
    http.FileName = file;
    http.OnProgress = [this](std::int64_t done, std::int64_t total) { UpdateProgress(done, total); };
    transferring_ = true;
    const int r = http.Request(WebBaseUrl + "zyx/" + *link);
    transferring_ = false;
    Speed1->setEnabled(true);
    if (r != 200)
        return;
    Prog1->setRange(0, 100);
    Prog1->setValue(100);
    // The folder is remembered only after a complete download, so a failed one does not change the
    // next proposal. ShowAboutBox reads the same ini entry back.
    DownDir = folder;
    if (TheMainWindow)
        TheMainWindow->MainIni->WriteString("Config", "DownDir", toCp932(folder));
    if (hhMessageBox(QStringLiteral("インストールを開始しますか？"), caption, MB_YESNO) == IDNO)
        return;
    // Needs transferring_ to be false, or done would return without closing. It only tells the
    // loop in exec to end, so ShellOpen still runs before ShowAboutBox returns the 6.
    done(6);
    ShellOpen(file);
}

AuthorPopup::AuthorPopup(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Form1"));
    Label1 = new QLabel(QStringLiteral("このソフトウェアは %1 の作品です").arg(QString::fromLatin1(kMakerText)), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Button1 = new QPushButton(QString::fromLatin1(kMakerText), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("OK"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    for (QPushButton* b : {Button1, Button2})
        connect(b, &QPushButton::clicked, this, &QDialog::accept);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, &AuthorPopup::Timer1Timer);
    // Without automatic filling, the random Window colours that Timer1Timer puts in the palettes
    // might not show behind the label's text.
    setAutoFillBackground(true);
    Label1->setAutoFillBackground(true);
}

// The placing waits until the window is shown, since it works from the real width and height,
// which ShowAuthorPopup makes those of the full screen.
void AuthorPopup::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void AuthorPopup::FormActivate()
{
    const int w = width(), h = height();
    Button1->setGeometry(w / 2 - 210, h / 2 + 80, 200, 40);
    Button2->setGeometry(w / 2 + 10, h / 2 + 80, 200, 40);
    QApplication::beep();
    // The line grows from 12 points by a tenth until it fills the width.
    QFont f = Label1->font();
    double size = 12;
    f.setPointSizeF(size);
    // Tries 12, 13.2, 14.52 points and so on, and keeps the first size that reaches the width less
    // 32, so the line may end slightly wider than that. The 400-point bound ends the loop on very
    // wide screens.
    while (QFontMetrics(f).horizontalAdvance(Label1->text()) < w - 32 && size < 400) {
        size *= 1.1;
        f.setPointSizeF(size);
    }
    Label1->setFont(f);
    Label1->setGeometry(0, h / 2 - 120, w, 180);
    Ticks = 0;
    Timer1->start();
}

// At 200 ms a tick, the fortune appears after 0.8 seconds and the pop-up closes itself after 4.
// FormActivate sets Ticks back to 0, so each showing runs the full course.
void AuthorPopup::Timer1Timer()
{
    ++Ticks;
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgb(static_cast<QRgb>(NextRandom() & 0xFFFFFF)));
    p.setColor(QPalette::WindowText, QColor::fromRgb(static_cast<QRgb>(NextRandom() & 0xFFFFFF)));
    setPalette(p);
    Label1->setPalette(p);
    if (Ticks == 4) {
        // Repeated entries set the odds: of the 11 places 大吉 and 吉 have three each, 中吉 and 小吉 two
        // each, and 末吉 one.
        static const char* const fortunes[11] = {"大吉", "吉",   "中吉", "小吉", "末吉", "大吉",
                                                 "吉",   "中吉", "小吉", "大吉", "吉"};
        Button2->setText(
            QStringLiteral("おみくじは %1 かも").arg(QString::fromUtf8(fortunes[(NextRandom() / 8) % 11])));
    }
    if (Ticks >= 20) {
        Timer1->stop();
        accept();
    }
}

void AuthorPopup::keyPressEvent(QKeyEvent*) { accept(); }

void AuthorPopup::mousePressEvent(QMouseEvent*) { accept(); }

// exec returns only once the pop-up is closed, so the focus is set when no modal window holds it
// any more. A null callsignEdit is allowed.
void ShowAuthorPopup(QWidget* callsignEdit)
{
    AuthorPopup popup;
    popup.setWindowState(Qt::WindowFullScreen);
    popup.exec();
    if (callsignEdit)
        callsignEdit->setFocus();
}

extern "C" void ShowSplashNote(const char* text)
{
    if (TheAboutBox)
        TheAboutBox->ShowNote(fromCp932(text));
}

} // namespace nubrix
