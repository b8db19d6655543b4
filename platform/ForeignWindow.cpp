// Foreign windows to the front over X11 (libxcb, loaded at first use).
#include "platform/ForeignWindow.h"
#include "platform/ForeignWindowXcb.h"

#include <QGuiApplication>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace nubrix {

namespace {

// Looks up one symbol and stores it in a pointer whose type is deduced from the table's field, so
// the cast always yields the signature declared for that field. A missing symbol leaves f null and
// gives false.
template <class F>
bool bind(void* lib, F& f, const char* name)
{
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
}

XcbApi* loadXcb()
{
    // RTLD_NOW makes a library with unresolved symbols fail here instead of at a later call. The
    // handle is never closed, so the looked-up pointers stay valid until the program ends.
    void* lib = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return nullptr;
    static XcbApi api;
    XcbApi& a = api;
    // The chain stops at the first missing function, leaving the later pointers null. Callers then
    // get null for the whole table, never a partly filled one.
    const bool ok = bind(lib, a.connect, "xcb_connect") && bind(lib, a.connection_has_error, "xcb_connection_has_error") &&
                    bind(lib, a.disconnect, "xcb_disconnect") && bind(lib, a.flush, "xcb_flush") &&
                    bind(lib, a.get_setup, "xcb_get_setup") && bind(lib, a.setup_roots_iterator, "xcb_setup_roots_iterator") &&
                    bind(lib, a.generate_id, "xcb_generate_id") && bind(lib, a.intern_atom, "xcb_intern_atom") &&
                    bind(lib, a.intern_atom_reply, "xcb_intern_atom_reply") && bind(lib, a.get_property, "xcb_get_property") &&
                    bind(lib, a.get_property_reply, "xcb_get_property_reply") &&
                    bind(lib, a.get_property_value, "xcb_get_property_value") &&
                    bind(lib, a.get_property_value_length, "xcb_get_property_value_length") &&
                    bind(lib, a.query_tree, "xcb_query_tree") && bind(lib, a.query_tree_reply, "xcb_query_tree_reply") &&
                    bind(lib, a.query_tree_children, "xcb_query_tree_children") &&
                    bind(lib, a.query_tree_children_length, "xcb_query_tree_children_length") &&
                    bind(lib, a.send_event, "xcb_send_event") && bind(lib, a.set_input_focus, "xcb_set_input_focus") &&
                    bind(lib, a.configure_window, "xcb_configure_window") &&
                    bind(lib, a.get_input_focus, "xcb_get_input_focus") &&
                    bind(lib, a.get_input_focus_reply, "xcb_get_input_focus_reply") &&
                    bind(lib, a.create_window, "xcb_create_window") && bind(lib, a.map_window, "xcb_map_window") &&
                    bind(lib, a.change_property, "xcb_change_property") &&
                    bind(lib, a.change_window_attributes, "xcb_change_window_attributes") &&
                    bind(lib, a.poll_for_event, "xcb_poll_for_event");
    return ok ? &api : nullptr;
}

// libxcb hands out replies allocated with malloc and leaves them to the caller, so they need free,
// not delete.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// Blocking helpers over one borrowed connection: each request waits for its reply before the next
// is sent. The object neither opens nor closes the connection and must not be used after it is
// disconnected.
class X11 {
public:
    X11(const XcbApi& x, xcb_connection_t* c, xcb_window_t root) : x_(x), c_(c), root_(root) {}

