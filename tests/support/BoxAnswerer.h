#pragma once
// Answers every message box as it comes up in a test: the next planned
// button, else the box's first; keeps the texts and captions seen.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <deque>

namespace testsupport {

class BoxAnswerer {
public:
    BoxAnswerer()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            texts.push_back(box->text());
            captions.push_back(box->windowTitle());
            QAbstractButton* b = nullptr;
            if (!plan.empty()) {
                b = box->button(plan.front());
                plan.pop_front();
            }
            if (!b)
                b = box->buttons().value(0);
            b->click();
        });
        timer_.start(5);
    }
    std::deque<QMessageBox::StandardButton> plan;
    QStringList texts, captions;

private:
    QTimer timer_;
};

} // namespace testsupport
