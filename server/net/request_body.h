// The body of a POST to a request core: JSON text that must be one object, nested no deeper
// than kMaxJsonDepth. Kept apart from the HTTP front so that it can be tried on its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/core/core.h"

namespace srv {

// The object, or nothing with the reason in `why`.
std::optional<json> ParseRequestBody(std::string_view text, std::string* why = nullptr);

}  // namespace srv
