// The FT8 link window: refresh from the decode file, grid, Enter and Reply.
#include "links/Unit23.h"

#include "engine/Nubrix50.h"
#include "links/Unit23Files.h"
#include "links/Unit23Split.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QTableView>
#include <QTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace nubrix {

namespace {

// Shows the end of a decode text file as a grid and acts on the selected row. Timer1Timer polls
// the file's size; on a change it reads the tail, makes comma-separated rows, adds the Before text
// and user marks and swaps them into Rows, which the model splits and colours on demand. Menu
// toggles change filter fields and call Reread, which forces that same path. busy_ and the host's
// Paused hold the refresh back, and Check carries the option bits. The timer can also hand new
// wsjtx.log lines to the host.
const char* const kTitles[] = {"No", "UTC", "dB/DT/Freq", "Message", "Before", "User"};
// Red is in the low byte: 0x000080FF is red 255, green 128, blue 0. data() uses 0 for a CQ with
// Before text, 1 for a CQ without, 2 for the own call, 3 and 4 for the two chosen stations and 5
// for Call3.
const unsigned kDefaultColours[6] = {0x0040FF40, 0x00FF9797, 0x000080FF, 0x00FFFF00, 0x00FF80FF, 0x0000FFFF};

unsigned parseColour(const std::string& text, unsigned def)
{
    // Without this test strtoul would accept the empty text as 0, and data() takes 0 as no colour.
    if (text.empty())
        return def;
    char* end = nullptr;
    unsigned long v = text.size() > 2 && (text[1] == 'x' || text[1] == 'X') ? std::strtoul(text.c_str() + 2, &end, 16)
                                                                             : std::strtoul(text.c_str(), &end, 10);
    // The whole text must be a number: "0xFF" gives 255, while "12z" stops at the z and gives def.
    return end && *end == '\0' ? static_cast<unsigned>(v) : def;
}

bool isAlnum(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The callsign standing in list as a whole word.
bool inList(const std::string& list, const std::string& call)
{
    if (call.empty())
        return false;
    // A hit inside a longer word does not end the search: in "JA1ABCD,JA1ABC" the first JA1ABC is
    // followed by D, the second one counts. A '/' is a word boundary here.
    for (auto p = list.find(call); p != std::string::npos; p = list.find(call, p + 1)) {
        bool before = p == 0 || !isAlnum(list[p - 1]);
        bool after = p + call.size() >= list.size() || !isAlnum(list[p + call.size()]);
        if (before && after)
            return true;
    }
    return false;
}

} // namespace

QColor ToQColor(unsigned bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// Splits a row at the commas outside quotes and drops the enclosing quotes: 1234,"-5,0.1",CQ gives
// 1234, then -5,0.1, then CQ and two empty items.
std::vector<std::string> SplitFt8Row(const std::string& row)
{
    std::vector<std::string> items;
    std::string cur;
    bool quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        char c = row[i];
        // A quote opens only at the start of an item; in the middle of an unquoted one it stays as
        // text.
        if (c == '"' && (quoted || cur.empty())) {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            items.push_back(std::move(cur));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // item.
            cur.clear();
        } else {
            cur += c;
        }
    }
    items.push_back(std::move(cur));
    // Callers index items 0 to 4 without a size check, so short rows are filled up with empty
    // items.
    items.resize(std::max<std::size_t>(items.size(), 5));
    return items;
}

// --- Model ---------------------------------------------------------------

Ft8GridModel::Ft8GridModel(TFt8Win& win) : QAbstractTableModel(&win), win_(win) {}

int Ft8GridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(win_.Rows.size());
}

int Ft8GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 6;
}

// Keeps the last row split, as the view asks for several columns and roles of one row. The
// reference holds only until another row is asked for. The key is the view row, so a change of
// Rows or of the order needs Reset.
const std::vector<std::string>& Ft8GridModel::items(int viewRow) const
{
    if (viewRow != cachedRow_) {
        cached_ = SplitFt8Row(win_.RowAt(viewRow + 1));
        cachedRow_ = viewRow;
    }
    return cached_;
}

