#pragma once
// EnvSettingsDialog: the environment settings dialog ("環境設定"), eight
// tabs over the keys of the main store; Save checks every value, writes
// them, flushes the store once and has the loaders read them back.
#include "core/EnvSettingsWrite.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace nubrix {

class EnvSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // store: the main store (flushed once per Save); env: the record shown
    // and updated.
    EnvSettingsDialog(SettingsStore& store, EnvSettings& env, QWidget* parent = nullptr);
    ~EnvSettingsDialog() override;

    // After Save: re-applies the settings to the open windows.
    std::function<void()> Reapply;
    // A grid colour was picked: the grids show it at once (Save stores it,
    // Cancel puts the stored ones back through Reapply).
    std::function<void(const GridColors&)> PreviewColours;
    // Speed4: the widths go to the active input window's layout.
    std::function<void()> RelayoutInput;
    // Speed5: the field-width tool; true when the program is to end.
    std::function<bool()> RunFieldWidthTool;
    // The mirror folder was chosen: opens or creates the mirror; false when that failed.
    std::function<bool(const std::string& folder)> OpenMirror;
    std::function<void()> CloseMirror;
    // The data folder, for the same-drive check of the mirror.
    QString DataFolder;

    QTabWidget* PageC1 = nullptr;

    void FormShow();
    // Checks, writes, flushes and re-reads; false (and a message) when a
    // value was refused or the file could not be written.
    bool SaveBtnClick();
    void CanBtn1Click() { reject(); }
    // The values of the controls, as Save takes them.
    EnvSaveInput CollectInput() const;
    // "GL:" and the locator of the position spins.
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Speed11Click();
    // Grid colour menu item (0..11) set to colour: black means the button
    // face again; the grids change at once and the colours count as changed.
    void SetGridColour(int item, const QColor& colour);
    // A rig port's box or number changed: a clash unticks it with the message.
    void CheckRigPort(int port);
    // Key filter of Edit2 and the pull-down grid's Mode column, for tests.
    static bool AcceptsRstKey(QChar c);

protected:
    void done(int r) override;
    // Ctrl+Insert / Ctrl+Delete in the pull-down grid, F3 in the link grid.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPage1();
    void buildPage2();
    void buildPage3();
    void buildPage4();
    void buildPage5();
    void buildKeysPage();
    void buildPullDownPage();
    void buildPage6();
    void pageChanged(int index);
    void chooseFolder(QCheckBox* box, const char* key, const QString& title);
    void mirrorBoxClicked();
    void gridColourMenu();
    void pickColour(std::int32_t& target, QPushButton* button);
    std::int32_t* gridColourOf(int item);
    void fillLinks(bool presets);
    void fillShortcutLists();
    void updateStates();
    // Shifts the current column of the pull-down grid down (insert) or up from the current row.
    void shiftPullDownColumn(bool insert);
    void chooseLinkFile(int row);
    QCheckBox* box(const QString& name, const QString& text, QWidget* parent);

    SettingsStore& store_;
    SettingsStoreAccess access_;
    EnvSettings& env_;
    QCheckBox* KSet_[32] = {};
    QCheckBox* KSet5x_[8] = {}; // KSet50..KSet56, Kset57
    QCheckBox* InChk_[6] = {};
    QCheckBox* RigCom_[13] = {};
    QSpinBox* SrCom_[8] = {};
    QComboBox *SrCom8_ = nullptr, *SrCom9_ = nullptr;
    QRadioButton* Bps_[13] = {};
    QLineEdit* Edit_[11] = {};
    QLineEdit *ExPref1_ = nullptr, *ExPref2_ = nullptr, *Rmks1_ = nullptr, *Rmks2_ = nullptr, *TkCall_ = nullptr;
    QSpinBox* QCount_ = nullptr;
    QSpinBox* Spin_[9] = {};
    QSpinBox* Keta_[8] = {};
    QSpinBox *Spin01_ = nullptr, *Spin02_ = nullptr, *Spin03_ = nullptr;
    QComboBox* Combo1_ = nullptr;
    QLabel* GlLabel_ = nullptr;
    QLabel* ClockGroup_ = nullptr;
    QTimer* clockTimer_ = nullptr;
    QTableWidget *FreqBx_ = nullptr, *UrGrid1_ = nullptr;
    QListWidget *ListBox1_ = nullptr, *ListBox2_ = nullptr;
    QKeySequenceEdit *HotKey1_ = nullptr, *HotKey2_ = nullptr;
    QPushButton *fontButton_ = nullptr, *selColour_ = nullptr, *historyColour_ = nullptr, *altColour_ = nullptr;
    std::vector<std::string> positions_;
    std::array<std::int16_t, kShortCuts> shortCuts_{};
    GridColors colours_{};
    std::int32_t selCl_ = 0, historyCl_ = 0, altCl_ = 0;
    bool coloursChanged_ = false, shortcutsChanged_ = false, fontChosen_ = false, choosingFolder_ = false;
    QFont font_;
    std::int32_t fontColour_ = 0;
};

} // namespace nubrix
