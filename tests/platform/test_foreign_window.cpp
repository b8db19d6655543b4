// Foreign windows to the front: on an X server of the test's own (Xvfb)
// another client's window, found by WM_CLASS or title, gets the activation
// request and the focus; off X11 nothing is possible.
#include "platform/ForeignWindow.h"
#include "platform/ForeignWindowXcb.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

using namespace nubrix;

namespace {

// An X server for one test, on a display it picks itself.
class OwnXServer {
public:
    OwnXServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        // -terminate: the server also ends when its last client leaves, so that
        // a test that dies leaves no server behind.
        std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-terminate", "-screen", "0", "320x240x24"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        // The server writes its display number once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char ch = 0;
        while (pid_ > 0 && poll(&p, 1, 30000) == 1 && read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        close(fds[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~OwnXServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Another X client with windows of its own.
class Client {
public:
    Client(const XcbApi& x, const std::string& display) : x_(x)
    {
        c_ = x.connect(display.c_str(), nullptr);
        screen_ = x.setup_roots_iterator(x.get_setup(c_)).data;
    }
    ~Client() { x_.disconnect(c_); }
    xcb_window_t window(const std::string& wmClass, const std::string& title)
    {
        const xcb_window_t w = x_.generate_id(c_);
        x_.create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 0, 0, 100, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                         screen_->root_visual, 0, nullptr);
        x_.change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                           static_cast<uint32_t>(wmClass.size()), wmClass.data());
        x_.change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                           static_cast<uint32_t>(title.size()), title.data());
        x_.map_window(c_, w);
        sync();
        return w;
    }
    // Listens as a window manager would to requests on the root.
    void watchRoot()
    {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        x_.change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &mask);
        sync();
    }
    // The windows named by the activation requests received so far.
    std::vector<xcb_window_t> activations()
    {
        sync();
        std::vector<xcb_window_t> out;
        while (xcb_generic_event_t* e = x_.poll_for_event(c_)) {
            if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE)
                out.push_back(reinterpret_cast<xcb_client_message_event_t*>(e)->window);
            std::free(e);
        }
        return out;
    }
    xcb_window_t focus()
    {
        auto* r = x_.get_input_focus_reply(c_, x_.get_input_focus(c_), nullptr);
        const xcb_window_t w = r ? r->focus : xcb_window_t{XCB_WINDOW_NONE};
        std::free(r);
        return w;
    }

private:
    void sync() { std::free(x_.get_input_focus_reply(c_, x_.get_input_focus(c_), nullptr)); }
    const XcbApi& x_;
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

} // namespace

TEST(ForeignWindow, DecoderWindowOfAnotherClientIsActivated)
{
    const XcbApi* x = LoadXcb();
    ASSERT_TRUE(x) << "libxcb";
    OwnXServer server;
    if (server.display().empty())
        GTEST_SKIP() << "no Xvfb";
    Client decoders(*x, server.display());
    Client wm(*x, server.display());
    wm.watchRoot();
    using namespace std::string_literals;
    const xcb_window_t other = decoders.window("xterm\0XTerm\0"s, "WSJT-X log");
    const xcb_window_t wsjtx = decoders.window("wsjtx\0wsjtx\0"s, "WSJT-X   v2.6.1   by K1JT et al.");
    const xcb_window_t jtdx = decoders.window("jtdx\0jtdx\0"s, "JTDX  by HF community");
    (void)other;

    struct Case {
        ForeignWindowQuery query;
        ForeignFront result;
        xcb_window_t window;
    };
    const Case cases[] = {
        {{{"WSJTX"}, {}}, ForeignFront::Activated, wsjtx},     // class, any case
        {{{"nothing"}, {"JTDX "}}, ForeignFront::Activated, jtdx},  // title beginning
        {{{"XTerm"}, {}}, ForeignFront::Activated, other},
        {{{"wsjt"}, {"JTDX-"}}, ForeignFront::NotFound, XCB_WINDOW_NONE},  // no part-names
        {{{}, {}}, ForeignFront::NotFound, XCB_WINDOW_NONE},
    };
    for (const auto& c : cases) {
        const std::string label = c.query.classes.empty() ? "-" : c.query.classes.front();
        EXPECT_EQ(BringX11WindowToFront(server.display(), c.query), c.result) << label;
        const auto asked = wm.activations();
        if (c.window == XCB_WINDOW_NONE) {
            EXPECT_TRUE(asked.empty()) << label;
            continue;
        }
        EXPECT_EQ(asked, std::vector<xcb_window_t>{c.window}) << label;
        // No window manager runs here: the window was focused directly.
        EXPECT_EQ(wm.focus(), c.window) << label;
    }
}

TEST(ForeignWindow, NotPossibleOffX11)
{
    ASSERT_NE(QGuiApplication::platformName(), QLatin1String("xcb"));
    const ForeignWindowQuery q{{"wsjtx"}, {"WSJT-X"}};
    EXPECT_EQ(BringForeignWindowToFront(q), ForeignFront::NotPossible);
    // A display nobody serves.
    EXPECT_EQ(BringX11WindowToFront(":4095", q), ForeignFront::NotPossible);
}
