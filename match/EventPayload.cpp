/*
 * Joins the fields of room events with semicolons and takes them apart again. Payloads of fixed
 * fields are split everywhere and their count is checked, while those with free text are cut only
 * at the outer separators, so semicolons inside the text survive.
 */
#include "match/EventPayload.h"

#include <charconv>

namespace match {

// Empty fields are kept: "1;;2" gives three and an empty text gives one. The views point into the
// caller's text and must not outlive it.
std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t semi = text.find(';', start);
    if (semi == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, semi - start));
    start = semi + 1;
  }
}

std::optional<std::vector<std::string_view>> SplitExactly(std::string_view text, size_t count) {
  auto fields = SplitFields(text);
  if (fields.size() != count) return std::nullopt;
  return fields;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first foreign character, so the end check rejects "12x"; an overflowing
  // number is caught by ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string JoinTextAndNickname(std::string_view text, std::string_view nickname) {
  std::string out(text);
  out += ';';
  out += nickname;
  return out;
}

std::optional<TextAndNickname> SplitTextAndNickname(std::string_view payload) {
  // The payload ";D;bob" gives the text ";D" and the nickname "bob".
  size_t semi = payload.rfind(';');
  if (semi == std::string_view::npos) return std::nullopt;
  TextAndNickname out{std::string(payload.substr(0, semi)), std::string(payload.substr(semi + 1))};
  if (out.nickname.empty()) return std::nullopt;
  return out;
}

std::string JoinFriendRequest(const FriendRequest& r) { return r.nickname + ";" + r.displayName + ";" + r.askedId; }

std::optional<FriendRequest> SplitFriendRequest(std::string_view payload) {
  // With "a;x;y;b" the display name is "x;y". A single separator makes first equal last, which is
  // one field too few.
  size_t first = payload.find(';');
  size_t last = payload.rfind(';');
  if (first == std::string_view::npos || first == last) return std::nullopt;
  FriendRequest out{std::string(payload.substr(0, first)), std::string(payload.substr(first + 1, last - first - 1)),
                    std::string(payload.substr(last + 1))};
  if (out.nickname.empty() || out.askedId.empty()) return std::nullopt;
  return out;
}

}  // namespace match
