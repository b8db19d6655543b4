// libFuzzer target: a table and an index file of arbitrary bytes must give an
// error code or a rebuild, never a crash or a read out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Index.h"
#include "engine/Nubrix50.h"
#include "engine/Table.h"

using namespace nubrix;

namespace {

const std::string& dir()
{
    static const std::string d = [] {
        char t[] = "/tmp/nubrix-fuzz-XXXXXX";
        return std::string(::mkdtemp(t));
    }();
    return d;
}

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
    engine::parseIndexFile(data, size, 16, 5, 1, 210, e);

    if (what & 1) {
        // As a table: open it and read every record it claims.
        const std::string p = dir() + "/t.qdb";
        write(p, data, size);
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
    return 0;
}
