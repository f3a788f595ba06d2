// The readers of room event payloads: any text gives an answer or nothing, and what they read
// written back reads the same again.
#include <string>

#include "match/EventPayload.h"

// Reads the input as each kind of payload and traps when a result breaks a rule: bytes lost in the
// split, a number holding foreign characters, or a joined text that does not read back the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto fields = match::SplitFields(text);
  size_t total = 0;
  for (auto f : fields) total += f.size();
  // Three fields of a 5-byte text hold 3 bytes beside 2 separators. An empty text without fields
  // needs the second test, as the unsigned sum wraps below zero.
  if (total + fields.size() - 1 != size && !(fields.empty() && size == 0)) __builtin_trap();
  (void)match::SplitExactly(text, size % 5);
  if (auto n = match::ParseInt32(text)) {
    if (text.find_first_not_of("-0123456789") != std::string_view::npos) __builtin_trap();
    if (match::ParseInt32(std::to_string(*n)) != n) __builtin_trap();
  }
  if (auto tn = match::SplitTextAndNickname(text)) {
    auto back = match::SplitTextAndNickname(match::JoinTextAndNickname(tn->text, tn->nickname));
    if (!back || back->text != tn->text || back->nickname != tn->nickname) __builtin_trap();
  }
  if (auto fr = match::SplitFriendRequest(text)) {
    auto back = match::SplitFriendRequest(match::JoinFriendRequest(*fr));
    if (!back || back->nickname != fr->nickname || back->displayName != fr->displayName || back->askedId != fr->askedId)
      __builtin_trap();
  }
  return 0;
}
