// The install wizard and its three pages.
#include "installer/InstallWizard.h"

#include "installer/Installer.h"
#include "platform/MessageBox.h"
#include "platform/text/Cp932.h"
#include "platform/TextCodec.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace nubrix {

namespace {

// Leads the user from the folder to the shortcuts and then to the copying, with one Installer
// shared by all pages. The first two pages show the installer's current settings and hand back the
// user's choices when Next is pressed. The copy page then runs the installer's steps through the
// event loop and reports the outcome. Its copyDone_ flag in the wizard both enables Finish and
// allows the window to close. The installer is held by reference and must outlive the wizard.
const QString kFolderPrompt = QStringLiteral("Vemox NUBRIX/Win のインストール先");

// Asks for the installation folder. The text is only a proposal until AcceptFolder agrees to it.
class InstallFolderPage : public QWizardPage {
public:
    explicit InstallFolderPage(Installer& installer) : installer_(installer)
    {
        const QString text = kFolderPrompt + QStringLiteral("を指定してください。");
        // The title keeps to 31 bytes, as the sheet's caption did.
        setTitle(fromCp932(cp932::cut(toCp932(text), 31)));
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("Text1000"));
        edit_ = new QLineEdit(this);
        edit_->setObjectName(QStringLiteral("Edit1001"));
        edit_->setMaxLength(259);
        auto* browse = new QPushButton(QStringLiteral("参照(&B)..."), this);
        browse->setObjectName(QStringLiteral("Browse1002"));
        connect(browse, &QPushButton::clicked, this, [this] {
            const QString dir =
                QFileDialog::getExistingDirectory(this, kFolderPrompt, edit_->text(), QFileDialog::ShowDirsOnly);
            // Cancelling the folder dialog returns an empty string, and the typed path is then
            // kept.
            if (!dir.isEmpty())
                edit_->setText(dir);
        });
        auto* row = new QHBoxLayout;
        row->addWidget(edit_, 1);
        row->addWidget(browse);
        auto* v = new QVBoxLayout(this);
        v->addWidget(label);
        v->addLayout(row);
        v->addStretch();
    }
    // Runs each time the page is entered going forward, so the field starts with the installer's
    // current folder.
    void initializePage() override { edit_->setText(installer_.InstallFolder); }
    int nextId() const override { return InstallWizard::ShortcutPage; }
    // A false result keeps the wizard on this page, so the user can correct the path.
    bool validatePage() override { return installer_.AcceptFolder(edit_->text()); }

private:
    Installer& installer_;
    QLineEdit* edit_;
};

// Offers the menu and desktop shortcuts as two check boxes, which stand for two bits of
// ShortcutFlags.
class InstallShortcutPage : public QWizardPage {
public:
    explicit InstallShortcutPage(Installer& installer) : installer_(installer)
    {
        setTitle(QStringLiteral("ショートカットの作成"));
        menu_ = new QCheckBox(QStringLiteral("メニューに登録する(&S)"), this);
        menu_->setObjectName(QStringLiteral("Check1006"));
        desktop_ = new QCheckBox(QStringLiteral("デスクトップにショートカットを作成する(&D)"), this);
        desktop_->setObjectName(QStringLiteral("Check1005"));
        auto* v = new QVBoxLayout(this);
        v->addWidget(menu_);
        v->addWidget(desktop_);
        v->addStretch();
    }
    // Ticked once, from the flags the installer starts with.
    void Load()
    {
        menu_->setChecked(installer_.ShortcutFlags & kShortcutMenu);
        desktop_->setChecked(installer_.ShortcutFlags & kShortcutDesktop);
    }
    int nextId() const override { return InstallWizard::CopyPage; }
    bool validatePage() override
    {
        // Builds the flags anew from the boxes, so a bit that was set before is cleared when its
        // box is unticked.
        installer_.ShortcutFlags =
            (menu_->isChecked() ? kShortcutMenu : 0) | (desktop_->isChecked() ? kShortcutDesktop : 0);
        return true;
    }

private:
    Installer& installer_;
    QCheckBox* menu_;
    QCheckBox* desktop_;
};

} // namespace

