#pragma once
// QslEditor: the QSL definition editor. Edits a definition file as text,
// inserts commands and items from its menus, previews the card for a QSO of
// the log, test-prints one card and saves the preview as a picture. Made
// with the print window and shown modally from it.
#include "core/FindReplaceRules.h"
#include "qsl/QslEditorRules.h"

#include <QColor>
#include <QDialog>
#include <QFont>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QScrollArea;
class QSlider;
class QWidget;

namespace nubrix {

class IniAccess;
class QslPrintWindow;

class QslEditor : public QDialog {
    Q_OBJECT
public:
    // print: the print window whose definition, state and preview picture
    // the editor uses; settings: the main store (section "QSL").
    QslEditor(QslPrintWindow* print, IniAccess* settings, QWidget* parent = nullptr);
    ~QslEditor() override;

    QPlainTextEdit* QslCard = nullptr;
    QMenuBar* Menu = nullptr;
    QAction* LL3 = nullptr;
    QLabel* Preview = nullptr;
    QScrollArea* PreviewArea = nullptr;
    QLineEdit* Edit1 = nullptr;
    QWidget* Panel1 = nullptr; // the line pen
    QSlider* PenWidth = nullptr;
    QLabel* Label2 = nullptr; // "●" in the pen's colour
    unsigned PenColour = 0;
    // QslCard's pop-up menu: V0..V9 are the edit menu's first ten items.
    QMenu* Popup1 = nullptr;

    QString DefFolder;
    int PreviewRecNo = 0;
    bool PreviewFirst = false;
    // The file: the caption made absolute, or "新規作成".
    QString FilePath() const;
    bool IsNew() const;
    bool InPreview() const;

    // File commands; false when the text was not saved.
    bool KS1Click();
    bool KA1Click();
    void NE1Click();
    void KO1Click();
    bool LoadFile(const QString& path);
    // Inserts what a menu entry inserts before the caret's line.
    void K1Click(const QString& caption, int tag);
    void InsertPen(int style);
    // Font lines (tag 0) or the font colour line alone (tag 1).
    void KF3Click(int tag);
    // Enables the edit items (also for the pop-up) by the text's state.
    void Ed1Click();
    // Preview: 0 back to editing, 1 previous, 2 next record.
    bool Edt8Click();
    void KE2Click(int tag);
    void ShowRecord(int recNo);
    // The main window's callsign search picks the record to draw.
    void A1Click();
    // Test print: tag 0 from the editor, 1 from the preview.
    bool Edt9Click(int tag);
    // Saves the preview: tag 0 JPEG, 1 BMP.
    bool N6Click(int tag);
    // Find/replace from the caret; the count replaced (or 1 found, 0 none).
    int FindReplace(const QString& what, const QString& with, bool replace, bool all, const FindOptions& options);
    void SelectLine(int line);
    void ShowLinePosition();

    // Tests answer the file dialogs here: the chosen path, empty = cancelled.
    static inline std::function<QString(const QString& title, const QString& start, bool save)> FileSeam;
    // ... the colour dialog (invalid = cancelled) and the font dialog.
    static inline std::function<QColor(const QColor& initial)> ColorSeam;
    static inline std::function<bool(QFont& font)> FontSeam;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildPopup(QMenu* edit);
    QColor chooseColour(const QColor& initial);
    // Lines inserted before the caret's line ("#Yoko" first), as one undo step.
    void insertLines(const QStringList& lines);
    bool numberBoxKey(QKeyEvent* event);
    void placeNumberBox(); // at the top right
    void placeFromSettings();
    void storePlacement();
    void setEditMode(bool edit);
    bool askSave(bool cancelAllowed, bool fromMenu, bool* cancelled);
    bool saveTo(const QString& path);
    QString chooseFile(const QString& title, const QString& start, const QString& filter, bool save);
    void setFile(const QString& path);
    bool readPreviewRecord();

    QslPrintWindow* print_;
    IniAccess* settings_;
    QString file_; // absolute; empty for a new file
    bool crlf_ = true;
    bool loaded_ = false; // once per showing
    bool editMode_ = true;
    QList<QAction*> editItems_, previewItems_;
    QList<QAction*> editMenu_; // Edt0..Edt9
};

} // namespace nubrix
