// Notes one service signs for another to check: store receipts (the store signs, the backend
// asks the store) and reward notices (the ad network signs, the backend checks).
// Form: base64url(payload JSON object) "." base64url(HMAC-SHA256(secret, the first part)).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace srv {

inline constexpr size_t kMaxNoteBytes = 4096;

std::string SignNote(const std::string& secret, const nlohmann::json& payload);
// The payload when `note` has this form, is at most kMaxNoteBytes long, and was signed with
// `secret` (not empty); nothing otherwise.
std::optional<nlohmann::json> OpenNote(const std::string& secret, const std::string& note);

}  // namespace srv
