#pragma once
// UserListService: the user-list service window (newer list?, download, status,
// secret question, own entry) and SecretQuestionDialog, its secret-question dialog.
#include "online/HttpClient.h"
#include "online/LinkHost.h"

#include <QDialog>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;

namespace nubrix {

class SecretQuestionDialog : public QDialog {
    Q_OBJECT
public:
    SecretQuestionDialog(const WebHosts& hosts, QWidget* parent = nullptr);
    QLineEdit* Edit1 = nullptr; // question
    QLineEdit* Edit2 = nullptr; // answer
    QPushButton* Speed1 = nullptr;
    QPushButton* BitBtn1 = nullptr; // abort
    QPushButton* BitBtn2 = nullptr; // OK
    void BitBtn2Click();
    void Speed1Click();

private:
    WebHosts hosts_;
};

class UserListService : public QDialog {
    Q_OBJECT
public:
    explicit UserListService(LinkHost& host, QWidget* parent = nullptr);
    ~UserListService() override;

    std::string BaseUrl;
    std::unique_ptr<HttpDownload> HttpClient;
    bool NewerAvailable = false;
    bool ListWasOpen = false;
    std::string StatusText;
    std::string SecretQuestion, SecretAnswer;
    int ResultFlags = 0; // 1 the main server has a newer list, 2 a list was downloaded
    bool BannerToggle = false;
    // Where the own entry's and the status answers go: the label.
    QLineEdit* Edit1 = nullptr; // callsign
    QLineEdit* Edit2 = nullptr; // password
    QCheckBox* Check1 = nullptr;
    QRadioButton* Check2 = nullptr; // main server
    QRadioButton* Check3 = nullptr; // mirror
    QPushButton *Speed1 = nullptr, *Speed2 = nullptr, *Speed3 = nullptr, *BitBtn1 = nullptr;
    QLabel* Label1 = nullptr;
    QProgressBar* Prog1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* Timer1 = nullptr;
    QMenu* Popup1 = nullptr;

    // The tick count that picks the server; tests set it.
    std::function<std::int32_t()> TickCount;

    void FormShow();
    void FormClose();
    void Speed1Click();
    void Speed2Click();
    void Speed3Click();
    void Check1Click();
    void Check2Click();
    void Check3Click();
    void Timer1Timer();
    void H1Click(int tag);
    void N4Click();
    void N5Click();
    void Help1Click();
    void Exit1Click();

    void SetBusy(bool busy);
    void ShowLoginError();
    void UpdateDownloadProgress(std::int64_t done, std::int64_t total);
    bool AskSecretQuestion();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void versionCheck(bool mirror);
    void setLabel(const std::string& text);
    void setClientHeight(int h);
    bool mirror() const;
    std::string serverBase() const;
    void credentials();

    LinkHost& host_;
    WebHosts hosts_;
    bool shown_ = false;
};

} // namespace nubrix
