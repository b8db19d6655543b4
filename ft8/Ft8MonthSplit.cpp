// Monthly split of the decode file.
#include "ft8/Ft8MonthSplit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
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
    struct Out {
        std::unique_ptr<QFile> file;
        qint64 sizeBefore = -1; // -1: this run made the file
        bool broken = false;
    };
    std::map<std::string, Out> outs;
    auto put = [&](const std::string& m, const char* data, qsizetype n) {
        Out& out = outs[m];
        if (!out.file) {
            out.file = std::make_unique<QFile>(folder + "/ALL" + QString::fromStdString(m) + ".txt");
            // A month split before keeps its lines; this run's go after them.
            if (out.file->exists())
                out.sizeBefore = out.file->size();
            if (!out.file->open(QIODevice::WriteOnly | QIODevice::Append))
                out.broken = true;
        }
        if (!out.broken && out.file->write(data, n) != n)
            out.broken = true;
    };
    // What this run wrote goes again, so that a failure leaves the disk as
    // it found it: the decoder may need the space to go on appending.
    auto undo = [&] {
        for (auto& [m, out] : outs) {
            out.file->close();
            if (out.sizeBefore < 0)
                QFile::remove(out.file->fileName());
            else
                out.file->resize(out.sizeBefore);
        }
    };
    std::string month = current;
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
        if (out.file->isOpen() && !out.file->flush())
            out.broken = true;
        out.file->close();
        if (out.broken)
            result.failed << QFileInfo(out.file->fileName()).fileName();
    }
    result.files = static_cast<int>(outs.size());
    if (!result.failed.isEmpty()) {
        undo();
        result.kind = AllTxtSplit::WriteFailed;
        return result;
    }
    if (outs.size() <= 1) {
        result.kind = AllTxtSplit::OneFile;
        return result;
    }
    if (beforeCopyBack)
        beforeCopyBack();
    auto fail = [&](const QString& name) {
        undo();
        result.kind = AllTxtSplit::WriteFailed;
        result.failed << QFileInfo(name).fileName();
        return result;
    };
    // The decode file keeps this run's lines of the current month, not
    // those an earlier split left in the month's file.
    QByteArray keep;
    if (auto it = outs.find(current); it != outs.end()) {
        QFile f(it->second.file->fileName());
        if (!f.open(QIODevice::ReadOnly) || !f.seek(std::max<qint64>(it->second.sizeBefore, 0)))
            return fail(f.fileName());
        keep = f.readAll();
    }
    // A new file put in place whole: a decode file cut half way would lose
    // lines that are in no month file.
    QSaveFile back(decodePath);
    back.setDirectWriteFallback(false);
    if (!back.open(QIODevice::WriteOnly) || back.write(keep) != keep.size())
        return fail(decodePath);
    // Lines the decoder appended while we split stay in the decode file.
    QFile again(decodePath);
    if (again.open(QIODevice::ReadOnly) && again.size() > readUpTo && again.seek(readUpTo)) {
        const QByteArray late = again.readAll();
        if (back.write(late) != late.size())
            return fail(decodePath);
    }
    again.close();
    if (!back.commit())
        return fail(decodePath);
    result.kind = AllTxtSplit::Split;
    return result;
}

} // namespace nubrix
