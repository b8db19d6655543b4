/*
 * Builds a QMessageBox from classic flag bits, runs it modally and translates the clicked button
 * back into a classic code. The low three bits pick a list of button and code pairs; that list
 * drives the creation of the buttons, the Esc answer and the result. The byte version only decodes
 * its texts and forwards them.
 */
#include "platform/MessageBox.h"

#include "platform/TextCodec.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace nubrix {

namespace {

// Pairs a Qt button with the code returned for it. The lists built from it keep the classic order,
// which Qt's own button list does not.
struct ButtonDef {
    QMessageBox::StandardButton button;
    int code;
};

QList<ButtonDef> buttonsFor(unsigned kind)
{
    switch (kind) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    // Covers MB_OK and also the unassigned values 6 and 7.
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon iconFor(unsigned flags)
{
    // The icon is a number in these bits, not a set of flags: 0x30 is the warning, not error plus
    // question.
    switch (flags & 0x70) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

} // namespace

int hhMessageBox(const QString& text, const QString& caption, unsigned flags)
{
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(iconFor(flags));
    // The classic box breaks lines at CR as well.
    QString body = text;
    // The pair must be replaced before the single CR, or "\r\n" would become two line breaks.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.setText(body);
    box.setWindowTitle(caption.isEmpty() ? QString::fromLatin1(kProductTitle) : caption);
    // Set before the box is shown, because changing window flags hides a widget that is already
    // visible.
    if (flags & MB_TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);

    const auto defs = buttonsFor(flags & 7);
    QHash<QAbstractButton*, int> codes;
    QPushButton* cancel = nullptr;
    QPushButton* no = nullptr;
    for (const auto& d : defs) {
        QPushButton* b = box.addButton(d.button);
        // Results are found by button pointer, so the order in which Qt lays the buttons out does
        // not matter.
        codes.insert(b, d.code);
        if (d.code == IDCANCEL)
            cancel = b;
        if (d.code == IDNO)
            no = b;
    }
    // The first button as the classic box orders them: the box's own list
    // goes by role and puts Cancel before Yes.
    QPushButton* first = qobject_cast<QPushButton*>(box.button(defs.front().button));
    QPushButton* def = first;
    if (flags & MB_DEFBUTTON2)
        def = cancel ? cancel : (no ? no : qobject_cast<QPushButton*>(box.buttons().value(1, first)));
    box.setDefaultButton(def);
    // Esc answers Cancel where there is one, and OK on a box with OK alone.
    if (cancel)
        box.setEscapeButton(cancel);
    else if (defs.size() == 1)
        box.setEscapeButton(first);

    box.exec();
    return codes.value(box.clickedButton(), cancel ? IDCANCEL : defs.front().code);
}

int hhMessageBoxA(const char* text, const char* caption, unsigned flags)
{
    return hhMessageBox(fromCp932(text), fromCp932(caption), flags);
}

} // namespace nubrix
