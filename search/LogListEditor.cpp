// The log-list definition editor: text, file commands, templates, the line
// style panel and the print image.
#include "search/LogListEditor.h"

#include "core/FindReplaceBox.h"
#include "core/MainWindow.h"
#include "core/TextHelpers.h"
#include "platform/FramePlacement.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "search/LogList.h"
#include "search/SearchDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTextBlock>
#include <QVBoxLayout>

namespace nubrix {

LogListEditor::LogListEditor(SearchDialog& search, QWidget* parent) : QDialog(parent), search_(search)
{
    setObjectName(QStringLiteral("Form17"));
    // Base folder for the file names shown in the caption and in the search dialog, and the start
    // folder of the file dialogs while no file is open.
    ProgramFolder = TheMainWindow ? QFileInfo(TheMainWindow->Options().ProgramPath).absolutePath()
                                  : QCoreApplication::applicationDirPath();
    // The two path questions are replaceable functions. An empty answer means cancelled, and the
    // callers treat an unset function the same way.
    AskOpenPath = [this](const QString& start) {
        return QFileDialog::getOpenFileName(this, QStringLiteral("定義ファイル"), start,
                                            QStringLiteral("定義ファイル(*.fjp)"));
    };
    AskSavePath = [this](const QString& start) {
        return QFileDialog::getSaveFileName(this, QString(), start, QStringLiteral("定義ファイル(*.fjp)"));
    };
    auto* bar = new QMenuBar(this);
    File1 = bar->addMenu(QStringLiteral("ファイル(&F)"));
    File1->addAction(QStringLiteral("オープン(&O)..."), this, [this] { OpenClick(); });
    File1->addAction(QStringLiteral("新規作成(&N)"), this, [this] { NewClick(); });
    File1->addAction(QStringLiteral("名前を付けて保存(&A)..."), this, [this] { SaveAsClick(); });
    File1->addAction(QStringLiteral("上書き保存(&S)"), this, [this] { SaveClick(); });
    Edit1 = bar->addMenu(QStringLiteral("編集(&E)"));
    Rich1 = new QPlainTextEdit(this);
    Rich1->setObjectName(QStringLiteral("Rich1"));
    Rich1->setLineWrapMode(QPlainTextEdit::NoWrap);
    QAction* undo = Edit1->addAction(QStringLiteral("元に戻す(&U)"), Rich1, &QPlainTextEdit::undo);
    Edit1->addSeparator();
    QAction* cut = Edit1->addAction(QStringLiteral("切り取り(&T)"), Rich1, &QPlainTextEdit::cut);
    QAction* copy = Edit1->addAction(QStringLiteral("コピー(&C)"), Rich1, &QPlainTextEdit::copy);
    QAction* paste = Edit1->addAction(QStringLiteral("貼り付け(&P)"), Rich1, &QPlainTextEdit::paste);
    // Goes through the text cursor, so the clipboard is not touched and the removal can be undone.
    QAction* del = Edit1->addAction(QStringLiteral("削除(&D)"), this, [this] { Rich1->textCursor().removeSelectedText(); });
    Edit1->addSeparator();
    Edit1->addAction(QStringLiteral("すべて選択(&A)"), Rich1, &QPlainTextEdit::selectAll);
    Edit1->addSeparator();
    Edit1->addAction(QStringLiteral("検索(&S)..."), this, [this] { FindReplaceBox::Open(*Rich1, this); });
    // The states are worked out each time the menu opens, so no other code has to keep them up to
    // date. The actions are captured by value because the local pointers are gone by then.
    connect(Edit1, &QMenu::aboutToShow, this, [=, this] {
        undo->setEnabled(Rich1->document()->isUndoAvailable());
        paste->setEnabled(!QApplication::clipboard()->text().isEmpty());
        const bool sel = Rich1->textCursor().hasSelection();
        for (QAction* a : {cut, copy, del})
            a->setEnabled(sel);
    });
    // A right click opens the same Edit menu, which also refreshes its states through aboutToShow.
    Rich1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Rich1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { Edit1->exec(Rich1->mapToGlobal(p)); });
    Command1 = bar->addMenu(QStringLiteral("命令(&C)"));
    // Each pair is the menu text and the line it inserts. The inserted lines are patterns with
    // names in place of numbers, for the user to fill in.
    const char* const templates[12][2] = {
        {"印刷の縦横変換(&T)", "#Yoko"},
        {"用紙サイズの指定(&W)", "#Size Width, Height"},
        {"繰り返し(&C)", "#While Start, Pich, Count"},
        {"データ印字(&D)", "#Data x, y, \"データ行\""},
        {"文字列印字(&P)", "#Print x, y, \"任意の文字列\""},
        {"均等割で文字列印字(&K)", "#PrintK x, y, width, \"均等割りの文字列\""},
        {"テキストの空白除去(&M)", "#Trim"},
        {"四角形を描く(&R)", "#LineR x1, y1, x2, y2"},
        {"角の丸い四角(&C)", "#LineC x1, y1, x2, y2, x3, y3"},
        {"縦罫線(&Y)", "#LineY x1, y1, Len"},
        {"横罫線(&X)", "#LineX x1, y1, Len"},
        {"斜め罫線(&L)", "#Line x1, y1, x2, y2"},
    };
    for (const auto& t : templates) {
        // Held by value in the action's handler, which runs long after this loop.
        const QString line = QString::fromUtf8(t[1]);
        Command1->addAction(QString::fromUtf8(t[0]), this, [this, line] { InsertTemplate(line); });
    }
    Command1->addSeparator();
    Command1->addAction(QStringLiteral("フォントの指定(&F)..."), this, [this] {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, Rich1->font(), this);
        // The font dialog gives no colour, so the inserted colour line says black.
        if (ok)
            InsertFontLines(f, 0);
    });
    // The text is locked while the panel is open, so the cursor stays on the line where the new
    // command will go. LineStyleClick unlocks it, also for the cancel button.
    Command1->addAction(QStringLiteral("罫線の種類(&S)..."), this, [this] {
        Panel1->show();
        Rich1->setEnabled(false);
    });
    Image = bar->addAction(QStringLiteral("印刷イメージ(&I)"), this, [this] { ShowImage(false); });
    Next = bar->addAction(QStringLiteral("次へ(&N)"), this, [this] { ShowImage(true); });
    Back = bar->addAction(QStringLiteral("戻る(&E)"), this, [this] { ShowText(); });

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* panel = new QHBoxLayout(Panel1);
    PenWidth = new QSpinBox(Panel1);
    PenWidth->setObjectName(QStringLiteral("PenWidth"));
    PenWidth->setRange(0, 100);
    PenColorLabel = new QLabel(QStringLiteral("●"), Panel1);
    PenColorLabel->setObjectName(QStringLiteral("PenColor"));
    auto* colour = new QPushButton(QStringLiteral("色"), Panel1);
    connect(colour, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(Qt::black, this);
        if (c.isValid()) {
            // Red goes in the low byte, as LogList reads it back: pure green is 0x00FF00, or
            // 65280.
            PenColor = unsigned(c.red()) | unsigned(c.green()) << 8 | unsigned(c.blue()) << 16;
            PenColorLabel->setStyleSheet(QStringLiteral("color: %1").arg(c.name()));
        }
    });
    panel->addWidget(PenWidth);
    panel->addWidget(PenColorLabel);
    panel->addWidget(colour);
    // The position in this table is the style number written into "#LineS", so the first five must
    // keep the order of the pen styles in LogList::drawLine. The sixth button cancels and passes
    // -1.
    const char* const styles[6] = {"実線", "破線", "点線", "一点鎖線", "二点鎖線", "キャンセル"};
    for (int i = 0; i < 6; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(styles[i]), Panel1);
        b->setObjectName(QStringLiteral("Style%1").arg(i));
        connect(b, &QPushButton::clicked, this, [this, i] { LineStyleClick(i < 5 ? i : -1); });
        panel->addWidget(b);
    }
    Panel1->hide();

    // Made without a parent; the scroll area takes ownership in setWidget.
    Image1 = new QLabel;
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Scroll = new QScrollArea(this);
    Scroll->setWidget(Image1);
    // The label keeps the size of its picture, and the scroll bars appear when the window is
    // smaller.
    Scroll->setWidgetResizable(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(bar);
    layout->addWidget(Panel1);
    layout->addWidget(Rich1);
    layout->addWidget(Scroll);
    // Comes after all widgets and menu entries exist, since it shows or hides most of them.
    ShowText();
    resize(640, 480);
}

