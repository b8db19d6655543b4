/*
 * Runs external tools through the shell, converts text between encodings and decodes BMP files, so
 * that tests can check a written image pixel by pixel. Tool results come back as a CommandResult.
 * An image passes through readFile as raw bytes, and readBmp then turns them into top-down pixels
 * with the help of le. TempDir gives a test its own folder and deletes it through run and
 * shellQuote.
 */
#include "QrTestSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iconv.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>

namespace qrtest {

CommandResult run(const std::string& command)
{
    CommandResult r;
    std::string full = command + " 2>/dev/null";
    FILE* p = ::popen(full.c_str(), "r");
    // When popen fails, the caller gets the default status of -1 and empty output.
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    // Reads to the end before pclose, so a tool with much output does not block on a full pipe.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string shellQuote(const std::string& s)
{
    // Inside single quotes the shell leaves everything but the quote itself alone, so it's becomes
    // 'it'\''s'.
    std::string q = "'";
    for (char c : s)
        q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool fileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string recode(const std::string& text, const char* from, const char* to)
{
    if (text.empty())
        return {};
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv_open");
    // Leaves room for growth: a half-width katakana is 1 byte in CP932 but 3 in UTF-8. The unused
    // tail is cut off after the conversion.
    std::string out(text.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(text.data());
    size_t inLeft = text.size(), outLeft = out.size();
    char* dst = out.data();
    size_t rc = iconv(cd, &src, &inLeft, &dst, &outLeft);
    // Closed before the result is checked, so the throw below does not leak the descriptor.
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || inLeft != 0)
        throw std::runtime_error("iconv");
    out.resize(out.size() - outLeft);
    return out;
}

static uint32_t le(const std::string& b, size_t at, int n)
{
    // Little-endian, so the highest byte goes in first: 36 00 00 00 (hex) gives 54. The caller
    // makes sure that at + n lies within b.
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

bool readBmp(const std::string& b, Bmp& bmp, std::string& why)
{
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M')
        return why = "no BM header", false;
    bmp.fileSize = le(b, 2, 4);
    bmp.offBits = le(b, 10, 4);
    bmp.headerSize = le(b, 14, 4);
    bmp.width = static_cast<int32_t>(le(b, 18, 4));
    bmp.height = static_cast<int32_t>(le(b, 22, 4));
    bmp.planes = static_cast<uint16_t>(le(b, 26, 2));
    bmp.bitCount = static_cast<uint16_t>(le(b, 28, 2));
    bmp.compression = le(b, 30, 4);
    bmp.imageSize = le(b, 34, 4);
    if (bmp.bitCount != 24 || bmp.width <= 0 || bmp.height <= 0)
        return why = "not 24-bit bottom-up", false;
    // Rows are padded to a multiple of 4 bytes: width 58 needs 174, and (174 + 3) / 4 * 4 is 176.
    bmp.stride = (static_cast<size_t>(bmp.width) * 3 + 3) / 4 * 4;
    if (b.size() < bmp.offBits + bmp.stride * bmp.height)
        return why = "file too short", false;
    bmp.pixels.assign(static_cast<size_t>(bmp.width) * bmp.height, 0);
    for (int y = 0; y < bmp.height; ++y) {
        // The file stores the bottom row first, so y = 0 reads the last stored row.
        size_t row = bmp.offBits + bmp.stride * (bmp.height - 1 - y);
        for (int x = 0; x < bmp.width; ++x) {
            size_t p = row + 3 * x;
            bmp.pixels[static_cast<size_t>(y) * bmp.width + x] =
                le(b, p + 2, 1) << 16 | le(b, p + 1, 1) << 8 | le(b, p, 1);
        }
        for (size_t pad = row + 3 * bmp.width; pad < row + bmp.stride; ++pad)
            if (b[pad] != 0)
                return why = "padding not zero", false;
    }
    return true;
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/nubrix_qr_XXXXXX";
    // mkdtemp replaces the X's in place, so templ holds the real name afterwards.
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp");
    path_ = templ;
}

TempDir::~TempDir() { run("rm -rf " + shellQuote(path_)); }

std::vector<std::string> TempDir::entries() const
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path_.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        ::closedir(d);
    }
    return names;
}

} // namespace qrtest
