#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How much SQL one statement of a Delete carries. Fewer, larger statements cost fewer round trips: a
// Delete of 1,000,000 keys in 42 statements of 256 KiB took 1.31 times its one statement, the same in 4
// MiB statements about 1.0. The first size stays under PHP's default post_max_size (8M) for keys of
// digits, whose form is about 1.3 times the SQL; a host that refuses it says so, and the size is halved.
inline constexpr std::size_t FIRST_DELETE_BATCH_BYTES = 4 * 1024 * 1024;
// Below this a refusal is not of the size: the Delete ends with the host's message.
inline constexpr std::size_t SMALLEST_DELETE_BATCH_BYTES = 16 * 1024;

// What a failed request's error text says of its size.
struct TooLargeRefusal {
    bool tooLarge = false;      // the gateway read no body over post_max_size, or the web server said 413
    std::size_t bodyBytes = 0;  // the body's size, where the gateway named it
    std::size_t limitBytes = 0; // post_max_size, where the gateway named it
};
TooLargeRefusal TooLargeRefusalOf(std::string_view error);

// The size to try after a statement of sqlBytes was refused as too large: half of it, or less where the
// gateway named the body and its limit (the limit less a tenth, at the body's own ratio of form to SQL);
// 0 for a refusal of another kind, or when that would be under SMALLEST_DELETE_BATCH_BYTES.
std::size_t SmallerDeleteBatchBytes(std::size_t sqlBytes, const TooLargeRefusal& refusal);

// The size learned from the host that the profile's Host names (section [Delete], BatchBytes for
// BatchHost), else FIRST_DELETE_BATCH_BYTES. A learned size of another host, or one out of range, is
// not taken.
std::size_t ReadDeleteBatchBytes(const std::string& profilePath);
// Keeps a size learned from the profile's current host.
bool WriteDeleteBatchBytes(const std::string& profilePath, std::size_t bytes, std::string& error);
