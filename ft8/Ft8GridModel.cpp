/*
 * Serves the window's row texts to a Qt table view cell by cell and picks each cell's background
 * colour. A request for a cell goes through items(), which splits the row's text once and keeps
 * the result while the same row is asked for. The texts, colours and stations stay in the window.
 * Reset() must therefore follow a change of the rows, or the view keeps its old row count and the
 * cache its old text.
 */
#include "ft8/Ft8GridModel.h"

#include "ft8/Ft8Rules.h"
#include "ft8/Ft8Window.h"
#include "platform/TextCodec.h"

namespace nubrix {

namespace {

const char* const kTitles[] = {"No", "UTC", "dB/DT/Freq", "Message", "Before", "User"};

bool isAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The callsign standing in list as a whole word.
bool inList(const std::string& list, const std::string& call)
{
    // find() reports an empty string at position 0, so an empty callsign could pass for a match.
    if (call.empty())
        return false;
    // Goes on after a partial hit: in "JA1ABC,JA1AB" the call "JA1AB" fails at 0, where a C
    // follows, and matches at 7.
    for (auto p = list.find(call); p != std::string::npos; p = list.find(call, p + 1)) {
        bool before = p == 0 || !isAlnum(list[p - 1]);
        bool after = p + call.size() >= list.size() || !isAlnum(list[p + call.size()]);
        if (before && after)
            return true;
    }
    return false;
}

} // namespace

Ft8GridModel::Ft8GridModel(Ft8Window& win) : QAbstractTableModel(&win), win_(win) { }

int Ft8GridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(win_.Rows.size());
}

int Ft8GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 6; }

// The reference is good only until another row is asked for or split again.
const std::vector<std::string>& Ft8GridModel::items(int viewRow) const
{
    if (viewRow != cachedRow_) {
        cached_ = SplitFt8Row(win_.RowAt(viewRow + 1));
        cachedRow_ = viewRow;
    }
    return cached_;
}

void Ft8GridModel::Reset()
{
    beginResetModel();
    // The row number alone is the cache key, so it has to be forgotten when the texts behind the
    // numbers change.
    cachedRow_ = -1;
    endResetModel();
}

QVariant Ft8GridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int col = index.column();
    if (role == Qt::DisplayRole) {
        if (col == 0)
            return index.row() + 1;
        // Column 0 is the row number and has no item; columns 1 to 5 show items 0 to 4.
        return fromCp932(items(index.row())[static_cast<std::size_t>(col - 1)]);
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (col == 0       ? Qt::AlignHCenter
                                        : col == 1 ? Qt::AlignRight
                                                   : Qt::AlignLeft));
    if (role != Qt::BackgroundRole || col == 0)
        return {};
    const auto& it = items(index.row());
    const std::string& msg = it[2];
    unsigned colour = 0;
    if (col == 1 || col == 2) {
        // A match counts from offset 4 on: in "JA1ABC K1XYZ FN20" K1XYZ stands at 7 and counts,
        // JA1ABC at 0 does not.
        auto foundFrom4 = [&](const std::string& s) {
            auto p = msg.find(s);
            return !s.empty() && p != std::string::npos && p >= 4;
        };
        std::string call;
        // The first match decides: Station1, then Station2, then the Call3 list, which is
        // consulted only when its check is on.
        if (foundFrom4(win_.Station1))
            colour = win_.Colours[3];
        else if (foundFrom4(win_.Station2))
            colour = win_.Colours[4];
        else if ((win_.Check & Ft8Window::StationThree) && ParseCallFromMessage(msg, call) &&
                 inList(win_.Call3, BaseCall(call)))
            colour = win_.Colours[5];
    } else if (col == 3) {
        // For a CQ, the colour depends on whether the row has a Before text.
        if (msg.rfind("CQ ", 0) == 0)
            colour = win_.Colours[it[3].empty() ? 1 : 0];
        else if (!win_.MyCall.empty() && msg.find(win_.MyCall) != std::string::npos)
            colour = win_.Colours[2];
    }
    // 0 stands for no colour, so the view paints its own background.
    if (colour == 0)
        return {};
    return ToQColor(colour);
}

QVariant Ft8GridModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 6)
        return QString::fromLatin1(kTitles[section]);
    return {};
}

} // namespace nubrix
