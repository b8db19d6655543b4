// The QSL definition editor window.
#include "qsl/QslEditor.h"

#include "core/DateTimes.h"
#include "core/EnvSettings.h"
#include "core/FindReplaceBox.h"
#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "core/MainWindow.h"
#include "platform/FramePlacement.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/TextCodec.h"
#include "qsl/QslPrintWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QScrollArea>
#include <QSlider>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace nubrix {

namespace {

// Edits a print definition as text and turns it into a card picture or a test print through the
// print window. One dialog has two modes, text and preview; setEditMode swaps the widgets and the
// menu bar entries between them. Menu commands become definition lines put into the text by
// insertLines. For a preview or test print the current text is copied into the print window's
// DefLines, a record is read into its log's Qso, and RunQslDefinition does the drawing. Showing
// the window loads a definition once, and closing it asks about unsaved text, stores the placement
// and makes the next showing load again.
const QString kNewFile = QStringLiteral("新規作成");

// Colours in the definition language: 0x00BBGGRR.
unsigned colorRefOf(const QColor& c) { return unsigned(c.red() | (c.green() << 8) | (c.blue() << 16)); }
// The inverse of colorRefOf, with red in the lowest byte: 0x00FF8000 gives red 0, green 128 and
// blue 255.
QColor colourOfRef(unsigned ref) { return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF)); }

} // namespace

