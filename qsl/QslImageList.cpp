// The QSL image viewer's file list, keys and checks.
#include "qsl/QslImageList.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <ctime>

#include <sys/stat.h>

namespace nubrix {

namespace {

// Packs a local date and time; the conversion of a QDateTime to local time
// is the slow part of a listing, so callers take date and time once.
quint32 pack(QDate d, QTime t)
{
    // The year has seven bits, so 1980 + 127 = 2107 is the last one. An earlier year would go
    // negative in the shift below. An invalid date has year 0 and becomes the start of 1980.
    if (d.year() < 1980) {
        d = QDate(1980, 1, 1);
        t = QTime(0, 0);
    } else if (d.year() > 2107) {
        d = QDate(2107, 12, 31);
        t = QTime(23, 59, 58);
    }
    // 2024/03/05 14:30:08 gives the date (44 << 9) | (3 << 5) | 5 = 22629 and the time (14 << 11)
    // | (30 << 5) | 4 = 29636. With the date in the upper half, comparing two packed values
    // compares the times.
    const quint32 date = quint32(((d.year() - 1980) << 9) | (d.month() << 5) | d.day());
    const quint32 time = quint32((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    return (date << 16) | time;
}

} // namespace

// Takes the date and time as they stand, without conversion, so the caller must pass local time.
quint32 PackedFileTime(const QDateTime& local) { return pack(local.date(), local.time()); }

// Seconds come back even: 59 was stored as 29 and returns as 58. A month or day of 0, as in a
// packed 0, gives an invalid date.
QDateTime UnpackedFileTime(quint32 packed)
{
    const quint32 date = packed >> 16, time = packed & 0xFFFF;
    return QDateTime(QDate(int(date >> 9) + 1980, int((date >> 5) & 15), int(date & 31)),
                     QTime(int(time >> 11), int((time >> 5) & 63), int(time & 31) * 2));
}

QStringList QslImagePatterns(const QString& pattern1, const QString& pattern2, int flags)
{
    QStringList out;
    if (!pattern1.isEmpty()) {
        const QFileInfo info(pattern1);
        const QString folder = info.path();
        QString name = info.fileName();
        if (!(flags & 1)) {
            const QString suffix = info.suffix();
            name = suffix.isEmpty() ? QStringLiteral("*") : QStringLiteral("*.") + suffix;
        }
        out << folder + QLatin1Char('/') + name;
        if (flags & 2)
            out << folder + QLatin1Char('/') + info.fileName().left(2) + QLatin1Char('/') + name;
    }
    if (!pattern2.isEmpty())
        out << pattern2;
    return out;
}

QslImageEntry QslImageEntryOf(const QString& path, const QDateTime& modified, bool nameOrder)
{
    return QslImageEntryOf(path, QFileInfo(path).fileName(), modified, nameOrder);
}

namespace {

QslImageEntry entryOf(const QString& path, const QString& name, QDate day, QTime clock, bool nameOrder)
{
    const quint32 packed = pack(day, clock);
    // The text is made from the packed value, so a date outside the range is shown as the one it
    // is sorted by.
    const quint32 d = packed >> 16, t = packed & 0xFFFF;
    const QString date = QString::asprintf("%u/%.2u/%.2u　%.2u:%.2u", (d >> 9) + 1980, (d >> 5) & 15, d & 31, t >> 11,
                                           (t >> 5) & 63);
    QString key;
    // Names are padded to 88 characters so that the date after them does not take part in
    // comparing shorter names. Otherwise the key starts with a number of ten digits, zeros
    // included, so that text order is number order: 2024/03/05 14:30:08 gives 0664439867, and two
    // seconds later gives 0664439866, which sorts first.
    if (nameOrder)
        key = name.leftJustified(88) + QLatin1Char('"') + date + QLatin1Char('"');
    else
        key = QString::asprintf("%.10u", 2147483647u - packed) + QLatin1Char('"') + date +
            QLatin1Char('"');
    return {key, path, date};
}

// Size and local modification time by one stat. A local QDateTime has the C
// library read the zone file again for every file: a second system call
// each, half the listing.
bool statFile(const QString& path, qint64* size, QDate* date, QTime* time)
{
    struct stat st;
    tm local{};
    // localtime_r need not read the zone itself, so ListQslImages calls tzset before the loop. On
    // failure the outputs are untouched. A leap second is held to 59, as QTime has no 60.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !::localtime_r(&st.st_mtime, &local))
        return false;
    *size = st.st_size;
    *date = QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    *time = QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59));
    return true;
}

} // namespace

// Converts to local time once, so modified may be given in any zone.
QslImageEntry QslImageEntryOf(const QString& path, const QString& name, const QDateTime& modified, bool nameOrder)
{
    const QDateTime local = modified.toLocalTime();
    return entryOf(path, name, local.date(), local.time(), nameOrder);
}

// out is not cleared, so several patterns can be gathered in one list. Stopping early keeps the
// entries found so far, unsorted.
void ListQslImages(const QString& pattern, bool nameOrder, std::vector<QslImageEntry>& out,
                   const std::function<bool()>& keepGoing)
{
    const QFileInfo info(pattern);
    // Only the file part works as a wildcard; the folder is taken literally and its subfolders are
    // not entered.
    QDirIterator it(info.path(), {info.fileName()}, QDir::Files | QDir::Hidden | QDir::System);
    ::tzset(); // once: the zone as it is now
    int n = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        qint64 size = 0;
        QDate date;
        QTime time;
        // A file that cannot be read by stat is passed over, and one of exactly 2048 bytes is left
        // out.
        if (statFile(path, &size, &date, &time) && size > 2048)
            out.push_back(entryOf(path, it.fileName(), date, time, nameOrder));
        // Asks after every 64th file, counting those left out, so a folder full of tiny files can
        // be stopped too.
        if (keepGoing && (++n & 63) == 0 && !keepGoing())
            return;
    }
}

