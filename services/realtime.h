// The realtime room service client: authentication with custom values, a master connection with
// a default lobby and its room list, random join by lobby-listed properties, room creation, join
// by name, leave, the current room (flags, members, master member, custom properties), events with
// a code and content sent to the other members, a background keep-alive, and callbacks for all of
// these.
//
// Operations only queue work; results and callbacks arrive later, on the device's frame loop.
// An operation that cannot run in the current state returns false, does nothing and logs why.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace svc {

using json = nlohmann::json;

// Where and as what the client connects.
struct RealtimeSettings {
  std::string appId;       // the realtime application ID
  std::string appVersion;  // clients only meet others of the same version
};

// Custom authentication: the user ID plus named parameters (the game passes "username" and
// "Token").
struct RealtimeAuthValues {
  std::string userId;
  std::map<std::string, std::string> parameters;
  void AddAuthParameter(const std::string& key, const std::string& value) { parameters[key] = value; }
};

enum class RealtimeState {
  Disconnected,
  Connecting,        // the link is opening
  Authenticating,    // link open, authentication sent
  ConnectedToMaster, // authenticated, not in a room (see InLobby for the lobby)
  JoiningRoom,       // a join or create is under way
  InRoom,
  LeavingRoom,
  Disconnecting,
};
const char* RealtimeStateName(RealtimeState s);

enum class DisconnectCause {
  None,
  DisconnectByClient,            // Disconnect() was called
  BackgroundTimeout,             // the app stayed in the background longer than the keep-alive
  AuthenticationFailed,          // the service refused the credentials
  ConnectionLost,                // closed by the service or the transport, or it never opened
  LoggedInElsewhere,             // the same account connected again (another device took over)
};
const char* DisconnectCauseName(DisconnectCause c);

// Options of a room to create. Properties are JSON values (strings, numbers, ...).
struct RoomOptions {
  int maxPlayers = 0;  // 0: the service's largest room
  bool isOpen = true;
  bool isVisible = true;
  json customRoomProperties = json::object();
  // Which custom properties the lobby's room list shows and random joins match against.
  std::vector<std::string> customRoomPropertiesForLobby;
};

// A match whose seat the service holds for this account after its connection dropped.
struct HeldMatch {
  std::string room;
  double seconds = 0;  // what was left of the grace period when the service said so
};

// One entry of the lobby's room list.
struct RoomListEntry {
  std::string name;
  int playerCount = 0;
  int maxPlayers = 0;
  bool isOpen = true;
  bool isVisible = true;
  json customProperties = json::object();  // only the lobby-listed ones that have a value
};

struct RoomMember {
  int actorNumber = 0;  // unique in its room, given by the service
  std::string nickname;
  std::string userId;   // the authenticated user ID, set by the service
};

// The room the local member is in.
struct RoomInfo {
  std::string name;
  int maxPlayers = 0;
  bool isOpen = true;
  bool isVisible = true;
  json customProperties = json::object();
  std::vector<std::string> lobbyProperties;
  std::vector<RoomMember> members;  // in order of entry, the local member included
  int masterActorNumber = 0;

  int playerCount() const { return int(members.size()); }
  const RoomMember* member(int actorNumber) const;
  const RoomMember* master() const { return member(masterActorNumber); }
};

// Callbacks. Components derive from this, override what they need, and register with
// IRealtime::AddListener (and unregister before they go). A listener removed during a dispatch
// gets no further calls.
class IRealtimeListener {
 public:
  virtual ~IRealtimeListener() = default;
  virtual void OnConnectedToMaster() {}
  virtual void OnJoinedLobby() {}
  virtual void OnLeftLobby() {}
  virtual void OnRoomListUpdate(const std::vector<RoomListEntry>& /*rooms*/) {}
  virtual void OnCreatedRoom() {}
  virtual void OnCreateRoomFailed(const std::string& /*code*/, const std::string& /*message*/) {}
  virtual void OnJoinedRoom() {}
  virtual void OnJoinRoomFailed(const std::string& /*code*/, const std::string& /*message*/) {}
  virtual void OnJoinRandomFailed(const std::string& /*code*/, const std::string& /*message*/) {}
  virtual void OnLeftRoom() {}
  virtual void OnPlayerEnteredRoom(const RoomMember& /*member*/) {}
  virtual void OnPlayerLeftRoom(const RoomMember& /*member*/) {}
  virtual void OnMasterClientSwitched(const RoomMember& /*newMaster*/) {}
  virtual void OnEvent(uint8_t /*code*/, const json& /*content*/, int /*senderActorNumber*/) {}
  virtual void OnDisconnected(DisconnectCause /*cause*/) {}
};

class IRealtime {
 public:
  virtual ~IRealtime() = default;

