#pragma once

#include <optional>
#include <string>

#include "schema/SchemaTypes.h"

// The one rule by which a data value is written into a statement; nullopt means the value is rejected.
std::optional<std::string> RenderValue(const std::string& text, TypeClass typeClass);
