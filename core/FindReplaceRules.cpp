// Find and replace over a plain text.
#include "core/FindReplaceRules.h"

#include <algorithm>

namespace nubrix {

namespace {

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

} // namespace

int FindInText(const QString& text, const QString& what, int from, const FindOptions& options)
{
    if (what.isEmpty())
        return -1;
    const Qt::CaseSensitivity cs = options.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (qsizetype at = text.indexOf(what, std::max(0, from), cs); at >= 0; at = text.indexOf(what, at + 1, cs)) {
        if (!options.wholeWord)
            return int(at);
        const qsizetype end = at + what.size();
        if ((at == 0 || !isWordChar(text[at - 1])) && (end >= text.size() || !isWordChar(text[end])))
            return int(at);
    }
    return -1;
}

int ReplaceAllInText(QString& text, const QString& what, const QString& with, int from, const FindOptions& options,
                     int* lastEnd)
{
    int count = 0;
    // Each search starts after the last replacement, so a replacement that
    // holds the text searched for is never replaced again.
    for (int at = FindInText(text, what, from, options); at >= 0;
         at = FindInText(text, what, at + int(with.size()), options)) {
        text.replace(at, what.size(), with);
        ++count;
        if (lastEnd)
            *lastEnd = at + int(with.size());
    }
    return count;
}

} // namespace nubrix
