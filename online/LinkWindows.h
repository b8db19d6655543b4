#pragma once
// What the online-service windows share: the callsign edit, the popup's
// items, and closing while a request of the window runs.
#include <QString>
#include <functional>

class QAction;
class QLineEdit;
class QMenu;
class QWidget;

namespace nubrix {

class HttpDownload;

// Edit "Edit1": plain ASCII input (no input method), folded to upper or
// lower case as it is typed, the caret kept.
QLineEdit* NewCallsignEdit(QWidget* parent, bool upper);

// An item named name at the end of menu; triggered runs slot.
QAction* AddMenuItem(QMenu* menu, const char* name, const QString& text, std::function<void()> slot);

// Closing while the window's request runs cancels the request and keeps the
// window: false then. Otherwise formClose runs when the window was shown,
// once per showing.
bool CloseLinkWindow(HttpDownload* client, bool& shown, const std::function<void()>& formClose);

} // namespace nubrix
