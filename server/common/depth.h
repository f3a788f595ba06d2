// Nesting limits for client data. Writers, comparisons and copies of a JSON value recurse once
// per level, so a value is checked here (without recursing) before anything else touches it.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/core/core.h"

namespace srv {

// Deepest nesting a service accepts in a message (an object or array counts one level).
inline constexpr size_t kMaxJsonDepth = 32;

// True when no array or object in `value` lies deeper than `maxDepth` levels.
bool JsonDepthWithin(const json& value, size_t maxDepth = kMaxJsonDepth);

// The same for JSON text, read before parsing: brackets outside strings are counted. Text that
// is not JSON may pass; the parser refuses it afterwards.
bool JsonTextDepthWithin(std::string_view text, size_t maxDepth = kMaxJsonDepth);

}  // namespace srv
