#include "server/common/token.h"

#include "common/core/hex.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace srv {

std::string HmacSha256(const std::string& key, const std::string& data) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!mac) throw std::runtime_error("HMAC unavailable");
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  // A writable array, because the OSSL_PARAM constructor takes a non-const char*. The length 0
  // passed with it tells OpenSSL to measure the string itself.
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t outLen = 0;
  // The chain stops at the first failing step, and the result is kept in ok so that both objects
  // are freed before anything is thrown.
  bool ok = ctx && EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) == 1 &&
            EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1 &&
            EVP_MAC_final(ctx, out, &outLen, sizeof out) == 1;
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  if (!ok) throw std::runtime_error("HMAC failed");
  return std::string(reinterpret_cast<char*>(out), outLen);
}

namespace {
const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
}

// Packs three bytes into 24 bits and writes them as four 6-bit characters, without "=" padding.
// "Man" gives "TWFu", "Ma" gives "TWE" and "M" gives "TQ".
std::string Base64UrlEncode(const std::string& bytes) {
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap around for inputs shorter than two
  // bytes.
  while (i + 2 < bytes.size()) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
    i += 3;
  }
  if (i + 1 == bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (i + 2 == bytes.size()) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> Base64UrlDecode(const std::string& text) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  // One character left over from the groups of four carries 6 bits, too few for a byte, so no
  // encoder output has this length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = val(c);
    if (v < 0) return std::nullopt;
    // Old bits may shift out of the top of acc: they were written already, and at most 6 unwritten
    // bits wait here. For "TQ", 19 and 16 make 1232, and 1232 >> 4 is 77, "M"; the last 4 bits are
    // dropped.
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string Sha256Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1) return {};
  return HexEncode(md, len);
}

// The result has two characters per byte, so 16 bytes give 32. Throws when the generator fails, as
// raw would otherwise not hold random data.
std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), int(bytes)) != 1) throw std::runtime_error("RAND_bytes failed");
  return HexEncode(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

// Wall clock, not steady clock: an expiry has to mean the same to the process that checks it as to
// the one that signed it.
int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string SignToken(const std::string& secret, const TokenClaims& claims) {
  std::string payload = nlohmann::json{{"uid", claims.userId}, {"app", claims.appId}, {"exp", claims.expires}}.dump();
  return Base64UrlEncode(payload) + "." + Base64UrlEncode(HmacSha256(secret, payload));
}

const char* TokenCheckName(TokenCheck c) {
  switch (c) {
    case TokenCheck::Valid: return "Valid";
    case TokenCheck::Malformed: return "Malformed";
    case TokenCheck::BadSignature: return "BadSignature";
    case TokenCheck::WrongApp: return "WrongApp";
    case TokenCheck::Expired: return "Expired";
    case TokenCheck::WrongUser: return "WrongUser";
  }
  // Reached only by a value outside the enum; leaving out a default lets compilers warn when a new
  // result has no name.
  return "Unknown";
}

// Tests run in a fixed order and the first failure is the answer, so an expired token for another
// application reports WrongApp. `out` is written only on Valid.
TokenCheck VerifyToken(const std::string& secret, const std::string& token, const std::string& expectedApp, int64_t now,
                       const std::string& expectedUser, TokenClaims* out) {
  // Bounds the decoding and hashing done for a token whose signature is not yet known to match.
  if (token.size() > 4096) return TokenCheck::Malformed;
  auto dot = token.find('.');
  if (dot == std::string::npos) return TokenCheck::Malformed;
  auto payload = Base64UrlDecode(token.substr(0, dot));
  // A second dot ends up in this part, where the decoder refuses it as outside the alphabet.
  auto sig = Base64UrlDecode(token.substr(dot + 1));
  if (!payload || !sig) return TokenCheck::Malformed;
  std::string expect = HmacSha256(secret, *payload);
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not show how much
  // of a guess was right. It needs equal lengths, hence the size test first.
  if (sig->size() != expect.size() || CRYPTO_memcmp(sig->data(), expect.data(), expect.size()) != 0)
    return TokenCheck::BadSignature;
  // With exceptions off, a parse failure gives a discarded value instead of throwing. The types
  // are checked next because get<>() throws on a mismatch.
  auto j = nlohmann::json::parse(*payload, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("uid") || !j["uid"].is_string() || !j.contains("app") ||
      !j["app"].is_string() || !j.contains("exp") || !j["exp"].is_number_integer())
    return TokenCheck::Malformed;
  TokenClaims c{j["uid"].get<std::string>(), j["app"].get<std::string>(), j["exp"].get<int64_t>()};
  if (c.appId != expectedApp) return TokenCheck::WrongApp;
  // The expiry second itself is already too late: with exp 1000 a token passes at 999 and fails at
  // 1000.
  if (c.expires <= now) return TokenCheck::Expired;
  if (!expectedUser.empty() && c.userId != expectedUser) return TokenCheck::WrongUser;
  if (out) *out = c;
  return TokenCheck::Valid;
}

std::string LogTag(const std::string& name) {
  static const std::string key = RandomHex(16);
  std::string mac = HmacSha256(key, name);
  return "#" + HexEncode(reinterpret_cast<const unsigned char*>(mac.data()), 4);
}

}  // namespace srv
