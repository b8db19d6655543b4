#pragma once
// Find and replace over a plain text, as the definition editors' find box
// does it: forward from a position, with case and whole-word options.
#include <QString>

namespace nubrix {

struct FindOptions {
    bool matchCase = false;
    bool wholeWord = false;
};

// The next match at or after `from`; -1 none.
int FindInText(const QString& text, const QString& what, int from, const FindOptions& options);
// Replaces every match from `from` on, each search starting after the last
// replacement; the count. lastEnd (when given): where the last replacement
// ends in the new text.
int ReplaceAllInText(QString& text, const QString& what, const QString& with, int from, const FindOptions& options,
                     int* lastEnd = nullptr);

} // namespace nubrix
