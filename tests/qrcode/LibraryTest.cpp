// The shared library as the QSL printing uses it: loaded with dlopen, the
// export called, the BMP read back by independent readers and a decoder.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "QrTestSupport.h"
#include "qrcode/ZvkQRCode.h"
#include "qrcode/QrEncoder.h"

using namespace qrtest;

namespace {

class QrLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        handle_ = ::dlopen(ZVKQR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << ::dlerror();
        make_ = reinterpret_cast<MkZvkQRCodeProc>(::dlsym(handle_, "MkZvkQRCode"));
        ASSERT_NE(make_, nullptr);
    }
    static void TearDownTestSuite()
    {
        if (handle_)
            ::dlclose(handle_);
        handle_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(make_, nullptr); }

    int32_t make(const std::string& text, const std::string& path, uint32_t option)
    {
        return make_(text.c_str(), path.c_str(), option);
    }
    Bmp load(const std::string& path)
    {
        Bmp bmp;
        std::string why;
        EXPECT_TRUE(readBmp(readFile(path), bmp, why)) << why;
        return bmp;
    }
    static std::string decode(const std::string& path)
    {
        CommandResult r = run(std::string(ZBARIMG) + " --raw -q -Sbinary " + shellQuote(path));
        EXPECT_EQ(r.status, 0) << "zbarimg found no symbol in " << path;
        return r.out;
    }

    static inline void* handle_ = nullptr;
    static inline MkZvkQRCodeProc make_ = nullptr;
    TempDir dir_;
};

// Module at a grid position including the quiet zone, as the image must show it.
bool expectedModule(const qrenc::QrModules& m, int row, int column)
{
    row -= 4;
    column -= 4;
    const int n = static_cast<int>(m.size());
    return row >= 0 && column >= 0 && row < n && column < n && m[column][row];
}

std::u16string utf16(const std::string& utf8)
{
    std::string b = recode(utf8, "UTF-8", "UTF-16LE");
    std::u16string s(b.size() / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char16_t>(uint8_t(b[2 * i]) | uint8_t(b[2 * i + 1]) << 8);
    return s;
}

} // namespace

TEST_F(QrLibrary, VersionQueryWritesNothing)
{
    EXPECT_EQ(make_(nullptr, nullptr, 0), 104);
    // Only one of the two null is an error the caller can report.
    EXPECT_EQ(make_("JA1ABC", nullptr, 0x10000FF), ZVKQR_E_BAD_PATH);
    const std::string path = dir_.file("QR$Code.bmp");
    EXPECT_EQ(make_(nullptr, path.c_str(), 0xFFFFFF), ZVKQR_E_BAD_TEXT);
    EXPECT_TRUE(dir_.entries().empty());
}

