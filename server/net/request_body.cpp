#include "server/net/request_body.h"

#include "server/common/depth.h"

namespace srv {

std::optional<json> ParseRequestBody(std::string_view text, std::string* why) {
  auto fail = [&](std::string reason) -> std::optional<json> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  // The parser itself does not recurse, but everything that later writes or copies the value does.
  if (!JsonTextDepthWithin(text)) return fail("the body nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  json body = json::parse(text.begin(), text.end(), nullptr, false);
  if (body.is_discarded() || !body.is_object()) return fail("the body must be a JSON object");
  return body;
}

}  // namespace srv
