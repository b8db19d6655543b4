// The compound search's keyword form.
#include "search/KeywordForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/EnvSettings.h"
#include "platform/TextCodec.h"
#include "search/SearchDialog.h"

namespace nubrix {

namespace {
// Builds the keyword dialog of the compound search and passes its input to the SearchDialog it was
// given. The constructor restores the history and the AND setting from this ini section, and the
// destructor stores them again. Enter in the combo and the button share one path: Combo1Enter
// updates the history, then ExecuteKeywordSearch converts the text to CP932 and hands it over with
// the check boxes and the progress bar.
const char* const kSection = "Fukugo";
}

KeywordForm::KeywordForm(SearchDialog& search, IniAccess& main, QWidget* parent)
    : QDialog(parent), search_(search), main_(main)
{
    setObjectName(QStringLiteral("Form16"));
    setWindowTitle(QStringLiteral("複合条件検索その２"));
    auto* layout = new QVBoxLayout(this);
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo1->setMaxCount(kKeywordHistory);
    AndCheck = new QCheckBox(QStringLiteral("AND"), this);
    AndCheck->setObjectName(QStringLiteral("AndCheck"));
    DxChk = new QCheckBox(QStringLiteral("DX"), this);
    DxChk->setObjectName(QStringLiteral("DxChk"));
    DxChk->setTristate(true);
    DxChk->setToolTip(QStringLiteral("黒色チェックでDX局検索／淡色チェックで国内局検索"));
    ProgBar1 = new QProgressBar(this);
    ProgBar1->setObjectName(QStringLiteral("ProgBar1"));
    SearchBtn = new QPushButton(QStringLiteral("検索(&S)"), this);
    for (QWidget* w : {static_cast<QWidget*>(Combo1), static_cast<QWidget*>(AndCheck), static_cast<QWidget*>(DxChk),
                       static_cast<QWidget*>(ProgBar1), static_cast<QWidget*>(SearchBtn)})
        layout->addWidget(w);
    for (int i = 0; i < 10; ++i) {
        const std::string s = main_.ReadString(kSection, "S" + std::to_string(i), "");
        if (s.find_first_not_of(' ') != std::string::npos)
            Combo1->addItem(fromCp932(s));
    }
    // Adding the first item to an empty combo selects it; -1 leaves the edit line blank when the
    // form opens.
    Combo1->setCurrentIndex(-1);
    AndCheck->setChecked(main_.ReadInteger(kSection, "AndScr", 1) != 0);
    // Enter in the combo searches once: the button must not also take it
    // as the dialog's default.
    SearchBtn->setAutoDefault(false);
    SearchBtn->setDefault(false);
    connect(Combo1->lineEdit(), &QLineEdit::returnPressed, this, [this] { Combo1Enter(); });
    connect(SearchBtn, &QPushButton::clicked, this, [this] { Combo1Enter(); });
}

KeywordForm::~KeywordForm()
{
    main_.WriteString(kSection, "AndScr", AndCheck->isChecked() ? "1" : "0");
    // Ten slots are written even for a shorter history, so unused ones are blanked and old words
    // do not come back. Entries past the tenth last only as long as the form.
    for (int i = 0; i < 10; ++i)
        main_.WriteString(kSection, "S" + std::to_string(i), i < Combo1->count() ? toCp932(Combo1->itemText(i)) : "");
}

void KeywordForm::Combo1Enter()
{
    const QString text = Combo1->currentText();
    if (text.isEmpty())
        return;
    // Runs from the end so that a removal does not shift the items still to be checked. The text
    // is already a copy, since removing items can change the edit line.
    for (int i = Combo1->count() - 1; i >= 0; --i)
        if (Combo1->itemText(i) == text)
            Combo1->removeItem(i);
    Combo1->insertItem(0, text);
    while (Combo1->count() > kKeywordHistory)
        Combo1->removeItem(Combo1->count() - 1);
    Combo1->setCurrentIndex(0);
    if (text.trimmed().isEmpty()) {
        close();
        return;
    }
    ExecuteKeywordSearch(text);
}

bool KeywordForm::ExecuteKeywordSearch(const QString& text)
{
    // A full check gives On, a partial one Off, and no check leaves the DX state out of the
    // search.
    const TriState dx = DxChk->checkState() == Qt::Checked ? TriState::On
        : DxChk->checkState() == Qt::PartiallyChecked      ? TriState::Off
                                                           : TriState::Any;
    return search_.ExecuteKeywords(toCp932(text), AndCheck->isChecked(), dx, ProgBar1);
}

void KeywordForm::keyPressEvent(QKeyEvent* event)
{
    // Escape is not passed on, because QDialog would close the form at once even while StopFlag is
    // still false.
    if (event->key() == Qt::Key_Escape) {
        if (search_.StopFlag)
            close();
        else
            search_.ConfirmSearchAbort();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace nubrix
