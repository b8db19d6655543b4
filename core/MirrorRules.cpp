/*
 * Decides whether an existing mirror can stay or must be overwritten with the live QSO data, and
 * carries out the copy. OpenMirror rules out unusable paths, tries to open the mirror, compares it
 * with the data and asks before replacing one with a different record count. CopyQsoFileToMirror
 * then closes the mirror handle, flushes the log, copies, renames and reopens. Both work on the
 * caller's log and mirror handle, and a failure in OpenMirror's steps also clears the caller's
 * setting. Messages and progress go through callbacks that may be empty.
 */
#include "core/MirrorRules.h"

#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/text/Cp932.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <QFile>

namespace nubrix {

namespace {

std::string fixedText(const char* p, std::size_t n) { return std::string(p, strnlen(p, n)); }

// A write may take fewer bytes than offered, so the rest is offered again. An interrupted call is
// retried; a result of 0 counts as failure, as it would otherwise loop forever.
bool writeAll(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

// A rename is durable once its folder has been synced too. This is best effort: a folder that
// cannot be opened is passed over. A bare file name has no parent, so "." stands in.
void syncFolderOf(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int ask(MirrorPlace& p, const char* utf8, unsigned flags, const std::string& extra = {})
{
    // With nobody to answer, the reply is No, the choice that overwrites nothing.
    if (!p.Notify)
        return IDNO;
    return p.Notify(SaveMessage{SaveText(utf8) + extra, p.Path, flags});
}

void showBar(MirrorPlace& p, int percent)
{
    if (p.Progress)
        p.Progress(percent);
}

} // namespace

// The folder is converted from CP932 to the file system's encoding, while the data file's name is
// taken over as it is. "/bak" with "/data/my.dbf" gives "/bak/my.dbf".
std::string MirrorPathFor(const std::string& folder, const std::string& qsoPath)
{
    if (folder.empty())
        return {};
    std::string path = QFile::encodeName(QString::fromStdString(cp932::toUtf8(folder))).toStdString();
    if (path.back() != '/')
        path += '/';
    return path + std::filesystem::path(qsoPath).filename().string();
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    // stat follows links, so a symbolic or hard link to the data file is recognised under a
    // different name.
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ec;
    const auto ca = std::filesystem::weakly_canonical(a, ec);
    const auto cb = std::filesystem::weakly_canonical(b, ec);
    return ca == cb;
}

bool CopyQsoFileToMirror(LogBlock& log, DbfHandle& mirror, const std::string& mirrorPath,
                         const std::function<void(int)>& progress)
{
    // The rename below puts a new file under the mirror's name; a handle left open would go on
    // using the old one.
    if (mirror.FileHandle > 0)
        dbf_close(&mirror);
    const std::string qsoPath = fixedText(log.QsoPath, sizeof log.QsoPath);
    // The copy reads the file through its own descriptor, so records still held by the engine must
    // be flushed first.
    if (mirrorPath.empty() || SameFile(mirrorPath, qsoPath) || ZVK_flush(&log) != 0)
        return false;
    const int in = ::open(qsoPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st { };
    // The temporary file has to be in the mirror's folder, because rename cannot cross file
    // systems.
    std::string tmp = mirrorPath + ".XXXXXX";
    const int out = ::fstat(in, &st) == 0 ? ::mkostemp(tmp.data(), O_CLOEXEC) : -1;
    bool ok = out >= 0;
    if (ok) {
        std::vector<char> buf(102400);
        long long done = 0;
        for (;;) {
            const ssize_t r = ::read(in, buf.data(), buf.size());
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 || (r > 0 && !writeAll(out, buf.data(), std::size_t(r)))) {
                ok = false;
                break;
            }
            if (r == 0)
                break;
            done += r;
            // The size test avoids dividing by zero. For a 409600-byte file the first full block
            // of 102400 bytes reports 25. The product is computed in 64 bits, so large files do
            // not overflow.
            if (progress && st.st_size > 0)
                progress(int(done * 100 / st.st_size));
        }
        // mkostemp creates the file for its owner alone, so the data file's read and write
        // permissions are applied. Syncing before the rename keeps the mirror's name from pointing
        // at contents not yet on disk.
        ok = ok && ::fchmod(out, st.st_mode & 0666) == 0 && ::fsync(out) == 0;
        // close stands first so that it runs even after an earlier failure; its own error also
        // counts, since it can report a failed write.
        ok = ::close(out) == 0 && ok;
        ok = ok && ::rename(tmp.c_str(), mirrorPath.c_str()) == 0;
        if (!ok)
            ::unlink(tmp.c_str());
    }
    ::close(in);
    if (!ok)
        return false;
    // A repair journal of the old mirror would be replayed onto the copy.
    ::unlink((mirrorPath + "-j").c_str());
    syncFolderOf(mirrorPath);
    return dbf_open(mirrorPath.c_str(), &mirror) == 0;
}

bool OpenMirror(MirrorPlace& p, bool fromSettings)
{
    LogBlock& log = *p.Log;
    bool& on = *p.On;
    if (!fromSettings && !on)
        return false;
    const std::string qsoPath = fixedText(log.QsoPath, sizeof log.QsoPath);
    idx_top(&log.Slot(CallIdx));
    idx_top(&log.Slot(SecondIdx));
    // The destructor calls idx_bottom for both index slots on each way out below, including the
    // early returns through fail.
    struct Bottom {
        LogBlock& log;
        ~Bottom()
        {
            idx_bottom(&log.Slot(CallIdx));
            idx_bottom(&log.Slot(SecondIdx));
        }
    } bottom{log};

    // The single way out for failures from here on: it switches the setting off and closes the
    // mirror, so no half-usable handle remains.
    const auto fail = [&] {
        on = false;
        if (p.Mirror->FileHandle > 0)
            dbf_close(p.Mirror);
        ask(p, "二重化QSOデータがオープンできません！\r\r「環境設定２」を確認してください。", MB_ICONERROR);
        return false;
    };
    // The data file itself (by any name) is never the mirror: a copy would
    // truncate the live QSOs.
    if (p.Path.empty() || SameFile(p.Path, qsoPath))
        return fail();
    if (p.Mirror->FileHandle > 0)
        dbf_close(p.Mirror);

    const int rc = dbf_open(p.Path.c_str(), p.Mirror);
    // Held by another program: never replaced under it.
    if (rc == kErrLocked)
        return fail();
    bool copy = fromSettings || rc != 0;
    if (rc != 0 && !fromSettings)
        ask(p, "二重化QSOデータがオープンできませんので作成します。", MB_ICONINFORMATION);
    // Compares the first eight bytes of the two handles. If they match, the mirror is kept; if
    // they differ but the record counts agree, the copy is made unasked. With 1200 records against
    // 1250 the user decides, and No is the default button.
    if (rc == 0 && !fromSettings && std::memcmp(p.Mirror, &log.QsoDbf, 8) != 0) {
        copy = true;
        if (p.Mirror->RecordCount != log.QsoDbf.RecordCount) {
            char counts[160];
            std::snprintf(counts, sizeof counts, "%d", p.Mirror->RecordCount);
            std::string text = SaveText("二重化QSOデータと件数が一致しませんので、これに上書きしてよろしいですか？\r\r"
                                        "二重化QSOデータ＝") +
                counts + SaveText("件　更新") + Get_lupdate(p.Mirror);
            std::snprintf(counts, sizeof counts, "%d", log.QsoDbf.RecordCount);
            text += SaveText("\r\r使用中QSOデータ＝") + counts + SaveText("件　更新") + Get_lupdate(&log.QsoDbf);
            const int answer =
                p.Notify ? p.Notify(SaveMessage{text, p.Path, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2}) : IDNO;
            // No keeps the differing mirror as it is, yet the setting stays on and the mirror
            // stays open.
            copy = answer == IDYES;
        }
    }
    if (copy) {
        showBar(p, 0);
        const bool copied = CopyQsoFileToMirror(log, *p.Mirror, p.Path, p.Progress);
        // The bar is hidden before success is tested, so that it does not remain behind the error
        // message.
        showBar(p, -1);
        if (!copied)
            return fail();
        // rc still holds the result of the first open, which tells a newly created mirror from an
        // overwritten one.
        if (rc != 0) {
            // A created mirror, as the handle's word marks it.
            const std::uint16_t created = 3;
            std::memcpy(p.Mirror->Reserved, &created, 2);
        }
        if (fromSettings)
            ask(p, "二重化QSOデータをコピーしました！", MB_ICONINFORMATION);
    }
    on = true;
    return true;
}

} // namespace nubrix
