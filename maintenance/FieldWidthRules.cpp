// The field-width change.
#include "maintenance/FieldWidthRules.h"

#include "engine/FileIo.h"
#include "engine/Nubrix50.h"
#include "maintenance/EngineFailure.h"
#include "platform/text/Cp932.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace nubrix {

WidthRange WidthLimits(int tag)
{
    switch (tag) {
    case 1:
    case 2: return {3, 32};
    case 3: return {7, 32};
    case 4: return {4, 32};
    case 5: return {12, 64};
    case 6: return {28, 128};
    default: return {54, 254};
    }
}

int ClampWidth(int tag, int value)
{
    const WidthRange r = WidthLimits(tag);
    return std::min(std::max(value, r.Min), r.Max);
}

std::array<std::uint8_t, 8> NewWidths(const std::array<std::uint8_t, 8>& current, const std::array<int, 7>& edits)
{
    std::array<std::uint8_t, 8> w = current;
    for (int k = 0; k < 7; ++k)
        w[std::size_t(k)] = std::uint8_t(ClampWidth(k + 1, edits[std::size_t(k)]));
    if (w[6] != current[6])
        w[7] = w[6];
    return w;
}

namespace {

std::string withExtension(const std::string& table, const char* ext)
{
    return std::filesystem::path(table).replace_extension(ext).string();
}

} // namespace

void RemoveLeftConversion(const std::string& table)
{
    std::error_code ec;
    std::filesystem::remove(withExtension(table, ".$bk"), ec);
}

namespace {

// Every byte before His: the deletion mark, Call, the stamp, Code, G-L, QSL, Flags.
constexpr std::size_t kFixedRaw = 44;

// True when the n bytes hold neither a NUL nor a byte of a double-byte
// character: such a text is cut and padded by plain copies.
bool plainBytes(const char* p, std::size_t n)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if ((w & highs) || ((w - ones) & ~w & highs))
            return false;
    }
    for (; i < n; ++i)
        if (p[i] == 0 || (static_cast<unsigned char>(p[i]) & 0x80))
            return false;
    return true;
}

} // namespace

void ConvertRawRecord(const char* raw, const std::uint8_t* oldWidths, const std::array<std::uint8_t, 8>& widths,
                      char* out)
{
    *out++ = ' ';
    std::memcpy(out, raw + 1, kFixedRaw - 1);
    out += kFixedRaw - 1;
    const char* field = raw + kFixedRaw;
    std::size_t oldSum = 0;
    for (int k = 0; k < kVarFields; ++k)
        oldSum += oldWidths[k];
    const bool plain = plainBytes(field, oldSum);
    for (int k = 0; k < kVarFields; ++k) {
        const std::size_t from = oldWidths[k], to = widths[std::size_t(k)];
        // Trailing blanks padded again come out the same, so a plain text
        // needs no trimming.
        const std::size_t keep =
            plain ? std::min(from, to) : cp932::safeLength(cp932::trimRight(std::string_view(field, from)), to);
        std::memcpy(out, field, keep);
        std::memset(out + keep, ' ', to - keep);
        out += to;
        field += from;
    }
}

