// The suffix search window: its lazy list, keys, layout and the hooks by
// which the input window and the start list reach it.
#include "search/SuffixSearch.h"

#include "core/ByteLimitedEdit.h"
#include "core/EnvSettings.h"
#include "core/HelpersUi.h"
#include "core/InputWindow.h"
#include "core/MainWindow.h"
#include "core/Program.h"
#include "core/TextHelpers.h"
#include "platform/TextCodec.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace nubrix {

namespace {

// Shared by the three hooks in RegisterSuffixSearch. It turns null by itself when the window is
// deleted, also through its parent, so each hook tests it before use.
QPointer<SuffixSearch> TheSuffixSearch;
// x, y, width, height, then the widths of columns 1 to 5. It also fills single gaps in a stored
// list, so it must keep all nine numbers.
const char* const kSfixDefault = "9,9,500,400,60,9,87,53,260";

} // namespace

// The kept hits; a row's texts are made when the grid first asks for them.
class SuffixSearchModel : public QAbstractTableModel {
public:
    // Log and lists are held by reference and must outlive the model.
    SuffixSearchModel(LogBlock& log, std::array<UserListHandle, 3>& lists, QObject* parent)
        : QAbstractTableModel(parent), log_(log), lists_(lists)
    {
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(hits_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 6; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        if (role == Qt::BackgroundRole) {
            if (TheEnvSettings.AltRowColour && index.row() % 2)
                return ToQColor(TheEnvSettings.AltRowColor);
            return {};
        }
        if (role != Qt::DisplayRole || index.row() >= int(hits_.size()))
            return {};
        // The number column is answered before Row() is called, so it never costs the making of a
        // row.
        if (index.column() == 0)
            return index.row() + 1;
        // Column 0 is gone by here, so column 1 takes cells[0] and column 5 takes cells[4].
        const SuffixRow& r = Row(index.row());
        const std::string* cells[] = {&r.Call, &r.Mark, &r.Name, &r.Code, &r.Qth};
        return fromCp932(*cells[index.column() - 1]);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char* const titles[] = {"No", "Call", "-", "Name", "Code", "ＱＴＨ"};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 5)
            return {};
        return QString::fromUtf8(titles[section]);
    }
    // Keeps just the last row made: the five text cells of one row then share a single
    // MakeSuffixRow call. The reference is overwritten by the next call for another row, so copy
    // what must last. The row must lie within hits_.
    const SuffixRow& Row(int row) const
    {
        if (cached_ != row) {
            const bool callsOnly = TheEnvSettings.QCount[1] & 2; // KSet51
            row_ = MakeSuffixRow(hits_[std::size_t(row)], log_, &lists_[0], callsOnly);
            cached_ = row;
        }
        return row_;
    }
    void SetHits(std::vector<SuffixHit> hits)
    {
        beginResetModel();
        hits_ = std::move(hits);
        // Row numbers now stand for other hits, so a row kept from the old list would show wrong
        // texts.
        cached_ = -1;
        endResetModel();
    }
    // Drops every row of a source; the rows left.
    int RemoveSource(int source)
    {
        // The hits left keep their order and are numbered from 1 again.
        std::vector<SuffixHit> left;
        for (SuffixHit& h : hits_)
            if (h.Source != source)
                left.push_back(std::move(h));
        SetHits(std::move(left));
        return rowCount();
    }
    const std::vector<SuffixHit>& Hits() const { return hits_; }

private:
    LogBlock& log_;
    std::array<UserListHandle, 3>& lists_;
    std::vector<SuffixHit> hits_;
    mutable int cached_ = -1;
    mutable SuffixRow row_;
};

