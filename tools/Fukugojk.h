#pragma once
// The search result list TForm7: the hits as a grid read from the engine
// on demand, row marks that move with their rows, and the output step that
// writes the list as ADIF, CSV or spreadsheet rows.
#include <QAbstractTableModel>
#include <QDialog>
#include <memory>
#include <vector>

#include "engine/LogRecords.h"

class QTableView;

namespace nubrix {

class TForm6;

// Rows of record numbers; a row's cells come from one engine read, cached.
class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    ResultModel(LogBlock& log, std::vector<int>& rows, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Reset();

private:
    LogBlock& log_;
    std::vector<int>& rows_;
    mutable int cachedRow_ = -1;
    mutable std::unique_ptr<QsoRecord> cache_;
};

class TForm7 : public QDialog {
    Q_OBJECT
public:
    TForm7(LogBlock& log, TForm6& search, QWidget* parent = nullptr);
    ~TForm7() override;

    std::vector<int>& ResultRecNo;
    QTableView* JkGrid = nullptr;
    ResultModel* Model = nullptr;
    bool Shown = false;

    // The output step for the dialog's target; withSender: after a search.
    void FormActivate(bool withSender);
    // The rows' marks: the selected rows.
    std::vector<char> RowMark() const;
    // Removes the marked rows from the list.
    void RemoveSelected();
    // Copies the marked rows to the clipboard, tab-separated or for a spreadsheet.
    void C1Click(bool spreadsheet);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void removeMarked(std::vector<char> marks);
    void sortRows(bool descending);
    LogBlock& log_;
    TForm6& search_;
};

// Sets TForm6::ShowResultList to show this list modally.
void RegisterResultList();

} // namespace nubrix
