#pragma once
// The import window: QSOs from another QSO data file, old data, CSV or
// fixed-column text merged into the log (or put in its place), or area
// records into the master data; then the program ends.
#include <QDialog>
#include <functional>
#include <memory>

#include "engine/Nubrix50.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace nubrix {

class IniAccess;
class QsoImportTarget;
class MasterImportTarget;
struct ImportedQso;

class ImportWindow : public QDialog {
    Q_OBJECT
public:
    ImportWindow(LogBlock& log, IniAccess& mainIni, QWidget* parent = nullptr);
    ~ImportWindow() override;

    void FormShow();
    void FormClose();
    void Button1Click();
    void BitBtn1Click();
    void MasCheckClick();
    void RButton2Click();
    void Sabun1Click();

    // The file chooser (tests put their own): the chosen path, empty when cancelled.
    static inline std::function<QString(const QString& title, const QString& folder, const QString& filter,
                                        const QString& suffix)>
        ChooseFile;
    // Before a run that ends the program: false when unsaved input is kept.
    static inline std::function<bool()> MayEndProgram;
    // The main window's grid stops (false) reading the log before it closes for the replace; true when it stays.
    static inline std::function<void(bool on)> GridDrawing;
    // After the new data took the place of the old: the mirror, then the end of the program.
    static inline std::function<void(bool master)> Imported;

    bool ExitRequested() const { return exitRequested_; }

    QGroupBox* Group1 = nullptr;
    QRadioButton *RButton1 = nullptr, *RButton2 = nullptr, *RButton3 = nullptr, *RButton4 = nullptr;
    QCheckBox *DateChk = nullptr, *OverChk = nullptr, *MasCheck = nullptr;
    QLineEdit *Spin1 = nullptr, *Spin2 = nullptr;
    QPushButton *Sabun1 = nullptr, *Button1 = nullptr, *BitBtn1 = nullptr;
    QLabel* Panel1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int Choice() const;
    bool DuplicateCheck() const;
    // Workers: false when the run stopped (cancelled or failed: nothing stays).
    bool ImportQdbFile(QsoImportTarget& target);
    bool ImportOldData(QsoImportTarget& target);
    bool ImportTextFile(QsoImportTarget& target, bool csv, const QString& path);
    bool ImportMasterText(MasterImportTarget& target, const QString& path);
    // 0 sound, -1 doubtful but warnings off, else the answer (2 Cancel, 6 Yes, 7 No).
    int CheckImportRecord(const QsoRecord& record, int line);
    bool ConfirmStartRecord(bool newOnly);
    // One question of the warning count; the answer.
    int AskDoubtful(const QString& caption, bool withCancel);
    bool Append(QsoImportTarget& target, int number);
    // The new data put in place; false (the log as it was) with failure_ set.
    template <class Target> bool Commit(Target& target);
    void ShowProgress(int n);
    void CloseSource();
    void ResetToFirstStep();

    LogBlock& log_;
    IniAccess& ini_;
    std::unique_ptr<LogBlock> source_;
    DbsHandle dbs_{};
    bool sourceOpen_ = false, dbsOpen_ = false;
    QString path_;
    int warnings_ = 0;
    bool warningsOff_ = false;
    bool dupCheck_ = false, imported_ = false, cancelled_ = false, exitRequested_ = false;
    QString failure_;
};

} // namespace nubrix
