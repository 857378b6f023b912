/*
 * Works out how much SQL a Delete statement may carry after a host has refused one as too large.
 * An error text is parsed into a TooLargeRefusal, from which SmallerDeleteBatchBytes derives the
 * next size to try, or 0 to stop. A size can be kept in the profile together with the host it was
 * learned from, and is read back only while that host is still the profile's own.
 */
#include "statements/DeleteBatchSize.h"

#include <charconv>
#include <optional>

#include "settings/PrivateProfile.h"

namespace {

// The gateway's words, wherever they stand in the error text (advice may come before them).
constexpr std::string_view BODY_WORDS = "The request body of ";
constexpr std::string_view LIMIT_WORDS = " bytes exceeds post_max_size (";

// A size as PHP writes it in php.ini: bytes, or a number with K, M or G.
std::size_t IniBytes(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) {
        return 0;
    }
    // What follows the digits must be exactly one known unit or nothing: "8M" gives 8 << 20 =
    // 8388608. An unknown unit or a product that would overflow gives 0, which
    // SmallerDeleteBatchBytes takes as no limit named.
    const std::string_view unit = text.substr(static_cast<std::size_t>(end - text.data()));
    const int shift = unit == "K" || unit == "k" ? 10 : unit == "M" || unit == "m" ? 20 : unit == "G" || unit == "g" ? 30 : 0;
    if (!unit.empty() && shift == 0) {
        return 0;
    }
    return value > (std::size_t(-1) >> shift) ? 0 : value << shift;
}

std::optional<std::size_t> ReadSize(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A missing Host reads as an empty string for both the writer and the reader of BatchHost, so the
// two still compare equal.
std::string ProfileHost(const std::string& profilePath) {
    return ReadProfileString(profilePath, "Connection", "Host").value_or("");
}

}  // namespace

TooLargeRefusal TooLargeRefusalOf(std::string_view error) {
    TooLargeRefusal refusal;
    if (const std::size_t at = error.find(BODY_WORDS); at != std::string_view::npos) {
        const std::string_view rest = error.substr(at + BODY_WORDS.size());
        const std::size_t limitAt = rest.find(LIMIT_WORDS);
        // The opening words without the limit words after them are no size refusal, and the checks
        // further down are not tried.
        if (limitAt == std::string_view::npos) {
            return refusal;
        }
        refusal.tooLarge = true;
        // A number that cannot be read becomes 0 while tooLarge stays true, so the caller still
        // gets a halved size.
        refusal.bodyBytes = ReadSize(rest.substr(0, limitAt)).value_or(0);
        const std::string_view limit = rest.substr(limitAt + LIMIT_WORDS.size());
        refusal.limitBytes = IniBytes(limit.substr(0, limit.find(')')));
        return refusal;
    }
    // The web server's own answer, as the client words it: "... (HTTP 413 ..."; or a Galera cluster's bound
    // on the rows of one write set (wsrep_max_ws_rows), past which the server rolls the batch back whole.
    refusal.tooLarge = error.find("(HTTP 413") != std::string_view::npos ||
                       error.find("wsrep_max_ws_rows exceeded") != std::string_view::npos;
    return refusal;
}

std::size_t SmallerDeleteBatchBytes(std::size_t sqlBytes, const TooLargeRefusal& refusal) {
    if (!refusal.tooLarge) {
        return 0;
    }
    std::size_t next = sqlBytes / 2;
    if (refusal.bodyBytes > 0 && refusal.limitBytes > 0 && sqlBytes > 0) {
        // For 4194304 bytes of SQL in a body of 5242880 the ratio is 1.25; a limit of 2097152 less
        // a tenth then fits 1509949 bytes of SQL, which is under the half, 2097152. Taking the
        // smaller of the two makes each retry shrink by at least half.
        const long double perSqlByte = static_cast<long double>(refusal.bodyBytes) / sqlBytes;
        const auto fits = static_cast<std::size_t>(refusal.limitBytes * 0.9L / perSqlByte);
        next = std::min(next, fits);
    }
    return next < SMALLEST_DELETE_BATCH_BYTES ? 0 : next;
}

std::size_t ReadDeleteBatchBytes(const std::string& profilePath) {
    const std::optional<std::string> host = ReadProfileString(profilePath, "Delete", "BatchHost");
    const std::optional<std::string> bytes = ReadProfileString(profilePath, "Delete", "BatchBytes");
    if (!host || !bytes || *host != ProfileHost(profilePath)) {
        return FIRST_DELETE_BATCH_BYTES;
    }
    const std::optional<std::size_t> value = ReadSize(*bytes);
    // Both bounds are themselves accepted. The writer does not check the range, so a stored size
    // outside it is dropped here.
    if (!value || *value < SMALLEST_DELETE_BATCH_BYTES || *value > FIRST_DELETE_BATCH_BYTES) {
        return FIRST_DELETE_BATCH_BYTES;
    }
    return *value;
}

// Size and host go into one replacement of the file, so a new size is not left beside an older
// host name.
bool WriteDeleteBatchBytes(const std::string& profilePath, std::size_t bytes, std::string& error) {
    return WriteProfileStrings(profilePath, "Delete",
                               {{"BatchBytes", std::to_string(bytes)}, {"BatchHost", ProfileHost(profilePath)}},
                               error);
}
