/*
 * Turns a failed request's error text into the operator's message, and takes the catalog's memory
 * limit from that of a reply.
 */
#include "schema/LoadCommon.h"

#include <string_view>

#include "gateway/ReplyReader.h"

std::size_t DefaultCatalogMemoryLimit() {
    return DefaultReplyMemoryLimit();
}

std::optional<std::string> LoadErrorMessage(const std::string& errorText) {
    static constexpr std::string_view PREFIX = "Error:";
    if (errorText.compare(0, PREFIX.size(), PREFIX) == 0) {
        // A space after the colon stays: "Error: no" gives " no".
        std::string rest = errorText.substr(PREFIX.size());
        if (rest.empty()) {
            return std::nullopt;
        }
        return rest;
    }
    return std::string("Unknown server error");
}
