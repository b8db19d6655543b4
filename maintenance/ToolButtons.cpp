// The start and close buttons the maintenance tools share along their bottom edge.
#include "maintenance/ToolButtons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

namespace nubrix {

// Both pointers are set before anything is connected, so onStart can use them once a click comes.
// The dialog is parent of the buttons and context of the connections: it deletes the buttons, and
// onStart cannot run after the dialog is gone.
void AddToolButtons(QDialog* dialog, QBoxLayout* layout, const QString& startText, const QString& closeText,
                    QPushButton*& start, QPushButton*& close, std::function<void()> onStart)
{
    auto* buttons = new QHBoxLayout;
    start = new QPushButton(startText, dialog);
    start->setObjectName(QStringLiteral("Button1"));
    close = new QPushButton(closeText, dialog);
    close->setObjectName(QStringLiteral("BitBtn1"));
    buttons->addStretch();
    buttons->addWidget(start);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    QObject::connect(start, &QPushButton::clicked, dialog, std::move(onStart));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
}

} // namespace nubrix
