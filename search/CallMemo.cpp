// The call memo window: its grid, keys and the taking of a row.
#include "search/CallMemo.h"

#include "core/ByteLimitedEdit.h"
#include "core/EnvSettings.h"
#include "core/InputWindow.h"
#include "core/InputWindowKeys.h"
#include "core/MainWindow.h"
#include "core/Program.h"
#include "platform/FramePlacement.h"
#include "platform/TextCodec.h"
#include "search/CallMemoRules.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace nubrix {

// Keeps a pad of callsigns, frequencies and memos and hands a chosen row to an input window. The
// hooks set at the end create the pad and show it modally, copying the current settings into it
// just before. The delegate routes the keys of each cell editor to CallMemo::eventFilter, which
// filters the typing and turns Enter into TakeRow. The rows live in the grid's items alone and
// outlast each closing, while done() stores the frame and column widths.
CallMemo* TheCallMemo = nullptr;

namespace {

// Call: keys as in the input window's callsign; kHz: digits only.
class MemoDelegate : public QStyledItemDelegate {
public:
    // Being a child of the memo, the delegate is deleted with it.
    MemoDelegate(CallMemo& memo) : QStyledItemDelegate(&memo), memo_(memo) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& o, const QModelIndex& index) const override
    {
        QWidget* w = QStyledItemDelegate::createEditor(parent, o, index);
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // These limits count characters: 20 for the call, 6 for kHz, 255 for the memo.
            e->setMaxLength(index.column() == 1 ? 20 : index.column() == 2 ? 6 : 255);
            // The event filter receives just the widget, so the column travels with the editor as
            // a property.
            e->setProperty("MemoColumn", index.column());
            e->installEventFilter(&memo_);
            // The IME is for the memo only.
            e->setAttribute(Qt::WA_InputMethodEnabled, index.column() == 3);
        }
        return w;
    }

private:
    CallMemo& memo_;
};

} // namespace

CallMemo::CallMemo(IniAccess& main, QWidget* parent) : QDialog(parent), main_(main)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("コールサイン・メモ"));
    PopGrid = new QTableWidget(kRows, 4, this);
    PopGrid->setObjectName(QStringLiteral("PopGrid"));
    PopGrid->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Call"), QStringLiteral("kHz"), QStringLiteral("Memo")});
    PopGrid->verticalHeader()->hide();
    PopGrid->setItemDelegate(new MemoDelegate(*this));
    // Double click is left out of the edit triggers because it takes the row.
    PopGrid->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::SelectedClicked);
    PopGrid->installEventFilter(this);
    // Each cell gets its item here, because showEvent and TakeRow call item()->setText without a
    // null check. Column 0 is enabled but neither selectable nor editable.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem;
            if (c == 0)
                item->setFlags(Qt::ItemIsEnabled);
            PopGrid->setItem(r, c, item);
        }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PopGrid);
    const MemoLayout l = ParseMemoLayout(main_.ReadString("Config", "F2KeyIn", kCallMemoLayoutDefault));
    // The stored frame, as done() keeps it (no creeping at each start).
    PlaceFrame(this, l.left, l.top, l.width, l.height);
    PopGrid->setColumnWidth(0, 28);
    // Stored widths 0 to 2 belong to columns 1 to 3; the number column stays at 28 and is not
    // stored. done() uses the same shift.
    for (int c = 0; c < 3; ++c)
        PopGrid->setColumnWidth(c + 1, l.columns[std::size_t(c)]);
    connect(PopGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { TakeRow(row); });
}

QString CallMemo::Cell(int row, int column) const
{
    const QTableWidgetItem* i = PopGrid->item(row, column);
    return i ? i->text() : QString();
}

void CallMemo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Used = false;
    for (int r = 0; r < kRows; ++r)
        PopGrid->item(r, 0)->setText(QString::number(r + 1));
    // On the first showing there may be no current row (-1), which max turns into row 0. Later the
    // pad opens on the row last used, in the Call column.
    PopGrid->setCurrentCell(std::max(0, PopGrid->currentRow()), 1);
    PopGrid->setFocus();
}

// Both accept() and reject() end here, so the layout is stored however the pad is closed.
void CallMemo::done(int r)
{
    MemoLayout l;
    const QRect g = StoredFrame(this);
    l.left = g.x(), l.top = g.y(), l.width = g.width(), l.height = g.height();
    for (int c = 0; c < 3; ++c)
        l.columns[std::size_t(c)] = PopGrid->columnWidth(c + 1);
    main_.WriteString("Config", "F2KeyIn", FormatMemoLayout(l));
    QDialog::done(r);
}

