// The chat and presence client: custom authentication, friends to follow and their status,
// the own status, private messages, public channels. Every callback runs on the device's frame
// loop; calling Service() once per frame is harmless and sends queued messages at once.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace svc {

// Status codes of the presence service. Any other code from 0 to kChatStatusMax may be set and
// is passed on to followers as it is.
constexpr int kChatOffline = 0;
constexpr int kChatInvisible = 1;  // followers see kChatOffline
constexpr int kChatOnline = 2;
constexpr int kChatStatusMax = 127;

enum class ChatState { Uninitialized, Connecting, Authenticating, Connected, Disconnecting, Disconnected };
const char* ChatStateName(ChatState s);

// Custom authentication: the user ID plus named parameters (the game sends "username" and
// "Token", the service token from the backend).
struct ChatAuthValues {
  std::string userId;
  std::map<std::string, std::string> params;
};

struct ChatListener {
  std::function<void()> OnConnected;
  // The connection ended or could not be made; `cause` says why (e.g. "InvalidToken: Expired").
  std::function<void(const std::string& cause)> OnDisconnected;
  std::function<void(ChatState)> OnChatStateChange;
  // A followed user's status: when following starts, and on every change (kChatOffline when the
  // user disconnects). `gotMessage` tells whether `message` came with this update.
  std::function<void(const std::string& user, int status, bool gotMessage, const std::string& message)> OnStatusUpdate;
  // A private message. The sender also receives its own messages, with itself as `sender`.
  std::function<void(const std::string& sender, const std::string& message, const std::string& channelName)> OnPrivateMessage;
  std::function<void(const std::vector<std::string>& channels, const std::vector<bool>& results)> OnSubscribed;
  std::function<void(const std::vector<std::string>& channels)> OnUnsubscribed;
  std::function<void(const std::string& channel, const std::vector<std::string>& senders,
                     const std::vector<std::string>& messages)> OnGetMessages;
  std::function<void(const std::string& channel, const std::string& user)> OnUserSubscribed;
  std::function<void(const std::string& channel, const std::string& user)> OnUserUnsubscribed;
  // A refused operation ("privateMessage", "addFriends", ...) with the service's error code,
  // e.g. "UserOffline" for a private message to someone not connected.
  std::function<void(const std::string& operation, const std::string& code, const std::string& message)> OnError;
};

class IChat {
 public:
  virtual ~IChat() = default;

  // Replaces the listener (one listener per client).
  virtual void SetListener(ChatListener listener) = 0;

  // Starts a connection; false (nothing happens) while connecting or connected. May be called
  // again after a disconnection, also from inside OnDisconnected.
  virtual bool Connect(const std::string& appId, const std::string& appVersion, const ChatAuthValues& auth) = 0;
  virtual void Service() = 0;
  // True when Service() would do nothing now (for headless runs passing over idle frames);
  // a client that cannot know says false.
  virtual bool Idle() const { return false; }
  virtual void Disconnect() = 0;
  virtual ChatState State() const = 0;
  bool CanChat() const { return State() == ChatState::Connected; }
  virtual const std::string& UserId() const = 0;

  // Each of these returns false and sends nothing unless connected. Refusals by the service
  // come back through OnError.

  // Sets the own status; without `message` the last message is kept and followers get the
  // update without one.
  virtual bool SetOnlineStatus(int status) = 0;
  virtual bool SetOnlineStatus(int status, const std::string& message) = 0;
  // Friends to follow, by user ID. Follows belong to one connection: a new connection starts
  // with none.
  virtual bool AddFriends(const std::vector<std::string>& userIds) = 0;
  virtual bool RemoveFriends(const std::vector<std::string>& userIds) = 0;
  virtual bool SendPrivateMessage(const std::string& target, const std::string& message) = 0;
  virtual bool Subscribe(const std::vector<std::string>& channels) = 0;
  virtual bool Unsubscribe(const std::vector<std::string>& channels) = 0;
  virtual bool PublishMessage(const std::string& channel, const std::string& message) = 0;
};

inline const char* ChatStateName(ChatState s) {
  switch (s) {
    case ChatState::Uninitialized: return "Uninitialized";
    case ChatState::Connecting: return "Connecting";
    case ChatState::Authenticating: return "Authenticating";
    case ChatState::Connected: return "Connected";
    case ChatState::Disconnecting: return "Disconnecting";
    case ChatState::Disconnected: return "Disconnected";
  }
  return "?";
}

}  // namespace svc
