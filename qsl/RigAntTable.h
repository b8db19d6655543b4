#pragma once
// RigAntTable: the Rig/Ant table window. Shows the operator's station setups
// in RigGrid, edits and stores them in the Rig/Ant file and lets a row be
// chosen before a card is printed. The rows themselves are RigAntRows.
#include "qsl/RigAntTableRules.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

class QMenu;
class QSpinBox;
class QTableView;
class QWidget;
class QDialogButtonBox;

namespace nubrix {

class RigAntModel;
class SettingsStore;

class RigAntTable : public QDialog {
    Q_OBJECT
public:
    // mainIni: the main settings store (section "QSL"); programDir: where
    // "RIGANT.DAT" lies by default.
    RigAntTable(SettingsStore* mainIni, const QString& programDir, QWidget* parent = nullptr);
    ~RigAntTable() override;

    RigAntRows Table;
    QString RigAntFile;
    int RowCount = RigAntRows::kDefaultRows;
    bool ChooseMode = false;
    int CloseKey = 27;
    bool FirstEdit = true;
    bool Activated = false;

    QTableView* RigGrid = nullptr;
    QDialogButtonBox* Status1 = nullptr;
    QWidget* Panel = nullptr;
    QSpinBox* Spin1 = nullptr;
    QMenu* Popup = nullptr;
    // The pause after a digit chooses a row, before the window closes.
    QTimer Pause;

    // Shows the window modally; the chosen row when closed with Enter, else -1.
    int ChooseRigAntRow(bool choose);
    void LoadRigAntGrid();
    int FindRigRowByName(std::string_view name) const { return Table.FindRigRowByName(name); }
    void SaveRigAntGrid();

    void FormCreate();
    void FormActivate();
    bool FormCloseQuery();
    void FormDestroy();
    // Returns true when the key was used.
    bool RigGridKeyPress(int key, const QString& text);
    void RigGridDblClick();
    void BitBtn1Click();
    void N1Click(int tag);
    void N2Click();
    void N4Click();
    void Speed1Click();
    void N6Click(int tag);
    void RigGridKeyUp();
    void Spin1Exit();
    void PauseDone();
    // The grid's current row (1-based).
    int CurrentRow() const;
    void SetCurrentRow(int row);

    // Seams: the question before a row operation (default the message box),
    // the file dialogs of N1Click (tag 0 open, 1 save as; empty = cancelled),
    // and the print window's state (true while it exists and is not printing:
    // a double click then does not choose).
    std::function<int(const QString& text, const QString& caption, unsigned flags)> Ask;
    std::function<QString(int tag, const QString& current)> PickFile;
    std::function<bool()> QslPrintWindowIdle;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openStore(const QString& path);
    void closeWith(int key);
    QWidget* openEditor() const;
    void commitOpenEditor();

    SettingsStore* mainIni_;
    QString programDir_;
    std::unique_ptr<SettingsStore> store_;
    RigAntModel* model_ = nullptr;
};

} // namespace nubrix
