#include "qsl/QslPrintWindow.h"

#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "qsl/RigAntTable.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace nubrix {

QslPrintWindow::QslPrintWindow(QWidget* parent)
    : QWidget(parent), Printer(QPrinter::HighResolution), printerPage_(Printer)
{
    setObjectName(QStringLiteral("QslForm"));
    setWindowTitle(QString::fromUtf8("QSLカード印刷"));
    State = &State_;
    State_.ProgramDir = QCoreApplication::applicationDirPath();
    State_.QrBmpPath = QrBitmapPath();
}

QslPrintWindow::~QslPrintWindow()
{
    CloseAdif();
    QFile::remove(State_.QrBmpPath);
    QDir().rmdir(QFileInfo(State_.QrBmpPath).absolutePath());
    ReleaseQrLibrary(qr_);
}

void QslPrintWindow::BindQrCode(const QStringList& dirs)
{
    ReleaseQrLibrary(qr_);
    QStringList all{QCoreApplication::applicationDirPath()};
    all += dirs;
    qr_ = BindQrLibrary(all);
    State_.QrFunc = qr_.Func;
    if (!qr_.Error.empty())
        ShowMessage(qr_.Error, std::string(), MB_ICONERROR);
}

bool QslPrintWindow::RunQslDefinition(bool print, bool quick)
{
    QslInterpreter run(State_, *this, &printerPage_, &Image0);
    return run.Run(print, quick);
}

int QslPrintWindow::FindDefCommand(std::string_view name, int* line) const
{
    return nubrix::FindDefCommand(State_.DefLines, name, line);
}

void QslPrintWindow::ShowDefinitionError(const std::string& text, int line)
{
    ShowMessage(text, std::string(), MB_ICONERROR);
    SelectDefinitionLine(line);
}

void QslPrintWindow::PreparePreviewImage(int w, int h)
{
    QslInterpreter run(State_, *this, &printerPage_, &Image0);
    run.PreparePreviewImage(w, h);
}

int QslPrintWindow::TenthMmToDevX(bool onPrinter, int n) const
{
    return TenthMmToDev(onPrinter ? Printer.logicalDpiX() : ScreenDpi(), onPrinter, n);
}

int QslPrintWindow::TenthMmToDevY(bool onPrinter, int n) const
{
    return TenthMmToDev(onPrinter ? Printer.logicalDpiY() : ScreenDpi(), onPrinter, n);
}

bool QslPrintWindow::CloseAdif()
{
    if (!State_.AdifFile)
        return true;
    const bool ok = std::fclose(State_.AdifFile) == 0;
    State_.AdifFile = nullptr;
    return ok;
}

int QslPrintWindow::ShowMessage(const std::string& text, const std::string& caption, unsigned flags)
{
    Messages.push_back(text);
    if (Quiet)
        return IDOK;
    return hhMessageBox(fromCp932(text), fromCp932(caption), flags);
}

void QslPrintWindow::SetBusy(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

int QslPrintWindow::ChooseRigAntRow(bool choose)
{
    return TheRigAntTable ? TheRigAntTable->ChooseRigAntRow(choose) : QslHost::ChooseRigAntRow(choose);
}

void QslPrintWindow::SetRigWindow(RigAntTable* form11)
{
    TheRigAntTable = form11;
    State_.Rig = form11 ? &form11->Table : nullptr;
}

void QslPrintWindow::SetLandscape(bool landscape)
{
    Printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

} // namespace nubrix