// Builds the widgets once; which of them are seen is decided later by setEditMode and showEvent.
// Both print and settings may be null, and the methods that need them test for that.
QslEditor::QslEditor(QslPrintWindow* print, IniAccess* settings, QWidget* parent)
    : QDialog(parent), print_(print), settings_(settings)
{
    setObjectName(QStringLiteral("Form10"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Menu = new QMenuBar(this);
    layout->setMenuBar(Menu);
    QslCard = new QPlainTextEdit(this);
    QslCard->setObjectName(QStringLiteral("QslCard"));
    QslCard->setLineWrapMode(QPlainTextEdit::NoWrap);
    QslCard->setTabChangesFocus(false);
    layout->addWidget(QslCard);
    PreviewArea = new QScrollArea(this);
    Preview = new QLabel(PreviewArea);
    Preview->setObjectName(QStringLiteral("Image0"));
    PreviewArea->setWidget(Preview);
    // Text and preview share the layout, so one of them has to be hidden at a time; the text is
    // what shows at the start.
    PreviewArea->hide();
    layout->addWidget(PreviewArea);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setToolTip(QStringLiteral("番号を変えてEnterキーを押す"));
    // Pasted text holds digits only, as typed text does.
    Edit1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Edit1));
    Edit1->setFixedWidth(80);
    // The box's key presses go through eventFilter to numberBoxKey before the line edit sees them.
    Edit1->installEventFilter(this);
    Edit1->hide();

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* pen = new QHBoxLayout(Panel1);
    PenWidth = new QSlider(Qt::Horizontal, Panel1);
    PenWidth->setObjectName(QStringLiteral("PenWidth"));
    // The slider starts at 0, so setting this range lifts it to 1. That happens before
    // valueChanged is connected, which is why the label beside it is created with the text 1.
    PenWidth->setRange(1, 50);
    auto* label1 = new QLabel(QStringLiteral("1"), Panel1);
    label1->setObjectName(QStringLiteral("Label1"));
    connect(PenWidth, &QSlider::valueChanged, label1, [label1](int v) { label1->setNum(v); });
    pen->addWidget(PenWidth);
    pen->addWidget(label1);
    auto* colour = new QPushButton(QStringLiteral("線の色"), Panel1);
    colour->setObjectName(QStringLiteral("ColorBtn"));
    Label2 = new QLabel(QStringLiteral("●"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    connect(colour, &QPushButton::clicked, this, [this] {
        const QColor c = chooseColour(colourOfRef(PenColour));
        // A cancelled dialog returns an invalid colour; the pen and its sample dot then keep the
        // old one.
        if (!c.isValid())
            return;
        PenColour = colorRefOf(c);
        Label2->setStyleSheet(QStringLiteral("color: %1").arg(c.name()));
    });
    pen->addWidget(colour);
    pen->addWidget(Label2);
    const char* styles[] = {"実線", "破線", "点線", "一点鎖線", "二点鎖線", "キャンセル"};
    // The index is the pen style handed to InsertPen. The last button, index 5, is the cancel
    // button: it lies outside the styles 0 to 4, so InsertPen closes the panel without inserting a
    // line.
    for (int i = 0; i < 6; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(styles[i]), Panel1);
        b->setObjectName(QStringLiteral("Solid%1").arg(i));
        connect(b, &QPushButton::clicked, this, [this, i] { InsertPen(i); });
        pen->addWidget(b);
    }
    Panel1->hide();
    layout->addWidget(Panel1);

    connect(QslCard, &QPlainTextEdit::cursorPositionChanged, this, &QslEditor::ShowLinePosition);
    connect(QslCard, &QPlainTextEdit::blockCountChanged, this, &QslEditor::ShowLinePosition);
    // ShowLinePosition writes to LL3, which is made in buildMenus, so the text must not be changed
    // before this call.
    buildMenus();
    // Lets the print window point at a definition line, counted from 0, without knowing this
    // class.
    if (print_)
        print_->SelectLineInEditor = [this](int line) { SelectLine(line); };
    resize(640, 480);
}

QslEditor::~QslEditor()
{
    // The callback captured this, so it is taken back before the editor is gone; a later call
    // would reach a destroyed object.
    if (print_)
        print_->SelectLineInEditor = nullptr;
}

// Fills one menu bar with the entries of both modes and sorts them into editItems_ and
// previewItems_. A new top-level entry must join one of these lists, or it stays visible in both
// modes.
void QslEditor::buildMenus()
{
    // Creates an entry whose slot is tied to this editor's lifetime; an empty key leaves the entry
    // without a shortcut.
    auto add = [this](QMenu* m, const char* name, const QString& text, auto slot, const QKeySequence& key = {}) {
        QAction* a = m->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu* file = Menu->addMenu(QStringLiteral("ファイル(&F)"));
    file->setObjectName(QStringLiteral("KF1"));
    add(file, "KO1", QStringLiteral("開く(&O)..."), [this] { KO1Click(); });
    add(file, "NE1", QStringLiteral("新規作成(&N)"), [this] { NE1Click(); });
    QAction* ks1 = add(file, "KS1", QStringLiteral("上書き保存(&S)"), [this] { KS1Click(); }, QKeySequence::Save);
    add(file, "KA1", QStringLiteral("名前を付けて保存(&A)..."), [this] { KA1Click(); });
    add(file, "G1", QStringLiteral("JPEGファイルを開く(&G)..."), [this] {
        const QString f = chooseFile(QStringLiteral("JPEG画像"), DefFolder, QStringLiteral("*.jpg"), false);
        if (!f.isEmpty())
            ShellOpen(f);
    });
    file->addSeparator();
    add(file, "KX1", QStringLiteral("閉じる(&X)"), [this] { close(); });
    // Worked out each time the menu opens, so saving is offered for changed text.
    connect(file, &QMenu::aboutToShow, this, [this, ks1] { ks1->setEnabled(QslCard->document()->isModified()); });

    QMenu* edit = Menu->addMenu(QStringLiteral("編集(&E)"));
    edit->setObjectName(QStringLiteral("Ed1"));
    connect(edit, &QMenu::aboutToShow, this, &QslEditor::Ed1Click);
    add(edit, "Edt0", QStringLiteral("元に戻す(&U)"), [this] { QslCard->undo(); }, QKeySequence::Undo);
    add(edit, "Edt1", QStringLiteral("切り取り(&T)"), [this] { QslCard->cut(); }, QKeySequence::Cut);
    add(edit, "Edt2", QStringLiteral("コピー(&C)"), [this] { QslCard->copy(); }, QKeySequence::Copy);
    add(edit, "Edt3", QStringLiteral("貼り付け(&P)"), [this] { QslCard->paste(); }, QKeySequence::Paste);
    add(edit, "Edt4", QStringLiteral("削除(&D)"), [this] { QslCard->textCursor().removeSelectedText(); });
    add(edit, "Edt5", QStringLiteral("すべて選択(&A)"), [this] { QslCard->selectAll(); }, QKeySequence::SelectAll);
    add(edit, "Edt6", QStringLiteral("検索と置換(&F)..."), [this] { FindReplaceBox::Open(*QslCard, this); });
    // The separator counts as an item of its own, so that the numbers in the names Edt0 to Edt9
    // equal the positions that buildPopup mirrors.
    edit->addSeparator()->setObjectName(QStringLiteral("Edt7"));
    add(edit, "Edt8", QStringLiteral("印刷イメージ(&I)"), [this] { Edt8Click(); }, QKeySequence(Qt::Key_F5));
    add(edit, "Edt9", QStringLiteral("試し印刷(&Q)"), [this] { Edt9Click(0); });
    editItems_ << file->menuAction() << edit->menuAction();
    // Has to follow the ten edit entries, because buildPopup copies what the menu holds at this
    // moment.
    buildPopup(edit);

    QMenu* items = Menu->addMenu(QStringLiteral("項目(&K)"));
    items->setObjectName(QStringLiteral("KF2"));
    // The entries come from a rule table; caption and tag are captured by value, so each action
    // carries its own pair to K1Click.
    for (const QslMenuEntry& e : QslItemMenu()) {
        const QString caption = QString::fromUtf8(e.caption);
        items->addAction(caption, this, [this, caption, tag = e.tag] { K1Click(caption, tag); });
    }
    QMenu* conditions = items->addMenu(QStringLiteral("条件"));
    for (const QslMenuEntry& e : QslConditionMenu()) {
        const QString caption = QString::fromUtf8(e.caption);
        conditions->addAction(caption, this, [this, caption, tag = e.tag] { K1Click(caption, tag); });
    }
    QMenu* commands = Menu->addMenu(QStringLiteral("命令(&C)"));
    commands->setObjectName(QStringLiteral("KC1"));
    for (const QslMenuEntry& e : QslCommandMenu()) {
        const QString caption = QString::fromUtf8(e.caption);
        commands->addAction(caption, this, [this, caption, tag = e.tag] { K1Click(caption, tag); });
    }
    commands->addSeparator();
    add(commands, "KF3", QStringLiteral("フォント(&O)..."), [this] { KF3Click(0); });
    add(commands, "KF5", QStringLiteral("フォントの色(&Z)..."), [this] { KF3Click(1); });
    add(commands, "KC4", QStringLiteral("線の種類(&S)..."), [this] {
        Panel1->show();
        // The text is locked while the pen panel is open, so the caret's line cannot change before
        // the pen line is inserted there. InsertPen unlocks it again.
        QslCard->setEnabled(false);
    });
    editItems_ << items->menuAction() << commands->menuAction();
    // This entry both shows the caret's line and, when clicked, opens the preview. Its text is a
    // placeholder until ShowLinePosition runs.
    LL3 = Menu->addAction(QStringLiteral("[1/1]"));
    LL3->setObjectName(QStringLiteral("LL3"));
    connect(LL3, &QAction::triggered, this, [this] { Edt8Click(); });
    editItems_ << LL3;

    QMenu* file4 = Menu->addMenu(QStringLiteral("ファイル(&F)"));
    file4->setObjectName(QStringLiteral("KF4"));
    add(file4, "N6", QStringLiteral("JPEGで保存(&J)..."), [this] { N6Click(0); });
    add(file4, "N7", QStringLiteral("BMPで保存(&B)..."), [this] { N6Click(1); });
    add(file4, "KE2", QStringLiteral("編集に戻る(&E)"), [this] { KE2Click(0); });
    QAction* kp3 = Menu->addAction(QStringLiteral("前へ(&P)"));
    kp3->setObjectName(QStringLiteral("KP3"));
    connect(kp3, &QAction::triggered, this, [this] { KE2Click(1); });
    QAction* kn3 = Menu->addAction(QStringLiteral("次へ(&N)"));
    kn3->setObjectName(QStringLiteral("KN3"));
    connect(kn3, &QAction::triggered, this, [this] { KE2Click(2); });
    QAction* kq3 = Menu->addAction(QStringLiteral("試し印刷(&Q)"));
    kq3->setObjectName(QStringLiteral("KQ3"));
    connect(kq3, &QAction::triggered, this, [this] { Edt9Click(1); });
    QAction* b2 = Menu->addAction(QStringLiteral("番号指定(&B)"));
    b2->setObjectName(QStringLiteral("B2"));
    connect(b2, &QAction::triggered, this, [this] {
        // isHidden tells whether the box itself was hidden, whatever the state of its parent, so
        // the command works as a toggle.
        const bool show = Edit1->isHidden();
        Edit1->setVisible(show);
        if (show) {
            placeNumberBox();
            // The box belongs to no layout and lies over the preview, so it must be raised to be
            // seen.
            Edit1->raise();
            Edit1->setFocus();
        }
    });
    QAction* a1 = Menu->addAction(QStringLiteral("コール指定(&A)"));
    a1->setObjectName(QStringLiteral("A1"));
    connect(a1, &QAction::triggered, this, &QslEditor::A1Click);
    previewItems_ << file4->menuAction() << kp3 << kn3 << kq3 << b2 << a1;
    // The editor starts in text mode, so the preview entries are hidden until setEditMode(false).
    for (QAction* a : previewItems_)
        a->setVisible(false);
}

// Builds the context menu as a mirror of the edit menu: entry V3 stands for Edt3 and triggers it,
// so the behaviour is defined in one place. The pairs are matched by position, here and in
// Ed1Click.
void QslEditor::buildPopup(QMenu* edit)
{
    Popup1 = new QMenu(this);
    Popup1->setObjectName(QStringLiteral("Popup1"));
    // Entries added to the edit menu after the tenth would not appear in the pop-up; one inserted
    // among the ten would shift the pairing of names and numbers.
    editMenu_ = edit->actions().mid(0, 10);
    for (int i = 0; i < editMenu_.size(); ++i) {
        QAction* from = editMenu_[i];
        QAction* v = from->isSeparator() ? Popup1->addSeparator() : Popup1->addAction(from->text());
        v->setObjectName(QStringLiteral("V%1").arg(i));
        if (from->isSeparator())
            continue;
        v->setShortcut(from->shortcut());
        connect(v, &QAction::triggered, from, &QAction::trigger);
    }
    connect(Popup1, &QMenu::aboutToShow, this, &QslEditor::Ed1Click);
    QslCard->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(QslCard, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Popup1->popup(QslCard->viewport()->mapToGlobal(at)); });
}

// Runs just before the edit menu or the pop-up opens. It finds the entries by object name, so a
// renamed action would silently keep its last state. Entries not named here, such as select all,
// are left as they are.
void QslEditor::Ed1Click()
{
    const bool selection = QslCard->textCursor().hasSelection();
    const bool modified = QslCard->document()->isModified();
    const bool text = !QApplication::clipboard()->text().isEmpty();
    for (QAction* a : editMenu_) {
        const QString name = a->objectName();
        if (name == QLatin1String("Edt0"))
            a->setEnabled(modified);
        else if (name == QLatin1String("Edt1") || name == QLatin1String("Edt2") || name == QLatin1String("Edt4"))
            a->setEnabled(selection);
        else if (name == QLatin1String("Edt3"))
            a->setEnabled(text);
    }
    // Copies the states by position; the double bound keeps the loop within the shorter list.
    const QList<QAction*> mirrored = Popup1->actions();
    for (int i = 0; i < editMenu_.size() && i < mirrored.size(); ++i)
        mirrored[i]->setEnabled(editMenu_[i]->isEnabled());
}

// Used for both the pen and the font colour. An installed ColorSeam replaces the dialog, and an
// invalid colour means cancelled in either case.
QColor QslEditor::chooseColour(const QColor& initial)
{
    return ColorSeam ? ColorSeam(initial) : QColorDialog::getColor(initial, this);
}

void QslEditor::KF3Click(int tag)
{
    // The colour command inserts its one line and leaves before the font dialog is reached.
    if (tag == 1) {
        const QColor c = chooseColour(Qt::black);
        if (c.isValid())
            insertLines({QslFontColorLine(colorRefOf(c))});
        return;
    }
    // The editor's own font is just the dialog's starting value; the choice goes into the
    // definition and does not change how the text is displayed.
    QFont f = QslCard->font();
    bool ok = false;
    if (FontSeam)
        ok = FontSeam(f);
    else
        f = QFontDialog::getFont(&ok, f, this);
    if (!ok)
        return;
    // The styles are packed as bits: bold 1, italic 2, underline 4, strikeout 8. Bold with
    // underline gives 1 + 4 = 5.
    const int bits = (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0);
    // The font dialog here has no colour of its own: black.
    insertLines(QslFontLines(f.family(), f.pointSize(), 0, bits));
}

QString QslEditor::FilePath() const { return file_; }
bool QslEditor::IsNew() const { return file_.isEmpty(); }
bool QslEditor::InPreview() const { return !editMode_; }

// Sets the path and the caption together. With program folder /app, the file /app/qsl/a.qsl gets
// the caption qsl/a.qsl, while /home/a.qsl would start with .. and is shown in full. The caption
// is more than decoration: it is what goes into the print window's definition history.
void QslEditor::setFile(const QString& path)
{
    file_ = path;
    if (path.isEmpty()) {
        setWindowTitle(kNewFile);
        return;
    }
    const QString dir = print_ ? print_->ProgramDir : QString();
    const QString rel = dir.isEmpty() ? path : QDir(dir).relativeFilePath(path);
    setWindowTitle(rel.startsWith(QLatin1String("..")) ? path : rel);
}

// Common door to the open and save dialogs; an empty result means cancelled. FileSeam, when
// installed, answers instead and is not told the filter.
QString QslEditor::chooseFile(const QString& title, const QString& start, const QString& filter, bool save)
{
    if (FileSeam)
        return FileSeam(title, start, save);
    return save ? QFileDialog::getSaveFileName(this, title, start, filter)
                : QFileDialog::getOpenFileName(this, title, start, filter);
}

// Replaces the text with the file's. A failed load reports the error and leaves the text, the path
// and the caption as they were. The line-end flag found on reading is kept in crlf_, so that
// saveTo can pass it back when writing.
bool QslEditor::LoadFile(const QString& path)
{
    QString text, error;
    if (!LoadDefinitionFile(path, &text, &error, &crlf_)) {
        hhMessageBox(error, QString(), MB_OK | MB_ICONERROR);
        return false;
    }
    QslCard->setPlainText(text);
    // The text now equals the file, so the save question must not come up for it.
    QslCard->document()->setModified(false);
    // Also set here so that a file loaded before the window is shown is not replaced by the
    // start-up loading in showEvent.
    loaded_ = true;
    setFile(QFileInfo(path).absoluteFilePath());
    ShowLinePosition();
    return true;
}

// Writes the text but does not take over the path; KA1Click does that afterwards. The modified
// mark is cleared on success alone, so text that could not be written still brings up the save
// question.
bool QslEditor::saveTo(const QString& path)
{
    QString error;
    if (!SaveDefinitionFile(path, QslCard->toPlainText(), &error, crlf_)) {
        hhMessageBox(error, path, MB_OK | MB_ICONERROR);
        return false;
    }
    QslCard->document()->setModified(false);
    return true;
}

bool QslEditor::KS1Click()
{
    // Unchanged text counts as saved: nothing is written, and no name is asked for even when the
    // file is new.
    if (!QslCard->document()->isModified())
        return true;
    // A new file always gets its name from the save dialog.
    if (IsNew())
        return KA1Click();
    return saveTo(file_);
}

bool QslEditor::KA1Click()
{
    // The dialog opens in DefFolder with the current file name, or new.qsl when there is none yet.
    const QString start = QDir(DefFolder).filePath(IsNew() ? QStringLiteral("new.qsl") : QFileInfo(file_).fileName());
    QString path = chooseFile(QStringLiteral("QSL印刷定義ファイルの保存"), start, QStringLiteral("QSL定義ファイル(*.qsl)"), true);
    if (path.isEmpty())
        return false;
    // The caption still names the old file at this point, so the history must be told before
    // setFile changes it.
    if (print_ && !IsNew())
        print_->AddDefinitionToHistory(windowTitle());
    if (!saveTo(path))
        return false;
    // The new name and folder are adopted after the write succeeded; a failed save leaves the
    // editor on its former file.
    setFile(QFileInfo(path).absoluteFilePath());
    DefFolder = QFileInfo(path).absolutePath();
    return true;
}

// The save question of NE1/KO1/close: true when the caller may go on.
bool QslEditor::askSave(bool cancelAllowed, bool fromMenu, bool* cancelled)
{
    if (cancelled)
        *cancelled = false;
    if (!QslCard->document()->isModified())
        return true;
    const int answer = hhMessageBox(QStringLiteral("ファイルを保存しますか？"), IsNew() ? kNewFile : file_,
                                    (cancelAllowed ? MB_YESNOCANCEL : MB_YESNO) | MB_ICONQUESTION);
    // The flag separates a cancelled question from a save that failed or was cancelled in its file
    // dialog; the return value is false for both.
    if (answer == IDCANCEL) {
        if (cancelled)
            *cancelled = true;
        return false;
    }
    // Answering no lets the caller go on, which gives up the changes.
    if (answer != IDYES)
        return true;
    // From the new-file command and for a new file the name is asked
    // for; a cancelled or failed save keeps the text.
    return fromMenu || IsNew() ? KA1Click() : saveTo(file_);
}

// Passing true for fromMenu means that a yes to the save question asks for a name even if the text
// already has a file.
void QslEditor::NE1Click()
{
    if (!askSave(false, true, nullptr))
        return;
    QslCard->clear();
    QslCard->document()->setModified(false);
    // Back to the default, so that a new file does not inherit the line ends of the file edited
    // before.
    crlf_ = true;
    loaded_ = true;
    setFile({});
}

void QslEditor::KO1Click()
{
    const QString path =
        chooseFile(QStringLiteral("QSL印刷定義ファイル"), DefFolder, QStringLiteral("QSL定義ファイル(*.qsl)"), false);
    // The file is chosen first and the save question comes second, so cancelling the choice leaves
    // the text alone without asking anything.
    if (path.isEmpty() || !askSave(false, false, nullptr))
        return;
    LoadFile(path);
}

void QslEditor::K1Click(const QString& caption, int tag)
{
    QString file;
    // These tags need a file name for their line. Both tables are indexed by tag - 90: tag 95
    // takes entry 5, the *.qsl filter. The empty strings fill the places of tags 91 to 93, which
    // do not get here.
    if (tag == 90 || tag == 94 || tag == 95 || tag == 96) {
        const char* titles[] = {"ビットマップを組み込む", "", "", "", "JPEG画像を組み込む", "QSL印刷定義ファイル",
                                "プリンタ設定ファイル"};
        const char* filters[] = {"*.bmp", "", "", "", "*.jpg", "*.qsl", "*.dev"};
        file = chooseFile(QString::fromUtf8(titles[tag - 90]), DefFolder, QString::fromUtf8(filters[tag - 90]), false);
        if (file.isEmpty())
            return;
    }
    insertLines(QslInsertLines(caption, tag, file));
    QslCard->setFocus();
}

// Puts whole lines above the caret's line. With the caret in block 2 and two lines given, these
// become blocks 2 and 3 and the old line moves to block 4. A list holding just #Yoko goes to the
// top of the text instead, wherever the caret is.
void QslEditor::insertLines(const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    // Inserted as an edit, so that undo takes it back; the caret stays on its line.
    const int line = lines == QStringList{QStringLiteral("#Yoko")} ? 0 : QslCard->textCursor().blockNumber();
    QTextCursor at(QslCard->document()->findBlockByNumber(line));
    // Starting at the beginning of the block keeps the existing line in one piece when the caret
    // is in its middle.
    at.movePosition(QTextCursor::StartOfBlock);
    // The closing newline pushes the old line down; without it the last inserted line would run
    // into it. A single insertText is a single undo step.
    at.insertText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

// Ends the pen panel for every button. Styles 0 to 4 insert a line with the slider's width and the
// chosen colour first.
void QslEditor::InsertPen(int style)
{
    if (style >= 0 && style <= 4)
        insertLines({QslPenLine(PenWidth->value(), style, PenColour)});
    Panel1->hide();
    // Must come before setFocus, as a disabled widget cannot take the focus.
    QslCard->setEnabled(true);
    QslCard->setFocus();
}

int QslEditor::FindReplace(const QString& what, const QString& with, bool replace, bool all,
                           const FindOptions& options)
{
    return FindReplaceInEdit(*QslCard, what, with, replace, all, options);
}

void QslEditor::SelectLine(int line)
{
    // The text is hidden during the preview and could not show the selection, so the editor
    // returns to text mode first.
    setEditMode(true);
    // Lines count from 0 here; a negative number selects the first line.
    QTextCursor c(QslCard->document()->findBlockByNumber(std::max(0, line)));
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QslCard->setTextCursor(c);
    QslCard->setFocus();
}

void QslEditor::ShowLinePosition()
{
    LL3->setText(QString::asprintf("[%d/%d]", QslCard->textCursor().blockNumber() + 1, QslCard->blockCount() + 1));
}

// The one place that switches modes, keeping editMode_, the two widgets and the menu entries in
// step.
void QslEditor::setEditMode(bool edit)
{
    editMode_ = edit;
    QslCard->setVisible(edit);
    PreviewArea->setVisible(!edit);
    // The number box is closed on the way back to the text but not on entering the preview.
    // ShowRecord enters it again for each record, and the box should survive stepping from one to
    // the next.
    if (edit)
        Edit1->hide();
    for (QAction* a : editItems_)
        a->setVisible(edit);
    for (QAction* a : previewItems_)
        a->setVisible(!edit);
}

// Loads record PreviewRecNo into the log's Qso, the place the drawing, the test print and
// N6Click's file name depend on. Numbers run from 1 to RecordCount, and a nonzero result from
// ZVK_read is a failure.
bool QslEditor::readPreviewRecord()
{
    if (!print_ || !print_->State_.Log)
        return false;
    LogBlock* log = print_->State_.Log;
    if (PreviewRecNo < 1 || PreviewRecNo > log->RecordCount() || ZVK_read(log, PreviewRecNo, 3) != 0)
        return false;
    // The conversion changes Qso itself, so it belongs directly after the read and before any
    // drawing.
    if (log->Qso.Flags & 0x08)
        ConvertQsoTimeZone(log->Qso, 1);
    return true;
}

// Opens the preview on the log's last record. The result tells whether the preview is really
// showing, because ShowRecord falls back to the text when the record or the drawing fails.
bool QslEditor::Edt8Click()
{
    if (!print_)
        return false;
    // Taken from the editor and not from the file, so unsaved changes appear in the preview.
    const QString text = QslCard->toPlainText();
    print_->State_.DefLines.clear();
    // The print window works on lines in code page 932, so the editor's Unicode text is converted
    // line by line.
    for (const QString& line : text.split(QLatin1Char('\n')))
        print_->State_.DefLines.push_back(toCp932(line));
    if (print_->FindDefCommand("Adif") != kNoDefCommand) {
        hhMessageBox(QStringLiteral("#Adif 命令では印刷イメージは使えません！"), windowTitle(), MB_OK | MB_ICONWARNING);
        return false;
    }
    const int count = print_->State_.Log ? print_->State_.Log->RecordCount() : 0;
    if (count < 1) {
        // No QSO to draw: stay in the editor.
        hhMessageBox(QStringLiteral("印刷イメージを表示するQSOがありません"), windowTitle(), MB_OK | MB_ICONINFORMATION);
        return false;
    }
    PreviewRecNo = count;
    ShowRecord(PreviewRecNo);
    return InPreview();
}

// Draws one record, or returns to the text if it cannot be read or drawn. The number is stored
// first because readPreviewRecord takes it from the member.
void QslEditor::ShowRecord(int recNo)
{
    PreviewRecNo = recNo;
    if (!readPreviewRecord()) {
        setEditMode(true);
        return;
    }
    Edit1->setText(QString::number(PreviewRecNo));
    setEditMode(false);
    print_->Image0.Reset(0, 0);
    // The first argument is false for the picture on screen; Edt9Click passes true for its test
    // print.
    if (!print_->RunQslDefinition(false, false)) {
        setEditMode(true);
        QslCard->setFocus();
        return;
    }
    Preview->setPixmap(QPixmap::fromImage(print_->Image0.Image()));
    // The scroll area does not resize its widget, so the label has to take the picture's size
    // itself for the scroll bars to fit.
    Preview->adjustSize();
}

void QslEditor::KE2Click(int tag)
{
    if (tag == 0) {
        setEditMode(true);
        QslCard->setFocus();
        return;
    }
    // Counted again at each step, so the wrap below uses the log's present size.
    const int count = print_ && print_->State_.Log ? print_->State_.Log->RecordCount() : 0;
    if (count < 1)
        return;
    // Stepping wraps around. With 5 records, previous from 1 gives 0 and becomes 5, and next from
    // 5 gives 6 and becomes 1.
    int n = PreviewRecNo + (tag == 1 ? -1 : 1);
    if (n < 1)
        n = count;
    if (n > count)
        n = 1;
    ShowRecord(n);
}

void QslEditor::A1Click()
{
    // The callsign search is a hook that may not be installed; the command then does nothing. A
    // result of 0 or less leaves the current picture in place.
    if (!MainWindow::PickBySubstring)
        return;
    if (const int recNo = MainWindow::PickBySubstring(0); recNo > 0)
        ShowRecord(recNo);
}

// Prints one card from the current text. From the editor it uses the log's last record, from the
// preview the record being shown. An #Adif definition is refused without a message, unlike in
// Edt8Click.
bool QslEditor::Edt9Click(int tag)
{
    if (!print_)
        return false;
    if (tag == 0)
        PreviewRecNo = print_->State_.Log ? print_->State_.Log->RecordCount() : 0;
    if (!readPreviewRecord())
        return false;
    print_->State_.DefLines.clear();
    for (const QString& line : QslCard->toPlainText().split(QLatin1Char('\n')))
        print_->State_.DefLines.push_back(toCp932(line));
    if (print_->FindDefCommand("Adif") != kNoDefCommand)
        return false;
    const bool c1 = print_->State_.QslC1, c2 = print_->State_.QslC2;
    // Both flags are switched off for the run and put back whatever its result, so a test print
    // does not change the print window's settings.
    print_->State_.QslC1 = print_->State_.QslC2 = false;
    const bool ok = print_->RunQslDefinition(true, false);
    print_->State_.QslC1 = c1;
    print_->State_.QslC2 = c2;
    // The record is marked as sent after a successful print, and then only if the print window's
    // check box exists and is ticked.
    if (ok && print_->QslC[5] && print_->QslC[5]->isChecked())
        print_->RecordSentMark(PreviewRecNo, -1);
    return ok;
}

bool QslEditor::N6Click(int tag)
{
    // There is nothing to save until a preview has been drawn.
    if (!print_ || Preview->pixmap().isNull())
        return false;
    QString call;
    if (print_->State_.Log) {
        const char* raw = print_->State_.Log->Qso.Call;
        // strnlen stops at the array's size, so a callsign that fills it without a closing zero is
        // not read past its end. An empty callsign leads to the suggestion _QSL.jpg or _QSL.bmp.
        call = fromCp932(BaseCallsign(std::string(raw, strnlen(raw, sizeof print_->State_.Log->Qso.Call)))).trimmed();
    }
    const QString ext = tag == 1 ? QStringLiteral(".bmp") : QStringLiteral(".jpg");
    const QString folder = settings_ ? fromCp932(settings_->ReadString("QSL", "ImgPath", "")) : QString();
    const QString start = QDir(folder).filePath(call + QStringLiteral("_QSL") + ext);
    const QString title = QStringLiteral("画像ファイルの保存");
    QString path;
    if (FileSeam) {
        path = FileSeam(title, start, true);
    } else {
        // The extension is part of the name the dialog confirms (the
        // filter's, when none was typed), so that its overwrite question
        // is about the file really written.
        const QStringList filters = {QStringLiteral("JPEGファイル(*.jpg)"), QStringLiteral("Bitmap(*.bmp)")};
        QFileDialog dialog(this, title, start);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters[tag == 1 ? 1 : 0]);
        // The dialog wants the suffix without its dot: .bmp becomes bmp.
        dialog.setDefaultSuffix(ext.mid(1));
        // Keeps the suffix for a name typed without one in line with the filter the user switches
        // to.
        connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filters](const QString& f) {
            dialog.setDefaultSuffix(f == filters[1] ? QStringLiteral("bmp") : QStringLiteral("jpg"));
        });
        if (dialog.exec() == QDialog::Accepted)
            path = dialog.selectedFiles().value(0);
    }
    if (path.isEmpty())
        return false;
    // The folder is remembered as soon as a name is confirmed, even if the write below fails.
    if (settings_)
        settings_->WriteString("QSL", "ImgPath", toCp932(QFileInfo(path).absolutePath()));
    // The picture's kind follows the name confirmed.
    const bool bmp = path.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive);
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failed save
    // leaves an existing picture intact. An ending of .bmp in any case gives BMP, other endings
    // JPEG.
    QSaveFile out(path);
    const bool ok =
        out.open(QIODevice::WriteOnly) && Preview->pixmap().toImage().save(&out, bmp ? "BMP" : "JPEG") && out.commit();
    if (!ok)
        hhMessageBox(path + QStringLiteral("\n") + out.errorString(), QString(), MB_OK | MB_ICONERROR);
    return ok;
}

void QslEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Show events can come more than once while the window is open, for instance after minimising.
    // The flag lets the start-up run once per showing; closeEvent clears it.
    if (loaded_)
        return;
    loaded_ = true;
    placeFromSettings();
    setEditMode(true);
    Panel1->hide();
    QslCard->setEnabled(true); // a close during the pen left it disabled
    const QString def = print_ ? print_->State_.EditorPath : QString();
    // File dialogs start beside the print window's definition if that path exists, otherwise in
    // the program folder.
    DefFolder = QFileInfo(def).exists() ? QFileInfo(def).absolutePath() : (print_ ? print_->ProgramDir : QString());
    // Without a usable definition file the user is asked to open one straight away.
    if (!def.isEmpty() && QFileInfo(def).isFile())
        LoadFile(def);
    else
        KO1Click();
    // Comes last, since the preview is drawn from the text just loaded.
    if (PreviewFirst)
        Edt8Click();
}

// The save question comes first because it alone can stop the closing; the history, the placement
// and the flag are touched once the window is sure to go.
void QslEditor::closeEvent(QCloseEvent* event)
{
    bool cancelled = false;
    if (!askSave(true, false, &cancelled)) {
        // Cancelled, or the save was cancelled or failed: the window and
        // the text stay.
        event->ignore();
        return;
    }
    Edit1->hide();
    if (print_ && !IsNew())
        print_->AddDefinitionToHistory(windowTitle());
    storePlacement();
    // Makes the next showing place the window and load the definition again.
    loaded_ = false;
    QDialog::closeEvent(event);
}

