// Presence and private messages of the chat between the nodes of one game: each node keeps the
// status of the users connected to it in Redis (with a time to live, so that a node that dies
// drops out), tells every node when one changes, and hands a private message for a user on
// another node to that node. The chat core itself knows nothing of it: it is given hooks
// (ChatConfig) and told what comes from other nodes on its own thread.
//
// What Redis holds (keys under "parvani:chat:"):
//   presence:<node>   hash, one field per user connected to the node: JSON {"gen", "status",
//                     "hasMessage", "message"} as its followers see it (invisible is 0);
//                     expires after the time to live unless the node renews it
//   where:<user>      the node the user last connected to; expires a day after
//   node:<node>       "1" while the node lives (renewed every third of the time to live)
//   channel status    JSON {"node", "user", "gen", "status", "hasMessage", "message",
//                     "announce"}: a status changed ("announce": it came with its message)
//   channel to:<node> JSON {"to", "push"}: a private message's push for a user on that node
// `gen` is the session's generation (SessionClaims): a user's updates from an older session
// on another node never undo those of a newer one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/core/core.h"
#include "server/cluster/redis_link.h"

namespace srv {

struct RelayedStatus {
  std::string node;
  uint64_t gen = 0;
  int status = 0;
  bool hasMessage = false;
  std::string message;
};

class ChatRelay {
 public:
  static constexpr const char* kStatusChannel = "parvani:chat:status";
  // Largest private message text taken from another node (the chat's own limit is lower).
  static constexpr size_t kMaxRelayedText = 64 * 1024;

  // What comes from other nodes, on the subscriber's thread: the caller hands it to the core's.
  struct Deliver {
    std::function<void(const std::string& user, const RelayedStatus& status, bool announce)> status;
    std::function<void(const std::string& to, const json& push)> message;
    std::function<void(const std::string& node)> nodeGone;
    std::function<void()> missed;  // the subscription was lost a while: statuses may be stale
  };
  ChatRelay(RedisLink& link, std::string node, int64_t ttlMs, Deliver deliver);

  // The channels this node listens to.
  std::vector<std::string> channels() const;

  // From the core's thread. A user of this node: its status now, stored and told to all.
  void publish(const std::string& user, const RelayedStatus& status, bool announce);
  // The user's session here ended.
  void leave(const std::string& user, uint64_t gen);
  // The users of `users` connected to another node, with their status.
  std::map<std::string, RelayedStatus> lookup(const std::vector<std::string>& users);
  // Hands a private message's push to the node of `to`; false when no live node has the user.
  bool send(const std::string& to, const json& push);

  // From the subscriber's thread.
  void heard(const std::string& channel, const std::string& message);
  // Renews this node's entries and looks for nodes that died (every third of the time to live).
  void beat();
  void subscribed();
  // A node that stops: its entries go at once.
  void withdraw();

 private:
  void know(const std::string& node);

  RedisLink& link_;
  std::string node_;
  int64_t ttlMs_;
  Deliver deliver_;
  std::mutex mu_;
  std::set<std::string> known_;  // other nodes whose users this node heard of
  bool subscribedBefore_ = false;
};

}  // namespace srv
