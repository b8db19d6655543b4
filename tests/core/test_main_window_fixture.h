/*
 * Puts a log, settings and a user list into a temporary folder and runs the real main window on
 * them. SetUp points the home and XDG variables into that folder, and TearDown destroys the window
 * before it puts the old values back. A test first prepares its data with setting, makeLog and
 * makeUserList and then calls start, which opens what is on disk by then. From the beginning of
 * start a timer confirms message boxes, until the test resets watch_ to answer them itself.
 */
#pragma once
// A main window started on a log that the engine writes into a temporary
// folder, for the grid tests.
#include "core/MainWindow.h"
#include "core/LogGridModel.h"
#include "core/LogGridView.h"
#include "core/Program.h"
#include "core/Helpers.h"
#include "engine/EngineFixture.h"
#include "engine/Nubrix50.h"
#include "platform/Help.h"
#include "platform/RegistryStore.h"
#include "platform/TextCodec.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace gridtest {

using namespace nubrix;

// One QSO of a fixture log.
struct Qso {
    // The defaults let a test give only what matters: {"JA1AA"} is a QSO on 24/05/01 at 12:00J
    // without flags. Braced lists rely on this member order.
    std::string call, date = "24/05/01", time = "12:00J";
    std::uint16_t flags = 0;
};

// Confirms every message box that comes up while it lives, keeping its text.
class MessageWatch {
public:
    MessageWatch()
    {
        // A zero interval fires whenever the event loop is idle. A modal box runs such a loop
        // itself, so the timer reaches it while the caller is still blocked.
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.push_back(box->text());
                // Ok is preferred and Yes is the fallback, so a question is answered in the
                // affirmative. The box must offer one of the two, because button() returns null
                // for a button it lacks.
                box->button(box->standardButtons() & QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Yes)->click();
            }
        });
        timer_.start();
    }
    std::vector<QString> texts;

private:
    QTimer timer_;
};

class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        for (const char* var :
             {"XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "NUBRIX_REGISTRY_ROOT"}) {
            // The old value is kept before it is overwritten; nullopt records that the variable
            // was not set, which differs from an empty one.
            const char* old = std::getenv(var);
            saved_.emplace_back(var, old ? std::optional<std::string>(old) : std::nullopt);
            const QString d = dir(var);
            QDir().mkpath(d);
            ::setenv(var, d.toLocal8Bit().constData(), 1);
        }
        registry::setRoot(QString());
        QDir().mkpath(dir("prog/help"));
        QDir().mkpath(dir("data"));
        QFile::copy(QStringLiteral(NUBRIX_TEST_DATA "/../../help/index.html"), dir("prog/help/index.html"));
        MainWindow::EngineVersion = &GetZvdllVersion;
        MainWindow::ExitBackup = nullptr;
        // Plain settings: no system font, no frozen callsign, no Wkd/Cfm tally.
        setting("Kankyo", "KSet", "0");
    }
    void TearDown() override
    {
        // The window goes first, because it still writes its settings while it is destroyed and
        // needs the temporary folder for that.
        main.reset();
        SetDbsShare(0x80);
        SetHelpFolder({});
        helperOptions() = HelperOptions{};
        for (const auto& [var, value] : saved_) {
            if (value)
                ::setenv(var.c_str(), value->c_str(), 1);
            else
                ::unsetenv(var.c_str());
        }
    }
    QString dir(const char* rel) const { return root_.filePath(QString::fromLatin1(rel)); }
    std::string dataPath() const { return QFile::encodeName(dir("data/NUBRIX.MST")).toStdString(); }

    void setting(const char* section, const char* ident, const std::string& value)
    {
        SettingsStore ini(dir("prog/Nubrixw.ini"), false);
        ini.WriteString(section, ident, value);
    }

    // A log of these QSOs, oldest first, written through the engine.
    void makeLog(const std::vector<Qso>& qsos)
    {
        QsoTableLayout layout{};
        const int w[8] = {3, 3, 7, 4, 12, 28, 54, 54};
        for (int k = 0; k < 8; ++k)
            layout.Field[k].Width = w[k];
        ASSERT_EQ(dbf_create(QsoDataPath(dataPath()).c_str(), &layout), 0);
        auto b = std::make_unique<LogBlock>();
        ASSERT_EQ(NubrixOpen(nullptr, b.get(), dataPath().c_str(), 33), 0);
        for (const Qso& q : qsos) {
            enginetest::fillQso(*b, q.call, q.date, q.time);
            b->Qso.Flags = q.flags;
            int answer = 0;
            ASSERT_EQ(ZVK_append(b.get(), 16, &answer), 0);
        }
        ASSERT_EQ(NubrixClose(b.get(), 0), 0);
    }
    void makeLog(int n)
    {
        std::vector<Qso> qsos;
        // The last letter wraps after 26, so QSO 27 is JA1AA again with the same date and time.
        for (int i = 0; i < n; ++i)
            qsos.push_back({"JA1A" + std::string(1, char('A' + i % 26)), "24/05/01", "12:00J", 0});
        makeLog(qsos);
    }

    // A user list U, open at the start: JA1ABC an nQSL user, JA1XYZ a user.
    void makeUserList(const std::string& more = "")
    {
        QDir().mkpath(dir("users"));
        QFile f(dir("users/UserList.usr"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "2024.05 edition\r\nJA1ABC\tJA1ABC\t1001\tTokyo\t\x7fnQSL note\r\nJA1XYZ\tJA1XYZ\t1002\tChiyoda\tnote\r\n");
        f.write(more.c_str());
        f.close();
        setting("Config", "LogUser_U", toCp932(dir("users/UserList.usr")));
    }

    // Starts, shows and activates the main window.
    void start()
    {
        // The watch has to exist before StartProgram, or a message box during the start would
        // block the test.
        watch_.emplace();
        main = StartProgram(StartOptions{dir("prog/Nubrixw"), {dir("data/NUBRIX.MST")}});
        ASSERT_TRUE(main);
        main->resize(1000, 600);
        main->show();
        QApplication::processEvents();
        // Where showing the window has not activated it, the activation is run by hand; Started
        // prevents a second run.
        if (!main->Started)
            main->FormActivate();
        grid = main->VwrGrid1;
        model = main->VwrModel;
    }

    // The texts of a grid row, columns 0 .. count-1.
    std::vector<std::string> rowTexts(int row) const
    {
        std::vector<std::string> t;
        for (int c = 0; c < model->GridColCount(); ++c)
            t.push_back(enginetest::trim(model->CellText(row, c).c_str()));
        return t;
    }

    // Members are destroyed in reverse order, so root_ would delete the folder before main closed
    // if TearDown did not reset main. The two raw pointers below it belong to the window and
    // dangle after that reset.
    std::unique_ptr<MainWindow> main;
    ViewerGrid* grid = nullptr;
    LogGridModel* model = nullptr;
    std::optional<MessageWatch> watch_;
    QTemporaryDir root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace gridtest
