#pragma once

#include <optional>
#include <string>

// Asks for a password on the controlling terminal without echo. nullopt when there is no terminal
// (cron, a pipeline without one) or the reading failed. The terminal's echo is restored on every way out,
// an interrupt included.
std::optional<std::string> PromptPassword(const std::string& prompt);
