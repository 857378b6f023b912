#pragma once

// BLAKE2b (RFC 7693), unkeyed, for builds without libsodium (Windows): the same digest as libsodium's
// crypto_generichash, so that a file digested on one platform checks on the other.

#include <cstddef>
#include <cstdint>

struct Blake2bState {
    std::uint64_t h[8];
    std::uint64_t t[2];
    unsigned char buffer[128];
    std::size_t filled;
    std::size_t outputLength;
};

// outputLength from 1 to 64 bytes.
void Blake2bInit(Blake2bState& state, std::size_t outputLength);
void Blake2bUpdate(Blake2bState& state, const unsigned char* data, std::size_t size);
// Writes state.outputLength bytes to out; the state is spent.
void Blake2bFinal(Blake2bState& state, unsigned char* out);
