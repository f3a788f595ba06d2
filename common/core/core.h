// What every service core is: a state machine over JSON messages that knows nothing of sockets.
//
// Two shapes:
//  - ConnectionCore (realtime rooms, chat): a connection opens, messages flow both ways, the
//    connection closes. The core sends replies and pushes through the sender it is given.
//  - RequestCore (backend, social network): one request in, one reply out, with an optional
//    session text. Handlers may be called from several threads at once.
//
// Message shapes shared by all cores:
//   request  {"op": "<name>", "rid": <int, echoed>, ...fields}
//   reply    {"re": <rid>, "ok": true, ...fields}
//            {"re": <rid>, "ok": false, "error": {"code": "<Name>", "message": "...", "details": {...}}}
//   push     {"push": "<name>", ...fields}
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace srv {

using json = nlohmann::json;
using ConnId = uint64_t;

// An error reply body.
inline json errorBody(const std::string& code, const std::string& message, json details = json::object()) {
  return json{{"ok", false}, {"error", {{"code", code}, {"message", message}, {"details", std::move(details)}}}};
}

class ConnectionCore {
 public:
  using Sender = std::function<void(ConnId, const json&)>;
  // Closes a connection from the core's side (e.g. failed authentication); the transport then
  // calls onDisconnect.
  using Closer = std::function<void(ConnId, const std::string& reason)>;
  // Sends one message to many connections; a transport that encodes messages does it once.
  using Broadcaster = std::function<void(const std::vector<ConnId>&, const json&)>;

  virtual ~ConnectionCore() = default;
  void setSender(Sender s) { send_ = std::move(s); }
  void setCloser(Closer c) { close_ = std::move(c); }
  void setBroadcaster(Broadcaster b) { broadcast_ = std::move(b); }

  virtual void onConnect(ConnId conn) = 0;
  virtual void onMessage(ConnId conn, const json& message) = 0;
  virtual void onDisconnect(ConnId conn) = 0;
  // Regular call from the host with its clock (seconds), for time-based work.
  virtual void tick(double /*now*/) {}

 protected:
  void send(ConnId conn, const json& message) const {
    if (send_) send_(conn, message);
  }
  void sendToMany(const std::vector<ConnId>& conns, const json& message) const {
    if (broadcast_) return broadcast_(conns, message);
    for (ConnId c : conns) send(c, message);
  }
  void close(ConnId conn, const std::string& reason) const {
    if (close_) close_(conn, reason);
  }

 private:
  Sender send_;
  Closer close_;
  Broadcaster broadcast_;
};

class RequestCore {
 public:
  virtual ~RequestCore() = default;
  // `op` names the operation, `body` holds its fields, `session` is the caller's session text
  // (empty when none). The reply is {"ok": true, ...} or errorBody(...).
  virtual json handle(const std::string& op, const json& body, const std::string& session) = 0;
};

}  // namespace srv
