// The text memo window: menus, tool bar, the close query, loading and
// saving, and the hooks by which the main window and its lists reach it.
#include "lookup/TextMemo.h"

#include "core/ByteLimitedEdit.h"
#include "core/EnvSettings.h"
#include "core/InputWindow.h"
#include "core/LogGridView.h"
#include "core/MainWindow.h"
#include "core/TextHelpers.h"
#include "lookup/TextMemoRules.h"
#include "platform/AtomicFile.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QTextEdit>
#include <QToolBar>

#include <array>

namespace nubrix {

namespace {

// Slot n holds the window with Tag n. A QPointer turns null when its window is deleted, also by
// its parent, so the hooks can test a slot before using it.
std::array<QPointer<TextMemo>, 2> TheTextMemos;
// Bits of the fifth number stored under Text/Pos: 5 stands for no asking plus formatted saving.
constexpr unsigned kNoAsk = 1, kIme = 2, kFormatted = 4;

QString pickSaveName(QWidget* parent, const QString& folder)
{
    return QFileDialog::getSaveFileName(parent, QString(), folder, QStringLiteral("テキストファイル(*.txt)"));
}

QString pickOpenName(QWidget* parent, const QString& folder)
{
    return QFileDialog::getOpenFileName(parent, QString(), folder, QStringLiteral("テキストファイル(*.txt)"));
}

} // namespace

// Builds the menus, the pop-up and the tool bar first, then restores placement and options,
// because applyOptions() needs the items, the tool bar and the editor to exist.
TextMemo::TextMemo(int tag, EnvSettings& env, IniAccess* store, QWidget* parent)
    : QMainWindow(parent, Qt::Window), Tag(tag), env_(env), store_(store)
{
    setObjectName(QStringLiteral("TextMemo%1").arg(tag));
    Memo = new QTextEdit(this);
    Memo->setObjectName(QStringLiteral("RichEdit1"));
    Memo->setAcceptRichText(true);
    setCentralWidget(Memo);

    // Makes a menu command with its slot. A given shortcut works anywhere in this window; the edit
    // commands narrow that further down.
    const auto action = [this](QMenu* menu, const char* name, const QString& text, QKeySequence key, auto slot) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    file->setObjectName(QStringLiteral("File1"));
    OpenItem = action(file, "Open1", QStringLiteral("開く(&O)..."), QKeySequence(Qt::CTRL | Qt::Key_O),
                      [this] { openFile(); });
    // A memo without a name has no file to overwrite, so saving falls back to asking for one.
    SaveItem = action(file, "Save1", QStringLiteral("上書き保存(&S)"), QKeySequence(Qt::CTRL | Qt::Key_S), [this] {
        if (FileName.isEmpty())
            SaveAs();
        else
            SaveTo(FileName);
    });
    SaveAsItem = action(file, "SaveAs1", QStringLiteral("名前を付けて保存(&A)..."), {}, [this] { SaveAs(); });
    file->addSeparator();
    // The slot is empty because the check mark itself is the setting: CloseQuery() and
    // storePlacement() read it when they run.
    NoAskItem = action(file, "NoAsk1", QStringLiteral("更新の確認なし"), {}, [] {});
    ImeItem = action(file, "Ime1", QStringLiteral("日本語IME起動"), {}, [this] { applyOptions(); });
    FormattedItem = action(file, "Format1", QStringLiteral("書式付きで保存する"), {}, [this] { applyOptions(); });
    for (QAction* a : {NoAskItem, ImeItem, FormattedItem})
        a->setCheckable(true);
    FontItem = action(file, "Font1", QStringLiteral("フォント(&O)..."), {}, [this] {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, Memo->currentFont(), this);
        if (ok)
            Memo->setCurrentFont(f);
    });
    file->addSeparator();
    CloseItem = action(file, "Close1", QStringLiteral("閉じる(&X)"), {}, [this] { close(); });