void SortQslImages(std::vector<QslImageEntry>& entries, bool reverse)
{
    std::sort(entries.begin(), entries.end(), [](const QslImageEntry& a, const QslImageEntry& b) {
        const int c = a.Key.compare(b.Key);
        // Files with the same key, such as two saved within one two-second step, are ordered by
        // path, so the result does not depend on the order of listing.
        return c != 0 ? c < 0 : a.Path < b.Path;
    });
    if (reverse)
        std::reverse(entries.begin(), entries.end());
}

bool QslImageNameAllowed(const QString& newName, const QString& oldName)
{
    // "a.jpg" has five characters and is refused, "ab.jpg" passes. The comparison is
    // case-sensitive, so changing only the case counts as a new name.
    if (newName.length() <= 5 || newName == oldName)
        return false;
    if (newName.contains(QLatin1Char('/')) || newName.contains(QLatin1Char('\\')) || newName.contains(QChar(0)))
        return false;
    return newName != QLatin1String(".") && newName != QLatin1String("..");
}

bool ParseQslImageTime(const QString& text, QDateTime* local)
{
    static const QRegularExpression numbers(QStringLiteral("\\d+"));
    QList<int> n;
    // Anything but digits separates: "2024/03/05 14:30:08" gives 2024, 3, 5, 14, 30 and 8. A
    // number too large for an int fails at once.
    for (auto it = numbers.globalMatch(text); it.hasNext();) {
        bool ok = false;
        const int v = it.next().captured().toInt(&ok);
        if (!ok)
            return false;
        n << v;
    }
    if (n.size() != 6)
        return false;
    const QDate d(n[0], n[1], n[2]);
    const QTime t(n[3], n[4], n[5]);
    // The years are those PackedFileTime can hold, so an accepted time is not moved by its limits.
    if (!d.isValid() || !t.isValid() || n[0] < 1980 || n[0] > 2107)
        return false;
    *local = QDateTime(d, t);
    return local->isValid();
}

// The hour has no leading zero. ParseQslImageTime can read this text back, since it ignores the
// wide space.
QString QslImageTimeText(const QDateTime& local)
{
    return QString::asprintf("%d/%.2d/%.2d　%d:%.2d:%.2d", local.date().year(), local.date().month(),
                             local.date().day(), local.time().hour(), local.time().minute(),
                             local.time().second());
}

QSize QslFollowAspect(const QSize& before, const QSize& now, double ratio)
{
    if (ratio <= 0)
        return now;
    // Width is tested first and wins when both changed: from 400x300 to 200x280 at ratio 0.75
    // gives 200x150. At least one pixel remains.
    if (now.width() != before.width())
        return {now.width(), std::max(1, int(std::lround(now.width() * ratio)))};
    if (now.height() != before.height())
        return {std::max(1, int(std::lround(now.height() / ratio))), now.height()};
    return now;
}

} // namespace nubrix
