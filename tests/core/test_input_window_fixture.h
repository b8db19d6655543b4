/*
 * Gives every test the same surroundings and puts the process-wide ones back afterwards. SetUp
 * fixes the time zone, the environment settings and the window's clock, then makes the stores and
 * an empty log. A test may then replace the log with makeLog or write settings, and open() builds
 * a window from the two store accessors and enters it in the global InputWindows table. Key events
 * go straight to a widget, and focusedItem tells where they left the focus. BoxWatch is separate:
 * a test creates one when a modal box would otherwise stop it.
 */
#pragma once
// An input window over a log that the engine makes in a temporary folder,
// with input and main stores on files of their own.
#include "core/EnvSettings.h"
#include "core/MainWindow.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "core/SettingsStore.h"
#include "core/Helpers.h"
#include "engine/EngineFixture.h"
#include "engine/Nubrix50.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QAbstractButton>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace inputtest {

using namespace nubrix;

// 2024-05-01 20:30:00 UTC: 2024-05-02 05:30 in Japan, 16:30 in New York.
inline constexpr std::int64_t kFixedClock = 1714595400;
// InputWindow::Now is a plain function pointer, so the constant needs a function whose address can
// be assigned.
inline std::int64_t fixedClock() { return kFixedClock; }

// Confirms every message box that comes up while it lives, keeping its
// text and caption.
class BoxWatch {
public:
    BoxWatch()
    {
        // A zero interval fires whenever the event loop has nothing else to do, including the
        // nested loop of a modal box, so the box is answered while the code that raised it is
        // still waiting.
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.push_back(box->text());
                captions.push_back(box->windowTitle());
                QAbstractButton* b = box->button(answer);
                // A box without the wanted button still has to close. With answer at Yes and a box
                // offering only Ok, the first lookup gives null and Ok is clicked; a box without
                // Ok gets Yes.
                if (!b)
                    b = box->button(box->standardButtons() & QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Yes);
                b->click();
            }
        });
        timer_.start();
    }
    // Read afresh for each box, so a test can change it between two boxes.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::vector<QString> texts, captions;

private:
    QTimer timer_;
};

class InputWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        const char* tz = std::getenv("TZ");
        // Copied because the setenv below may invalidate the pointer; nullopt keeps an unset
        // variable apart from an empty one.
        savedTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        ::setenv("TZ", "America/New_York", 1);
        ::tzset();
        savedEnv_ = TheEnvSettings;
        {
            SettingsStore empty(QString(), false);
            SettingsStoreAccess a(empty);
            LoadEnvironmentSettings(a, TheEnvSettings, nullptr);
        }
        ApplyHelperOptions(TheEnvSettings);
        InputWindow::Now = &fixedClock;
        openStores();
        makeLog(0);
    }
    void TearDown() override
    {
        // Windows go before the log and the accessors they were built with, and the accessors go
        // before their stores.
        closeWindows();
        if (logOpen_)
            NubrixClose(&LOG, 0);
        logOpen_ = false;
        input_.reset();
        main_.reset();
        inputStore_.reset();
        mainStore_.reset();
        TheEnvSettings = savedEnv_;
        helperOptions() = HelperOptions{};
        InputWindow::Now = saved_now_;
        if (savedTz_)
            ::setenv("TZ", savedTz_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    std::string dataPath() const
    {
        return QFile::encodeName(dir_.filePath(QStringLiteral("NUBRIX.MST"))).toStdString();
    }

    // A log of n QSOs (JA1AA.., 24/05/01 12:00J) in the global LOG.
    void makeLog(int n, int nameWidth = 12)
    {
        // A second call replaces the log, so the open one is closed before its files are removed.
        if (logOpen_)
            NubrixClose(&LOG, 0);
        QFile::remove(QString::fromStdString(QsoDataPath(dataPath())));
        QFile::remove(QString::fromStdString(MasterDataPath(dataPath())));
        QsoTableLayout layout{};
        const int w[8] = {3, 3, 7, 4, nameWidth, 28, 54, 54};
        for (int k = 0; k < 8; ++k)
            layout.Field[k].Width = w[k];
        ASSERT_EQ(dbf_create(QsoDataPath(dataPath()).c_str(), &layout), 0);
        ASSERT_EQ(NubrixOpen(nullptr, &LOG, dataPath().c_str(), 33), 0);
        // Set only once the open has succeeded: if the first call fails earlier, TearDown has no
        // log to close.
        logOpen_ = true;
        for (int i = 0; i < n; ++i) {
            // The last letter wraps after 26 records: i = 0 gives JA1AA, 25 gives JA1AZ and 26
            // gives JA1AA again, so larger logs hold duplicate calls.
            enginetest::fillQso(LOG, "JA1A" + std::string(1, char('A' + i % 26)), "24/05/01", "12:00J");
            int answer = 0;
            ASSERT_EQ(ZVK_append(&LOG, 16, &answer), 0);
        }
    }

    // Stores on files; reopened, they read what the last ones wrote.
    void openStores()
    {
        input_.reset();
        main_.reset();
        inputStore_ = std::make_unique<SettingsStore>(dir_.filePath(QStringLiteral("Nubrixw2.ini")), false);
        mainStore_ = std::make_unique<SettingsStore>(dir_.filePath(QStringLiteral("Nubrixw.ini")), false);
        input_ = std::make_unique<SettingsStoreAccess>(*inputStore_);
        main_ = std::make_unique<SettingsStoreAccess>(*mainStore_);
    }
    // Writes the stores' files and reads them anew.
    void reopenStores()
    {
        // The old stores must be gone before openStores runs. Assigning over a live unique_ptr
        // would construct the new store while the old one still existed.
        input_.reset();
        main_.reset();
        inputStore_.reset();
        mainStore_.reset();
        openStores();
    }
    void inputSetting(int index, const char* ident, const std::string& value)
    {
        inputStore_->WriteString(InputWindow::SectionName(index), ident, value);
    }

    // Makes, shows and activates window tag.
    InputWindow& open(int tag)
    {
        auto w = std::make_unique<InputWindow>(tag, *input_, *main_);
        // The table holds a plain pointer and is filled before show(), so code run by showing or
        // activating can find the window; windows_ takes the ownership below.
        InputWindows[static_cast<std::size_t>(tag)] = w.get();
        w->show();
        w->activateWindow();
        // Activation may arrive later through the event queue. The limit of 20 rounds keeps a
        // platform that never activates the window from hanging the test.
        for (int i = 0; i < 20 && !w->isActiveWindow(); ++i)
            QApplication::processEvents();
        QApplication::processEvents();
        windows_[static_cast<std::size_t>(tag)] = std::move(w);
        return *windows_[static_cast<std::size_t>(tag)];
    }
    void closeWindows()
    {
        for (auto& w : windows_)
            w.reset();
        // Cleared after the windows are destroyed, so no dangling pointer stays in the table.
        InputWindows.fill(nullptr);
    }

    // sendEvent delivers at once to the target, whatever has the focus, and leaves the events on
    // the stack with the caller. processEvents then runs what the handlers posted.
    static void press(QWidget* target, int key, Qt::KeyboardModifiers mods, const QString& text = {})
    {
        QKeyEvent down(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(target, &up);
        QApplication::processEvents();
    }
    static void type(QWidget* target, const QString& text)
    {
        for (QChar c : text)
            press(target, Qt::Key_unknown, Qt::NoModifier, QString(c));
    }
    // Number of the focused item, 0 for none, -1 for the Save button.
    static int focusedItem(const InputWindow& w)
    {
        // The window's own focus child, which is known even while the window is not active.
        QWidget* f = w.focusWidget();
        if (f == w.SaveBtn)
            return -1;
        for (int i = 1; i <= 14; ++i)
            if (f == w.Items[static_cast<std::size_t>(i)])
                return i;
        return 0;
    }

    // Enter past the last stop ran the save of an idle entry: the save
    // leaves the focus on its button or on the item it refused.
    static bool saveRan(const InputWindow& w)
    {
        const int f = focusedItem(w);
        return f == -1 || f == 1 || f == 6 || f == 7;
    }

    // Members are destroyed in reverse order, so windows go before accessors, accessors before
    // stores, and the folder goes last.
    QTemporaryDir dir_;
    std::unique_ptr<SettingsStore> inputStore_, mainStore_;
    std::unique_ptr<SettingsStoreAccess> input_, main_;
    std::array<std::unique_ptr<InputWindow>, kInputWindowCount> windows_;
    EnvSettings savedEnv_;
    std::optional<std::string> savedTz_;
    // Taken when the fixture is constructed, before SetUp installs fixedClock.
    std::int64_t (*saved_now_)() = InputWindow::Now;
    bool logOpen_ = false;
};

inline std::string sj(const char* utf8) { return toCp932(QString::fromUtf8(utf8)); }

} // namespace inputtest
