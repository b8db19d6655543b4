#pragma once
// The compound search's dialog SearchDialog: walk direction, order, ranges,
// output target and the ADIF/CSV options, the buttons that start a search,
// and the search run over the open log (rules in CompoundSearch.h).
#include <QDialog>
#include <array>
#include <QPoint>
#include <functional>
#include <string>
#include <vector>

#include "search/CompoundSearch.h"
#include "search/ListWriters.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace nubrix {

class IniAccess;
class InputWindow;
class KeywordForm;

inline constexpr int kDefaultSearchOptions = 517;
inline constexpr const char* kDefaultEqslUrl = "https://www.eqsl.cc/";

class SearchDialog : public QDialog {
    Q_OBJECT
public:
    // input: the input store for the condition form (null: none is made).
    SearchDialog(LogBlock& log, IniAccess& main, IniAccess* input = nullptr, QWidget* parent = nullptr);
    ~SearchDialog() override;

    std::array<QRadioButton*, 15> RadioBtn{};
    std::array<QCheckBox*, 10> Check{}; // 1..9; Check[1] may be grey
    std::array<QSpinBox*, 5> SpinEd{}; // 1..4
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;
    QLabel* Label2 = nullptr; // the log-list definition file
    QPushButton *Button1 = nullptr, *Button4 = nullptr, *Button2 = nullptr, *Button6 = nullptr;
    QPushButton *DefBtn = nullptr, *EdtBtn = nullptr;
    QPushButton* OutBtn = nullptr; // the output file's save dialog
    QSpinBox *LmgnEd = nullptr, *TmgnEd = nullptr; // printer margins, 0.1 mm
    QString Url; // the page Button6 opens (Fukugo/URL)

    std::array<std::string, 14> Conditions;
    unsigned char StopFlag = 1;
    bool GlIndexReady = false;
    int SearchOptions = kDefaultSearchOptions;
    // Hits of the last search (record numbers) and the result list's title.
    std::vector<int> ResultRecNo;
    QString ResultTitle;
    InputWindow* ConditionForm = nullptr;
    // AdifTop for the next showing once a whole ADIF file was written (0 none).
    int AdifTopNext = 0;
    LogBlock& Log() { return log_; }
    IniAccess& Main() { return main_; }
    // The result list's entry-order sorts are offered (not after a keyword
    // search in entry order).
    bool SortItemsVisible = true;
    // The log-list definition's lines, loaded for printing and text output
    // or put there by the definition editor.
    std::vector<std::string> DefinitionLines;
    // The definition file (Label2) made absolute against the program folder.
    QString DefinitionPath() const;
    // The definition-file dialog; true when a file was chosen.
    bool DefBtnClick();
    // Text and printer output need the definition file: without it the
    // definition-file dialog opens and false stops the search.
    bool DefinitionReady();
    // The output file's save dialog; true when a file was chosen.
    bool OutBtnClick();
    // "編集(&E)": the definition editor, modal.
    void EdtBtnClick();

    // The options as the controls show them; ApplySearchOptions the reverse.
    int ReadSearchOptions() const;
    void ApplySearchOptions(int options);
    // The request the controls describe (conditions, tri-states aside).
    SearchRequest RequestFromControls() const;
    ListWriterOptions WriterOptions() const;

    void FormShow();
    bool FormCloseQuery();
    // False (after "日付の指定が違います") when Date1 is after Date2.
    bool CheckDates();
    // Builds or opens the grid-locator work index; byUser asks first.
    void RadioBtn7Click(bool byUser);
    void Button1Click();
    void Button2Click();
    // Runs the search for these conditions; the hits go to ResultRecNo and
    // the result list is shown. False when nothing ran.
    bool ExecuteCompoundSearch(const std::array<std::string, 14>& items, const std::array<TriState, 4>& flags,
                               TriState portable);
    // The condition form's texts and check boxes.
    bool ExecuteFromConditionForm();
    // Runs the keyword search (KeywordForm) with the dialog's order and ranges.
    bool ExecuteKeywords(const std::string& text, bool all, TriState dx, QProgressBar* bar);
    void Button4Click();
    KeywordForm* Keywords = nullptr;
    void ConfirmSearchAbort();

    // Shows the result list, and runs its output step without showing it
    // ("検索無し"); set by the result list's module.
    static inline std::function<void(SearchDialog&)> ShowResultList;
    static inline std::function<void(SearchDialog&)> OutputWithoutSearch;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The locator index is missing: it is built after the first paint.
    bool workIndexAfterPaint_ = false;
    LogBlock& log_;
    IniAccess& main_;
    IniAccess* input_;
    bool searching_ = false;
    QWidget* searchForm_ = nullptr; // the form whose search runs
    bool runSearch(const SearchRequest& r, QProgressBar* bar, QWidget* form,
                   const std::function<SearchOutcome(const SearchTick&)>& search);
};

// The main window's "複合条件検索": the dialog shown modally, then released.
void RunCompoundSearch(LogBlock& log, IniAccess& main, IniAccess* input, QWidget* parent);
// Sets the main window's search hooks.
void RegisterSearchTools();

} // namespace nubrix
