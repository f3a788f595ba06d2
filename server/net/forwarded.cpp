#include "server/net/forwarded.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace srv {

namespace {
// Entries read from the right of one X-Forwarded-For before the walk gives up: a chain of
// proxies is short, and the head's size bounds the header anyway.
constexpr size_t kMaxHops = 32;
constexpr size_t kMaxAddressChars = 64;

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The 16 bytes of an address (IPv4 mapped into IPv6), or nothing. A port is dropped.
std::optional<std::array<uint8_t, 16>> addressBytes(std::string_view text) {
  text = trimmed(text);
  if (text.empty() || text.size() > kMaxAddressChars) return std::nullopt;
  if (text.front() == '[') {  // [v6] or [v6]:port
    size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    text = text.substr(1, close - 1);
  } else if (std::count(text.begin(), text.end(), ':') == 1) {  // v4:port
    text = text.substr(0, text.find(':'));
  }
  char buf[kMaxAddressChars + 1];
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  std::array<uint8_t, 16> out{};
  in_addr v4{};
  if (::inet_pton(AF_INET, buf, &v4) == 1) {
    out[10] = out[11] = 0xff;
    std::memcpy(&out[12], &v4, 4);
    return out;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, buf, &v6) == 1) {
    std::memcpy(out.data(), &v6, 16);
    return out;
  }
  return std::nullopt;
}

bool isMappedV4(const std::array<uint8_t, 16>& a) {
  static constexpr uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(a.data(), kPrefix, sizeof kPrefix) == 0;
}

std::string addressText(const std::array<uint8_t, 16>& a) {
  char text[INET6_ADDRSTRLEN] = "";
  if (isMappedV4(a)) ::inet_ntop(AF_INET, &a[12], text, sizeof text);
  else ::inet_ntop(AF_INET6, a.data(), text, sizeof text);
  return text;
}

bool within(const std::array<uint8_t, 16>& a, const std::array<uint8_t, 16>& net, int prefix) {
  int whole = prefix / 8, rest = prefix % 8;
  if (std::memcmp(a.data(), net.data(), size_t(whole)) != 0) return false;
  if (rest == 0) return true;
  uint8_t mask = uint8_t(0xff << (8 - rest));
  return (a[size_t(whole)] & mask) == (net[size_t(whole)] & mask);
}
}  // namespace

std::optional<std::string> CanonicalAddress(std::string_view text) {
  auto bytes = addressBytes(text);
  if (!bytes) return std::nullopt;
  return addressText(*bytes);
}

std::optional<TrustedProxies> TrustedProxies::Parse(std::string_view list, std::string* why) {
  TrustedProxies out;
  auto fail = [&](std::string_view entry) -> std::optional<TrustedProxies> {
    if (why) *why = "not an address or network: '" + std::string(entry.substr(0, kMaxAddressChars)) + "'";
    return std::nullopt;
  };
  while (!list.empty()) {
    size_t end = list.find_first_of(", \t");
    std::string_view entry = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (entry.empty()) continue;
    Net net;
    std::string_view address = entry;
    bool v4 = entry.find(':') == std::string_view::npos;
    if (size_t slash = entry.find('/'); slash != std::string_view::npos) {
      address = entry.substr(0, slash);
      std::string_view bits = entry.substr(slash + 1);
      int n = -1;
      auto [p, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), n);
      if (ec != std::errc() || p != bits.data() + bits.size() || n < 0 || n > (v4 ? 32 : 128)) return fail(entry);
      net.prefix = v4 ? 96 + n : n;
    }
    // A network is written without a port, and [..] only around an address with one.
    if (address.find('[') != std::string_view::npos || (v4 && address.find(':') != std::string_view::npos)) return fail(entry);
    auto bytes = addressBytes(address);
    if (!bytes || isMappedV4(*bytes) != v4) return fail(entry);
    net.bytes = *bytes;
    out.nets_.push_back(net);
  }
  return out;
}

bool TrustedProxies::trusts(std::string_view address) const {
  if (nets_.empty()) return false;
  auto bytes = addressBytes(address);
  if (!bytes) return false;
  return std::any_of(nets_.begin(), nets_.end(), [&](const Net& n) { return within(*bytes, n.bytes, n.prefix); });
}

std::string TrustedProxies::clientOf(const std::string& peer, std::string_view forwardedFor) const {
  if (!trusts(peer)) return peer;
  std::string client = peer;
  for (size_t hops = 0; hops < kMaxHops && !trimmed(forwardedFor).empty(); ++hops) {
    size_t comma = forwardedFor.rfind(',');
    std::string_view entry = comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1);
    forwardedFor = comma == std::string_view::npos ? std::string_view() : forwardedFor.substr(0, comma);
    auto bytes = addressBytes(entry);
    if (!bytes) break;
    client = addressText(*bytes);
    if (!trusts(client)) break;
  }
  return client;
}

}  // namespace srv
