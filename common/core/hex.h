// Bytes as lowercase hex, two digits a byte: session IDs and digests on the server, the build ID
// that keys the client's picture cache. One encoder for both ends.
#pragma once

#include <cstddef>
#include <string>

namespace srv {

inline std::string HexEncode(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace srv
