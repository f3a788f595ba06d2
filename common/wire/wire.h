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

// Nothing when the bytes are not one MessagePack value.
inline std::optional<json> decode(const uint8_t* data, size_t size) {
  json j = json::from_msgpack(data, data + size, true, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

inline std::vector<uint8_t> encodeCloseNotice(const std::string& reason) { return json::to_msgpack(json::array({"close", reason})); }

// The reason of a close notice; nothing when `value` is not one.
inline std::optional<std::string> closeNotice(const json& value) {
  if (value.is_array() && value.size() == 2 && value[0] == "close" && value[1].is_string()) return value[1].get<std::string>();
  return std::nullopt;
}

}  // namespace srv::wire
