#pragma once
// The uninstall's progress dialog: it runs the uninstall shortly after it
// shows, then tells the result and offers its close button.
#include <QDialog>

class QLabel;
class QPushButton;

namespace nubrix {

class Installer;

class UninstallDialog : public QDialog {
    Q_OBJECT
public:
    // autoClose: closes itself when done (unattended runs).
    UninstallDialog(Installer& installer, bool autoClose, QWidget* parent = nullptr);
    bool Succeeded() const { return succeeded_; }
    bool Finished() const { return finished_; }
    void reject() override; // not before the work is done

private:
    void run();
    Installer& installer_;
    bool autoClose_;
    bool succeeded_ = false;
    bool finished_ = false;
    QLabel* text_;
    QPushButton* close_;
};

} // namespace nubrix
