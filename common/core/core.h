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

// Threads a transport lends a connection core so that it can serve several connections at
// once. Each lane runs what it is given one thing at a time, in the order given.
class Lanes {
 public:
  virtual ~Lanes() = default;
  virtual size_t count() const = 0;
  // The lane the calling thread runs (core calls always run on one).
  virtual size_t current() const = 0;
  // Runs `task` on `lane` after everything already given to it.
  virtual void post(size_t lane, std::function<void()> task) = 0;
  // The connection's input goes to `lane` from now on. Also lets through the input held back
  // after a message the core said may move its connection (ConnectionCore::mayMove).
  virtual void moved(ConnId conn, size_t lane) = 0;
};

class ConnectionCore {
 public:
  using Sender = std::function<void(ConnId, const json&)>;
  // Closes a connection from the core's side (e.g. failed authentication); the transport then
  // calls onDisconnect.
  using Closer = std::function<void(ConnId, const std::string& reason)>;
  // Sends one message to many connections; a transport that encodes messages does it once.
  using Broadcaster = std::function<void(const std::vector<ConnId>&, const json&)>;
  // Tells the transport that a connection authenticated as `user`: a network host stops its
  // wait for the authentication then (it closes connections that stay anonymous too long).
  using AuthNotifier = std::function<void(ConnId, const std::string& user)>;
  // The client's network address of a connection (IPv4 text, no port); "" when the transport
  // has none (in-process), and then the core keys no limit on it.
  using AddressOf = std::function<std::string(ConnId)>;

  virtual ~ConnectionCore() = default;
  void setSender(Sender s) { send_ = std::move(s); }
  void setCloser(Closer c) { close_ = std::move(c); }
  void setBroadcaster(Broadcaster b) { broadcast_ = std::move(b); }
  void setAuthNotifier(AuthNotifier n) { authenticated_ = std::move(n); }
  void setAddressOf(AddressOf a) { addressOf_ = std::move(a); }

  virtual void onConnect(ConnId conn) = 0;
  virtual void onMessage(ConnId conn, const json& message) = 0;
  virtual void onDisconnect(ConnId conn) = 0;
  // Regular call from the host with its clock (seconds), for time-based work.
  virtual void tick(double /*now*/) {}

  // A core that can spread its connections over lanes takes them here (before any connection
  // opens, or null once they all closed) and answers true. Then each connection's calls run on
  // its lane: the one onConnect ran on, or the one the core last moved it to; tick runs on
  // lane 0. Cores that answer false are driven by one thread at a time.
  virtual bool useLanes(Lanes* /*lanes*/) { return false; }
  // With lanes: true when handling `message` may move its connection to another lane. The
  // transport then holds the connection's later input back until the core calls
  // Lanes::moved for it, which it does exactly once for each such message.
  virtual bool mayMove(const json& /*message*/) const { return false; }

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
  void authenticated(ConnId conn, const std::string& user) const {
    if (authenticated_) authenticated_(conn, user);
  }
  std::string addressOf(ConnId conn) const { return addressOf_ ? addressOf_(conn) : std::string(); }

 private:
  Sender send_;
  Closer close_;
  Broadcaster broadcast_;
  AuthNotifier authenticated_;
  AddressOf addressOf_;
};

// What a transport knows of the caller of a request.
struct RequestContext {
  std::string address;  // the client's network address (no port); "" in-process
};

class RequestCore {
 public:
  virtual ~RequestCore() = default;
  // `op` names the operation, `body` holds its fields, `session` is the caller's session text
  // (empty when none). The reply is {"ok": true, ...} or errorBody(...).
  virtual json handle(const std::string& op, const json& body, const std::string& session) = 0;
  // The same with what the transport knows of the caller (a network front calls this one), for
  // limits per address; a core that keys nothing on it leaves this as it is.
  virtual json handleFrom(const std::string& op, const json& body, const std::string& session,
                          const RequestContext& /*context*/) {
    return handle(op, body, session);
  }
};

}  // namespace srv
