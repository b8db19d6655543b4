// The print progress box: begins, pages, ends and cancels the document of a
// print job while showing its page number.
#include "core/PrintProgressBox.h"

#include "core/PrintPage.h"
#include "platform/MessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nubrix {

PrintProgressBox* ThePrintProgressBox = nullptr;

PrintProgressBox::PrintProgressBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Prt_Box"));
    setWindowTitle(QStringLiteral("印刷"));
    setModal(false);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    BitBtn1 = new QPushButton(QStringLiteral("キャンセル"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Without this, Enter in the dialog could press the button and cancel the job.
    BitBtn1->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(buttons);
    resize(220, 100);
    refreshLabel();
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

PrintProgressBox::~PrintProgressBox()
{
    // A job still open when the box goes keeps its pages.
    if (printing_)
        EndPrintJob();
    // The parent may delete the box before ReleaseThePrintProgressBox runs; clearing the global
    // keeps that later delete harmless.
    if (ThePrintProgressBox == this)
        ThePrintProgressBox = nullptr;
}

int PrintProgressBox::PageNumber() const
{
    // A PrinterPage counts 0 pages outside a document, and the label then still shows 1.
    return std::max(1, page_ ? page_->PageNumber() : 1);
}

void PrintProgressBox::refreshLabel()
{
    Label1->setText(QString::asprintf("印刷中 %d頁", PageNumber()));
}

void PrintProgressBox::fail(const QString& what)
{
    // Stored before reporting, so LastFailure() already holds the text while ReportFailure runs.
    failure_ = what;
    if (ReportFailure)
        ReportFailure(what);
    else
        hhMessageBox(what, QString(), MB_OK | MB_ICONERROR);
}

namespace {

QString targetOf(PrintPage* page)
{
    // Only a PrinterPage has a printer or file to name; for other pages the message ends without a
    // target.
    if (auto* p = dynamic_cast<PrinterPage*>(page))
        return PrintTargetName(p->Printer());
    return {};
}

} // namespace

bool PrintProgressBox::PrintBoxBeginDoc(PrintPage& page)
{
    // A job still open is ended with its pages before page_ moves to the new page, because
    // afterwards nothing here could end it.
    if (printing_)
        EndPrintJob();
    page_ = &page;
    aborted_ = false;
    failure_.clear();
    if (!page.BeginDoc()) {
        aborted_ = true;
        hide();
        fail(QStringLiteral("印刷を開始できません。\n") + targetOf(&page));
        return false;
    }
    printing_ = true;
    refreshLabel();
    show();
    raise();
    return true;
}

bool PrintProgressBox::PrintBoxNewPage()
{
    if (!printing_ || !page_)
        return false;
    if (!page_->NewPage()) {
        const QString target = targetOf(page_);
        // Runs the Cancel path, so Printing() turns false and the box is hidden before the message
        // appears. The target's name is taken before the abort.
        BitBtn1Click();
        fail(QStringLiteral("印刷できません。\n") + target);
        return false;
    }
    refreshLabel();
    if (!isVisible())
        show();
    return true;
}

bool PrintProgressBox::EndPrintJob()
{
    hide();
    if (!printing_ || !page_)
        return false;
    // Cleared before EndDoc and before a failure message, so closing or destroying the box
    // meanwhile does not end the document a second time. page_ is kept for the failure text.
    printing_ = false;
    if (!page_->EndDoc()) {
        aborted_ = true;
        fail(QStringLiteral("印刷できません。\n") + targetOf(page_));
        return false;
    }
    return true;
}

void PrintProgressBox::BitBtn1Click()
{
    if (printing_ && page_)
        page_->AbortDoc();
    // Only a running job becomes aborted; a click after a finished job leaves its result as it
    // was.
    if (printing_)
        aborted_ = true;
    printing_ = false;
    hide();
}

void PrintProgressBox::showEvent(QShowEvent* event)
{
    refreshLabel();
    QDialog::showEvent(event);
}

void PrintProgressBox::done(int r)
{
    // Closing the box (its close button, Esc) ends the job with its pages.
    if (printing_)
        EndPrintJob();
    QDialog::done(r);
}

void CreateThePrintProgressBox(QWidget* parent)
{
    // A second call keeps the existing box and ignores the new parent.
    if (!ThePrintProgressBox)
        ThePrintProgressBox = new PrintProgressBox(parent);
}

void ReleaseThePrintProgressBox()
{
    delete ThePrintProgressBox;
    ThePrintProgressBox = nullptr;
}

} // namespace nubrix
