// Service tokens: the backend signs them, the realtime and chat cores check them.
// Form: base64url(payload JSON) "." base64url(HMAC-SHA256(secret, payload)), payload
// {"uid": account, "app": service application ID, "exp": expiry, seconds since the epoch}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/core/hex.h"

namespace srv {

struct TokenClaims {
  std::string userId;
  std::string appId;
  int64_t expires = 0;
};

std::string SignToken(const std::string& secret, const TokenClaims& claims);

enum class TokenCheck { Valid, Malformed, BadSignature, WrongApp, Expired, WrongUser };
const char* TokenCheckName(TokenCheck c);

// Checks signature, application and expiry (against `now`, seconds since the epoch) and, when
// `expectedUser` is not empty, that the token was made for that user.
TokenCheck VerifyToken(const std::string& secret, const std::string& token, const std::string& expectedApp,
                       int64_t now, const std::string& expectedUser = {}, TokenClaims* out = nullptr);

int64_t UnixNow();

// HMAC-SHA256 and base64url helpers.
std::string HmacSha256(const std::string& key, const std::string& data);
std::string Base64UrlEncode(const std::string& bytes);
std::optional<std::string> Base64UrlDecode(const std::string& text);
// Random bytes as lowercase hex (for session IDs and generated names).
std::string RandomHex(size_t bytes);
// The SHA-256 of `data` as lowercase hex; empty if the digest could not be made.
std::string Sha256Hex(const std::string& data);
// What a log line writes for a name that must not reach a log (a private room's code): "#" and
// 8 hex digits of its HMAC under a random key of this process, the same for one name within one
// run and telling nothing of it.
std::string LogTag(const std::string& name);

}  // namespace srv
