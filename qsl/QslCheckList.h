#pragma once
// QslCheckList: the QSOs of a print work table in a check list; the operator
// unticks those not to print. The list reads its lines from the engine on
// demand (QslCheckModel), so a table of any length opens at once.
#include "qsl/QslLang.h"

#include <QAbstractListModel>
#include <QDialog>

#include <vector>

class QListView;
class QPushButton;

namespace nubrix {

class SettingsStore;

// The lines of the check list, one a work-table entry, every one ticked.
class QslCheckModel : public QAbstractListModel {
    Q_OBJECT
public:
    QslCheckModel(LogBlock* log, const std::vector<QslWorkEntry>& table, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The line of entry row (CP932), as the list shows it.
    std::string Line(int row) const;
    void SetAll(bool checked);
    int CheckedCount() const { return checked_; }
    bool Checked(int row) const { return marks_[std::size_t(row)] != 0; }

signals:
    void CheckedChanged();

private:
    LogBlock* log_;
    const std::vector<QslWorkEntry>& table_;
    int rows_ = 0;
    std::vector<char> marks_;
    int checked_ = 0;
};

class QslCheckList : public QDialog {
    Q_OBJECT
public:
    // ini: the main settings store (section "QSL", key Select).
    explicit QslCheckList(SettingsStore* ini = nullptr, QWidget* parent = nullptr);
    ~QslCheckList() override;

    // Shows table's QSOs; on OK with at least one ticked the table keeps
    // only those (in list order, entries whole) and the first becomes the
    // current QSO: 1. Cancel, or OK with none ticked: 2, table unchanged.
    int ChooseQsos(LogBlock* log, std::vector<QslWorkEntry>& table);
    void Speed1Click();
    // The model while the list is shown (tests tick lines through it).
    QslCheckModel* Model() const { return model_; }

    QListView* CListBox1;
    QPushButton *Speed1, *BitBtn1, *BitBtn2;

private:
    void updateCaption();
    SettingsStore* ini_;
    QslCheckModel* model_ = nullptr;
};

} // namespace nubrix