    QMenu* edit = menuBar()->addMenu(QStringLiteral("編集(&E)"));
    edit->setObjectName(QStringLiteral("Edit1"));
    QAction* undo = action(edit, "Undo1", QStringLiteral("元に戻す(&U)"), QKeySequence::Undo, [this] { Memo->undo(); });
    QAction* cut = action(edit, "Cut1", QStringLiteral("切り取り(&T)"), QKeySequence::Cut, [this] { Memo->cut(); });
    QAction* copy = action(edit, "Copy1", QStringLiteral("コピー(&C)"), QKeySequence::Copy, [this] { Memo->copy(); });
    QAction* paste =
        action(edit, "Paste1", QStringLiteral("貼り付け(&P)"), QKeySequence::Paste, [this] { Memo->paste(); });
    QAction* del = action(edit, "Delete1", QStringLiteral("削除(&D)"), {},
                          [this] { Memo->textCursor().removeSelectedText(); });
    QAction* all =
        action(edit, "SelectAll1", QStringLiteral("すべて選択(&A)"), QKeySequence::SelectAll, [this] { Memo->selectAll(); });
    // The editor's own keys do these; the menu shows them.
    for (QAction* a : {undo, cut, copy, paste, all})
        a->setShortcutContext(Qt::WidgetShortcut);
    // Brings the commands up to date just before the edit menu or the pop-up opens, so nothing has
    // to follow the selection or the clipboard in between.
    const auto enableEdit = [this, undo, cut, copy, paste, del] {
        const bool selected = Memo->textCursor().hasSelection();
        undo->setEnabled(Memo->document()->isUndoAvailable());
        cut->setEnabled(selected);
        copy->setEnabled(selected);
        del->setEnabled(selected);
        // The clipboard may hand back no data object at all, hence the null test before hasText().
        const QMimeData* m = QApplication::clipboard()->mimeData();
        paste->setEnabled(m && m->hasText());
    };
    connect(edit, &QMenu::aboutToShow, this, enableEdit);

    // An action placed directly on the menu bar acts as a button: a click goes back at once
    // without opening a menu.
    BackItem = menuBar()->addAction(tag ? QStringLiteral("JCC/Gコード・テキスト") : QStringLiteral("コール・テキスト"));
    BackItem->setObjectName(QStringLiteral("Back1"));
    connect(BackItem, &QAction::triggered, this, [this] { back(); });

