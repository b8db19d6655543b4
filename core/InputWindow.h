#pragma once
// The QSO input window: LOG A-F (indexes 0-5), the window that shows and
// edits a stored record (6) and the compound search's condition form (7).
// Its rules without widgets live in InputWindowKeys, InputWindowLayout and
// InputWindowSettings; saving is in InputWindowSave.
#include "core/EnvSettings.h"
#include "core/InputWindowLayout.h"
#include "core/InputWindowSave.h"
#include "core/InputWindowSettings.h"
#include "core/LookupRules.h"
#include "rig/RigTarget.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QLineEdit;
class QFont;
class QCheckBox;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTimer;
class QToolButton;

namespace nubrix {

class ByteLimitedEdit;
struct QsoRecord;
struct EditState;
class InputWindow;

// A stored colour as Qt draws it; with the top bit set it names a system
// colour (5 the background of edits, 8 their text, 15 button faces).
QColor StoredColour(std::int32_t stored);

inline constexpr int kInputWindowCount = 8;
inline constexpr int kLogWindows = 6; // LOG A-F
inline constexpr int kEditWindowNo = 6;
inline constexpr int kConditionFormNo = 7;

// Slots 0-6 are made at start-up (empty where the window is not enabled);
// slot 7 by the compound search.
extern std::array<InputWindow*, kInputWindowCount> InputWindows;
// 1 while the edit window is active.
extern unsigned char EditWindowActive;

class InputWindow : public QWidget, public RigTarget {
    Q_OBJECT
public:
    // tag: the slot in InputWindows. input: the input store (the window's
    // own section); main: the main store (call and QTH history).
    InputWindow(int tag, IniAccess& input, IniAccess& main, QWidget* parent = nullptr);
    ~InputWindow() override;

    const int Tag;
    // "A_NUBRIX" with 'A' + index as its first letter.
    static std::string SectionName(int index);
    std::string Section() const { return SectionName(Tag); }
    bool IsLogWindow() const { return Tag < kLogWindows; }

    // ---- controls (objectNames as the fields)
    std::array<ByteLimitedEdit*, 15> Items{}; // 1..14 in item order
    ByteLimitedEdit *CallsEd = nullptr, *DateEd = nullptr, *TimeEd = nullptr, *HisEd = nullptr, *MyEd = nullptr,
                    *FreqEd = nullptr, *ModeEd = nullptr, *CodeEd = nullptr, *GlEd = nullptr, *QslEd = nullptr,
                    *NameEd = nullptr, *QthEd = nullptr, *Rmk1Ed = nullptr, *Rmk2Ed = nullptr;
    std::array<QPushButton*, 17> Qbtn{}; // 1..16
    QPushButton* SaveBtn = nullptr;
    QCheckBox *DxChk = nullptr, *CQchk = nullptr, *Check1 = nullptr, *Check2 = nullptr, *Check3 = nullptr;
    QListWidget *CallBox = nullptr, *FreqBox = nullptr, *ModeBox = nullptr, *RmksBox = nullptr;
    QLabel *Panel0 = nullptr, *Panel1 = nullptr, *Panel2 = nullptr;
    QToolButton *Speed1 = nullptr, *Speed2 = nullptr;
    QLabel* Image1 = nullptr;
    QWidget* Paint1 = nullptr;
    std::vector<QPixmap> ImgList1; // 28 x 28 bearing arrows
    QLabel *FirstLbl = nullptr, *IchiLbl = nullptr, *Inslbl = nullptr;
    QProgressBar* ProgBar = nullptr;
    QScrollBar* ScrBar1 = nullptr;
    QFrame* Bevel1 = nullptr;
    QTimer *Timer1 = nullptr, *Timer2 = nullptr;
    QMenu *PopMenu = nullptr, *PopMenu2 = nullptr, *Popup2 = nullptr;
    QAction* Item(const char* name) const;

