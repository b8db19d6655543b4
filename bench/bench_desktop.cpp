// The program on a real desktop: its own Xvfb and openbox, the main window
// and LOG A on a log of a million QSOs, keys sent through the X server by
// xdotool. Measures, from the moment the program takes the key:
//   - a save from Yes on the question to LOG A painted cleared (50 saves),
//     beside save_bench's offscreen save run in the same run;
//   - Alt+S to the question painted;
//   - a key typed into LOG A to the field painted;
//   - each tool window (tally, master viewer, compound search, user-list
//     service) from its menu item to its first paint.
//
//   desktop_bench            (NUBRIX_BENCH_QSOS changes the size)
#include "awards/MasterViewer.h"
#include "bench/BenchApp.h"
#include "bench/BenchLog.h"
#include "bench/BenchRuntime.h"
#include "core/ByteLimitedEdit.h"
#include "core/InputWindow.h"
#include "core/LineInputDialog.h"
#include "core/MainWindow.h"
#include "core/Program.h"
#include "lookup/PreviousQsoList.h"
#include "lookup/UserListViewer.h"
#include "lookup/WatchData.h"
#include "platform/TextCodec.h"
#include "search/SearchDialog.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

extern char** environ;

using namespace nubrix;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kScreenW = 1280, kScreenH = 1024;

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, std::size_t(p / 100.0 * double(v.size() - 1) + 0.5));
    return v[i];
}

pid_t spawn(const std::vector<std::string>& args, int outFd = -1)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const int devnull = ::open("/dev/null", O_RDWR);
    posix_spawn_file_actions_adddup2(&fa, outFd >= 0 ? outFd : devnull, 1);
    posix_spawn_file_actions_adddup2(&fa, devnull, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(devnull);
    return pid;
}

