#pragma once
// The installer's questions as the program shows them: message boxes and
// the file question box. With NUBRIX_INSTALL_ANSWERS set (a comma list of
// ok, cancel, yes, no, all) nothing is shown: each question takes the next
// answer and its text goes to standard error, for unattended runs and tests.
#include "installer/InstallerUi.h"

#include <QStringList>

namespace nubrix {

class DialogUi : public InstallerUi {
public:
    DialogUi();
    int Message(const QString& text, const QString& caption, unsigned flags) override;
    FileAnswer AskDeleteFile(const QString& text) override;
    bool Unattended() const { return unattended_; }

private:
    QString nextAnswer(const QString& text);
    bool unattended_ = false;
    QStringList answers_;
};

} // namespace nubrix
