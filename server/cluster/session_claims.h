// One session per account across the nodes of one game, for one service (the realtime rooms,
// the chat): a connection that authenticates on a node takes a generation from Redis (larger
// than any before it for that account) and tells every node; a node that holds an older
// connection of the account ends it. Two logins at the same moment on two nodes so end with
// exactly one session, the later generation's.
//
// What Redis holds (keys under "parvani:"):
//   session:<service>:<user>  the account's newest generation (microseconds of Redis's clock,
//                             or one more than the last when the clock has not moved on);
//                             expires a day after the last login
//   channel "sessions"        JSON {"service", "user", "gen", "node"} of each login
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/core/core.h"
#include "server/cluster/redis_link.h"

namespace srv {

class SessionClaims {
 public:
  static constexpr const char* kChannel = "parvani:sessions";
  // Ends a connection of this node whose account logged in on another; from the subscriber's
  // thread (the host's thread is the caller's business).
  using End = std::function<void(ConnId conn, const std::string& user)>;
  SessionClaims(RedisLink& link, std::string service, std::string node, End end);

  // `conn` authenticated as `user` here: the account's older connections on other nodes are
  // ended. Its generation; 0 when Redis could not be reached (the session then holds on this
  // node alone).
  uint64_t started(const std::string& user, ConnId conn);
  // The connection closed.
  void ended(const std::string& user, ConnId conn);
  // The generation of the user's connection here, if `conn` is it (else 0).
  uint64_t generation(const std::string& user, ConnId conn) const;
  // A message of the channel (the subscriber's thread).
  void heard(const std::string& message);
  // The subscription was lost a while, and logins elsewhere meanwhile were not heard: each
  // session held here is checked against its account's newest generation (one pipeline).
  void recheck();
  size_t sessions() const;

 private:
  struct Held {
    ConnId conn = 0;
    uint64_t gen = 0;
  };
  struct Heard {
    uint64_t gen = 0;
    std::chrono::steady_clock::time_point at;
  };
  void rememberLocked(const std::string& user, uint64_t gen);

  RedisLink& link_;
  std::string service_, node_;
  End end_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Held> held_;
  // Logins heard from other nodes in the last seconds: one heard before this node's own login
  // of the account was recorded (a race of two logins) still ends it.
  std::unordered_map<std::string, Heard> heard_;
};

}  // namespace srv