    xcb_atom_t atom(const char* name)
    {
        // The 0 asks the server to create a name it does not know yet, so XCB_ATOM_NONE comes back
        // only when the request itself failed.
        Reply<xcb_intern_atom_reply_t> r(
            x_.intern_atom_reply(c_, x_.intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    // A property's bytes; empty when it is not there.
    std::string property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type)
    {
        // The length counts 32-bit units, so at most 4096 * 4 = 16384 bytes are read. A property
        // of another type than asked for comes back without a value and so counts as empty.
        Reply<xcb_get_property_reply_t> r(
            x_.get_property_reply(c_, x_.get_property(c_, 0, w, prop, type, 0, 4096), nullptr));
        if (!r || r->type == XCB_ATOM_NONE)
            return {};
        const int n = x_.get_property_value_length(r.get());
        return std::string(static_cast<const char*>(x_.get_property_value(r.get())), static_cast<std::size_t>(std::max(n, 0)));
    }
    // The window manager's client list, else the root's children.
    std::vector<xcb_window_t> topLevels(xcb_atom_t clientList)
    {
        std::vector<xcb_window_t> out;
        if (clientList != XCB_ATOM_NONE) {
            const std::string list = property(root_, clientList, XCB_ATOM_WINDOW);
            // Four bytes make one window id: a list of 12 bytes gives 3 windows, and an incomplete
            // id at the end is dropped.
            out.resize(list.size() / sizeof(xcb_window_t));
            if (!out.empty())
                std::memcpy(out.data(), list.data(), out.size() * sizeof(xcb_window_t));
        }
        if (out.empty()) {
            Reply<xcb_query_tree_reply_t> r(x_.query_tree_reply(c_, x_.query_tree(c_, root_), nullptr));
            if (r) {
                // The children lie inside the reply's own memory, so they are copied before r
                // frees it.
                const xcb_window_t* kids = x_.query_tree_children(r.get());
                out.assign(kids, kids + x_.query_tree_children_length(r.get()));
            }
        }
        return out;
    }

private:
    const XcbApi& x_;
    xcb_connection_t* c_;
    xcb_window_t root_;
};

bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    // The equal sizes also keep the comparison inside b. The casts are needed because tolower is
    // undefined for negative char values.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char p, char q) { return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(q)); });
}

bool matches(const std::string& wmClass, const std::string& title, const ForeignWindowQuery& q)
{
    // WM_CLASS is the instance name, a NUL, the class name, a NUL.
    for (std::size_t start = 0; start < wmClass.size();) {
        // With "abc", NUL, "Abc", NUL the parts are found at 0 and 4, and start = 8 ends the loop.
        // A last part without its NUL runs to the end of the string.
        std::size_t end = wmClass.find('\0', start);
        if (end == std::string::npos)
            end = wmClass.size();
        const std::string part = wmClass.substr(start, end - start);
        for (const auto& c : q.classes)
            if (!part.empty() && sameIgnoringCase(part, c))
                return true;
        start = end + 1;
    }
    // Empty prefixes are skipped since they would match every window. A title shorter than the
    // prefix compares unequal.
    for (const auto& p : q.titlePrefixes)
        if (!p.empty() && title.compare(0, p.size(), p) == 0)
            return true;
    return false;
}

} // namespace

const XcbApi* LoadXcb()
{
    // Loaded once. A failure is kept too, so a missing library is not looked for again.
    static const XcbApi* api = loadXcb();
    return api;
}

std::function<ForeignFront(const ForeignWindowQuery&)>& ForeignWindowSeam()
{
    static std::function<ForeignFront(const ForeignWindowQuery&)> seam;
    return seam;
}

ForeignFront BringX11WindowToFront(const std::string& display, const ForeignWindowQuery& query)
{
    const XcbApi* x = LoadXcb();
    if (!x)
        return ForeignFront::NotPossible;
    int screenNo = 0;
    xcb_connection_t* c = x->connect(display.c_str(), &screenNo);
    // A failed connect returns an error object, not null, and that object must be disconnected as
    // well to release it.
    if (x->connection_has_error(c)) {
        x->disconnect(c);
        return ForeignFront::NotPossible;
    }
    xcb_screen_iterator_t it = x->setup_roots_iterator(x->get_setup(c));
    for (int i = 0; i < screenNo && it.rem > 1; ++i)
        --it.rem, ++it.data;
    const xcb_window_t root = it.data->root;
    X11 x11(*x, c, root);
    const xcb_atom_t utf8 = x11.atom("UTF8_STRING");
    const xcb_atom_t netName = x11.atom("_NET_WM_NAME");
    const xcb_atom_t active = x11.atom("_NET_ACTIVE_WINDOW");
    // A manager following the EWMH convention keeps this property on the root. One that does not
    // counts as absent, and the window is then also raised directly below.
    const bool managed = !x11.property(root, x11.atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).empty();

    xcb_window_t found = XCB_WINDOW_NONE;
    // The first match wins; later windows are not looked at.
    for (xcb_window_t w : x11.topLevels(x11.atom("_NET_CLIENT_LIST"))) {
        std::string title = x11.property(w, netName, utf8);
        // Older programs set only WM_NAME, which is read here as STRING.
        if (title.empty())
            title = x11.property(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        if (matches(x11.property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING), title, query)) {
            found = w;
            break;
        }
    }
    if (found == XCB_WINDOW_NONE) {
        x->disconnect(c);
        return ForeignFront::NotFound;
    }
    // The window manager's way: a request on the root that it carries out
    // (source 2, a pager, which managers honour without a timestamp check).
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = found;
    ev.type = active;
    ev.data.data32[0] = 2;
    ev.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the root with the substructure masks because that is where a window manager listens.
    // Without a manager the message has no effect, hence the direct way below.
    x->send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                  reinterpret_cast<const char*>(&ev));
    if (!managed) {
        // No manager to do it: raise and focus the window ourselves.
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        // No sibling is given, so the window goes above all its siblings.
        x->configure_window(c, found, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        x->set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, found, XCB_CURRENT_TIME);
    }
    // A round trip: every request above is carried out before we return.
    Reply<xcb_get_input_focus_reply_t>(x->get_input_focus_reply(c, x->get_input_focus(c), nullptr));
    x->disconnect(c);
    // The server has processed the requests; whether a manager granted the activation is not
    // checked.
    return ForeignFront::Activated;
}

ForeignFront BringForeignWindowToFront(const ForeignWindowQuery& query)
{
    // Asked before the platform check, so a recorder also works where there is no X11.
    if (auto& seam = ForeignWindowSeam())
        return seam(query);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return ForeignFront::NotPossible;
    const char* display = std::getenv("DISPLAY");
    return display && *display ? BringX11WindowToFront(display, query) : ForeignFront::NotPossible;
}

} // namespace nubrix
