#pragma once
// Runs an action that may show a message box; the box, when shown, is
// recorded and closed with OK.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <memory>

struct SeenBox {
    bool shown = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

inline SeenBox watchBox(const std::function<void()>& act)
{
    auto seen = std::make_shared<SeenBox>();
    QTimer::singleShot(0, [seen] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen->shown = true;
            seen->text = box->text();
            seen->title = box->windowTitle();
            seen->icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        }
    });
    act();
    QCoreApplication::processEvents(); // runs the timer when no box did
    return *seen;
}
