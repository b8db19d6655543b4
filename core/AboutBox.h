#pragma once
// The splash box: progress of the start and of long log operations; the
// About box with the files in use and the check for a newer version.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace nubrix {

class HttpDownload;

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);

    // The main line, centred; shows the box when hidden.
    void ShowSplashMessage(const QString& text);
    // The progress line under it; messages are pumped so that it shows
    // while the caller keeps working.
    void ShowNote(const QString& text);
    // A closed box starts its next use clean: no note, no file list, the
    // update button back at its first step.
    void FormClose();

    // Closes the box and returns 0 while it serves as the splash; otherwise
    // shows it modally: 6 when a downloaded installer was started.
    int ShowAboutBox();
    // Tag 0: the check for a newer version; Tag 1: its download.
    void Speed1Click();
    void UpdateProgress(std::int64_t done, std::int64_t total);
    // The lines of files in use (CP932); ShowAboutBox fills them from the
    // main window when it exists.
    std::string FileList;
    std::string WebBaseUrl;
    QString ProgramFolder;
    QString DownDir; // Config/DownDir
    std::string PageText; // the last check's page, kept for the download
    // The folder dialog; tests give an answer.
    std::function<bool(const QString& title, QString& folder)> AskFolder;
    bool Transferring() const { return transferring_; }
    // The country file the area-code entry window read; empty when it read
    // none. Set by the window's module at start-up.
    static inline std::function<QString()> CountryFilePath;

    QLabel* PrgIcon = nullptr;
    QLabel* Version = nullptr;
    QLabel* MesLbl = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* Speed1 = nullptr;
    int Speed1Tag = 0; // 0 = check for a newer version, 1 = download it
    QPushButton* BitBtn1 = nullptr;
    QProgressBar* Prog1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

public:
    void done(int result) override;

private:
    void layoutSplash();
    void layoutAbout();
    bool transferring_ = false;
    HttpDownload* http_ = nullptr; // the running transfer, for a cancel
};

// The full-screen pop-up the input window shows for one callsign: a beep,
// a growing maker's line, colours changing every 200 ms, a fortune on the
// fourth tick; it ends after 20 ticks or at any click or key.
class AuthorPopup : public QDialog {
    Q_OBJECT
public:
    explicit AuthorPopup(QWidget* parent = nullptr);
    QLabel* Label1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QTimer* Timer1 = nullptr;
    int Ticks = 0;
    void FormActivate();
    void Timer1Timer();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// The callsign that brings up the pop-up.
inline constexpr const char* kAuthorCallsign = "JA1NBX";
// Shows AuthorPopup modally, then gives the focus back to callsignEdit.
void ShowAuthorPopup(QWidget* callsignEdit);

// The version line of the box, also part of the main window's caption.
inline constexpr const char* kVersionCaption = "Ver5.47c";

// The one instance while it exists; null otherwise.
extern AboutBox* TheAboutBox;

// The engine's progress callback: a CP932 text into the splash box.
extern "C" void ShowSplashNote(const char* text);

} // namespace nubrix