// Does the installation while the page is shown. Entering it starts the work without a further
// click, and the page counts as complete only after the last step.
class InstallCopyPage : public QWizardPage {
public:
    InstallCopyPage(Installer& installer, InstallWizard& wizard) : installer_(installer), wizard_(wizard)
    {
        setTitle(QStringLiteral("インストール"));
        progress_ = new QProgressBar(this);
        progress_->setObjectName(QStringLiteral("Progress1003"));
        text_ = new QLabel(this);
        text_->setObjectName(QStringLiteral("Text1008"));
        text_->setWordWrap(true);
        auto* v = new QVBoxLayout(this);
        v->addWidget(progress_);
        v->addWidget(text_);
        v->addStretch();
        // Makes the wizard offer Finish here; isComplete keeps that button disabled until the
        // copying is over.
        setFinalPage(true);
    }
    void initializePage() override
    {
        progress_->setRange(0, installer_.FileCount() + 3);
        progress_->setValue(0);
        // From here on files are being changed, so Cancel is no longer offered.
        wizard_.button(QWizard::CancelButton)->setEnabled(false);
        // The short delay lets the page appear before the first step occupies the thread.
        QTimer::singleShot(300, this, [this] { step(0); });
    }
    bool isComplete() const override { return wizard_.copyDone_; }
    int nextId() const override { return -1; }

private:
    // One step at a time, each posting the next, so that the window stays live.
    void step(int i)
    {
        installer_.RunStep(i);
        // Step i is finished, so the bar shows i + 1. The clamp keeps the value within the range
        // set from the file count.
        progress_->setValue(std::min(i + 1, progress_->maximum()));
        if (i + 1 < installer_.StepCount()) {
            // Queued rather than called directly: control returns to the event loop between steps,
            // so painting and input are handled and the call stack does not grow with the number
            // of files.
            QMetaObject::invokeMethod(
                this, [this, i] { step(i + 1); }, Qt::QueuedConnection);
            return;
        }
        progress_->hide();
        // Errors do not end the sequence of steps; the flag is read once here, after all of them
        // have run.
        text_->setText(installer_.ErrorFlag
                           ? QStringLiteral("インストール中にエラーが発生しました。")
                           : QStringLiteral("インストールが完了しました。今後ともよろしくです。　de ZZ9ZYX\n\n"
                                            "※ Vemox NUBRIX/Winを起動したら、最初にメニューの [表示(V)]\n"
                                            "　→ [Wkd/Cfmマスターデータ集計(M)] を実行してください。\n\n"
                                            "※ [完了]を押すと、変更点などを表示します。"));
        // Must be set before completeChanged is emitted, because the wizard then asks isComplete,
        // which reads this flag.
        wizard_.copyDone_ = true;
        wizard_.setButtonLayout({QWizard::Stretch, QWizard::FinishButton});
        emit completeChanged();
    }

    Installer& installer_;
    InstallWizard& wizard_;
    QProgressBar* progress_;
    QLabel* text_;
};

QString InstallTitle(const QString& version)
{
    return QLatin1String(kProductTitle) + version + QStringLiteral(" のインストール");
}

// The installer's ShortcutFlags must be set before construction, since the shortcut page's boxes
// are loaded here and not again on entry. The wizard takes ownership of the pages handed to
// setPage.
InstallWizard::InstallWizard(Installer& installer, const QString& version, QWidget* parent)
    : QWizard(parent), installer_(installer)
{
    setObjectName(QStringLiteral("InstallWizard"));
    setWindowTitle(InstallTitle(version));
    setButtonLayout({QWizard::Stretch, QWizard::NextButton, QWizard::FinishButton, QWizard::CancelButton});
    // Kept in a member so that the way a document is opened can be replaced after construction.
    OpenDocument = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    setPage(FolderPage, new InstallFolderPage(installer));
    auto* shortcuts = new InstallShortcutPage(installer);
    shortcuts->Load();
    setPage(ShortcutPage, shortcuts);
    setPage(CopyPage, new InstallCopyPage(installer, *this));
    setStartId(FolderPage);
}

// Both Finish and Cancel arrive here, as do Esc and closing the window, so one check covers every
// way out.
void InstallWizard::done(int result)
{
    // The copy page cannot be left while it copies.
    if (currentId() == CopyPage && !copyDone_)
        return;
    if (result == QDialog::Accepted) {
        // Happens only on Finish. A cancelled wizard leaves the working directory alone and opens
        // no document.
        QDir::setCurrent(installer_.InstallFolder);
        OpenDocument(installer_.InstallFolder + QStringLiteral("readme.txt"));
    }
    QWizard::done(result);
}

} // namespace nubrix