// The kept preview run in run_ is destroyed here, where LogList is a complete type.
LogListEditor::~LogListEditor() = default;

// isVisibleTo tells whether the text itself was hidden, even while the dialog is not on screen.
// isVisible alone would answer false then, whichever side is chosen.
bool LogListEditor::ImageMode() const { return Scroll->isVisible() || !Rich1->isVisibleTo(this); }

// More than decoration: done copies the caption into the search dialog's Label2 as the
// definition's name. A mark or prefix added here would end up in that name.
void LogListEditor::setCaption()
{
    if (FilePath.isEmpty()) {
        setWindowTitle(QStringLiteral("新規作成"));
        return;
    }
    setWindowTitle(fromCp932(PathRelativeToExe(toCp932(FilePath), toCp932(ProgramFolder + QLatin1Char('/')))));
}

// A file that cannot be opened leaves the text, FilePath and caption as they were.
bool LogListEditor::LoadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = f.readAll();
    bytes.replace("\r\n", "\n");
    Rich1->setPlainText(fromCp932(bytes.toStdString()));
    // Loading is not an edit; the questions about saving depend on this flag.
    Rich1->document()->setModified(false);
    FilePath = QFileInfo(path).absoluteFilePath();
    setCaption();
    return true;
}

void LogListEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Loaded once per showing: coming back from a dialog keeps the edits.
    if (loaded_)
        return;
    loaded_ = true;
    // The list that done stored: x, y, width and height, then a closing 0. With fewer than four
    // parts the default size stays.
    const std::vector<std::string> f = SplitCommaText(search_.Main().ReadString("Fukugo", "wPos", ""));
    if (f.size() >= 4)
        setGeometry(std::atoi(f[0].c_str()), std::atoi(f[1].c_str()), std::atoi(f[2].c_str()),
                    std::atoi(f[3].c_str()));
    ShowText();
    Rich1->clear();
    FilePath.clear();
    const QString def = search_.DefinitionPath();
    // Without a name in the search dialog, or when its file cannot be read, the user is asked for
    // one. Cancelling that leaves an empty, unnamed definition.
    if (search_.Label2->text().isEmpty() || !LoadFile(def))
        OpenClick();
    setCaption();
    Rich1->document()->setModified(false);
}

