// Monthly split of the decode file.
#include "ft8/Ft8MonthSplit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <memory>
#include <string>

namespace nubrix {

namespace {

std::string monthOf(const QByteArray& line)
{
    if (line.size() < 4)
        return {};
    for (int i = 0; i < 4; ++i)
        if (line[i] < '0' || line[i] > '9')
            return {};
    return std::string(line.constData(), 4);
}

} // namespace

bool AllTxtSplitNeeded(const QString& decodePath, std::string_view currentYymm)
{
    QFile f(decodePath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray first = f.readLine();
    return !first.isEmpty() && monthOf(first) != currentYymm;
}

AllTxtSplit SplitAllTxtByMonth(const QString& decodePath, std::string_view currentYymm,
                               const std::function<void()>& beforeCopyBack)
{
    AllTxtSplit result;
    QFile in(decodePath);
    if (!in.open(QIODevice::ReadOnly))
        return result;
    const QString folder = QFileInfo(decodePath).absolutePath();
    const std::string current(currentYymm);
    std::map<std::string, std::unique_ptr<QFile>> outs;
    std::map<std::string, bool> broken;
    std::string month = current;
    auto put = [&](const std::string& m, const char* data, qsizetype n) {
        auto& out = outs[m];
        if (!out) {
            out = std::make_unique<QFile>(folder + "/ALL" + QString::fromStdString(m) + ".txt");
            if (!out->open(QIODevice::WriteOnly | QIODevice::Truncate))
                broken[m] = true;
        }
        if (!broken[m] && out->write(data, n) != n)
            broken[m] = true;
    };
    // Whole lines, however long (a cut line would start a bogus month),
    // read in large blocks and written a run of one month at a time.
    QByteArray buf;
    for (bool end = false; !end;) {
        QByteArray block = in.read(1 << 20);
        end = block.isEmpty();
        buf += block;
        qsizetype pos = 0, runStart = 0;
        std::string runMonth = month;
        while (pos < buf.size()) {
            qsizetype nl = buf.indexOf('\n', pos);
            if (nl < 0) {
                if (!end)
                    break;
                nl = buf.size() - 1; // the last line, without its line feed
            }
            const QByteArray head = buf.mid(pos, 4);
            if (auto m = monthOf(head); !m.empty())
                month = m;
            if (month != runMonth) {
                if (pos > runStart)
                    put(runMonth, buf.constData() + runStart, pos - runStart);
                runStart = pos;
                runMonth = month;
            }
            pos = nl + 1;
        }
        if (pos > runStart)
            put(runMonth, buf.constData() + runStart, pos - runStart);
        buf.remove(0, pos);
    }
    const qint64 readUpTo = in.pos();
    in.close();
    for (auto& [m, out] : outs) {
        if (out->isOpen() && !out->flush())
            broken[m] = true;
        out->close();
        if (broken[m])
            result.failed << QFileInfo(out->fileName()).fileName();
    }
    result.files = static_cast<int>(outs.size());
    if (!result.failed.isEmpty()) {
        result.kind = AllTxtSplit::WriteFailed;
        return result;
    }
    if (outs.size() <= 1) {
        result.kind = AllTxtSplit::OneFile;
        return result;
    }
    if (beforeCopyBack)
        beforeCopyBack();
    QByteArray keep;
    if (auto it = outs.find(current); it != outs.end()) {
        QFile f(it->second->fileName());
        if (!f.open(QIODevice::ReadOnly)) {
            result.kind = AllTxtSplit::WriteFailed;
            result.failed << QFileInfo(f.fileName()).fileName();
            return result;
        }
        keep = f.readAll();
    }
    // Lines the decoder appended while we split stay in the decode file.
    QFile again(decodePath);
    if (again.open(QIODevice::ReadOnly) && again.size() > readUpTo && again.seek(readUpTo))
        keep += again.readAll();
    again.close();
    QFile back(decodePath);
    if (!back.open(QIODevice::WriteOnly | QIODevice::Truncate) || back.write(keep) != keep.size() || !back.flush()) {
        result.kind = AllTxtSplit::WriteFailed;
        result.failed << QFileInfo(decodePath).fileName();
        return result;
    }
    result.kind = AllTxtSplit::Split;
    return result;
}

} // namespace nubrix