TEST_F(QrLibrary, ExportsOnlyMkZvkQRCode)
{
    CommandResult r = run(std::string(NM) + " -D --defined-only " + shellQuote(ZVKQR_LIBRARY));
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < r.out.size()) {
        size_t end = r.out.find('\n', pos);
        std::string line = r.out.substr(pos, end - pos);
        pos = end == std::string::npos ? r.out.size() : end + 1;
        if (!line.empty())
            names.push_back(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(names, std::vector<std::string>{"MkZvkQRCode"});
}

// Nothing of the system and nothing of Qt: only the C and C++ run-time (and
// the sanitizers' in that build).
TEST_F(QrLibrary, NeedsOnlyTheRuntime)
{
    CommandResult r = run(std::string(OBJDUMP) + " -p " + shellQuote(ZVKQR_LIBRARY));
    ASSERT_EQ(r.status, 0);
    const std::vector<std::string> allowed = {"libstdc++.so", "libm.so",    "libgcc_s.so", "libc.so",
                                              "ld-linux",     "libasan.so", "libubsan.so"};
    int needed = 0;
    for (size_t pos = r.out.find("NEEDED"); pos != std::string::npos; pos = r.out.find("NEEDED", pos + 1)) {
        const size_t end = r.out.find('\n', pos);
        const size_t start = r.out.find_first_not_of(' ', pos + 6);
        const std::string name = r.out.substr(start, end - start);
        ++needed;
        bool ok = false;
        for (const std::string& a : allowed)
            ok = ok || name.rfind(a, 0) == 0;
        EXPECT_TRUE(ok) << name;
    }
    EXPECT_GT(needed, 0);
}

// Texts in CP932 written to a BMP and read back by zbar, byte for byte as UTF-8.
TEST_F(QrLibrary, RoundTripThroughDecoder)
{
    struct Case {
        std::string name;
        std::string utf8;
        int version;
    };
    const std::vector<Case> cases = {
        {"empty", "", 1},
        {"ascii", "JA1ABC", 1},
        {"digits", "0123456789012345", 1},
        {"japanese", "東京都港区 ＪＡ１ＹＲＬ 表示～①ｱﾏﾁｭｱ無線", 4}, // 68 bytes
        {"backslash", "C:\\QSL\\card", 1},
        {"qso", "JA1ABC 2026/12/12 14:32 7.041MHz CW 599/599 JCC1001 TNX QSO 73", 4},
        // As the QSL printing composes them for one QSO: own call, date, time, frequency, mode, partner.
        {"qso_card", "!!JA1ZLO_261212_1432_7.041_CW_JH1ABC", 3},
        {"qso_card_wide_freq", "!!7K1XYZ_260101_0905_1200.1234  _FM_JR0ABC", 3},
        {"payload_254", std::string(254, 'Q'), 10},
        {"v1_full", std::string(17, 'A'), 1},
        {"v2_first", std::string(18, 'B'), 2},
        {"v9_full", std::string(230, 'c'), 9},
        {"v10_first", std::string(231, 'd'), 10},
        {"v10_full", std::string(271, 'e'), 10},
        {"v11_first", std::string(272, 'f'), 11},
        {"kanji_v2", std::string("無線局") + "JA1ABC" + "ABCDEFGHI", 2}, // 9 + 15 bytes
        {"v40_full", std::string(2953, 'g'), 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.file(c.name + ".bmp");
        ASSERT_EQ(make(toCp932(c.utf8), path, 0xFFFFFF), 104);
        Bmp bmp = load(path);
        EXPECT_EQ(bmp.width, 2 * (25 + 4 * c.version));
        EXPECT_EQ(bmp.height, bmp.width);
        EXPECT_EQ(decode(path), c.utf8);
    }
}

// The options the QSL printing passes still give a readable code.
TEST_F(QrLibrary, PrintedOptionsDecode)
{
    const std::string text = "JA1ABC 2026/12/12 7MHz CW 599";
    for (uint32_t option : {0x10000FFu, 0x2FFFFFFu, 0x0FFFFFFu, 0x1FFFFFFu, 0x3FFFFFFu, 0x4FFFFFFu}) {
        SCOPED_TRACE(::testing::Message() << std::hex << option);
        const std::string path = dir_.file("printed.bmp");
        ASSERT_EQ(make(text, path, option), 104);
        EXPECT_EQ(decode(path), text);
    }
}

TEST_F(QrLibrary, TextBeyondLastVersionLeavesNoFile)
{
    const std::string path = dir_.file("QR$Code.bmp");
    ASSERT_EQ(make("previous card", path, 0x10000FF), 104);
    ASSERT_TRUE(fileExists(path));
    EXPECT_EQ(make(std::string(2954, 'x'), path, 0x10000FF), ZVKQR_E_TOO_LONG);
    EXPECT_FALSE(fileExists(path)) << "the previous card's code survived";
    // 985 kanji are 2955 bytes of UTF-8 though only 1970 of CP932.
    std::string kanji;
    for (int i = 0; i < 985; ++i)
        kanji += "無";
    EXPECT_EQ(make(toCp932(kanji), path, 0xFFFFFF), ZVKQR_E_TOO_LONG);
    EXPECT_TRUE(dir_.entries().empty());
}

TEST_F(QrLibrary, FailuresAreReportedAndLeaveNoFile)
{
    // A folder that does not exist.
    EXPECT_EQ(make("JA1ABC", dir_.file("missing/QR$Code.bmp"), 0xFFFFFF), ZVKQR_E_WRITE);
    // A path naming a folder cannot be replaced.
    const std::string folder = dir_.file("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(make("JA1ABC", folder, 0xFFFFFF), ZVKQR_E_BAD_PATH);
    EXPECT_EQ(make("JA1ABC", "", 0xFFFFFF), ZVKQR_E_BAD_PATH);
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"folder"}) << "a temporary file was left behind";
}

// Bytes that are no CP932 character still give the card a code.
TEST_F(QrLibrary, BadCp932BytesStillGiveACode)
{
    struct Case {
        const char* name;
        std::string cp932;
        std::string utf8;
    };
    const Case cases[] = {
        {"cut lead byte", "JA1ABC \x96\xb3\x90\xfc\x8b", "JA1ABC 無線"},
        {"lead byte before a space", "A\x82 B", "A\xEF\xBF\xBD B"},
        {"unassigned single bytes", "\xA0JA\xFD", "\xEF\xBF\xBDJA\xEF\xBF\xBD"},
        {"only a lead byte", "\x82", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.file("QR$Code.bmp");
        ASSERT_EQ(make(c.cp932, path, 0xFFFFFF), 104);
        EXPECT_EQ(decode(path), c.utf8);
    }
}

TEST_F(QrLibrary, PathArrivesInCp932)
{
    const std::string name = "ＱＲ表示.bmp";
    ASSERT_EQ(make("JA1ABC", toCp932(dir_.file(name)), 0xFFFFFF), 104);
    EXPECT_TRUE(fileExists(dir_.file(name)));
}

TEST_F(QrLibrary, ReplacesAnExistingFile)
{
    const std::string path = dir_.file("QR$Code.bmp");
    ASSERT_EQ(make(std::string(100, 'a'), path, 0xFFFFFF), 104);
    ASSERT_EQ(make("JA1ABC", path, 0xFFFFFF), 104);
    EXPECT_EQ(decode(path), "JA1ABC");
    EXPECT_EQ(load(path).width, 58);
}

TEST_F(QrLibrary, BmpLayout)
{
    const std::string path = dir_.file("layout.bmp");
    ASSERT_EQ(make("", path, 0xFFFFFF), 104);
    const std::string bytes = readFile(path);
    Bmp bmp = load(path);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(bmp.fileSize, bytes.size());
    EXPECT_EQ(bmp.offBits, 54u);
    EXPECT_EQ(bmp.headerSize, 40u);
    EXPECT_EQ(bmp.planes, 1);
    EXPECT_EQ(bmp.bitCount, 24);
    EXPECT_EQ(bmp.compression, 0u);
    EXPECT_EQ(bmp.width, 58);
    EXPECT_EQ(bmp.height, 58); // positive: bottom-up
    EXPECT_EQ(bmp.stride, 176u); // 174 bytes padded to a multiple of 4
    EXPECT_EQ(bytes.size(), 54u + 176u * 58u);
    EXPECT_EQ(bmp.imageSize, 176u * 58u);
    // First stored row is the bottom of the image: below the bottom-left finder
    // lie 4 modules of quiet zone, so the first 8 stored rows are white and the
    // 9th (bottom finder edge) is dark across the finder, then the light
    // separator follows.
    const size_t ninth = 54 + 176 * 8;
    EXPECT_EQ(uint8_t(bytes[54]), 0xFF);
    EXPECT_EQ(uint8_t(bytes[ninth + 3 * 8]), 0x00);
    EXPECT_EQ(uint8_t(bytes[ninth + 3 * 21]), 0x00);
    EXPECT_EQ(uint8_t(bytes[ninth + 3 * 22]), 0xFF);
    EXPECT_EQ(uint8_t(bytes[ninth + 3 * 57]), 0xFF);
}

// Cut and frame from the option word, for a three-letter text (version 1).
TEST_F(QrLibrary, OptionCutAndFrame)
{
    struct Case {
        uint32_t option;
        int cut;
        bool frame;
        uint32_t rgb;
    };
    const Case cases[] = {
        {0xFFFFFF, 0, false, 0},        {0x10000FF, 1, true, 0xFF0000}, {0x2FFFFFF, 2, false, 0},
        {0x3FFFFFF, 3, false, 0},       {0x4FFFFFF, 4, false, 0},       {0x5FFFFFF, 0, false, 0},
        {0xFFFFFFFF, 0, false, 0},      {0xFFFFFE, 0, true, 0xFEFFFF},  {0x0, 0, true, 0x000000},
        {0x4FF0000, 4, true, 0x0000FF}, {0x300FF00, 3, true, 0x00FF00},
    };
    const qrenc::QrModules modules = qrenc::BuildQrModules(u"JA1");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.option);
        const std::string path = dir_.file("opt.bmp");
        ASSERT_EQ(make("JA1", path, c.option), 104);
        Bmp bmp = load(path);
        const int size = 2 * (25 + 4 - 2 * c.cut);
        ASSERT_EQ(bmp.width, size);
        ASSERT_EQ(bmp.height, size);
        int wrong = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const bool edge = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
                uint32_t want = expectedModule(modules, c.cut + y / 2, c.cut + x / 2) ? 0x000000 : 0xFFFFFF;
                if (c.frame && edge)
                    want = c.rgb;
                wrong += bmp.at(x, y) != want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// An independent reader sees the same picture: red frame, finders at the top.
TEST_F(QrLibrary, PillowReadsRedFrameAndOrientation)
{
    const std::string path = dir_.file("red.bmp");
    ASSERT_EQ(make("ABC", path, 0x10000FF), 104);
    const std::string script =
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
        "w, h = im.size\nprint(w, h)\n"
        "for y in range(h):\n print(''.join('%02x%02x%02x' % im.getpixel((x, y)) for x in range(w)))\n";
    CommandResult r = run(std::string(PYTHON3) + " -c " + shellQuote(script) + " " + shellQuote(path));
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.out.substr(0, 6), "54 54\n");
    std::vector<std::string> rows;
    for (size_t pos = 6; pos < r.out.size();) {
        size_t end = r.out.find('\n', pos);
        rows.push_back(r.out.substr(pos, end - pos));
        pos = end + 1;
    }
    ASSERT_EQ(rows.size(), 54u);
    // Every pixel as the encoder's symbol says, with 3 quiet modules and the frame.
    const qrenc::QrModules modules = qrenc::BuildQrModules(u"ABC");
    int wrong = 0;
    for (int y = 0; y < 54; ++y) {
        for (int x = 0; x < 54; ++x) {
            std::string want = expectedModule(modules, 1 + y / 2, 1 + x / 2) ? "000000" : "ffffff";
            if (x < 2 || y < 2 || x >= 52 || y >= 52)
                want = "ff0000";
            wrong += rows[y].substr(6 * x, 6) != want;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(rows[6].substr(36, 6), "000000"); // top-left finder corner
}

// The file is usable where an image tool does the reading as well.
TEST_F(QrLibrary, ImageMagickSeesPureRed)
{
    const std::string path = dir_.file("red.bmp");
    ASSERT_EQ(make("ABC", path, 0x10000FF), 104);
    CommandResult r = run(std::string(CONVERT) + " " + shellQuote(path) + " -crop 1x1+0+0 -depth 8 txt:-");
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("#FF0000"), std::string::npos) << r.out;
}

// The symbol the library draws is the encoder's, for Japanese text as well.
TEST_F(QrLibrary, DrawsTheEncodersSymbol)
{
    const std::string utf8 = "ＪＡ１ＡＢＣ 東京 59";
    const std::string path = dir_.file("sym.bmp");
    ASSERT_EQ(make(toCp932(utf8), path, 0x4FFFFFF), 104);
    const qrenc::QrModules modules = qrenc::BuildQrModules(utf16(utf8));
    Bmp bmp = load(path);
    const int n = static_cast<int>(modules.size());
    ASSERT_EQ(bmp.width, 2 * n);
    int wrong = 0;
    for (int y = 0; y < 2 * n; ++y)
        for (int x = 0; x < 2 * n; ++x)
            wrong += (bmp.at(x, y) == 0) != modules[x / 2][y / 2];
    EXPECT_EQ(wrong, 0);
}
