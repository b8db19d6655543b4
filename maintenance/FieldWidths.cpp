// The field-width window.
#include "maintenance/FieldWidths.h"
#include "maintenance/ToolButtons.h"

#include "engine/Nubrix50.h"
#include "maintenance/FieldWidthRules.h"
#include "platform/Help.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nubrix {

namespace {

// Shows the seven editable field widths of the open log and starts the rebuild of its QSO data
// with new ones. showEvent reloads the edits through FormShow, the event filter keeps typed text
// numeric and within range, and Button1Click collects the values, asks for consent and passes them
// to ConvertWidths. changed_ records whether the user edited anything, and without it the button
// does nothing. converted_ turns the button into a plain close once the data has been rebuilt.
constexpr const char* kLabels[7] = {"His", "My", "Freq", "Mode", "Name", "ＱＴＨ", "Remarks"};

} // namespace

FieldWidthWindow::FieldWidthWindow(LogBlock& log, QWidget* parent) : QDialog(parent), log_(log)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("データ項目の幅変更"));
    setToolTip(QStringLiteral("データフィールドの幅を、バイト単位で指定します"));
    SetHelpContext(this, 35);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int i = 0; i < 7; ++i) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("Keta%1").arg(i + 1));
        // The tag is the index plus one, which is the numbering ClampWidth takes; Keta1Exit reads
        // it back from here.
        e->setProperty("Tag", i + 1);
        e->installEventFilter(this);
        // textEdited fires for typing but not for setText, so filling or clamping an edit does not
        // count as a change.
        connect(e, &QLineEdit::textEdited, this, [this, e] { Keta1Change(e); });
        Keta[std::size_t(i)] = e;
        grid->addWidget(new QLabel(QString::fromUtf8(kLabels[i]), this), i, 0);
        grid->addWidget(e, i, 1);
    }
    layout->addLayout(grid);
    Check1 = new QCheckBox(QStringLiteral("DX局のｺｰﾙｻｲﾝは、/ を含めてﾃﾞｭﾌﾟﾁｪｯｸする"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    connect(Check1, &QCheckBox::toggled, this, [this] { changed_ = true; });
    layout->addWidget(Check1);
    AddToolButtons(this, layout, QStringLiteral("変換開始"), QStringLiteral("キャンセル"), Button1, BitBtn1,
                   [this] { Button1Click(); });
}

void FieldWidthWindow::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

bool FieldWidthWindow::eventFilter(QObject* watched, QEvent* event)
{
    auto* e = qobject_cast<QLineEdit*>(watched);
    if (e && event->type() == QEvent::KeyPress) {
        // Keta1KeyPress: digits only.
        const QString t = static_cast<QKeyEvent*>(event)->text();
        // Keys without printable text, such as Backspace or Tab, pass through; returning true
        // swallows the key.
        if (!t.isEmpty() && t[0].isPrint() && !t[0].isDigit())
            return true;
    }
    if (e && event->type() == QEvent::FocusOut)
        Keta1Exit(e);
    return QDialog::eventFilter(watched, event);
}

void FieldWidthWindow::FormShow()
{
    for (int i = 0; i < 7; ++i)
        Keta[std::size_t(i)]->setText(QString::number(log_.Qso.FieldWidth[i]));
    Check1->setChecked(log_.QsoDbf.Version == 26);
    // Cleared last, because setChecked above can fire toggled, which sets changed_.
    changed_ = false;
}

void FieldWidthWindow::Keta1Exit(QLineEdit* edit)
{
    const int tag = edit->property("Tag").toInt();
    // toInt gives 0 for empty or unreadable text, so such an edit is clamped like a typed 0.
    const QString clamped = QString::number(ClampWidth(tag, edit->text().toInt()));
    if (edit->text() != clamped)
        edit->setText(clamped);
}

void FieldWidthWindow::Keta1Change(QLineEdit*) { changed_ = true; }

bool FieldWidthWindow::Button1Click()
{
    if (converted_) {
        close();
        return false;
    }
    if (!changed_)
        return false;
    std::array<int, 7> edits{};
    for (int i = 0; i < 7; ++i) {
        // Clamped again here, since the button can be triggered while an edit still has the focus
        // and has not seen FocusOut.
        Keta1Exit(Keta[std::size_t(i)]);
        edits[std::size_t(i)] = Keta[std::size_t(i)]->text().toInt();
    }
    std::array<std::uint8_t, 8> current{};
    for (int k = 0; k < 8; ++k)
        current[std::size_t(k)] = log_.Qso.FieldWidth[k];
    const auto widths = NewWidths(current, edits);
    // Both questions default to the second button, so a stray Enter cancels, and nothing has been
    // touched up to this point.
    if (hhMessageBox(
            QStringLiteral("データの最大幅を変更します。\r\r念のため、QSOデータのバックアップはとってありますか？"),
            windowTitle(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    if (hhMessageBox(QStringLiteral("データを変換いたします。\r\r処理中は、パソコンを操作しないでください。"),
                     windowTitle(), MB_OKCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON2) != IDOK)
        return false;
    // Asked last before the conversion, because success ends the program; when no callback is set
    // the conversion goes ahead.
    if (MayEndProgram && !MayEndProgram())
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::string error;
    const bool ok = ConvertWidths(log_, widths, Check1->isChecked(), &error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        // The log is as it was; say why.
        hhMessageBox(QStringLiteral("変換できませんでした。QSOデータは元のままです。\r\r") + fromCp932(error),
                     windowTitle(), MB_ICONERROR);
        return false;
    }
    // Set before the message and the exit request, so a later press only closes the window and
    // cannot convert the closed log again.
    converted_ = true;
    hhMessageBox(QStringLiteral("変換に成功しました！\r\rVemox NUBRIX/Winを終了します"), windowTitle(),
                 MB_ICONINFORMATION);
    if (ExitRequested)
        ExitRequested();
    close();
    return true;
}

} // namespace nubrix
