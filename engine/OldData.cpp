// The old QSO data format (".dbs"), read record by record into a DbsHandle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/Engine.h"
#include "engine/FileIo.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

namespace {

using namespace nubrix;
using namespace nubrix::engine;
using Guard = std::lock_guard<EngineLock>;

// One row ties a column of the file to a member of the handle: At is the member's byte offset, and
// Room its size with the ending zero, so a 7-byte CALL has Room 8.
struct OldField {
    const char* Name;
    int Width; // in the file
    std::size_t At; // in the handle
    std::size_t Room;
};

// The order is a rule: readHeader demands the columns in this sequence, and DbsDbrRead picks out
// DATE and TIME by index 2 and 3. Those two have extra Room for the separators added on reading.
constexpr OldField kFields[15] = {
    {"CALL", 7, offsetof(DbsHandle, Call), 8},
    {"SUFFIX", 3, offsetof(DbsHandle, Suffix), 4},
    {"DATE", 6, offsetof(DbsHandle, Date), 9},
    {"TIME", 5, offsetof(DbsHandle, Time), 7},
    {"HIS", 3, offsetof(DbsHandle, His), 4},
    {"MY", 3, offsetof(DbsHandle, My), 4},
    {"FREQ", 7, offsetof(DbsHandle, Freq), 8},
    {"MODE", 3, offsetof(DbsHandle, Mode), 4},
    {"CODE", 6, offsetof(DbsHandle, Code), 7},
    {"GL", 6, offsetof(DbsHandle, GL), 7},
    {"QSL", 3, offsetof(DbsHandle, QSL), 4},
    {"NAME", 12, offsetof(DbsHandle, Name), 13},
    {"QTH", 28, offsetof(DbsHandle, QTH), 29},
    {"REMARKS1", 54, offsetof(DbsHandle, Remarks1), 55},
    {"REMARKS2", 54, offsetof(DbsHandle, Remarks2), 55},
};

// A plain value that may be copied, with no destructor to close fd; DbsDbrOpen closes it on a bad
// header, DbsDbrClose otherwise.
struct OldFile {
    int fd = -1;
    std::uint32_t headerLength = 0, recordLength = 0;
    std::int32_t count = 0;
    // Taken from the file's own header, so a width here may differ from the one in kFields.
    std::size_t offset[15] = {}, width[15] = {};
};

// Open files by handle Id; the callers hold engineMutex while they use the map.
std::map<int, OldFile>& oldFiles()
{
    static std::map<int, OldFile> m;
    return m;
}

bool readAt(int fd, void* buf, std::size_t n, off_t at) { return readFully(fd, buf, n, at); }

// Little-endian, low byte first: the bytes 01 02 give 0x0201, or 513.
std::uint32_t le(const unsigned char* p, int n)
{
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The header's field list mapped onto the fifteen fields; false when it is not an old-data table.
bool readHeader(OldFile& f)
{
    unsigned char head[32];
    struct stat st { };
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || !readAt(f.fd, head, 32, 0) || (head[0] & 0x07) != 3)
        return false;
    f.count = std::int32_t(le(head + 4, 4));
    f.headerLength = le(head + 8, 2);
    f.recordLength = le(head + 10, 2);
    // 513 bytes is the least that holds the 32-byte head, fifteen 32-byte descriptors and the end
    // mark. A count with its top bit set has turned negative and is refused too.
    if (f.count < 0 || f.headerLength < 32 + 15 * 32 + 1 || f.recordLength < 2)
        return false;
    // Records past the end of the file (a cut copy) are not there.
    const off_t room = st.st_size - off_t(f.headerLength);
    if (room < 0)
        return false;
    // With a 513-byte header, 200-byte records and a 1000-byte file, room is 487, so at most 2
    // records count, whatever the header claims.
    f.count = std::int32_t(std::min<off_t>(f.count, room / off_t(f.recordLength)));
    // Byte 0 of a record is the deletion mark, so the first column starts at 1; if it is 7 wide,
    // the second starts at 8.
    std::size_t at = 1;
    for (int k = 0; k < 15; ++k) {
        unsigned char d[32];
        if (!readAt(f.fd, d, 32, off_t(32 + 32 * k)) || d[0] == 0x0D || d[11] != 'C')
            return false;
        const std::string_view name(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
        // The lengths are compared first, since strncasecmp over name.size() bytes alone would
        // accept a mere prefix.
        if (name.size() != std::strlen(kFields[k].Name) || strncasecmp(name.data(), kFields[k].Name, name.size()) != 0)
            return false;
        f.offset[k] = at;
        f.width[k] = d[16];
        at += d[16];
    }
    // Keeps every column inside the record, so the substr calls in DbsDbrRead can't start past its
    // end and throw.
    return at <= f.recordLength;
}

// The text is cut to the table's Width first, as the file's column may be wider.
void putOldText(DbsHandle& h, int k, std::string_view text)
{
    cp932::copyTo(reinterpret_cast<char*>(&h) + kFields[k].At, kFields[k].Room,
                  cp932::cut(text, std::size_t(kFields[k].Width)));
}

} // namespace

namespace nubrix {

extern "C" {

int DbsDbrOpen(DbsHandle* handle, const char* path)
{
    Guard g(engineMutex());
    if (!handle || !path || !*path)
        return kErrArgument;
    // A failed open thus leaves Id 0, which is never given out, and later calls answer
    // kErrNotOpen.
    std::memset(handle, 0, sizeof *handle);
    OldFile f;
    f.fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (f.fd < 0)
        return kErrOpen;
    if (!readHeader(f)) {
        ::close(f.fd);
        return kErrBadFile;
    }
    // Ids run from 1 to 0x7FFFFFF0 and then start over, passing by those still in use.
    static int next = 0;
    auto& m = oldFiles();
    do
        next = next >= 0x7FFFFFF0 ? 1 : next + 1;
    while (m.count(next));
    m[next] = f;
    handle->Id = next;
    handle->RecordCount = f.count;
    return 0;
}

// Records count from 1. Each failure returns before the handle is written, so its previous record
// stays. Deleted records are delivered as well, with Deleted set.
int DbsDbrRead(DbsHandle* handle, int n)
{
    Guard g(engineMutex());
    if (!handle)
        return kErrArgument;
    auto it = oldFiles().find(handle->Id);
    if (it == oldFiles().end())
        return kErrNotOpen;
    const OldFile& f = it->second;
    if (n < 1 || n > f.count)
        return kErrNoRecord;
    std::string rec(f.recordLength, ' ');
    // With a 513-byte header and 200-byte records, record 3 starts at 513 + 2 * 200 = 913.
    if (!readAt(f.fd, rec.data(), rec.size(), off_t(f.headerLength) + off_t(n - 1) * off_t(f.recordLength)))
        return kErrIo;
    std::memset(handle, 0, offsetof(DbsHandle, Reserved));
    handle->Deleted = rec[0] == '*';
    std::string field[15];
    for (int k = 0; k < 15; ++k)
        field[k] = rec.substr(f.offset[k], f.width[k]);
    for (int k = 0; k < 15; ++k) {
        std::string text = field[k];
        if (k == 2) { // "yymmdd" -> "yy/mm/dd"
            // Pads a narrow column, so that the substr calls and the fixed-size copy have enough
            // bytes.
            text.resize(6, ' ');
            text = text.substr(0, 2) + "/" + text.substr(2, 2) + "/" + text.substr(4, 2);
            // Copies eight characters without a terminator; the zero after them comes from the
            // earlier clearing.
            std::memcpy(handle->Date, text.data(), 8);
            continue;
        }
        if (k == 3) { // "hhmmZ" -> "hh:mm" + zone
            text.resize(5, ' ');
            std::memcpy(handle->Time, (text.substr(0, 2) + ":" + text.substr(2, 3)).data(), 6);
            continue;
        }
        putOldText(*handle, k, text);
    }
    return 0;
}

int DbsDbrClose(DbsHandle* handle)
{
    Guard g(engineMutex());
    if (!handle)
        return kErrArgument;
    auto it = oldFiles().find(handle->Id);
    if (it == oldFiles().end())
        return kErrNotOpen;
    ::close(it->second.fd);
    oldFiles().erase(it);
    handle->Id = 0;
    return 0;
}

} // extern "C"

} // namespace nubrix
