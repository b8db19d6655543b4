#pragma once
// The FT8 window's grid model: the window's row texts, split when a row is
// drawn.
#include <QAbstractTableModel>

#include <string>
#include <vector>

namespace nubrix {

class Ft8Window;

// The grid's rows, read from the window's row texts when drawn; the items
// of the last row asked for are kept while its cells are drawn.
class Ft8GridModel : public QAbstractTableModel {
public:
    // Owned by the window.
    explicit Ft8GridModel(Ft8Window& win);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    void Reset();

private:
    const std::vector<std::string>& items(int viewRow) const;
    Ft8Window& win_;
    mutable int cachedRow_ = -1;
    mutable std::vector<std::string> cached_;
};

} // namespace nubrix