// A refusal leaves the pad open and the grid untouched. A row without a callsign still counts as
// taken: its kHz is applied, but the callsign field, Used and the row itself stay as they are.
bool CallMemo::TakeRow(int row)
{
    InputWindow* w = TargetWindow ? TargetWindow() : nullptr;
    if (!w || row < 0 || row >= kRows)
        return false;
    const QString call = Cell(row, 1).trimmed().left(20);
    // Read before the removal below rewrites the grid; afterwards this row could hold something
    // else.
    const std::string khz = toCp932(Cell(row, 2).trimmed());
    if (!call.isEmpty()) {
        w->CallsEd->SetTextLimited(call);
        if (ClearTaken) {
            std::vector<MemoRow> rows;
            for (int r = 0; r < kRows; ++r)
                rows.push_back({toCp932(Cell(r, 1)), toCp932(Cell(r, 2)), toCp932(Cell(r, 3))});
            // The write-back indexes kRows entries, so the vector must still have that many after
            // this call.
            RemoveMemoRow(rows, std::size_t(row));
            for (int r = 0; r < kRows; ++r) {
                PopGrid->item(r, 1)->setText(fromCp932(rows[std::size_t(r)].call));
                PopGrid->item(r, 2)->setText(fromCp932(rows[std::size_t(r)].khz));
                PopGrid->item(r, 3)->setText(fromCp932(rows[std::size_t(r)].memo));
            }
        }
        Used = true;
    }
    const std::string freq = toCp932(w->FreqEd->text());
    const std::string next = MemoFrequency(freq, khz, FreqWidth);
    // An unchanged frequency is not written, so the field gets no needless text change.
    if (next != freq)
        w->FreqEd->SetTextLimited(fromCp932(next));
    accept();
    return true;
}

// Sees keys from the grid and from open cell editors; editor is null for the grid. Returning true
// swallows the key, false lets the widget handle it.
bool CallMemo::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    auto* editor = qobject_cast<QLineEdit*>(watched);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Both slots are called by name and, on the same thread, run at once, so the cell holds
        // the typed text before TakeRow reads it. NoHint keeps the view from moving on to another
        // cell.
        if (editor) {
            // The typed text first, then the row.
            QMetaObject::invokeMethod(PopGrid, "commitData", Q_ARG(QWidget*, editor));
            QMetaObject::invokeMethod(PopGrid, "closeEditor", Q_ARG(QWidget*, editor),
                                      Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
        }
        TakeRow(PopGrid->currentRow());
        return true;
    }
    // With an editor open, Escape is not taken here, so it does not close the whole pad.
    if (key->key() == Qt::Key_Escape && !editor) {
        reject();
        return true;
    }
    // Keys for the grid go on to it, where typing opens an editor; keys without text, such as the
    // arrows, also pass.
    if (!editor || key->text().isEmpty())
        return QDialog::eventFilter(watched, event);
    const int column = editor->property("MemoColumn").toInt();
    const QChar ch = key->text().at(0);
    // The result is inverted: '7' gives false and reaches the editor, '.' gives true and is
    // dropped.
    if (column == 2) {
        // kHz: digits and Backspace only.
        return !(ch.isDigit() || ch == QLatin1Char('\b') || key->key() == Qt::Key_Backspace);
    }
    // The key is worked out on a copy of the editor's state by TypeItemKey and then swallowed, so
    // the editor does not insert it a second time. Control characters below 0x20 go to the editor
    // as usual.
    if (column == 1 && ch.unicode() >= 0x20) {
        TypingContext ctx;
        ctx.Item = 1;
        ctx.SpaceToSlash = SpaceToSlash;
        ctx.ByteLimit = 20;
        EditState s;
        s.Text = editor->text();
        s.Caret = editor->cursorPosition();
        if (editor->hasSelectedText()) {
            s.SelStart = editor->selectionStart();
            s.SelLength = int(editor->selectedText().size());
        }
        if (TypeItemKey(ctx, s, ch) == KeyOutcome::Changed) {
            // setText moves the cursor to the end, so the caret has to be set after it.
            editor->setText(s.Text);
            editor->setCursorPosition(s.Caret);
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void RegisterCallMemo()
{
    CreateCallMemo = [] {
        if (!TheMainWindow || TheCallMemo)
            return;
        TheCallMemo = new CallMemo(*TheMainWindow->MainAccess, TheMainWindow);
        // The main window is the parent and may delete the pad itself; this clears the global
        // pointer then. The comparison keeps it from clearing a pointer to another pad.
        QObject::connect(TheCallMemo, &QObject::destroyed, [w = TheCallMemo] {
            if (TheCallMemo == w)
                TheCallMemo = nullptr;
        });
        TheCallMemo->TargetWindow = []() -> InputWindow* {
            // Looked up at each take, not at creation, so the row goes to the window active at
            // that moment. Numbers from kLogWindows up give null, and TakeRow then refuses.
            const int n = TheMainWindow ? TheMainWindow->ActiveInputNo : -1;
            if (n < 0 || n >= kLogWindows || !TheEnvSettings.InChk[std::size_t(n)])
                return nullptr;
            return InputWindows[std::size_t(n)];
        };
    };
    ReleaseCallMemo = [] {
        delete TheCallMemo;
        TheCallMemo = nullptr;
    };
    InputWindow::ShowCallMemo = [](InputWindow&) {
        if (!TheCallMemo)
            return;
        // Set at each showing, so changed settings or another field width apply the next time the
        // pad opens.
        TheCallMemo->FreqWidth = LOG.Qso.FieldWidth[VFreq];
        TheCallMemo->SpaceToSlash = TheEnvSettings.QCount[1] & 0x04;
        TheCallMemo->ClearTaken = TheEnvSettings.KSet27;
        TheCallMemo->exec();
    };
}

} // namespace nubrix