    // The pop-up: the edit menu's six commands.
    Memo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo, &QWidget::customContextMenuRequested, this,
            [this, enableEdit, undo, cut, copy, paste, del, all](const QPoint& p) {
                enableEdit();
                // The pop-up lives on the stack while exec() waits. Its actions belong to the edit
                // menu, so they outlive it.
                QMenu popup(this);
                popup.setObjectName(QStringLiteral("PopupMenu1"));
                popup.addActions({undo, cut, copy, paste, del, all});
                // A scroll area reports the click in viewport coordinates, so the viewport and not
                // the editor has to map it to the screen.
                popup.exec(Memo->viewport()->mapToGlobal(p));
            });

    Tools = addToolBar(QStringLiteral("Tools"));
    Tools->setObjectName(QStringLiteral("ToolBar1"));
    const auto tool = [this](const char* name, const QString& text, auto slot) {
        QAction* a = Tools->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    tool("OpenBtn", QStringLiteral("開く"), [this] { openFile(); });
    Tools->addSeparator();
    tool("CutBtn", QStringLiteral("切り取り"), [this] { Memo->cut(); });
    tool("CopyBtn", QStringLiteral("コピー"), [this] { Memo->copy(); });
    tool("PasteBtn", QStringLiteral("貼り付け"), [this] { Memo->paste(); });
    Tools->addSeparator();
    // Triggering the menu command keeps the font dialog in one place.
    tool("FontBtn", QStringLiteral("フォント"), [this] { FontItem->trigger(); });
    // Toggles one attribute: get reads it at the cursor and set puts the opposite into an empty
    // format. Merging that format changes this one property and leaves family, size and colour
    // alone.
    const auto style = [this](void (QTextCharFormat::*set)(bool), bool (QFont::*get)() const) {
        QTextCharFormat f;
        (f.*set)(!(Memo->currentCharFormat().font().*get)());
        Memo->mergeCurrentCharFormat(f);
    };
    tool("BoldBtn", QStringLiteral("太字"), [this] {
        // Any weight above normal counts as bold here, so a semi-bold text turns normal on the
        // first click.
        Memo->setFontWeight(Memo->fontWeight() > QFont::Normal ? QFont::Normal : QFont::Bold);
    });
    tool("ItalicBtn", QStringLiteral("斜体"), [this, style] { style(&QTextCharFormat::setFontItalic, &QFont::italic); });
    tool("UnderlineBtn", QStringLiteral("下線"),
         [this, style] { style(&QTextCharFormat::setFontUnderline, &QFont::underline); });
    tool("StrikeBtn", QStringLiteral("打ち消し線"),
         [this, style] { style(&QTextCharFormat::setFontStrikeOut, &QFont::strikeOut); });
    tool("ColorBtn", QStringLiteral("文字色"), [this] {
        const QColor c = QColorDialog::getColor(Memo->textColor(), this);
        // A cancelled colour dialog returns an invalid colour, and the text keeps its own.
        if (c.isValid())
            Memo->setTextColor(c);
    });
    Tools->addSeparator();
    // AlignAbsolute keeps left as left in right-to-left text, where Qt would otherwise mirror it.
    tool("LeftBtn", QStringLiteral("左端揃え"), [this] { Memo->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); });
    tool("CenterBtn", QStringLiteral("中央揃え"), [this] { Memo->setAlignment(Qt::AlignHCenter); });
    tool("RightBtn", QStringLiteral("右揃え"), [this] { Memo->setAlignment(Qt::AlignRight | Qt::AlignAbsolute); });

    const auto enableSave = [this](bool changed) {
        SaveItem->setEnabled(changed);
        SaveAsItem->setEnabled(changed);
    };
    connect(Memo->document(), &QTextDocument::modificationChanged, this, enableSave);
    // The signal comes when the modified state changes, not at the start, so both save commands
    // are disabled by hand for the empty memo.
    enableSave(false);

    // Placement and options from Text/Pos<tag>; the option items follow
    // the operator only from the first show on.
    const std::string key = "Pos" + std::to_string(tag);
    // Without a store the list is empty, and both the placement and the options take their
    // defaults.
    const std::vector<int> v = ParseIntList(store_ ? store_->ReadString("Text", key, "") : std::string());
    // A width or height of 50 or less is not used, so a stored "10,10,50,360" opens at the default
    // size of 480 by 360.
    if (v.size() >= 4 && v[2] > 50 && v[3] > 50)
        setGeometry(v[0], v[1], v[2], v[3]);
    else
        resize(480, 360);
    const unsigned bits = v.size() >= 5 ? unsigned(v[4]) : 0u;
    // setChecked() does not emit triggered, so the items' slots do not run here and applyOptions()
    // below carries the states over.
    NoAskItem->setChecked(bits & kNoAsk);
    ImeItem->setChecked(bits & kIme);
    FormattedItem->setChecked(bits & kFormatted);
    loadingOptions_ = false;
    applyOptions();
}

QString TextMemo::folder() const
{
    return QString::fromLocal8Bit(QByteArray::fromStdString(Tag ? env_.TxtPath2 : env_.TxtPath));
}

// Formatting tools are shown just while the memo is to be saved with formatting, since a plain
// save would drop what they set.
void TextMemo::applyOptions()
{
    if (loadingOptions_)
        return;
    const bool formatted = FormattedItem->isChecked();
    Tools->setVisible(formatted);
    FontItem->setVisible(formatted);
    // With the attribute off, the editor takes no composed input from an input method.
    Memo->setAttribute(Qt::WA_InputMethodEnabled, ImeItem->isChecked());
}

// The options are applied again before the base class handles the event, so the tool bar and input
// method already match the check marks when the window appears.
void TextMemo::showEvent(QShowEvent* event)
{
    shownOnce_ = true;
    applyOptions();
    QMainWindow::showEvent(event);
}

// Getting the focus back from another window sets the input method again from its option. The base
// class still receives the event in either case.
void TextMemo::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Memo->setAttribute(Qt::WA_InputMethodEnabled, ImeItem->isChecked());
    QMainWindow::changeEvent(event);
}

// Stores left, top, width, height and option bits in the order the constructor reads them, for
// example "100,80,480,360,5". A hidden window leaves the stored value alone.
void TextMemo::storePlacement()
{
    if (!isVisible() || !store_)
        return;
    const unsigned bits = (NoAskItem->isChecked() ? kNoAsk : 0) | (ImeItem->isChecked() ? kIme : 0) |
        (FormattedItem->isChecked() ? kFormatted : 0);
    store_->WriteString("Text", "Pos" + std::to_string(Tag),
                        std::to_string(x()) + "," + std::to_string(y()) + "," + std::to_string(width()) + "," +
                            std::to_string(height()) + "," + std::to_string(bits));
}

