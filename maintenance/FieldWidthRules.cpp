// The field-width change.
#include "maintenance/FieldWidthRules.h"

#include "engine/Nubrix50.h"
#include "maintenance/EngineFailure.h"
#include "platform/text/Cp932.h"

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
    auto nb = std::make_unique<LogBlock>();
    std::memset(nb.get(), 0, sizeof(LogBlock));
    bool opened = false;
    if (int rc = dbf_create(bk.c_str(), &layout); rc != 0)
        err = EngineFailure("create", rc);
    else if (int rc2 = NubrixOpen(nullptr, nb.get(), bk.c_str(), 2); rc2 != 0)
        err = EngineFailure("open", rc2);
    else
        opened = true;
    if (opened) {
        nb->QsoDbf.Version = dxSlash ? 26 : 3;
        auto ctx = std::make_unique<LogBlock>();
        CopyLogContext(log, *ctx);
        auto q = std::make_unique<QsoRecord>();
        for (int n = 1; n <= ctx->RecordCount(); ++n) {
            if (int rc = ZVK_readv(ctx.get(), n, q.get()); rc != 0) {
                err = EngineFailure("read", rc);
                break;
            }
            // Deleted records stay behind, as a pack would leave them.
            char mark = ' ';
            if (dbf_read2(&ctx->QsoDbf, n, &mark, 0, 1) == 0 && mark == '*')
                continue;
            std::memcpy(&nb->Qso, q.get(), 57);
            for (int k = 0; k < kVarFields; ++k) {
                const std::string_view text = cp932::trimRight(q->Var(k));
                cp932::copyTo(nb->Qso.Var(k), std::size_t(widths[std::size_t(k)]) + 1, text);
            }
            if (int rc = DB_append(nb.get(), 0); rc != 0) {
                err = EngineFailure("append", rc);
                break;
            }
            if (progress && n % 500 == 0)
                progress(n);
        }
        if (int rc = NubrixClose(nb.get(), 2); rc != 0 && err.empty())
            err = EngineFailure("close", rc);
    }
    if (err.empty()) {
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
