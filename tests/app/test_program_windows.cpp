// Every window of the program, built as the program builds them: no control
// is enabled with nothing behind it, and each stored placement comes back
// as it was saved. Adding a window is one row of the openers below.
#include "awards/MasterViewer.h" // RegisterAwardTools
#include "core/AboutBox.h"
#include "core/InputWindow.h"
#include "core/Program.h"
#include "core/SettingsStore.h"
#include "engine/Nubrix50.h"
#include "ft8/Ft8Window.h"
#include "lookup/PreviousQsoList.h"
#include "maintenance/MaintenanceStart.h"
#include "platform/FramePlacement.h"
#include "platform/Help.h"
#include "platform/RegistryStore.h"
#include "platform/text/Cp932.h"
#include "qsl/QslStart.h"
#include "search/SearchDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <utility>

using namespace nubrix;

namespace {

// Whether a signal of any object has a receiver: QObject keeps the question
// to itself, but a member pointer taken through a subclass may ask it.
struct SignalPeek : QObject {
    static bool connected(const QObject* o, const QMetaMethod& signal)
    {
        const auto ask = &SignalPeek::isSignalConnected;
        return (o->*ask)(signal);
    }
};

bool anyConnected(const QObject* o, std::initializer_list<QMetaMethod> sigs)
{
    for (const QMetaMethod& m : sigs)
        if (SignalPeek::connected(o, m))
            return true;
    return false;
}

bool qtOwn(const QObject* o)
{
    for (; o; o = o->parent()) {
        const QString n = o->objectName();
        if (n.startsWith(QLatin1String("qt_")) || n.startsWith(QLatin1String("_q_")))
            return true;
        if (qobject_cast<const QDialogButtonBox*>(o) || qobject_cast<const QMessageBox*>(o))
            return true;
    }
    return false;
}

QString pathOf(const QObject* o)
{
    QStringList parts;
    for (; o; o = o->parent())
        parts.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName());
    return parts.join(QLatin1Char('/'));
}

bool deadAction(const QAction* a)
{
    if (!a->isEnabled() || a->isSeparator() || a->menu() || qtOwn(a))
        return false;
    if (anyConnected(a, {QMetaMethod::fromSignal(&QAction::triggered), QMetaMethod::fromSignal(&QAction::toggled)}))
        return false;
    if (a->actionGroup() && SignalPeek::connected(a->actionGroup(), QMetaMethod::fromSignal(&QActionGroup::triggered)))
        return false;
    // A menu may answer for all its items.
    for (const QObject* w : a->associatedObjects())
        if (auto* m = qobject_cast<const QMenu*>(w);
            m && SignalPeek::connected(m, QMetaMethod::fromSignal(&QMenu::triggered)))
            return false;
    return true;
}

bool deadButton(const QAbstractButton* b)
{
    // Check boxes and radio buttons hold a state that is read later.
    if (!b->isEnabled() || b->isCheckable() || qtOwn(b))
        return false;
    if (auto* t = qobject_cast<const QToolButton*>(b); t && (t->defaultAction() || t->menu()))
        return false;
    return !anyConnected(
        b,
        {QMetaMethod::fromSignal(&QAbstractButton::clicked), QMetaMethod::fromSignal(&QAbstractButton::pressed),
         QMetaMethod::fromSignal(&QAbstractButton::released), QMetaMethod::fromSignal(&QAbstractButton::toggled)});
}

// The enabled controls of a window that nothing is connected to.
QStringList deadControls(const QWidget* window)
{
    QStringList dead;
    for (const QAction* a : window->findChildren<QAction*>())
        if (deadAction(a))
            dead << pathOf(a) + QStringLiteral(" \"") + a->text() + QLatin1Char('"');
    for (const QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (deadButton(b))
            dead << pathOf(b) + QStringLiteral(" \"") + b->text() + QLatin1Char('"');
    return dead;
}

// The window manager frames a window after its first show; offscreen, no
// frame comes.
bool framed(const QWidget* w)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    return w->isVisible() && w->windowHandle() && !w->windowHandle()->frameMargins().isNull() &&
        !w->property("nubrixAskedFrame").isValid();
}

class ProgramWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        for (const char* var : {"XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            setenv(var, root_.filePath(QString::fromLatin1(var)));
        registry::setRoot(QString());
        QDir().mkpath(root_.filePath(QStringLiteral("prog/help")));
        QDir().mkpath(root_.filePath(QStringLiteral("data")));
        QFile::copy(QStringLiteral(NUBRIX_TEST_DATA "/../../help/index.html"),
                    root_.filePath(QStringLiteral("prog/help/index.html")));
        // The FT8 window listens on its UDP port: a port of this test's own,
        // so that tests running beside it cannot take it first.
        {
            QUdpSocket probe;
            ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
            writeSetting(false, "WSJT", "UDPport", std::to_string(probe.localPort()));
        }
        MainWindow::ExitBackup = [] {};
        RegisterAwardTools();
        RegisterSearchTools();
        RegisterPrevQsoList();
        RegisterQslWindows();
        RegisterMaintenanceTools();
    }
    void TearDown() override
    {
        MainWindow::ExitBackup = nullptr;
        SetHelpFolder({});
    }
    static void setenv(const char* var, const QString& value)
    {
        QDir().mkpath(value);
        ::setenv(var, value.toLocal8Bit().constData(), 1);
    }
    StartOptions options() const
    {
        return StartOptions{root_.filePath(QStringLiteral("prog/Nubrixw")),
                            {root_.filePath(QStringLiteral("data/NUBRIX.MST"))}};
    }
    QString iniPath(bool input) const
    {
        return root_.filePath(input ? QStringLiteral("prog/Nubrixw2.ini") : QStringLiteral("prog/Nubrixw.ini"));
    }
    std::string setting(bool input, const char* section, const char* ident) const
    {
        SettingsStore ini(iniPath(input), false);
        return ini.ReadString(section, ident, "<none>");
    }
    void writeSetting(bool input, const char* section, const char* ident, const std::string& value)
    {
        SettingsStore ini(iniPath(input), false);
        ini.WriteString(section, ident, value);
    }

    // Runs open; a modal window it brings up is handed to inside and closed after.
    static void whileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inside)
    {
        QWidget* before = QApplication::activeModalWidget();
        bool seen = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* m = QApplication::activeModalWidget();
            if (!m || m == before || seen || !framed(m))
                return;
            seen = true;
            inside(m);
            m->close();
        });
        poll.start();
        open();
        EXPECT_TRUE(seen) << "no modal window came";
    }

    struct Opener {
        const char* name;
        bool input; // the key lives in the input store
        const char* section;
        const char* ident;
        std::function<QWidget*(MainWindow&)> open; // null when the window is modal
        std::function<void()> openModal;
        // The window widens itself to its columns after it shows: only its
        // place is compared.
        bool sizedByContent = false;
    };
    // Each window of the program that stores a placement, opened as the
    // operator opens it.
    std::vector<Opener> openers()
    {
        auto logWindow = [](int n) {
            return [n](MainWindow& m) -> QWidget* {
                m.LOG_AClick(n);
                return InputWindows[std::size_t(n)];
            };
        };
        return {
            {"main window", false, "Config", "Main", [](MainWindow& m) -> QWidget* { return &m; }, {}},
            {"LOG A", true, "A_NUBRIX", "XY", logWindow(0), {}},
            {"LOG B", true, "B_NUBRIX", "XY", logWindow(1), {}},
            {"previous-QSO list",
             false,
             "Config",
             "DupWin",
             [](MainWindow&) -> QWidget* {
                 MainWindow::StartPrevQsoSearch({0, cp932::padRight("JA1AAA", 20), "JA1AAA", false, false});
                 return ThePreviousQsoList;
             },
             {}},
            {"FT8 window",
             false,
             "WSJT",
             "Window",
             [](MainWindow& m) -> QWidget* {
                 m.ALL1Click();
                 return m.Ft8Win.data();
             },
             {}},
            {"Wkd/Cfm tally", false, "Config", "WcDisp", {}, [] { MainWindow::WkdCfmClick(); }},
            {"QSL list by callsign", false, "Fukugo", "Window", {}, [] { MainWindow::KQ3Click(4); }, true},
            {"import window", false, "Ketugo", "XY", {}, [] { MainWindow::ShowImportWindow(); }},
            {"index list", false, "Config", "List", {}, [] { InputWindow::ShowIndexList(24); }},
            {"call memo", false, "Config", "F2KeyIn", {}, [] { InputWindow::ShowCallMemo(*InputWindows[0]); }},
        };
    }

    // A started program with a few QSOs, QSL not received.
    std::unique_ptr<MainWindow> start()
    {
        auto main = StartProgram(options());
        if (!main)
            return main;
        if (LOG.RecordCount() == 0)
            for (const char* call : {"JA1AAA", "JA1AAB", "JA1AAC"}) {
                std::memset(LOG.Qso.Call, 0, sizeof LOG.Qso.Call);
                std::snprintf(LOG.Qso.Call, sizeof LOG.Qso.Call, "%s", call);
                std::snprintf(LOG.Qso.Date, sizeof LOG.Qso.Date, "26/01/16");
                std::snprintf(LOG.Qso.Time, sizeof LOG.Qso.Time, "12:00J");
                int answer = 0;
                EXPECT_EQ(ZVK_append(&LOG, 16, &answer), 0);
            }
        main->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        return main;
    }

    // Opens every window; each one's frame must lie on its screen. Returns the stored keys after the end.
    std::map<std::string, std::string> round()
    {
        auto main = start();
        EXPECT_NE(main, nullptr);
        if (!main)
            return {};
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        auto onScreen = [&](const char* name, QWidget* w) {
            EXPECT_TRUE(QTest::qWaitFor([w] { return framed(w); }, 10000)) << name;
            // The manager's own margins: QWidget's frame geometry lags behind them.
            auto frame = [w] {
                return w->windowHandle() ? w->geometry().marginsAdded(w->windowHandle()->frameMargins())
                                         : w->frameGeometry();
            };
            // The title bar on the screen, and enough of the window to take hold of.
            auto placed = [&] {
                const QRect f = frame();
                return f.top() >= screen.top() && FrameOnScreen(f, screen) == f;
            };
            // The manager frames a window before it places it: for a moment the
            // client still stands at the corner of its new parent.
            (void)QTest::qWaitFor(placed, 3000);
            // On a loaded machine that moment can come after the first
            // placed frame: judged once the frame holds still a while.
            QRect last = frame();
            (void)QTest::qWaitFor(
                [&] {
                    QTest::qWait(100);
                    const QRect now = frame();
                    return std::exchange(last, now) == now && placed();
                },
                5000);
            const QRect f = frame();
            EXPECT_TRUE(placed())
                << name << " at " << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
        };
        for (const Opener& o : openers()) {
            if (o.open) {
                QWidget* w = o.open(*main);
                EXPECT_NE(w, nullptr) << o.name;
                if (w)
                    onScreen(o.name, w);
            } else {
                whileModal(o.openModal, [&](QWidget* w) { onScreen(o.name, w); });
            }
        }
        main->close();
        EndProgram(std::move(main));
        std::map<std::string, std::string> keys;
        for (const Opener& o : openers())
            keys[o.name] = setting(o.input, o.section, o.ident);
        return keys;
    }

    QTemporaryDir root_;
};