    // ---- per-window state
    int WindowNo = 0;
    bool Initialised = false;
    int FocusItem = 1;
    std::array<bool, 16> Overwrite{}; // 1..15
    std::array<QString, 15> EnterText, UndoText;
    int CallEdits = 0;
    int BaseHeight = 0, PanelCount = 0;
    bool WatchMode = false;
    bool DeletePending = false;
    int EditRecordNo = 0;
    int EditSource = 24;
    bool LoadedFromList = false;
    // Edit window: false while no record could be read; no save then.
    bool RecordLoaded = false;
    // Edit window: the record whose texts are on screen (0 none).
    int ShownRecordNo = 0;
    int TimeZoneRule = 1;
    int ClearTag = 0; // the clear button's Tag: 10 right after a save
    bool SkipNextClear = false;
    bool QslMarkPending = false;
    // From the window's section.
    std::array<bool, 16> EnterStops{};
    std::array<bool, 5> ImeOpen{};
    std::array<bool, 2> KeepRemarks{};
    std::array<bool, 10> ListOptions{};
    int LookupOrder = 0;
    std::int32_t HighlightColour = 255;
    QString RigMemo;
    // The COM number of a PTT setting other than the one keying port (its
    // PTT item stays disabled), else 0.
    int RefusedPttPort = 0;
    // Idle, FreqChanged, RigCode, RigFlags, TransverterOffset and
    // PollInterval are the rig link's view of the window (RigTarget).
    QString Title; // the caption without lookup notes
    InputWindowSettings Settings; // as last read from the section
    InputLayout LayoutResult; // as last laid out
    // The info panels' hit lists (0 scratch, 1 and 2 the text-data lists).
    std::array<std::vector<std::string>, 3> PanelLists;
    // The call and QTH histories were read from the main store (or handed
    // over by another window) in this run.
    bool HistoryLoaded = false;
    // Set by tests and the main window's close: the program is ending.
    bool ProgramClosing = false;
    bool ClosingAccepted() const;

    // ---- handlers
    void FormCreate();
    void FormShow();
    // sender null: a call that is not an activation.
    void FormActivate(QObject* sender);
    void WMNCActivate(bool active);
    void WMMove();
    bool FormCloseQuery();
    void TextEnter(int item);
    // byTab: the item was left with Tab.
    void TextExit(int item, bool byTab = false);
    // Key handlers: true when the key was consumed.
    bool InputKeyDown(int item, QKeyEvent* key);
    bool InputKeyPress(int item, QKeyEvent* key);
    bool DateKeyPress(QKeyEvent* key);
    bool TimeKeyPress(QKeyEvent* key);
    void AdvanceField(bool skip);
    void FillDateTime(int mode);
    void ModeEdChange();
    void ClrBtnClick(QObject* sender);
    SaveResult SaveBtnClick(QObject* sender);
    void StoreRecordFlags(QsoRecord& record) const;
    // The 14 items and the flags from a record (trailing blanks cut).
    void LoadFromRecord(const QsoRecord& record);
    // Edit window: reads EditRecordNo; on failure empties the items.
    // refill: the items and check boxes from the record read.
    bool ReadEditRecord(bool refill = true);
    void FocusItemAt(int item, int caret);
    // The field action of an item's button or Down key; second = its
    // second form (Shift).
    void FieldButtonAction(int item, bool second);
    void QBtnClick(int item);
    // A second press of Clear soon after the first restores the entry the
    // clear took away.
    void Qbtn15MouseDown();
    // The selected entry of a pull-down list into its item.
    void ListBoxPick(QListWidget* list);
    void NextBtnClick();
    // The next (step 1) or previous (-1) enabled LOG window comes forward.
    void SwitchLogWindow(int step);
    void ClearInfoPanels();
    // Settings of the window's section applied to the window.
    void LoadInputWindowSettings();
    void LayoutInputWindow();
    void LoadPullDownLists();
    void ApplyInputShortcuts();
    void SetInputPanelFonts();
    // Call history (main store section CallBox) and QTH history (QTHhis).
    void LoadHistories();
    // The call history into every other enabled LOG window.
    void CopyCallHistory();
    // Edit byte limits: the record's field widths.
    void ApplyByteLimits();
    void SetInsertMode(int item, bool insert);
    std::uint32_t XYFlags() const;

