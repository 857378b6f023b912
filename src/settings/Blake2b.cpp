/*
 * Computes an unkeyed BLAKE2b digest of data that arrives in pieces of any size. Blake2bInit comes
 * first, then any number of Blake2bUpdate calls, then one Blake2bFinal, all on a state the caller
 * owns. Update gathers bytes in the state's buffer, and Compress folds each 128-byte block into h,
 * from which Final writes the digest.
 */
#include "settings/Blake2b.h"

#include <cstring>

namespace {

constexpr std::uint64_t IV[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                 0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

// Row r gives the order of the message words in round r; the last two rows repeat the first two,
// so the round loop needs no wrapping index.
constexpr unsigned char SIGMA[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

// bits must lie between 1 and 63: at 0 the left shift would be by 64, which is undefined.
constexpr std::uint64_t RotateRight(std::uint64_t value, int bits) {
    return (value >> bits) | (value << (64 - bits));
}

// Gives the same value on any host byte order: bytes 01 02 and six zeros become 0x0201.
std::uint64_t LoadLittleEndian(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

void Mix(std::uint64_t v[16], int a, int b, int c, int d, std::uint64_t x, std::uint64_t y) {
    v[a] = v[a] + v[b] + x;
    v[d] = RotateRight(v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];
    v[b] = RotateRight(v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y;
    v[d] = RotateRight(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = RotateRight(v[b] ^ v[c], 63);
}

void Compress(Blake2bState& state, bool last) {
    std::uint64_t m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = LoadLittleEndian(state.buffer + 8 * i);
    }
    std::uint64_t v[16];
    for (int i = 0; i < 8; ++i) {
        v[i] = state.h[i];
        v[i + 8] = IV[i];
    }
    // The count must already include this block, so callers run Count before Compress.
    v[12] ^= state.t[0];
    v[13] ^= state.t[1];
    if (last) {
        v[14] = ~v[14];
    }
    for (const auto& s : SIGMA) {
        Mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        Mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        Mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        Mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        // The diagonals take the results of the four column mixes above, so the two groups cannot
        // swap.
        Mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        Mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        Mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        Mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i) {
        state.h[i] ^= v[i] ^ v[i + 8];
    }
}

void Count(Blake2bState& state, std::size_t bytes) {
    state.t[0] += bytes;
    // An unsigned sum smaller than its addend has wrapped: 2^64 - 28 plus 128 leaves 100, and the
    // carry goes to t[1].
    if (state.t[0] < bytes) {
        ++state.t[1];
    }
}

}  // namespace

// The length enters h[0] (32 gives 0x01010020), so a short digest is no prefix of a longer one.
void Blake2bInit(Blake2bState& state, std::size_t outputLength) {
    std::memset(&state, 0, sizeof state);
    for (int i = 0; i < 8; ++i) {
        state.h[i] = IV[i];
    }
    // The parameter block of an unkeyed hash: digest length, fan-out 1, depth 1.
    state.h[0] ^= 0x01010000ULL ^ static_cast<std::uint64_t>(outputLength);
    state.outputLength = outputLength;
}

void Blake2bUpdate(Blake2bState& state, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        // The last block is compressed only in Final, with its flag, so a full buffer waits for more.
        if (state.filled == sizeof state.buffer) {
            Count(state, sizeof state.buffer);
            Compress(state, false);
            state.filled = 0;
        }
        // With 100 bytes held and 60 coming, this takes 28, then 32 after the full block is
        // compressed.
        const std::size_t take = size < sizeof state.buffer - state.filled ? size : sizeof state.buffer - state.filled;
        std::memcpy(state.buffer + state.filled, data, take);
        state.filled += take;
        data += take;
        size -= take;
    }
}

void Blake2bFinal(Blake2bState& state, unsigned char* out) {
    // Counted before the zero padding, so that input ending in zeros differs from the padding;
    // empty input still compresses one zero block.
    Count(state, state.filled);
    std::memset(state.buffer + state.filled, 0, sizeof state.buffer - state.filled);
    Compress(state, true);
    for (std::size_t i = 0; i < state.outputLength; ++i) {
        // Low byte first: out[9] is bits 8 to 15 of h[1].
        out[i] = static_cast<unsigned char>(state.h[i / 8] >> (8 * (i % 8)));
    }
}
