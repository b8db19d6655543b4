// libFuzzer target: a table, its journal and an index file of arbitrary bytes
// must give an error code, a replay or a rebuild, never a crash, a read out of
// bounds or a file touched outside the target's own temporary folder.
//
// Input: one byte of choice, then the bytes. Choice bit 0: a table (bit 1:
// with a journal; the first two bytes give the table's length, the rest is
// the journal); else the callsign index and the work index of a small log.
// Seeds: tests/engine/fuzz_seeds.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/FileIo.h"
#include "engine/Index.h"
#include "engine/Nubrix50.h"
#include "engine/Table.h"

using namespace nubrix;

namespace {

struct FuzzDir {
    std::string path;
    FuzzDir()
    {
        char t[] = "/tmp/nubrix-fuzz-XXXXXX";
        if (::mkdtemp(t))
            path = t;
    }
    ~FuzzDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::string& dir()
{
    static const FuzzDir d;
    return d.path;
}

// Every file the engine opens through its layer, renames or removes must lie
// in the folder: anything else stops the run at once.
class ConfinedIo : public engine::FileIo {
public:
    int open(const char* path, int flags, mode_t mode) override { return FileIo::open(inside(path), flags, mode); }
    int rename(const char* from, const char* to) override { return FileIo::rename(inside(from), inside(to)); }
    int unlink(const char* path) override { return FileIo::unlink(inside(path)); }
    int syncFolderOf(const char* path) override { return FileIo::syncFolderOf(inside(path)); }

private:
    static const char* inside(const char* path)
    {
        const std::string& d = dir();
        if (std::strncmp(path, d.c_str(), d.size()) != 0 || path[d.size()] != '/' || std::strstr(path, "/.."))
            std::abort();
        return path;
    }
};

void write(const std::string& p, const std::uint8_t* d, std::size_t n)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(d), std::streamsize(n));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t what = data[0];
    ++data;
    --size;
    // The pure parsers first.
    engine::HeaderInfo h;
    engine::parseHeader(data, size, size, h);
    std::vector<std::uint32_t> e;
    engine::parseIndexFile(data, size, 16, {5, 1, 210, 0, 0}, true, e);

    ConfinedIo confined;
    engine::FileIo* const before = engine::setFileIo(&confined);
    if (what & 1) {
        // As a table: open it and read every record it claims.
        const std::string p = dir() + "/t.qdb";
        std::size_t tableSize = size;
        if ((what & 2) && size >= 2) {
            tableSize = std::min<std::size_t>(size - 2, std::size_t(data[0] | data[1] << 8));
            data += 2;
            size -= 2;
            write(p + "-j", data + tableSize, size - tableSize);
        } else {
            std::remove((p + "-j").c_str());
        }
        write(p, data, tableSize);
        DbfHandle t{};
        if (dbf_open(p.c_str(), &t) == 0) {
            std::vector<std::uint8_t> buf(t.RecordLength + 1u);
            for (int n = 0; n <= t.RecordCount + 1 && n < 100000; ++n)
                dbf_read(&t, n, buf.data());
            dbf_close(&t);
        }
    } else {
        // As the callsign index of a small sound log.
        const std::string dp = dir() + "/L.MST";
        static bool made = false;
        if (!made) {
            QsoTableLayout layout{};
            for (auto& f : layout.Field)
                f.Width = 8;
            dbf_create((dir() + "/L.qdb").c_str(), &layout);
            LogBlock b{};
            NubrixOpen(nullptr, &b, dp.c_str(), 33);
            for (int i = 0; i < 5; ++i) {
                std::memset(b.Qso.Call, 0, sizeof b.Qso.Call);
                std::memcpy(b.Qso.Call, "JA1AA", 5);
                b.Qso.Call[5] = char('A' + i);
                DB_append(&b, 0);
            }
            NubrixClose(&b, 0);
            made = true;
        }
        write(dir() + "/L.qcx", data, size);
        LogBlock b{};
        if (NubrixOpen(nullptr, &b, dp.c_str(), 0) == 0) {
            for (int r = idx_top(&b.Slot(CallIdx)); r > 0; r = idx_next(&b.Slot(CallIdx)))
                ZVK_read(&b, r, 16);
            NubrixClose(&b, 0);
        }
        write(dir() + "/L.!gl", data, size);
        IndexSlot s{};
        if (idx_open((dir() + "/L.!gl").c_str(), &s) == 0) {
            for (int r = idx_top(&s); r > 0; r = idx_next(&s))
                ;
            idx_close(&s);
        }
    }
    engine::setFileIo(before);
    return 0;
}
