// Text files read and written line by line through small integer handles;
// a file being written replaces its path only once it is complete.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/FileIo.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

namespace {

using namespace nubrix;
using namespace nubrix::engine;

// Open files live in one map from an integer handle to their state, and the exported calls look
// theirs up while holding the engine lock. Reading goes through a fixed-size buffer that ensure()
// refills and T_Gets empties piece by piece; T_GetDbs builds on T_Gets. Writing gathers text in
// memory and sends it to a temporary file beside the target, remembering the first failure.
// T_Close flushes and renames that file over the target, so written text does not appear at the
// path before then.
constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr std::size_t kWriteBuffer = 256 * 1024;

// The flag writing tells which half of the fields counts; T_Gets and T_Puts refuse a handle of the
// other kind. Destroying the struct does not close fd, T_Close does that itself.
struct TextFile {
    int fd = -1;
    bool writing = false;
    // Reading.
    std::vector<char> data;
    // The unread bytes are those from pos up to len; data itself keeps its full size.
    std::size_t pos = 0, len = 0;
    // Both stay set once set: after eof no read is tried again, and after readError T_Gets keeps
    // failing and T_Close reports it too.
    bool eof = false, readError = false;
    bool crHeld = false;   // a CR kept back so that it comes with its LF
    // Writing.
    std::string path, tmp;
    std::vector<char> out;
    // File offset of the next write; it moves on only when a write has succeeded in full.
    off_t at = 0;
    bool failed = false;
    int error = 0;   // errno of the first failure

    // At least k unread bytes in data, unless the file ends first.
    bool ensure(std::size_t k)
    {
        if (len - pos >= k)
            return true;
        // Unread bytes move to the front so that the read has the rest of the buffer as room. k
        // must not exceed the size of data: with no room left, a read of zero bytes would pass for
        // the end of the file.
        std::memmove(data.data(), data.data() + pos, len - pos);
        len -= pos;
        pos = 0;
        while (len < k && !eof) {
            const ssize_t r = ::read(fd, data.data() + len, data.size() - len);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                readError = true;
                return false;
            }
            if (r == 0)
                eof = true;
            len += std::size_t(r);
        }
        return len - pos >= k;
    }

    // The first failure wins: later calls keep its code, put it back into errno and return false.
    // A code of 0 becomes EIO, so a failure never looks like success.
    bool fail(int e)
    {
        if (!failed)
            error = e ? e : EIO;
        failed = true;
        errno = error;
        return false;
    }

    bool writeOut(const char* p, std::size_t n)
    {
        if (failed || !writeFully(fd, p, n, at))
            return fail(errno);
        at += off_t(n);
        return true;
    }

    bool flushOut()
    {
        // An empty buffer succeeds without a write. The buffer is emptied after a failure too,
        // since T_Close will not put that file in place.
        const bool ok = failed ? fail(error) : out.empty() || writeOut(out.data(), out.size());
        out.clear();
        return ok;
    }

    bool put(const char* p, std::size_t n)
    {
        if (out.size() + n > kWriteBuffer && !flushOut())
            return false;
        // Waiting text has been flushed by now, so a direct write keeps the order: 10 bytes
        // waiting and 262144 new ones make 262154, over the limit, and the 10 go out first.
        if (n >= kWriteBuffer)
            return writeOut(p, n);
        out.insert(out.end(), p, p + n);
        // An earlier failure, such as a null line given to T_Puts, is reported here even while the
        // buffer has room.
        return !failed || fail(error);
    }
};

std::map<int, std::unique_ptr<TextFile>>& files()
{
    static std::map<int, std::unique_ptr<TextFile>> m;
    return m;
}

// Handles start at 2, which leaves 0 free as the failure result of T_Open and T_Create. Numbers of
// files still open are passed over.
int addFile(std::unique_ptr<TextFile> f)
{
    static int next = 2;
    auto& m = files();
    for (;;) {
        if (next < 2)
            next = 2;
        const int h = next++;
        if (!m.count(h)) {
            m[h] = std::move(f);
            return h;
        }
    }
}