// Writes CP932 with CR LF line ends and a line break after the last line; an empty text gives an
// empty file. The modified flag is cleared only after a full success, so a failed save still
// counts as unsaved.
bool LogListEditor::writeTo(const QString& path)
{
    QSaveFile f(path);
    QString text = Rich1->toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    if (!text.isEmpty() && !text.endsWith(QStringLiteral("\r\n")))
        text += QStringLiteral("\r\n");
    const std::string bytes = toCp932(text);
    // QSaveFile writes beside the target and replaces it at commit, so an open failure, a short
    // write or a failed commit leaves the old file in place.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
        !f.commit())
        return false;
    Rich1->document()->setModified(false);
    return true;
}

bool LogListEditor::SaveAsClick()
{
    const QString path = AskSavePath ? AskSavePath(FilePath.isEmpty() ? ProgramFolder : FilePath) : QString();
    // A cancelled dialog and a failed write look the same to the caller: false, with FilePath and
    // the search dialog untouched.
    if (path.isEmpty() || !writeTo(path))
        return false;
    // The search dialog takes the name only after a good write.
    FilePath = QFileInfo(path).absoluteFilePath();
    search_.Label2->setText(
        fromCp932(PathRelativeToExe(toCp932(FilePath), toCp932(ProgramFolder + QLatin1Char('/')))));
    setCaption();
    return true;
}

