#pragma once
// The options dialog of the Wkd/Cfm area lists: bands, class, modes, dates,
// QSL filters and the output; its three buttons open the list window.
#include "awards/AreaListRules.h"

#include <QDialog>
#include <QFont>
#include <array>
#include <memory>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPrinter;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace nubrix {

class IniAccess;
struct LogBlock;

// How a finished list is handed on.
struct AreaListOutput {
    int IsPrint = 2; // 1 print, 2 file, 4 spreadsheet
    bool OutputAfter = true; // "表示後出力する"
    QString OutName;
    int Lmgn = 0, Tmgn = 0; // tenths of a millimetre
    QFont Font;
    int FontColor = 0; // stored colour
    QPrinter* Printer = nullptr;
};

// The work index of the locator lists built again into the block's WorkIdx
// slot and opened; the engine's result (0 = built and open).
int RebuildAreaWorkIndex(LogBlock& log);
// The same with the hourglass and the outcome said (the index path as the
// caption); true when built.
bool RebuildWorkIndexSaid(LogBlock& log);

class AreaListOptions : public QDialog {
    Q_OBJECT
public:
    AreaListOptions(LogBlock& log, IniAccess& mainIni, QWidget* parent = nullptr);
    ~AreaListOptions() override;

    // Loads the options, fills the mode list, to-date today; opens the work
    // index (built when it cannot be opened).
    void FormShow();
    // Stores every option and closes the work index.
    bool FormCloseQuery();
    // The options as the list wants them.
    AreaListRequest Request() const;
    AreaListOutput Output() const;
    // The list of kind (Tag 0-2) in the list window, modally.
    void ListClick(int kind);
    // "&G･Lｲﾝﾃﾞｯｸｽ"; true when the index was built.
    bool GlIndexClick();
    void ClassClick();
    void OutputClick();
    void AllClick();
    void FontClick();
    void PrinterClick();
    void OutNameClick();

    std::array<QCheckBox*, 17> FrBox{};
    QPushButton* AllBtn = nullptr;
    std::array<QRadioButton*, 10> mButton{};
    QListWidget* ModeList = nullptr;
    QLineEdit* DateEd1 = nullptr; // from
    QLineEdit* DateEd2 = nullptr; // to
    std::array<QLineEdit*, 6> Qsl{}; // Qsl1-Qsl6
    std::array<QRadioButton*, 3> OutBtn{}; // print, file, spreadsheet
    QCheckBox* OutAfterChk = nullptr;
    QCheckBox* LandscapeChk = nullptr;
    QCheckBox* VanishedChk = nullptr;
    QCheckBox* SpecialWardChk = nullptr;
    QLineEdit* OutNameEd = nullptr;
    QPushButton* OutNameBtn = nullptr;
    QSpinBox* LmgnEd = nullptr;
    QSpinBox* TmgnEd = nullptr;
    QPushButton* FontBtn = nullptr;
    QPushButton* PrinterBtn = nullptr;
    QPushButton* GlIndexBtn = nullptr;
    std::array<QPushButton*, 3> ListBtn{};
    QFont PrintFont;
    int FontColor = 0;
    std::unique_ptr<QPrinter> Printer;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;
    void showEvent(QShowEvent* event) override;

private:
    LogBlock& log_;
    IniAccess& ini_;
    bool shown_ = false;
};

// Runs the options dialog on the program's log (the menu's KW2).
void ShowAreaListOptions();

} // namespace nubrix
