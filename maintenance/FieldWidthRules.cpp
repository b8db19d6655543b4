// The field-width change.
#include "maintenance/FieldWidthRules.h"

#include "engine/Nubrix50.h"
#include "maintenance/EngineFailure.h"
#include "platform/text/Cp932.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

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

bool writeAt(int fd, const char* p, std::size_t n, off_t at)
{
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= std::size_t(w);
        at += w;
    }
    return true;
}

// Fills the new (empty) table at bk from the old records' bytes, written in
// large blocks: live records only, each text cut on a whole character and
// padded to its new width. The table's journal and indexes are the engine's
// business at dbf_replace, which syncs the file before it takes its place.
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
    std::size_t oldOff[kVarFields], oldSum = 0, newSum = 0;
    for (int k = 0; k < kVarFields; ++k) {
        oldOff[k] = kFixedRaw + oldSum;
        oldSum += ctx.Qso.FieldWidth[k];
        newSum += widths[std::size_t(k)];
    }
    if (err.empty() && (oldLen != kFixedRaw + oldSum || recLen != kFixedRaw + newSum))
        err = EngineFailure("layout", kErrBadFile);
    // The old records straight from the table file (flushed), in large blocks.
    const std::string table(ctx.QsoPath, strnlen(ctx.QsoPath, sizeof ctx.QsoPath));
    const int in = err.empty() ? ::open(table.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (err.empty() && in < 0)
        err = EngineFailure("open", kErrOpen);
    const std::size_t perBlock = std::max<std::size_t>(1, (4u << 20) / std::max<std::size_t>(oldLen, 1));
    std::string out, block;
    out.reserve((perBlock + 1) * (recLen + 1));
    off_t at = off_t(hdrLen);
    std::uint32_t written = 0;
    const int count = ctx.RecordCount();
    for (int first = 1; err.empty() && first <= count; first += int(perBlock)) {
        const std::size_t n = std::min<std::size_t>(perBlock, std::size_t(count - first + 1));
        block.resize(n * oldLen);
        const off_t from = off_t(ctx.QsoDbf.HeaderLength) + off_t(first - 1) * off_t(oldLen);
        if (::pread(in, block.data(), block.size(), from) != ssize_t(block.size())) {
            err = EngineFailure("read", kErrIo);
            break;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const char* raw = block.data() + i * oldLen;
            // Deleted records stay behind, as a pack would leave them.
            if (raw[0] == '*')
                continue;
            out += ' ';
            out.append(raw + 1, kFixedRaw - 1);
            for (int k = 0; k < kVarFields; ++k) {
                const std::string_view text =
                    cp932::trimRight(std::string_view(raw + oldOff[k], ctx.Qso.FieldWidth[k]));
                const std::size_t w = widths[std::size_t(k)], keep = cp932::safeLength(text, w);
                out.append(text.data(), keep);
                out.append(w - keep, ' ');
            }
            ++written;
        }
        if (progress)
            progress(first + int(n) - 1);
        if (!writeAt(fd, out.data(), out.size(), at))
            err = EngineFailure("write", kErrIo);
        at += off_t(out.size());
        out.clear();
    }
    if (in >= 0)
        ::close(in);
    out += '\x1A';
    if (err.empty() && !writeAt(fd, out.data(), out.size(), at))
        err = EngineFailure("write", kErrIo);
    const unsigned char countBytes[4] = {std::uint8_t(written), std::uint8_t(written >> 8), std::uint8_t(written >> 16),
                                         std::uint8_t(written >> 24)};
    if (err.empty() && !writeAt(fd, reinterpret_cast<const char*>(countBytes), 4, 4))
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
