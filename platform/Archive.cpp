// Zip and 7z archives over libarchive: whole, verified writes and one-file
// extraction into a file the caller names.
#include "platform/Archive.h"

#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nubrix::archive {

namespace {

// One step of reading or copying, 65536 bytes; the copy buffers stay this size however long an
// entry is.
constexpr std::size_t kBlock = 1 << 16;

// libarchive converts names through the thread's character set: UTF-8 for
// the time an archive is open makes its names UTF-8 whatever the user's
// locale is.
class Utf8Names {
public:
    Utf8Names()
    {
        // If the locale cannot be made, loc_ stays null, the thread keeps its own character set
        // and the destructor has nothing to undo.
        loc_ = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (loc_)
            old_ = ::uselocale(loc_);
    }
    ~Utf8Names()
    {
        // The old locale goes back before the new one is freed, because freeing a locale that a
        // thread still uses is undefined. uselocale acts on the calling thread alone, so the
        // object must be destroyed on the thread that made it.
        if (loc_) {
            ::uselocale(old_);
            ::freelocale(loc_);
        }
    }
    // A copy would free the same locale twice.
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t loc_ = nullptr;
    locale_t old_ = nullptr;
};

// Closes its descriptor at the end of the scope; -1 means there is none. Code that closes it
// earlier must set fd back to -1, as writeArchive does, or the number is closed twice.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString sysError(const QString& what, int err)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
}

QString archiveError(struct archive* a, const QString& path)
{
    // The text belongs to the archive handle, so callers take it before they free the handle.
    const char* text = archive_error_string(a);
    return path + QStringLiteral(": ") + (text ? QString::fromUtf8(text) : QStringLiteral("archive error"));
}

// Callers may pass a null report; the error text is then dropped and only the return value tells
// of the failure.
void note(Report* report, const QString& error)
{
    if (report)
        report->errors << error;
}

bool syncFolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    // The folder part of path: "/x/a.zip" gives "/x", "/a.zip" gives "/" (slash is 0, so one
    // character is kept), and "a.zip" gives ".".
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1);
    Fd d;
    d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return d.fd >= 0 && ::fsync(d.fd) == 0;
}

// The UTF-8 form is preferred; when libarchive has none, the raw bytes are decoded as CP932. With
// neither, the name is empty, which safeBaseName turns down, so listArchive leaves the entry out.
QString entryName(struct archive_entry* e)
{
    if (const char* utf8 = archive_entry_pathname_utf8(e))
        return QString::fromUtf8(utf8);
    const char* raw = archive_entry_pathname(e);
    return raw ? fromCp932(raw) : QString();
}

// A link can be stored with the file type of a regular file, so the link fields are checked as
// well as the type.
bool isRegularFile(struct archive_entry* e)
{
    return archive_entry_filetype(e) == AE_IFREG && !archive_entry_hardlink(e) && !archive_entry_symlink(e);
}

// Returns an open reader that the caller must release with archive_read_free, or null after noting
// the error. Callers create a Utf8Names first, so that the names are converted under it.
struct archive* openReader(const QString& path, Report* report)
{
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_lha(a);
    // Names a zip does not flag as UTF-8, and lzh names, are CP932.
    archive_read_set_options(a, "zip:hdrcharset=CP932,lha:hdrcharset=CP932");
    if (archive_read_open_filename(a, native(path).c_str(), kBlock) != ARCHIVE_OK) {
        note(report, archiveError(a, path));
        archive_read_free(a);
        return nullptr;
    }
    return a;
}

// Reads an entry's data to its end so that the reader checks its CRC.
bool drainEntry(struct archive* a, qint64* bytes)
{
    std::vector<char> buf(kBlock);
    *bytes = 0;
    for (;;) {
        // Returns 0 at the end of the entry and a negative code on an error, a bad checksum among
        // them. Even a warning counts as a failure here, unlike at the headers.
        const la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
        if (n == 0)
            return true;
        if (n < 0)
            return false;
        *bytes += n;
    }
}

