// What travels over ENet between the message links and the network hosts. Header-only so the
// client links use the very same definitions without linking the server.
//
// - One reliable, ordered channel. Each packet holds one MessagePack value.
// - A packet holding a map is a service message (the core's JSON, unchanged).
// - A packet holding the array ["close", reason] is the host saying it is about to close the
//   connection and why; the disconnect that follows carries kServerClosed.
// - The connect request carries kProtocolVersion; a host of another version refuses it with
//   kVersionMismatch.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace srv::wire {

using json = nlohmann::json;

inline constexpr uint32_t kProtocolVersion = 1;
inline constexpr size_t kChannels = 1;

// Data of an ENet disconnect.
enum DisconnectCode : uint32_t {
  kNoCode = 0,          // none given: ENet's own timeout
  kServerClosed = 1,    // the service closed the connection (the close notice says why)
  kVersionMismatch = 2, // the connect request named another protocol version
  kServiceStopped = 3,  // the host is shutting down
  kRefused = 4,         // the host takes no more connections
  kClientClosed = 5,    // the client closed the connection
};

inline std::vector<uint8_t> encode(const json& message) { return json::to_msgpack(message); }

// Deepest nesting of arrays and maps a packet may hold. The decoder recurses once per level, so
// the bytes are measured (without recursing) before they are decoded.
inline constexpr size_t kMaxDepth = 32;

namespace detail {
inline uint64_t readBig(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}
}  // namespace detail

// True when `data` is exactly one MessagePack value whose arrays and maps nest at most
// `maxDepth` deep and whose declared lengths fit in the bytes given.
inline bool wellFormed(const uint8_t* data, size_t size, size_t maxDepth = kMaxDepth) {
  std::vector<uint64_t> left{1};  // values still to read in each open container
  size_t pos = 0;
  while (!left.empty()) {
    if (left.back() == 0) {
      left.pop_back();
      continue;
    }
    --left.back();
    if (pos >= size) return false;
    uint8_t b = data[pos++];
    uint64_t skip = 0, items = 0;
    bool container = false;
    auto length = [&](size_t n) {
      if (size - pos < n) return false;
      skip = detail::readBig(data + pos, n);
      pos += n;
      return true;
    };
    if (b <= 0x7f || b >= 0xe0 || b == 0xc0 || b == 0xc2 || b == 0xc3) {
      // fixint, nil, false, true
    } else if (b <= 0x8f) {
      container = true, items = uint64_t(b & 0x0f) * 2;
    } else if (b <= 0x9f) {
      container = true, items = b & 0x0f;
    } else if (b <= 0xbf) {
      skip = b & 0x1f;
    } else if (b == 0xc4 || b == 0xd9) {
      if (!length(1)) return false;
    } else if (b == 0xc5 || b == 0xda) {
      if (!length(2)) return false;
    } else if (b == 0xc6 || b == 0xdb) {
      if (!length(4)) return false;
    } else if (b >= 0xc7 && b <= 0xc9) {
      if (!length(size_t(1) << (b - 0xc7))) return false;
      ++skip;  // the extension type
    } else if (b == 0xca || b == 0xcb) {
      skip = b == 0xca ? 4 : 8;
    } else if (b >= 0xcc && b <= 0xd3) {
      skip = size_t(1) << ((b - 0xcc) & 3);
    } else if (b >= 0xd4 && b <= 0xd8) {
      skip = 1 + (size_t(1) << (b - 0xd4));
    } else if (b == 0xdc || b == 0xdd || b == 0xde || b == 0xdf) {
      if (!length(b == 0xdc || b == 0xde ? 2 : 4)) return false;
      container = true, items = b >= 0xde ? skip * 2 : skip;
      skip = 0;
    } else {
      return false;  // 0xc1 is never used
    }
    if (skip > size - pos) return false;
    pos += size_t(skip);
    if (container) {
      if (left.size() > maxDepth || items > size - pos) return false;  // each value takes a byte at least
      left.push_back(items);
    }
  }
  return pos == size;
}

// Nothing when the bytes are not one MessagePack value or nest deeper than `maxDepth`.
inline std::optional<json> decode(const uint8_t* data, size_t size, size_t maxDepth = kMaxDepth) {
  if (!wellFormed(data, size, maxDepth)) return std::nullopt;
  try {
    json j = json::from_msgpack(data, data + size, true, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

inline std::vector<uint8_t> encodeCloseNotice(const std::string& reason) { return json::to_msgpack(json::array({"close", reason})); }

// The reason of a close notice; nothing when `value` is not one.
inline std::optional<std::string> closeNotice(const json& value) {
  if (value.is_array() && value.size() == 2 && value[0] == "close" && value[1].is_string()) return value[1].get<std::string>();
  return std::nullopt;
}

}  // namespace srv::wire
