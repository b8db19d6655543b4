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

namespace zxqr {

// Error-correction levels in the order of the block table.
enum class TErrorCorrectionLevel : uint8_t { L = 0, M = 1, Q = 2, H = 3 };

// The two format bits of a level (L = 01, M = 00, Q = 11, H = 10).
int FormatBits(TErrorCorrectionLevel level);

struct TECB {
  int count = 0;          // blocks in this group
  int dataCodewords = 0;  // data codewords per block
};

struct TECBlocks {
  int ecCodewordsPerBlock = 0;
  std::array<TECB, 2> groups{};  // second group may be empty (count 0)
  int numBlocks() const { return groups[0].count + groups[1].count; }
  int totalDataCodewords() const {
    return groups[0].count * groups[0].dataCodewords + groups[1].count * groups[1].dataCodewords;
  }
};

struct TVersion {
  int number = 0;
  std::array<uint8_t, 7> alignmentCentres{};
  int numAlignmentCentres = 0;
  std::array<TECBlocks, 4> ecBlocks{};
  int totalCodewords = 0;

  int side() const { return 17 + 4 * number; }
  const TECBlocks& ecBlocksFor(TErrorCorrectionLevel level) const {
    return ecBlocks[static_cast<int>(level)];
  }
  int dataCodewords(TErrorCorrectionLevel level) const {
    return totalCodewords - ecBlocksFor(level).ecCodewordsPerBlock * ecBlocksFor(level).numBlocks();
  }
};

// Version 1..40; callers check the range first.
const TVersion& VersionForNumber(int number);

// Width x height cells indexed by row then column: -1 empty, 0 light, 1 dark.
class TByteMatrix {
public:
  TByteMatrix() = default;
  TByteMatrix(int width, int height) { reset(width, height); }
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
class TBitArray {
public:
  void appendBits(uint32_t value, int numBits);
  void appendBitArray(const TBitArray& other);
  bool get(size_t i) const { return (bytes_[i >> 3] >> (7 - (i & 7))) & 1; }
  size_t size() const { return size_; }
  size_t sizeInBytes() const { return (size_ + 7) / 8; }
  void xorWith(const TBitArray& other);
  std::vector<uint8_t> toBytes() const { return std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + sizeInBytes()); }
  void reserveBits(size_t bits) { bytes_.reserve((bits + 7) / 8); }

private:
  std::vector<uint8_t> bytes_;
  size_t size_ = 0;
};

// GF(256) with primitive polynomial 0x11D and generator base 0.
class TGenericGF {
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
class TGenericGFPoly {
public:
  explicit TGenericGFPoly(std::vector<uint8_t> coefficients);
  const std::vector<uint8_t>& coefficients() const { return c_; }
  int degree() const { return static_cast<int>(c_.size()) - 1; }
  bool isZero() const { return c_[0] == 0; }
  int coefficient(int degree) const { return c_[c_.size() - 1 - degree]; }
  TGenericGFPoly add(const TGenericGFPoly& other) const;
  TGenericGFPoly multiply(const TGenericGFPoly& other) const;
  TGenericGFPoly multiplyByMonomial(int degree, int coefficient) const;
  // Returns {quotient, remainder}.
  std::pair<TGenericGFPoly, TGenericGFPoly> divide(const TGenericGFPoly& divisor) const;

private:
  std::vector<uint8_t> c_;
};

// EC codeword generator with its generator polynomials cached by degree.
class TReedSolomonEncoder {
public:
  const TGenericGFPoly& generator(int degree);
  // The numEc EC codewords of one block (remainder of D(x) x^numEc / g(x)).
  void encode(const uint8_t* data, size_t numData, uint8_t* ec, int numEc);

private:
  std::vector<TGenericGFPoly> cache_;          // index = degree
  std::vector<std::vector<uint8_t>> logCache_;  // generator coefficients as logarithms
};

struct TQRCode {
  int mode = 4;  // byte mode indicator 0100
  TErrorCorrectionLevel level = TErrorCorrectionLevel::L;
  int version = 0;
  int maskPattern = -1;
  TByteMatrix matrix;
};

// The data bytes and the EC bytes of one block, as views into the codeword buffers.
struct TBlockPair {
  std::span<const uint8_t> dataBytes;
  std::span<const uint8_t> ecBytes;
};

// The encoding pipeline, one step per operation.
struct TEncoder {
  static std::string WideToUtf8(std::u16string_view text);
  // Smallest version that holds numBytes bytes in byte mode; 0 when none does.
  static int ChooseVersion(size_t numBytes, TErrorCorrectionLevel level = TErrorCorrectionLevel::L);
  // Mode indicator, count (8 bits below version 10, else 16) and the bytes.
  static TBitArray WriteBytes(std::string_view bytes, int version);
  // Terminator, byte alignment and pad codewords up to capacityBytes.
  static void TerminateBits(int capacityBytes, TBitArray& bits);
  static std::vector<uint8_t> ComputeEcBytes(const uint8_t* data, size_t numData, int numEc, TReedSolomonEncoder& rs);
  // Cuts the data codewords into blocks, adds EC and interleaves.
  static std::vector<uint8_t> InterleaveBlocks(const TBitArray& bits, const TVersion& version,
                                               TErrorCorrectionLevel level);
  static int SelectMaskPattern(const std::vector<uint8_t>& codewords, const TVersion& version,
                               TErrorCorrectionLevel level);
  // UTF-8 bytes to a symbol; forcedMask >= 0 skips the mask choice.
  // False when no version holds the bytes.
  static bool EncodeBytes(std::string_view utf8, TErrorCorrectionLevel level, TQRCode& result, int forcedMask = -1);
  static bool Encode(std::u16string_view text, TErrorCorrectionLevel level, TQRCode& result);
};

struct TMatrixUtil {
  // 15-bit format information (level, mask, BCH, xor mask) and 18-bit version information.
  static uint32_t FormatInfoBits(TErrorCorrectionLevel level, int mask);
  static uint32_t VersionInfoBits(int version);
  static void BuildMatrix(const std::vector<uint8_t>& codewords, TErrorCorrectionLevel level, int mask,
                          const TVersion& version, TByteMatrix& matrix);
};

struct TMaskUtil {
  static bool MaskCondition(int mask, int row, int column);
  // Penalty rules over a finished square matrix (cells 0 or 1).
  static int PenaltyRule1(const TByteMatrix& m);
  static int PenaltyRule2(const TByteMatrix& m);
  static int PenaltyRule3(const TByteMatrix& m);
  static int PenaltyRule4(const TByteMatrix& m);
  static int CalculateMaskPenalty(const TByteMatrix& m);
};

// Square array of side 17 + 4v indexed [column][row], true = dark; empty
// when no version holds the text.
using TQrModules = std::vector<std::vector<bool>>;
TQrModules BuildQrModules(std::u16string_view text);

// Symbol holder the export draws from: adds the quiet zone.
class TZXingQRCode {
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

}  // namespace zxqr
