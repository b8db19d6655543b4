#pragma once
// The monthly split of the decode file: every line into "ALL" + yymm + ".txt"
// beside it, the decode file left with the current month and whatever the
// decoder appended meanwhile.
#include <QString>
#include <QStringList>

#include <functional>
#include <string_view>

namespace nubrix {

struct AllTxtSplit {
    enum Kind { NotNeeded, Unreadable, OneFile, Split, WriteFailed } kind = Unreadable;
    int files = 0;
    QStringList failed; // month files that could not be written
};

// Nothing to split: the first line already begins with currentYymm.
bool AllTxtSplitNeeded(const QString& decodePath, std::string_view currentYymm);

// Lines go by the yymm they begin with (a line without one stays with the
// line before it; at the start, with the current month). A month's lines go
// after whatever its file already holds. A failure takes back what this run
// wrote and leaves the decode file as it was. beforeCopyBack runs just before
// the decode file is rewritten (a seam for tests).
AllTxtSplit SplitAllTxtByMonth(const QString& decodePath, std::string_view currentYymm,
                               const std::function<void()>& beforeCopyBack = {});

} // namespace nubrix
