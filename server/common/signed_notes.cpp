#include "server/common/signed_notes.h"

#include <openssl/crypto.h>

#include "server/common/token.h"

namespace srv {

std::string SignNote(const std::string& secret, const nlohmann::json& payload) {
  std::string body = Base64UrlEncode(payload.dump());
  return body + "." + Base64UrlEncode(HmacSha256(secret, body));
}

std::optional<nlohmann::json> OpenNote(const std::string& secret, const std::string& note) {
  if (secret.empty() || note.size() > kMaxNoteBytes) return std::nullopt;
  size_t dot = note.find('.');
  if (dot == std::string::npos || note.find('.', dot + 1) != std::string::npos) return std::nullopt;
  std::string body = note.substr(0, dot);
  auto sig = Base64UrlDecode(note.substr(dot + 1));
  std::string expect = HmacSha256(secret, body);
  if (!sig || sig->size() != expect.size() || CRYPTO_memcmp(sig->data(), expect.data(), expect.size()) != 0)
    return std::nullopt;
  auto payload = Base64UrlDecode(body);
  if (!payload) return std::nullopt;
  auto j = nlohmann::json::parse(*payload, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

}  // namespace srv