// Every entry read back whole; the names and sizes must be those written.
bool verifyArchive(const QString& path, const QList<Entry>& written, Report* report)
{
    Utf8Names utf8;
    struct archive* a = openReader(path, report);
    if (!a)
        return false;
    bool ok = true;
    int index = 0;
    struct archive_entry* e = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a, &e);
        if (r == ARCHIVE_EOF)
            break;
        // The codes fall with severity: ARCHIVE_WARN still yields a usable entry and passes, while
        // ARCHIVE_FAILED and ARCHIVE_FATAL lie below it and end the check.
        if (r < ARCHIVE_WARN) {
            note(report, archiveError(a, path));
            ok = false;
            break;
        }
        qint64 bytes = 0;
        if (!drainEntry(a, &bytes)) {
            note(report, archiveError(a, path));
            ok = false;
            break;
        }
        // Entries must come back in the order they were written. The index is tested first, so an
        // extra entry fails here instead of reading past the list.
        if (index >= written.size() || entryName(e) != written[index].name || bytes != written[index].size) {
            note(report, path + QStringLiteral(": the archive read back differs from what was written"));
            ok = false;
            break;
        }
        ++index;
    }
    // The loop catches extra or changed entries but not missing ones: with three written and two
    // read back, every comparison passes and index ends at 2.
    if (ok && index != written.size()) {
        note(report, path + QStringLiteral(": the archive read back lacks entries"));
        ok = false;
    }
    archive_read_free(a);
    return ok;
}

// Stores one file as an entry. Size, type and time come from the open descriptor, so they describe
// the very file whose bytes are read, even if the path is replaced meanwhile.
bool addFile(struct archive* a, const QString& file, const QString& name, Report* report, qint64* size)
{
    Fd in;
    in.fd = ::open(native(file).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st { };
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0) {
        note(report, sysError(file, errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        note(report, file + QStringLiteral(": not a regular file"));
        return false;
    }
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, name.toUtf8().constData());
    archive_entry_set_filetype(e, AE_IFREG);
    // The stored mode is the same for each file, whatever the source's permissions are; the
    // modification time is kept in whole seconds.
    archive_entry_set_perm(e, 0644);
    // The size is fixed before any data is written, so the loop below must deliver exactly that
    // many bytes.
    archive_entry_set_size(e, st.st_size);
    archive_entry_set_mtime(e, st.st_mtim.tv_sec, 0);
    const int r = archive_write_header(a, e);
    // The header has been written, so the entry is no longer needed, whether or not that worked.
    archive_entry_free(e);
    if (r != ARCHIVE_OK) {
        note(report, archiveError(a, file));
        return false;
    }
    std::vector<char> buf(kBlock);
    qint64 left = st.st_size;
    while (left > 0) {
        // Never asks for more than is left: a file of 150000 bytes takes 65536, 65536 and 18928
        // when each read is full. Bytes appended to the file after fstat are left out.
        const ssize_t n = ::read(in.fd, buf.data(), static_cast<std::size_t>(std::min<qint64>(left, kBlock)));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero read before left reaches 0 means the file is now shorter than the header says, so
        // the entry cannot be completed.
        if (n <= 0) {
            note(report, n < 0 ? sysError(file, errno) : file + QStringLiteral(": the file shrank while read"));
            return false;
        }
        // Fewer bytes taken than offered counts as an error too, since the entry would fall short
        // of its declared size.
        if (archive_write_data(a, buf.data(), static_cast<std::size_t>(n)) != n) {
            note(report, archiveError(a, file));
            return false;
        }
        left -= n;
    }
    *size = st.st_size;
    return true;
}

// Builds the archive on the caller's descriptor and lists each finished entry in written, which
// verifyArchive later compares against. The descriptor stays open, so writeArchive can still sync
// it. zipLevel has no effect on 7z.
bool writeInto(int fd, const QStringList& files, Format format, int zipLevel, QList<Entry>* written, Report* report)
{
    Utf8Names utf8;
    struct archive* a = archive_write_new();
    // r carries the first setup failure forward: each later step that sets it runs only while it
    // is ARCHIVE_OK, so the error text reported belongs to the step that failed.
    int r = ARCHIVE_OK;
    if (format == Format::Zip) {
        r = archive_write_set_format_zip(a);
        const std::string options =
            "zip:compression=deflate,zip:hdrcharset=UTF-8,zip:compression-level=" + std::to_string(zipLevel);
        if (r == ARCHIVE_OK)
            r = archive_write_set_options(a, options.c_str());
    } else {
        r = archive_write_set_format_7zip(a);
        if (r == ARCHIVE_OK)
            r = archive_write_set_options(a, "7zip:compression=lzma2,7zip:compression-level=5");
    }
    // No padding after the last byte: the archive ends where its format does.
    archive_write_set_bytes_per_block(a, kBlock);
    archive_write_set_bytes_in_last_block(a, 1);
    if (r == ARCHIVE_OK)
        r = archive_write_open_fd(a, fd);
    if (r != ARCHIVE_OK) {
        note(report, archiveError(a, QStringLiteral("archive")));
        archive_write_free(a);
        return false;
    }
    bool ok = true;
    for (const QString& file : files) {
        // Only the last part of the path is stored, which is why writeArchive refuses two files
        // with the same base name beforehand.
        Entry entry{QFileInfo(file).fileName(), 0};
        if (!addFile(a, file, entry.name, report, &entry.size)) {
            ok = false;
            break;
        }
        written->append(entry);
    }
    // Closing writes the format's closing directory, so it can fail even when every file went in.
    // After an earlier failure its error is not noted, as the first one is the cause.
    if (archive_write_close(a) != ARCHIVE_OK && ok) {
        note(report, archiveError(a, QStringLiteral("archive")));
        ok = false;
    }
    archive_write_free(a);
    return ok;
}

} // namespace