// The map keeps ownership; the pointer is good until T_Close removes the handle.
TextFile* fileOf(int handle)
{
    auto it = files().find(handle);
    return it == files().end() ? nullptr : it->second.get();
}

using Guard = std::lock_guard<EngineLock>;

// Files "<path>.<pid>-<n>.tmp" that a writer killed before T_Close left
// beside path; those of a process still running stay.
void removeLeftovers(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string stem = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Something must stand between stem and ".tmp", or the length taken for mid below would be
        // wrong. For "log.txt" the name "log.txt.812-3.tmp" passes and gives the mid "812-3".
        if (name.size() <= stem.size() + 4 || name.compare(0, stem.size(), stem) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        const std::string mid = name.substr(stem.size(), name.size() - stem.size() - 4);
        const auto dash = mid.find('-');
        // Just one dash with digits on both sides is accepted, so other files that share the
        // prefix are left alone.
        if (dash == 0 || dash == std::string::npos || dash + 1 == mid.size() ||
            mid.find_first_not_of("0123456789-") != std::string::npos || mid.find('-', dash + 1) != std::string::npos)
            continue;
        const long pid = std::strtol(mid.c_str(), nullptr, 10);
        // Signal 0 sends nothing and merely asks whether the process exists. ESRCH alone means it
        // is gone; a refusal for lack of rights means it still runs. Zero is ruled out first
        // because kill would take it as a process group.
        if (pid <= 0 || pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        fileIo().unlink((folder + name).c_str());
    }
    ::closedir(d);
}

} // namespace

