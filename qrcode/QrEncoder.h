// QR Code Model 2 encoder (byte mode) used by the ZvkQRCode library: the encoding
// pipeline (Encoder) and the symbol holder the export draws from (QrEncoder).
// Internal header: the library exports only MkZvkQRCode; tests and the
// benchmark link the encoder statically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qrcode/BitArray.h"
#include "qrcode/ByteMatrix.h"
#include "qrcode/QrVersion.h"
#include "qrcode/ReedSolomon.h"

namespace qrenc {

struct QrCode {
    int mode = 4; // byte mode indicator 0100
    ErrorCorrectionLevel level = ErrorCorrectionLevel::L;
    int version = 0;
    int maskPattern = -1;
    ByteMatrix matrix;
};

// The data bytes and the EC bytes of one block, as views into the codeword buffers.
struct BlockPair {
    std::span<const uint8_t> dataBytes;
    std::span<const uint8_t> ecBytes;
};

// The encoding pipeline, one step per operation.
struct Encoder {
    static std::string WideToUtf8(std::u16string_view text);
    // Smallest version that holds numBytes bytes in byte mode; 0 when none does.
    static int ChooseVersion(size_t numBytes, ErrorCorrectionLevel level = ErrorCorrectionLevel::L);
    // Mode indicator, count (8 bits below version 10, else 16) and the bytes.
    static BitArray WriteBytes(std::string_view bytes, int version);
    // Terminator, byte alignment and pad codewords up to capacityBytes.
    static void TerminateBits(int capacityBytes, BitArray& bits);
    static std::vector<uint8_t> ComputeEcBytes(const uint8_t* data, size_t numData, int numEc, ReedSolomonEncoder& rs);
    // Cuts the data codewords into blocks, adds EC and interleaves.
    static std::vector<uint8_t> InterleaveBlocks(const BitArray& bits, const QrVersion& version,
                                                 ErrorCorrectionLevel level);
    static int SelectMaskPattern(const std::vector<uint8_t>& codewords, const QrVersion& version,
                                 ErrorCorrectionLevel level);
    // UTF-8 bytes to a symbol; forcedMask >= 0 skips the mask choice.
    // False when no version holds the bytes.
    static bool EncodeBytes(std::string_view utf8, ErrorCorrectionLevel level, QrCode& result, int forcedMask = -1);
    static bool Encode(std::u16string_view text, ErrorCorrectionLevel level, QrCode& result);
};

// Square array of side 17 + 4v indexed [column][row], true = dark; empty
// when no version holds the text.
using QrModules = std::vector<std::vector<bool>>;
QrModules BuildQrModules(std::u16string_view text);

// Symbol holder the export draws from: adds the quiet zone.
class QrEncoder {
public:
    static constexpr int QuietZone = 4;
    const std::u16string& text() const { return text_; }
    // Rebuilds the symbol when the text changes; false when it fits no version.
    bool SetText(std::u16string_view text);
    bool Rebuild();
    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    bool GetModule(int row, int column) const;

private:
    std::u16string text_;
    bool built_ = false;
    bool ok_ = false;
    int rows_ = 0;
    int columns_ = 0;
    QrModules modules_;
};

} // namespace qrenc
