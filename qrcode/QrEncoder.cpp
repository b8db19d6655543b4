#include "qrcode/QrEncoder.h"

#include <cstdlib>

namespace qrenc {

namespace {

// EC codewords per block and number of blocks, levels L, M, Q, H, versions 1..40.
constexpr uint8_t kEcPerBlock[4][40] = {
    {7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};
constexpr uint8_t kNumBlocks[4][40] = {
    {1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};

// Modules left for codewords once the function patterns are drawn.
constexpr int rawDataModules(int v) {
  int n = (16 * v + 128) * v + 64;
  if (v >= 2) {
    int align = v / 7 + 2;
    n -= (25 * align - 10) * align - 55;
    if (v >= 7) n -= 36;
  }
  return n;
}

constexpr std::array<QrVersion, 40> makeVersions() {
  std::array<QrVersion, 40> out{};
  for (int v = 1; v <= 40; ++v) {
    QrVersion& ver = out[v - 1];
    ver.number = v;
    ver.totalCodewords = rawDataModules(v) / 8;
    // Alignment centres: evenly spaced from the last one back to 6, as tabulated in the standard.
    if (v >= 2) {
      int count = v / 7 + 2;
      int step = (v == 32) ? 26 : (v * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
      ver.numAlignmentCentres = count;
      ver.alignmentCentres[0] = 6;
      int pos = 17 + 4 * v - 7;
      for (int i = count - 1; i >= 1; --i, pos -= step) ver.alignmentCentres[i] = static_cast<uint8_t>(pos);
    }
    for (int l = 0; l < 4; ++l) {
      EcBlocks& b = ver.ecBlocks[l];
      b.ecCodewordsPerBlock = kEcPerBlock[l][v - 1];
      int blocks = kNumBlocks[l][v - 1];
      int data = ver.totalCodewords - b.ecCodewordsPerBlock * blocks;
      int longBlocks = data % blocks;
      b.groups[0] = Ecb{blocks - longBlocks, data / blocks};
      b.groups[1] = Ecb{longBlocks, longBlocks ? data / blocks + 1 : 0};
    }
  }
  return out;
}

constexpr std::array<QrVersion, 40> kVersions = makeVersions();

struct GfTables {
  uint8_t exp[512];
  int16_t log[256];
};

constexpr GfTables makeGf() {
  GfTables t{};
  int x = 1;
  for (int i = 0; i < 255; ++i) {
    t.exp[i] = static_cast<uint8_t>(x);
    t.log[x] = static_cast<int16_t>(i);
    x <<= 1;
    if (x & 0x100) x ^= GenericGf::kPrimitive;
  }
  for (int i = 255; i < 512; ++i) t.exp[i] = t.exp[i - 255];
  t.log[0] = -1;
  return t;
}

constexpr GfTables kGf = makeGf();

// Remainder of value * x^(degree of poly) divided by poly, over GF(2).
uint32_t bchCode(uint32_t value, uint32_t poly) {
  int polyMsb = 31 - __builtin_clz(poly);
  value <<= polyMsb;
  while (value >= (1u << polyMsb)) {
    int msb = 31 - __builtin_clz(value);
    value ^= poly << (msb - polyMsb);
  }
  return value;
}

}  // namespace

int FormatBits(ErrorCorrectionLevel level) {
  static constexpr int bits[4] = {1, 0, 3, 2};
  return bits[static_cast<int>(level)];
}

const QrVersion& VersionForNumber(int number) { return kVersions[number - 1]; }

// ---- BitArray

void BitArray::appendBits(uint32_t value, int numBits) {
  for (int i = numBits - 1; i >= 0; --i) {
    if ((size_ & 7) == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_[size_ >> 3] |= static_cast<uint8_t>(0x80 >> (size_ & 7));
    ++size_;
  }
}

void BitArray::appendBitArray(const BitArray& other) {
  if ((size_ & 7) == 0) {
    bytes_.resize(size_ / 8);
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.begin() + other.sizeInBytes());
    size_ += other.size_;
    return;
  }
  for (size_t i = 0; i < other.size(); ++i) appendBits(other.get(i), 1);
}

void BitArray::xorWith(const BitArray& other) {
  size_t n = std::min(bytes_.size(), other.bytes_.size());
  for (size_t i = 0; i < n; ++i) bytes_[i] ^= other.bytes_[i];
}

// ---- GF(256)

int GenericGf::exp(int a) { return kGf.exp[a % 255]; }
int GenericGf::log(int a) { return kGf.log[a]; }
int GenericGf::multiply(int a, int b) {
  if (a == 0 || b == 0) return 0;
  return kGf.exp[kGf.log[a] + kGf.log[b]];
}
int GenericGf::inverse(int a) { return kGf.exp[255 - kGf.log[a]]; }

GenericGfPoly::GenericGfPoly(std::vector<uint8_t> coefficients) : c_(std::move(coefficients)) {
  if (c_.empty()) c_.push_back(0);
  size_t lead = 0;
  while (lead + 1 < c_.size() && c_[lead] == 0) ++lead;
  c_.erase(c_.begin(), c_.begin() + lead);
}

GenericGfPoly GenericGfPoly::add(const GenericGfPoly& other) const {
  const auto& a = c_.size() >= other.c_.size() ? c_ : other.c_;
  const auto& b = c_.size() >= other.c_.size() ? other.c_ : c_;
  std::vector<uint8_t> sum(a);
  size_t off = a.size() - b.size();
  for (size_t i = 0; i < b.size(); ++i) sum[off + i] ^= b[i];
  return GenericGfPoly(std::move(sum));
}

GenericGfPoly GenericGfPoly::multiply(const GenericGfPoly& other) const {
  if (isZero() || other.isZero()) return GenericGfPoly({0});
  std::vector<uint8_t> p(c_.size() + other.c_.size() - 1, 0);
  for (size_t i = 0; i < c_.size(); ++i)
    for (size_t j = 0; j < other.c_.size(); ++j)
      p[i + j] ^= static_cast<uint8_t>(GenericGf::multiply(c_[i], other.c_[j]));
  return GenericGfPoly(std::move(p));
}

GenericGfPoly GenericGfPoly::multiplyByMonomial(int degree, int coefficient) const {
  if (coefficient == 0) return GenericGfPoly({0});
  std::vector<uint8_t> p(c_.size() + degree, 0);
  for (size_t i = 0; i < c_.size(); ++i) p[i] = static_cast<uint8_t>(GenericGf::multiply(c_[i], coefficient));
  return GenericGfPoly(std::move(p));
}

std::pair<GenericGfPoly, GenericGfPoly> GenericGfPoly::divide(const GenericGfPoly& divisor) const {
  GenericGfPoly quotient({0});
  GenericGfPoly remainder(*this);
  int invLead = GenericGf::inverse(divisor.coefficient(divisor.degree()));
  while (remainder.degree() >= divisor.degree() && !remainder.isZero()) {
    int d = remainder.degree() - divisor.degree();
    int scale = GenericGf::multiply(remainder.coefficient(remainder.degree()), invLead);
    std::vector<uint8_t> mono(d + 1, 0);
    mono[0] = static_cast<uint8_t>(scale);
    quotient = quotient.add(GenericGfPoly(std::move(mono)));
    remainder = remainder.add(divisor.multiplyByMonomial(d, scale));
  }
  return {quotient, remainder};
}

// ---- Reed-Solomon

const GenericGfPoly& ReedSolomonEncoder::generator(int degree) {
  if (cache_.empty()) {
    cache_.emplace_back(std::vector<uint8_t>{1});
    logCache_.push_back({0});
  }
  for (int d = static_cast<int>(cache_.size()); d <= degree; ++d) {
    GenericGfPoly next = cache_[d - 1].multiply(
        GenericGfPoly({1, static_cast<uint8_t>(GenericGf::exp(d - 1 + GenericGf::kGeneratorBase))}));
    std::vector<uint8_t> logs(next.coefficients().size());
    for (size_t i = 0; i < logs.size(); ++i) {
      int c = next.coefficients()[i];
      logs[i] = c ? static_cast<uint8_t>(kGf.log[c]) : 255;  // 255 marks a zero coefficient
    }
    cache_.push_back(std::move(next));
    logCache_.push_back(std::move(logs));
  }
  return cache_[degree];
}

void ReedSolomonEncoder::encode(const uint8_t* data, size_t numData, uint8_t* ec, int numEc) {
  generator(numEc);
  const uint8_t* g = logCache_[numEc].data();  // g[0] is the leading 1
  std::fill(ec, ec + numEc, 0);
  for (size_t i = 0; i < numData; ++i) {
    int factor = data[i] ^ ec[0];
    std::copy(ec + 1, ec + numEc, ec);
    ec[numEc - 1] = 0;
    if (factor == 0) continue;
    int lf = kGf.log[factor];
    for (int k = 0; k < numEc; ++k)
      if (g[k + 1] != 255) ec[k] ^= kGf.exp[g[k + 1] + lf];
  }
}

// ---- Pipeline

std::string Encoder::WideToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate has no UTF-8 form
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

int Encoder::ChooseVersion(size_t numBytes, ErrorCorrectionLevel level) {
  if (numBytes > 8000) return 0;
  auto smallest = [&](int countBits) {
    size_t needed = (4 + countBits + 8 * numBytes + 7) / 8;
    for (int v = 1; v <= 40; ++v)
      if (static_cast<size_t>(kVersions[v - 1].dataCodewords(level)) >= needed) return v;
    return 0;
  };
  int first = smallest(countBitsFor(1));
  if (first == 0) return 0;
  return smallest(countBitsFor(first));
}

BitArray Encoder::WriteBytes(std::string_view bytes, int version) {
  BitArray bits;
  bits.reserveBits(VersionForNumber(version).totalCodewords * 8);
  bits.appendBits(0x4, 4);
  bits.appendBits(static_cast<uint32_t>(bytes.size()), countBitsFor(version));
  for (unsigned char b : bytes) bits.appendBits(b, 8);
  return bits;
}

void Encoder::TerminateBits(int capacityBytes, BitArray& bits) {
  const size_t capacity = static_cast<size_t>(capacityBytes) * 8;
  for (int i = 0; i < 4 && bits.size() < capacity; ++i) bits.appendBits(0, 1);
  if (bits.size() & 7) bits.appendBits(0, 8 - static_cast<int>(bits.size() & 7));
  for (bool first = true; bits.size() < capacity; first = !first) bits.appendBits(first ? 0xEC : 0x11, 8);
}

std::vector<uint8_t> Encoder::ComputeEcBytes(const uint8_t* data, size_t numData, int numEc, ReedSolomonEncoder& rs) {
  std::vector<uint8_t> ec(numEc);
  rs.encode(data, numData, ec.data(), numEc);
  return ec;
}

std::vector<uint8_t> Encoder::InterleaveBlocks(const BitArray& bits, const QrVersion& version,
                                                ErrorCorrectionLevel level) {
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
      blocks.push_back({{data.data() + offset, static_cast<size_t>(g.dataCodewords)},
                        {blockEc, static_cast<size_t>(numEc)}});
      offset += g.dataCodewords;
    }
  }
  std::vector<uint8_t> out;
  out.reserve(version.totalCodewords);
  const size_t longest = std::max(layout.groups[0].dataCodewords, layout.groups[1].dataCodewords);
  for (size_t i = 0; i < longest; ++i)
    for (const BlockPair& block : blocks)
      if (i < block.dataBytes.size()) out.push_back(block.dataBytes[i]);
  for (int i = 0; i < numEc; ++i)
    for (const BlockPair& block : blocks) out.push_back(block.ecBytes[i]);
  return out;
}

uint32_t MatrixUtil::FormatInfoBits(ErrorCorrectionLevel level, int mask) {
  uint32_t data = static_cast<uint32_t>(FormatBits(level) << 3 | mask);
  return ((data << 10) | bchCode(data, 0x537)) ^ 0x5412;
}

uint32_t MatrixUtil::VersionInfoBits(int version) {
  return (static_cast<uint32_t>(version) << 12) | bchCode(static_cast<uint32_t>(version), 0x1F25);
}

bool MaskUtil::MaskCondition(int mask, int i, int j) {
  switch (mask) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return (i / 2 + j / 3) % 2 == 0;
    case 5: return (i * j) % 2 + (i * j) % 3 == 0;
    case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    case 7: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
  }
  return false;
}

namespace {

void placeFinder(ByteMatrix& m, int r0, int c0) {
  const int n = m.width();
  for (int dy = -1; dy <= 7; ++dy) {
    for (int dx = -1; dx <= 7; ++dx) {
      int r = r0 + dy, c = c0 + dx;
      if (r < 0 || c < 0 || r >= n || c >= n) continue;
      int8_t v = 0;
      if (dy >= 0 && dy <= 6 && dx >= 0 && dx <= 6) v = std::max(std::abs(dy - 3), std::abs(dx - 3)) != 2;
      m.set(r, c, v);
    }
  }
}

void placeFormatInfo(ByteMatrix& m, uint32_t bits) {
  const int n = m.width();
  for (int i = 0; i < 15; ++i) {
    int8_t bit = (bits >> i) & 1;
    if (i < 6) m.set(i, 8, bit);
    else if (i == 6) m.set(7, 8, bit);
    else if (i == 7) m.set(8, 8, bit);
    else if (i == 8) m.set(8, 7, bit);
    else m.set(8, 14 - i, bit);
    if (i < 8) m.set(8, n - 1 - i, bit);
    else m.set(n - 15 + i, 8, bit);
  }
}

// Everything up to the data: finders, dark module, alignment, timing, format and version information.
void placeFunctionPatterns(ByteMatrix& m, ErrorCorrectionLevel level, int mask, const QrVersion& version) {
  const int n = version.side();
  m.reset(n, n);
  placeFinder(m, 0, 0);
  placeFinder(m, 0, n - 7);
  placeFinder(m, n - 7, 0);
  m.set(n - 8, 8, 1);
  for (int a = 0; a < version.numAlignmentCentres; ++a) {
    for (int b = 0; b < version.numAlignmentCentres; ++b) {
      int cr = version.alignmentCentres[a], cc = version.alignmentCentres[b];
      if (m.get(cr, cc) != -1) continue;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) m.set(cr + dy, cc + dx, std::max(std::abs(dy), std::abs(dx)) != 1);
    }
  }
  for (int i = 8; i <= n - 9; ++i) {
    if (m.get(6, i) == -1) m.set(6, i, i % 2 == 0);
    if (m.get(i, 6) == -1) m.set(i, 6, i % 2 == 0);
  }
  placeFormatInfo(m, MatrixUtil::FormatInfoBits(level, mask));
  if (version.number >= 7) {
    uint32_t bits = MatrixUtil::VersionInfoBits(version.number);
    for (int i = 0; i < 18; ++i) {
      int8_t bit = (bits >> i) & 1;
      int a = n - 11 + i % 3, b = i / 3;
      m.set(b, a, bit);
      m.set(a, b, bit);
    }
  }
}

// Fills the empty cells with the codeword bits; mask < 0 leaves them unmasked.
// dataCells, when given, receives the flat index of every data cell.
void placeData(ByteMatrix& m, const std::vector<uint8_t>& codewords, int mask, std::vector<int>* dataCells) {
  const int n = m.width();
  int8_t* cells = m.data();
  const size_t totalBits = codewords.size() * 8;
  size_t bit = 0;
  bool upward = true;
  for (int right = n - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;
    for (int step = 0; step < n; ++step) {
      int row = upward ? n - 1 - step : step;
      for (int k = 0; k < 2; ++k) {
        int col = right - k;
        int idx = row * n + col;
        if (cells[idx] != -1) continue;
        int8_t v = 0;
        if (bit < totalBits) v = (codewords[bit >> 3] >> (7 - (bit & 7))) & 1;
        ++bit;
        if (mask >= 0 && MaskUtil::MaskCondition(mask, row, col)) v ^= 1;
        cells[idx] = v;
        if (dataCells) dataCells->push_back(idx);
      }
    }
    upward = !upward;
  }
}

template <int M>
inline bool maskAt(int i, int j) {
  if constexpr (M == 0) return ((i + j) & 1) == 0;
  if constexpr (M == 1) return (i & 1) == 0;
  if constexpr (M == 2) return j % 3 == 0;
  if constexpr (M == 3) return (i + j) % 3 == 0;
  if constexpr (M == 4) return ((i / 2 + j / 3) & 1) == 0;
  if constexpr (M == 5) return (i * j) % 2 + (i * j) % 3 == 0;
  if constexpr (M == 6) return (((i * j) % 2 + (i * j) % 3) & 1) == 0;
  if constexpr (M == 7) return (((i + j) % 2 + (i * j) % 3) & 1) == 0;
  return false;
}

// One row or column of up to 192 modules as bits, module j in bit j; the
// penalty rules then test whole words at a time.
struct Line {
  uint64_t w[3] = {0, 0, 0};
};

inline Line operator&(const Line& a, const Line& b) { return {{a.w[0] & b.w[0], a.w[1] & b.w[1], a.w[2] & b.w[2]}}; }
inline Line operator|(const Line& a, const Line& b) { return {{a.w[0] | b.w[0], a.w[1] | b.w[1], a.w[2] | b.w[2]}}; }
inline Line operator^(const Line& a, const Line& b) { return {{a.w[0] ^ b.w[0], a.w[1] ^ b.w[1], a.w[2] ^ b.w[2]}}; }
inline Line operator~(const Line& a) { return {{~a.w[0], ~a.w[1], ~a.w[2]}}; }
// Bit j of the result is bit j + k (k in 1..63).
inline Line down(const Line& a, int k) {
  return {{a.w[0] >> k | a.w[1] << (64 - k), a.w[1] >> k | a.w[2] << (64 - k), a.w[2] >> k}};
}
// Bit j of the result is bit j - k (k in 1..63); the low bits become 0.
inline Line up(const Line& a, int k) {
  return {{a.w[0] << k, a.w[1] << k | a.w[0] >> (64 - k), a.w[2] << k | a.w[1] >> (64 - k)}};
}
inline int popcount(const Line& a) {
  return __builtin_popcountll(a.w[0]) + __builtin_popcountll(a.w[1]) + __builtin_popcountll(a.w[2]);
}
// Bits 0..m-1.
inline Line firstBits(int m) {
  Line r;
  for (int i = 0; i < 3; ++i) {
    int k = m - 64 * i;
    r.w[i] = k <= 0 ? 0 : k >= 64 ? ~uint64_t(0) : (uint64_t(1) << k) - 1;
  }
  return r;
}

struct Penalties {
  int n1 = 0, n2 = 0, n3 = 0, n4 = 0;
  int total() const { return n1 + n2 + n3 + n4; }
};

// Rules 1 and 3 along one line of n modules.
inline void scoreLine(const Line& r, const Line& valid5, const Line& valid7, const Line& valid11,
                      const Line& from4, Penalties& p) {
  const Line s1 = down(r, 1), s2 = down(r, 2), s3 = down(r, 3), s4 = down(r, 4);
  // Rule 1: a run of L >= 5 holds L - 4 uniform windows of 5; its first one scores 2 more.
  const Line uniform = ~(r ^ s1) & ~(r ^ s2) & ~(r ^ s3) & ~(r ^ s4) & valid5;
  const Line runStart = (r ^ up(r, 1)) | Line{{1, 0, 0}};
  p.n1 += popcount(uniform) + 2 * popcount(uniform & runStart);
  // Rule 3: 1011101 with 4 light modules after it or before it, inside the line.
  const Line s5 = down(r, 5), s6 = down(r, 6);
  const Line pattern = r & ~s1 & s2 & s3 & s4 & ~s5 & s6 & valid7;
  if ((pattern.w[0] | pattern.w[1] | pattern.w[2]) == 0) return;
  const Line after = ~(down(r, 7) | down(r, 8) | down(r, 9) | down(r, 10)) & valid11;
  const Line before = ~(up(r, 1) | up(r, 2) | up(r, 3) | up(r, 4)) & from4;
  p.n3 += 40 * popcount(pattern & (after | before));
}

Penalties scorePacked(const std::vector<Line>& rows, const std::vector<Line>& cols, int n) {
  Penalties p;
  const Line valid5 = firstBits(n - 4), valid7 = firstBits(n - 6), valid11 = firstBits(n - 10);
  const Line from4 = ~firstBits(4);
  const Line valid2 = firstBits(n - 1);
  int dark = 0;
  for (int i = 0; i < n; ++i) {
    scoreLine(rows[i], valid5, valid7, valid11, from4, p);
    scoreLine(cols[i], valid5, valid7, valid11, from4, p);
    dark += popcount(rows[i]);
    if (i + 1 < n) {
      const Line& a = rows[i];
      const Line& b = rows[i + 1];
      p.n2 += 3 * popcount(~(a ^ down(a, 1)) & ~(a ^ b) & ~(b ^ down(b, 1)) & valid2);
    }
  }
  const int all = n * n;
  p.n4 = 10 * (std::abs(2 * dark - all) * 10 / all);
  return p;
}

Penalties scoreMatrix(const ByteMatrix& m) {
  const int n = m.width();
  std::vector<Line> rows(n), cols(n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const uint64_t v = m.get(r, c) == 1;
      rows[r].w[c >> 6] |= v << (c & 63);
      cols[c].w[r >> 6] |= v << (r & 63);
    }
  return scorePacked(rows, cols, n);
}

// Masks the data cells of one candidate and packs it into rows and columns.
template <int M>
void maskAndPack(const int8_t* cells, const uint8_t* isData, int n, std::vector<Line>& rows, std::vector<Line>& cols) {
  for (int i = 0; i < n; ++i) rows[i] = cols[i] = Line{};
  for (int r = 0; r < n; ++r) {
    const int8_t* row = cells + r * n;
    const uint8_t* data = isData + r * n;
    Line& line = rows[r];
    const uint64_t colBit = uint64_t(1) << (r & 63);
    const int colWord = r >> 6;
    for (int c = 0; c < n; ++c) {
      const uint64_t v = static_cast<uint64_t>(row[c] ^ (data[c] & static_cast<uint8_t>(maskAt<M>(r, c))));
      line.w[c >> 6] |= v << (c & 63);
      cols[c].w[colWord] |= colBit & (0 - v);
    }
  }
}

using MaskPackFn = void (*)(const int8_t*, const uint8_t*, int, std::vector<Line>&, std::vector<Line>&);
constexpr MaskPackFn kMaskAndPack[8] = {maskAndPack<0>, maskAndPack<1>, maskAndPack<2>, maskAndPack<3>,
                                        maskAndPack<4>, maskAndPack<5>, maskAndPack<6>, maskAndPack<7>};

}  // namespace

