/*
 * Runs a window that looks up the radio licence of a callsign on a web service, lists the answer
 * and hands the place code, place name and club name to the host's input. The first show reads the
 * settings and starts a timer, whose tick fetches a notice; if that fails the window closes. After
 * that the buttons, the menu and the host lead to LookupLicence, which requests, parses and shows
 * a licence and leaves the matched place in LastCode and LastQth. Busy keeps lookups from
 * overlapping while a request is waited for, and Forced marks a lookup that must ask the server
 * again. Strings outside the widgets are CP932.
 */
#include "online/LicenceLookup.h"
#include "platform/FramePlacement.h"

#include "online/LinkWindows.h"
#include "online/LicenceLookupRules.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>

namespace nubrix {

namespace {

constexpr const char* kSection = "LGets";
// Rows, callsigns and URLs are CP932 strings and become QString only at the edge to Qt; sj brings
// UTF-8 literals into the same form, so that they can be joined with them.
QString q(const std::string& cp932) { return fromCp932(cp932); }
std::string sj(const char* utf8) { return cp932::fromUtf8(utf8); }

std::string upperTrimmed(const QString& s) { return toCp932(s.trimmed().toUpper()); }

// A designator after '/' (portable area, "/P", "/MM"): the licence's place
// does not tell where the station is.
bool portable(const std::string& call) { return call.substr(0, call.find(' ')).find('/') != std::string::npos; }

} // namespace

// Only builds and connects the widgets. Position, options and zoom are not read until FormShow, so
// the panel's controls mean nothing before syncPanel has run.
LicenceLookup::LicenceLookup(LinkHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), host_(host), hosts_(host.Hosts())
{
    setObjectName(QStringLiteral("LGets"));
    setWindowTitle(QStringLiteral("免許状 Zad'o"));
    setMinimumSize(420, 160);
    HttpClient = std::make_unique<HttpDownload>(0);
    Edit1 = NewCallsignEdit(this, true);
    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    Speed2 = button("Speed2", "&Call");
    Button1 = button("Button1", "&QTH");
    Button1->setDefault(true);
    Speed3 = button("Speed3", "&From");
    Speed4 = button("Speed4", "&To");
    Speed5 = button("Speed5", "QR&Z");
    Speed6 = button("Speed6", "&Map");
    LGrid1 = new QListWidget(this);
    LGrid1->setObjectName(QStringLiteral("LGrid1"));
    LGrid1->setContextMenuPolicy(Qt::CustomContextMenu);

    Group3 = new QGroupBox(this);
    Group3->setObjectName(QStringLiteral("Group3"));
    auto* panel = new QGridLayout(Group3);
    auto* mapBox = new QGroupBox(QStringLiteral("地図の表示設定"), Group3);
    auto* mapLayout = new QVBoxLayout(mapBox);
    Spin1 = new QSpinBox(mapBox);
    Spin1->setObjectName(QStringLiteral("Spin1"));
    Spin1->setRange(-1, 21);
    mapLayout->addWidget(new QLabel(QStringLiteral("マップのズーム"), mapBox));
    mapLayout->addWidget(Spin1);
    // Ties one control to one bit of Options. When a radio choice changes, the old button clears
    // its bit and the new one sets its own. syncPanel finds check boxes through optionBoxes_ and
    // radio buttons through their "bit" property, so a control added without either would not
    // follow the stored options.
    auto option = [this](QWidget* parent, QLayout* layout, const char* text, int bit, bool radio) {
        QCheckBox* box = nullptr;
        if (radio) {
            auto* r = new QRadioButton(QString::fromUtf8(text), parent);
            layout->addWidget(r);
            connect(r, &QRadioButton::toggled, this,
                    [this, bit](bool on) { Options = on ? (Options | bit) : (Options & ~bit); });
            r->setProperty("bit", bit);
            return;
        }
        box = new QCheckBox(QString::fromUtf8(text), parent);
        layout->addWidget(box);
        connect(box, &QCheckBox::toggled, this,
                [this, bit](bool on) { Options = on ? (Options | bit) : (Options & ~bit); });
        optionBoxes_.push_back({box, bit});
    };
    // Radio buttons exclude each other within one parent widget, so the map choice in mapBox and
    // the club name choice in clubBox stay independent.
    option(mapBox, mapLayout, "Googleマップ", kGoogle, true);
    option(mapBox, mapLayout, "Mapion", kMapion, true);
    auto* clubBox = new QGroupBox(QStringLiteral("クラブ局名取込み"), Group3);
    auto* clubLayout = new QVBoxLayout(clubBox);
    option(clubBox, clubLayout, "クリップボード", kClipboard, true);
    option(clubBox, clubLayout, "Remarks１欄", kRemarks1, true);
    option(clubBox, clubLayout, "Remarks２欄", kRemarks2, true);
    option(clubBox, clubLayout, "取込まない", kNowhere, true);
    option(clubBox, clubLayout, "全角を半角に変換", kHalfWidth, false);
    auto* other = new QVBoxLayout;
    option(Group3, other, "[QTH]ボタンで免許情報ブラウザ表示", kBrowserOnQth, false);
    option(Group3, other, "メインウインドウのフォントを使う", kMainFont, false);
    Speed7 = new QPushButton(QStringLiteral("戻る"), Group3);
    Speed7->setObjectName(QStringLiteral("Speed7"));
    other->addWidget(Speed7);
    panel->addWidget(mapBox, 0, 0);
    panel->addWidget(clubBox, 0, 1);
    panel->addLayout(other, 0, 2);
    Group3->hide();

    Popup1 = new QMenu(this);
    Popup1->setObjectName(QStringLiteral("Popup1"));
    auto item = [this](const char* name, const QString& text, std::function<void()> slot) {
        return AddMenuItem(Popup1, name, text, std::move(slot));
    };
    item("N11", QStringLiteral("&JARL会員検索ページ"), [this] { N1Click(0); });
    QAction* search = item("N12", QStringLiteral("免許状検索　"), [this] { N1Click(1); });
    item("N13", QStringLiteral("総務省無線局等情報検索ページ"), [this] { N1Click(2); });
    Popup1->addSeparator();
    item("N2", QStringLiteral("地図の表示設定ほか"), [this] { N2Click(); });
    item("X1", QStringLiteral("閉じる(&X)"), [this] { close(); });
    // The item's text is rebuilt at each opening, so it names the callsign now in the edit field.
    connect(Popup1, &QMenu::aboutToShow, this,
            [this, search] { search->setText(QStringLiteral("免許状検索　") + Edit1->text()); });
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Edit1, 1);
    for (QPushButton* b : {Speed2, Button1, Speed3, Speed4, Speed5, Speed6})
        buttons->addWidget(b);
    auto* v = new QVBoxLayout(this);
    v->addLayout(buttons);
    v->addWidget(LGrid1, 1);
    v->addWidget(Group3);

