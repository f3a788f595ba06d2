// The chat and presence service: connections authenticate with a service token signed by the
// backend, publish their own status, follow other users' status, send private messages and
// talk in public channels. The message set and the limits are in README.md.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/core/core.h"
#include "server/common/rate_limit.h"

namespace srv {

// A user's status as its followers see it (invisible shows as 0), and where it comes from when
// the user is on another node: `node` and the generation of its session there (`gen`, larger
// for a newer session), which orders what comes from different nodes.
struct ChatPresence {
  int status = 0;
  bool hasMessage = false;
  std::string message;
  std::string node;
  uint64_t gen = 0;
};

struct ChatConfig {
  std::string appId;        // the chat application ID that tokens and clients must name
  std::string tokenSecret;  // the secret the backend signs service tokens with
  std::function<int64_t()> now;  // seconds since the epoch; UnixNow when empty

  size_t maxUserIdBytes = 128;
  size_t maxMessageBytes = 4096;        // private and channel messages
  size_t maxStatusMessageBytes = 1024;
  size_t maxFriends = 1000;             // users followed by one connection
  size_t maxChannels = 16;              // channels one connection is subscribed to
  size_t maxChannelNameBytes = 64;

  // Private messages (invitations among them) one client may send (off by default: the server's
  // settings turn them on).
  RateLimit messagesPerAccount, messagesPerAddress;

  // Whether `owner` lists `other` among its friends (the backend's list). A user's status and
  // private messages reach only those it lists; others that follow it see it offline, and a
  // message to a user who does not list the sender is refused ("NotAFriend"). Empty: everyone
  // lists everyone (a chat on its own).
  std::function<bool(const std::string& owner, const std::string& other)> listsAsFriend;
  // Public channels; the game uses none, and the server turns them off (they reach everyone).
  bool channels = true;

  // Other nodes of the game (all empty: this node alone), called on the core's thread. What
  // they send back comes in through ChatCore's "from other nodes" calls, on the same thread.
  //  - sessionStarted, sessionEnded: a user authenticated on a connection here, or its session
  //    here ended (the same user's connection on another node is ended by the newer one);
  //  - statusChanged: a user's status here as followers see it (`announce`: the change came with
  //    its message, which followers then get);
  //  - statusElsewhere: of the users given, those connected to another node, with their status;
  //  - deliverElsewhere: a private message's push for a user not connected here; false when no
  //    node has the user;
  //  - followedElsewhere: users somebody here began to follow (`followed`), or nobody here
  //    follows any more: the other nodes tell their changes to the nodes that follow them.
  std::function<void(const std::string& user, ConnId conn)> sessionStarted, sessionEnded;
  std::function<void(const std::string& user, ConnId conn, const ChatPresence& now, bool announce)> statusChanged;
  std::function<std::map<std::string, ChatPresence>(const std::vector<std::string>& users)> statusElsewhere;
  std::function<bool(const std::string& to, const json& push)> deliverElsewhere;
  std::function<void(const std::vector<std::string>& users, bool followed)> followedElsewhere;
  // Users followed whose status is asked of the other nodes, per account (two full friend
  // lists a minute); past it they show offline until their node tells of a change.
  RateLimit elsewhereLookupsPerAccount = RateLimit::Of(2000, 60);
};

class ChatCore : public ConnectionCore {
 public:
  explicit ChatCore(ChatConfig config);

  void onConnect(ConnId conn) override;
  void onMessage(ConnId conn, const json& message) override;
  void onDisconnect(ConnId conn) override;

  // Views for hosts and tests.
  size_t connectionCount() const { return conns_.size(); }
  bool isOnline(const std::string& userId) const { return users_.count(userId) > 0; }
  // The status followers see; nothing when the user is not connected.
  std::optional<int> visibleStatus(const std::string& userId) const;
  std::vector<std::string> following(const std::string& userId) const;

  // From other nodes (the core's thread). A user connected to another node changed its status
  // (older sessions' news are dropped; a user connected here is as this node knows it).
  void statusFromElsewhere(const std::string& user, const ChatPresence& presence, bool announce);
  // A node died: its users are offline.
  void nodeGone(const std::string& node);
  // News from other nodes may have been missed: their users' statuses are read again.
  void recheckElsewhere();
  // A private message's push for a user of this node; nothing when the user is not here.
  void messageFromElsewhere(const std::string& to, const json& push);
  // The user logged in on another node: its connection here ends ("LoggedInElsewhere").
  void endSession(ConnId conn, const std::string& user);

 private:
  struct Conn {
    enum class State { Open, Authenticated, Closing } state = State::Open;
    std::string user;
    int status = 0;
    bool hasMessage = false;
    std::string statusMessage;
    std::set<std::string> follows;
    std::set<std::string> channels;
  };

  void reply(ConnId conn, const json& rid, json body);
  void fail(ConnId conn, const json& rid, const std::string& code, const std::string& message);
  void fail(ConnId conn, const json& rid, json body);
  void push(ConnId conn, json body);

  void handleAuth(ConnId id, Conn& c, const json& rid, const json& m);
  void handleSetStatus(ConnId id, Conn& c, const json& rid, const json& m);
  void handleAddFriends(ConnId id, Conn& c, const json& rid, const json& m);
  void handleRemoveFriends(ConnId id, Conn& c, const json& rid, const json& m);
  void handlePrivateMessage(ConnId id, Conn& c, const json& rid, const json& m);
  void handleSubscribe(ConnId id, Conn& c, const json& rid, const json& m);
  void handleUnsubscribe(ConnId id, Conn& c, const json& rid, const json& m);
  void handlePublish(ConnId id, Conn& c, const json& rid, const json& m);

  // Reads a list of user IDs or channel names; false (with the error sent) when malformed.
  bool readNames(ConnId id, const json& rid, const json& m, const char* field, size_t maxBytes,
                 std::vector<std::string>& out);
  static int visible(const Conn& c);
  void pushStatusTo(ConnId follower, const std::string& user);
  bool lists(const std::string& owner, const std::string& other) const;
  void notifyFollowers(const std::string& user, int status, bool gotMessage, const std::string& message);
  // The status of users followed here that another node has: asked when following starts.
  void learnElsewhere(const std::vector<std::string>& users);
  void unfollowed(const std::string& user);
  void tellElsewhere(const Conn& c, ConnId id, bool announce);
  // Takes an authenticated connection out of every table, telling followers and channels.
  void detach(ConnId id);
  int64_t now() const;

  ChatConfig config_;
  std::map<ConnId, Conn> conns_;
  std::map<std::string, ConnId> users_;                   // user ID -> its connection
  std::map<std::string, std::set<ConnId>> followers_;     // user ID -> connections following it
  std::map<std::string, std::set<ConnId>> subscribers_;   // channel -> connections subscribed
  // Users followed here and not connected here, as other nodes told (offline when none has them).
  std::map<std::string, ChatPresence> elsewhere_;
  RateLimiter messagesByAccount_, messagesByAddress_, lookupsByAccount_;
};

}  // namespace srv