void MatrixUtil::BuildMatrix(const std::vector<uint8_t>& codewords, ErrorCorrectionLevel level, int mask,
                 const QrVersion& version, ByteMatrix& matrix) {
  placeFunctionPatterns(matrix, level, mask, version);
  placeData(matrix, codewords, mask, nullptr);
}

// The rules take a square matrix, as every symbol is.
int MaskUtil::PenaltyRule1(const ByteMatrix& m) { return scoreMatrix(m).n1; }
int MaskUtil::PenaltyRule2(const ByteMatrix& m) { return scoreMatrix(m).n2; }
int MaskUtil::PenaltyRule3(const ByteMatrix& m) { return scoreMatrix(m).n3; }
int MaskUtil::PenaltyRule4(const ByteMatrix& m) { return scoreMatrix(m).n4; }
int MaskUtil::CalculateMaskPenalty(const ByteMatrix& m) { return scoreMatrix(m).total(); }

int Encoder::SelectMaskPattern(const std::vector<uint8_t>& codewords, const QrVersion& version, ErrorCorrectionLevel level) {
  // The function patterns and the unmasked data are the same for every mask;
  // each candidate only flips the data cells and rewrites the format bits.
  ByteMatrix base;
  placeFunctionPatterns(base, level, 0, version);
  std::vector<int> dataCells;
  dataCells.reserve(static_cast<size_t>(version.totalCodewords) * 8 + 8);
  placeData(base, codewords, -1, &dataCells);
  const int n = base.width();
  std::vector<uint8_t> isData(static_cast<size_t>(n) * n, 0);
  for (int idx : dataCells) isData[idx] = 1;
  std::vector<Line> rows(n), cols(n);
  int best = 0, bestPenalty = 0;
  for (int mask = 0; mask < 8; ++mask) {
    placeFormatInfo(base, MatrixUtil::FormatInfoBits(level, mask));
    kMaskAndPack[mask](base.data(), isData.data(), n, rows, cols);
    const int penalty = scorePacked(rows, cols, n).total();
    if (mask == 0 || penalty < bestPenalty) {
      best = mask;
      bestPenalty = penalty;
    }
  }
  return best;
}

