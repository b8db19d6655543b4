#pragma once
// The install wizard: the folder page, the shortcut page and the copy page,
// which installs step by step with a progress bar and ends on Finish by
// opening readme.txt in the installation folder.
#include <QWizard>
#include <functional>

namespace nubrix {

class Installer;
class InstallerUi;

class InstallWizard : public QWizard {
    Q_OBJECT
public:
    enum PageId { FolderPage = 100, CopyPage = 103, ShortcutPage = 107 };

    InstallWizard(Installer& installer, const QString& version, QWidget* parent = nullptr);

    // Opens a document with the desktop's opener (replaceable for tests).
    std::function<bool(const QString&)> OpenDocument;
    // The copy page has run its last step.
    bool CopyDone() const { return copyDone_; }

    void done(int result) override;

private:
    friend class InstallCopyPage;
    Installer& installer_;
    bool copyDone_ = false;
};

// The window title: "Vemox NUBRIX/Win", the version, " のインストール".
QString InstallTitle(const QString& version);

} // namespace nubrix
