// The file question box of the uninstall.
#include "installer/DeleteQuestionBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace nubrix {

// Builds a modal question with an icon, a wrapping text and a row of buttons, and turns the click
// into a FileAnswer. Each button stores its own answer in answer_ and closes the dialog. Ask sets
// the answer used when no button is clicked, runs the dialog and returns what answer_ then holds.
DeleteQuestionBox::DeleteQuestionBox(const QString& text, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("削除の確認"));
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Icon1014"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("Text1018"));
    label->setWordWrap(true);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(label, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    const struct {
        const char* name;
        QString text;
        InstallerUi::FileAnswer answer;
    } defs[] = {{"Yes", QStringLiteral("はい(&Y)"), InstallerUi::FileAnswer::Yes},
                {"DeleteAll1015", QStringLiteral("すべて削除"), InstallerUi::FileAnswer::DeleteAll},
                {"No", QStringLiteral("いいえ(&N)"), InstallerUi::FileAnswer::No},
                {"Cancel", QStringLiteral("キャンセル"), InstallerUi::FileAnswer::Cancel}};
    // Every button closes with accept, so the dialog's result code does not tell them apart; only
    // answer_ does.
    for (const auto& d : defs) {
        auto* b = new QPushButton(d.text, this);
        b->setObjectName(QLatin1String(d.name));
        // Copied out of the table for the lambda, since the table is gone once the constructor
        // returns and the clicks come later.
        const InstallerUi::FileAnswer answer = d.answer;
        connect(b, &QPushButton::clicked, this, [this, answer] {
            answer_ = answer;
            accept();
        });
        buttons->addWidget(b);
        if (answer == InstallerUi::FileAnswer::Yes)
            b->setDefault(true);
    }
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addLayout(buttons);
}

InstallerUi::FileAnswer DeleteQuestionBox::Ask()
{
    // Closing the box or Esc is Cancel.
    answer_ = InstallerUi::FileAnswer::Cancel;
    // Blocks in its own event loop until the dialog closes, so answer_ is final on the next line.
    exec();
    return answer_;
}

} // namespace nubrix