bool LogListEditor::SaveClick()
{
    // Nothing to save counts as saved. done depends on this answer, because false there keeps the
    // editor open.
    if (!Rich1->document()->isModified())
        return true;
    if (FilePath.isEmpty())
        return SaveAsClick();
    return writeTo(FilePath);
}

void LogListEditor::NewClick()
{
    if (Rich1->document()->isModified() &&
        hhMessageBox(QStringLiteral("ファイルを保存しますか？"), windowTitle(), MB_YESNO | MB_ICONQUESTION) == IDYES)
        SaveAsClick();
    Rich1->clear();
    // With no path, the caption says it is a new file and the next SaveClick asks for a name.
    FilePath.clear();
    setCaption();
    Rich1->document()->setModified(false);
}

void LogListEditor::OpenClick()
{
    if (Rich1->document()->isModified() &&
        hhMessageBox(QStringLiteral("ファイルを保存しますか？"), windowTitle(), MB_YESNO | MB_ICONQUESTION) == IDYES)
        SaveClick();
    // Cancelling here keeps the present text and its name.
    const QString path = AskOpenPath ? AskOpenPath(FilePath.isEmpty() ? ProgramFolder : FilePath) : QString();
    if (!path.isEmpty())
        LoadFile(path);
}

// Puts a whole line above the line with the cursor, so the cursor's column does not matter and no
// existing line is split.
void LogListEditor::InsertTemplate(const QString& line)
{
    QTextCursor c = Rich1->textCursor();
    const int keep = c.position();
    QTextCursor at(Rich1->document());
    // "#Yoko" stays at position 0, the start of the document, because LogList::Landscape looks
    // only at the first line.
    if (line != QLatin1String("#Yoko"))
        at.setPosition(c.block().position());
    at.insertText(line + QLatin1Char('\n'));
    // The cursor moves by the inserted length, line break included, and so stays at the same spot
    // in the old text. From 10, "#Trim" moves it to 16. Several inserts in a row therefore come
    // out in the order of the calls.
    c.setPosition(keep + int(line.size()) + 1);
    Rich1->setTextCursor(c);
}

// Four separate lines, in calling order. The style bits are those LogList::applyFont takes apart:
// 1 bold, 2 italic, 4 underline, 8 strike-out.
void LogListEditor::InsertFontLines(const QFont& font, unsigned colour)
{
    const int style = (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) |
        (font.strikeOut() ? 8 : 0);
    InsertTemplate(QStringLiteral("#FontName=\"%1\"").arg(font.family()));
    InsertTemplate(QStringLiteral("#FontSize=%1").arg(font.pointSize()));
    // Eight hex digits with leading zeros: 255 gives "0x000000FF". Only the digits are made upper
    // case, so the "0x" stays as it is.
    InsertTemplate(QStringLiteral("#FontColor=0x") + QStringLiteral("%1").arg(colour, 8, 16, QLatin1Char('0')).toUpper());
    InsertTemplate(QStringLiteral("#FontStyle=%1").arg(style));
}

void LogListEditor::LineStyleClick(int style)
{
    if (style >= 0)
        InsertTemplate(QString::asprintf("#LineS %d, %d, %d", PenWidth->value(), style, int(PenColor)));
    Panel1->hide();
    Rich1->setEnabled(true);
    Rich1->setFocus();
}

