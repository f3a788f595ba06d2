/*
 * Checks nesting with work kept off the call stack: parsed values go through an explicit list of
 * containers still to visit, text through a bracket counter. Both stop at the first level beyond
 * the limit.
 */
#include "server/common/depth.h"

#include <utility>
#include <vector>

namespace srv {

bool JsonDepthWithin(const json& value, size_t maxDepth) {
  std::vector<std::pair<const json*, size_t>> todo{{&value, 0}};
  while (!todo.empty()) {
    auto [v, depth] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    // A container at depth 0 is level one. With maxDepth 2, [[1]] passes, while in [[[]]] the
    // innermost array has depth 2 and 2 + 1 > 2 fails.
    if (depth + 1 > maxDepth) return false;
    for (auto& child : *v)
      if (child.is_structured()) todo.emplace_back(&child, depth + 1);
  }
  return true;
}

bool JsonTextDepthWithin(std::string_view text, size_t maxDepth) {
  size_t depth = 0;
  bool inString = false, escaped = false;
  for (char ch : text) {
    if (inString) {
      // The character after a backslash is skipped, so \" does not end the string.
      if (escaped) escaped = false;
      else if (ch == '\\') escaped = true;
      else if (ch == '"') inString = false;
      continue;
    }
    if (ch == '"') {
      inString = true;
    } else if (ch == '[' || ch == '{') {
      if (++depth > maxDepth) return false;
    } else if ((ch == ']' || ch == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace srv