void QslEditor::keyPressEvent(QKeyEvent* event)
{
    // QDialog would dismiss the window on Esc. Here the key goes back from the preview to the text
    // and otherwise has no effect.
    if (event->key() == Qt::Key_Escape) {
        if (InPreview())
            KE2Click(0);
        return; // Esc never closes the editor with its text
    }
    QDialog::keyPressEvent(event);
}

void QslEditor::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeNumberBox();
}

// Right-aligned with a gap of 3 just under the menu bar: a window 640 wide and a box 80 wide give
// x = 557. No layout moves the box, so this runs on each resize and whenever the box is opened.
void QslEditor::placeNumberBox() { Edit1->move(width() - Edit1->width() - 3, Menu->geometry().bottom() + 1); }

bool QslEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress)
        return numberBoxKey(static_cast<QKeyEvent*>(event));
    return QDialog::eventFilter(watched, event);
}

// The number box's keys: true when the key was taken here.
bool QslEditor::numberBoxKey(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const int count = print_ && print_->State_.Log ? print_->State_.Log->RecordCount() : 0;
        const int n = QslRecordNumberOf(Edit1->text(), count);
        // The number that the rule settled on is written back, so the box agrees with the record
        // shown. An unchanged number causes no new drawing.
        Edit1->setText(QString::number(n));
        if (n != PreviewRecNo)
            ShowRecord(n);
        return true;
    }
    // Taking the key here keeps it from keyPressEvent, so the first Esc closes the box and a
    // second one leaves the preview.
    case Qt::Key_Escape:
        Edit1->hide();
        setFocus();
        return true;
    // Caret movement, Delete and Tab are left to Qt's own handling.
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Delete:
    case Qt::Key_Tab: return false;
    default: break;
    }
    // The menus' Alt keys and the box's own Ctrl keys (a paste holds
    // digits only by its validator) go on.
    if (event->modifiers() & (Qt::AltModifier | Qt::ControlModifier))
        return false;
    // Backspace is turned into a character so that one rule function covers typing and erasing.
    // Keys without text, such as Shift alone, give a null character and change nothing.
    const QChar key = event->key() == Qt::Key_Backspace ? QLatin1Char('\b')
                                                        : (event->text().isEmpty() ? QChar() : event->text().front());
    QString text = Edit1->text();
    int caret = Edit1->cursorPosition();
    // The rule works on copies of the text and caret and tells whether to apply them. setText
    // moves the caret to the end, so the caret is set afterwards.
    if (!key.isNull() && QslNumberBoxKey(text, caret, key)) {
        Edit1->setText(text);
        Edit1->setCursorPosition(caret);
    }
    // Refused characters are swallowed as well, so they do not reach the line edit.
    return true;
}

