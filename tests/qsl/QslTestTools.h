// Helpers of the QSL card tests: definitions written in UTF-8, the tools
// that read printed output back.
#pragma once

#include "platform/TextCodec.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace qsltest {

// A definition's lines as CP932, one a "\n".
inline std::vector<std::string> linesOf(const char* utf8)
{
    std::vector<std::string> out;
    for (const QString& l : QString::fromUtf8(utf8).split(QLatin1Char('\n')))
        out.push_back(nubrix::toCp932(l));
    return out;
}

// Runs a program to its end; its standard output.
inline QByteArray tool(const QString& program, const QStringList& args, bool* ok = nullptr, int* code = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool ran = p.waitForStarted(-1) && p.waitForFinished(-1);
    if (ok)
        *ok = ran && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (code)
        *code = ran ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

inline bool have(const char* name) { return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty(); }

} // namespace qsltest
