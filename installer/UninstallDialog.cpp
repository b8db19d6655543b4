// The uninstall's progress dialog.
#include "installer/UninstallDialog.h"

#include "installer/Installer.h"
#include "platform/MessageBox.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace nubrix {

// Runs the uninstall on the dialog's own thread and keeps the window open until it is over. The
// constructor builds the label and a disabled button and starts a timer; run then calls the
// installer, shows the result and sets finished_. Escape and the title bar's close go through
// reject, which does nothing before that.
UninstallDialog::UninstallDialog(Installer& installer, bool autoClose, QWidget* parent)
    : QDialog(parent), installer_(installer), autoClose_(autoClose)
{
    setObjectName(QStringLiteral("UninstallDialog"));
    setWindowTitle(QLatin1String(kProductTitle) + QStringLiteral("の削除"));
    text_ = new QLabel(QStringLiteral("削除しています..."), this);
    text_->setObjectName(QStringLiteral("Text1010"));
    text_->setWordWrap(true);
    close_ = new QPushButton(QStringLiteral("閉じる"), this);
    close_->setObjectName(QStringLiteral("CloseButton"));
    close_->setEnabled(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    auto* v = new QVBoxLayout(this);
    v->addWidget(text_);
    v->addWidget(close_, 0, Qt::AlignHCenter);
    resize(420, 140);
    // The delay gives the event loop time to show and paint the window before run makes its
    // blocking call.
    QTimer::singleShot(300, this, &UninstallDialog::run);
}

void UninstallDialog::reject()
{
    if (finished_)
        QDialog::reject();
}

void UninstallDialog::run()
{
    raise();
    activateWindow();
    succeeded_ = installer_.UninstallAll();
    // On failure the text names the folder that still holds files.
    text_->setText(succeeded_ ? QLatin1String(kShortName) + QStringLiteral("は正常に削除されました。")
                              : installer_.InstallFolder +
                           QStringLiteral(" にはまだファイルが残っています。後で削除してください。"));
    close_->setEnabled(true);
    close_->setFocus();
    finished_ = true;
    if (autoClose_)
        accept();
}

} // namespace nubrix
