#pragma once
// The keyword form of the compound search: a comma-separated word
// list with its history, AND or OR, and the DX tri-state.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QProgressBar;
class QPushButton;

namespace nubrix {

class IniAccess;
class SearchDialog;

inline constexpr int kKeywordHistory = 62;

class KeywordForm : public QDialog {
    Q_OBJECT
public:
    KeywordForm(SearchDialog& search, IniAccess& main, QWidget* parent = nullptr);
    ~KeywordForm() override;

    QComboBox* Combo1 = nullptr;
    QCheckBox *AndCheck = nullptr, *DxChk = nullptr;
    QProgressBar* ProgBar1 = nullptr;
    QPushButton* SearchBtn = nullptr;

    // Enter in the combo: the text goes to the top of the history; blanks
    // close the form, anything else is searched.
    void Combo1Enter();
    bool ExecuteKeywordSearch(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    SearchDialog& search_;
    IniAccess& main_;
};

} // namespace nubrix
