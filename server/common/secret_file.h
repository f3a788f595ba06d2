// A secret kept in a file of its own: made at random on first use and readable by its owner only.
#pragma once

#include <optional>
#include <string>

namespace srv {

// Shortest secret a file may hold, and what a new one is made of (random bytes as hex).
inline constexpr size_t kMinSecretFileChars = 32;
inline constexpr size_t kSecretFileBytes = 32;

// The secret in `path` (its first line). A missing file is made with a new random secret, mode
// 0600, written whole or not at all (two processes that start together read one secret). A file
// that others may read or write, that is not the caller's, or that holds a short secret is
// refused: nothing, and `error` says why.
std::optional<std::string> LoadOrCreateSecretFile(const std::string& path, std::string* error = nullptr);

}  // namespace srv
