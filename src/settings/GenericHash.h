#pragma once

// libsodium's crypto_generichash (BLAKE2b) where libsodium is, and the same digest by our own BLAKE2b where
// it is not (Windows), under the same names, so that the files digested with it read the same everywhere.
#ifdef _WIN32
#include "settings/Blake2b.h"

using crypto_generichash_state = Blake2bState;
inline constexpr std::size_t crypto_generichash_BYTES = 32;

inline int crypto_generichash_init(crypto_generichash_state* state, const unsigned char*, std::size_t,
                                   std::size_t outputLength) {
    Blake2bInit(*state, outputLength);
    return 0;
}
inline int crypto_generichash_update(crypto_generichash_state* state, const unsigned char* data,
                                     unsigned long long size) {
    Blake2bUpdate(*state, data, static_cast<std::size_t>(size));
    return 0;
}
inline int crypto_generichash_final(crypto_generichash_state* state, unsigned char* out, std::size_t) {
    Blake2bFinal(*state, out);
    return 0;
}
#else
#include <sodium.h>
#endif
