// Presence and private messages of the chat between the nodes of one game: each node keeps the
// status of the users connected to it in Redis (with a time to live, so that a node that dies
// drops out), tells the nodes that follow a user when its status changes, and hands a private message for a user on
// another node to that node. The chat core itself knows nothing of it: it is given hooks
// (ChatConfig) and told what comes from other nodes on its own thread.
//
// What Redis holds (keys under "parvani:chat:"):
//   presence:<node>   hash, one field per user connected to the node: JSON {"gen", "status",
//                     "hasMessage", "message"} as its followers see it (invisible is 0);
//                     expires after the time to live unless the node renews it
//   where:<user>      the node the user last connected to; expires a day after
//   node:<node>       "1" while the node lives (renewed every third of the time to live)
//   followers:<user>  sorted set of the nodes where somebody follows the user, each scored by
//                     when it lapses (ms of Redis's clock, kFollowKeepMs after the node last
//                     said so; the node says it again every kFollowRenewMs while it follows);
//                     expires kFollowKeepMs after the last follow
//   channel status:<node>  JSON {"node", "user", "gen", "status", "hasMessage", "message",
//                     "announce"}: a status changed ("announce": it came with its message), sent
//                     to each node that follows the user (at most kMaxFollowerNodes). A node
//                     also listens to the channel "status" that nodes before these channels
//                     sent every change to.
//   inbox:<node>      stream of the private messages for the node's users, entries {"m": JSON
//                     {"to", "push"}}; at most about kInboxLength entries, none older than
//                     kInboxKeepMs, and the key expires kInboxKeepMs after the last one
//   channel to:<node> JSON {"id", "to", "push"}: the same message as it is added (`id`: its
//                     entry in the inbox), so that it arrives at once; a node that lost its
//                     subscription a while reads what it missed from its inbox when it stands
//                     again, and each message is delivered once (by its entry's ID)
// `gen` is the session's generation (SessionClaims): a user's updates from an older session
// on another node never undo those of a newer one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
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
  // Where nodes before the per-node channels sent every status (still heard).
  static constexpr const char* kStatusChannel = "parvani:chat:status";
  // How long a node's follow of a user holds without being said again, how often it is said
  // again, and how many nodes a change is sent to. A follow that lapsed late costs only news
  // sent to a node that drops it.
  static constexpr int64_t kFollowKeepMs = 5 * 60'000;
  static constexpr int64_t kFollowRenewMs = 60'000;
  static constexpr int kMaxFollowerNodes = 256;
  // Follows said to Redis a second at most, whatever the clients do (a node whose users follow
  // 600,000 distinct users renews them all within the minute); the rest wait for the next beats.
  static constexpr int kMaxFollowsSaidPerSecond = 10'000;
  // Largest private message text taken from another node (the chat's own limit is lower).
  static constexpr size_t kMaxRelayedText = 64 * 1024;
  // A node's inbox of private messages: how many it keeps, and for how long (a subscription
  // lost for longer misses them: an invitation that old is stale anyway).
  static constexpr int kInboxLength = 1000;
  static constexpr int64_t kInboxKeepMs = 60'000;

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

  // From the core's thread. A user of this node: its status now, stored and told to the nodes
  // that follow it.
  void publish(const std::string& user, const RelayedStatus& status, bool announce);
  // Somebody here follows these users now (one pipelined step for those not said within the
  // renewal), or nobody follows `users` any more (no step: the follow lapses by itself).
  void follow(const std::vector<std::string>& users, bool followed);
  // The user's session here ended.
  void leave(const std::string& user, uint64_t gen);
  // The users of `users` connected to another node, with their status.
  std::map<std::string, RelayedStatus> lookup(const std::vector<std::string>& users);
  // Hands a private message's push to the node of `to`; false when no live node has the user.
  bool send(const std::string& to, const json& push);

  // From the subscriber's thread.
  void heard(const std::string& channel, const std::string& message);
  // Renews this node's entries and its follows that are due, and looks for nodes that died
  // (every third of the time to live).
  void beat();
  // The subscription stands (again): this node's users and follows are said again, and the
  // messages missed meanwhile are delivered.
  void subscribed();
  // A node that stops: its entries go at once.
  void withdraw();

 private:
  // A private message's ID in this node's inbox (milliseconds, sequence).
  using EntryId = std::pair<uint64_t, uint64_t>;
  void know(const std::string& node);
  // Delivers one private message (JSON {"to", "push"}) unless it was delivered before.
  void take(const json& message, std::optional<EntryId> id);
  // Where this node's inbox ends now (nothing when Redis does not answer); markInbox starts
  // the delivery there.
  std::optional<EntryId> inboxEnd();
  void markInbox();
  std::vector<std::vector<std::string>> presenceSteps(const std::string& user, const RelayedStatus& status, bool announce,
                                                      bool again) const;
  // This node's users and their statuses once more (after a lost subscription: Redis may have
  // started afresh).
  void republish();
  // The step that tells the nodes following `user` of its news.
  std::vector<std::string> tell(const std::string& user, const json& news) const;
  // Of `users`, those to say now (marked as said); under mu_.
  std::vector<std::string> dueLocked(const std::vector<std::string>& users);
  // Says in Redis that this node follows these users.
  void say(const std::vector<std::string>& users);
  // Says the follows that are due (never said, or not within the renewal).
  void sayDue();
  // When due: delivers what the inbox holds after the last message delivered.
  void drain();

  RedisLink& link_;
  std::string node_;
  int64_t ttlMs_;
  Deliver deliver_;
  std::mutex mu_;
  std::set<std::string> known_;  // other nodes whose users this node heard of
  std::set<std::string> followed_;  // users followed here (the core bounds them)
  std::map<std::string, RelayedStatus> mine_;  // this node's users, as last published
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> saidAt_;  // when each follow was said
  std::chrono::steady_clock::time_point budgetSince_{};
  int saidThisSecond_ = 0;
  bool subscribedBefore_ = false;
  std::optional<EntryId> delivered_;  // the last inbox entry delivered (or where the inbox ended at the start)
  // Left to do since the subscription stood again (the beats try again until Redis answers):
  // the inbox to read (messages on the channel meanwhile wait in it) and this node's users to
  // say again.
  bool drainDue_ = false, republishDue_ = false;
};

}  // namespace srv
