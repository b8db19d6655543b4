#pragma once
// Answers the modal windows a command brings up, in order: a line-input
// dialog gets a text, a message box a button, a file dialog a file. What
// comes up unplanned is cancelled (message boxes: their first button).
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <deque>

namespace modaltest {

class ModalScript {
public:
    struct Step {
        QString Text; // line text or file path
        QMessageBox::StandardButton Button = QMessageBox::NoButton;
    };
    ModalScript()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start(2);
    }
    ModalScript& line(const QString& text)
    {
        steps.push_back({text, QMessageBox::NoButton});
        return *this;
    }
    ModalScript& box(QMessageBox::StandardButton b)
    {
        steps.push_back({QString(), b});
        return *this;
    }
    ModalScript& file(const QString& path) { return line(path); }

    std::deque<Step> steps;
    QStringList boxes, captions, lines; // texts of the boxes, their captions, line dialogs' captions

private:
    void answer()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes << box->text();
            captions << box->windowTitle();
            QAbstractButton* b = nullptr;
            if (!steps.empty() && steps.front().Button != QMessageBox::NoButton) {
                b = box->button(steps.front().Button);
                steps.pop_front();
            }
            if (!b)
                b = box->buttons().value(0);
            b->click();
            return;
        }
        if (auto* fd = qobject_cast<QFileDialog*>(w)) {
            if (steps.empty() || steps.front().Button != QMessageBox::NoButton) {
                fd->reject();
                return;
            }
            const QString path = steps.front().Text;
            steps.pop_front();
            if (path.isEmpty()) {
                fd->reject();
                return;
            }
            fd->selectFile(path);
            QMetaObject::invokeMethod(fd, "accept");
            return;
        }
        if (w->objectName() == QLatin1String("Form_In")) {
            lines << w->windowTitle();
            auto* combo = w->findChild<QComboBox*>(QStringLiteral("Combo1"));
            if (steps.empty() || steps.front().Button != QMessageBox::NoButton) {
                w->findChild<QPushButton*>(QStringLiteral("Button2"))->click();
                return;
            }
            combo->setEditText(steps.front().Text);
            steps.pop_front();
            w->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        }
    }
    QTimer timer_;
};

} // namespace modaltest