    // ---- lookup, clock and rig
    // The callsign lookup; true when it turned into the partial search.
    bool LookUpCallsign(bool fromEnter);
    void UpdateQthHistoryMenu(const std::string& code, const std::string& qth);
    // The clock window beside the input window.
    void AttachClock(bool show);
    // Rig polling at Timer2's tick.
    void PollRig();
    void SetFreqEdText(const std::string& text) override;
    void SetModeEdText(const std::string& text) override;

    // Rig link (core/InputWindowRig.cpp): the rig items, joined by the rig
    // window when it opens its ports.
    void AttachRigLink();
    void RigFRClick();
    void GetRigsClick();
    void VFOcClick();
    void PTT1Click();
    std::string LastRigModeSent; // the mode last sent with a frequency

    // Commands (core/InputWindowCommands.cpp)
    // The window menu's items wired to their commands, once.
    void AttachCommands();
    // Items reached through hooks: enabled when their hook is set, else a tooltip.
    void UpdateHookItems();
    // Area-code entry of a class (Tag 5 DX, 0-4 city .. village).
    void Code0Click(int classTag);
    // The code's follow-ups after a pick: band/mode status, area-code memo.
    void AfterAreaCodePick();
    void Pop2Click(); // PopMenu2 beside the window
    void Set1Click(); // the window's own settings
    void KC1Click(); // the 14 items to the clipboard
    // Paste of a whole entry: tag 0 every item, 1 only empty items 1, 8, 9, 11-14.
    void KZC1Click(int tag);
    void V1Click(); // Code and QTH from the newest record
    void QRZ2Click();
    void BM7Click();
    void CallMemoClick(); // KK2 in LOG windows
    // QTH search of the code: mode 0-7 (as is, band, mode, both; cities and
    // counties 0-3, wards, towns and villages 4-7).
    void Find_Click(int mode);
    // "Rig#" + the Rig/Ant row chosen (row) or "Rig=" + its column 8 at the remark's caret.
    void InsertRigAnt(int item, bool row);
    void Rmk1EdDblClick(int item);
    // An info panel's hit into item (Code, Name, QTH, Remarks1/2); true when set.
    bool Rmk1EdDragDrop(int item, int panel);
    // Edit window: move delta records along EditSource, wrapping at the ends.
    void ScrBar1Scroll(int delta);
    bool IgnoreNextScroll = false;
    // The user-list hits behind each info panel, as ShowUserListHit found them.
    std::array<std::vector<UserHit>, 3> PanelHits;
    // Seams of the commands, set by the modules of those windows.
    static inline std::function<int(const std::string& start, int kind, std::string& inout,
                                    const std::string& digit, int mode)>
        InputJccCode; // the area-code entry (awards/)
    // The Rig/Ant table's chosen row and its column 8; row -1 when none was chosen (qsl/).
    static inline std::function<std::pair<int, std::string>()> ChooseRigAntRow;

