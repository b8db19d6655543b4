#pragma once
// The modal one-line input dialog and the history of its entries, shared by
// every caller and kept in section "Inputs" of the main store.
#include "core/EnvSettings.h"

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace nubrix {

// The entries, newest first (CP932 texts).
class InputHistory {
public:
    static constexpr int kStored = 30;
    static constexpr int kKept = 62;

    void Load(IniAccess& ini);
    void Save(IniAccess& ini) const;
    // Moves text to the top (dropping equal entries); empty texts are not kept.
    void Add(const std::string& text);
    void Remove(std::size_t index);
    const std::vector<std::string>& Entries() const { return entries_; }

    // The store cuts trailing blanks, so an entry that ends with one is kept
    // with ";\" after it, and cut back after that blank when read.
    static std::string Encode(const std::string& entry);
    static std::string Decode(const std::string& stored);

private:
    std::vector<std::string> entries_;
};

class KeyModeValidator;

class LineInputDialog : public QDialog {
    Q_OBJECT
public:
    // Results of AskLineInput.
    enum : int { Cancelled = 0, Accepted = 1 }; // 3..8: closed with F4..F9

    explicit LineInputDialog(IniAccess& mainIni, QWidget* parent = nullptr);
    ~LineInputDialog() override; // writes the history back

    // caption = window caption, prompt = the line above the text; text is
    // the initial text in and the final text out, whatever the result.
    // helpContext: what F1 shows while the dialog is up (0 the index).
    int AskLineInput(const QString& caption, const QString& prompt, int keyMode, std::string& text,
                     int helpContext = 0);
    // show = true before AskLineInput, false after it (see the IME box).
    void SetImeOption(int bit, bool show);

    int ResultCode = Cancelled;
    int KeyMode = 0;
    int ImeBits = 0;

    // Where mode 9 puts the caret on activation: the search-result list says
    // 20, or 0 with its suffix search; -1 when that window does not exist.
    std::function<int()> Mode9Caret;

    InputHistory& History() { return history_; }
    QComboBox* Combo() const { return Combo1; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    void FormShow();
    void FormActivate();
    void FormResize();
    // Rows from the top, after a font change: the buttons 48 pixels below
    // the text box, and the height following them.
    void placeRows();
    void acceptText(int fkeyResult);
    bool filterKey(class QKeyEvent* key);
    void reloadList();
    // A text of the caller's or of the history, not held to the key mode.
    void setTextAsGiven(const QString& text);

    IniAccess& ini_;
    InputHistory history_;
    bool saved_ = false;
    bool activated_ = false; // once per showing
    QLabel* Panel1 = nullptr;
    QComboBox* Combo1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QCheckBox* ImeChk = nullptr;
    KeyModeValidator* validator_ = nullptr;
};

// The one instance, made at start-up; null before.
extern LineInputDialog* TheLineInputDialog;

} // namespace nubrix
