/*
 * Serves the form's rows to a table view without keeping a copy: data() reads form_.Rows on each
 * call, so Reset() is what makes the view ask again after the rows or the typed key change.
 */
#include "awards/JccGridModel.h"

#include "core/EnvSettings.h"
#include "platform/TextCodec.h"
#include "awards/AreaCodeEntry.h"
#include "awards/MasterRecords.h"

#include <QColor>

namespace nubrix {

JccGridModel::JccGridModel(AreaCodeEntry& form) : QAbstractTableModel(&form), form_(form) { }

QVariant JccGridModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 21)
        return QString::fromUtf8(MasterColumnTitles()[std::size_t(section)]);
    return {};
}

QVariant JccGridModel::data(const QModelIndex& index, int role) const
{
    const AreaCodeEntry::Row& r = form_.Rows[std::size_t(index.row())];
    const int c = index.column();
    if (role == Qt::ForegroundRole) {
        // With KeyText "10", a field "1001" is black and "2001" red; an empty KeyText matches
        // every field.
        const std::string& field = form_.Kind == 36 ? r.Flag : r.Code;
        const bool match = field.compare(0, form_.KeyText.size(), form_.KeyText) == 0;
        return QColor(match ? Qt::black : Qt::red);
    }
    if (role == Qt::BackgroundRole && TheEnvSettings.AltRowColour && index.row() % 2 == 1)
        return ToQColor(TheEnvSettings.AltRowColor);
    if (role != Qt::DisplayRole)
        return {};
    if (c == 0)
        return QString::fromLatin1(AreaCodeEntry::PickKeys[index.row()]);
    // A row without a record shows its pick key alone.
    if (r.RecNo <= 0)
        return {};
    switch (c) {
    case 1: return fromCp932(r.Code);
    case 2: return fromCp932(r.Name);
    case 3: return fromCp932(r.Flag);
    case 20: return QString::fromLatin1(r.Position);
    // Columns 4 to 19 are Marks[0] to Marks[15].
    default: return QString(QLatin1Char(r.Marks[std::size_t(c - 4)]));
    }
}

} // namespace nubrix
