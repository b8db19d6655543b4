#pragma once
// LogListEditor: the log-list definition editor, opened from the search
// dialog's 編集(&E): the definition as plain text, command templates, font
// and line-style lines, and the print image of a page drawn by LogList.
#include "core/PrintPage.h"

#include <QDialog>

#include <memory>

class QAction;
class QFont;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QSpinBox;
class QWidget;

namespace nubrix {

class LogList;
class SearchDialog;

class LogListEditor : public QDialog {
    Q_OBJECT
public:
    LogListEditor(SearchDialog& search, QWidget* parent = nullptr);
    ~LogListEditor() override;

    QPlainTextEdit* Rich1 = nullptr;
    QScrollArea* Scroll = nullptr;
    QLabel* Image1 = nullptr;
    QWidget* Panel1 = nullptr; // the line style
    QSpinBox* PenWidth = nullptr;
    QLabel* PenColorLabel = nullptr; // "●" in the pen colour
    unsigned PenColor = 0; // 0x00BBGGRR
    QMenu *File1 = nullptr, *Edit1 = nullptr, *Command1 = nullptr;
    QAction *Image = nullptr, *Next = nullptr, *Back = nullptr;
    // The file being edited, absolute; "" while unnamed ("新規作成").
    QString FilePath;
    // The folder definitions are named relative to (the program's).
    QString ProgramFolder;
    // The file dialogs (tests answer them): "" = cancelled.
    std::function<QString(const QString& start)> AskOpenPath, AskSavePath;

    // Loads path into the text, unmodified; false when it cannot be read.
    bool LoadFile(const QString& path);
    // "上書き保存": false when the write failed or the name was not given.
    bool SaveClick();
    bool SaveAsClick();
    void NewClick();
    void OpenClick();
    // Inserts line before the caret's line ("#Yoko" always at the top).
    void InsertTemplate(const QString& line);
    // "フォントの指定": the four lines of a chosen font and colour.
    void InsertFontLines(const QFont& font, unsigned colour);
    // A line-style button (0-4); -1 cancels.
    void LineStyleClick(int style);
    // "印刷イメージ" (next: "次へ"); false when the run failed (text mode again).
    bool ShowImage(bool next);
    void ShowText();
    bool ImageMode() const;
    // The texts a preview drew (tests).
    std::vector<std::string> PreviewTexts() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setCaption();
    bool writeTo(const QString& path);
    SearchDialog& search_;
    ImagePage picture_;
    std::unique_ptr<LogList> run_;
    bool loaded_ = false;
};

} // namespace nubrix
