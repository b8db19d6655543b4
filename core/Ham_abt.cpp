/*
 * Shows a fixed-width splash box with a main message and a progress note beneath it.
 * ShowSplashMessage brings the box up, and ShowNote then changes the note as work goes on; the
 * engine reaches the same note through ShowSplashNote and the global AboutBox. The constructor
 * makes the widgets once, most of them hidden, and both closeEvent and done run FormClose so that
 * an old note does not come back.
 */
#include "core/Ham_abt.h"

#include "platform/TextCodec.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

namespace nubrix {

TAboutBox* AboutBox = nullptr;

namespace {
constexpr int kSplashHeight = 228;
constexpr int kWidth = 430;

// CR LF is replaced first; the other way round it would turn into two line breaks.
QString lines(QString text)
{
    // Texts break lines at CR as the engine and the callers write them.
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}
} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("起動中"));
    PrgIcon = new QLabel(this);
    PrgIcon->setObjectName(QStringLiteral("PrgIcon"));
    PrgIcon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    Version = new QLabel(QString::fromLatin1(kVersionCaption), this);
    Version->setObjectName(QStringLiteral("Version"));
    auto centred = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        return l;
    };
    MesLbl = centred("MesLbl");
    QFont big = MesLbl->font();
    // pointSize is -1 for a font set in pixels, hence the fixed 12; a 9 point font comes to 12 as
    // well.
    big.setPointSize(big.pointSize() > 0 ? big.pointSize() + 3 : 12);
    big.setBold(true);
    MesLbl->setFont(big);
    Label2 = centred("Label2");
    Label2->hide();
    Label1 = centred("Label1");
    Label1->hide();
    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->hide();
    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->hide();
    Speed1 = new QPushButton(this);
    Speed1->setObjectName(QStringLiteral("Speed1"));
    Speed1->hide();
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->hide();
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    Prog1 = new QProgressBar(this);
    Prog1->setObjectName(QStringLiteral("Prog1"));
    Prog1->hide();
    setFixedWidth(kWidth);
}

void TAboutBox::layoutSplash()
{
    setFixedHeight(kSplashHeight);
    PrgIcon->setGeometry(16, 16, 32, 32);
    // Runs from 430 - 116 = 314 to 414, leaving the same 16 pixel margin as the icon has on the
    // left.
    Version->setGeometry(kWidth - 116, 16, 100, 20);
    MesLbl->setGeometry(16, 64, kWidth - 32, 60);
    Label2->setGeometry(16, 132, kWidth - 32, 80);
}

void TAboutBox::ShowSplashMessage(const QString& text)
{
    layoutSplash();
    BitBtn1->hide();
    MesLbl->setText(lines(text));
    if (!isVisible())
        show();
    // Paints at once, without waiting for the caller to return to the event loop.
    repaint();
}

void TAboutBox::ShowNote(const QString& text)
{
    layoutSplash();
    Label2->setText(lines(text));
    Label2->show();
    // User input stays queued, so no click or key can start something else in the middle of the
    // caller's work.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TAboutBox::FormClose()
{
    Speed1Tag = 0;
    Speed1->hide();
    Label4->clear();
    Label2->hide();
}

void TAboutBox::closeEvent(QCloseEvent* event)
{
    FormClose();
    QDialog::closeEvent(event);
}

// accept and reject arrive here without a close event, so the clean-up is needed here too; running
// it twice changes nothing.
void TAboutBox::done(int result)
{
    FormClose();
    QDialog::done(result);
}

extern "C" void ShowSplashNote(const char* text)
{
    // Notes that come while AboutBox is null are dropped.
    if (AboutBox)
        AboutBox->ShowNote(fromCp932(text));
}

} // namespace nubrix
