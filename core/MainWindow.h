#pragma once
// The main window: start-up, menus, status bar and shutdown of the program.
#include "core/EnvSettings.h"
#include "core/SettingsStore.h"
#include "engine/LogRecords.h"
#include "ft8/Ft8Host.h" // FT8
#include "platform/Locks.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <string>

class QAbstractItemView;
class QAction;
class QLabel;
class QMenu;
class QPainter;
class QProgressBar;
class QRect;
class QTimer;

namespace nubrix {

class AboutBox;
class InputWindow;
struct CopyDataCommand;
class CopyDataServer;
class LicenceLookup;
// FT8
class Ft8Window;
class ViewerGrid;
class LogGridModel;

// A stored window placement "left,top,width,height,flag".
struct WindowPlacement {
    int Left = 0, Top = 0, Width = 400, Height = 400;
    int Flag = 0;
};

// The open log, passed to every engine call.
extern LogBlock LOG;
// Set by FormCreate when the start fails; the program block then ends.
extern unsigned char StartFailed;
// The backup folder made by EnsureBackupFolder.
extern QString BackupFolder;
// 1, or 0 with the switch -F; the saver copies it into LOG.AppendFlags.
extern std::uint16_t SaveAppendFlag;
// 1 while the QSO data is being saved, changed or reopened.
extern unsigned char LogBusy;
// 1 while a data tool (import, width change, bulk replace, restore) holds the QSO file.
extern unsigned char ToolBusy;

// The start's view of its surroundings: the program's own path (beside it
// the settings file and the help folder) and the arguments after it.
struct StartOptions {
    QString ProgramPath;
    QStringList Arguments;
    // The current process's values.
    static StartOptions FromApplication();
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(StartOptions options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The engine's version as the start checks it; tests put in another.
    static int (*EngineVersion)();
    // The automatic exit backup (mode 2), run by FormDestroy when the log
    // holds more than 4 records; maintenance/ sets it at start-up.
    static std::function<void()> ExitBackup;

    void FormCreate();
    void FormShow();
    void FormActivate();
    void Timer1Timer();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    // The end of the session: running transfers stop, open boxes close and
    // the window closes as soon as nothing holds it.
    void WMQueryEndSession();
    void EnsureBackupFolder();
    // The open dialog for a log file; empty when cancelled.
    QString OpenDBS(const QString& folder);

    // Status bar: date, time, free space, last update, counts, shared, own entry.
    void UpdateStatusBar();
    bool StatusSinglePanel() const { return singlePanel_; }
    QString StatusPanelText(int n) const;
    // Panel texts: free space of the data's drive, and the record counts
    // (with today's and those since the base count when base is 1 or more).
    static QString DiskSpaceText(long long freeBytes);
    static QString RecordCountText(int records, int today, int base);
    // Records from the newest backwards while their date (UTC ones turned
    // to local time first) is today.
    static int CountTodaysRecords(LogBlock& block, int year, int month, int day);
    // Fills OwnUserEntry and enables the nQSL/User column item while list U is open.
    void LookupOwnUserEntry();
    // The tooltip pause and display time of Config/Hint1 and Hint2.
    void ApplyHintTiming();

    // State read by other windows.
    NamedLock StartLock; // the per-data lock
    // The per-data lock's name for a program and a log.
    static std::string DataLockFor(const QString& programPath, const QString& dataPath);
    bool LockRefused = false; // another copy held a lock; the start ended silently
    unsigned HelpCookie = 0;
    unsigned char StartedWithCtrl = 0, Started = 0, DataPathFromCmdLine = 0, ClosingAccepted = 0, ExitRequested = 0;
    std::array<int, 4> Placement{}; // left, top, width, height in normal state
    int PlacementState = 0; // 2 = maximised
    unsigned char ViewerDescending = 0;
    std::int32_t AutoOpenFlags = 0;
    std::array<UserListHandle, 3> UserLists{};
    std::string OwnUserEntry;
    int ActiveInputNo = 0;
    // 1..14 point at the current record's items; 15..31 the viewer's column
    // titles, 32/33 the newest record's date and time, 34 the Wkd/Cfm filter.
    std::array<const char*, 35> TextTable{};
    QStringList MemberList;
    std::unique_ptr<SettingsStore> MainIni, InputIni;
    std::unique_ptr<SettingsStoreAccess> MainAccess;
    // Viewer column widths (columns 1 .. count-1) kept for the grid.
    int ViewerColumnCount = 16;
    std::vector<int> ViewerColumnWidths;
    int HintPause = 500, HintHidePause = 3000;
    QString MainSettingsFile;
    QString DataPath; // as the start chose it
    bool LogOpen() const { return logOpen_; }
    const StartOptions& Options() const { return options_; }
    QTimer* Timer1 = nullptr;
    int Timer1Tag = 0;

    void LoadMemberList();

    // Awards: the master viewer, the Wkd/Cfm tally, the band matrix and the
    // area-code entry live in awards/, which sets these hooks at start-up;
    // each does nothing until it is set.
    static inline std::function<void()> KM3Click; // master data viewer
    static inline std::function<void()> WkdCfmClick; // KW1: the Wkd/Cfm tally
    static inline std::function<void()> BM2Click; // BM2 / BM1: band matrix of the selected record
    static inline std::function<void()> ReleaseMasterViewer; // FormClose
    static inline std::function<void()> CreateBandMatrix; // FormCreate, when KSet30 is on
    static inline std::function<void()> CreateAreaCodeEntry; // program block, after LineInputDialog
    static inline std::function<void()> ReleaseAreaCodeEntry; // program block, before the main window goes
    // Search: the compound search and the result list live in search/, which
    // sets these at start-up.
    static inline std::function<void()> KF1Click; // "複合条件検索"
    // QSL card printing (qsl/ sets it): KQ1 (true) from the menu, KQ12
    // (false) with the definition list focused.
    static inline std::function<void(bool fromMenu)> KQ1Click;
    // Substring searches by menu tag (0 callsign KK3, 1 name KA1, 2 QTH KQ2,
    // 3 Remarks KR3) and the QSL received marks by callsign (10, KM4).
    static inline std::function<void(int)> KK3Click;
    // The same searches without a menu entry (kinds 0-3): the record chosen
    // with Enter in the list, 0 when none; also left in SelectedRecordNo.
    static inline std::function<int(int)> PickBySubstring;
    // QSL lists by menu tag: 1 received/issued state (KQ4), 2 not received
    // (KQ3), 4 not received in callsign order (KQ5).
    static inline std::function<void(int)> KQ3Click;
    // Lookup: the previous-QSO list lives in lookup/, which sets these at
    // start-up. StartPrevQsoSearch -> QSOs found; ClosePrevQsoList(window
    // number) closes the list when it is that window's.
    struct PrevQsoRequest {
        int Window = 0; // InputWindows slot
        std::string Key; // padded to 20
        std::string Title; // the list's caption (CP932)
        bool FocusList = false, OneWay = false;
    };
    static inline std::function<int(const PrevQsoRequest&)> StartPrevQsoSearch;
    static inline std::function<void(int)> ClosePrevQsoList;
    // Called once at idle after the first activation: the list made and
    // painted aside, so that the first lookup pays no first-use costs.
    static inline std::function<void()> PreparePrevQsoList;
    // Windows the list reaches, each doing nothing until set: the area-code
    // entry's DX-entity display (input window number; set by awards/), the
    // watch-data lines (oldest first), the text memo n (0 call, 1 area code)
    // of a key, automatic or not (true = a memo was read; set by lookup/)
    // and, until its window is built, the QSL image viewer (two file
    // patterns, flags).
    static inline std::function<void(int)> FindDxEntity;
    static inline std::function<std::vector<std::string>()> WatchLines;
    static inline std::function<bool(int, const std::string&, bool)> LoadMemoText;
    static inline std::function<void(const std::string&, const std::string&, int)> ShowQslImages;
    // Whether the list's fill job is still running; empty = none runs. The
    // FT8 link waits on it (and on PrevQsoFillFinished) before saving.
    static inline std::function<bool()> PrevQsoFillRunning;
signals:
    // Each time the previous-QSO list's fill ends.
    void PrevQsoFillFinished();

public:
    // The text followed by "：Wkd/Cfm＝[filter]" while a Wkd/Cfm filter
    // (TextTable entry 34) is set; CP932.
    std::string AppendWkdCfmTitle(const std::string& text) const
    {
        const std::string filter = TextTable[34] ? TextTable[34] : "";
        if (filter.find_first_not_of(' ') == std::string::npos)
            return text;
        return text +
            "\x81\x46"
            "Wkd/Cfm"
            "\x81\x81"
            "[" +
            filter + "]";
    }
    // Makes filter the active Wkd/Cfm filter (TextTable entry 34).
    void SetWkdCfmFilter(const std::string& filter)
    {
        WkdCfmFilterText = filter;
        TextTable[34] = WkdCfmFilterText.c_str();
    }
    std::string WkdCfmFilterText;

    // Log grid
    // The log in rows: row 0 titles, row r record r (descending: RecordCount - r + 1).
    ViewerGrid* VwrGrid1 = nullptr;
    LogGridModel* VwrModel = nullptr;
    // The grid row last read into ViewerRowBuffer; -1 makes the next cell read again.
    int ViewerRowCache = -1;
    QsoRecord ViewerRowBuffer{};
    bool MouseInViewer = false;
    // The progress bar of long scans, under the grid while shown.
    QProgressBar* Prog1 = nullptr;
    // Grid rows for the current record count (RecordCount + 1, at least 2).
    void SetViewerRows();
    // The row of a record in the current order.
    int ViewerRowOf(int record) const;
    // Draws one cell in the log's coordinates (row 0 titles).
    void VwrGrid1DrawCell(QPainter& painter, int column, int row, const QRect& rect, bool selected);
    // Sets the grid font on form and grid (when given) and returns the row height.
    int ApplyGridFont(QWidget* form, QAbstractItemView* grid = nullptr);
    // Font and row height of every grid window that exists.
    void ApplyGridFonts();
    // Grids of other windows that take the grid font while they exist.
    void AddFontGrid(QAbstractItemView* grid);
    // After the saver appended record: one row more, selected, and the tally of new data.
    void ShowNewQso(int record);
    // Off around every close and reopen of the log: nothing is read for the grids meanwhile.
    void EnableGridDrawing(bool on);
    bool GridDrawing() const;
    WindowPlacement ReadWindowPlacement(const std::string& section, const std::string& key);
    // Reload of shared data; fromMenu selects the newest record.
    void R21Click(bool fromMenu = true);
    // 0 first record, 1 last record, 2 the jump dialog.
    void KT1Click(int tag);
    // Record number or "yy/mm[/dd]" as the jump dialog takes it; true when a row was selected.
    bool JumpTo(const std::string& text);
    // The grid newest first or oldest first (N25), the selected record kept.
    void N25Click();
    // The e-mail QSL column shown or hidden (nQSL1).
    void nQSL1Click();
    void VwrGrid1KeyPress(const QString& text);
    void VwrGrid1MouseDown(int row, int column);
    void CMMouseEnter();
    void CMMouseLeave();
    void WMMouseWheel(int delta);
    void PMenu1Popup();
    // The selected record read; tags 1-5 hand Remarks2, Remarks1, Code and
    // QTH, Name, the callsign to the active input window, 6 all of them.
    void N23Click(int tag);
    QMenu* PMenu1 = nullptr;
    // The own callsign for the user list (the user-list service's login).
    std::string OwnCallsign();

    // Saving
    // Opens or creates the mirror database and brings it level with the
    // data (TheEnvSettings.MirrorDbf, RigComUse[11]). From the settings dialog
    // its bar shows the copy, else the splash's.
    bool OpenMirrorDatabase(bool fromSettings, QProgressBar* bar = nullptr);
    // The QSO data file copied over the mirror; false when that failed.
    bool CopyToMirrorFile();
    // The received mark of record recordNo mapped through TheEnvSettings.Ins.
    char MappedQslMark(int recordNo);
    // A delete waiting in the edit window is packed before the log closes.
    void PackPendingDelete();
    // The input windows' delete item, QSL keys and pack at close.
    void AttachSaving();

    // Input windows
    // 1 while the edit window is shown modally.
    unsigned char EditWindowModal = 0;
    // The input store seen through IniAccess, for the input windows.
    std::unique_ptr<SettingsStoreAccess> InputAccess;
    // Makes slots 0-6 of InputWindows (the start's show, steps 6-7).
    void CreateInputWindows();
    // Closes and releases the input windows, 6 down to 0.
    void CloseInputWindows();
    void ReleaseInputWindows();
    // The first LOG window holding unsaved data asks whether to end;
    // false when the operator keeps it.
    bool InputWindowsCloseQuery();
    // Shows LOG A-F (index 0-5); the LOG_A..LOG_F and LOG__A..LOG__F items.
    void LOG_AClick(int index);
    // The current record in the edit window, modally when modal.
    void ShowEditWindow(bool modal);
    // Record recordNo of the grid (0: the current record) in the edit
    // window; column 10 goes to the e-mail QSL companion first.
    void VwrGrid1DblClick(int recordNo, int column);
    // Hands a text block to the e-mail QSL companion; false when none took it.
    bool SendToCompanion(const std::string& text);

    // Links
    // Adds and wires the items of the online services (QA1, TH1, KV4; QA3).
    void BuildLinkItems(QMenu* help);
    // The About box; 6 (a downloaded installer was started) closes the main window.
    void KV4Click();
    // Tag 0 the user-list service window, 1 the licence window (Shift held:
    // its start-up bit toggles instead).
    void QA1Click(int tag, bool shift = false);
    // The web site's download page in the browser.
    void TH1Click();
    // The previous-QSO list's lookup while the licence window is open.
    void RefreshLicenceInfo(const std::string& callsign);
    // List U opened again from its current file.
    void ReopenUserListU();
    std::unique_ptr<LinkHost> LinksHost;
    QPointer<LicenceLookup> LicenceWindow;

    // FT8
    // The FT8 link window, created on first use and shown; with Shift the
    // start-up bit (WSJT/Check bit 0) toggles instead.
    void ALL1Click(bool shift = false);
    // Start-up: names and wires ALL1, and shows the window when bit 0 is set.
    void StartFt8Link();
    // Close: the window's settings saved and its socket freed.
    void CloseFt8Link();
    // The FT8 window, while up, follows the station the callsign lookup
    // found (the previous-QSO list hands it over).
    void FollowLookupInFt8Window(const std::string& callsign);
    std::unique_ptr<Ft8Host> Ft8LinkHost;
    QPointer<Ft8Window> Ft8Win;

    // Data and maintenance commands (MainWindowData.cpp)
    // The reopen pattern: the log closed with closeMode, work run, then
    // opened again by open (which returns the engine's result) with the
    // splash text shown. work returning false skips the reopen. A failed
    // reopen closes the main window; false then.
    bool ReopenLog(const QString& splash, int closeMode, const std::function<bool()>& work,
                   const std::function<int()>& open);
    void KO1Click(); // another log
    void KX2Click(); // index rebuild
    void KS2Click(); // date-time sort
    void R1Click(); // bulk delete
    void KT2Click(); // master QTH into QSOs without one
    void N19Click(); // master data as text
    void B1Click(); // install for another callsign
    void N24Click(); // window positions reset at the end of the run
    void KK1Click(); // environment settings
    int EnvPageIndex = 0; // the settings dialog's page last used
    void INSet1Click(); // the active input window's own settings
    // The environment settings after a Save, applied to the open windows:
    // pull-down lists, panel fonts and shortcuts of the input windows, the
    // grid fonts and colour, the log menus, the engine's UTC letter.
    void ApplyEnvironmentSettings();
    // The grid colours being chosen in the settings dialog, before they are stored.
    void PreviewGridColours(const GridColors& colours);
    void KF2Click(); // the File menu opens
    void KV3Click(); // the View menu opens
    void DbsDatClick();
    // The shared-mode warning before commands that do not work shared.
    void SharedModeWarning();
    // Deletes the stored positions when N24 asked for it (FormDestroy).
    void DeleteWindowPositions();
    // The installer's copy mode for another callsign: the installer's path and
    // arguments in, its exit status out (-1: it did not start). The default
    // runs it as a process and waits for it with the events served.
    static inline std::function<int(const QString&, const QStringList&)> RunInstaller;
    // The installer's file name beside the program.
    static inline const char* InstallerName = "nubrix-install";

    // Windows of tools built later; each menu item stays disabled with a
    // tooltip until its hook is set.
    static inline std::function<bool(int)> ShowBackupWindow; // mode 1 backup, 4 zip, 3 copy, 0 restore
    static inline std::function<void()> ShowImportWindow;
    // At the start, once the log is open: what a cut tool run left beside its files goes.
    static inline std::function<void()> RemoveToolLeftovers;
    static inline std::function<void()> ShowBulkReplaceWindow;
    static inline std::function<void()> ShowFieldWidthWindow;
    static inline std::function<void()> ShowDataChecker;
    static inline std::function<void()> ShowMasterEditor;
    static inline std::function<void()> ShowCqMachine;
    static inline std::function<void()> OpenQslImageViewer; // its open dialog, then the viewer
    // The text memos: made at the first show (the options decide which)
    // and released at the end; whether memo window n (0 call, 1 area code)
    // exists or is shown, and showing it for a key.
    static inline std::function<void()> CreateTextMemos, ReleaseTextMemos;
    static inline std::function<bool(int)> TextMemoExists, TextMemoShown;
    static inline std::function<void(int, const std::string&)> ShowTextMemo;
    static inline std::function<void()> ShowWatchData;
    // The user-list viewer for list n; the callsign it hands back (CP932) or empty.
    static inline std::function<std::string(int)> ShowUserListViewer;
    static inline std::function<void()> ShowAreaList;
    static inline std::function<void()> ShowCallAreaCounts;
    // The environment settings dialog on a page; the page it closed on.
    static inline std::function<int(int)> ShowEnvSettingsDialog;
    // The per-window settings dialog for input window n (InputWindows slot);
    // the input windows' "入力環境設定(&K)..." and INSet1 call it.
    static inline std::function<void(int)> ShowInputSettingsDialog;
    // The area-code entry's list for an area digit or prefix letter; the code
    // chosen there (CP932) or empty.
    static inline std::function<std::string(char)> ShowAreaCodeList;
    // Enables the items of hooks that are set, with a tooltip on the others.
    void UpdateHookItems();

    // Searches (MainWindowSearch.cpp)
    std::string SearchText; // the last search text from the main window (CP932)
    int SelectedRecordNo = 0;
    void KC1Click(); // by callsign
    // The callsign search run for another window with its text: the newest
    // record of that callsign in the edit window, modally.
    void SearchCallsign(const std::string& text);
    void KJ1Click(); // by area code
    void KR2Click(); // by record number
    void V1Click(); // a text in any item, from the newest
    void S2Click(); // the same, towards older
    void P1Click(); // towards newer
    // The item 1..14 of record recordNo holding SearchText; -1 none, 100 unreadable.
    int FindTextInRecord(int recordNo);
    // A record found by a search into the edit window.
    void ShowFoundRecord(int recordNo, int source, const std::string& severalKey, bool modal);

    // Lists and links (MainWindowLists.cpp)
    void UV0Click(int n, bool fromMenu = true); // open or close user list n
    // List n from file: its old index removed, opened, remembered; true when open.
    bool OpenUserList(int n, const QString& file);
    // The active input window (LOG A when none is), its callsign and code.
    InputWindow* ActiveInputWindow() const;
    std::string ActiveCallsign() const;
    std::string ActiveCode() const;
    void KU0Click(int n); // the user-list viewer of list n
    void DK1Click(); // dupe check of the selected record's callsign
    void A2Click(); // the next input window
    void KD1Click(int tag); // arrange: 0 cascaded, 1 stacked
    void N21Click(); // counts from the selected record on
    void H1Click(int tag, bool shift = false); // links H0-H19, QRZ1 (20), AprsA1 (21)
    // The URL of link tag 20 or 21 for a callsign or locator.
    static QString LookupSiteUrl(const std::string& callsign);
    static QString AprsMapUrl(const std::string& locator);

    // The command interface for other programs (MainWindowCopyData.cpp)
    // Runs one command; the result, and a reply sent through reply when the
    // command answers.
    struct CopyDataReply {
        std::string ToClass; // the class the reply goes to; empty: the sender
        std::uint32_t Word = 0;
        std::string Text; // with its NUL
        std::uint64_t Handle = 0;
        bool Sent = false;
    };
    std::uint64_t WMCopyData(std::uint32_t word, const std::string& data, std::uint64_t sender, CopyDataReply& reply);
    // cdSetFields and cdFillEditWindow: a QSO text into window w.
    void applyListText(InputWindow& w, const CopyDataCommand& c, const std::string& text);
    // The area-code entry's hold flag (command 30); nothing until set.
    static inline std::function<void(bool)> SetAreaCodeEntryHold;
    // Starts the socket of this log's data folder.
    void StartCommandServer();
    CopyDataServer* CommandServer = nullptr;
    // Handles the interface gives the windows it acts on.
    static std::uint64_t HandleOfWindow(int windowNo) { return 0x1000u + std::uint64_t(windowNo); }
    static inline std::uint64_t MainHandle = 0x0FFFu;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void endSession();
    void buildMenus();
    void buildPopupCommands();
    void buildStatusBar();
    QAction* addItem(QMenu* menu, const char* name, const QString& text);
    void parseCommandLine();
    bool openLog();
    bool lockData(const QString& dataPath);
    void readPlacement();
    std::string placementText() const;
    void failStart();
    // Log grid
    void buildGrid();
    std::vector<QPointer<QAbstractItemView>> fontGrids_;
    void openUserLists();
    void setSinglePanel(bool on);
    void refreshClock(bool force);

    StartOptions options_;
    bool logOpen_ = false;
    bool destroyed_ = false;
    bool startFailed_ = false;
    bool singlePanel_ = true;
    bool useRegistry_ = false;
    QLabel* GridFontLabel = nullptr;
    QLabel* singleLabel_ = nullptr;
    std::array<QLabel*, 7> panels_{};
    std::array<std::string, 35> texts_;
    std::string lastDate_, lastTime_;
};

// The main window while it exists.
extern MainWindow* TheMainWindow;

} // namespace nubrix