  // --- listeners
  virtual void AddListener(IRealtimeListener* listener) = 0;
  virtual void RemoveListener(IRealtimeListener* listener) = 0;

  // --- connection
  virtual void SetAuthValues(const RealtimeAuthValues& auth) = 0;
  virtual bool Connect(const RealtimeSettings& settings) = 0;
  virtual void Disconnect() = 0;
  virtual RealtimeState State() const = 0;
  // Authenticated and not busy joining or leaving.
  virtual bool IsConnectedAndReady() const = 0;
  virtual bool InLobby() const = 0;
  virtual bool InRoom() const = 0;

  // --- local member
  virtual void SetNickName(const std::string& nickname) = 0;
  virtual const std::string& NickName() const = 0;
  virtual const std::string& UserId() const = 0;
  virtual int LocalActorNumber() const = 0;  // 0 outside a room
  virtual bool IsMasterClient() const = 0;

  // --- lobby
  virtual bool JoinLobby() = 0;
  virtual bool LeaveLobby() = 0;
  virtual const std::vector<RoomListEntry>& RoomList() const = 0;  // the last list received

  // --- rooms
  // Joins an open, visible, not full room whose lobby-listed properties equal every entry of
  // `expected`; maxPlayers 0 takes any size.
  virtual bool JoinRandomRoom(const json& expected, int maxPlayers = 0) = 0;
  // The same, but with no such room the service creates this one (name empty: a unique one) in
  // the same step; OnCreatedRoom then comes before OnJoinedRoom, and a failed creation is
  // reported as OnCreateRoomFailed. A service without it only joins.
  virtual bool JoinRandomOrCreateRoom(const json& expected, int maxPlayers, const std::string& name,
                                      const RoomOptions& options) {
    (void)name;
    (void)options;
    return JoinRandomRoom(expected, maxPlayers);
  }
  // An empty name lets the service choose a unique one.
  virtual bool CreateRoom(const std::string& name, const RoomOptions& options) = 0;
  virtual bool JoinRoom(const std::string& name) = 0;
  // Back into the match this account's seat is held in (the one the authentication named, see
  // HeldMatch): answered like a join by name (OnJoinedRoom with the same member number as
  // before the drop, or OnJoinRoomFailed, "NoMatch" once the seat is gone); the room's referee
  // then sends the match so far. A service without held seats refuses it.
  virtual bool RejoinMatch(const std::string& room) {
    (void)room;
    return false;
  }
  // The match the service holds a seat in for this account while its connection was gone, as
  // the last authentication said; nothing when none.
  virtual std::optional<HeldMatch> HeldMatchAtLogin() const { return std::nullopt; }
  virtual bool LeaveRoom() = 0;
  virtual bool SetRoomOpen(bool open) = 0;
  virtual bool SetRoomVisible(bool visible) = 0;
  virtual const RoomInfo* CurrentRoom() const = 0;  // nullptr outside a room

  // --- events
  // To the other members of the room, in order; `content` may be null, a number, a string or
  // any JSON value.
  virtual bool RaiseEvent(uint8_t code, const json& content, bool reliable = true) = 0;
  // Sends queued commands now instead of at the next frame.
  virtual void SendOutgoingCommands() = 0;

  // --- background
  // Seconds the connection stays up while the application is paused.
  virtual void SetKeepAliveInBackground(float seconds) = 0;
  virtual float KeepAliveInBackground() const = 0;
};

inline const RoomMember* RoomInfo::member(int actorNumber) const {
  for (auto& m : members)
    if (m.actorNumber == actorNumber) return &m;
  return nullptr;
}

inline const char* RealtimeStateName(RealtimeState s) {
  switch (s) {
    case RealtimeState::Disconnected: return "Disconnected";
    case RealtimeState::Connecting: return "Connecting";
    case RealtimeState::Authenticating: return "Authenticating";
    case RealtimeState::ConnectedToMaster: return "ConnectedToMaster";
    case RealtimeState::JoiningRoom: return "JoiningRoom";
    case RealtimeState::InRoom: return "InRoom";
    case RealtimeState::LeavingRoom: return "LeavingRoom";
    case RealtimeState::Disconnecting: return "Disconnecting";
  }
  return "Unknown";
}

inline const char* DisconnectCauseName(DisconnectCause c) {
  switch (c) {
    case DisconnectCause::None: return "None";
    case DisconnectCause::DisconnectByClient: return "DisconnectByClient";
    case DisconnectCause::BackgroundTimeout: return "BackgroundTimeout";
    case DisconnectCause::AuthenticationFailed: return "AuthenticationFailed";
    case DisconnectCause::ConnectionLost: return "ConnectionLost";
    case DisconnectCause::LoggedInElsewhere: return "LoggedInElsewhere";
  }
  return "Unknown";
}

}  // namespace svc
