// QslCheckList: the check list of the QSOs of a print run.
#include "qsl/QslCheckList.h"

#include "core/DateTimes.h"
#include "core/SettingsStore.h"
#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace nubrix {

namespace {

// Record fields may fill their room without a NUL, so the length is bounded by room.
std::string field(const char* p, std::size_t room) { return std::string(p, strnlen(p, room)); }

// Width counts bytes. Longer text is not cut, so it pushes the later columns of its line to the
// right.
std::string padded(const std::string& s, int width)
{
    std::string r = s;
    if (int(r.size()) < width)
        r.append(std::size_t(width - int(r.size())), ' ');
    return r;
}

} // namespace

// table_ is a reference: the caller's vector must outlive the model and keep its rows while lines
// are being read.
QslCheckModel::QslCheckModel(LogBlock* log, const std::vector<QslWorkEntry>& table, QObject* parent)
    : QAbstractListModel(parent), log_(log), table_(table)
{
    // The first entry with a RecNo of 0 or less ends the list, even if more entries follow it.
    while (rows_ < int(table_.size()) && table_[std::size_t(rows_)].RecNo > 0)
        ++rows_;
    marks_.assign(std::size_t(rows_), 1);
    checked_ = rows_;
}

// The list is flat, so a valid parent has no children.
int QslCheckModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

std::string QslCheckModel::Line(int row) const
{
    QsoRecord q{};
    const int n = table_[std::size_t(row)].RecNo;
    // Without a log, or when the record cannot be read, the line shows only the record number, and
    // the entry can still be ticked.
    if (!log_ || ZVK_readv(log_, n, &q) != 0)
        return std::to_string(n);
    // The widths of the variable columns come from the record itself; the other columns are fixed,
    // such as 8 for the number and 12 for the call sign.
    const auto w = [&](int k) { return int(q.FieldWidth[k]); };
    std::string s = padded(std::to_string(n), 8) +
        padded(std::string(cp932::trimRight(field(q.Call, sizeof q.Call))), 12) + field(q.Date, sizeof q.Date) + " " +
        field(q.Time, sizeof q.Time) + " ";
    s += padded(field(q.Freq(), 256), w(VFreq) + 1) + padded(field(q.Mode(), 256), w(VMode) + 1) +
        padded(field(q.Name(), 256), w(VName) + 1) + padded(field(q.Code, sizeof q.Code), 7) +
        padded(field(q.QTH(), 256), w(VQth) + 1) + field(q.QSL, sizeof q.QSL) + " " +
        padded(field(q.Remarks1(), 256), w(VRemarks1) + 1) + padded(field(q.Remarks2(), 256), w(VRemarks2));
    return s;
}

QVariant QslCheckModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_)
        return {};
    if (role == Qt::DisplayRole)
        return fromCp932(Line(index.row()));
    if (role == Qt::CheckStateRole)
        return marks_[std::size_t(index.row())] ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool QslCheckModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole)
        return false;
    // A partially checked value counts as unticked.
    const char v = value.toInt() == Qt::Checked ? 1 : 0;
    char& m = marks_[std::size_t(index.row())];
    // Only a real change moves the count, so checked_ stays equal to the number of set marks.
    // Setting the same state again still returns true.
    if (m != v) {
        checked_ += v ? 1 : -1;
        m = v;
        emit dataChanged(index, index, {Qt::CheckStateRole});
        emit CheckedChanged();
    }
    return true;
}

Qt::ItemFlags QslCheckModel::flags(const QModelIndex& index) const
{
    return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable;
}

void QslCheckModel::SetAll(bool checked)
{
    std::fill(marks_.begin(), marks_.end(), checked ? 1 : 0);
    checked_ = checked ? rows_ : 0;
    // An empty list has no first or last index to report, but the caption is still told.
    if (rows_)
        emit dataChanged(index(0), index(rows_ - 1), {Qt::CheckStateRole});
    emit CheckedChanged();
}