QString Report::text() const
{
    // One line per entry with its name and size, then the errors, each on its own line; an empty
    // report gives an empty text.
    QStringList lines;
    for (const Entry& e : entries)
        lines << QStringLiteral("%1  %2").arg(e.name).arg(e.size);
    lines << errors;
    return lines.join(QLatin1Char('\n'));
}

QString safeBaseName(const QString& entryName)
{
    // Absolute paths are refused in both the slash and the backslash form.
    if (entryName.isEmpty() || entryName.startsWith(QLatin1Char('/')) || entryName.startsWith(QLatin1Char('\\')))
        return {};
    // Refuses a drive prefix, with or without a slash after it: both "C:\a.txt" and "C:a.txt".
    if (entryName.size() >= 2 && entryName[1] == QLatin1Char(':'))
        return {};
    for (const QChar c : entryName) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    }
    // Both separators split the name on any platform, so "dir\a.txt" yields "a.txt". Parts are
    // compared whole: "a/../b.txt" is refused, while "a..b.txt" is an ordinary name.
    const QStringList parts = entryName.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    for (const QString& part : parts) {
        if (part == QLatin1String(".."))
            return {};
    }
    const QString base = parts.last();
    // A name ending in a separator, as folders have, leaves an empty last part and so has no base
    // name.
    if (base.isEmpty() || base == QLatin1String("."))
        return {};
    return base;
}

bool writeArchive(const QString& archivePath, const QStringList& files, Format format, int zipLevel, Report* report)
{
    // Names are compared without case because extractEntry matches that way: "x/Data.csv" and
    // "y/data.CSV" together would make an archive from which neither could be taken out by name.
    // This runs before any file is created.
    QStringList seen;
    for (const QString& file : files) {
        const QString base = QFileInfo(file).fileName();
        if (seen.contains(base, Qt::CaseInsensitive)) {
            note(report, base + QStringLiteral(": two files of this name"));
            return false;
        }
        seen << base;
    }
    const std::string final = native(archivePath);
    // The temporary file lies in the target's folder because rename cannot cross file systems.
    // mkostemp replaces the six X in the string itself, so temp then holds the real name.
    std::string temp = final + ".partXXXXXX";
    Fd out;
    out.fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out.fd < 0) {
        note(report, sysError(archivePath, errno));
        return false;
    }
    ::fchmod(out.fd, 0644);
    QList<Entry> written;
    bool ok = writeInto(out.fd, files, format, zipLevel, &written, report);
    // The data is synced before the rename; otherwise a crash could leave the final name on a file
    // whose contents never reached the disk.
    if (ok && ::fsync(out.fd) != 0) {
        note(report, sysError(archivePath, errno));
        ok = false;
    }
    ::close(out.fd);
    // The descriptor is closed already; without this the destructor of out would close its number
    // again.
    out.fd = -1;
    // Checked through the path by a fresh reader while the file still has its temporary name, so
    // an archive that fails never replaces the old one.
    ok = ok && verifyArchive(QFile::decodeName(temp.c_str()), written, report);
    if (ok && ::rename(temp.c_str(), final.c_str()) != 0) {
        note(report, sysError(archivePath, errno));
        ok = false;
    }
    // Each failure after the temporary file exists ends here, and archivePath has not been
    // touched.
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Done after the rename, since it is the new folder entry that has to reach the disk.
    syncFolderOf(final);
    // Entries are set only on success and replace those already in the report, while errors are
    // added to.
    if (report)
        report->entries = written;
    return true;
}

// Appends to entries without clearing it. When a later header fails, the result is false but the
// entries found so far remain in the list.
bool listArchive(const QString& archivePath, QList<Entry>* entries, Report* report)
{
    Utf8Names utf8;
    struct archive* a = openReader(archivePath, report);
    if (!a)
        return false;
    bool ok = true;
    struct archive_entry* e = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a, &e);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN) {
            note(report, archiveError(a, archivePath));
            ok = false;
            break;
        }
        const QString name = entryName(e);
        // Folders, links and names refused by safeBaseName are passed over without a note. The
        // full stored name is kept, not its base name.
        if (isRegularFile(e) && !safeBaseName(name).isEmpty())
            entries->append(Entry{name, archive_entry_size_is_set(e) ? archive_entry_size(e) : -1});
        archive_read_data_skip(a);
    }
    archive_read_free(a);
    return ok;
}

