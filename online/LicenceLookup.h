#pragma once
// LicenceLookup: the radio-licence lookup window. Looks a Japanese callsign up in
// the national licence search, lists the records, derives area code and
// QTH from the installation address and fills the active input window.
#include "online/HttpClient.h"
#include "online/LinkHost.h"
#include "platform/Shell.h"

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

namespace nubrix {

class LicenceLookup : public QWidget {
    Q_OBJECT
public:
    // Option bits of LGets/LPos.
    enum : int {
        kHalfWidth = 1,
        kClipboard = 2,
        kNowhere = 4,
        kRemarks1 = 8,
        kRemarks2 = 16,
        kGoogle = 32,
        kMapion = 64,
        kMainFont = 128,
        kBrowserOnQth = 256
    };

    explicit LicenceLookup(LinkHost& host, QWidget* parent = nullptr);
    ~LicenceLookup() override;

    std::unique_ptr<HttpDownload> HttpClient;
    std::string Notice;
    std::vector<std::string> RecordLines;
    std::string LastCode, LastQth;
    bool Busy = false, Forced = false;
    std::string UserAgent;
    std::string LookupBase;
    int Options = 41;
    int Zoom = 15;

    QLineEdit* Edit1 = nullptr;
    QPushButton *Button1 = nullptr, *Speed2 = nullptr, *Speed3 = nullptr, *Speed4 = nullptr, *Speed5 = nullptr,
                *Speed6 = nullptr, *Speed7 = nullptr;
    QListWidget* LGrid1 = nullptr;
    QGroupBox* Group3 = nullptr;
    QSpinBox* Spin1 = nullptr;
    QMenu* Popup1 = nullptr;
    QTimer* Timer1 = nullptr;

    void LookupLicence(const std::optional<std::string>& callsign);
    void RefreshLicenceInfo(const std::string& callsign);

    void FormShow();
    void FormClose();
    void Timer1Timer();
    void Button1Click(bool shift = false);
    void Speed2Click(bool fromButton);
    void Speed3Click(int tag);
    void Speed5Click();
    void Speed6Click();
    void Speed7Click();
    void N1Click(int tag);
    void N2Click();
    void Spin1Change();
    void LGrid1DblClick();

    // The grid's rows as CP932 texts.
    std::vector<std::string> GridRows() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showRows(const std::vector<std::string>& rows);
    void openSearchPage(const std::string& callsign);
    // LastCode and LastQth from the master area an address line names.
    void matchAddress(const std::string& addressLine);
    // Both into the active input window: always, or when its code is
    // empty and its callsign not portable.
    void fillCodeAndQth(bool always);
    void fillFromAddress(const std::string& addressLine, bool always);
    void readOptions();
    void syncPanel();

    LinkHost& host_;
    WebHosts hosts_;
    std::unique_ptr<CloseBlockGuard> block_;
    bool shown_ = false;
    std::vector<std::pair<QCheckBox*, int>> optionBoxes_;
};

} // namespace nubrix
