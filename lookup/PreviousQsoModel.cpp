/*
 * Serves the cells of the previous-QSO list to a Qt view without storing the records itself. A row
 * number indexes the list's Rows(), whose entries are record numbers or the watch marker, and
 * data() asks row() for the record behind it. One engine record is kept between calls, so drawing
 * several cells of a row costs a single read. Reset() has to follow a change of the rows, or the
 * kept record could be shown for a row that now means another one.
 */
#include "lookup/PreviousQsoModel.h"

#include "core/EnvSettings.h"
#include "engine/Nubrix50.h"
#include "lookup/PreviousQsoList.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QColor>
#include <string>
#include <string_view>

namespace nubrix {

PreviousQsoModel::PreviousQsoModel(PreviousQsoList& list) : QAbstractTableModel(&list), list_(list) { }

int PreviousQsoModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(list_.Rows().size());
}

int PreviousQsoModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 16; }

void PreviousQsoModel::Reset()
{
    beginResetModel();
    cachedRow_ = -1;
    endResetModel();
}

const QsoRecord* PreviousQsoModel::row(int r) const
{
    if (r < 0 || std::size_t(r) >= list_.Rows().size())
        return nullptr;
    // The watch record comes from the list, not the engine, and leaves the cached record as it
    // was.
    if (list_.Rows()[std::size_t(r)] == PreviousQsoList::kWatchRow)
        return &list_.WatchRecord();
    if (r != cachedRow_) {
        if (ZVK_readv(&list_.Context(), list_.Rows()[std::size_t(r)], &cache_) != 0)
            return nullptr;
        cachedRow_ = r;
    }
    return &cache_;
}

QVariant PreviousQsoModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int recno = list_.Rows()[std::size_t(index.row())];
    const bool watch = recno == PreviousQsoList::kWatchRow;
    if (role == Qt::ForegroundRole) {
        if (watch)
            return QColor(Qt::red);
        // Record numbers above QCount[0] take the grid font colour, the others the colour held in
        // QCount[2].
        if (recno > TheEnvSettings.QCount[0])
            return ToQColor(TheEnvSettings.GridFontColor);
        return ToQColor(TheEnvSettings.QCount[2]);
    }
    if (role == Qt::BackgroundRole && TheEnvSettings.AltRowColour && index.row() % 2)
        return ToQColor(TheEnvSettings.AltRowColor);
    if (role != Qt::DisplayRole)
        return {};
    // The number column needs no record, so it is filled even when the engine cannot read the row.
    if (index.column() == 0)
        return watch ? QVariant(QStringLiteral("######")) : QVariant(recno);
    const QsoRecord* q = row(index.row());
    if (!q)
        return {};
    if (index.column() <= 14)
        return fromCp932(cp932::trimRight(ItemText(*q, index.column())));
    // Column 15 shows the flags in hexadecimal: 255 appears as ff.
    return QString::number(q->Flags, 16);
}

QVariant PreviousQsoModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const titles[16] = {"No",   "Call", "Date", "Time", "His", "My",       "Freq",     "Mode",
                                           "Code", "G-L",  "QSL",  "Name", "QTH", "Remarks1", "Remarks2", "Flag"};
    return section >= 0 && section < 16 ? QString::fromLatin1(titles[section]) : QVariant();
}

} // namespace nubrix