// Works in two passes: the first lists the whole archive to make sure that exactly one entry
// matches, the second reopens it and copies that entry. A single pass could write a file before
// meeting a second match.
Extract extractEntry(const QString& archivePath, const QString& baseName, const QString& target, qint64 cap,
                     Report* report)
{
    QList<Entry> entries;
    if (!listArchive(archivePath, &entries, report))
        return Extract::Failed;
    int matches = 0;
    for (const Entry& entry : entries) {
        if (safeBaseName(entry.name).compare(baseName, Qt::CaseInsensitive) == 0)
            ++matches;
    }
    if (matches == 0) {
        note(report, baseName + QStringLiteral(": not in the archive"));
        return Extract::NotFound;
    }
    if (matches > 1) {
        note(report, baseName + QStringLiteral(": more than one entry of this name"));
        return Extract::Ambiguous;
    }

    Utf8Names utf8;
    struct archive* a = openReader(archivePath, report);
    if (!a)
        return Extract::Failed;
    const std::string out = native(target);
    Fd fd;
    Extract result = Extract::NotFound;
    struct archive_entry* e = nullptr;
    // NotFound doubles as "keep looking": entries that do not match leave it unchanged, and any
    // other result ends the loop.
    while (result == Extract::NotFound) {
        const int r = archive_read_next_header(a, &e);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN) {
            note(report, archiveError(a, archivePath));
            result = Extract::Failed;
            break;
        }
        const QString name = entryName(e);
        if (!isRegularFile(e) || safeBaseName(name).compare(baseName, Qt::CaseInsensitive) != 0)
            continue;
        const qint64 declared = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
        // A size known to be too large is refused before target is created. An undeclared size,
        // -1, goes on to the running check below.
        if (declared > cap) {
            note(report, name + QStringLiteral(": larger than the room there is"));
            result = Extract::TooLarge;
            break;
        }
        // O_EXCL makes an existing target an error, so nothing is overwritten; fd then stays -1
        // and the cleanup at the end leaves that file alone.
        fd.fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd.fd < 0) {
            note(report, sysError(target, errno));
            result = Extract::Failed;
            break;
        }
        result = Extract::Ok;
        std::vector<char> buf(kBlock);
        qint64 total = 0;
        for (;;) {
            const la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
            if (n == 0)
                break;
            if (n < 0) {
                note(report, archiveError(a, archivePath));
                result = Extract::Failed;
                break;
            }
            total += n;
            // Checked before the block is written, so target never holds more than cap bytes. With
            // a cap of 100000 and full blocks, the first 65536 bytes are written, the second block
            // makes 131072 and the result is TooLarge.
            if (total > cap) {
                note(report, name + QStringLiteral(": larger than the room there is"));
                result = Extract::TooLarge;
                break;
            }
            if (declared >= 0 && total > declared) {
                note(report, name + QStringLiteral(": longer than the archive says"));
                result = Extract::Failed;
                break;
            }
            const char* p = buf.data();
            // write may take only part of the block, so p and left move on by what it took.
            for (la_ssize_t left = n; left > 0;) {
                const ssize_t w = ::write(fd.fd, p, static_cast<std::size_t>(left));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    note(report, sysError(target, errno));
                    result = Extract::Failed;
                    break;
                }
                p += w;
                left -= w;
            }
            // The break in the write loop leaves only that loop; this one stops the reading.
            if (result != Extract::Ok)
                break;
        }
        // Catches an entry that ends early without a read error; one that runs over its size was
        // stopped in the loop.
        if (result == Extract::Ok && declared >= 0 && total != declared) {
            note(report, name + QStringLiteral(": shorter than the archive says"));
            result = Extract::Failed;
        }
        if (result == Extract::Ok && ::fsync(fd.fd) != 0) {
            note(report, sysError(target, errno));
            result = Extract::Failed;
        }
        // Records the bytes actually written, which also gives a size for an entry that declared
        // none.
        if (result == Extract::Ok && report)
            report->entries << Entry{name, total};
    }
    archive_read_free(a);
    // An open descriptor means this call created target, so only its own partial file is removed.
    if (result != Extract::Ok && fd.fd >= 0)
        ::unlink(out.c_str());
    return result;
}

} // namespace nubrix::archive