QslCheckList::QslCheckList(SettingsStore* ini, QWidget* parent) : QDialog(parent), ini_(ini)
{
    setObjectName(QStringLiteral("QslCheckList"));
    auto* v = new QVBoxLayout(this);
    CListBox1 = new QListView(this);
    CListBox1->setObjectName(QStringLiteral("CListBox1"));
    CListBox1->setUniformItemSizes(true);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    CListBox1->setFont(mono);
    v->addWidget(CListBox1);
    auto* h = new QHBoxLayout;
    Speed1 = new QPushButton(this);
    Speed1->setObjectName(QStringLiteral("Speed1"));
    BitBtn1 = new QPushButton(QStringLiteral("Abort"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    h->addWidget(Speed1);
    h->addStretch();
    h->addWidget(BitBtn2);
    h->addWidget(BitBtn1);
    v->addLayout(h);
    connect(Speed1, &QPushButton::clicked, this, &QslCheckList::Speed1Click);
    // Closing the dialog by Escape gives 0 instead. ChooseQsos turns everything but 1 into 2.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(2); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(1); });
    // FormCreate: placed from Select.
    if (ini_) {
        const QStringList s = QString::fromStdString(ini_->ReadString("QSL", "Select", "")).split(QLatin1Char(','));
        // Missing or unreadable parts become 0, so an incomplete entry leads to the default size.
        const int w = s.value(2).toInt(), hh = s.value(3).toInt();
        if (w > 0 && hh > 0)
            setGeometry(s.value(0).toInt(), s.value(1).toInt(), w, hh);
        else
            resize(720, 480);
    }
}

QslCheckList::~QslCheckList()
{
    // The destructor saves the placement, so it is kept after OK and Abort alike, in the order the
    // constructor reads.
    if (ini_) {
        char s[64];
        std::snprintf(s, sizeof s, "%d,%d,%d,%d", x(), y(), width(), height());
        ini_->WriteString("QSL", "Select", s);
    }
}

void QslCheckList::updateCaption()
{
    const std::string n = FormatThousands(model_ ? model_->CheckedCount() : 0);
    setWindowTitle(QString::fromUtf8("対象QSOを選択して印刷（%1局）").arg(QString::fromStdString(n)));
}

void QslCheckList::Speed1Click()
{
    if (!model_)
        return;
    // Tag holds what the next click does: 1 ticks all, 0 unticks all. It starts at 0, so the first
    // click clears the list and relabels the button. Single ticks do not change it.
    const bool on = Speed1->property("Tag").toInt() == 1;
    model_->SetAll(on);
    Speed1->setProperty("Tag", on ? 0 : 1);
    Speed1->setText(on ? QString::fromUtf8("チェックOFF") : QString::fromUtf8("チェックON"));
}

int QslCheckList::ChooseQsos(LogBlock* log, std::vector<QslWorkEntry>& table)
{
    // The dialog can be used again, so the button must match the fresh model, in which every line
    // is ticked.
    Speed1->setText(QString::fromUtf8("チェックOFF"));
    Speed1->setProperty("Tag", 0);
    // Filled once per call, not at every activation.
    model_ = new QslCheckModel(log, table, this);
    CListBox1->setModel(model_);
    connect(model_, &QslCheckModel::CheckedChanged, this, &QslCheckList::updateCaption);
    // The model's constructor runs before the connection exists, so the first caption has to be
    // set by hand.
    updateCaption();
    if (model_->rowCount() > 0)
        CListBox1->setCurrentIndex(model_->index(model_->rowCount() - 1));
    int result = exec();
    if (result == 1 && model_->CheckedCount() > 0) {
        std::vector<QslWorkEntry> kept;
        kept.reserve(std::size_t(model_->CheckedCount()));
        // Row r is entry r of the table, because the model covers its leading entries without
        // gaps.
        for (int r = 0; r < model_->rowCount(); ++r)
            if (model_->Checked(r))
                kept.push_back(table[std::size_t(r)]);
        // The table is replaced only after the first kept QSO has been read. Without a log, or on
        // a failed read, the result is 2 and the table stays whole.
        if (log && ZVK_read(log, kept.front().RecNo, 3) == 0) {
            ConvertQsoTimeZone(log->Qso, 1);
            // The model still refers to table and keeps its old row count, so no line may be
            // requested between here and its deletion.
            table = std::move(kept);
        } else {
            result = 2;
        }
    } else {
        result = 2;
    }
    // The view lets go of the model before it is deleted, and the null pointer makes Speed1Click
    // and updateCaption treat the list as absent.
    CListBox1->setModel(nullptr);
    delete model_;
    model_ = nullptr;
    return result;
}

} // namespace nubrix
