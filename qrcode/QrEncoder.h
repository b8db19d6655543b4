// QR Code Model 2 encoder (byte mode) used by the ZvkQRCode library.
// Internal header: the library exports only MkZvkQRCode; tests and the
// benchmark link the encoder statically.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qrenc {

// Error-correction levels in the order of the block table.
enum class ErrorCorrectionLevel : uint8_t { L = 0, M = 1, Q = 2, H = 3 };

// The two format bits of a level (L = 01, M = 00, Q = 11, H = 10).
int FormatBits(ErrorCorrectionLevel level);

struct Ecb {
  int count = 0;          // blocks in this group
  int dataCodewords = 0;  // data codewords per block
};

struct EcBlocks {
  int ecCodewordsPerBlock = 0;
  std::array<Ecb, 2> groups{};  // second group may be empty (count 0)
  int numBlocks() const { return groups[0].count + groups[1].count; }
  int totalDataCodewords() const {
    return groups[0].count * groups[0].dataCodewords + groups[1].count * groups[1].dataCodewords;
  }
};

struct QrVersion {
  int number = 0;
  std::array<uint8_t, 7> alignmentCentres{};
  int numAlignmentCentres = 0;
  std::array<EcBlocks, 4> ecBlocks{};
  int totalCodewords = 0;

  int side() const { return 17 + 4 * number; }
  const EcBlocks& ecBlocksFor(ErrorCorrectionLevel level) const {
    return ecBlocks[static_cast<int>(level)];
  }
  int dataCodewords(ErrorCorrectionLevel level) const {
    return totalCodewords - ecBlocksFor(level).ecCodewordsPerBlock * ecBlocksFor(level).numBlocks();
  }
};

// Version 1..40; callers check the range first.
const QrVersion& VersionForNumber(int number);

// Width x height cells indexed by row then column: -1 empty, 0 light, 1 dark.
class ByteMatrix {
public:
  ByteMatrix() = default;
  ByteMatrix(int width, int height) { reset(width, height); }
  void reset(int width, int height) {
    width_ = width;
    height_ = height;
    cells_.assign(static_cast<size_t>(width) * height, -1);
  }
  int width() const { return width_; }
  int height() const { return height_; }
  int8_t get(int row, int column) const { return cells_[static_cast<size_t>(row) * width_ + column]; }
  void set(int row, int column, int8_t v) { cells_[static_cast<size_t>(row) * width_ + column] = v; }
  void clear(int8_t v) { std::fill(cells_.begin(), cells_.end(), v); }
  int8_t* data() { return cells_.data(); }
  const int8_t* data() const { return cells_.data(); }

private:
  int width_ = 0;
  int height_ = 0;
  std::vector<int8_t> cells_;
};

// Growable bit string, most significant bit first.
class BitArray {
public:
  void appendBits(uint32_t value, int numBits);
  void appendBitArray(const BitArray& other);
  bool get(size_t i) const { return (bytes_[i >> 3] >> (7 - (i & 7))) & 1; }
  size_t size() const { return size_; }
  size_t sizeInBytes() const { return (size_ + 7) / 8; }
  void xorWith(const BitArray& other);
  std::vector<uint8_t> toBytes() const { return std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + sizeInBytes()); }
  void reserveBits(size_t bits) { bytes_.reserve((bits + 7) / 8); }

private:
  std::vector<uint8_t> bytes_;
  size_t size_ = 0;
};

// GF(256) with primitive polynomial 0x11D and generator base 0.
class GenericGf {
public:
  static constexpr int kSize = 256;
  static constexpr int kPrimitive = 0x11D;
  static constexpr int kGeneratorBase = 0;
  static int exp(int a);  // a^a
  static int log(int a);  // a != 0
  static int multiply(int a, int b);
  static int inverse(int a);
};

// Polynomial over GF(256), coefficients highest degree first, no leading zeros.
class GenericGfPoly {
public:
  explicit GenericGfPoly(std::vector<uint8_t> coefficients);
  const std::vector<uint8_t>& coefficients() const { return c_; }
  int degree() const { return static_cast<int>(c_.size()) - 1; }
  bool isZero() const { return c_[0] == 0; }
  int coefficient(int degree) const { return c_[c_.size() - 1 - degree]; }
  GenericGfPoly add(const GenericGfPoly& other) const;
  GenericGfPoly multiply(const GenericGfPoly& other) const;
  GenericGfPoly multiplyByMonomial(int degree, int coefficient) const;
  // Returns {quotient, remainder}.
  std::pair<GenericGfPoly, GenericGfPoly> divide(const GenericGfPoly& divisor) const;

private:
  std::vector<uint8_t> c_;
};

// EC codeword generator with its generator polynomials cached by degree.
class ReedSolomonEncoder {
public:
  const GenericGfPoly& generator(int degree);
  // The numEc EC codewords of one block (remainder of D(x) x^numEc / g(x)).
  void encode(const uint8_t* data, size_t numData, uint8_t* ec, int numEc);

private:
  std::vector<GenericGfPoly> cache_;          // index = degree
  std::vector<std::vector<uint8_t>> logCache_;  // generator coefficients as logarithms
};

struct QrCode {
  int mode = 4;  // byte mode indicator 0100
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

struct MatrixUtil {
  // 15-bit format information (level, mask, BCH, xor mask) and 18-bit version information.
  static uint32_t FormatInfoBits(ErrorCorrectionLevel level, int mask);
  static uint32_t VersionInfoBits(int version);
  static void BuildMatrix(const std::vector<uint8_t>& codewords, ErrorCorrectionLevel level, int mask,
                          const QrVersion& version, ByteMatrix& matrix);
};

struct MaskUtil {
  static bool MaskCondition(int mask, int row, int column);
  // Penalty rules over a finished square matrix (cells 0 or 1).
  static int PenaltyRule1(const ByteMatrix& m);
  static int PenaltyRule2(const ByteMatrix& m);
  static int PenaltyRule3(const ByteMatrix& m);
  static int PenaltyRule4(const ByteMatrix& m);
  static int CalculateMaskPenalty(const ByteMatrix& m);
};

// Square array of side 17 + 4v indexed [column][row], true = dark; empty
// when no version holds the text.
using TQrModules = std::vector<std::vector<bool>>;
TQrModules BuildQrModules(std::u16string_view text);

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
  TQrModules modules_;
};

}  // namespace qrenc
