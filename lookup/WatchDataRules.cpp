// The watch list's line and file rules and the store behind the window.
#include "lookup/WatchDataRules.h"

#include "core/TextHelpers.h"
#include "platform/AtomicFile.h"
#include "platform/ShareLock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <iterator>
#include <utility>

namespace nubrix {

namespace {

// Keeps the watch list as comma-text lines in memory and in a file beside the log, and writes the
// whole file with each change. Opening parses the file and keeps the newest lines up to the
// maximum. A change to shared data first takes a lock and rereads the file; it then finds its
// entry by text, alters the list and writes it. If the write fails, the list goes back to what it
// was.
constexpr std::size_t kShortLine = 32;
constexpr int kFields = 16;

std::string_view trimRight(std::string_view s)
{
    // NULs are cut along with blanks, as fixed-width text may be padded with either.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

QString nativePath(const std::string& path) { return QString::fromLocal8Bit(path.data(), qsizetype(path.size())); }

} // namespace

int ClampWatchMax(long value) { return int(std::clamp(value, 1000L, 10000L)); }

std::string JoinCommaText(const std::vector<std::string>& fields)
{
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        const std::string& f = fields[i];
        // A field is quoted if it holds a blank, a control character, a quote or a comma, and
        // quotes inside are doubled: a"b becomes "a""b". A NUL alone does not cause quoting.
        const bool quote = std::any_of(f.begin(), f.end(), [](char c) {
            return (static_cast<unsigned char>(c) <= ' ' && c != '\0') || c == '"' || c == ',';
        });
        if (!quote) {
            out += f;
            continue;
        }
        out += '"';
        for (char c : f) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::string MakeWatchLine(const QsoItems& items, std::uint16_t flags)
{
    std::vector<std::string> fields;
    fields.reserve(kFields);
    for (const std::string& item : items)
        fields.emplace_back(trimRight(item));
    // The flags follow the items as a decimal number, and the empty last field makes the line end
    // in a comma.
    fields.push_back(std::to_string(flags));
    fields.emplace_back();
    return JoinCommaText(fields);
}

std::vector<std::string> ParseWatchFile(std::string_view bytes)
{
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        // Without a further line break, find gives npos and the rest of the file is the last line.
        std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Lines of up to 32 bytes are dropped, blank ones among them; 33 bytes is the shortest
        // that is kept.
        if (line.size() <= kShortLine)
            continue;
        // A line with fewer than 16 fields is padded and joined anew, while a full one is kept
        // byte for byte.
        std::vector<std::string> fields = SplitCommaText(line);
        if (fields.size() < std::size_t(kFields)) {
            fields.resize(kFields);
            lines.push_back(JoinCommaText(fields));
        } else {
            lines.emplace_back(line);
        }
    }
    return lines;
}

std::string WatchFileBytes(const std::vector<std::string>& lines)
{
    std::string out;
    std::size_t n = 0;
    for (const std::string& l : lines)
        n += l.size() + 2;
    out.reserve(n);
    for (const std::string& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

std::string WatchFilePath(const std::string& qsoPath)
{
    // A dot counts as an extension only after the last slash: /a/log.x gives /a/log.wdt, but
    // /a.b/log gives /a.b/log.wdt.
    const std::size_t slash = qsoPath.find_last_of('/');
    const std::size_t dot = qsoPath.find_last_of('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExt ? qsoPath.substr(0, dot) : qsoPath) + ".wdt";
}

// The maximum must be set before reload(), which trims by it. A file that cannot be opened leaves
// an empty list and its message in error_.
void WatchStore::Open(const std::string& path, int max, bool shared, std::string hostName)
{
    path_ = path;
    host_ = hostName.empty() ? ShareLock::HostName() : std::move(hostName);
    max_ = ClampWatchMax(max);
    shared_ = shared;
    error_.clear();
    reload();
}

bool WatchStore::reload()
{
    QFile f(nativePath(path_));
    // The old lines are gone even if reading fails, so callers that need them must move them away
    // first.
    lines_.clear();
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        error_ = f.errorString();
        return false;
    }
    const QByteArray data = f.readAll();
    lines_ = ParseWatchFile(std::string_view(data.constData(), std::size_t(data.size())));
    // The oldest lines stand in front and go first: with 1005 lines and a maximum of 1000, the
    // first five are dropped. The file keeps them until the next write.
    if (int(lines_.size()) > max_)
        lines_.erase(lines_.begin(), lines_.end() - max_);
    return true;
}

bool WatchStore::write() { return writeFileAtomic(nativePath(path_), WatchFileBytes(lines_), &error_); }

int WatchStore::find(const std::string& line, int hint) const
{
    // The nearest equal line: a delete or trim since may have moved it.
    const int n = int(lines_.size());
    // A hint of -1 becomes 0, and an empty list gives 0 here and then -1 as the result.
    hint = std::clamp(hint, 0, std::max(n - 1, 0));
    for (int d = 0; d < n; ++d) {
        // The search widens from the hint: for 3 it tries 3, then 2 and 4, then 1 and 5. At equal
        // distance the earlier line wins.
        for (int i : {hint - d, hint + d})
            if (i >= 0 && i < n && lines_[std::size_t(i)] == line)
                return i;
    }
    return -1;
}

namespace {

// The data's save lock, waited for a bounded time: another computer holds
// it only while it writes.
class SharedChange {
public:
    SharedChange(bool shared, const std::string& path, const std::string& host)
    {
        if (!shared) {
            ok_ = true;
            return;
        }
        QElapsedTimer t;
        t.start();
        // A lock held elsewhere is tried again about every 20 ms for some 5 seconds, blocking the
        // calling thread; a failure ends the wait at once.
        for (;;) {
            const ShareLockResult r = lock_.Acquire(ShareLock::PathFor(path), host);
            if (r == ShareLockResult::Taken) {
                ok_ = true;
                return;
            }
            if (r == ShareLockResult::Failed || t.hasExpired(5000))
                return;
            QThread::msleep(20);
        }
    }
    bool Ok() const { return ok_; }

private:
    ShareLock lock_;
    bool ok_ = false;
};

} // namespace

int WatchStore::Store(const std::string& line, const std::string* editing, int hint)
{
    error_.clear();
    // This object must live to the end of the method, so that rereading, change and write happen
    // under one lock.
    SharedChange change(shared_, path_, host_);
    if (!change.Ok()) {
        error_ = QStringLiteral("lock");
        return -1;
    }
    // Shared: the list as the file holds it now, the own one kept for a
    // failure. Alone, a failure undoes just this change: no copy of the list.
    std::vector<std::string> before;
    if (shared_) {
        before = std::move(lines_);
        if (!reload()) {
            lines_ = std::move(before);
            return -1;
        }
    }
    // After a reload the hint may be off, so the line is searched for by its text. If it is gone,
    // the edit is appended as a new entry.
    int at = editing ? find(*editing, hint) : -1;
    const bool replacing = at >= 0;
    std::string replaced;
    std::vector<std::string> dropped;
    if (replacing) {
        replaced = std::exchange(lines_[std::size_t(at)], line);
    } else {
        lines_.push_back(line);
        // At a maximum of 1000 the new line makes 1001, so the oldest one moves to dropped and the
        // new line sits at 999.
        if (int(lines_.size()) > max_) {
            const auto end = lines_.end() - max_;
            dropped.assign(std::make_move_iterator(lines_.begin()), std::make_move_iterator(end));
            lines_.erase(lines_.begin(), end);
        }
        at = int(lines_.size()) - 1;
    }
    if (write())
        return at;
    if (shared_) {
        lines_ = std::move(before);
    } else if (replacing) {
        lines_[std::size_t(at)] = std::move(replaced);
    } else {
        // The undo runs in reverse: first the new line leaves the end, then the dropped ones
        // return to the front in their old order.
        lines_.pop_back();
        lines_.insert(lines_.begin(), std::make_move_iterator(dropped.begin()), std::make_move_iterator(dropped.end()));
    }
    return -1;
}

bool WatchStore::Remove(int index, const std::string& line)
{
    error_.clear();
    SharedChange change(shared_, path_, host_);
    if (!change.Ok()) {
        error_ = QStringLiteral("lock");
        return false;
    }
    std::vector<std::string> before;
    if (shared_) {
        before = std::move(lines_);
        if (!reload()) {
            lines_ = std::move(before);
            return false;
        }
    }
    // The index only says where to start looking; the text decides which line is removed.
    const int at = find(line, index);
    if (at < 0)
        return true; // already gone
    // The line is kept so that a failed write can put it back at the same place.
    std::string removed = std::move(lines_[std::size_t(at)]);
    lines_.erase(lines_.begin() + at);
    if (write())
        return true;
    if (shared_)
        lines_ = std::move(before);
    else
        lines_.insert(lines_.begin() + at, std::move(removed));
    return false;
}

} // namespace nubrix
