/*
 * Keeps the open state in the widget's own Qt attribute, so ImeOpen reads back what SetImeOpen
 * wrote. Opening a focused widget also calls one process-wide handler, which
 * SetImeConversionHandler can replace.
 */
#include "platform/Ime.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

namespace nubrix {

namespace {

void fcitxConversion(bool on)
{
    // Searched once per process; a switch installed later is not noticed until the next start.
    static const QString remote = QStandardPaths::findExecutable(QStringLiteral("fcitx5-remote"));
    if (remote.isEmpty())
        return;
    QProcess::startDetached(remote, {on ? QStringLiteral("-o") : QStringLiteral("-c")});
}

ImeConversionRequest conversion = &fcitxConversion;

} // namespace

ImeConversionRequest SetImeConversionHandler(ImeConversionRequest handler)
{
    ImeConversionRequest old = conversion;
    // Null brings the default back, so SetImeOpen can call the handler unchecked.
    conversion = handler ? handler : &fcitxConversion;
    return old;
}

void SetImeOpen(QWidget* widget, bool open)
{
    if (!widget)
        return;
    const bool was = widget->testAttribute(Qt::WA_InputMethodEnabled);
    widget->setAttribute(Qt::WA_InputMethodEnabled, open);
    widget->setInputMethodHints(open ? Qt::ImhNone : (Qt::ImhPreferLatin | Qt::ImhNoPredictiveText));
    if (was != open && widget->hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImHints);
    // Asked again even when the widget was already open; closing sends no request.
    if (open && widget->hasFocus())
        conversion(true);
}

bool ImeOpen(const QWidget* widget) { return widget && widget->testAttribute(Qt::WA_InputMethodEnabled); }

} // namespace nubrix
