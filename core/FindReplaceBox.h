#pragma once
// FindReplaceBox: the find-and-replace box the definition editors open
// beside their window, and the search it runs over a plain-text edit.
#include "core/FindReplaceRules.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace nubrix {

// Find (replace false) or replace in edit, forward from the end of its
// selection. Find selects the next match. Replace takes a selection that is
// the text searched for first, then replaces the next match (all: every
// match, each search after the last replacement, as one undo step). Nothing
// found beeps. The count replaced, or 1 found, 0 none.
int FindReplaceInEdit(QPlainTextEdit& edit, const QString& what, const QString& with, bool replace, bool all,
                      const FindOptions& options);

class FindReplaceBox : public QDialog {
    Q_OBJECT
public:
    FindReplaceBox(QPlainTextEdit& edit, QWidget* window);

    QLineEdit *What = nullptr, *With = nullptr;
    QCheckBox *MatchCase = nullptr, *WholeWord = nullptr, *ReplaceAll = nullptr;
    QPushButton *FindBtn = nullptr, *ReplaceBtn = nullptr;

    FindOptions Options() const;
    // The window's box (one a window, gone when closed), 80 px right of the
    // window's left edge.
    static FindReplaceBox* Open(QPlainTextEdit& edit, QWidget* window);

private:
    QPlainTextEdit& edit_;
};

} // namespace nubrix
