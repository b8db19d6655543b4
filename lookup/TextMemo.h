#pragma once
// The text memo window: one free text per callsign (Tag 0) or per area
// code (Tag 1), plain or formatted, saved only when the operator saves.
#include <QMainWindow>

#include <functional>
#include <string>
#include <string_view>

class QAction;
class QTextEdit;
class QToolBar;

namespace nubrix {

class IniAccess;
struct EnvSettings;

class TextMemo : public QMainWindow {
    Q_OBJECT
public:
    TextMemo(int tag, EnvSettings& env, IniAccess* store, QWidget* parent = nullptr);

    // The menu commands: the close query, then the memo of key (a call's
    // base callsign), or an empty new one for a key under 4 characters.
    void OpenMemoText(std::string_view key);
    // Loads the memo of key; true when it was read. A missing memo may be
    // started empty (offerNew, or the option for new call texts); an
    // automatic code lookup without one closes the window.
    bool LoadMemoText(std::string_view key, bool automatic, bool offerNew = false);
    // Saves a changed memo or asks; false = the operator cancelled (or a
    // save failed) and the memo stays.
    bool CloseQuery();
    // Saves to path (plain or formatted); false with a message on failure.
    bool SaveTo(const QString& path);
    bool SaveAs();

    int Tag;
    QString FileName; // empty for a new memo without a name
    QTextEdit* Memo = nullptr;
    QAction *OpenItem = nullptr, *SaveItem = nullptr, *SaveAsItem = nullptr, *NoAskItem = nullptr,
            *ImeItem = nullptr, *FormattedItem = nullptr, *FontItem = nullptr, *CloseItem = nullptr,
            *BackItem = nullptr;
    QToolBar* Tools = nullptr;
    // The name asked by "名前を付けて保存"; tests answer it. Empty = cancelled.
    static inline std::function<QString(QWidget*, const QString& folder)> AskSaveName;
    static inline std::function<QString(QWidget*, const QString& folder)> AskOpenName;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString folder() const;
    bool load(const QString& path);
    void newMemo(const QString& caption);
    void storePlacement();
    void applyOptions();
    void openFile();
    void back();
    EnvSettings& env_;
    IniAccess* store_;
    bool shownOnce_ = false, loadingOptions_ = true;
};

// Sets the main window's memo hooks.
void RegisterTextMemos();

} // namespace nubrix
