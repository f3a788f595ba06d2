// The rule every player name follows (name dialog and profile editor alike): trimmed, 1 to 16
// characters, no ';' (the record's list separator) and no control characters.
#pragma once

#include <optional>
#include <string>

namespace names {

inline constexpr size_t kMaxNameLength = 16;

// The name to store, or nothing with `why` saying what is wrong.
std::optional<std::string> CheckPlayerName(const std::string& typed, std::string* why);

}  // namespace names