namespace nubrix {

extern "C" {

int T_Open(const char* path)
{
    Guard g(engineMutex());
    if (!path || !*path)
        return 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st{};
    // Opening a directory for reading succeeds, so it has to be turned away here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return 0;
    }
    auto f = std::make_unique<TextFile>();
    f->fd = fd;
    f->data.resize(kReadBuffer);
    return addFile(std::move(f));
}

// Gives 0 for a line or a piece of one, 1 at the end of the file, otherwise an error code. The
// line end stays in the buffer, and a line longer than size - 1 bytes comes in several pieces.
int T_Gets(char* buffer, int size, int handle)
{
    Guard g(engineMutex());
    TextFile* f = fileOf(handle);
    if (!f || f->writing)
        return kErrNotOpen;
    if (!buffer || size < 2)
        return kErrArgument;
    const std::size_t limit = std::size_t(size) - 1;
    std::size_t n = 0;
    if (f->crHeld) {
        buffer[n++] = '\r';
        f->crHeld = false;
    }
    bool ended = false;
    while (n < limit && !ended) {
        if (!f->ensure(1))
            break;
        const char* s = f->data.data() + f->pos;
        std::size_t take = std::min(f->len - f->pos, limit - n);
        // The search stops at the room left in the caller's buffer, so an LF beyond it stays
        // unread for the next call.
        if (const void* nl = std::memchr(s, '\n', take)) {
            take = std::size_t(static_cast<const char*>(nl) - s) + 1;
            ended = true;
        }
        std::memcpy(buffer + n, s, take);
        n += take;
        f->pos += take;
    }
    if (f->readError)
        return kErrIo;
    // A piece that would end between CR and LF leaves its CR to the next one.
    if (!ended && n > 1 && n == limit && buffer[n - 1] == '\r' && f->ensure(1) &&
        f->data[f->pos] == '\n') {
        // With size 5 and "abc\r\n" the first call gives "abc" and the next "\r\n". The test n > 1
        // keeps a lone CR from being held back, as the empty piece would be reported as the end of
        // the file.
        --n;
        f->crHeld = true;
    }
    buffer[n] = 0;
    return n == 0 ? 1 : 0;
}

int T_GetDbs(char* buffer, int size, int handle)
{
    Guard g(engineMutex());
    if (!buffer || size < 2)
        return kErrArgument;
    // T_Gets takes the engine lock again, so that lock must allow the same thread to enter twice.
    int rc = T_Gets(buffer, size, handle);
    if (rc != 0)
        return rc;
    std::size_t n = std::strlen(buffer);
    if (n > 0 && buffer[n - 1] == '\n') {
        buffer[--n] = 0;
        if (n > 0 && buffer[n - 1] == '\r')
            buffer[--n] = 0;
        return 0;
    }
    if (n < std::size_t(size) - 1)
        return 0;   // the last line, without a line end
    // Too long: keep whole characters only, skip the rest of the line.
    buffer[cp932::safeLength(std::string_view(buffer, n), n)] = 0;
    if (n > 0 && buffer[std::strlen(buffer) - 1] == '\r')
        buffer[std::strlen(buffer) - 1] = 0;
    // The rest is read in large pieces and thrown away until one ends in LF, so the next call
    // starts on a new line. Reaching the end of the file here still counts as success for the text
    // already kept.
    std::vector<char> rest(kReadBuffer);
    for (;;) {
        const int r = T_Gets(rest.data(), int(rest.size()), handle);
        if (r == 1)
            return 0;
        if (r != 0)
            return r;
        const std::size_t k = std::strlen(rest.data());
        if (k > 0 && rest[k - 1] == '\n')
            return 0;
    }
}

int T_Create(const char* path)
{
    Guard g(engineMutex());
    if (!path || !*path)
        return 0;
    auto f = std::make_unique<TextFile>();
    f->writing = true;
    f->path = path;
    // A link stays a link: the file it names is the one replaced.
    struct stat st{};
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        // Resolving the link first puts the temporary file in the real target's folder, where a
        // rename can replace it. A link whose target does not exist makes the call fail.
        char* real = ::realpath(path, nullptr);
        if (!real)
            return 0;
        f->path = real;
        std::free(real);
    }
    // A file replaced keeps its permissions.
    mode_t mode = 0644;
    if (::stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return 0;
        mode = st.st_mode & 0777;
    }
    removeLeftovers(f->path);
    static unsigned serial = 0;
    for (int tries = 0; tries < 100 && f->fd < 0; ++tries) {
        // Process number and serial make the name, and O_EXCL refuses one that exists, so no other
        // writer's file is opened by mistake. A taken name leads to the next serial; other errors
        // end the loop.
        f->tmp = f->path + "." + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".tmp";
        f->fd = fileIo().open(f->tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (f->fd < 0 && errno != EEXIST)
            break;
    }
    if (f->fd < 0)
        return 0;
    // put() never lets the buffer grow past this size, so it is not allocated again.
    f->out.reserve(kWriteBuffer);
    return addFile(std::move(f));
}

int T_Puts(const char* text, int handle)
{
    Guard g(engineMutex());
    TextFile* f = fileOf(handle);
    if (!f || !f->writing)
        return kErrNotOpen;
    if (!text) {
        f->fail(EINVAL);   // a line lost: the file must not replace the old one
        return kErrArgument;
    }
    const std::size_t n = std::strlen(text);
    // A text that ends in LF is written as it is, otherwise CR LF is added: "abc" becomes
    // "abc\r\n", and an empty text becomes an empty line.
    const bool ends = n > 0 && text[n - 1] == '\n';
    if (!f->put(text, n) || (!ends && !f->put("\r\n", 2)))
        return kErrIo;
    return 0;
}

int T_Close(int handle)
{
    Guard g(engineMutex());
    auto it = files().find(handle);
    if (it == files().end())
        return kErrNotOpen;
    // The handle is gone from here on, whatever the result, so a failed close cannot be repeated.
    std::unique_ptr<TextFile> f = std::move(it->second);
    files().erase(it);
    if (!f->writing) {
        ::close(f->fd);
        return f->readError ? kErrIo : 0;
    }
    FileIo& io = fileIo();
    bool ok = f->flushOut() && durableRename(f->fd, f->tmp.c_str(), f->path.c_str());
    // The reason is taken before close and unlink can change errno. A remembered write failure
    // goes before the errno left by the rename.
    int reason = ok ? 0 : f->failed ? f->error : errno;
    if (io.close(f->fd) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    if (!ok) {
        io.unlink(f->tmp.c_str());
        errno = reason;   // the caller may tell why
        return kErrIo;
    }
    return 0;
}

} // extern "C"

} // namespace nubrix