void Ft8GridModel::Reset()
{
    beginResetModel();
    // No view row is -1, so the next items call splits afresh instead of returning the old text.
    cachedRow_ = -1;
    endResetModel();
}

QVariant Ft8GridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int col = index.column();
    if (role == Qt::DisplayRole) {
        if (col == 0)
            return index.row() + 1;
        // Column 0 is the row number and not part of the row text, so columns 1 to 5 read items 0
        // to 4.
        return fromCp932(items(index.row())[static_cast<std::size_t>(col - 1)]);
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (col == 0 ? Qt::AlignHCenter : col == 1 ? Qt::AlignRight : Qt::AlignLeft));
    if (role != Qt::BackgroundRole || col == 0)
        return {};
    const auto& it = items(index.row());
    const std::string& msg = it[2];
    unsigned colour = 0;
    if (col == 1 || col == 2) {
        // The station must stand at position 4 or later in the message: in "JA1XYZ JA1ABC" the
        // second callsign is at 7 and counts. The first matching test below decides the colour.
        auto foundFrom4 = [&](const std::string& s) {
            auto p = msg.find(s);
            return !s.empty() && p != std::string::npos && p >= 4;
        };
        std::string call;
        if (foundFrom4(win_.Station1))
            colour = win_.Colours[3];
        else if (foundFrom4(win_.Station2))
            colour = win_.Colours[4];
        else if ((win_.Check & TFt8Win::StationThree) && ParseCallFromMessage(msg, call) && inList(win_.Call3, BaseCall(call)))
            colour = win_.Colours[5];
    } else if (col == 3) {
        // rfind from position 0 is a starts-with test. It comes before the own-call test, so a CQ
        // message keeps its CQ colour.
        if (msg.rfind("CQ ", 0) == 0)
            colour = win_.Colours[it[3].empty() ? 1 : 0];
        else if (!win_.MyCall.empty() && msg.find(win_.MyCall) != std::string::npos)
            colour = win_.Colours[2];
    }
    if (colour == 0)
        return {};
    return ToQColor(colour);
}

QVariant Ft8GridModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 6)
        return QString::fromLatin1(kTitles[section]);
    return {};
}

// --- Window --------------------------------------------------------------

