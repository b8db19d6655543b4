/*
 * Runs the dialog that checks the user list on one of two servers, downloads it, and registers the
 * operator's own entry and secret question. FormShow creates the HTTP client and restores the
 * settings; FormClose saves them and drops the client, so requests belong between the two. A
 * request is framed by SetBusy(true) and SetBusy(false), and its page is converted by EucToSjis
 * before it is parsed. versionCheck leaves StatusText and NewerAvailable for Speed1Click, and
 * ResultFlags collects what was found and done. The program's own list and input window are
 * reached through LinkHost.
 */
#include "online/UserListService.h"

#include "online/LinkWindows.h"
#include "online/UserListServiceRules.h"
#include "platform/Help.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <ctime>

namespace nubrix {

namespace {

constexpr const char* kSection = "LGets";
// The height at opening, and the one used when a longer server answer has to fit into Label1.
constexpr int kClientHeight = 224, kTallHeight = 420;

QString q(const std::string& cp932) { return fromCp932(cp932); }
std::string sj(const char* utf8) { return cp932::fromUtf8(utf8); }
std::string trimmed(const QString& s) { return toCp932(s.trimmed()); }

// Milliseconds since boot, time asleep included, cut to 32 bits: 3 s and 250000000 ns give 3250.
// The value turns negative after about 24.8 days, so users of it must cope with any sign.
std::int32_t bootTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::int32_t>(static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

} // namespace

// ---------------------------------------------------------------- SecretQuestionDialog

SecretQuestionDialog::SecretQuestionDialog(const WebHosts& hosts, QWidget* parent) : QDialog(parent), hosts_(hosts)
{
    setObjectName(QStringLiteral("Himitu"));
    setWindowTitle(QStringLiteral("秘密の質問と回答の登録"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Speed1 = new QPushButton(QStringLiteral("秘密の質問と回答について"), this);
    Speed1->setObjectName(QStringLiteral("Speed1"));
    BitBtn1 = new QPushButton(QStringLiteral("中止"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("秘密の質問"), this), 0, 0);
    grid->addWidget(Edit1, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("秘密の回答"), this), 1, 0);
    grid->addWidget(Edit2, 1, 1, 1, 2);
    grid->addWidget(Speed1, 2, 0);
    grid->addWidget(BitBtn1, 2, 1);
    grid->addWidget(BitBtn2, 2, 2);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn2, &QPushButton::clicked, this, &SecretQuestionDialog::BitBtn2Click);
    connect(Speed1, &QPushButton::clicked, this, &SecretQuestionDialog::Speed1Click);
}

// Both texts must hold more than blanks; a missing one keeps the dialog open. Cancelling the
// confirmation closes the dialog as rejected instead of going back to the boxes, and Cancel is the
// default button there.
void SecretQuestionDialog::BitBtn2Click()
{
    if (Edit1->text().trimmed().isEmpty()) {
        hhMessageBox(QStringLiteral("「秘密の質問」が未入力です。"), windowTitle(), MB_ICONERROR);
        return;
    }
    if (Edit2->text().trimmed().isEmpty()) {
        hhMessageBox(QStringLiteral("「秘密の回答」が未入力です。"), windowTitle(), MB_ICONERROR);
        return;
    }
    const QString text = QStringLiteral("次のとおり登録します。\r\r秘密の質問＝") + Edit1->text().trimmed() +
        QStringLiteral("\r\r秘密の回答＝") + Edit2->text().trimmed();
    if (hhMessageBox(text, windowTitle(), MB_OKCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON2) == IDOK)
        accept();
    else
        reject();
}

void SecretQuestionDialog::Speed1Click() { ShellOpen(q(hosts_.WebBaseUrl + "zvkuser/himitu.html")); }

// ---------------------------------------------------------------- UserListService

UserListService::UserListService(LinkHost& host, QWidget* parent) : QDialog(parent), host_(host), hosts_(host.Hosts())
{
    setObjectName(QStringLiteral("PutUser"));
    setWindowTitle(QStringLiteral("ユーザーリスト Zad'o"));
    // Held in a member, so the clock can be replaced before FormShow reads it.
    TickCount = bootTicks;
    Edit1 = NewCallsignEdit(this, false);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setAttribute(Qt::WA_InputMethodEnabled, false);
    Check1 = new QCheckBox(QStringLiteral("パスワード："), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check2 = new QRadioButton(QStringLiteral("Z&Z9ZYXサーバーから"), this);
    Check2->setObjectName(QStringLiteral("Check2"));
    Check3 = new QRadioButton(QStringLiteral("Z&Z8QXJサーバーから"), this);
    Check3->setObjectName(QStringLiteral("Check3"));
    Speed1 = new QPushButton(QStringLiteral("ダウンロード(&D)"), this);
    Speed1->setObjectName(QStringLiteral("Speed1"));
    Speed2 = new QPushButton(QStringLiteral("登録状況確認(&C)"), this);
    Speed2->setObjectName(QStringLiteral("Speed2"));
    Speed3 = new QPushButton(QStringLiteral("&Menu"), this);
    Speed3->setObjectName(QStringLiteral("Speed3"));
    BitBtn1 = new QPushButton(QStringLiteral("閉じる"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(false);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Prog1 = new QProgressBar(this);
    Prog1->setObjectName(QStringLiteral("Prog1"));
    Prog1->setRange(0, 100);
    Prog1->hide();
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(3000);
    Popup1 = new QMenu(this);
    Popup1->setObjectName(QStringLiteral("Popup1"));
    auto item = [this](const char* name, const QString& text, std::function<void()> slot) {
        return AddMenuItem(Popup1, name, text, std::move(slot));
    };
    item("N5", QStringLiteral("入力ウインドウからユーザーリスト登録(&N)"), [this] { N5Click(); });
    item("N4", QStringLiteral("秘密の質問と回答の登録(&S)"), [this] { N4Click(); });
    Popup1->addSeparator();
    const char* pages[4][2] = {{"H1", "ユーザー登録ホームページ(&U)"},
                               {"H2", "仮登録のページ(&K)"},
                               {"H3", "パスワード再発行のページ(&P)"},
                               {"H4", "「お知らせ」のページ(&O)"}};
    // The tag is also the index into the page table of H1Click, so both tables need the same
    // order.
    for (int tag = 0; tag < 4; ++tag)
        item(pages[tag][0], QString::fromUtf8(pages[tag][1]), [this, tag] { H1Click(tag); });
    Popup1->addSeparator();
    item("Help1", QStringLiteral("ヘルプ(&H)"), [this] { Help1Click(); });
    item("Exit1", QStringLiteral("閉じる(&X)"), [this] { Exit1Click(); });

    auto* top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("コールサイン："), this), 0, 0);
    top->addWidget(Edit1, 0, 1);
    top->addWidget(Check1, 1, 0);
    top->addWidget(Edit2, 1, 1);
    top->addWidget(Check2, 0, 2);
    top->addWidget(Check3, 1, 2);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {Speed1, Speed2, Speed3, BitBtn1})
        buttons->addWidget(b);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addLayout(buttons);
    v->addWidget(Label1, 1);
    v->addWidget(Prog1);
    v->addWidget(StatusBar1);
    setMinimumWidth(598);

    connect(Speed1, &QPushButton::clicked, this, &UserListService::Speed1Click);
    connect(Speed2, &QPushButton::clicked, this, &UserListService::Speed2Click);
    connect(Speed3, &QPushButton::clicked, this, &UserListService::Speed3Click);
    connect(BitBtn1, &QPushButton::clicked, this, &UserListService::Exit1Click);
    connect(Check1, &QCheckBox::clicked, this, &UserListService::Check1Click);
    // toggled also fires for the button that goes off; without the test one change of server would
    // start two checks. It fires for setChecked as well, which FormShow uses to start the first
    // check.
    connect(Check2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Check2Click();
    });
    connect(Check3, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Check3Click();
    });
    connect(Timer1, &QTimer::timeout, this, &UserListService::Timer1Timer);
}