// Runs a command to its end and returns what it wrote.
std::string capture(const std::vector<std::string>& args)
{
    int p[2];
    if (::pipe(p) != 0)
        return {};
    const pid_t pid = spawn(args, p[1]);
    ::close(p[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;)
        out.append(buf, std::size_t(n));
    ::close(p[0]);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    return out;
}

pid_t desktopPids[2] = {-1, -1};

// Ended by a signal, the benchmark takes its X server and manager with it.
void endBySignal(int sig)
{
    for (pid_t p : desktopPids)
        if (p > 0)
            ::kill(p, SIGTERM);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Xvfb and openbox of the benchmark's own, ended with it.
struct Desktop {
    pid_t xvfb = -1, wm = -1;

    bool Start()
    {
        int p[2];
        if (::pipe(p) != 0)
            return false;
        const std::string screen = std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24";
        xvfb = spawn({"Xvfb", "-displayfd", std::to_string(p[1]), "-screen", "0", screen, "-nolisten", "tcp",
                      "-noreset"});
        ::close(p[1]);
        std::string number;
        char c;
        while (::read(p[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(p[0]);
        if (xvfb < 0 || number.empty())
            return false;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        wm = spawn({"openbox", "--sm-disable"});
        desktopPids[0] = xvfb;
        desktopPids[1] = wm;
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            ::signal(sig, endBySignal);
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (capture({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos)
                return true;
            ::usleep(20000);
        }
        return false;
    }
    ~Desktop()
    {
        for (pid_t p : {wm, xvfb})
            if (p > 0) {
                ::kill(p, SIGTERM);
                ::waitpid(p, nullptr, 0);
            }
    }
};

struct Offscreen {
    double mean = 0, p50 = 0, p95 = 0;
    int n = 0;
};

// save_bench's LOG A save, offscreen, in a process of its own.
Offscreen offscreenSave(const std::string& self)
{
    Offscreen r;
    const std::string dir = self.substr(0, self.rfind('/') + 1);
    const std::string out = capture({"env", "QT_QPA_PLATFORM=offscreen", dir + "save_bench",
                                     "--benchmark_filter=^Save/log_a/", "--benchmark_format=json"});
    const QJsonObject b = QJsonDocument::fromJson(QByteArray::fromStdString(out))
                              .object()
                              .value(QStringLiteral("benchmarks"))
                              .toArray()
                              .first()
                              .toObject();
    r.mean = b.value(QStringLiteral("real_time")).toDouble();
    r.p50 = b.value(QStringLiteral("p50_ms")).toDouble();
    r.p95 = b.value(QStringLiteral("p95_ms")).toDouble();
    r.n = b.value(QStringLiteral("iterations")).toInt();
    return r;
}

void xkey(const std::vector<std::string>& keys)
{
    std::vector<std::string> args{"xdotool"};
    args.insert(args.end(), keys.begin(), keys.end());
    const pid_t pid = spawn(args);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
}

// What the program receives and paints, stamped as it happens.
class Watch : public QObject {
public:
    Clock::time_point lastKey{};
    // Every key press taken by the watched field, and its next paint.
    QWidget* field = nullptr;
    std::vector<Clock::time_point> fieldKeys;
    std::vector<Clock::time_point> fieldPaints;
    // The first paint of each window.
    std::map<QWidget*, Clock::time_point> firstPaint;
    QWidget* clearedField = nullptr;
    Clock::time_point clearedPainted{};

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            lastKey = Clock::now();
            // Only keys that change the text (not Shift on its own).
            if (o == field && !static_cast<QKeyEvent*>(e)->text().isEmpty())
                fieldKeys.push_back(lastKey);
        } else if (e->type() == QEvent::Paint && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            const auto now = Clock::now();
            QWidget* top = w->window();
            if (!firstPaint.count(top))
                firstPaint[top] = now;
            // One paint may show several keys: each key not yet shown takes it.
            if (w == field && !paintPending_ && fieldPaints.size() < fieldKeys.size()) {
                paintPending_ = true;
                const std::size_t keys = fieldKeys.size();
                afterFlush([this, keys] {
                    while (fieldPaints.size() < keys)
                        fieldPaints.push_back(Clock::now());
                    paintPending_ = false;
                });
            }
            if (w == clearedField && static_cast<QLineEdit*>(w)->text().isEmpty()) {
                clearedField = nullptr;
                afterFlush([this] { clearedPainted = Clock::now(); });
            }
        }
        return false;
    }

private:
    bool paintPending_ = false;
    // After the paint in progress is put on the screen: the backing store
    // is flushed before the loop takes its next event.
    static void afterFlush(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }
};

// Steps that wait on the screen, driven by a timer that also runs inside
// the modal loops of the question and the tool windows.
class Driver {
public:
    Driver()
    {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    }
    void Then(const char* what, std::function<bool()> ready, std::function<void()> act)
    {
        steps_.push_back({what, std::move(ready), std::move(act)});
    }
    // Runs the steps in order; false when one waited in vain.
    bool Run(int timeoutSeconds = 60)
    {
        timeout_ = timeoutSeconds;
        failed_ = false;
        next_ = 0;
        since_ = Clock::now();
        timer_.start();
        QEventLoop loop;
        done_ = [&loop] { loop.quit(); };
        loop.exec();
        timer_.stop();
        steps_.clear();
        return !failed_;
    }

private:
    struct Step {
        const char* what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    void poll()
    {
        if (next_ >= steps_.size()) {
            timer_.stop();
            done_();
            return;
        }
        Step& s = steps_[next_];
        if (s.ready && !s.ready()) {
            if (Clock::now() - since_ > std::chrono::seconds(timeout_)) {
                std::fprintf(stderr, "desktop_bench: timed out waiting for %s\n", s.what);
                failed_ = true;
                timer_.stop();
                done_();
            }
            return;
        }
        ++next_;
        since_ = Clock::now();
        // An act may open a modal loop; polling goes on inside it.
        if (s.act) {
            auto act = s.act;
            QTimer::singleShot(0, qApp, act);
        }
    }

    QTimer timer_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int timeout_ = 60;
    bool failed_ = false;
    Clock::time_point since_;
    std::function<void()> done_;
};

bool windowShown(QWidget* w) { return w && w->isVisible() && QApplication::activeWindow() == w; }

void fillLogA(const bench::BenchQso& q)
{
    InputWindow& a = *InputWindows[0];
    const std::string texts[15] = {{},     q.call, q.date, q.time, "599", "599",     q.freq, q.mode,
                                   q.code, q.gl,   "J",    q.name, q.qth, q.remarks, {}};
    for (int i = 1; i <= 14; ++i)
        a.Items[std::size_t(i)]->SetTextLimited(fromCp932(texts[i]));
    a.Idle = false;
}

struct Figures {
    std::vector<double> save, question, keys;
    std::map<std::string, std::vector<double>> tools;
};

bool measureSaves(Watch& watch, Figures& f, int saves)
{
    InputWindow* a = InputWindows[0];
    QWidget* call = a->Items[std::size_t(ItCall)];
    bench::BenchQsoSource source(1000, 4);
    Driver d;
    for (int i = 0; i < saves; ++i) {
        auto box = std::make_shared<QPointer<QWidget>>();
        d.Then("LOG A active", [a] { return windowShown(a) && !QApplication::activeModalWidget(); },
               [&watch, &source, call] {
                   fillLogA(source.Next());
                   call->setFocus();
                   watch.firstPaint.clear();
                   xkey({"key", "alt+s"});
               });
        d.Then("the question",
               [&watch, box] {
                   auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                   if (!m || QApplication::activeWindow() != m || !watch.firstPaint.count(m))
                       return false;
                   *box = m;
                   return true;
               },
               [&watch, &f, box, call] {
                   f.question.push_back(ms(watch.lastKey, watch.firstPaint[box->data()]));
                   watch.firstPaint.erase(box->data());
                   watch.clearedField = call;
                   watch.clearedPainted = {};
                   xkey({"key", "Return"});
               });
        d.Then("LOG A cleared on the screen",
               [&watch, box] { return !*box && watch.clearedPainted != Clock::time_point{}; },
               [&watch, &f] {
                   // The Return the question took is the last key before the clear.
                   f.save.push_back(ms(watch.lastKey, watch.clearedPainted));
               });
    }
    return d.Run(300);
}

bool measureKeys(Watch& watch, Figures& f, int rounds)
{
    InputWindow* a = InputWindows[0];
    auto* call = a->Items[std::size_t(ItCall)];
    Driver d;
    watch.field = call;
    for (int i = 0; i < rounds; ++i) {
        d.Then("LOG A active", [a] { return windowShown(a); }, [&watch, call] {
            call->clear();
            call->setFocus();
            watch.fieldKeys.clear();
            watch.fieldPaints.clear();
            // Paced like a fast typist, so each key is measured on its own.
            xkey({"type", "--delay", "40", "JA1ABC"});
        });
        d.Then("the keys painted", [&watch] { return watch.fieldKeys.size() >= 6 && watch.fieldPaints.size() >= 6; },
               [&watch, &f] {
            for (std::size_t k = 0; k < 6; ++k)
                f.keys.push_back(ms(watch.fieldKeys[k], watch.fieldPaints[k]));
        });
    }
    const bool ok = d.Run(300);
    watch.field = nullptr;
    call->clear();
    return ok;
}

bool measureTools(Watch& watch, Figures& f, int times)
{
    const std::pair<const char*, const char*> tools[] = {
        {"KW1", "tally"}, {"KM3", "master viewer"}, {"KF1", "compound search"}, {"QA1", "user-list service"}};
    Driver d;
    for (const auto& [name, label] : tools) {
        QAction* act = TheMainWindow->findChild<QAction*>(QString::fromLatin1(name));
        if (!act) {
            std::fprintf(stderr, "desktop_bench: no item %s\n", name);
            return false;
        }
        for (int i = 0; i < times; ++i) {
            auto t0 = std::make_shared<Clock::time_point>();
            auto before = std::make_shared<std::set<QWidget*>>();
            auto opened = std::make_shared<QPointer<QWidget>>();
            auto asked = std::make_shared<bool>(false);
            d.Then("", {}, [] {
                TheMainWindow->raise();
                TheMainWindow->activateWindow();
            });
            d.Then("the main window active", [] { return windowShown(TheMainWindow); },
                   [act, t0, before, &watch] {
                       for (QWidget* w : QApplication::topLevelWidgets())
                           if (w->isVisible())
                               before->insert(w);
                       watch.firstPaint.clear();
                       *t0 = Clock::now();
                       act->trigger();
                   });
            d.Then(label,
                   [&watch, &f, label = std::string(label), t0, before, opened, asked] {
                       for (auto& [w, t] : watch.firstPaint) {
                           if (before->count(w) || !w->isVisible() || qobject_cast<QMessageBox*>(w))
                               continue;
                           // The master viewer asks where to start first: its question is
                           // measured apart, then Enter goes on to the viewer.
                           if (auto* ask = qobject_cast<LineInputDialog*>(w)) {
                               if (QApplication::activeWindow() != ask)
                                   return false;
                               f.tools[label + ": item to its question"].push_back(ms(*t0, t));
                               before->insert(w);
                               *asked = true;
                               xkey({"key", "Return"});
                               return false;
                           }
                           *opened = w;
                           return true;
                       }
                       return false;
                   },
                   [&watch, &f, label = std::string(label), t0, opened, asked] {
                       // After a question, from the Enter that answered it.
                       const Clock::time_point start = *asked ? watch.lastKey : *t0;
                       f.tools[*asked ? label + ": Enter to the viewer" : label + " to its first paint"].push_back(
                           ms(start, watch.firstPaint[opened->data()]));
                       if (auto* dialog = qobject_cast<QDialog*>(opened->data()))
                           dialog->reject();
                       else
                           (*opened)->close();
                   });
            // A box the tool shows on its way out (no network here) is answered with Esc.
            d.Then("the tool closed",
                   [opened] {
                       if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                           box->reject();
                       } else if (*opened && (*opened)->isVisible()) {
                           // A first close only ends the window's request.
                           if (auto* dialog = qobject_cast<QDialog*>(opened->data()))
                               dialog->reject();
                       }
                       return !*opened || !(*opened)->isVisible();
                   },
                   {});
        }
    }
    return d.Run(600);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string self = argv[0];
    const bench::RuntimeFolder runtime;
    // The offscreen figure first, while the desktop is quiet.
    const Offscreen off = offscreenSave(self);
    Desktop desktop;
    if (!desktop.Start()) {
        std::fprintf(stderr, "desktop_bench: no Xvfb with openbox\n");
        return 1;
    }
    bench::BenchDir dir("nubrix-desktop-bench");
    const QString root = QString::fromStdString(dir.Path());
    if (!bench::PointHomeInto(root))
        return 1;
    int rc = 1;
    {
        QApplication app(argc, argv);
        LoadQtTranslations();
        RegisterAwardTools();
        RegisterSearchTools();
        RegisterPrevQsoList();
        RegisterWatchData();
        RegisterUserListViewer();
        Watch watch;
        app.installEventFilter(&watch);
        // Asks before each write, like a new installation; no other setting differs from save_bench.
        auto main = bench::StartWithLogWindows(root, "desktop_bench", false, (1u << 15) | (1u << 12));
        InputWindow::SaveHoldMs = 100;
        Figures f;
        const bool ok = main && measureSaves(watch, f, 50) && measureKeys(watch, f, 30) && measureTools(watch, f, 5);
        if (ok) {
            const int qsos = bench::BenchQsoCount();
            std::printf("desktop_bench: %d QSOs, Xvfb %dx%d with openbox\n", qsos, kScreenW, kScreenH);
            std::printf("  %-44s %8s %8s %8s\n", "measure", "p50 ms", "p95 ms", "p99 ms");
            auto row = [](const std::string& what, const std::vector<double>& v) {
                std::printf("  %-44s %8.1f %8.1f %8.1f\n", (what + " (" + std::to_string(v.size()) + ")").c_str(),
                            percentile(v, 50), percentile(v, 95), percentile(v, 99));
            };
            row("save: Yes to LOG A cleared on the screen", f.save);
            std::printf("  %-44s %8.1f %8.1f %8s   mean %.1f\n",
                        ("save_bench offscreen (" + std::to_string(off.n) + ")").c_str(), off.p50, off.p95, "-",
                        off.mean);
            row("Alt+S to the question painted", f.question);
            row("key to LOG A's field painted", f.keys);
            for (const auto& [label, v] : f.tools)
                row(label, v);
            const double save = percentile(f.save, 50), keys = percentile(f.keys, 99);
            double tools = 0;
            for (const auto& [label, v] : f.tools)
                tools = std::max(tools, *std::max_element(v.begin(), v.end()));
            std::printf("  goals: save p50 <= offscreen p50 + 30 ms: %s (%.1f vs %.1f); key p99 <= 16 ms: %s; "
                        "every tool window <= 200 ms: %s (slowest %.1f)\n",
                        save <= off.p50 + 30 ? "met" : "missed", save, off.p50 + 30, keys <= 16 ? "met" : "missed",
                        tools <= 200 ? "met" : "missed", tools);
            rc = 0;
        }
        if (main)
            EndProgram(std::move(main));
        app.removeEventFilter(&watch);
    }
    return rc;
}
