// Message boxes and the file question, shown or answered from a list.
#include "installer/DialogUi.h"

#include "installer/DeleteQuestionBox.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <cstdio>

namespace nubrix {

DialogUi::DialogUi()
{
    unattended_ = qEnvironmentVariableIsSet("NUBRIX_INSTALL_ANSWERS");
    if (unattended_)
        answers_ = qEnvironmentVariable("NUBRIX_INSTALL_ANSWERS").split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QString DialogUi::nextAnswer(const QString& text)
{
    QString flat = text;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    std::fprintf(stderr, "question: %s\n", flat.toUtf8().constData());
    if (answers_.isEmpty())
        return {};
    const QString a = answers_.takeFirst().trimmed().toLower();
    // A program this one starts (stage 2 of the uninstall) goes on with the rest.
    qputenv("NUBRIX_INSTALL_ANSWERS", answers_.join(QLatin1Char(',')).toUtf8());
    return a;
}

int DialogUi::Message(const QString& text, const QString& caption, unsigned flags)
{
    if (!unattended_)
        return hhMessageBox(text, caption, flags);
    const QString a = nextAnswer(text);
    if (a == QLatin1String("cancel"))
        return IDCANCEL;
    if (a == QLatin1String("no"))
        return IDNO;
    if (a == QLatin1String("yes"))
        return IDYES;
    if (a == QLatin1String("ok"))
        return IDOK;
    // No answer left: the box's first button.
    const unsigned kind = flags & 7;
    return kind == MB_YESNO || kind == MB_YESNOCANCEL ? IDYES : IDOK;
}

InstallerUi::FileAnswer DialogUi::AskDeleteFile(const QString& text)
{
    if (!unattended_) {
        DeleteQuestionBox box(text, QApplication::activeWindow());
        return box.Ask();
    }
    const QString a = nextAnswer(text);
    if (a == QLatin1String("yes"))
        return FileAnswer::Yes;
    if (a == QLatin1String("all"))
        return FileAnswer::DeleteAll;
    if (a == QLatin1String("cancel"))
        return FileAnswer::Cancel;
    return FileAnswer::No; // kept unless told otherwise
}

} // namespace nubrix
