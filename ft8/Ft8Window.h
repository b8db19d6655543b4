#pragma once
// Ft8Window: the FT8 link window. Follows the decode file WSJT-X or JTDX
// writes, shows its newest 900 lines with each station's Before and user
// marks, hands a station to the input window, and answers a double-click
// with a UDP Reply that makes the decoder call it.
#include "ft8/Ft8Host.h"
#include "ft8/WsjtxLink.h"
#include "ft8/Ft8Rules.h"

#include <QColor>
#include <QMainWindow>
#include <QStringList>

#include <array>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class QAction;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QCheckBox;
class QPushButton;
class QLabel;
class QTableView;
class QTimer;

namespace nubrix {

class Ft8GridModel;

// The items of a row text: time, report, message, Before, user marks.
std::vector<std::string> SplitFt8Row(const std::string& row);
// A 0x00BBGGRR setting as a colour.
QColor ToQColor(unsigned bgr);

class Ft8Window : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kRows = 900;
    enum CheckBits {
        ShowAtStart = 0x0001,
        KeepSelected = 0x0002,
        NoDuplicates = 0x0004,
        TransferResults = 0x0008,
        FreqNone = 0x0010,
        FreqAllDigits = 0x0020,
        SaveAsking = 0x0040,
        TimeOff = 0x0100,
        SaveAtOnce = 0x0200,
        NoRowNumbers = 0x0080,
        StationThree = 0x0400,
        UdpOff = 0x0800,
        Descending = 0x1000,
    };

    explicit Ft8Window(Ft8Host& host, QWidget* parent = nullptr);
    ~Ft8Window() override;

    QTableView* FtGrid1 = nullptr;
    QTimer* Timer1 = nullptr;
    QLabel* Panel1 = nullptr; // "paused"
    QCheckBox* TimeChk = nullptr;
    QPushButton* Speed2 = nullptr; // clock correction, enabled by TimeChk
    QAction *N1 = nullptr, *N4 = nullptr, *BandN1 = nullptr, *FreQ1 = nullptr;
    QAction *CQ3 = nullptr, *P3 = nullptr, *Top1 = nullptr, *Bottom1 = nullptr, *Reload1 = nullptr;
    Ft8UdpLink* Udp = nullptr;
    // Settings panel.
    QAction* Link1 = nullptr; // F6 shows Group1
    QGroupBox* Group1 = nullptr;
    std::array<QCheckBox*, 11> Checks{}; // Check1..Check10 by number; 4 and 5 are the combos
    QComboBox *Combo1 = nullptr, *Combo2 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr,
              *Edit7 = nullptr;
    QPushButton *BitBtn1 = nullptr, *ColourBtn = nullptr;
    QMenu* ColourMenu = nullptr;
    std::array<QAction*, 6> ColourItems{}; // CQ1, CQ2, N2, N7, N8, N10
    QStringList RecentFiles; // Txt0..Txt9
    // File menu and search panel.
    QAction *ALL2 = nullptr, *ALL3 = nullptr, *ALLBUN = nullptr, *Find1 = nullptr, *GridLoc1 = nullptr;
    std::array<QAction*, 10> FF{};
    std::array<QAction*, 5> ForcedItems{}; // newest .. four before
    QGroupBox* Group2 = nullptr;
    QLineEdit* FindEdit = nullptr;
    QPushButton *FindUp = nullptr, *FindDown = nullptr, *FindClear = nullptr, *FindBack = nullptr;
    int Polling = 6;

    // Window state, as settings and toggles leave it.
    QString AllTxtPath;
    std::string ModeFilter = "FT8,FT4";
    std::string MyCall, Station1 = "Check", Station2 = "Check", Call3;
    int Check = 204;
    int BandState = 0, Band = 16;
    int FreqFilter = 0;
    bool CqOnly = false, PortableOnly = false;
    int FirstRecord = 1, BeforeMax = 5;
    std::array<unsigned, 6> Colours{};
    std::string WsjtClass = "Qt5152QWindowIcon", JtdxClass = "Qt5151QWindowIcon";
    QString UdpHost = "127.0.0.1";
    int UdpPort = 2237;
    // Row texts, oldest first, always kRows of them.
    std::vector<std::string> Rows;

    void FormShow();
    bool FormCloseQuery();
    void Timer1Timer();
    // Rows as the Part counts them: 1 = the first grid row.
    int SelectedRow() const;
    void SelectRow(int row);
    // The row text at a grid row, whatever the order.
    const std::string& RowAt(int row) const;
    void FtGrid1KeyPress(int key);
    void FtGrid1DblClick();
    void N1Click(bool second, bool shift);
    void BandN1Click();
    void FreQ1Click();
    void ToggleCq();
    void TogglePortable();
    void GoFirst();
    void GoLast();
    void OpenDecodeFile(const QString& path);
    // wsjtx.log: n = 10 transfers the oldest complete line not yet taken
    // (the first look only notes where the log ends); 0..4 the newest or
    // an earlier line again. True when a QSO went to the input window.
    bool TransferWsjtxLogQso(int n);
    QString WsjtxLogPath() const;
    // The monthly split of the decode file, asked and reported.
    void ALLBUNClick();
    // Sets the computer's clock from the selected decode's time offset.
    void Speed2Click();
    // The open dialog for a decode file; tests answer it.
    std::function<QString(const QString& title, const QString& folder)> PickDecodeFile;
    // Opens WSJT-X's (false) or JTDX's (true) decode file through the dialog.
    void ALL2Click(bool jtdx);
    // A recent file followed; with Shift taken off the list.
    void FFClick(int i, bool shift);
    void UpdateRecentMenu();
    // Search panel: shown with the timer stopped, hidden with it restarted.
    void ShowGroup2();
    void HideGroup2();
    // Searches the messages towards older (up) or newer rows as the grid
    // shows them; false when nothing more is found.
    bool FindMessage(bool up);
    void ForcedTransfer(int n);
    // Settings panel: controls from the window state, and OK.
    void ShowGroup1();
    void BitBtn1Click();
    // A colour item: the colour dialog sets CQB4n; with Shift all six return to their defaults.
    void ColourClick(int n, bool shift);
    // The colour dialog; tests answer it.
    std::function<QColor(const QColor&)> PickColour;
    // The previous-QSO list hands over the callsign it looked up while this
    // window is visible; nothing is done with it yet.
    void SetLookupCallsign(const std::string& callsign);
    // The local wall-clock time (a Qt::UTC QDateTime); tests set it.
    std::function<QDateTime()> LocalNow;
    // The clock's setter, shared by every window; it refuses until the
    // program installs one that can (app/), so no test moves the clock.
    static inline std::function<bool(const QDateTime&)> SetLocalTime = [](const QDateTime&) { return false; };
    // The clock the split takes the current month from; tests set it.
    std::function<QDateTime()> UtcNow = [] { return QDateTime::currentDateTimeUtc(); };

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void LoadSettings();
    void SaveSettings();
    void Reread();
    void ApplyUdp();
    void LoadColours();
    std::string SelectedCall() const;
    std::string BeforeOf(const std::string& key);

    Ft8Host& host_;
    Ft8GridModel* model_ = nullptr;
    qint64 lastSize_ = 0;
    bool logSeen_ = false; // wsjtx.log looked at once
    qint64 logDone_ = 0; // its bytes already transferred or noted
    bool busy_ = false;
    int lastHit_ = -1; // list index of the last search hit
    // Before texts by key, valid while the log's stamp and the Before
    // settings stay as recorded.
    std::unordered_map<std::string, std::string> beforeCache_;
    std::string beforeStamp_;
};

} // namespace nubrix
