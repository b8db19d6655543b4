#pragma once
// QslPrintWindow: the QSL card print window ("QSLカード印刷") and the host
// of card runs. It keeps the run's state, the print canvas (a printer or a
// PDF file), the preview picture and the QR library, chooses the QSOs
// (QslSelection), steps through them card by card or prints them all, and
// writes the sent marks afterwards.
#include "qsl/QslLang.h"
#include "core/PrintPage.h"
#include "qsl/QslSelection.h"

#include <QDialog>
#include <QPrinter>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

namespace nubrix {

class RigAntTable;
class SettingsStore;
class QslCheckList;

class QslPrintWindow : public QDialog, public QslHost {
    Q_OBJECT
public:
    // ini: the main settings store (section "QSL"); null keeps no settings.
    explicit QslPrintWindow(QWidget* parent = nullptr, SettingsStore* ini = nullptr);
    ~QslPrintWindow() override;

    // The window's state (DefLines, options, variables, counters).
    QslState State_;
    QPrinter Printer;
    // The preview picture Image0.
    ImagePage Image0;

    // Binds the QR library (the program's folder first); the message when missing or old.
    void BindQrCode(const QStringList& dirs = {});
    bool RunQslDefinition(bool print, bool quick);
    int FindDefCommand(std::string_view name, int* line = nullptr) const;
    void ShowDefinitionError(const std::string& text, int line);
    void PreparePreviewImage(int w, int h);
    int TenthMmToDevX(bool onPrinter, int n) const;
    int TenthMmToDevY(bool onPrinter, int n) const;
    // Closes the ADIF file of a run; false when it could not be written.
    bool CloseAdif();

    // QslHost: messages go to the message box unless Quiet; texts are kept.
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override;
    void SetBusy(bool busy) override;
    void SetLandscape(bool landscape) override;
    // The Rig/Ant window (made at start-up); its table is the run's.
    int ChooseRigAntRow(bool choose) override;
    void SetRigWindow(RigAntTable* form11);
    RigAntTable* TheRigAntTable = nullptr;
    bool Quiet = false;
    int QuietAnswer = 1; // what a question answers while Quiet
    // The print canvas, for runs that hold one document over many cards.
    nubrix::PrinterPage& PrinterPage() { return printerPage_; }
    std::vector<std::string> Messages; // CP932, as shown

    // ---- the window
    // Loads the controls from the settings and binds the QR library (once
    // per instance); placed from XY when placed.
    void FormShow(bool placed = true);
    void FormActivate();
    bool FormCloseQuery();
    void Button1Click();
    void Interrupt();
    void Button6Click(int tag);
    void PrintQslCards(bool finishOnly);
    // The card of the QSO in input window items (Call .. Remarks2); true
    // when it printed. editRecordNo: the edit window's record, else 0.
    bool QuickQslPrint(const std::array<std::string, 14>& items, int editRecordNo, std::string* qslText = nullptr);
    void RecordSentMark(int recNo, int index) override;
    bool IsQslStateWanted() override;
    int FilterQslCard(const std::string& filter, int index) override;
    void ShowCurrentQso() override;
    void SetIdleControls(bool idle);
    void AddDefinitionToHistory(const QString& path);
    void Button4Click();
    void QslC3Click(QCheckBox* box);
    void JarlDatClick();
    void Timer1Timer();
    // Writes the registered marks of entries 0..upToIndex, stopping after
    // record lastRecNo, in one engine write batch, then the mirror copies.
    void WriteSentMarks(int lastRecNo, int upToIndex);
    // The choice of the controls for the selection.
    QslSelectOptions SelectOptions() const;

    // Where the window reads what the main window holds; tests set them.
    const QStringList* Members = nullptr; // the member list
    QString ProgramDir; // JARL.mDAT, No_JARL.txt, QslPrint.dev
    std::string Prefixes; // the domestic prefix list
    DbfHandle* Mirror = nullptr; // the mirror table, used while *MirrorOn
    bool* MirrorOn = nullptr;
    // Asks the final question; false = cancelled. Default: the line-input dialog.
    std::function<bool(std::string& text)> AskLastPrinted;
    // Opens No_JARL.txt; default: the shell.
    std::function<void(const QString& path)> OpenExclusionList;
    // GET url: the status (200 = whole), the body into text or, with file,
    // into file replacing it only when whole. Set by the program block.
    static inline std::function<int(const std::string& url, std::string* text, const QString& file)> HttpGet;
    // Reloads the main window's member list after a download.
    std::function<void()> ReloadMembers;
    std::string WebBaseUrl;
    // The check list of a run with QslC9.
    QslCheckList* CheckList = nullptr;
    // The run's mark table, by work-table index (0 = nothing to mark).
    std::vector<int> MarkRecNo;
    std::vector<unsigned char> MarkChar;
    int FirstIndex = 0;
    bool Go = false;
    std::vector<std::string> ExclusionList;
    // Failed mark writes of the last walk (record numbers).
    std::vector<int> FailedMarks;
    // Documents of the run, in order (PDF output: their files).
    QStringList Documents;

    // Controls (objectName = the member's name).
    QRadioButton* jButton[5]{};
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5;
    QCheckBox* QslC[11]{};
    QComboBox *Combo3, *CoBox1, *CoBox2, *DxCmb2, *DefCmb;
    QSpinBox *SpinX, *SpinY, *Spin1;
    QCheckBox* CheckJ;
    QPushButton *JarlDat, *Button1, *Button2, *Button3, *Button4, *Button5, *Button6, *Button7, *Button8, *BitBtn1;
    QLabel *Label1, *Label2, *Label3, *Label4;
    QProgressBar* ProgBar1;
    QMenu* PopupMenu1;
    QTimer* Timer1;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void loadSettings();
    void saveSettings();
    void pump();
    bool readEntry(int index);
    int recNoAt(int index) const;
    bool startRun();
    void finishExclusionList();
    bool askAndWriteMarks(int upToIndex);
    bool writeMarkNow(int recNo, unsigned char mark, int mirrorKind);
    void redrawGrid();
    bool beginDocument();
    void commitHistory(QComboBox* box, int max);
    bool comboKey(QComboBox* box, QKeyEvent* key);
    void edit1KeyPress(QLineEdit* edit);
    QString definitionPath() const;
    unsigned char editMark() const;

    nubrix::PrinterPage printerPage_;
    QrBinding qr_;
    SettingsStore* ini_ = nullptr;
    QStringList ownMembers_;
    bool shown_ = false;
    bool starting_ = false;
    bool inLoop_ = false;
    bool closeAfterRun_ = false;
    bool escSeen_ = false;
    bool timerDone_ = false;
    int endedIndex_ = -1; // last index printed into an ended document
    QString pdfBase_;
    QString defBefore_;
    QString defPrintDev_, qslPrintDev_;
};

} // namespace nubrix
