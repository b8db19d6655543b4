// Reed-Solomon error correction: the GF(256) tables, polynomial arithmetic and
// the EC codewords of one block.
#include "qrcode/ReedSolomon.h"

#include <algorithm>

namespace qrenc {

namespace {

// The second half of exp repeats the first, so the sum of two logarithms, at most 254 + 254 = 508,
// can index it without a modulo. log is signed to hold the -1 for zero.
struct GfTables {
    uint8_t exp[512];
    int16_t log[256];
};

constexpr GfTables makeGf()
{
    GfTables t{};
    int x = 1;
    // The 255 nonzero elements are the powers of 2. After 128 the shift gives 256, which is
    // reduced to 256 ^ 0x11D = 29, so exp[8] = 29 and log[29] = 8.
    for (int i = 0; i < 255; ++i) {
        t.exp[i] = static_cast<uint8_t>(x);
        t.log[x] = static_cast<int16_t>(i);
        x <<= 1;
        if (x & 0x100)
            x ^= GenericGf::kPrimitive;
    }
    for (int i = 255; i < 512; ++i)
        t.exp[i] = t.exp[i - 255];
    // Zero is no power of 2 and has no logarithm. multiply and encode test for zero before they
    // use this table as an index.
    t.log[0] = -1;
    return t;
}

constexpr GfTables kGf = makeGf();

} // namespace

// ---- GF(256)

int GenericGf::exp(int a) { return kGf.exp[a % 255]; }
int GenericGf::log(int a) { return kGf.log[a]; }
int GenericGf::multiply(int a, int b)
{
    if (a == 0 || b == 0)
        return 0;
    return kGf.exp[kGf.log[a] + kGf.log[b]];
}
// a must not be 0. For a = 1 the index is 255, which the repeated half maps back to 1.
int GenericGf::inverse(int a) { return kGf.exp[255 - kGf.log[a]]; }

GenericGfPoly::GenericGfPoly(std::vector<uint8_t> coefficients) : c_(std::move(coefficients))
{
    if (c_.empty())
        c_.push_back(0);
    // Stopping at the last coefficient keeps the zero polynomial as {0}, so c_ is never empty and
    // isZero can read c_[0].
    size_t lead = 0;
    while (lead + 1 < c_.size() && c_[lead] == 0)
        ++lead;
    c_.erase(c_.begin(), c_.begin() + lead);
}

GenericGfPoly GenericGfPoly::add(const GenericGfPoly& other) const
{
    const auto& a = c_.size() >= other.c_.size() ? c_ : other.c_;
    const auto& b = c_.size() >= other.c_.size() ? other.c_ : c_;
    std::vector<uint8_t> sum(a);
    // The offset lines up the constant terms: {1,2,3} plus {1,1} gives {1,3,2}. Equal leading
    // terms cancel, and the constructor strips the zeros.
    size_t off = a.size() - b.size();
    for (size_t i = 0; i < b.size(); ++i)
        sum[off + i] ^= b[i];
    return GenericGfPoly(std::move(sum));
}

GenericGfPoly GenericGfPoly::multiply(const GenericGfPoly& other) const
{
    if (isZero() || other.isZero())
        return GenericGfPoly({0});
    std::vector<uint8_t> p(c_.size() + other.c_.size() - 1, 0);
    for (size_t i = 0; i < c_.size(); ++i)
        for (size_t j = 0; j < other.c_.size(); ++j)
            p[i + j] ^= static_cast<uint8_t>(GenericGf::multiply(c_[i], other.c_[j]));
    return GenericGfPoly(std::move(p));
}

GenericGfPoly GenericGfPoly::multiplyByMonomial(int degree, int coefficient) const
{
    if (coefficient == 0)
        return GenericGfPoly({0});
    std::vector<uint8_t> p(c_.size() + degree, 0);
    for (size_t i = 0; i < c_.size(); ++i)
        p[i] = static_cast<uint8_t>(GenericGf::multiply(c_[i], coefficient));
    return GenericGfPoly(std::move(p));
}

std::pair<GenericGfPoly, GenericGfPoly> GenericGfPoly::divide(const GenericGfPoly& divisor) const
{
    GenericGfPoly quotient({0});
    GenericGfPoly remainder(*this);
    int invLead = GenericGf::inverse(divisor.coefficient(divisor.degree()));
    // Each pass cancels the leading term, so the degree falls. The zero polynomial also has degree
    // 0, so a constant divisor needs the isZero test to end the loop.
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

const GenericGfPoly& ReedSolomonEncoder::generator(int degree)
{
    if (cache_.empty()) {
        cache_.emplace_back(std::vector<uint8_t>{1});
        logCache_.push_back({0});
    }
    // Each generator is the previous one times (x + 2^(d-1)), so no degree may be skipped. Degree
    // 2 gives {1,3,2}, with logarithms {0,25,1}.
    for (int d = static_cast<int>(cache_.size()); d <= degree; ++d) {
        GenericGfPoly next = cache_[d - 1].multiply(
            GenericGfPoly({1, static_cast<uint8_t>(GenericGf::exp(d - 1 + GenericGf::kGeneratorBase))}));
        std::vector<uint8_t> logs(next.coefficients().size());
        for (size_t i = 0; i < logs.size(); ++i) {
            int c = next.coefficients()[i];
            logs[i] = c ? static_cast<uint8_t>(kGf.log[c]) : 255; // 255 marks a zero coefficient
        }
        cache_.push_back(std::move(next));
        logCache_.push_back(std::move(logs));
    }
    // The reference points into cache_, so a later call for a higher degree can invalidate it.
    return cache_[degree];
}

void ReedSolomonEncoder::encode(const uint8_t* data, size_t numData, uint8_t* ec, int numEc)
{
    generator(numEc);
    const uint8_t* g = logCache_[numEc].data(); // g[0] is the leading 1
    std::fill(ec, ec + numEc, 0);
    for (size_t i = 0; i < numData; ++i) {
        // ec works as a shift register holding the running remainder. For the single data byte 1
        // and numEc = 2, factor is 1 and ec becomes {3,2}. numEc must be at least 1.
        int factor = data[i] ^ ec[0];
        std::copy(ec + 1, ec + numEc, ec);
        ec[numEc - 1] = 0;
        // The shift above is needed even when there is nothing to subtract.
        if (factor == 0)
            continue;
        int lf = kGf.log[factor];
        for (int k = 0; k < numEc; ++k)
            if (g[k + 1] != 255)
                ec[k] ^= kGf.exp[g[k + 1] + lf];
    }
}

} // namespace qrenc