// Decides whether the present memo may be given up, and is called before loading, starting or
// closing. When it returns true the document is unmodified, so a second call in the same action
// asks nothing.
bool TextMemo::CloseQuery()
{
    // Placement is kept even if the operator cancels afterwards, as it does not depend on the
    // text.
    storePlacement();
    if (!Memo->document()->isModified())
        return true;
    if (!NoAskItem->isChecked()) {
        const QString caption = FileName.isEmpty() ? windowTitle() : FileName;
        const int answer = hhMessageBox(QStringLiteral("テキストの内容に変更があります。\r\r更新しますか？"), caption,
                                        MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL)
            return false;
        if (answer == IDNO) {
            // Dropping the flag records the answer; otherwise the next query on the way to closing
            // would ask again.
            Memo->document()->setModified(false);
            return true;
        }
    }
    // A save that is cancelled or fails keeps the memo and its flag.
    return FileName.isEmpty() ? SaveAs() : SaveTo(FileName);
}

// The bytes are complete and checked before the file is written. Name, title and modified flag
// change after a successful write, so a failure leaves the memo as unsaved as it was.
bool TextMemo::SaveTo(const QString& path)
{
    std::string bytes;
    // The option picks the format, whatever the memo was loaded from.
    if (FormattedItem->isChecked()) {
        bytes = WriteMemoRtf(*Memo->document());
    } else {
        const QString text = Memo->toPlainText();
        const QString bad = UnencodableChars(text);
        if (!bad.isEmpty()) {
            hhMessageBox(QStringLiteral("次の文字は保存できません：\r\r") + bad, path, MB_ICONERROR);
            return false;
        }
        bytes = WritePlainMemo(text);
    }
    QString error;
    if (!writeFileAtomic(path, bytes, &error)) {
        hhMessageBox(QStringLiteral("以下のファイルが書き込めません！\r\r") + path, QString(), MB_ICONERROR);
        return false;
    }
    // The path becomes the memo's own, so after saving under a new name the next plain save goes
    // there too.
    FileName = path;
    setWindowTitle(path);
    Memo->document()->setModified(false);
    return true;
}

bool TextMemo::SaveAs()
{
    // A set AskSaveName answers in place of the file dialog.
    const QString name = (AskSaveName ? AskSaveName : pickSaveName)(this, folder());
    if (name.isEmpty())
        return false;
    return SaveTo(name);
}

// Opens and reads the file before touching the document, so when it cannot be opened the present
// memo, its name and title remain.
bool TextMemo::load(const QString& path)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray b = f.readAll();
    const std::string_view bytes(b.constData(), std::size_t(b.size()));
    // The content decides the format, not the file name or the formatted option, so both kinds can
    // share the .txt ending.
    if (IsRtf(bytes))
        ReadMemoRtf(bytes, *Memo->document());
    else
        Memo->setPlainText(ReadPlainMemo(bytes));
    // Building the document through a cursor marks it as modified, which would ask for saving a
    // memo just read.
    Memo->document()->setModified(false);
    FileName = path;
    setWindowTitle(path);
    return true;
}

// Empties the editor without touching FileName, which the callers set first: cleared for a
// nameless memo, or the path a first save will use.
void TextMemo::newMemo(const QString& caption)
{
    Memo->clear();
    Memo->document()->setModified(false);
    setWindowTitle(caption);
    show();
}

void TextMemo::OpenMemoText(std::string_view key)
{
    if (!CloseQuery())
        return;
    std::string k(cp932::trimBlanks(key));
    // The length is in bytes after trimming. A key this short names no memo, so the window opens
    // empty and without a file name.
    if (k.size() < 4) {
        FileName.clear();
        newMemo(Tag ? QStringLiteral("新規作成（JCC/Gコード）") : QStringLiteral("新規作成（コールサイン）"));
        return;
    }
    // Calls share a memo under the base callsign, with its padding removed; area codes are used as
    // they are.
    if (Tag == 0)
        k = std::string(cp932::trimRight(BaseCallsign(k)));
    // The close query in there finds an unmodified document after the one above, so the operator
    // is asked once.
    LoadMemoText(k, false, true);
}

