/*
 * Turns help requests into local HTML pages, shown by the desktop's browser or by an opener set in
 * its place. F1 arrives through an application-wide event filter, which finds the nearest context
 * number among the widget and its parents and passes it to the dispatch. The dispatch asks the
 * hook first, then requires a folder with an index page, and only then chooses a page. Folder,
 * hook, opener and cookie counter share one unlocked state, so the folder must be set before
 * requests can succeed without the hook.
 */
#include "platform/Help.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace nubrix {

namespace {

struct HelpState {
    QString folder;
    HelpHook hook;
    HelpOpener opener;
    unsigned nextCookie = 1;
};

HelpState& state()
{
    static HelpState s;
    return s;
}

bool openPage(const QString& path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    auto& s = state();
    return s.opener ? s.opener(url) : QDesktopServices::openUrl(url);
}

} // namespace

QString HelpFolderFor(const QString& programPath)
{
    return QFileInfo(programPath).absolutePath() + QStringLiteral("/help");
}

QString HelpIndexFor(const QString& programPath)
{
    return HelpFolderFor(programPath) + QStringLiteral("/index.html");
}

void SetHelpFolder(const QString& folder) { state().folder = folder; }
QString HelpFolder() { return state().folder; }
void SetHelpHook(HelpHook hook) { state().hook = std::move(hook); }
void SetHelpOpener(HelpOpener opener) { state().opener = std::move(opener); }

QString HelpPageFor(unsigned context)
{
    const QString folder = state().folder;
    // Context 12 gives "context-12.html" if that file exists, else the index, whose existence is
    // not checked here.
    const QString page = folder + QStringLiteral("/context-%1.html").arg(context);
    return QFileInfo::exists(page) ? page : folder + QStringLiteral("/index.html");
}

bool HelpDispatch(unsigned command, quintptr data)
{
    auto& s = state();
    // The hook runs before the folder check, so it can answer requests even when no help is
    // installed.
    if (s.hook && s.hook(command, data))
        return true;
    if (s.folder.isEmpty() || !QFileInfo::exists(s.folder + QStringLiteral("/index.html")))
        return false;
    switch (command) {
    case HH_CLOSE_ALL:
    case HH_INITIALIZE:
    case HH_UNINITIALIZE:
        return true;
    case HH_DISPLAY_TOPIC:
        return openPage(s.folder + QStringLiteral("/index.html"));
    default:
        return openPage(HelpPageFor(static_cast<unsigned>(data)));
    }
}

namespace {

// Takes a plain F1 from the widget it is delivered to.
class HelpKeyFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is ignored, but F1 with Shift, Ctrl or another modifier passes through
        // untouched.
        if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // The result is not used: F1 is consumed even when no help could be shown.
        HelpKeyFrom(static_cast<QWidget*>(watched));
        event->accept();
        return true; // the key stops here, before its parents see it again
    }
};

constexpr const char* kContextProperty = "HelpContext";

} // namespace

void SetHelpContext(QWidget* widget, int context)
{
    if (widget)
        widget->setProperty(kContextProperty, context);
}

int HelpContextOf(const QWidget* widget)
{
    return widget ? widget->property(kContextProperty).toInt() : 0;
}

int HelpContextFrom(const QWidget* widget)
{
    // The walk ends at the window itself, so a dialog does not inherit the number of the window
    // that owns it.
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (const int n = HelpContextOf(w); n > 0)
            return n;
    return 0;
}

bool HelpKeyFrom(const QWidget* widget)
{
    const int context = HelpContextFrom(widget);
    return context > 0 ? HelpDispatch(HH_HELP_CONTEXT, static_cast<quintptr>(context))
                       : HelpDispatch(HH_DISPLAY_TOPIC, 0);
}

void InstallHelpKey()
{
    static QPointer<QObject> installed;
    QCoreApplication* app = QCoreApplication::instance();
    // The filter is the application's child and dies with it; the QPointer then turns null, and a
    // new application gets its own filter.
    if (!app || (installed && installed->parent() == app))
        return;
    installed = new HelpKeyFilter(app);
    app->installEventFilter(installed);
}

unsigned HelpInitialize()
{
    auto& s = state();
    return s.folder.isEmpty() ? 0u : s.nextCookie++;
}

void HelpUninitialize(unsigned) {}

} // namespace nubrix
