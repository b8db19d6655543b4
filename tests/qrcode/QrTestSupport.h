// Helpers shared by the QR-code tests: running tools, reading BMP files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrtest {

struct CommandResult {
    int status = -1; // exit status, -1 when it did not exit normally
    std::string out; // stdout bytes
};

// Runs a shell command and captures its stdout (stderr is discarded).
CommandResult run(const std::string& command);
std::string shellQuote(const std::string& s);

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// Converts between encodings with iconv; throws on failure.
std::string recode(const std::string& text, const char* from, const char* to);
inline std::string toCp932(const std::string& utf8) { return recode(utf8, "UTF-8", "CP932"); }

// A 24-bit BMP as written by the library, pixels top-down.
struct Bmp {
    uint32_t fileSize = 0, offBits = 0, headerSize = 0, compression = 0, imageSize = 0;
    int32_t width = 0, height = 0;
    uint16_t planes = 0, bitCount = 0;
    size_t stride = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB, row 0 = top of the image
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
// Parses and checks the layout; on a fault returns false with a reason.
bool readBmp(const std::string& bytes, Bmp& bmp, std::string& why);

// A fresh directory removed with its contents at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

} // namespace qrtest