TFt8Win::TFt8Win(Ft8Host& host, QWidget* parent) : QMainWindow(parent), host_(host)
{
    setObjectName("Ft8Win");
    // Starts with kRows blank rows of five empty items, the same filler Timer1Timer puts in front
    // of a short list.
    Rows.assign(kRows, ",,,,");
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    Panel1 = new QLabel(QString::fromUtf8("ＪＴ-Zad'o 停止中..."), central);
    Panel1->setObjectName("Panel1");
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->hide();
    layout->addWidget(Panel1);
    FtGrid1 = new QTableView(central);
    FtGrid1->setObjectName("FtGrid1");
    model_ = new Ft8GridModel(*this);
    FtGrid1->setModel(model_);
    FtGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    FtGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    FtGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FtGrid1->verticalHeader()->hide();
    FtGrid1->setWordWrap(false);
    FtGrid1->installEventFilter(this);
    connect(FtGrid1, &QTableView::doubleClicked, this, [this] { FtGrid1DblClick(); });
    layout->addWidget(FtGrid1);
    auto* bottom = new QHBoxLayout;
    TimeChk = new QCheckBox(central);
    TimeChk->setObjectName("TimeChk");
    Speed2 = new QPushButton(QString::fromUtf8("　時刻同期"), central);
    Speed2->setObjectName("Speed2");
    Speed2->setToolTip(QString::fromUtf8("表示されている局と時刻を同期します。"));
    Speed2->setEnabled(false);
    // The button works only while the box is ticked; Speed2Click unticks it after trying to set
    // the clock.
    connect(TimeChk, &QCheckBox::toggled, Speed2, &QPushButton::setEnabled);
    connect(Speed2, &QPushButton::clicked, this, [this] { Speed2Click(); });
    bottom->addWidget(TimeChk);
    bottom->addWidget(Speed2);
    bottom->addStretch();
    layout->addLayout(bottom);
    setCentralWidget(central);

    auto* view = menuBar()->addMenu(QString::fromUtf8("表示(&V)"));
    N1 = view->addAction(QString::fromUtf8("特定局を選択－１　"), this, [this] { N1Click(false, QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    N1->setObjectName("N1");
    N1->setShortcut(Qt::Key_F3);
    N4 = view->addAction(QString::fromUtf8("特定局を選択－２　"), this, [this] { N1Click(true, QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    N4->setObjectName("N4");
    N4->setShortcut(Qt::Key_F4);
    Reload1 = view->addAction(QString::fromUtf8("再読み込み(&R)"), this, [this] { Reread(); });
    Reload1->setShortcut(Qt::Key_F5);
    Top1 = menuBar()->addAction(QString::fromUtf8("先頭へ(&T)"), this, [this] { GoFirst(); });
    Bottom1 = menuBar()->addAction(QString::fromUtf8("最後へ(&B)"), this, [this] { GoLast(); });
    CQ3 = menuBar()->addAction(QString::fromUtf8("CQのみ(&C)"), this, [this] { ToggleCq(); });
    P3 = menuBar()->addAction(QString::fromUtf8("/Pのみ(&P)"), this, [this] { TogglePortable(); });
    BandN1 = menuBar()->addAction(QString::fromUtf8("Band(&N)"), this, [this] { BandN1Click(); });
    BandN1->setObjectName("BandN1");
    FreQ1 = menuBar()->addAction(QString::fromUtf8("Freq(&Q)"), this, [this] { FreQ1Click(); });
    FreQ1->setObjectName("FreQ1");

    Timer1 = new QTimer(this);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Udp = new Ft8UdpLink(this);
    // Needs Timer1 to exist already, because it sets the polling interval.
    LoadSettings();
}

TFt8Win::~TFt8Win() = default;

void TFt8Win::LoadSettings()
{
    auto read = [&](const char* key, const char* def) { return host_.ReadString(key, def); };
    int polling = std::atoi(read("Polling", "6").c_str());
    // Polling counts tenths of a second: "6" gives 600 ms. Text that is no number reads as 0 and
    // is raised to 100 ms.
    Timer1->setInterval(std::clamp(polling, 1, 25) * 100);
    ModeFilter = read("Mode", "FT8,FT4");
    for (int i = 0; i < 6; ++i)
        Colours[static_cast<std::size_t>(i)] = parseColour(read(("CQB4" + std::to_string(i)).c_str(), ""), kDefaultColours[i]);
    MyCall = read("MyCall", "");
    if (MyCall.empty())
        MyCall = host_.OwnCall();
    Call3 = read("Call3", "");
    Check = std::atoi(read("Check", "204").c_str());
    std::string b4 = read("B4", "1,5");
    // atoi stops at the comma, so "3,8" gives first record 3 and a maximum of 8; "0" alone gives 1
    // and 5.
    FirstRecord = std::max(1, std::atoi(b4.c_str()));
    auto comma = b4.find(',');
    BeforeMax = std::max(5, comma == std::string::npos ? 5 : std::atoi(b4.c_str() + comma + 1));
    UdpHost = QString::fromStdString(read("UDPhost", "127.0.0.1"));
    UdpPort = std::atoi(read("UDPport", "2237").c_str());
    AllTxtPath = fromCp932(read("AllTxt", ""));
}

// Writes back four of the keys LoadSettings reads; the colours, callsigns, polling and UDP address
// are not written here.
void TFt8Win::SaveSettings()
{
    host_.WriteString("Check", std::to_string(Check));
    host_.WriteString("B4", std::to_string(FirstRecord) + "," + std::to_string(BeforeMax));
    host_.WriteString("Mode", ModeFilter);
    host_.WriteString("AllTxt", toCp932(AllTxtPath));
}

void TFt8Win::FormShow()
{
    setWindowTitle(QString::fromUtf8("ＪＴ-Zad'o ～ ") + AllTxtPath);
    FtGrid1->setColumnWidth(0, (Check & NoRowNumbers) ? 0 : 40);
    if (!(Check & UdpOff) && UdpPort > 0 && !UdpHost.trimmed().isEmpty() && !Udp->IsOpen()) {
        // A failed open sets UdpOff, so later showings neither try nor warn again; the bit is
        // stored with Check by SaveSettings.
        if (!Udp->Open(static_cast<quint16>(UdpPort), UdpHost)) {
            // Said, not silent: Replies would otherwise just never happen.
            Check |= UdpOff;
            hhMessageBox(QString::fromUtf8("UDPポート %1 を開けません！").arg(UdpPort), QString(), MB_OK | MB_ICONWARNING);
        }
    }
    Reread();
    Timer1->start();
}

bool TFt8Win::FormCloseQuery()
{
    // Stopped first, so no refresh runs behind the hidden window; FormShow starts the timer and
    // opens the port again.
    Timer1->stop();
    SaveSettings();
    Udp->Close();
    return true;
}

void TFt8Win::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Spontaneous events come from the window system, such as a restore after minimising, and need
    // no new start.
    if (!e->spontaneous())
        FormShow();
}

void TFt8Win::closeEvent(QCloseEvent* e)
{
    FormCloseQuery();
    // The close is refused and the window only hidden, so its rows, filters and chosen stations
    // are still there at the next show.
    e->ignore();
    hide();
}

void TFt8Win::OpenDecodeFile(const QString& path)
{
    AllTxtPath = path;
    // Another folder's wsjtx.log: its QSOs so far are not transferred.
    logSeen_ = false;
    setWindowTitle(QString::fromUtf8("ＪＴ-Zad'o ～ ") + AllTxtPath);
    Reread();
}

void TFt8Win::Reread()
{
    // Size 0 differs from that of any file long enough to be read. If the refresh is held back
    // now, the next tick that gets through still does it.
    lastSize_ = 0;
    Timer1Timer();
    GoLast();
}

QString TFt8Win::WsjtxLogPath() const
{
    return ResolveIgnoringCase(QFileInfo(AllTxtPath).absolutePath() + "/wsjtx.log");
}

// n from 0 to 4 takes a complete line counted from the log's end; the timer passes 10 for the next
// line after logDone_. Returns true only when the host took the QSO.
bool TFt8Win::TransferWsjtxLogQso(int n)
{
    // Checks first: a line that arrives while the log is busy waits.
    if (host_.Paused())
        return false;
    QFile f(WsjtxLogPath());
    const qint64 size = f.size();
    // A missing file has size 0 and ends here too.
    if (size <= 9)
        return false;
    const FreqTransfer freq = (Check & FreqNone)       ? FreqTransfer::None
                              : (Check & FreqAllDigits) ? FreqTransfer::AllDigits
                                                        : FreqTransfer::CutBelowKhz;
    // 2 saves at once, 1 asks and 0 does neither; SaveAtOnce wins when both bits are set.
    int choice = (Check & SaveAtOnce) ? 2 : (Check & SaveAsking) ? 1 : 0;
    std::optional<std::string> line;
    qint64 after = logDone_;
    if (n >= 0 && n <= 4) {
        // A menu transfer never saves unasked.
        choice = std::min(choice, 1);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(std::max<qint64>(0, size - 65536)))
            return false;
        QByteArray tail = f.read(65536);
        line = CompleteLineFromEnd(std::string_view(tail.constData(), static_cast<std::size_t>(tail.size())), n);
    } else {
        if (!logSeen_ || size < logDone_) {
            // The first look, or a log begun anew: what it holds is not ours.
            logSeen_ = true;
            logDone_ = size;
            return false;
        }
        if (size == logDone_ || !f.open(QIODevice::ReadOnly) || !f.seek(logDone_))
            return false;
        // One call handles one line; further new lines wait for the following ticks.
        QByteArray rest = f.read(65536);
        auto first = FirstCompleteLine(std::string_view(rest.constData(), static_cast<std::size_t>(rest.size())));
        if (!first)
            return false;  // the line is still being written
        line = first->first;
        // Moves on by the length used: from 1000 with a count of 80 the next look starts at 1080.
        after = logDone_ + static_cast<qint64>(first->second);
    }
    if (!line)
        return false;
    // A blank line is stepped over, or the timer would meet it again at each tick. For a menu
    // transfer after still equals logDone_, so nothing moves.
    if (line->find_first_not_of(" \t") == std::string::npos) {
        logDone_ = after;
        return false;
    }
    // On a refusal logDone_ stays, and the timer offers the same line again.
    if (!host_.TransferQso(ParseWsjtxLogLine(*line, Check & TimeOff, freq), choice))
        return false;
    // Menu transfers leave the timer's place in the log alone.
    if (n > 4)
        logDone_ = after;
    return true;
}

void TFt8Win::Speed2Click()
{
    const auto items = SplitFt8Row(RowAt(SelectedRow()));
    const auto dt = DtMillis(items[1]);
    if (!dt)
        return;
    Speed2->setEnabled(false);
    if (*dt == 0)
        return;
    const bool ok = SetLocalTime(CorrectedClock(LocalNow(), *dt));
    TimeChk->setChecked(false);
    Speed2->setEnabled(false);
    std::string shown = DtText(items[1]);
    // Pads to four characters, so "0.3" is shown as " 0.3".
    if (shown.size() < 4)
        shown.insert(0, 4 - shown.size(), ' ');
    if (ok)
        hhMessageBox(QString::fromStdString(shown) + QString::fromUtf8(" 秒校正しました。\r\r次の受信シーケンスで確認してください。"),
                     QString(), MB_OK | MB_ICONINFORMATION);
    else
        hhMessageBox(QString::fromUtf8("時刻の変更ができません！\r管理者権限で動作させてみてください。"), QString(),
                     MB_OK | MB_ICONWARNING);
}

void TFt8Win::ALLBUNClick()
{
    // Keeps a timer tick from reading the decode file while the questions are up or the split is
    // rewriting it.
    busy_ = true;
    const std::string yymm = UtcNow().toString("yyMM").toStdString();
    const QString path = ResolveIgnoringCase(AllTxtPath);
    if (!AllTxtSplitNeeded(path, yymm)) {
        hhMessageBox(QString::fromUtf8("分割する必要はありません。"), QString(), MB_OK | MB_ICONINFORMATION);
    } else if (hhMessageBox(QString::fromUtf8("ALL.TXTファイルから前月分までのデータを分割します。\rよろしいですか？"),
                            QString(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        AllTxtSplit r = SplitAllTxtByMonth(path, yymm);
        QApplication::restoreOverrideCursor();
        if (r.kind == AllTxtSplit::WriteFailed)
            hhMessageBox(QString::fromUtf8("以下のファイルが書き込めません！\r") + r.failed.join("\r"), QString(),
                         MB_OK | MB_ICONWARNING);
        else if (r.kind == AllTxtSplit::Split)
            hhMessageBox(QString::fromUtf8("ALL.TXTファイルを %1個に分割しました。").arg(r.files), QString(),
                         MB_OK | MB_ICONINFORMATION);
    }
    // Must be cleared before Reread, whose refresh returns at once while busy_ is set.
    busy_ = false;
    Reread();
}

// Builds the Before text for one station from the QSOs the host passes to the callback; Add's
// result goes back to the host. Band and BandState must be up to date, which is why Timer1Timer
// sets Band before it makes the rows.
std::string TFt8Win::BeforeOf(const std::string& key)
{
    BeforeBuilder b(BandState, Band, Check & NoDuplicates, BeforeMax, ModeFilter);
    host_.Before(key, FirstRecord, [&](const Ft8Qso& q) { return b.Add(q.freq, q.mode, q.qslReceived, q.date); });
    return b.Text();
}

// Does at most one job a tick: after a transferred QSO the decode file waits for the next one. The
// transfer stands before the busy_ test and does not depend on it.
void TFt8Win::Timer1Timer()
{
    if ((Check & TransferResults) && TransferWsjtxLogQso(10))
        return;
    if (busy_)
        return;
    if (host_.Paused()) {
        Panel1->show();
        return;
    }
    Panel1->hide();
    const QString path = ResolveIgnoringCase(AllTxtPath);
    const qint64 size = QFileInfo(path).size();
    // Any other size counts as a change, a smaller one too. A missing or nearly empty file leaves
    // the grid as it is.
    if (size == lastSize_ || size < 10)
        return;
    auto text = ReadDecodeTail(path, size);
    // lastSize_ is not yet updated, so a failed read is tried again at the next tick.
    if (!text)
        return;
    busy_ = true;
    lastSize_ = size;
    std::string kept;
    // The row is remembered by its text, since new lines shift the row numbers.
    if (Check & KeepSelected)
        kept = RowAt(SelectedRow());

    // These views point into text, which must stay unchanged until the maker has taken them all.
    // Empty lines are left out.
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text->size();) {
        auto nl = text->find('\n', start);
        std::size_t end = nl == std::string::npos ? text->size() : nl;
        if (end > start)
            lines.emplace_back(std::string_view(*text).substr(start, end - start));
        start = end + 1;
    }
    // The first line decides the layout for the whole tail.
    const AllTxtLayout layout = lines.empty() ? AllTxtLayout::SixDigit : DetectAllTxtLayout(lines.front());
    if (BandState != 0 && !lines.empty()) {
        std::string f = CurrentBandText(*text, layout);
        Band = FreqPCheck(f.c_str());
        BandN1->setText(QString::fromStdString(f) + "(&N)");
    }
    AllTxtRowMaker maker(layout, {CqOnly, PortableOnly, FreqFilter});
    std::vector<AllTxtRow> made;
    for (auto l : lines)
        maker.Take(l, made);
    std::vector<std::string> rows;
    rows.reserve(made.size());
    for (auto& r : made) {
        if (!r.separator && !r.call.empty()) {
            std::string key = CallKey(BaseCall(r.call));
            r.text += BeforeOf(key);
            r.text += host_.UserMarks(key);
        }
        // Cut only after the marks are added, so the limit of 512 bytes covers the complete row.
        if (r.text.size() > 512)
            r.text.resize(512);
        rows.push_back(std::move(r.text));
    }
    // Drops the oldest rows from the front. This must come before the filling below, whose
    // unsigned subtraction would wrap with more than kRows rows.
    if (rows.size() > static_cast<std::size_t>(kRows))
        rows.erase(rows.begin(), rows.end() - kRows);
    rows.insert(rows.begin(), kRows - rows.size(), ",,,,");
    Rows = std::move(rows);
    // The reset also clears the view's current row, so a kept selection is set again afterwards.
    // Among equal texts the topmost row is chosen.
    model_->Reset();
    if (Check & KeepSelected) {
        for (int r = 1; r <= kRows && !kept.empty(); ++r)
            if (RowAt(r) == kept) {
                SelectRow(r);
                break;
            }
    }
    busy_ = false;
}

// Rows are counted from 1. In descending order row 1 is the last entry: of 100 rows, row 1 is
// index 99 and row 100 is index 0. Out of range, as with no selection, gives an empty text, which
// SplitFt8Row turns into five empty items.
const std::string& TFt8Win::RowAt(int row) const
{
    static const std::string none;
    if (row < 1 || row > static_cast<int>(Rows.size()))
        return none;
    std::size_t i = (Check & Descending) ? Rows.size() - static_cast<std::size_t>(row) : static_cast<std::size_t>(row - 1);
    return Rows[i];
}

int TFt8Win::SelectedRow() const
{
    auto idx = FtGrid1->currentIndex();
    return idx.isValid() ? idx.row() + 1 : 0;
}

void TFt8Win::SelectRow(int row)
{
    if (row < 1 || row > model_->rowCount())
        return;
    // Column 1 stays visible when NoRowNumbers sets column 0 to width 0.
    FtGrid1->setCurrentIndex(model_->index(row - 1, 1));
    FtGrid1->scrollTo(model_->index(row - 1, 1));
}

void TFt8Win::GoFirst()
{
    // Filler rows are only four commas long, so the first longer text is the first real row.
    for (int r = 1; r <= kRows; ++r)
        if (RowAt(r).size() > 7) {
            SelectRow(r);
            return;
        }
}

void TFt8Win::GoLast()
{
    // Both cases select the row made from the file's latest line.
    SelectRow((Check & Descending) ? 1 : kRows);
}

std::string TFt8Win::SelectedCall() const
{
    auto items = SplitFt8Row(RowAt(SelectedRow()));
    std::string call;
    return ParseCallFromMessage(items[2], call) ? call : std::string();
}

void TFt8Win::FtGrid1KeyPress(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        std::string call = SelectedCall();
        if (!call.empty() && !host_.Paused())
            host_.HandCall(call);
    } else if (key == Qt::Key_Escape) {
        host_.FocusInput();
    }
}

// With the UDP port open a double click sends a reply for the decode; otherwise it acts as Enter
// and hands the callsign to the host.
void TFt8Win::FtGrid1DblClick()
{
    if (!Udp->IsOpen()) {
        FtGrid1KeyPress(Qt::Key_Return);
        return;
    }
    auto items = SplitFt8Row(RowAt(SelectedRow()));
    Udp->ReplyToDecode(items[1], items[2]);
}

void TFt8Win::N1Click(bool second, bool shift)
{
    std::string& mine = second ? Station2 : Station1;
    std::string& other = second ? Station1 : Station2;
    QAction* action = second ? N4 : N1;
    const QString caption = QString::fromUtf8(second ? "特定局を選択－２　" : "特定局を選択－１　");
    std::string call = shift ? std::string() : SelectedCall();
    // Shift, or a row without a callsign, clears this choice; "Check" is the stored word for none.
    if (call.empty()) {
        mine = "Check";
        action->setText(caption);
    } else {
        mine = call;
        action->setText(caption + fromCp932(call));
        // One callsign never fills both places: choosing it here clears the other and resets that
        // menu text.
        if (other == mine) {
            other = "Check";
            (second ? N1 : N4)->setText(QString::fromUtf8(second ? "特定局を選択－１　" : "特定局を選択－２　"));
        }
    }
    // Only colours change, and data() works them out at each paint, so a repaint is enough.
    FtGrid1->viewport()->update();
}

void TFt8Win::BandN1Click()
{
    // Steps through 0, 1, 2 and back to 0. Only 0 sets its caption here; in the other states
    // Timer1Timer writes the current frequency.
    BandState = (BandState + 1) % 3;
    if (BandState == 0)
        BandN1->setText(QString::fromUtf8("Band(&N)"));
    Reread();
}

void TFt8Win::FreQ1Click()
{
    if (FreqFilter == 0) {
        auto items = SplitFt8Row(RowAt(SelectedRow()));
        int af = AudioFrequency(items[1]);
        // 0 means the filter is off, so a row without a usable audio frequency cannot switch it
        // on.
        if (af <= 0)
            return;
        FreqFilter = af;
        FreQ1->setText(QString::asprintf("%d(&Q)", af));
    } else {
        FreqFilter = 0;
        FreQ1->setText(QString::fromUtf8("Freq(&Q)"));
    }
    // Filters apply while rows are made, so the file has to be read again.
    Reread();
}

void TFt8Win::ToggleCq()
{
    CqOnly = !CqOnly;
    CQ3->setText(QString::fromUtf8(CqOnly ? "CQ(&C)" : "CQのみ(&C)"));
    Reread();
}

void TFt8Win::TogglePortable()
{
    PortableOnly = !PortableOnly;
    P3->setText(QString::fromUtf8(PortableOnly ? "/P(&P)" : "/Pのみ(&P)"));
    Reread();
}

bool TFt8Win::eventFilter(QObject* o, QEvent* e)
{
    if (o == FtGrid1 && e->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            FtGrid1KeyPress(key);
            // True keeps the grid from handling these keys as well; other keys go on to it.
            return true;
        }
    }
    return QMainWindow::eventFilter(o, e);
}

} // namespace nubrix
