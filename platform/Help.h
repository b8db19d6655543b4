#pragma once
// The application's help: HTML pages shipped in the folder "help" beside
// the program, shown in the desktop's browser. Context numbers map to the
// pages "context-<n>.html"; a number without its own page shows the index.
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace nubrix {

// Help commands, numbered as the callers know them.
inline constexpr unsigned HH_DISPLAY_TOPIC = 0;
inline constexpr unsigned HH_HELP_CONTEXT = 15;
inline constexpr unsigned HH_CLOSE_ALL = 18;
inline constexpr unsigned HH_INITIALIZE = 28;
inline constexpr unsigned HH_UNINITIALIZE = 29;

// The help folder of a program path, and its index page.
QString HelpFolderFor(const QString& programPath);
QString HelpIndexFor(const QString& programPath);

// The folder the dispatch uses; empty = no help (requests are refused).
void SetHelpFolder(const QString& folder);
QString HelpFolder();

// Runs before every request; returning true stops it.
using HelpHook = std::function<bool(unsigned command, quintptr data)>;
void SetHelpHook(HelpHook hook);
// Shows a page; the default opens it with the desktop's browser.
using HelpOpener = std::function<bool(const QUrl&)>;
void SetHelpOpener(HelpOpener opener);

// The page for a context number (the index when it has none).
QString HelpPageFor(unsigned context);

// The application's help request. HH_HELP_CONTEXT shows the page of the
// context in data, HH_DISPLAY_TOPIC the index; HH_CLOSE_ALL and the
// initialise pair only keep their books (a browser cannot be told to
// close). Other commands count as HH_HELP_CONTEXT. True when handled.
bool HelpDispatch(unsigned command, quintptr data);

// Help contexts of the windows: a control or form carries its number in
// the property "HelpContext"; 0 or none leaves it to its parent.
void SetHelpContext(QWidget* widget, int context);
int HelpContextOf(const QWidget* widget);
// The context F1 asks for from widget: its own, else that of its nearest
// ancestor inside its window that has one; 0 when none has.
int HelpContextFrom(const QWidget* widget);
// F1 from widget: HH_HELP_CONTEXT with its context, else HH_DISPLAY_TOPIC.
bool HelpKeyFrom(const QWidget* widget);
// Makes a plain F1 anywhere in the application ask for help from the
// widget that gets the key. Once per application; later calls do nothing.
// A window's own F1 shortcut still comes first.
void InstallHelpKey();

// A nonzero cookie when a help folder is set, else 0.
unsigned HelpInitialize();
void HelpUninitialize(unsigned cookie);

} // namespace nubrix
