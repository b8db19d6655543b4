#pragma once
// QslPrintWindow: the host of QSL card runs. It keeps the run's state, the print
// canvas (a printer or a PDF file), the preview picture and the QR library,
// and gives the language its messages. The print window's controls and
// its QSO choice are added by that window; until then the seams below do
// what a run without them needs.
#include "qsl/QslLang.h"
#include "qsl/QslPage.h"

#include <QPrinter>
#include <QWidget>

#include <memory>

namespace nubrix {

class RigAntTable;

class QslPrintWindow : public QWidget, public QslHost {
    Q_OBJECT
public:
    explicit QslPrintWindow(QWidget* parent = nullptr);
    ~QslPrintWindow() override;

    // The window's state (DefLines, options, variables, counters).
    QslState State_;
    QPrinter Printer;
    // The preview picture Image0.
    QslImagePage Image0;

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
    // The print canvas, for runs that hold one document over many cards.
    QslPrinterPage& PrinterPage() { return printerPage_; }
    std::vector<std::string> Messages; // CP932, as shown

private:
    QslPrinterPage printerPage_;
    QrBinding qr_;
};

} // namespace nubrix
