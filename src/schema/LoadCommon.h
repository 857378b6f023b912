#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// What every road of the structure load shares: the loader, the one-request read and the rules a reply
// must keep all meet here, so none of them needs another's header.

// Told the error text of the request that ended the load.
using LoadErrorSink = std::function<void(const std::string& errorText)>;
// Told how far the load is: tables described so far, and the number of tables (0 while listing them).
using LoadProgress = std::function<void(int done, int total)>;

// The longest table or field name a load accepts: 64 characters of up to 4 bytes, MySQL's own limit.
inline constexpr std::size_t MAX_NAME_BYTES = 256;

// The most memory the catalog may take: that of one reply (a quarter of this machine's memory), so that
// the catalog, a reply and the scan's own picture of the catalog fit beside each other.
std::size_t DefaultCatalogMemoryLimit();

// What the operator is shown for a failed request's error text: the gateway's own description after
// "Error:", "Unknown server error" for any other text, and nothing (nullopt) for the bare "Error:" of a
// transport failure, which was reported already.
std::optional<std::string> LoadErrorMessage(const std::string& errorText);
