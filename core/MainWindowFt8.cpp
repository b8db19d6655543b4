// The main window's side of the FT8 link: the Ft8Host the window reaches
// the log, the user lists and the input windows through, and ALL1.
#include "core/MainWindow.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "core/InputWindowSave.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "engine/Nubrix50.h"
#include "ft8/Ft8Window.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <cstring>

namespace nubrix {

namespace {

std::string fieldText(const char* p, std::size_t width)
{
    std::string s(p, strnlen(p, width));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

class MainFt8Host : public Ft8Host {
public:
    explicit MainFt8Host(MainWindow& main) : main_(main) { }

    std::string ReadString(std::string_view ident, std::string_view def) override
    {
        return main_.MainIni->ReadString("WSJT", ident, def);
    }
    void WriteString(std::string_view ident, std::string_view value) override
    {
        main_.MainIni->WriteString("WSJT", ident, value);
    }
    std::string OwnCall() override { return main_.OwnCallsign(); }
    bool Paused() override
    {
        return LogBusy || ToolBusy || EditWindowActive || CopyDataSuspendCount > 0 || !main_.LogOpen();
    }
    void Before(const std::string& key, int firstRecord, const std::function<bool(const Ft8Qso&)>& visit) override
    {
        if (!main_.LogOpen() || LOG.RecordCount() <= 1)
            return;
        // A copy of the log's context: the walk never moves LOG's cursor or record.
        auto ctx = std::make_unique<LogBlock>();
        CopyLogContext(LOG, *ctx);
        IndexSlot& slot = ctx->Slot(CallIdx);
        auto q = std::make_unique<QsoRecord>();
        for (int rec = idxLsearch(&slot, key.c_str()); rec > 0 && rec >= firstRecord; rec = idx_back(&slot)) {
            if (ZVK_readv(ctx.get(), rec, q.get()) != 0)
                break;
            if (std::memcmp(q->Call, key.data(), std::min(key.size(), sizeof q->Call)) != 0)
                break;
            Ft8Qso f;
            f.freq = fieldText(q->Freq(), q->FieldWidth[VFreq]);
            f.mode = fieldText(q->Mode(), q->FieldWidth[VMode]);
            f.date = fieldText(q->Date, 8);
            f.qslReceived = q->QSL[2];
            if (!visit(f))
                break;
        }
    }
    // The QSO table's size and change time. A change within the last two
    // seconds gives none: file times are coarse enough to hide a second
    // write in the same tick.
    std::optional<std::string> LogStamp() override
    {
        if (!main_.LogOpen())
            return std::nullopt;
        const std::string table = QsoDataPath(QFile::encodeName(main_.DataPath).toStdString());
        struct stat st { };
        if (::stat(table.c_str(), &st) != 0)
            return std::nullopt;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        if (now.tv_sec - st.st_mtim.tv_sec < 2)
            return std::nullopt;
        return table + "|" + std::to_string(LOG.RecordCount()) + "|" + std::to_string(st.st_size) + "|" +
            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    std::string UserMarks(const std::string& key) override
    {
        std::string s;
        auto& lists = main_.UserLists;
        if (lists[0].Count >= 0 && User_Seek(&lists[0], key.c_str()) > 0)
            s = static_cast<unsigned char>(lists[0].Rec.Col5[0]) == 127 ? ",nQSL" : ",user";
        for (int n : {1, 2}) {
            auto& l = lists[static_cast<std::size_t>(n)];
            if (l.Count >= 0 && User_Seek(&l, key.c_str()) > 0)
                s += std::string(s.empty() ? "," : "/") + (n == 1 ? "V" : "W");
        }
        return s;
    }
    InputWindow* active()
    {
        int n = main_.ActiveInputNo;
        if (n < 0 || n > 5)
            n = 0;
        return InputWindows[static_cast<std::size_t>(n)];
    }
    void HandCall(const std::string& call) override
    {
        InputWindow* w = active();
        if (!w)
            return;
        // An entry the operator started is not thrown away unasked.
        const std::string held = toCp932(w->CallsEd->text().trimmed());
        if (!w->Idle && !held.empty() && held != given_) {
            const std::string letter(1, static_cast<char>('A' + w->Tag));
            const QString text =
                QString::fromUtf8("LOG-[%1]に編集中のデータがあります。\r\r破棄して次の局を入力しますか？")
                    .arg(QString::fromStdString(letter));
            if (hhMessageBox(text, QString::fromLatin1(kProductTitle), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
                IDYES)
                return;
        }
        w->show();
        w->raise();
        w->ClrBtnClick(nullptr);
        w->CallsEd->setText(fromCp932(call));
        given_ = call;
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        w->InputKeyDown(1, &enter);
    }
    void FocusInput() override
    {
        InputWindow* w = active();
        if (w && w->isVisible()) {
            w->raise();
            w->activateWindow();
        } else {
            main_.activateWindow();
        }
    }

    void GridLocatorFromClipboard() override { nubrix::GridLocatorFromClipboard(); }
    ~MainFt8Host() override { CancelSave(); }
    bool TransferQso(const WsjtxLogQso& qso, int choice) override
    {
        InputWindow* w = active();
        if (!w)
            return false;
        const std::string held = toCp932(w->CallsEd->text().trimmed());
        // A started entry, or a transfer not yet saved, is never overwritten:
        // the line waits until the window is free.
        if (!w->Idle && !held.empty() && (held != given_ || held == transferred_))
            return false;
        // A save still waiting belongs to the entry about to be replaced.
        CancelSave();
        w->show();
        w->raise();
        // Another station's Code, QTH, name and remarks go with it.
        if (held != qso.call)
            w->ClrBtnClick(nullptr);
        w->CallsEd->setText(fromCp932(qso.call));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        w->InputKeyDown(1, &enter);
        QsoRecord r{};
        std::memcpy(r.Date, qso.date.data(), std::min(qso.date.size(), sizeof r.Date - 1));
        std::memcpy(r.Time, qso.time.data(), std::min(qso.time.size(), sizeof r.Time - 1));
        if (w->TimeZoneRule == 0 || (w->TimeZoneRule == 1 && !(w->DxChk && w->DxChk->isChecked())))
            ConvertQsoTimeZone(r, 2);
        w->DateEd->setText(fromCp932(std::string(r.Date, strnlen(r.Date, 8))));
        w->TimeEd->setText(fromCp932(std::string(r.Time, strnlen(r.Time, 6))));
        if (w->GlEd->text().trimmed().isEmpty())
            w->GlEd->setText(fromCp932(qso.grid));
        if (!qso.freq.empty())
            w->FreqEd->setText(fromCp932(qso.freq));
        w->ModeEd->setText(fromCp932(qso.mode));
        w->HisEd->setText(fromCp932(qso.sent));
        w->MyEd->setText(fromCp932(qso.received));
        given_ = qso.call;
        transferred_ = qso.call;
        w->activateWindow();
        w->SaveBtn->setFocus();
        if (choice == 0)
            return true;
        if (MainWindow::PrevQsoFillRunning && MainWindow::PrevQsoFillRunning())
            WaitThenSave(w, choice);
        else
            Save(w, choice);
        return true;
    }
    // The program ends: a save still waiting is dropped.
    void CancelSave()
    {
        ++waitId_;
        for (auto& c : waits_)
            QObject::disconnect(c);
        waits_.clear();
    }

private:
    void Save(InputWindow* w, int choice)
    {
        // KSet13 comes back whatever the save does.
        struct Restore {
            bool saved = TheEnvSettings.KSet13;
            ~Restore() { TheEnvSettings.KSet13 = saved; }
        } restore;
        if (choice == 2)
            TheEnvSettings.KSet13 = false;
        if (w->SaveBtnClick(nullptr) == SaveResult::Written)
            transferred_.clear();
    }
    // The lookup's fill runs on in slices: the save follows its end. A clear
    // or any other change of the callsign, the window's close or another
    // transfer meanwhile drops it. The list also says it ended when it is
    // closed with its window, before the window says so: the decision waits
    // one turn of the event loop.
    void WaitThenSave(InputWindow* w, int choice)
    {
        QPointer<InputWindow> window(w);
        const unsigned id = ++waitId_;
        waits_.push_back(
            QObject::connect(&main_, &MainWindow::PrevQsoFillFinished, &guard_, [this, window, choice, id] {
                QTimer::singleShot(0, &guard_, [this, window, choice, id] {
                    if (id != waitId_ || (MainWindow::PrevQsoFillRunning && MainWindow::PrevQsoFillRunning()))
                        return;
                    CancelSave();
                    if (window && window->isVisible())
                        Save(window, choice);
                });
            }));
        waits_.push_back(QObject::connect(w->CallsEd, &QLineEdit::textChanged, &guard_, [this] { CancelSave(); }));
        waits_.push_back(QObject::connect(w, &InputWindow::Closed, &guard_, [this] { CancelSave(); }));
    }

    MainWindow& main_;
    std::string given_; // the station the link last put in
    std::string transferred_; // a transferred QSO not yet saved
    std::vector<QMetaObject::Connection> waits_; // a save waiting for the fill's end
    unsigned waitId_ = 0;
    QObject guard_; // ends the waits with the host
};

} // namespace

void MainWindow::ALL1Click(bool shift)
{
    QAction* all1 = findChild<QAction*>(QStringLiteral("ALL1"));
    int check = all1 ? all1->data().toInt() : MainIni->ReadInteger("WSJT", "Check", 204);
    if (shift) {
        check ^= Ft8Window::ShowAtStart;
        if (all1) {
            all1->setData(check);
            all1->setChecked(check & Ft8Window::ShowAtStart);
        }
        MainIni->WriteString("WSJT", "Check", std::to_string(check));
        return;
    }
    if (!Ft8LinkHost)
        Ft8LinkHost = std::make_unique<MainFt8Host>(*this);
    if (!Ft8Win) {
        Ft8Win = new Ft8Window(*Ft8LinkHost, this);
        Ft8Win->setWindowFlag(Qt::Window);
        AddFontGrid(Ft8Win->FtGrid1);
        InstallGridWheelScroll(Ft8Win->FtGrid1);
    }
    Ft8Win->show();
    Ft8Win->raise();
}

void MainWindow::StartFt8Link()
{
    QAction* all1 = findChild<QAction*>(QStringLiteral("ALL1"));
    if (!all1)
        return;
    all1->setText(QStringLiteral("JT-Zad'o(&J)..."));
    all1->setCheckable(true);
    if (all1->data().isNull())
        all1->setData(MainIni->ReadInteger("WSJT", "Check", 204));
    all1->setChecked(all1->data().toInt() & Ft8Window::ShowAtStart);
    if (!all1->property("ft8Wired").toBool()) {
        all1->setProperty("ft8Wired", true);
        connect(all1, &QAction::triggered, this, [this, all1] {
            all1->setChecked(all1->data().toInt() & Ft8Window::ShowAtStart);
            ALL1Click(QApplication::keyboardModifiers() & Qt::ShiftModifier);
        });
    }
    if (all1->data().toInt() & Ft8Window::ShowAtStart)
        ALL1Click();
}

void MainWindow::CloseFt8Link()
{
    if (Ft8LinkHost)
        static_cast<MainFt8Host&>(*Ft8LinkHost).CancelSave();
    if (Ft8Win && Ft8Win->isVisible())
        Ft8Win->close();
}

void MainWindow::FollowLookupInFt8Window(const std::string& callsign)
{
    if (Ft8Win && Ft8Win->isVisible())
        Ft8Win->SetLookupCallsign(callsign);
}

} // namespace nubrix
