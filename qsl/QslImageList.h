#pragma once
// The QSL image viewer's rules without widgets: which files a search finds,
// their sort keys (name or newest first, by the file's packed local time),
// and the checks on a new name and a new time stamp.
#include <QDateTime>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace nubrix {

// A local time packed as a directory search reports it (date and time in
// 32 bits, two-second steps), held to the range it can hold: 1980..2107.
quint32 PackedFileTime(const QDateTime& local);
QDateTime UnpackedFileTime(quint32 packed);

struct QslImageEntry {
    QString Key; // sort key without the path
    QString Path; // held apart: a name may hold any character
    QString Date; // "yyyy/mm/dd　hh:mm"
};

// The patterns a search goes through. flags bit 0: pattern1 is a search
// pattern (else a file whose folder is searched for its extension); bit 1:
// also the subfolder named by the first two characters of the file part.
QStringList QslImagePatterns(const QString& pattern1, const QString& pattern2, int flags);

// The entry of one file, in name order or newest first.
QslImageEntry QslImageEntryOf(const QString& path, const QDateTime& modified, bool nameOrder);
QslImageEntry QslImageEntryOf(const QString& path, const QString& name, const QDateTime& modified, bool nameOrder);

// Appends the files of pattern above 2048 bytes. keepGoing is asked now and
// then and stops the listing when false.
void ListQslImages(const QString& pattern, bool nameOrder, std::vector<QslImageEntry>& out,
                   const std::function<bool()>& keepGoing = {});
// Text order of the keys (then the paths); reversed on request.
void SortQslImages(std::vector<QslImageEntry>& entries, bool reverse);

// A new file name typed for a picture: without folder parts, not "." or
// "..", more than five characters, differing from the old one.
bool QslImageNameAllowed(const QString& newName, const QString& oldName);
// "yyyy/mm/dd hh:mm:ss" with any separators: six numbers that make a valid
// local time, else false and nothing changes.
bool ParseQslImageTime(const QString& text, QDateTime* local);
QString QslImageTimeText(const QDateTime& local);

// The picture area after the user resized it from `before` to `now`: a
// changed width takes the height by the ratio (height / width), else a
// changed height takes the width; both rounded.
QSize QslFollowAspect(const QSize& before, const QSize& now, double ratio);

} // namespace nubrix
