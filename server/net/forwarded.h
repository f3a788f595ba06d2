// The client address of an HTTP request that came through a reverse proxy. Only a proxy named
// in the settings is believed: from any other peer the X-Forwarded-For header is ignored, since
// a client can write whatever it likes there.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace srv {

class TrustedProxies {
 public:
  // Addresses and networks, separated by commas or spaces: "10.0.0.7, 192.168.0.0/16, ::1".
  // Empty: no proxy is trusted. Nothing when an entry does not read (and `why` says which).
  static std::optional<TrustedProxies> Parse(std::string_view list, std::string* why = nullptr);

  bool empty() const { return nets_.empty(); }
  bool trusts(std::string_view address) const;

  // The address a request from `peer` counts under. `peer` itself unless it is trusted; then
  // the X-Forwarded-For entries are read from the right (each proxy appends the address it got
  // the request from): the first one that is not a trusted proxy is the client. When every entry
  // is trusted, the leftmost; an entry that is no address ends the walk at the hop after it (a
  // trusted proxy wrote what is to its right, nothing to its left can be believed).
  std::string clientOf(const std::string& peer, std::string_view forwardedFor) const;

 private:
  struct Net {
    std::array<uint8_t, 16> bytes{};  // IPv4 as IPv4 mapped into IPv6
    int prefix = 128;
  };
  std::vector<Net> nets_;
};

// An address as the front writes it (IPv4 mapped into IPv6 as plain IPv4), or nothing when the
// text is no IPv4 or IPv6 address. A port ("203.0.113.7:4711", "[2001:db8::1]:80") is dropped.
std::optional<std::string> CanonicalAddress(std::string_view text);

}  // namespace srv
