// Reed-Solomon error correction: GF(256) arithmetic (GenericGf), polynomials
// over it (GenericGfPoly) and the EC codeword generator (ReedSolomonEncoder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qrenc {

// GF(256) with primitive polynomial 0x11D and generator base 0.
class GenericGf {
public:
    static constexpr int kSize = 256;
    static constexpr int kPrimitive = 0x11D;
    static constexpr int kGeneratorBase = 0;
    static int exp(int a); // a^a
    static int log(int a); // a != 0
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
    std::vector<GenericGfPoly> cache_; // index = degree
    std::vector<std::vector<uint8_t>> logCache_; // generator coefficients as logarithms
};

} // namespace qrenc