    connect(Speed2, &QPushButton::clicked, this, [this] { Speed2Click(true); });
    connect(Button1, &QPushButton::clicked, this,
            [this] { Button1Click(QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    connect(Edit1, &QLineEdit::returnPressed, this, [this] { Button1Click(false); });
    connect(Speed3, &QPushButton::clicked, this, [this] { Speed3Click(1); });
    connect(Speed4, &QPushButton::clicked, this, [this] { Speed3Click(2); });
    connect(Speed5, &QPushButton::clicked, this, &LicenceLookup::Speed5Click);
    connect(Speed6, &QPushButton::clicked, this, &LicenceLookup::Speed6Click);
    connect(Speed7, &QPushButton::clicked, this, &LicenceLookup::Speed7Click);
    connect(Spin1, &QSpinBox::valueChanged, this, &LicenceLookup::Spin1Change);
    connect(LGrid1, &QListWidget::itemDoubleClicked, this, &LicenceLookup::LGrid1DblClick);
    connect(LGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { Popup1->popup(LGrid1->viewport()->mapToGlobal(p)); });
    connect(Timer1, &QTimer::timeout, this, &LicenceLookup::Timer1Timer);
}

LicenceLookup::~LicenceLookup() = default;

void LicenceLookup::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window can be shown again, for instance after being hidden; while shown_ is set that does
    // not start FormShow a second time.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void LicenceLookup::closeEvent(QCloseEvent* event)
{
    // A false result keeps the window open. FormClose is passed along as a callback, so it is not
    // called directly here.
    if (!CloseLinkWindow(HttpClient.get(), shown_, [this] { FormClose(); })) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void LicenceLookup::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // FormDeactivate: the settings panel goes with the focus.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        Group3->hide();
}

void LicenceLookup::readOptions()
{
    UserAgent = host_.ReadString("Config", "UserAgent", "");
    // Fields that LPos lacks stay 0, so an empty setting gives options 41 and zoom 4 and leaves
    // the window where it is.
    int v[5] = {0, 0, 0, 0, 0};
    std::sscanf(host_.ReadString(kSection, "LPos", "").c_str(), "%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4]);
    // The fourth field carries the options above bit 16 and the height below: 2687376 is 41 *
    // 65536 + 400, so options 41 and height 400. A value up to 65535 is a height alone and takes
    // the default options.
    Options = v[3] > 0xFFFF ? (v[3] >> 16) : 41;
    const int h = v[3] & 0xFFFF;
    if (v[2] > 0 && h > 0)
        PlaceFrame(this, v[0], v[1], v[2], h);
    Zoom = v[4] < 4 ? 4 : v[4];
    syncPanel();
}

void LicenceLookup::syncPanel()
{
    // Each setChecked that changes a control fires its toggled handler, which rewrites Options.
    // The loops therefore test this copy, and Options is put back from it afterwards.
    const int options = Options;
    for (auto& [box, bit] : optionBoxes_)
        box->setChecked(options & bit);
    for (QRadioButton* r : Group3->findChildren<QRadioButton*>())
        r->setChecked(options & r->property("bit").toInt());
    Options = options;
    // Comes after Options is restored, because a changed value runs Spin1Change, whose upper limit
    // depends on kMapion.
    Spin1->setValue(Zoom);
}

// Busy is set here and cleared by Timer1Timer, so lookups are refused until the notice request has
// returned. The options must be read before the font test. The request waits for a timer tick,
// which lets the window and its waiting row be drawn first.
void LicenceLookup::FormShow()
{
    block_ = std::make_unique<CloseBlockGuard>();
    showRows({sj("　情報の取得中...")});
    readOptions();
    Busy = true;
    if (Options & kMainFont) {
        LGrid1->setFont(host_.ViewerFont());
    }
    Timer1->start(1000);
}

void LicenceLookup::Timer1Timer()
{
    Timer1->stop();
    HttpClient->Clear();
    const int r = HttpClient->Request(hosts_.WebBaseUrl + "cgi-bin/licgets.cgi");
    // FormClose may already have dropped the guard while the request was running, hence the test.
    // The release comes before the close() below, so that the guard is no longer held when the
    // window closes itself.
    if (block_)
        block_->Release();
    Busy = false;
    if (r != 200) {
        close();
        return;
    }
    // The notice arrives as EUC-JP. It is kept as CP932, so Speed2Click can show it again at any
    // time without a new request.
    Notice = EucToSjis(HttpClient->Text);
    Speed2Click(false);
}

void LicenceLookup::FormClose()
{
    // Without this a window closed within the first second would still send its request.
    Timer1->stop();
    block_.reset(); // released once, whether or not the first tick came
    const QRect g = StoredFrame(this);
    char pos[96];
    // The packing that readOptions takes apart; the height must stay below 65536 or it would spill
    // into the options. Five numbers of at most 11 characters, four commas and the end mark need
    // 60 bytes, so pos is large enough.
    std::snprintf(pos, sizeof pos, "%d,%d,%d,%d,%d", g.x(), g.y(), g.width(), (Options << 16) + g.height(), Zoom);
    host_.WriteString(kSection, "LPos", pos);
}

void LicenceLookup::showRows(const std::vector<std::string>& rows)
{
    LGrid1->clear();
    for (const std::string& r : rows) {
        QString t = q(r);
        // A line break left at the end of a row would otherwise become part of the item's text and
        // come back through GridRows.
        while (t.endsWith(QLatin1Char('\r')) || t.endsWith(QLatin1Char('\n')))
            t.chop(1);
        LGrid1->addItem(t);
    }
}

std::vector<std::string> LicenceLookup::GridRows() const
{
    std::vector<std::string> rows;
    for (int i = 0; i < LGrid1->count(); ++i)
        rows.push_back(toCp932(LGrid1->item(i)->text()));
    return rows;
}

void LicenceLookup::Speed2Click(bool fromButton)
{
    std::vector<std::string> rows;
    std::string text = Notice;
    std::size_t start = 0;
    // The "<=" lets the rest after the last line break count as a row: "A\r\nB\n" gives "A", "B"
    // and an empty row, and an empty notice gives one empty row.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        rows.push_back(line);
        start = end + 1;
    }
    showRows(rows);
    if (fromButton) {
        Edit1->clear();
        Edit1->setFocus();
    }
}

void LicenceLookup::openSearchPage(const std::string& call)
{
    // The address parts are joined without a separator, so the configured base has to end in its
    // own slash. UrlEncode turns the "/" of a portable call into "%2f".
    ShellOpen(q(hosts_.Licence +
                "SearchServlet?SC=1&pageID=3&SelectID=1&CONFIRM=0&SelectOW=01&IT=&HC=&HV=&FF=&TF=&HZ=3&NA=&MA=" +
                UrlEncode(call) + "&FC=&DFY=&DFM=&DFD=&DTY=&DTM=&DTD=#result"));
}

void LicenceLookup::RefreshLicenceInfo(const std::string& callsign)
{
    // A request is waited for on the GUI thread, and another call may come in meanwhile; it is
    // dropped, not queued.
    if (Busy)
        return;
    Busy = true;
    LookupLicence(callsign);
    Busy = false;
}

void LicenceLookup::matchAddress(const std::string& addressLine)
{
    const PlaceName place = NameToMatch(addressLine);
    // Without a prefecture m keeps its default values, and these still overwrite LastCode and
    // LastQth, so the place of an earlier lookup does not linger.
    MasterArea m;
    if (!place.Prefecture.empty())
        m = MatchMasterArea(host_.MasterAreas(place.Prefecture), place);
    LastCode = m.Code;
    LastQth = m.Name;
}

void LicenceLookup::fillCodeAndQth(bool always)
{
    const LinkInput in = host_.ReadInput();
    // Unless told otherwise, a code already entered is kept, and a portable call gets none.
    if (always || (in.Code.empty() && !portable(in.Call))) {
        LinkInput fill;
        fill.Code = LastCode;
        fill.Qth = LastQth;
        host_.FillInput(fill);
    }
}

void LicenceLookup::fillFromAddress(const std::string& addressLine, bool always)
{
    matchAddress(addressLine);
    fillCodeAndQth(always);
}

// With a callsign this fetches and shows the licence; with nullopt it takes the address from the
// row selected in the list and sends no request. Callers set Busy and Forced around it, so its
// many early returns need not reset them.
void LicenceLookup::LookupLicence(const std::optional<std::string>& callsign)
{
    if (!isVisible())
        return;
    if (!callsign) {
        const std::string address = AddressLineFrom(GridRows(), LGrid1->currentRow());
        // The operator picked this row, so the match replaces the input's code even when one is
        // there.
        if (!address.empty())
            fillFromAddress(address, true);
        return;
    }
    const std::string call = LicenceCallsign(*callsign);
    const bool domestic = IsDomesticCallsign(call, host_.NationalPrefixes());
    // The call now in the edit field counts as already looked up, and the else branch only offers
    // its place to the input again. Button1 passes that very text, so it needs Forced to get a new
    // request.
    if (call != upperTrimmed(Edit1->text()) || Forced) {
        // Cleared before anything can fail, so an unsuccessful lookup does not leave the previous
        // station's place behind.
        LastCode.clear();
        LastQth.clear();
        Edit1->setText(q(call));
        if (!domestic) {
            showRows({call + sj(" ← 国内局ですか？")});
            return;
        }
        // Remembered for the menu, whose general search page opens on the same base.
        LookupBase = hosts_.Licence;
        // No request is made with this option; Button1Click opens the browser page itself.
        if (Options & kBrowserOnQth)
            return;
        showRows({sj("　情報の取得中...")});
        HttpClient->Clear();
        HttpClient->Password = UserAgent;
        const int r = HttpClient->Request(LookupBase + "list?ST=1&OF=1&DA=1&OW=AT&SC=1&DC=1&MA=" + UrlEncode(call));
        if (r != 200) {
            // Puts the notice back in place of the waiting row; false keeps the callsign in the
            // edit field.
            Speed2Click(false);
            // A lookup the operator cancelled opens nothing.
            if (!HttpClient->Cancelled)
                openSearchPage(call);
            return;
        }
    } else {
        fillCodeAndQth(false);
        return;
    }
    // This service answers in UTF-8, unlike the EUC-JP notice, and the parser is given CP932.
    const LicenceAnswer a = ParseLicenceAnswer(Utf8ToAnsi(HttpClient->Text), call);
    RecordLines.clear();
    RecordLines.push_back(a.Header);
    RecordLines.insert(RecordLines.end(), a.RecordLines.begin(), a.RecordLines.end());
    // With no record the header is shown alone with any lines parsed, and neither the place nor
    // the club name is touched.
    if (a.Records == 0) {
        showRows(RecordLines);
        return;
    }
    const std::string address = AddressLineOf(a.RecordLines);
    // A forced lookup only works out the place for display; the input is left alone.
    if (Forced)
        matchAddress(address);
    else
        fillFromAddress(address, false);
    const std::string placeLine =
        LastCode.empty() ? sj("設置場所情報なし") : sj("設置場所＝") + LastCode + " " + LastQth;
    // The first option set wins, in the order clipboard, Remarks1, Remarks2. With none of them the
    // name is dropped, and FillInput is called only when a remark was chosen.
    if (!a.StationName.empty() && !Forced) {
        const std::string name = (Options & kHalfWidth) ? ToHalfWidth(a.StationName) : a.StationName;
        LinkInput fill;
        if (Options & kClipboard)
            QApplication::clipboard()->setText(q(name));
        else if (Options & kRemarks1)
            fill.Remarks1 = name;
        else if (Options & kRemarks2)
            fill.Remarks2 = name;
        if (!fill.Remarks1.empty() || !fill.Remarks2.empty())
            host_.FillInput(fill);
    }
    // The place goes above the header and records, so the rows GridRows returns begin with this
    // line and not with the licence.
    std::vector<std::string> rows{placeLine};
    rows.insert(rows.end(), RecordLines.begin(), RecordLines.end());
    showRows(rows);
}

void LicenceLookup::Button1Click(bool shift)
{
    const std::string call = LicenceCallsign(upperTrimmed(Edit1->text()));
    // Opening the browser needs no request, so Shift works even while Busy is set.
    if (shift) {
        openSearchPage(call);
        return;
    }
    if (Busy)
        return;
    Busy = true;
    // Forced must be back to false before the next RefreshLicenceInfo, or that would request again
    // and skip filling the input.
    Forced = true;
    if (Options & kBrowserOnQth)
        openSearchPage(call);
    else
        LookupLicence(call);
    Edit1->setFocus();
    Busy = false;
    Forced = false;
}

void LicenceLookup::Speed3Click(int tag)
{
    // Tag 2 sends the edit field's call with its place to the input; tag 1 takes the call from the
    // input and looks it up.
    if (tag > 1) {
        const std::string call = upperTrimmed(Edit1->text());
        RefreshLicenceInfo(call);
        host_.ShowInput();
        LinkInput fill;
        fill.Call = call;
        fill.Code = LastCode;
        fill.Qth = LastQth;
        host_.FillInput(fill);
        return;
    }
    const std::string call = LicenceCallsign(upperTrimmed(q(host_.ReadInput().Call)));
    if (!call.empty())
        RefreshLicenceInfo(call);
}

void LicenceLookup::Speed5Click()
{
    std::string call = upperTrimmed(Edit1->text());
    // The input's call goes through LicenceCallsign, while text typed into the edit field is used
    // as it stands.
    if (call.empty())
        call = LicenceCallsign(upperTrimmed(q(host_.ReadInput().Call)));
    ShellOpen(q(hosts_.CallLookup + toCp932(q(call).toLower()) + "/"));
}

void LicenceLookup::Speed6Click()
{
    // Google is the choice whenever the Mapion bit is clear, even if neither bit is set.
    const bool google = !(Options & kMapion);
    const std::string code = upperTrimmed(q(host_.ReadInput().Code));
    if (code.empty()) {
        ShellOpen(q(google ? hosts_.GoogleMap : hosts_.Mapion));
        return;
    }
    unsigned char position[6];
    // position is read only after AreaPosition reports success; for an unknown code nothing opens.
    if (host_.AreaPosition(code, position))
        ShellOpen(q(BuildMapUrl(position, google, Zoom, google ? hosts_.GoogleMap : hosts_.Mapion)));
}

void LicenceLookup::Speed7Click() { Group3->hide(); }

void LicenceLookup::N2Click()
{
    // Refreshed before the panel appears, so that its controls match Options and Zoom.
    syncPanel();
    Group3->setVisible(!Group3->isVisible());
}

void LicenceLookup::Spin1Change()
{
    int z = Spin1->value();
    // The range starts at -1 so that a step down from 0 is noticed, and it lands on 3.
    if (z < 0)
        z = 3;
    z = std::min(z, (Options & kMapion) ? 19 : 21);
    Zoom = z;
    // setValue runs this method again, but with the corrected value, so it ends there: 20 with
    // Mapion becomes 19, and the second run finds nothing to change.
    if (Spin1->value() != z)
        Spin1->setValue(z);
}

void LicenceLookup::N1Click(int tag)
{
    const std::string call = upperTrimmed(Edit1->text());
    if (tag == 0) {
        // The member page's address carries no callsign, so the call is put on the clipboard for
        // pasting.
        QApplication::clipboard()->setText(q(call));
        ShellOpen(q(hosts_.League + "Page/Search/MemberSearch.aspx?Language=Jp"));
    } else if (tag == 1) {
        openSearchPage(call);
    } else {
        ShellOpen(q((LookupBase.empty() ? hosts_.Licence : LookupBase) + "SearchServlet?pageID=1"));
    }
}

void LicenceLookup::LGrid1DblClick()
{
    const QListWidgetItem* item = LGrid1->currentItem();
    if (!item)
        return;
    const QString row = item->text();
    // The https form is tried first, so it wins even when an http address stands earlier in the
    // row.
    int at = row.indexOf(QLatin1String("https://"));
    if (at < 0)
        at = row.indexOf(QLatin1String("http://"));
    if (at >= 0) {
        // Only the address itself: text around it is never handed on.
        int end = at;
        while (end < row.size() && !row[end].isSpace())
            ++end;
        ShellOpen(row.mid(at, end - at));
        return;
    }
    // A row without a web address is treated as a licence row: its address line fills the input,
    // which is then brought up.
    LookupLicence(std::nullopt);
    host_.ShowInput();
}

} // namespace nubrix
