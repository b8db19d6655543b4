/*
 * Builds the callsign edit and the menu items of the link windows and decides whether such a
 * window may close.
 */
#include "online/LinkWindows.h"

#include "online/HttpClient.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

namespace nubrix {

QLineEdit* NewCallsignEdit(QWidget* parent, bool upper)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("Edit1"));
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    // textEdited reports the user's editing only, so the setText below does not call this again;
    // it moves the caret to the end, hence the restored position.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, upper](const QString& t) {
        const int pos = edit->cursorPosition();
        edit->setText(upper ? t.toUpper() : t.toLower());
        edit->setCursorPosition(pos);
    });
    return edit;
}

QAction* AddMenuItem(QMenu* menu, const char* name, const QString& text, std::function<void()> slot)
{
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    QObject::connect(a, &QAction::triggered, menu, std::move(slot));
    return a;
}

bool CloseLinkWindow(HttpDownload* client, bool& shown, const std::function<void()>& formClose)
{
    if (client && client->Busy) {
        // The operator gives up waiting: the request ends, the window stays.
        client->Cancel();
        return false;
    }
    if (shown)
        formClose();
    // A later close of the same showing then skips formClose.
    shown = false;
    return true;
}

} // namespace nubrix