SuffixSearch::SuffixSearch(LogBlock& log, std::array<UserListHandle, 3>& lists, IniAccess* store, QWidget* parent)
    : QDialog(parent), log_(log), lists_(lists), store_(store)
{
    setObjectName(QStringLiteral("SuffixSearch"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    Grid7 = new QTableView(this);
    Grid7->setObjectName(QStringLiteral("Grid7"));
    Model = new SuffixSearchModel(log, lists, this);
    Grid7->setModel(Model);
    Grid7->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid7->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid7->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid7->verticalHeader()->hide();
    Grid7->horizontalHeader()->setStretchLastSection(true);
    Grid7->setToolTip(QStringLiteral("-, U, V, Wキーを押すと、該当データが消えます"));
    // Without an input method, letters arrive as plain key presses that eventFilter can read.
    Grid7->setAttribute(Qt::WA_InputMethodEnabled, false);
    Grid7->installEventFilter(this);
    InstallGridWheelScroll(Grid7);
    box->addWidget(Grid7);
    connect(Grid7, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) { choose(i.row() + 1); });

    const std::vector<int> v = ParseIntList(store_ ? store_->ReadString("Config", "Sfix", kSfixDefault) : kSfixDefault);
    const std::vector<int> d = ParseIntList(kSfixDefault);
    // A missing, zero or negative number falls back to the default at the same place: a parsed
    // list of 20, 0, 600 gives x 20, y 9, width 600, height 400 and the default column widths.
    const auto at = [&](std::size_t i) { return i < v.size() && v[i] > 0 ? v[i] : d[i]; };
    setGeometry(at(0), at(1), at(2), at(3));
    // Only remembered here; showEvent puts them on the grid.
    for (std::size_t c = 0; c < widths_.size(); ++c)
        widths_[c] = at(4 + c);
    if (TheMainWindow)
        TheMainWindow->AddFontGrid(Grid7);
}

SuffixSearch::~SuffixSearch() = default;

std::string SuffixSearch::SearchPartialCall(QLineEdit& edit, const std::string& pattern, int flags)
{
    // The window is reused, so without this a cancelled search would return the row chosen last
    // time.
    Chosen = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::array<UserListHandle*, 3> lists{&lists_[0], &lists_[1], &lists_[2]};
    const bool alsoVW = TheEnvSettings.QCount[1] & 1; // KSet50
    std::vector<SuffixHit> hits = KeepOnePerKey(CollectSuffixHits(log_, lists, pattern, flags, alsoVW));
    QApplication::restoreOverrideCursor();
    // No window opens and the field stays as typed; the model still holds the previous hits.
    if (hits.empty())
        return {};
    const int count = int(hits.size());
    Model->SetHits(std::move(hits));
    setWindowTitle(fromCp932(SuffixCaption(pattern, flags, count)));
    Grid7->selectRow(0);
    // The count is the largest number shown: with 120 hits the column fits "120" plus 7 pixels.
    Grid7->setColumnWidth(0, Grid7->fontMetrics().horizontalAdvance(QString::number(count)) + 7);
    if (TheMainWindow)
        Grid7->verticalHeader()->setDefaultSectionSize(TheMainWindow->ApplyGridFont(nullptr, Grid7));
    // Blocks until choose() accepts or a key or the user closes the window. Rows may be removed
    // meanwhile, so the count is asked again below.
    exec();
    if (Chosen < 1 || Chosen > Model->rowCount())
        return {};
    // Chosen counts from 1, the model from 0. The typed text is read here, before the field is
    // overwritten.
    const std::string call =
        CallsignWithTypedPart(Model->Row(Chosen - 1).Call, toCp932(edit.text()));
    const QString text = fromCp932(call);
    if (auto* limited = qobject_cast<ByteLimitedEdit*>(&edit))
        limited->SetTextLimited(text);
    else
        edit.setText(text);
    // Uses the length the field really holds, which may differ from the text handed to it.
    edit.setCursorPosition(int(edit.text().size()));
    return call;
}

void SuffixSearch::choose(int row)
{
    // Row 0 comes from Enter with no current row, as its index is -1; the window then stays open.
    if (row < 1 || row > Model->rowCount())
        return;
    Chosen = row;
    accept();
}

bool SuffixSearch::eventFilter(QObject* watched, QEvent* event)
{
    // While a digit's delay runs, keys go past this filter, so a second key can neither start
    // another timer nor close the window.
    if (watched != Grid7 || event->type() != QEvent::KeyPress || choosing_)
        return QDialog::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    const QString text = k->text();
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        choose(Grid7->currentIndex().row() + 1);
        return true;
    }
    if (k->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    if (text.size() != 1 || !text[0].isPrint() || (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return QDialog::eventFilter(watched, event); // moves, modifiers alone
    const QChar c = text[0].toUpper();
    const int source = c == u'-' ? kFromLog : c == u'U' ? kFromU : c == u'V' ? kFromV : c == u'W' ? kFromW : 0;
    if (source) {
        // Removing the last hits closes the window without a choice. Otherwise the model reset has
        // cleared the selection, so the first row is selected again.
        if (Model->RemoveSource(source) == 0)
            reject();
        else
            Grid7->selectRow(0);
        return true;
    }
    if (c.isDigit()) {
        // "3" takes row 3 and "0" row 10. With 7 hits, "9" has no row and falls through to the
        // reject below.
        const int row = c == u'0' ? 10 : c.digitValue();
        if (row <= Model->rowCount()) {
            // Shown selected a moment before the window goes.
            Grid7->selectRow(row - 1);
            choosing_ = true;
            // Tied to this object, so the call is dropped if the window is destroyed first.
            QTimer::singleShot(100, this, [this, row] {
                choosing_ = false;
                choose(row);
            });
            return true;
        }
    }
    // Other printable keys, such as "A", close the window with Chosen still 0, so the field is
    // unchanged.
    reject();
    return true;
}

void SuffixSearch::showEvent(QShowEvent* event)
{
    // Column 0 is left out, since SearchPartialCall sizes it for each search.
    for (int c = 0; c < 5; ++c)
        Grid7->setColumnWidth(c + 1, widths_[std::size_t(c)]);
    placed_ = true;
    QDialog::showEvent(event);
}

void SuffixSearch::hideEvent(QHideEvent* event)
{
    // Before the first showing the grid has its own default widths, which would overwrite the
    // stored ones.
    if (placed_) {
        for (int c = 0; c < 5; ++c)
            widths_[std::size_t(c)] = Grid7->columnWidth(c + 1);
        widthsKnown_ = true;
    }
    QDialog::hideEvent(event);
}

void SuffixSearch::SaveSuffixWindowLayout()
{
    // A window never shown has nothing new to store, so the stored layout stays.
    if (!widthsKnown_ || !store_)
        return;
    // The order must match the one the constructor reads: places 0 to 3 here, the widths from 4
    // on.
    std::string s = std::to_string(x()) + "," + std::to_string(y()) + "," + std::to_string(width()) + "," +
        std::to_string(height()) + ",";
    for (std::size_t c = 0; c < widths_.size(); ++c)
        s += std::to_string(widths_[c]) + (c + 1 < widths_.size() ? "," : "");
    store_->WriteString("Config", "Sfix", s);
}

void RegisterSuffixSearch()
{
    CreateSuffixSearch = [] {
        // Made once and owned by the main window; further calls do nothing while it exists.
        if (!TheSuffixSearch && TheMainWindow)
            TheSuffixSearch = new SuffixSearch(LOG, TheMainWindow->UserLists, TheMainWindow->MainAccess.get(),
                                               TheMainWindow);
    };
    ReleaseSuffixSearch = [] {
        // The layout is read from the living window, so it must be saved before the delete.
        // Afterwards the pointer is null and the window can be created anew.
        if (TheSuffixSearch)
            TheSuffixSearch->SaveSuffixWindowLayout();
        delete TheSuffixSearch;
    };
    InputWindow::SearchPartialCall = [](QLineEdit& edit, const std::string& pattern, int mode) {
        // Without a window the field is left alone. The call returned is dropped, as the field
        // already holds the result.
        if (TheSuffixSearch)
            TheSuffixSearch->SearchPartialCall(edit, pattern, mode);
    };
}

} // namespace nubrix
