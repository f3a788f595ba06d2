/*
 * Shortens and escapes client text. CutText keeps whole UTF-8 characters, while LogText works byte
 * by byte and may cut inside one, since it escapes those bytes anyway.
 */
#include "server/common/text.h"

namespace srv {

std::string CutText(std::string_view s, size_t maxBytes) {
  // Past this return s[maxBytes] exists, so the loop below may read it. Cutting "aé" (61 c3 a9) to
  // 2 bytes meets a9, backs off to c3 and returns "a".
  if (s.size() <= maxBytes) return std::string(s);
  size_t end = maxBytes;
  // Back off over continuation bytes (10xxxxxx) to the start of the character that was cut.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end));
}

std::string LogText(std::string_view s, size_t maxBytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  // The limit counts input bytes: 64 of them can grow to 256 as \x escapes, plus the dots.
  size_t n = std::min(s.size(), maxBytes);
  out.reserve(n + 8);
  for (size_t i = 0; i < n; ++i) {
    auto ch = static_cast<unsigned char>(s[i]);
    if (ch == '\\') {
      out += "\\\\";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch < 0x20 || ch >= 0x7f) {
      out += "\\x";
      out += hex[ch >> 4];
      out += hex[ch & 15];
    } else {
      out += char(ch);
    }
  }
  if (s.size() > maxBytes) out += "...";
  return out;
}

}  // namespace srv
