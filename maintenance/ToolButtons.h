#pragma once
// The start and close buttons the maintenance tools share along their bottom edge.
#include <QString>
#include <functional>

class QBoxLayout;
class QDialog;
class QPushButton;

namespace nubrix {

// Adds Button1 (start, runs `start`) and BitBtn1 (close, rejects the dialog)
// right-aligned under `layout`.
void AddToolButtons(QDialog* dialog, QBoxLayout* layout, const QString& startText, const QString& closeText,
                    QPushButton*& start, QPushButton*& close, std::function<void()> onStart);

} // namespace nubrix
