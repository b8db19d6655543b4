#pragma once
// The input method of a widget: closed means the widget takes no
// input-method text at all; open lets it in and asks the desktop's input
// method (fcitx5, where its remote switch is installed) to turn conversion
// on. IBus offers no such switch to programs, so there open only allows.
class QWidget;

namespace nubrix {

void SetImeOpen(QWidget* widget, bool open);
bool ImeOpen(const QWidget* widget);

// How a conversion request is passed on; tests count the requests.
using ImeConversionRequest = void (*)(bool on);
// The current handler (the fcitx5 remote switch by default); returns the old one.
ImeConversionRequest SetImeConversionHandler(ImeConversionRequest handler);

} // namespace nubrix
