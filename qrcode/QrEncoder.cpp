// The encoding pipeline, text to finished symbol, and the symbol holder.
#include "qrcode/QrEncoder.h"

#include <algorithm>

#include "qrcode/MatrixUtil.h"

namespace qrenc {

// ---- Pipeline

std::string Encoder::WideToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

static int countBitsFor(int version) { return version <= 9 ? 8 : 16; }

int Encoder::ChooseVersion(size_t numBytes, ErrorCorrectionLevel level)
{
    if (numBytes > 8000)
        return 0;
    auto smallest = [&](int countBits) {
        size_t needed = (4 + countBits + 8 * numBytes + 7) / 8;
        for (int v = 1; v <= 40; ++v)
            if (static_cast<size_t>(VersionForNumber(v).dataCodewords(level)) >= needed)
                return v;
        return 0;
    };
    int first = smallest(countBitsFor(1));
    if (first == 0)
        return 0;
    return smallest(countBitsFor(first));
}

BitArray Encoder::WriteBytes(std::string_view bytes, int version)
{
    BitArray bits;
    bits.reserveBits(VersionForNumber(version).totalCodewords * 8);
    bits.appendBits(0x4, 4);
    bits.appendBits(static_cast<uint32_t>(bytes.size()), countBitsFor(version));
    for (unsigned char b : bytes)
        bits.appendBits(b, 8);
    return bits;
}

void Encoder::TerminateBits(int capacityBytes, BitArray& bits)
{
    const size_t capacity = static_cast<size_t>(capacityBytes) * 8;
    for (int i = 0; i < 4 && bits.size() < capacity; ++i)
        bits.appendBits(0, 1);
    if (bits.size() & 7)
        bits.appendBits(0, 8 - static_cast<int>(bits.size() & 7));
    for (bool first = true; bits.size() < capacity; first = !first)
        bits.appendBits(first ? 0xEC : 0x11, 8);
}

std::vector<uint8_t> Encoder::ComputeEcBytes(const uint8_t* data, size_t numData, int numEc, ReedSolomonEncoder& rs)
{
    std::vector<uint8_t> ec(numEc);
    rs.encode(data, numData, ec.data(), numEc);
    return ec;
}

std::vector<uint8_t> Encoder::InterleaveBlocks(const BitArray& bits, const QrVersion& version,
                                               ErrorCorrectionLevel level)
{
    const EcBlocks& layout = version.ecBlocksFor(level);
    const int numEc = layout.ecCodewordsPerBlock;
    const std::vector<uint8_t> data = bits.toBytes();
    std::vector<uint8_t> ec(static_cast<size_t>(layout.numBlocks()) * numEc);
    std::vector<BlockPair> blocks;
    blocks.reserve(layout.numBlocks());
    ReedSolomonEncoder rs;
    size_t offset = 0;
    for (const Ecb& g : layout.groups) {
        for (int k = 0; k < g.count; ++k) {
            uint8_t* blockEc = ec.data() + blocks.size() * numEc;
            rs.encode(data.data() + offset, g.dataCodewords, blockEc, numEc);
            blocks.push_back(
                {{data.data() + offset, static_cast<size_t>(g.dataCodewords)}, {blockEc, static_cast<size_t>(numEc)}});
            offset += g.dataCodewords;
        }
    }
    std::vector<uint8_t> out;
    out.reserve(version.totalCodewords);
    const size_t longest = std::max(layout.groups[0].dataCodewords, layout.groups[1].dataCodewords);
    for (size_t i = 0; i < longest; ++i)
        for (const BlockPair& block : blocks)
            if (i < block.dataBytes.size())
                out.push_back(block.dataBytes[i]);
    for (int i = 0; i < numEc; ++i)
        for (const BlockPair& block : blocks)
            out.push_back(block.ecBytes[i]);
    return out;
}

bool Encoder::EncodeBytes(std::string_view utf8, ErrorCorrectionLevel level, QrCode& result, int forcedMask)
{
    int v = ChooseVersion(utf8.size(), level);
    if (v == 0)
        return false;
    const QrVersion& version = VersionForNumber(v);
    BitArray bits = WriteBytes(utf8, v);
    TerminateBits(version.dataCodewords(level), bits);
    std::vector<uint8_t> codewords = InterleaveBlocks(bits, version, level);
    int mask = forcedMask >= 0 ? forcedMask : SelectMaskPattern(codewords, version, level);
    result.mode = 4;
    result.level = level;
    result.version = v;
    result.maskPattern = mask;
    MatrixUtil::BuildMatrix(codewords, level, mask, version, result.matrix);
    return true;
}

bool Encoder::Encode(std::u16string_view text, ErrorCorrectionLevel level, QrCode& result)
{
    return EncodeBytes(WideToUtf8(text), level, result);
}

QrModules BuildQrModules(std::u16string_view text)
{
    QrCode code;
    if (!Encoder::Encode(text, ErrorCorrectionLevel::L, code))
        return {};
    const int n = code.matrix.width();
    QrModules modules(n, std::vector<bool>(n));
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            modules[x][y] = code.matrix.get(y, x) == 1;
    return modules;
}

// ---- QrEncoder

bool QrEncoder::SetText(std::u16string_view text)
{
    if (built_ && text == text_)
        return ok_;
    text_ = std::u16string(text);
    return Rebuild();
}

bool QrEncoder::Rebuild()
{
    modules_ = BuildQrModules(text_);
    built_ = true;
    ok_ = !modules_.empty();
    rows_ = columns_ = ok_ ? static_cast<int>(modules_.size()) + 2 * QuietZone : 0;
    return ok_;
}

bool QrEncoder::GetModule(int row, int column) const
{
    row -= QuietZone;
    column -= QuietZone;
    const int side = static_cast<int>(modules_.size());
    if (row < 0 || column < 0 || row >= side || column >= side)
        return false;
    return modules_[column][row];
}

} // namespace qrenc
