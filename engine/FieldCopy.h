#pragma once
// Copies of a few dozen bytes (a field, a record's first fields) as word
// moves, without a call into the C library for each.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nubrix::engine {

// The first and the last sizeof(T) bytes of an n-byte field (they overlap
// when n is under twice that).
template <class T>
inline void copyEnds(char* d, const std::uint8_t* s, std::size_t n)
{
    T a, z;
    std::memcpy(&a, s, sizeof a);
    std::memcpy(&z, s + n - sizeof z, sizeof z);
    std::memcpy(d, &a, sizeof a);
    std::memcpy(d + n - sizeof z, &z, sizeof z);
}

// Field copies of a few dozen bytes: word moves that overlap at the tail
// instead of a byte loop, never past either end.
inline void copyField(char* d, const std::uint8_t* s, std::size_t n)
{
    struct Chunk {
        char b[16];
    };
    if (n >= 16) {
        for (std::size_t i = 0; i + 16 < n; i += 16)
            copyEnds<Chunk>(d + i, s + i, 16);
        copyEnds<Chunk>(d + n - 16, s + n - 16, 16);
    } else if (n >= 8) {
        copyEnds<std::uint64_t>(d, s, n);
    } else if (n >= 4) {
        copyEnds<std::uint32_t>(d, s, n);
    } else if (n > 0) {
        d[0] = char(s[0]);
        d[n / 2] = char(s[n / 2]);
        d[n - 1] = char(s[n - 1]);
    }
}

} // namespace nubrix::engine
