// The library's one export: text in, BMP file out.
#include "qrcode/ZvkQRCode.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "qrcode/QrEncoder.h"

namespace {

// Converts a whole NUL-terminated string; false on any invalid or cut sequence.
bool convert(const char* to, const char* from, const char* in, std::string& out)
{
    out.clear();
    size_t inLeft = std::strlen(in);
    if (inLeft == 0)
        return true;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::vector<char> buf(inLeft * 4 + 16);
    char* src = const_cast<char*>(in);
    char* dst = buf.data();
    size_t outLeft = buf.size();
    bool ok = iconv(cd, &src, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
    if (ok)
        ok = iconv(cd, nullptr, nullptr, &dst, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (ok)
        out.assign(buf.data(), dst);
    return ok;
}

// Bad bytes do not cost the card its code: a byte that starts no CP932
// character becomes U+FFFD, and a lead byte without its trail byte at the end
// is dropped (a caller that cuts a text at a byte width leaves one there).
// False only when the C library has no CP932 converter.
bool cp932ToUtf16(const char* in, std::u16string& out)
{
    out.clear();
    size_t inLeft = std::strlen(in);
    if (inLeft == 0)
        return true;
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::vector<char> buf(inLeft * 2 + 16);
    char* src = const_cast<char*>(in);
    while (inLeft > 0) {
        char* dst = buf.data();
        size_t outLeft = buf.size();
        const bool ok = iconv(cd, &src, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1);
        const int err = errno;
        for (const char* p = buf.data(); p + 1 < dst; p += 2)
            out.push_back(static_cast<char16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8));
        if (ok || err == EINVAL)
            break;
        if (err == E2BIG)
            continue;
        out.push_back(u'\uFFFD');
        ++src;
        --inLeft;
    }
    iconv_close(cd);
    return true;
}

void putLe(std::vector<uint8_t>& b, size_t at, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// 24-bit bottom-up BMP of the symbol, 2x2 pixels per module.
std::vector<uint8_t> drawBmp(const qrenc::QrEncoder& holder, int cut, uint32_t frameColour)
{
    const int width = 2 * holder.Columns() - 4 * cut;
    const int height = 2 * holder.Rows() - 4 * cut;
    const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    const size_t headerSize = 14 + 40;
    const size_t imageSize = rowBytes * height;
    std::vector<uint8_t> b(headerSize + imageSize, 0);
    b[0] = 'B';
    b[1] = 'M';
    putLe(b, 2, static_cast<uint32_t>(b.size()), 4);
    putLe(b, 10, headerSize, 4);
    putLe(b, 14, 40, 4);
    putLe(b, 18, static_cast<uint32_t>(width), 4);
    putLe(b, 22, static_cast<uint32_t>(height), 4); // positive: rows bottom-up
    putLe(b, 26, 1, 2);
    putLe(b, 28, 24, 2);
    putLe(b, 30, 0, 4); // BI_RGB
    putLe(b, 34, static_cast<uint32_t>(imageSize), 4);
    putLe(b, 38, 3780, 4); // 96 dpi
    putLe(b, 42, 3780, 4);
    const bool frame = frameColour < 0xFFFFFF;
    const uint8_t fr = frameColour & 0xFF, fg = (frameColour >> 8) & 0xFF, fb = (frameColour >> 16) & 0xFF;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = b.data() + headerSize + rowBytes * (height - 1 - y);
        const bool frameRow = y < 2 || y >= height - 2;
        for (int x = 0; x < width; ++x) {
            uint8_t* px = row + 3 * x;
            if (frame && (frameRow || x < 2 || x >= width - 2)) {
                px[0] = fb;
                px[1] = fg;
                px[2] = fr;
            } else {
                const uint8_t v = holder.GetModule(cut + y / 2, cut + x / 2) ? 0x00 : 0xFF;
                px[0] = px[1] = px[2] = v;
            }
        }
    }
    return b;
}

bool writeAll(int fd, const std::vector<uint8_t>& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes beside the target and renames, so readers never see a half file.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& data)
{
    static std::atomic<unsigned> counter{0};
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, data);
    if (::close(fd) != 0)
        ok = false;
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

int32_t makeQrCode(const char* text, const char* bmpPath, uint32_t option)
{
    std::string path;
    if (!convert("UTF-8", "CP932", bmpPath, path) || path.empty())
        return ZVKQR_E_BAD_PATH;
    // The old code must not survive a failed call.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return ZVKQR_E_BAD_PATH;

    std::u16string wide;
    if (!cp932ToUtf16(text, wide))
        return ZVKQR_E_BAD_TEXT;
    qrenc::QrEncoder holder;
    if (!holder.SetText(wide))
        return ZVKQR_E_TOO_LONG;

    int cut = static_cast<int>(option >> 24);
    if (cut >= 5)
        cut = 0;
    const uint32_t frameColour = option & 0xFFFFFF;
    if (!writeFileAtomically(path, drawBmp(holder, cut, frameColour)))
        return ZVKQR_E_WRITE;
    return ZVKQR_VERSION;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t MkZvkQRCode(const char* text, const char* bmpPath,
                                                                      uint32_t option)
{
    if (text == nullptr && bmpPath == nullptr)
        return ZVKQR_VERSION;
    // One of the two missing is the caller's mistake, not a version query.
    if (text == nullptr)
        return ZVKQR_E_BAD_TEXT;
    if (bmpPath == nullptr)
        return ZVKQR_E_BAD_PATH;
    try {
        return makeQrCode(text, bmpPath, option);
    } catch (const std::bad_alloc&) {
        return ZVKQR_E_NO_MEMORY;
    } catch (...) {
        return ZVKQR_E_WRITE;
    }
}
