// The CQ machine window: its controls, settings and the recorder.
#include "rig/CqMachine.h"

#include "platform/ForeignWindow.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>

namespace nubrix {

namespace {
// Process id of the recorder last started from here, 0 before the first start. It lives outside
// the class, so a window created later still finds a recorder that is already running.
pid_t recorderPid = 0;
} // namespace

// Builds the controls and wires them to Run. No setting is read here; showEvent does that, so
// until the first show the slots hold no files and recorder_ is empty.
CqMachine::CqMachine(CqHost host, CqSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window), Run(std::move(host)), settings_(std::move(settings))
{
    setObjectName(QStringLiteral("Form12"));
    setWindowTitle(QStringLiteral("ＣＱマシーン"));
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 8; ++i) {
        auto* b = new QPushButton(QStringLiteral("ＣＱ－&%1").arg(i + 1), this);
        b->setObjectName(QStringLiteral("Butt%1").arg(i));
        b->setFixedWidth(90);
        // The slot number is captured by value, since i is gone by the time a button is pressed.
        connect(b, &QPushButton::clicked, this, [this, i] { Butt0Click(i); });
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("Edit%1").arg(i));
        grid->addWidget(b, i, 0);
        grid->addWidget(e, i, 1, 1, 3);
        Butt[static_cast<std::size_t>(i)] = b;
        Edit[static_cast<std::size_t>(i)] = e;
    }
    Check1 = new QCheckBox(QStringLiteral("PTT連動"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check2 = new QCheckBox(QStringLiteral("指定秒後に再送信→"), this);
    Check2->setObjectName(QStringLiteral("Check2"));
    Spin1 = new QSpinBox(this);
    Spin1->setObjectName(QStringLiteral("Spin1"));
    Spin1->setRange(1, 3600);
    auto* options = new QHBoxLayout;
    options->addWidget(Check1);
    options->addWidget(Check2);
    options->addWidget(Spin1);
    options->addStretch();
    grid->addLayout(options, 8, 0, 1, 4);
    Radio1 = new QRadioButton(QStringLiteral("再 生"), this);
    Radio1->setObjectName(QStringLiteral("Radio1"));
    // Checked before the toggled signal is connected, so Radio1Click does not run here; showEvent
    // calls it once the settings are in.
    Radio1->setChecked(true);
    Radio2 = new QRadioButton(QStringLiteral("ファイル登録"), this);
    Radio2->setObjectName(QStringLiteral("Radio2"));
    Button1 = new QPushButton(QStringLiteral("録音開始"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    BitBtn1 = new QPushButton(QStringLiteral("閉じる"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("再生中断(&A)"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Radio1);
    buttons->addWidget(Radio2);
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    grid->addLayout(buttons, 9, 0, 1, 4);

    // The two radio buttons share a parent and exclude each other, so the toggled signal of Radio1
    // alone reports a change in either direction.
    connect(Radio1, &QRadioButton::toggled, this, &CqMachine::Radio1Click);
    connect(Button1, &QPushButton::clicked, this, &CqMachine::Button1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
    connect(BitBtn2, &QPushButton::clicked, this, &CqMachine::BitBtn2Click);
    // Unchecking either option stops the repeating.
    connect(Check1, &QCheckBox::toggled, this, [this](bool on) {
        // CqRun repeats only calls that were played with PTT, so the repeat controls are of use
        // only while Check1 is on.
        Check2->setEnabled(on);
        Spin1->setEnabled(on);
        if (!on)
            Run.StopRepeat();
    });
    connect(Check2, &QCheckBox::toggled, this, [this](bool on) {
        if (!on)
            Run.StopRepeat();
    });
    connect(&Run, &CqRun::PlayingChanged, this, &CqMachine::setPlaying);
    // Reports what goes wrong after Play has returned: an error during playback, or a repeat whose
    // file no longer loads. A Play called from Butt0Click hands its reason back through error
    // instead. The file named is that of the slot pressed last.
    connect(&Run, &CqRun::Failed, this, [this](const QString& why) {
        hhMessageBox(why, files_[static_cast<std::size_t>(CurrentSlot)], MB_OK | MB_ICONERROR);
    });
    // Asked when a call ends, before the repeat timer starts, and not again when it fires. Changes
    // during the pause are caught by StopRepeat, from the two check boxes and from changeEvent.
    Run.MayRepeat = [this] { return isActiveWindow() && Check1->isChecked() && Check2->isChecked(); };
    setMinimumWidth(396);
}

// Ends the call while the buttons still exist, because Abort may emit PlayingChanged and
// setPlaying then touches them.
CqMachine::~CqMachine() { Run.Abort(); }

QString CqMachine::DefaultRecorder()
{
    // The first program found on the PATH wins. If neither is there the first name is returned all
    // the same, so that Button1Click has a name to show when the start fails.
    for (const char* name : {"gnome-sound-recorder", "audacity"}) {
        const QString p = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!p.isEmpty())
            return p;
    }
    return QStringLiteral("gnome-sound-recorder");
}

QString CqMachine::chooseFile(const QString& caption, const QString& dir, const QString& filter)
{
    if (OpenFileSeam)
        return OpenFileSeam(caption, dir);
    return QFileDialog::getOpenFileName(this, caption, dir, filter);
}

void CqMachine::setSlotFile(int slot, const QString& path)
{
    // The path is kept even when the file is missing, so a file that is away for a while keeps its
    // slot. Only the bold face and the tooltip depend on its being there.
    files_[static_cast<std::size_t>(slot)] = path;
    QPushButton* b = Butt[static_cast<std::size_t>(slot)];
    const bool exists = !path.isEmpty() && QFileInfo(path).isFile();
    b->setToolTip(exists ? path : QString());
    QFont f = b->font();
    f.setBold(exists);
    b->setFont(f);
}

void CqMachine::Butt0Click(int slot)
{
    CurrentSlot = slot;
    const QString file = files_[static_cast<std::size_t>(slot)];
    const std::string key = "CQ" + std::to_string(slot);
    if (Radio2->isChecked()) {
        // Ends a preview or a waiting repeat before the modal dialog opens, so that nothing plays
        // or keys behind it.
        Run.Abort();
        const QString chosen =
            chooseFile(QStringLiteral("Ｗａｖｅファイルのオープン"), QFileInfo(file).absolutePath(),
                       QStringLiteral("*.WAV *.wav"));
        if (!chosen.isEmpty()) {
            setSlotFile(slot, chosen);
            QString error;
            // The new file is played for listening only: with ptt false nothing is keyed and, when
            // it ends, no repeat follows.
            if (!Run.Play(chosen, false, &error))
                hhMessageBox(error, chosen, MB_OK | MB_ICONERROR);
        } else if (!file.isEmpty()) {
            // Cancelling the dialog on an assigned slot offers to clear it. The default button is
            // No, so a stray Enter keeps the file.
            if (hhMessageBox(QStringLiteral("登録を解除しますか？"), file, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
                == IDYES)
                setSlotFile(slot, {});
        }
        // Reached after a choice, a clearing and a cancel alike; after a cancel it writes the same
        // path back.
        if (settings_.Write)
            settings_.Write(key, toCp932(files_[static_cast<std::size_t>(slot)]));
        return;
    }
    // Pressing a slot without a usable file acts as a stop for the call or repeat under way.
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        Run.Abort();
        return;
    }
    // 3 seconds become 3000; 0 stays below the 1000 that CqRun needs to repeat. The value is taken
    // at the press, so turning the spin box later counts from the next press on.
    Run.RepeatMs = Check2->isChecked() ? Spin1->value() * 1000 : 0;
    QString error;
    // An unplayable file is refused before anything is keyed.
    if (!Run.Play(file, Check1->isChecked(), &error))
        hhMessageBox(error, file, MB_OK | MB_ICONERROR);
}

void CqMachine::Button1Click()
{
    if (Radio2->isChecked()) {
        const QString chosen = chooseFile(QStringLiteral("サウンドレコーダー"), recorder_, QStringLiteral("*"));
        if (!chosen.isEmpty()) {
            recorder_ = chosen;
            Button1->setToolTip(recorder_);
            if (settings_.Write)
                settings_.Write("Exec", toCp932(recorder_));
        }
        return;
    }
    const QString name = QFileInfo(recorder_).fileName();
    // Signal 0 delivers nothing and only asks whether the process exists. A recorder still running
    // is brought to the front instead of starting a second one.
    if (recorderPid > 0 && ::kill(recorderPid, 0) == 0) {
        BringForeignWindowToFront({{name.toStdString()}, {}});
        return;
    }
    qint64 pid = 0;
    if (!QProcess::startDetached(recorder_, {}, QString(), &pid)) {
        hhMessageBox(QStringLiteral("録音用ソフトが見つかりません"), name, MB_OK | MB_ICONERROR);
        return;
    }
    recorderPid = static_cast<pid_t>(pid);
}

// The caption follows the branch that Button1Click would take: start the recorder, or choose which
// program it is.
void CqMachine::Radio1Click()
{
    const bool play = Radio1->isChecked();
    Button1->setText(play ? QStringLiteral("録音開始") : QStringLiteral("録音用ソフト"));
    Button1->setProperty("Tag", play ? 1 : 0);
}

void CqMachine::setPlaying(bool on)
{
    // While a call plays, the abort button takes the place of the close and record buttons. Check2
    // stays usable, so the repeating can be called off without cutting the call short.
    BitBtn1->setVisible(!on);
    Button1->setVisible(!on);
    BitBtn2->setVisible(on);
    Radio1->setEnabled(!on);
    Radio2->setEnabled(!on);
    Check1->setEnabled(!on);
}

void CqMachine::showEvent(QShowEvent* event)
{
    auto read = [this](const std::string& key, const std::string& def = {}) {
        return settings_.Read ? settings_.Read(key, def) : def;
    };
    int x = 0, y = 0, w = 0;
    // All three numbers and a positive width are needed, or the placement is left alone.
    // "100,80,420" moves the window to 100,80 and makes it 420 wide; the height is not stored.
    if (std::sscanf(read("XY").c_str(), "%d,%d,%d", &x, &y, &w) == 3 && w > 0)
        setGeometry(x, y, w, height());
    // These values stand for fields the stored text lacks: "1" gives PTT on, 5 seconds, no repeat.
    int ptt = 0, seconds = 5, repeat = 0;
    std::sscanf(read("PTT", "0,5,0").c_str(), "%d,%d,%d", &ptt, &seconds, &repeat);
    Check1->setChecked(ptt != 0);
    Spin1->setValue(seconds <= 0 ? 5 : seconds);
    Check2->setChecked(repeat != 0);
    // Set outright, because toggled is not emitted when the stored state equals the present one,
    // and the handler would then leave these two as they were.
    Check2->setEnabled(Check1->isChecked());
    Spin1->setEnabled(Check1->isChecked());
    for (int i = 0; i < 8; ++i) {
        setSlotFile(i, fromCp932(read("CQ" + std::to_string(i))));
        Edit[static_cast<std::size_t>(i)]->setText(fromCp932(read("Rmk" + std::to_string(i))));
    }
    recorder_ = fromCp932(read("Exec"));
    if (recorder_.isEmpty())
        recorder_ = DefaultRecorder();
    Button1->setToolTip(recorder_);
    Radio1Click();
    QWidget::showEvent(event);
}

// Saves placement, options and remarks. The slot files and the recorder are not among them, as
// they are written when they are chosen.
void CqMachine::storeOptions()
{
    if (!settings_.Write)
        return;
    // Three ints take at most 11 characters each, with two commas and the terminator 36, so 64 is
    // enough.
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d", x(), y(), width());
    settings_.Write("XY", text);
    std::snprintf(text, sizeof text, "%d,%d,%d", Check1->isChecked() ? 1 : 0, Spin1->value(),
                  Check2->isChecked() ? 1 : 0);
    settings_.Write("PTT", text);
    for (int i = 0; i < 8; ++i)
        settings_.Write("Rmk" + std::to_string(i), toCp932(Edit[static_cast<std::size_t>(i)]->text()));
}

void CqMachine::closeEvent(QCloseEvent* event)
{
    // The call ends, PTT off, before the window goes.
    Run.Abort();
    storeOptions();
    QWidget::closeEvent(event);
}

void CqMachine::changeEvent(QEvent* event)
{
    // Another window taking the focus stops the repeating.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        Run.StopRepeat();
    QWidget::changeEvent(event);
}

} // namespace nubrix
