// Plays fuzz input to a ConnectionCore as a transport would: several connections, some already
// authenticated, each packet decoded by the wire codec first, closes by the core taking effect
// at once, ticks now and then. Everything the core sends is encoded as the ENet host would.
//
// Input: records of [control byte][length, 2 bytes little-endian][that many bytes]. The control
// byte's low two bits pick the connection; 0x40 runs a tick first; 0x80 drops and reconnects
// the connection instead of sending.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "common/core/core.h"
#include "common/wire/wire.h"
#include "server/common/token.h"

namespace fuzzing {

using json = nlohmann::json;

inline void PlayConnectionScript(srv::ConnectionCore& core, const uint8_t* data, size_t size,
                                 const std::function<json(srv::ConnId)>& login) {
  std::set<srv::ConnId> open;
  core.setSender([&](srv::ConnId id, const json& m) {
    if (!open.count(id)) __builtin_trap();  // a message for a connection the core was told is gone
    (void)srv::wire::encode(m);
  });
  core.setBroadcaster([&](const std::vector<srv::ConnId>& ids, const json& m) {
    for (auto id : ids)
      if (!open.count(id)) __builtin_trap();
    (void)srv::wire::encode(m);
  });
  core.setCloser([&](srv::ConnId id, const std::string&) {
    if (open.erase(id)) core.onDisconnect(id);
  });
  constexpr srv::ConnId kConns = 4;
  for (srv::ConnId id = 1; id <= kConns; ++id) {
    open.insert(id);
    core.onConnect(id);
    if (json hello = login(id); !hello.is_null()) core.onMessage(id, hello);
  }
  double now = 0;
  core.tick(now);
  size_t at = 0;
  while (at + 3 <= size) {
    uint8_t control = data[at];
    size_t len = std::min<size_t>(size_t(data[at + 1]) | size_t(data[at + 2]) << 8, size - at - 3);
    const uint8_t* packet = data + at + 3;
    at += 3 + len;
    srv::ConnId id = 1 + (control & 3);
    if (control & 0x40) core.tick(now += 0.3);
    if (control & 0x80) {
      if (open.erase(id)) core.onDisconnect(id);
      open.insert(id);
      core.onConnect(id);
      continue;
    }
    if (!open.count(id)) continue;  // the transport drops what a closed connection still sends
    if (auto message = srv::wire::decode(packet, len)) core.onMessage(id, *message);
  }
  core.tick(now + 10);
  for (auto id : std::set<srv::ConnId>(open)) {
    open.erase(id);
    core.onDisconnect(id);
  }
  core.setSender({});
  core.setBroadcaster({});
  core.setCloser({});
}

// The login `PlayConnectionScript` wants for a core of `appId` whose tokens are signed with
// `secret` at time `now`: connections 1 to 3 log in as "u1".."u3", connection 4 stays out.
inline std::function<json(srv::ConnId)> LogInFirstThree(const std::string& secret, const std::string& appId,
                                                        int64_t now) {
  return [=](srv::ConnId id) -> json {
    if (id == 4) return nullptr;
    std::string user = "u" + std::to_string(id);
    return {{"op", "auth"}, {"rid", 0}, {"userId", user}, {"appId", appId}, {"appVersion", "1.0"},
            {"params", {{"username", user}, {"Token", srv::SignToken(secret, {user, appId, now + 3600})}}}};
  };
}

}  // namespace fuzzing
