#pragma once
// The uninstall's question for one file left in the folder: Yes, "すべて削除"
// (this and every further file), No or Cancel.
#include "installer/InstallerUi.h"

#include <QDialog>

class QLabel;

namespace nubrix {

class DeleteQuestionBox : public QDialog {
    Q_OBJECT
public:
    DeleteQuestionBox(const QString& text, QWidget* parent = nullptr);
    InstallerUi::FileAnswer Ask();

private:
    InstallerUi::FileAnswer answer_ = InstallerUi::FileAnswer::Cancel;
};

} // namespace nubrix
