// Coin amounts as every screen writes them: groups of three digits split by a blank ("1 000",
// "250 000"); "0" for nothing.
#pragma once

#include <cstdint>
#include <string>

namespace accounts {

inline std::string CoinsText(int64_t value) {
  bool negative = value < 0;
  uint64_t v = negative ? uint64_t(-(value + 1)) + 1 : uint64_t(value);
  std::string digits = std::to_string(v), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

}  // namespace accounts
