#pragma once
// The band matrix window: for one area code, the bands and modes worked
// and confirmed, from the QSOs filed under that code.
#include "awards/BandMatrixRules.h"

#include <QWidget>
#include <optional>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace nubrix {

class IniAccess;
struct LogBlock;
class TextCellModel;

class BandMatrix : public QWidget {
    Q_OBJECT
public:
    BandMatrix(LogBlock& log, IniAccess& mainIni, QWidget* parent = nullptr);
    ~BandMatrix() override; // FormDestroy

    // Builds and shows the matrix of code; true when shown. A blank code
    // closes the window unless force, which opens it empty. A call made
    // while a build pumps events stops that build; the newest code is built.
    bool ShowBandMatrix(const std::string& code, bool force);

    QTableView* Grid1 = nullptr;
    TextCellModel* Model = nullptr;
    QLabel* StatusBar1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* RcvEdit = nullptr; // received characters left out
    QLineEdit* StartEdit = nullptr; // start record number
    QLabel* Label1 = nullptr; // "以降"
    QPushButton* BackBtn = nullptr; // "戻る"
    int ColumnWidth = 33;
    bool Shown = false;
    QString Hint;

    void FormShow();
    // Tag 0: the received-character exclusion, 1: the start number.
    void PopupItemClick(int tag);
    void HideGroupBox();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool build(const std::string& code, bool force, int serial);
    void showEmpty(const QString& caption);

    LogBlock& log_;
    IniAccess& ini_;
    bool building_ = false;
    int serial_ = 0;
    std::optional<std::pair<std::string, bool>> pending_;
};

// The one band matrix window while it exists.
extern BandMatrix* TheBandMatrix;

} // namespace nubrix
