// The search result list's menu: row commands, sorting, marks, the copy to
// the clipboard and the redisplay of the QSL lists.
#include "search/ResultList.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QTableView>
#include <algorithm>

#include "core/EnvSettings.h"
#include "core/Helpers.h"
#include "core/MainWindow.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "search/ResultModel.h"
#include "search/SearchDialog.h"

namespace nubrix {

namespace {
// The same test that PasteQrClick makes, so the menu item is enabled just when the paste would go
// ahead.
bool clipboardHoldsQr() { return QApplication::clipboard()->text().startsWith(QStringLiteral("!!")); }
} // namespace

void ResultList::buildMenu()
{
    auto* bar = new QMenuBar(this);
    // The layout must already be set on the dialog, as layout() is null before that.
    layout()->setMenuBar(bar);
    // Fills the member pointer through the reference and returns it for connect(). The action is
    // also added to the dialog itself, so that its shortcut works while the menu is closed.
    auto add = [this](QMenu* menu, QAction*& a, const char* name, const QString& text) {
        a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        addAction(a);
        return a;
    };
    QMenu* file = bar->addMenu(QStringLiteral("ファイル(&F)"));
    file->setObjectName(QStringLiteral("File1"));
    connect(add(file, O1, "O1", QStringLiteral("検索結果の出力(&O)")), &QAction::triggered, this, [this] {
        Shown = false;
        FormActivate(true);
    });
    connect(add(file, F1, "F1", QStringLiteral("定義ファイル変更(&F)")), &QAction::triggered, this, [this] {
        // The main window's lists have no search dialog, and the item does nothing there.
        if (search_)
            search_->DefBtnClick();
    });
    file->addSeparator();
    // Ends with the same result as a choice by Enter, but ChosenRecord keeps its 0, which tells a
    // waiting caller that nothing was picked.
    connect(add(file, X1, "X1", QStringLiteral("閉じる(&X)")), &QAction::triggered, this, [this] { done(13); });

    QMenu* rows = bar->addMenu(QStringLiteral("データ(&D)"));
    rows->setObjectName(QStringLiteral("Data1"));
    connect(add(rows, E1, "E1", QStringLiteral("データの編集(&E)")), &QAction::triggered, this,
            [this] { JkGridDblClick(CurrentRow(), -1); });
    rows->addSeparator();
    connect(add(rows, D1, "D1", QStringLiteral("選択データを一覧から除外(&D)")), &QAction::triggered, this,
            [this] { RemoveSelected(); });
    connect(add(rows, R1, "R1", QStringLiteral("&QSL受領済みを一覧から除外")), &QAction::triggered, this,
            [this] { RemoveReceived(); });
    rows->addSeparator();
    connect(add(rows, S1, "S1", QStringLiteral("入力順に表示")), &QAction::triggered, this,
            [this] { SortRows(false); });
    connect(add(rows, S2, "S2", QStringLiteral("入力逆順に表示")), &QAction::triggered, this,
            [this] { SortRows(true); });
    rows->addSeparator();
    connect(add(rows, A1, "A1", QStringLiteral("すべて選択(&A)")), &QAction::triggered, this,
            [this] { SelectAll(true); });
    connect(add(rows, U1, "U1", QStringLiteral("選択の解除")), &QAction::triggered, this, [this] { SelectAll(false); });
    rows->addSeparator();
    connect(add(rows, C1, "C1", QStringLiteral("選択データのコピー(&C)")), &QAction::triggered, this,
            [this] { C1Click(false); });
    connect(add(rows, C2, "C2", QStringLiteral("同上、エクセル用にコピー")), &QAction::triggered, this,
            [this] { C1Click(true); });
    rows->addSeparator();
    add(rows, Q1, "Q1", QStringLiteral("QRコードから貼り付け照合"));
    Q1->setShortcut(Qt::Key_F4);
    connect(Q1, &QAction::triggered, this, [this] { PasteQrClick(); });
    Redisplay = bar->addAction(QStringLiteral("再表示"));
    Redisplay->setObjectName(QStringLiteral("Redisplay"));
    connect(Redisplay, &QAction::triggered, this, [this] { RedisplayClick(QApplication::keyboardModifiers()); });
    // Nothing is marked at first; ToggleMark and SelectAll switch the item on.
    D1->setEnabled(false);
    // The paste check only for a card's text on the clipboard.
    Q1->setEnabled(clipboardHoldsQr());
    // F4 works without opening the menu, and a disabled action ignores its shortcut, so the state
    // has to follow the clipboard as well as the menu's opening. The clipboard outlives the
    // dialog; with this as context the connection ends with the list.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { Q1->setEnabled(clipboardHoldsQr()); });
    connect(rows, &QMenu::aboutToShow, this, [this] { Q1->setEnabled(clipboardHoldsQr()); });
}

void ResultList::afterRowsChanged()
{
    // Rows already there keep their marks, and added rows start unmarked.
    RowMark.resize(ResultRecNo.size(), 0);
    Model->Reset();
}

void ResultList::ToggleMark(int row)
{
    if (row < 0 || row >= int(ResultRecNo.size()))
        return;
    // Callers may fill ResultRecNo alone, as RunSubstringSearch does, so RowMark can still be
    // empty here and is brought to one entry per row before it is indexed.
    RowMark.resize(ResultRecNo.size(), 0);
    RowMark[std::size_t(row)] = !RowMark[std::size_t(row)];
    D1->setEnabled(true);
    Model->RefreshRow(row);
}

void ResultList::SelectAll(bool mark)
{
    RowMark.assign(ResultRecNo.size(), mark ? 1 : 0);
    // Follows the marks: without one there is nothing to remove.
    D1->setEnabled(mark);
    Model->Reset();
}

void ResultList::RemoveSelected() { removeMarked(RowMark); }

void ResultList::RemoveReceived()
{
    // The received rows are marked in a vector of their own, so the user's marks in RowMark are
    // not mixed with them.
    std::vector<char> received;
    MarkReceivedRows(log_, ResultRecNo, received, TheEnvSettings.NonRcv);
    removeMarked(received);
}

// The marks come by value because RemoveSelected passes RowMark itself, which is resized and
// replaced below.
void ResultList::removeMarked(std::vector<char> gone)
{
    gone.resize(ResultRecNo.size(), 0);
    RowMark.resize(ResultRecNo.size(), 0);
    // The rows that stay keep their marks.
    std::vector<char> survivors;
    // Marks are picked by the old row positions, so this comes before the rows are removed. With
    // rows 10, 11, 12, 13, marks 0 1 0 1 and gone 0 1 0 0, the rows 10, 12, 13 remain with marks 0
    // 0 1.
    for (std::size_t i = 0; i < gone.size(); ++i)
        if (!gone[i])
            survivors.push_back(RowMark[i]);
    RemoveMarkedRows(ResultRecNo, gone);
    RowMark = survivors;
    Model->Reset();
    const QString text =
        QStringLiteral("計 %1 件となりました").arg(fromCp932(FormatThousands(long(ResultRecNo.size()))));
    JkGrid->setToolTip(text);
    hhMessageBox(text, QStringLiteral("　削除完了"), MB_OK | MB_ICONINFORMATION);
    // An empty list closes, but only after the message has told the new count.
    if (ResultRecNo.empty())
        close();
}

void ResultList::SortRows(bool descending)
{
    RowMark.resize(ResultRecNo.size(), 0);
    // The qualifier is needed since the member of the same name hides the free function. RowMark
    // goes along so that each mark can follow its row.
    nubrix::SortRows(ResultRecNo, RowMark, descending);
    Model->Reset();
}

void ResultList::C1Click(bool spreadsheet)
{
    auto q = std::make_unique<QsoRecord>();
    std::string text;
    int count = 0;
    // The maximum is at least 1, because Qt shows a range of 0 to 0 as a busy indicator.
    ProgBar->setRange(0, std::max<int>(1, int(RowMark.size())));
    ProgBar->show();
    // Both sizes limit the loop, as RowMark may be shorter than the list when no row was ever
    // marked.
    for (std::size_t i = 0; i < RowMark.size() && i < ResultRecNo.size(); ++i) {
        ProgBar->setValue(int(i));
        // An unreadable record is skipped.
        if (!RowMark[i] || ZVK_readv(&log_, ResultRecNo[i], q.get()) != 0)
            continue;
        text += CopyLine(*q, spreadsheet) + "\r\n";
        // Counts the records really copied, so the message can name fewer than were marked.
        ++count;
    }
    ProgBar->hide();
    QApplication::clipboard()->setText(fromCp932(text));
    QString done = QStringLiteral("%1局分のデータをクリップボードにコピーしました。").arg(count);
    if (spreadsheet)
        done += QStringLiteral("\r\rエクセル等に貼り付けることができます。");
    hhMessageBox(done, QStringLiteral("選択データのコピー"), MB_OK | MB_ICONINFORMATION);
}

void ResultList::RedisplayClick(Qt::KeyboardModifiers modifiers)
{
    if (ResultListMode == 4) {
        // With Ctrl or Shift the main window's callsign search takes the text.
        if (modifiers & (Qt::ControlModifier | Qt::ShiftModifier)) {
            if (TheMainWindow && !Edit1->text().trimmed().isEmpty())
                TheMainWindow->SearchCallsign(toCp932(Edit1->text().trimmed()));
            return;
        }
        // The not-received filter, at most 16 characters and a blank after it, is saved to the
        // settings before the list closes.
        main_.WriteString("Fukugo", "Cfm", toCp932(Edit2->text().left(16)) + " ");
        // Set before close(), because RunQslList looks at Tag when exec() returns: 1099 makes it
        // gather the rows again with the current filters and show the same list anew.
        Tag = 1099;
        close();
        return;
    }
    if (ResultListMode == 1) {
        // An empty sent or received filter is handed to the next search as one blank instead of an
        // empty text.
        for (QLineEdit* e : {Edit4, Edit5})
            if (e->text().isEmpty())
                e->setText(QStringLiteral(" "));
        Tag = 1099;
        close();
    }
}

} // namespace nubrix
