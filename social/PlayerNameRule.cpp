/*
 * Trims the typed name and checks it byte by byte, stopping at the first broken rule with its
 * message in `why`, which may be null. Blanks inside the name stay, and the result is the trimmed
 * text.
 */
#include "social/PlayerNameRule.h"

namespace names {

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<std::string> CheckPlayerName(const std::string& typed, std::string* why) {
  auto fail = [why](const char* text) -> std::optional<std::string> {
    if (why) *why = text;
    return std::nullopt;
  };
  size_t a = 0, b = typed.size();
  while (a < b && IsBlank(static_cast<unsigned char>(typed[a]))) ++a;
  while (b > a && IsBlank(static_cast<unsigned char>(typed[b - 1]))) --b;
  // "  Bob " gives a = 2 and b = 5, so three bytes remain; all blanks leave an empty name.
  std::string name = typed.substr(a, b - a);
  if (name.empty()) return fail("The name is too short");
  size_t characters = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f) return fail("The name may not hold control characters");
    // C1 controls, U+0080 to U+009F, come as C2 80 to C2 9F.
    if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9f) return fail("The name may not hold control characters");
    if (c == ';') return fail("The name may not hold ';'");
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so "é", C3 A9, is one character.
    if ((c & 0xc0) != 0x80) ++characters;
  }
  if (characters > kMaxNameLength) return fail("The name may have at most 16 characters");
  return name;
}

}  // namespace names