TEST_F(ProgramWindows, NoControlIsEnabledWithNothingConnected)
{
    auto main = start();
    ASSERT_NE(main, nullptr);
    std::map<QString, QStringList> dead;
    auto walk = [&](const char* name, const QWidget* w) {
        if (w)
            for (const QString& d : deadControls(w))
                dead[QString::fromLatin1(name)] << d;
    };
    for (const Opener& o : openers()) {
        if (o.open)
            walk(o.name, o.open(*main));
        else
            whileModal(o.openModal, [&](QWidget* w) { walk(o.name, w); });
    }
    walk("edit window", InputWindows[kEditWindowNo]);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->parent() == main.get() || w == main.get())
            walk("the main window's own", w);
    std::string report;
    for (const auto& [window, items] : dead)
        for (const QString& item : items)
            report += window.toStdString() + ": " + item.toStdString() + "\n";
    EXPECT_TRUE(report.empty()) << "enabled with nothing connected:\n" << report;
    main->close();
    EndProgram(std::move(main));
}

TEST_F(ProgramWindows, TheAboutBoxNamesTheCountryFileBesideTheProgram)
{
    const QString shared = QStringLiteral(NUBRIX_SHARED_DATA "/CTY.DAT");
    if (!QFile::exists(shared))
        GTEST_SKIP() << "no shared CTY.DAT";
    const QString cty = root_.filePath(QStringLiteral("prog/CTY.DAT"));
    for (const bool present : {true, false}) {
        if (present)
            ASSERT_TRUE(QFile::link(shared, cty));
        else
            ASSERT_TRUE(QFile::remove(cty));
        auto main = start();
        ASSERT_NE(main, nullptr);
        QString files;
        // The splash goes with the first ticks of the start.
        TheAboutBox->close();
        whileModal([&] { main->KV4Click(); }, [&](QWidget*) { files = TheAboutBox->Label4->text(); });
        EXPECT_EQ(files.contains(cty), present) << files.toStdString();
        EXPECT_EQ(files.contains(QStringLiteral("CTY.DAT not found.")), !present) << files.toStdString();
        main->close();
        EndProgram(std::move(main));
    }
}

TEST_F(ProgramWindows, StoredPlacementsComeBackAsTheyWereSaved)
{
    // Frames are the window manager's: the offscreen platform only imitates
    // them (ctest runs this case on Xvfb with openbox).
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a window manager";
    // Stored where no window can be used: above and left of the screen.
    writeSetting(true, "A_NUBRIX", "XY", "-4,-20,1");
    writeSetting(false, "Config", "DupWin", "-30,-40,500,300,70,68,52,27,24,44,28,54,22,26,86,180,190,180,9");
    // The first start moves what it finds onto the screen; from then on
    // each start restores what the one before saved.
    round();
    const auto second = round();
    const auto third = round();
    for (const Opener& o : openers()) {
        const std::string& value = second.at(o.name);
        EXPECT_NE(value, "<none>") << o.name << " stored nothing";
        const auto place = [&](const std::string& v) {
            return o.sizedByContent ? v.substr(0, v.find(',', v.find(',') + 1)) : v;
        };
        EXPECT_EQ(place(third.at(o.name)), place(value)) << o.name << " moved between two starts";
    }
}

} // namespace
