#pragma once
// The splash box: progress of the start and of long log operations. The
// About box proper (file list, update check) builds on this window later.
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace nubrix {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // The main line, centred; shows the box when hidden.
    void ShowSplashMessage(const QString& text);
    // The progress line under it; messages are pumped so that it shows
    // while the caller keeps working.
    void ShowNote(const QString& text);
    // A closed box starts its next use clean: no note, no file list, the
    // update button back at its first step.
    void FormClose();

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
};

// The version line of the box, also part of the main window's caption.
inline constexpr const char* kVersionCaption = "Ver5.47c";

// The one instance while it exists; null otherwise.
extern TAboutBox* AboutBox;

// The engine's progress callback: a CP932 text into the splash box.
extern "C" void ShowSplashNote(const char* text);

} // namespace nubrix
