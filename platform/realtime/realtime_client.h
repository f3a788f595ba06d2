// The realtime room service client over a message link (in-process or network). It registers a
// pump on its device that sends the queued commands, polls the link and runs the callbacks, so
// every result arrives on the device's frame loop.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/transport/link.h"
#include "services/engine.h"
#include "services/realtime.h"

namespace plat {

class RealtimeClient : public svc::IRealtime {
 public:
  RealtimeClient(eng::Device& device, std::unique_ptr<net::MessageLink> link);
  ~RealtimeClient() override;
  RealtimeClient(const RealtimeClient&) = delete;
  RealtimeClient& operator=(const RealtimeClient&) = delete;

  void AddListener(svc::IRealtimeListener* listener) override;
  void RemoveListener(svc::IRealtimeListener* listener) override;

  // Just stores the values; a connection that is already open is not told of them.
  void SetAuthValues(const svc::RealtimeAuthValues& auth) override { auth_ = auth; }
  bool Connect(const svc::RealtimeSettings& settings) override;
  void Disconnect() override;
  svc::RealtimeState State() const override { return state_; }
  bool IsConnectedAndReady() const override;
  bool InLobby() const override { return inLobby_; }
  // Looks at state_, while LocalActorNumber and CurrentRoom look at room_. Code that enters or
  // leaves a room must change both together, or these answers contradict one another.
  bool InRoom() const override { return state_ == svc::RealtimeState::InRoom; }

  void SetNickName(const std::string& nickname) override;
  const std::string& NickName() const override { return nickname_; }
  const std::string& UserId() const override { return userId_; }
  // Tied to room_, so a number kept in localActor_ from an earlier room does not show through.
  int LocalActorNumber() const override { return room_ ? localActor_ : 0; }
  bool IsMasterClient() const override;

  bool JoinLobby() override;
  bool LeaveLobby() override;
  const std::vector<svc::RoomListEntry>& RoomList() const override { return roomList_; }

  bool JoinRandomRoom(const svc::json& expected, int maxPlayers = 0) override;
  bool JoinRandomOrCreateRoom(const svc::json& expected, int maxPlayers, const std::string& name,
                              const svc::RoomOptions& options) override;
  bool CreateRoom(const std::string& name, const svc::RoomOptions& options) override;
  bool JoinRoom(const std::string& name) override;
  bool RejoinMatch(const std::string& room) override;
  std::optional<svc::HeldMatch> HeldMatchAtLogin() const override { return heldMatch_; }
  bool LeaveRoom() override;
  bool SetRoomOpen(bool open) override;
  bool SetRoomVisible(bool visible) override;
  const svc::RoomInfo* CurrentRoom() const override { return room_ ? &*room_ : nullptr; }

  bool RaiseEvent(uint8_t code, const svc::json& content, bool reliable = true) override;
  void SendOutgoingCommands() override;

  void SetKeepAliveInBackground(float seconds) override { keepAlive_ = seconds; }
  float KeepAliveInBackground() const override { return keepAlive_; }

  // Opens a link to another realtime host ("host:port"). A random join or a join by name
  // answered with a room on another node (its host, the room's name and a ticket for a held
  // seat) then moves there: the client connects to that host, authenticates as before and joins
  // the room with the ticket, and the game sees one join. Without a factory such a room is a
  // failed join (HostMoveUnsupported). The next Connect, after the connection there ended
  // (lost or closed), goes through the link the client was made with again.
  using LinkFactory = std::function<std::unique_ptr<net::MessageLink>(const std::string& host)>;
  void SetLinkFactory(LinkFactory factory) { linkFactory_ = std::move(factory); }

  // The connection goes as when the network goes: the link is closed without leaving any room
  // and the game hears ConnectionLost (the simulator's dropped devices).
  void DropConnection();

 private:
  enum class Pending { Auth, SetNickname, JoinLobby, LeaveLobby, JoinRandom, JoinOrCreate, CreateRoom, JoinRoom, RejoinMatch, LeaveRoom };

  void pump();
  double idleUntil() const;
  bool checkBackground();
  void handleMessage(const svc::json& msg);
  void handleReply(Pending kind, const svc::json& msg);
  void handlePush(const std::string& name, const svc::json& msg);
  void closed(const std::string& reason);
  void request(svc::json msg, Pending kind);
  bool authenticated() const;
  bool refuse(const char* op, const char* why);
  static svc::json optionsJson(const svc::RoomOptions& options);
  void enterRoom(const svc::json& reply);
  bool moveHost(const svc::json& reply, Pending then);
  void resetRoom();
  // Runs `call` on each listener; false when this client was destroyed by a callback.
  template <class F> bool notify(F&& call);

  eng::Device& device_;
  std::unique_ptr<net::MessageLink> link_;  // the host the client is on
  std::unique_ptr<net::MessageLink> home_;  // the link it was made with, while on another host
  std::unique_ptr<net::MessageLink> retired_;  // the last host's link, closed
  uint64_t pumpId_ = 0;
  // Held through a shared pointer because a callback may destroy the client: a copy taken before
  // the call can still be read afterwards, a plain member could not.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::map<uint64_t, svc::IRealtimeListener*> listeners_;
  uint64_t nextListener_ = 0;

  svc::RealtimeAuthValues auth_;
  svc::RealtimeSettings settings_;
  svc::RealtimeState state_ = svc::RealtimeState::Disconnected;
  svc::DisconnectCause closingCause_ = svc::DisconnectCause::None;
  bool inLobby_ = false;
  std::string nickname_, confirmedNickname_, userId_;
  std::optional<svc::RoomInfo> room_;
  int localActor_ = 0;
  std::vector<svc::RoomListEntry> roomList_;
  std::optional<svc::HeldMatch> heldMatch_;  // from the last authentication

  std::vector<svc::json> outgoing_;
  std::map<int64_t, Pending> pending_;
  int64_t nextRid_ = 0;

  float keepAlive_ = 10.f;
  // Empty means no pause is being timed, which a plain 0 could not tell from a pause at time 0.
  std::optional<double> pausedSince_;

  LinkFactory linkFactory_;
  struct Move {
    std::string room, ticket;
    Pending then;  // how the join there is reported: as a random join or a join by name
  };
  std::optional<Move> moving_;  // on the way to another host, until authenticated there
};

}  // namespace plat
