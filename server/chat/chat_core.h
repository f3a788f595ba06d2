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
  // Takes an authenticated connection out of every table, telling followers and channels.
  void detach(ConnId id);
  int64_t now() const;

  ChatConfig config_;
  std::map<ConnId, Conn> conns_;
  std::map<std::string, ConnId> users_;                   // user ID -> its connection
  std::map<std::string, std::set<ConnId>> followers_;     // user ID -> connections following it
  std::map<std::string, std::set<ConnId>> subscribers_;   // channel -> connections subscribed
  RateLimiter messagesByAccount_, messagesByAddress_;
};

}  // namespace srv