// True means that an existing memo was read. Starting an empty one returns false, as do a
// cancelled query and a closed window.
bool TextMemo::LoadMemoText(std::string_view key, bool automatic, bool offerNew)
{
    // An unsaved memo is asked for before another one takes its place.
    if (!CloseQuery())
        return false;
    const QString path = ExistingMemoPath(MemoFilePath(folder(), key));
    if (load(path)) {
        // An automatic load leaves the keyboard with the input window.
        setAttribute(Qt::WA_ShowWithoutActivating, automatic);
        // The attribute has to be set before show() to have an effect, and is taken back at once
        // so that later shows activate the window again.
        show();
        setAttribute(Qt::WA_ShowWithoutActivating, false);
        return true;
    }
    // An area code starts a new memo unless the lookup is automatic. A callsign needs offerNew or
    // the setting in RigComUse[12], whether automatic or not.
    const bool mayStart = Tag == 1 ? !automatic : (offerNew || env_.RigComUse[12]);
    if (mayStart && !path.isEmpty() && MayStartMemo(key)) {
        // The path is kept although no file exists yet, so the first save creates it there without
        // asking for a name.
        FileName = path;
        newMemo(path + QStringLiteral("（新規作成）"));
    } else {
        // Emptying the memo and its flag before close() lets the query in closeEvent() pass
        // without a question.
        FileName.clear();
        Memo->clear();
        Memo->document()->setModified(false);
        close();
    }
    return false;
}

void TextMemo::openFile()
{
    const QString name = (AskOpenName ? AskOpenName : pickOpenName)(this, folder());
    // The name is asked first, so cancelling the dialog leaves a changed memo alone and raises no
    // question about saving it.
    if (name.isEmpty() || !CloseQuery())
        return;
    if (!load(name))
        hhMessageBox(QStringLiteral("ファイルが読めません"), name, MB_ICONERROR);
}

// Returns to the visible input window, to its code field for Tag 1 or its call field for Tag 0.
// Without one the main window's grid gets the keyboard.
void TextMemo::back()
{
    InputWindow* w = TheMainWindow ? TheMainWindow->ActiveInputWindow() : nullptr;
    if (w && w->isVisible()) {
        w->activateWindow();
        (Tag ? w->CodeEd : w->CallsEd)->setFocus();
    } else if (TheMainWindow) {
        TheMainWindow->activateWindow();
        TheMainWindow->VwrGrid1->setFocus();
    }
}

void TextMemo::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open, so a cancelled question or a failed save loses no
    // text.
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// Fills the main window's function hooks, through which it reaches the memos. The windows
// themselves are made when CreateTextMemos runs, not here.
void RegisterTextMemos()
{
    MainWindow::CreateTextMemos = [] {
        // A window is made where the slot is empty, a main window exists and the setting for that
        // slot is on, so running this again keeps the present windows.
        for (int n = 0; n < 2; ++n)
            if (!TheTextMemos[std::size_t(n)] && TheMainWindow && (n ? TheEnvSettings.KSet6 : TheEnvSettings.KSet2))
                TheTextMemos[std::size_t(n)] =
                    new TextMemo(n, TheEnvSettings, TheMainWindow->MainAccess.get(), TheMainWindow);
    };
    MainWindow::ReleaseTextMemos = [] {
        for (auto& m : TheTextMemos) {
            if (m && m->isVisible())
                m->close();
            // Deleting an empty slot does nothing, and a deleted window turns its slot null, so
            // the windows can be created again later.
            delete m;
        }
    };
    // The range test stands before the slot is read, so an index other than 0 or 1 answers false
    // and never reaches the array.
    MainWindow::TextMemoExists = [](int n) { return n >= 0 && n < 2 && !TheTextMemos[std::size_t(n)].isNull(); };
    MainWindow::TextMemoShown = [](int n) {
        return n >= 0 && n < 2 && TheTextMemos[std::size_t(n)] && TheTextMemos[std::size_t(n)]->isVisible();
    };
    MainWindow::ShowTextMemo = [](int n, const std::string& key) {
        if (n >= 0 && n < 2 && TheTextMemos[std::size_t(n)])
            TheTextMemos[std::size_t(n)]->OpenMemoText(key);
    };
    MainWindow::LoadMemoText = [](int n, const std::string& key, bool automatic) {
        // offerNew keeps its default of false, so through this hook a callsign without a memo
        // starts one just when the setting allows it.
        return n >= 0 && n < 2 && TheTextMemos[std::size_t(n)] &&
            TheTextMemos[std::size_t(n)]->LoadMemoText(key, automatic);
    };
}

} // namespace nubrix
