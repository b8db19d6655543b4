// Reading printed output back: programs run to their end, the words of a
// PDF with their places (poppler's pdftotext), its page count (pdfinfo).
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <vector>

namespace testsupport {

// Runs a program to its end; its standard output.
inline QByteArray RunTool(const QString& program, const QStringList& args, bool* ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool ran = p.waitForStarted(-1) && p.waitForFinished(-1);
    if (ok)
        *ok = ran && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAllStandardOutput();
}

inline bool HaveTool(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// A word of a PDF page: its page (from 1), left, top and right in 0.1 mm.
struct PdfWord {
    QString text;
    int page;
    double x, y, right;
};

inline std::vector<PdfWord> PdfWords(const QString& pdf)
{
    const QString xml = QString::fromUtf8(RunTool(QStringLiteral("pdftotext"), {"-bbox-layout", pdf, "-"}));
    std::vector<PdfWord> words;
    static const QRegularExpression re(QStringLiteral(
        "<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    int page = 0;
    for (auto it = re.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0) == QLatin1String("<page ")) {
            ++page;
            continue;
        }
        words.push_back({m.captured(4), page, m.captured(1).toDouble() * 254 / 72,
                         m.captured(2).toDouble() * 254 / 72, m.captured(3).toDouble() * 254 / 72});
    }
    return words;
}

// pdfinfo's "Pages:"; -1 when the file is not a readable PDF.
inline int PdfPages(const QString& pdf)
{
    bool ok = false;
    const QString info = QString::fromUtf8(RunTool(QStringLiteral("pdfinfo"), {pdf}, &ok));
    static const QRegularExpression re(QStringLiteral("Pages:\\s+(\\d+)"));
    const auto m = re.match(info);
    return ok && m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace testsupport
