// Reading and writing the text payloads of room events. Payloads come from other devices, so
// every reader returns nothing for text that does not have the expected shape.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace match {

// Splits at every ";".
std::vector<std::string_view> SplitFields(std::string_view text);

// Exactly `count` fields, or nothing.
std::optional<std::vector<std::string_view>> SplitExactly(std::string_view text, size_t count);

// A plain decimal 32-bit integer ("-" allowed; no spaces, no "+", nothing after the digits).
std::optional<int32_t> ParseInt32(std::string_view text);

// "text;nickname". The text may itself hold ";" (";D"), a nickname never does, so the reader
// splits at the last ";".
std::string JoinTextAndNickname(std::string_view text, std::string_view nickname);
struct TextAndNickname {
  std::string text;
  std::string nickname;
};
std::optional<TextAndNickname> SplitTextAndNickname(std::string_view payload);

// Friend request "nickname;displayName;askedId": the display name is free text and may hold
// ";", the two identifiers never do.
struct FriendRequest {
  std::string nickname;
  std::string displayName;
  std::string askedId;
};
std::string JoinFriendRequest(const FriendRequest& request);
std::optional<FriendRequest> SplitFriendRequest(std::string_view payload);

}  // namespace match