    // Lookup
    // Enter's lookup as a dupe check: the previous-QSO list takes the focus.
    void Dup1Click();
    // Hit at position of user list n (0 U, 1 V, 2 W) into its panel and the empty items.
    void ShowUserListHit(int n, int position, UserListHandle& handle);
    // Next hit of text-data list 1 / 2 in its panel.
    void Speed1Click();
    void Speed2Click();
    // Bearing and distance from home to a master record's position.
    void ShowBearingDistance(const MasterRecord& master);
    // One line of the callsign, Name, Code, QTH and a remarks item into ZezUvar.txt.
    void AppendCallMemoLine(bool useRemarks1);
    // QTH-history entry index (0-4) into Code and QTH.
    void QT0Click(int index);
    // The first-QSO warnings in turn.
    void Timer1Timer();
    // Wires the lookup's controls, once.
    void AttachLookup();
    // Bumped by every lookup and clear: an older lookup stops at its next pump.
    unsigned LookupGeneration = 0;
    // The shown hit (1-based) of text-data lists 1 and 2; their marks.
    std::array<int, 3> HitIndex{};
    std::array<std::vector<char>, 3> HitMarks;
    // Sector (0-35) of the bearing arrow; -1 none.
    int BearingStep = -1;
    // The folder of ZezUvar.txt (the program's); tests set another.
    static QString ProgramFolder;
    int WarningTag = 0; // Panel0's warning, 0-2
    bool DupeCheck = false; // the list takes the focus after its fill
    std::array<std::string, 3> HitPrefix; // list title + "："
    // Windows of other modules: the partial search (the Call edit, key,
    // mode) and the band matrix of a code; nothing until they are set.
    static inline std::function<void(QLineEdit&, const std::string&, int)> SearchPartialCall;
    static inline std::function<void(const std::string&)> ShowBandMatrix;
    // Closes the band matrix when it is shown (awards/).
    static inline std::function<void()> CloseBandMatrix;

signals:
    // The window was closed (hidden) by the operator or a command.
    void Closed();

public:
    // Clock for date/time fills; tests put a fixed one in.
    static std::int64_t (*Now)();

    // Saving
    // How long the shared lock is kept after a write (tests set 0).
    static int SaveHoldMs;
    // The 14 items as the record stores them (CP932).
    QsoItems ItemBytes() const;
    // A save in watch mode: the items as a watch-data entry.
    SaveResult SaveToWatchData();
    // Quick QSL print (KQ1): with a callsign and a whole date, the card of
    // the items through QuickQslPrint (set by qsl/ at start-up); a beep
    // when it printed.
    void KQ1Click();
    static inline std::function<bool(InputWindow&)> QuickQslPrint;
    // Edit window: marks the record deleted; the pack follows at close.
    // LOG windows: the call memo (ShowCallMemo, set by search/).
    void KK2Click();
    static inline std::function<void(InputWindow&)> ShowCallMemo;
    // The QTH search (X1-X8, XX1-XX8, tag 0-7): the area-code QSO list of the
    // window's code through FindQthByCode (set by search/); 12 = no QSO.
    static inline std::function<int(InputWindow&, int)> FindQthByCode;
    // The edit window's index list of its EditSource (set by search/).
    static inline std::function<int(int)> ShowIndexList;
    // Edit window: removes the deleted records and rebuilds the indexes.
    bool PackAtClose();
    // Edit window's scroll bar: QSL-received marks; true when consumed.
    bool ScrBar1KeyDown(QKeyEvent* key);
    // The delete item, the scroll bar's keys and the pack at close, once.
    void AttachSaving();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    int itemOf(QObject* o) const;
    void callsignEnter(Qt::KeyboardModifiers mods);
    void escapeKey(int item);
    QFont FontOf(const StoredFont& f) const;
    static EditState StateOf(const ByteLimitedEdit* e);
    static void applyState(ByteLimitedEdit* e, const EditState& s);

    bool listEvent(QListWidget* list, QEvent* event);
    // The height for the panels shown, kept while a lookup's list seeks run:
    // each change of a window's height repaints it whole into a new buffer,
    // and the pumps between the seeks would paint every step.
    void fitPanelHeight();
    bool holdPanelHeight_ = false;

    bool tabHeld_ = false;
    QElapsedTimer clickClock_;
    // The item buttons' last click, for their double click.
    QElapsedTimer buttonClock_;
    qint64 lastButtonClick_ = -1000000;
    int lastButton_ = 0;
    qint64 lastClearPress_ = -1000000;
    int highlighted_ = 0; // the item whose button is drawn highlighted
    bool checkingDate_ = false;

    IniAccess& input_;
    IniAccess& main_;
};

} // namespace nubrix