// Restores what storePlacement wrote. The stored 100,50,640,480,2, gives a 640 by 480 frame at
// 100,50, then maximised. Four numbers are enough, with the state staying 0; fewer, or a size that
// is not positive, leave the default placement.
void QslEditor::placeFromSettings()
{
    if (!settings_)
        return;
    int left = 0, top = 0, width = 0, height = 0, state = 0;
    if (std::sscanf(settings_->ReadString("QSL", "wPos", "").c_str(), "%d,%d,%d,%d,%d", &left, &top, &width, &height,
                    &state) < 4 ||
        width <= 0 || height <= 0)
        return;
    // The normal bounds are set before maximising, so that restoring the window later returns to
    // them.
    PlaceFrame(this, left, top, width, height);
    // Minimised would hide the modal window that holds the program: normal.
    setWindowState(state == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
}

void QslEditor::storePlacement()
{
    if (!settings_)
        return;
    QRect frame = StoredFrame(this);
    // A maximised window would store the full screen as its normal size, so its normal bounds are
    // used instead. They exclude the frame, which is added from the difference between frame and
    // geometry: a geometry starting 8 to the right of the frame adds 8 on the left.
    if (isMaximized()) {
        // The normal bounds, framed as the window is.
        const QRect g = geometry();
        frame = normalGeometry().marginsAdded(QMargins(g.left() - frame.left(), g.top() - frame.top(),
                                                       frame.right() - g.right(), frame.bottom() - g.bottom()));
    }
    // State 1 is written for a minimised window, but placeFromSettings opens it as normal.
    const int state = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    settings_->WriteString(
        "QSL", "wPos",
        QString::asprintf("%d,%d,%d,%d,%d,", frame.x(), frame.y(), frame.width(), frame.height(), state).toStdString());
}

} // namespace nubrix