UserListService::~UserListService() = default;

void UserListService::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can get several show events while it stays open, for instance when restored; shown_
    // lets only the first one prepare it. The zero timer runs FormShow from the event loop after
    // this handler has returned, because FormShow ends in a web request.
    if (!shown_) {
        shown_ = true;
        QTimer::singleShot(0, this, &UserListService::FormShow);
    }
}

// Keeps the width and never goes below the height the layout needs.
void UserListService::setClientHeight(int h) { resize(width(), std::max(h, minimumSizeHint().height())); }

// The order matters: BaseUrl and the client must exist before the last line, because turning a
// server button on there runs versionCheck at once.
void UserListService::FormShow()
{
    BaseUrl = hosts_.WebBaseUrl;
    HttpClient = std::make_unique<HttpDownload>(1);
    setClientHeight(kClientHeight);
    NewerAvailable = false;
    ListWasOpen = host_.UserListOpen();
    // "0,0,width,height,flags"; flags bit 0: the password box.
    const std::string pos = host_.ReadString(kSection, "Pos", "");
    // Values absent from the text stay 0, so an empty setting keeps the current size and shows the
    // password in plain. "0,0,640,260,1" gives 640 by 260 and a masked password.
    int v[5] = {0, 0, 0, 0, 0};
    std::sscanf(pos.c_str(), "%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4]);
    if (v[2] > 0 && v[3] > 0)
        resize(std::max(v[2], 598), v[3]);
    Check1->setChecked(v[4] & 1);
    // setChecked does not emit clicked, so the echo mode has to be applied by hand.
    Check1Click();
    Edit2->setText(q(host_.ReadCodes(kSection, "Pass")));
    Edit1->setText(q(host_.ReadString(kSection, "Call", "")));
    Check2->setToolTip(QStringLiteral("オリジナルサーバーです。"));
    Check3->setToolTip(QStringLiteral("ミラーサーバーです。同じものがダウンロードできます。\n\nただし、パスワードの変更"
                                      "や再発行をすると、翌週までダウンロードできません"));
    SecretQuestion.clear();
    SecretAnswer.clear();
    ResultFlags = 0;
    BannerToggle = false;
    // Shows the first banner now instead of after the first 3 seconds.
    Timer1Timer();
    Timer1->start();
    const bool main = MainServerByTick(TickCount());
    (main ? static_cast<QRadioButton*>(Check2) : Check3)->setChecked(true);
}

// Writes the "Pos" text in the layout FormShow reads, with the first two numbers always 0. The
// client goes last; handlers that test HttpClient do nothing from then on.
void UserListService::FormClose()
{
    Timer1->stop();
    char pos[64];
    std::snprintf(pos, sizeof pos, "0,0,%d,%d,%d", width(), height(), Check1->isChecked() ? 1 : 0);
    host_.WriteString(kSection, "Pos", pos);
    host_.WriteString(kSection, "Call", trimmed(Edit1->text()));
    host_.WriteCodes(kSection, "Pass", toCp932(Edit2->text()));
    HttpClient.reset();
}

void UserListService::closeEvent(QCloseEvent* event)
{
    // The running request belongs to this window: closing waits for it.
    if (!CloseLinkWindow(HttpClient.get(), shown_, [this] { FormClose(); })) {
        event->ignore();
        return;
    }
    // QDialog::closeEvent calls reject() for a visible dialog. By then shown_ is false and the
    // client gone, so CloseLinkWindow lets it pass without a second FormClose.
    QDialog::closeEvent(event);
}

// Esc, the close button, the menu item and a finished download all end here, so they obey the same
// rule as the title bar: a running request is cancelled and the window stays.
void UserListService::reject()
{
    if (CloseLinkWindow(HttpClient.get(), shown_, [this] { FormClose(); }))
        QDialog::reject();
}

void UserListService::Exit1Click() { reject(); }

void UserListService::Timer1Timer()
{
    StatusBar1->showMessage(BannerToggle ? QStringLiteral("ダウンロードした本人以外の利用を禁止します。")
                                         : QStringLiteral("ヌブリクス・ユーザーリストは、転載禁止です。"));
    BannerToggle = !BannerToggle;
}

void UserListService::Check1Click()
{
    Edit2->setEchoMode(Check1->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
}

// Calls must come in pairs, as override cursors stack and a missing restore would leave the wait
// cursor on. Callers set name, password and file options after SetBusy(true), because Clear() runs
// in it.
void UserListService::SetBusy(bool busy)
{
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        Label1->setText(QStringLiteral("ユーザーリスト更新情報の取得中..."));
        if (HttpClient)
            HttpClient->Clear();
    } else {
        QApplication::restoreOverrideCursor();
        // Whatever ends the request, the box no longer says it is fetching.
        if (Label1->text() == QStringLiteral("ユーザーリスト更新情報の取得中..."))
            setLabel(StatusText);
    }
    // The close button is not in this list, since closing is how the operator cancels a request.
    for (QWidget* w : std::initializer_list<QWidget*>{Check2, Check3, Speed1, Speed2})
        w->setEnabled(!busy);
}

void UserListService::ShowLoginError()
{
    Prog1->hide();
    Speed3->show();
    Label1->setText(QStringLiteral("ログインできません！\n\nパスワード または コールサインが違います。"));
    Edit2->setFocus();
}

// The transfer fills only 90 of the 100 steps; Speed1Click sets 100 once the new list is in use.
// Adding total / 2 rounds to the nearest step: 333 of 1000 bytes is 30470 / 1000 = 30.
void UserListService::UpdateDownloadProgress(std::int64_t done, std::int64_t total)
{
    if (total <= 0) {
        Prog1->setRange(0, 0); // no length given: a busy bar
        return;
    }
    // Needed again because an earlier call without a length may have left the busy range 0 to 0.
    Prog1->setRange(0, 100);
    Prog1->setValue(static_cast<int>((done * 90 + total / 2) / total));
}

void UserListService::setLabel(const std::string& text)
{
    QString t = q(text);
    // The pairs go first; otherwise the "\n" of each "\r\n" would stay beside the converted "\r"
    // and double the line break. N5Click counts lines by "\n" and depends on this.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Label1->setText(t);
}

bool UserListService::mirror() const { return Check3->isChecked(); }

std::string UserListService::serverBase() const { return mirror() ? hosts_.Mirror : BaseUrl; }

// The callsign is sent trimmed and in lower case, the password exactly as typed. HttpClient must
// exist.
void UserListService::credentials()
{
    HttpClient->UserName = trimmed(Edit1->text().toLower());
    HttpClient->Password = toCp932(Edit2->text());
}

void UserListService::Check2Click() { versionCheck(false); }
void UserListService::Check3Click() { versionCheck(true); }

void UserListService::versionCheck(bool mirrorServer)
{
    // A server button can be toggled while no client exists, before FormShow or after FormClose.
    if (!HttpClient)
        return;
    // Cleared before the request, so a failed check leaves it false and Speed1Click asks before
    // downloading.
    NewerAvailable = false;
    SetBusy(true);
    const std::string url = mirrorServer ? hosts_.Mirror + "pwduser2/xx.txt" : BaseUrl + "zvkuser.html";
    const int r = HttpClient->Request(url);
    SetBusy(false);
    if (r != 200) {
        Label1->clear();
        return;
    }
    const std::string page = EucToSjis(HttpClient->Text);
    const std::string date = PageDateText(page, mirrorServer).value_or(std::string());
    const VersionCheck v = CheckListVersion(host_.UserListOpen() ? host_.UserListTitle() : std::string(), date);
    StatusText = v.StatusText;
    setLabel(StatusText);
    if (v.Newer) {
        NewerAvailable = true;
        // Only a newer list on the main server sets bit 0; the mirror's answer sets NewerAvailable
        // alone.
        if (!mirrorServer)
            ResultFlags = 1;
    }
}

// Works in stages, each ending the download if it fails: ask the server for the list's path, test
// the login on that path, let the operator choose a folder, fetch the file, then switch the
// program to it. Nothing in the program's list settings changes before the last stage.
void UserListService::Speed1Click()
{
    if (!HttpClient || HttpClient->Busy)
        return;
    // The question appears only when no newer list is known, and its default answer is No.
    if (!NewerAvailable &&
        hhMessageBox(q(StatusText + sj("\r\rかまわずダウンロードしますか？")), windowTitle(),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    SetBusy(true);
    // This request goes to the main server even for a mirror download; the body tells which server
    // was chosen.
    const int r =
        HttpClient->Request(BaseUrl + "cgi-bin/usdwnldr.cgi", DownloadAuthBody(mirror(), trimmed(Edit1->text())));
    SetBusy(false);
    if (r != 200) {
        setLabel(StatusText);
        return;
    }
    const DownloadAnswer a = ParseDownloadAnswer(EucToSjis(HttpClient->Text));
    if (a.kind == DownloadAnswer::Message) {
        hhMessageBox(q(a.Text), q(serverBase()), MB_ICONWARNING);
        setLabel(StatusText);
        return;
    }
    if (a.kind == DownloadAnswer::NoPath) {
        hhMessageBox(QStringLiteral("ダウンロードできません"), windowTitle(), MB_ICONERROR);
        return;
    }
    if (a.kind != DownloadAnswer::Path)
        return;
    // The parts are joined as they are, so the slashes around the path must come with the base
    // address and the answer.
    const std::string fileUrl = serverBase() + a.Text + "userlist.usr";

    SetBusy(true);
    credentials();
    // Tests the password first, so a wrong one is reported before the operator has to choose a
    // folder.
    const int login = HttpClient->Request(LoginCheckUrl(fileUrl));
    SetBusy(false);
    if (login != 200) {
        ShowLoginError();
        return;
    }
    const QString current = host_.UserListPath();
    // A path shorter than 3 characters counts as none, and the dialog starts in the program's
    // folder.
    QString folder = current.size() < 3 ? host_.ProgramFolder() : QFileInfo(current).absolutePath();
    if (!host_.BrowseForFolder(QStringLiteral("ダウンロードするフォルダの指定"), folder))
        return;
    const QString target = QDir(folder).filePath(QStringLiteral("userlist.usr"));

    Prog1->setRange(0, 100);
    Prog1->setValue(0);
    Prog1->show();
    // The menu button gives way to the progress bar; the failure branch below brings it back.
    Speed3->hide();
    SetBusy(true);
    Label1->setText(QStringLiteral("ダウンロードしています..."));
    credentials();
    HttpClient->ToFile = true;
    HttpClient->Kind = HttpKind::List;
    // Straight onto the target: the client replaces it only once complete.
    HttpClient->FileName = target;
    HttpClient->ContentLength = 10;
    HttpClient->OnProgress = [this](std::int64_t done, std::int64_t total) { UpdateDownloadProgress(done, total); };
    const int got = HttpClient->Request(fileUrl);
    // Later requests of this client must not move the bar.
    HttpClient->OnProgress = nullptr;
    SetBusy(false);
    if (got != 200) {
        // Used here for the focus on the password box; its login text is replaced by the download
        // message below.
        ShowLoginError();
        Prog1->hide();
        Speed3->show();
        Label1->setText(QStringLiteral("ダウンロードできませんでした。"));
        return;
    }
    // The list is switched only now that the new file is in place.
    if (ListWasOpen)
        host_.CloseUserList();
    host_.SetUserListPath(target);
    Prog1->setRange(0, 100);
    Prog1->setValue(100);
    // Adds bit 1 and keeps bit 0, so a newer main server list that was then downloaded gives 3.
    ResultFlags |= 2;
    ListWasOpen = true;
    // Closes by the usual path, which saves the settings. The dialog code is Rejected even after a
    // successful download; ResultFlags tells the difference.
    reject();
}

// Besides showing the registration, this keeps the question and answer from the page, which
// AskSecretQuestion offers as a start.
void UserListService::Speed2Click()
{
    if (!HttpClient || HttpClient->Busy)
        return;
    SetBusy(true);
    credentials();
    const int r = HttpClient->Request(BaseUrl + "member/userlist.cgi");
    SetBusy(false);
    if (r != 200) {
        ShowLoginError();
        return;
    }
    const StatusPage s = ParseStatusPage(EucToSjis(HttpClient->Text));
    SecretQuestion = s.SecretQuestion;
    SecretAnswer = s.SecretAnswer;
    setClientHeight(kTallHeight);
    setLabel(s.Text);
}

void UserListService::Speed3Click() { Popup1->popup(Speed3->mapToGlobal(QPoint(0, Speed3->height()))); }

void UserListService::H1Click(int tag)
{
    static const char* const pages[4] = {"zvkuser.html", "pwmgr/", "pwmgr/status.html", "oshirase.html"};
    // A tag outside the table opens nothing.
    if (tag >= 0 && tag < 4)
        ShellOpen(q(BaseUrl + pages[tag]));
}

void UserListService::Help1Click() { HelpDispatch(HH_HELP_CONTEXT, 114); }

// 未登録 is the page's word for "not registered", so it is not offered as a text and the box stays
// empty. The members change only when the dialog is accepted.
bool UserListService::AskSecretQuestion()
{
    SecretQuestionDialog dialog(hosts_, this);
    const std::string none = sj("未登録");
    if (SecretQuestion != none)
        dialog.Edit1->setText(q(SecretQuestion));
    if (SecretAnswer != none)
        dialog.Edit2->setText(q(SecretAnswer));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    SecretQuestion = trimmed(dialog.Edit1->text());
    SecretAnswer = trimmed(dialog.Edit2->text());
    return true;
}

void UserListService::N4Click()
{
    // Fetches the registered question and answer first, so the dialog can start from them.
    Speed2Click();
    if (!AskSecretQuestion())
        return;
    SetBusy(true);
    credentials();
    const int r = HttpClient->Request(BaseUrl + "member/adduser.cgi", SecretBody(SecretQuestion, SecretAnswer));
    SetBusy(false);
    if (r != 200) {
        ShowLoginError();
        return;
    }
    setClientHeight(kTallHeight);
    setLabel(SecretAnswerText(EucToSjis(HttpClient->Text)));
}

// Registers the operator's own data as it stands in the input window. The name is checked first,
// then the callsign, then the whole entry, and nothing is sent until the final confirmation.
void UserListService::N5Click()
{
    if (!HttpClient || HttpClient->Busy)
        return;
    LinkInput in = host_.ReadInput();
    // Limits the name to 66 bytes; this shortened name is the one checked, shown and sent.
    const std::string name = cp932::cut(trimmed(q(in.Name)), 66);
    // A first look at the name alone, with fixed values for code and remarks. Only a warning stops
    // here; other findings wait for the check with the real values below.
    if (auto bad = CheckOwnEntry(name, "-", std::string(12, ' ')); bad && bad->Flags == MB_ICONWARNING) {
        hhMessageBox(q(bad->Text), q(bad->Caption), bad->Flags);
        return;
    }
    if (hhMessageBox(QStringLiteral("入力ウインドウを利用して、ユーザーリストに\r\r貴局のデータを登録します。\r\r"
                                    "ユーザーリストの備考は、Remarks２に入力しておいてください。\r\r"
                                    "名前の欄に【コールサインだけ】とか【ハンドルネームだけ】はＮＧ"),
                     windowTitle(), MB_OKCANCEL | MB_DEFBUTTON2) != IDOK)
        return;
    const std::string call = trimmed(q(in.Call)), code = trimmed(q(in.Code)), qth = trimmed(q(in.Qth)),
                      remarks = trimmed(q(in.Remarks2));
    // Edit1 holds lower case, so it is raised to upper case for the comparison. Only the callsign
    // entered in this window can be registered.
    if (!in.Visible || call != trimmed(Edit1->text().toUpper())) {
        hhMessageBox(QStringLiteral("入力ウインドウに、あらかじめ貴局のコールサインを入力してください"), windowTitle(),
                     MB_ICONERROR);
        return;
    }
    if (auto bad = CheckOwnEntry(name, code, remarks)) {
        hhMessageBox(q(bad->Text), q(bad->Caption), bad->Flags);
        return;
    }
    const QString confirm = QStringLiteral("Call＝") + q(call) + QStringLiteral("\rCode＝") + q(code) +
        QStringLiteral("\r名前＝") + q(name) + QStringLiteral("\rQTH ＝") + q(qth) + QStringLiteral("\r備考＝") +
        q(remarks) + QStringLiteral("\r\r上記のとおり登録してよろしいですか？");
    if (hhMessageBox(confirm, windowTitle(), MB_YESNO | MB_DEFBUTTON2) != IDYES)
        return;
    SetBusy(true);
    credentials();
    const int r = HttpClient->Request(BaseUrl + "member/adduser.cgi", EntryBody(code, name, qth, remarks));
    SetBusy(false);
    if (r != 200) {
        ShowLoginError();
        return;
    }
    const std::string text = EntryAnswerText(EucToSjis(HttpClient->Text));
    setLabel(text);
    const QStringList lines = Label1->text().split(QLatin1Char('\n'));
    if (lines.size() > 2)
        setClientHeight(kTallHeight);
    // Widens the window to the longest line plus 32 pixels but never narrows it: a line of 700
    // pixels makes a width of 598 into 732.
    int widest = 0;
    for (const QString& l : lines)
        widest = std::max(widest, Label1->fontMetrics().horizontalAdvance(l));
    resize(std::max(width(), widest + 32), height());
}

} // namespace nubrix