// The counterpart of ShowImage: each widget and menu entry one of them hides, the other must show
// again.
void LogListEditor::ShowText()
{
    Scroll->hide();
    Rich1->show();
    Rich1->setEnabled(true);
    for (QMenu* m : {File1, Edit1, Command1})
        m->menuAction()->setVisible(true);
    Image->setVisible(true);
    Next->setVisible(false);
    Back->setVisible(false);
    Rich1->setFocus();
}

bool LogListEditor::ShowImage(bool next)
{
    std::vector<std::string> lines;
    for (const QString& l : Rich1->toPlainText().split(QLatin1Char('\n')))
        lines.push_back(toCp932(l));
    // The search dialog gets the text as it stands in the editor, saved or not.
    search_.DefinitionLines = lines;
    // Paging on needs the earlier run, which holds the position in the log and the counters. A
    // first image starts over with a fresh copy of the log and new counters.
    if (!next || !run_) {
        run_ = std::make_unique<LogList>(search_.Log());
        run_->Counters = {};
    }
    // Text and margins are taken again for each page.
    run_->Lines = lines;
    run_->LeftMargin = search_.LmgnEd->value();
    run_->TopMargin = search_.TmgnEd->value();
    run_->Page = &picture_;
    // The picture spans the screen unless "#Size" gives the paper.
    const QSize area = screen() ? screen()->size() : QSize(1024, 768);
    // Each run starts on a newly reset picture, so nothing of the previous page shows through.
    picture_.Reset(area.width(), area.height());
    // A failed run puts the editor back to the text, where the definition can be changed.
    if (!run_->Run(next ? LogList::kNextPreview : LogList::kPreview)) {
        ShowText();
        return false;
    }
    Image1->setPixmap(QPixmap::fromImage(picture_.Image()));
    // The scroll area does not resize the label, so it has to take the size of the new picture
    // itself.
    Image1->adjustSize();
    Rich1->hide();
    Rich1->setEnabled(false);
    Scroll->show();
    for (QMenu* m : {File1, Edit1, Command1})
        m->menuAction()->setVisible(false);
    Image->setVisible(false);
    Next->setVisible(true);
    Back->setVisible(true);
    return true;
}

std::vector<std::string> LogListEditor::PreviewTexts() const
{
    return run_ ? run_->PreviewTexts : std::vector<std::string>{};
}

void LogListEditor::keyPressEvent(QKeyEvent* event)
{
    // QDialog would close on Esc; while the picture is showing, the key only leads back to the
    // text.
    if (event->key() == Qt::Key_Escape && Scroll->isVisible()) {
        ShowText();
        return;
    }
    QDialog::keyPressEvent(event);
}

// QDialog's accept and reject both end here, so the question about unsaved edits is asked
// whichever way the editor closes. Returning without calling the base class keeps it open.
void LogListEditor::done(int r)
{
    if (Rich1->document()->isModified()) {
        const int answer = hhMessageBox(QStringLiteral("ファイルを保存しますか？"), windowTitle(),
                                        MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL)
            return;
        // A save that failed or was cancelled keeps the editor open.
        if (answer == IDYES && !SaveClick())
            return;
    }
    // The caption is already the name relative to the program folder; an unnamed definition
    // empties the label, and the next showing then asks for a file.
    search_.Label2->setText(FilePath.isEmpty() ? QString() : windowTitle());
    const QRect g = StoredFrame(this);
    // The order x, y, width, height is the one showEvent reads back.
    search_.Main().WriteString("Fukugo", "wPos",
                               std::to_string(g.x()) + "," + std::to_string(g.y()) + "," + std::to_string(g.width()) +
                                   "," + std::to_string(g.height()) + ",0,");
    // Lets the next showing load the definition again instead of keeping this session's text.
    loaded_ = false;
    QDialog::done(r);
}

} // namespace nubrix
