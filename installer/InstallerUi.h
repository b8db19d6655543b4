#pragma once
// What the installer asks of the operator: message boxes and the file
// question of the uninstall. The program answers with dialogs; tests with a
// script of answers.
#include <QString>

namespace nubrix {

class InstallerUi {
public:
    enum class FileAnswer { Yes, DeleteAll, No, Cancel };

    virtual ~InstallerUi() = default;
    // A message box with the classic flags; the result is the button's code.
    virtual int Message(const QString& text, const QString& caption, unsigned flags) = 0;
    // "Delete this file too?" (the question text is complete).
    virtual FileAnswer AskDeleteFile(const QString& text) = 0;
};

} // namespace nubrix