namespace {

// Fills the new (empty) table at bk from the old records, read and written
// in large blocks: live records only, each text cut on a
// whole character and padded to its new width. Writeback starts block by
// block; the table's journal, indexes and the final sync are the engine's
// business at dbf_replace.
std::string fillConverted(LogBlock& ctx, const std::string& bk, const std::array<std::uint8_t, 8>& widths,
                          const std::function<void(int)>& progress)
{
    const int fd = ::open(bk.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return EngineFailure("open", kErrOpen);
    unsigned char head[32];
    std::string err;
    if (::pread(fd, head, 32, 0) != 32)
        err = EngineFailure("read", kErrIo);
    const std::size_t hdrLen = std::size_t(head[8] | head[9] << 8), recLen = std::size_t(head[10] | head[11] << 8);
    const std::size_t oldLen = ctx.QsoDbf.RecordLength;
    std::uint8_t oldWidths[kVarFields];
    std::size_t oldSum = 0, newSum = 0;
    for (int k = 0; k < kVarFields; ++k) {
        oldWidths[k] = ctx.Qso.FieldWidth[k];
        oldSum += oldWidths[k];
        newSum += widths[std::size_t(k)];
    }
    if (err.empty() && (oldLen != kFixedRaw + oldSum || recLen != kFixedRaw + newSum))
        err = EngineFailure("layout", kErrBadFile);
    // The old records straight from the table file (flushed): plain reads
    // cost less here than first touches of the engine's mapping.
    const std::string table(ctx.QsoPath, strnlen(ctx.QsoPath, sizeof ctx.QsoPath));
    const int in = err.empty() ? ::open(table.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (err.empty() && in < 0)
        err = EngineFailure("open", kErrOpen);
    const int perBlock = int(std::max<std::size_t>(1, (1u << 20) / std::max<std::size_t>(oldLen, 1)));
    std::vector<char> block(std::size_t(perBlock) * oldLen), out(std::size_t(perBlock) * recLen + 1);
    off_t at = off_t(hdrLen);
    std::uint32_t written = 0;
    const int count = ctx.RecordCount();
    for (int first = 1; err.empty() && first <= count; first += perBlock) {
        const int n = std::min(perBlock, count - first + 1);
        const std::size_t size = std::size_t(n) * oldLen;
        if (!engine::readFully(in, block.data(), size, off_t(ctx.QsoDbf.HeaderLength) + off_t(first - 1) * off_t(oldLen))) {
            err = EngineFailure("read", kErrIo);
            break;
        }
        char* o = out.data();
        for (int i = 0; i < n; ++i) {
            const char* raw = block.data() + std::size_t(i) * oldLen;
            // Deleted records stay behind, as a pack would leave them.
            if (raw[0] == '*')
                continue;
            ConvertRawRecord(raw, oldWidths, widths, o);
            o += recLen;
            ++written;
        }
        if (progress)
            progress(first + n - 1);
        const std::size_t bytes = std::size_t(o - out.data());
        if (!engine::writeFully(fd, out.data(), bytes, at))
            err = EngineFailure("write", kErrIo);
        // The disk starts on this block now rather than at the final sync.
        ::sync_file_range(fd, at, off_t(bytes), SYNC_FILE_RANGE_WRITE);
        at += off_t(bytes);
    }
    if (in >= 0)
        ::close(in);
    const char endMark = '\x1A';
    if (err.empty() && !engine::writeFully(fd, &endMark, 1, at))
        err = EngineFailure("write", kErrIo);
    const unsigned char countBytes[4] = {std::uint8_t(written), std::uint8_t(written >> 8), std::uint8_t(written >> 16),
                                         std::uint8_t(written >> 24)};
    if (err.empty() && !engine::writeFully(fd, reinterpret_cast<const char*>(countBytes), 4, 4))
        err = EngineFailure("write", kErrIo);
    if (::close(fd) != 0 && err.empty())
        err = EngineFailure("write", kErrIo);
    return err;
}

} // namespace

bool ConvertWidths(LogBlock& log, const std::array<std::uint8_t, 8>& widths, bool dxSlash, std::string* error,
                   const std::function<void(int)>& progress)
{
    const std::string table(log.QsoPath, strnlen(log.QsoPath, sizeof log.QsoPath));
    const std::string bk = withExtension(table, ".$bk");
    std::string err;
    errno = 0;
    QsoTableLayout layout{};
    layout.Version = dxSlash ? 26 : 3;
    for (int k = 0; k < 8; ++k)
        layout.Field[k].Width = widths[std::size_t(k)];
    if (int rc = dbf_create(bk.c_str(), &layout); rc != 0) {
        err = EngineFailure("create", rc);
    } else if (int f = ZVK_flush(&log); f != 0) {
        err = EngineFailure("flush", f);
    } else {
        auto ctx = std::make_unique<LogBlock>();
        CopyLogContext(log, *ctx);
        err = fillConverted(*ctx, bk, widths, progress);
    }
    if (err.empty()) {
        // The QSO indexes cannot pass for the new table: closed without being saved.
        idx_close(&log.Slot(CallIdx));
        idx_close(&log.Slot(SecondIdx));
        if (int rc = NubrixClose(&log, 0); rc != 0)
            err = EngineFailure("close", rc);
        else if (int rc2 = dbf_replace(bk.c_str(), table.c_str(), withExtension(table, ".$db").c_str()); rc2 != 0) {
            err = EngineFailure("replace", rc2);
            NubrixOpen(nullptr, &log, nullptr, 0);
        }
    }
    if (!err.empty())
        RemoveLeftConversion(table);
    if (error)
        *error = err;
    return err.empty();
}

} // namespace nubrix