bool Encoder::EncodeBytes(std::string_view utf8, ErrorCorrectionLevel level, QrCode& result, int forcedMask) {
  int v = ChooseVersion(utf8.size(), level);
  if (v == 0) return false;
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

bool Encoder::Encode(std::u16string_view text, ErrorCorrectionLevel level, QrCode& result) {
  return EncodeBytes(WideToUtf8(text), level, result);
}

TQrModules BuildQrModules(std::u16string_view text) {
  QrCode code;
  if (!Encoder::Encode(text, ErrorCorrectionLevel::L, code)) return {};
  const int n = code.matrix.width();
  TQrModules modules(n, std::vector<bool>(n));
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y) modules[x][y] = code.matrix.get(y, x) == 1;
  return modules;
}

// ---- QrEncoder

bool QrEncoder::SetText(std::u16string_view text) {
  if (built_ && text == text_) return ok_;
  text_ = std::u16string(text);
  return Rebuild();
}

bool QrEncoder::Rebuild() {
  modules_ = BuildQrModules(text_);
  built_ = true;
  ok_ = !modules_.empty();
  rows_ = columns_ = ok_ ? static_cast<int>(modules_.size()) + 2 * QuietZone : 0;
  return ok_;
}

bool QrEncoder::GetModule(int row, int column) const {
  row -= QuietZone;
  column -= QuietZone;
  const int side = static_cast<int>(modules_.size());
  if (row < 0 || column < 0 || row >= side || column >= side) return false;
  return modules_[column][row];
}

}  // namespace qrenc
