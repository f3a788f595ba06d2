// A room service in the test process: members of one room on several devices, events delivered
// to the other members on their next frame, each stamped with the sender's member number, in the
// order sent. Tests can also inject an event as if any member had sent it.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "server/rooms/room_referee.h"
#include "services/engine.h"
#include "services/realtime.h"

namespace fake {

class FakeRealtime;

struct SentEvent {
  uint8_t code;
  nlohmann::json content;
  int sender;
};

class FakeRoom {
 public:
  // Adds a member on `device`; its client becomes the device's realtime service.
  std::shared_ptr<FakeRealtime> Join(eng::Device& device, const std::string& userId);
  // The member leaves: the others hear of it on their next frame.
  void Leave(FakeRealtime& who);
  // Delivers an event to every member except the sender number given (0: to everybody).
  void Deliver(uint8_t code, const nlohmann::json& content, int sender);
  // A member's event: through the room's referee when it has one, as the rooms service does.
  void Raise(uint8_t code, const nlohmann::json& content, int sender);
  // The room's referee (the rooms service's own), with its clock in `refereeTime`.
  void UseReferee(std::shared_ptr<srv::RoomReferee> r) { referee = std::move(r); }
  void TickReferee();

  std::shared_ptr<srv::RoomReferee> referee;
  double refereeTime = 0;
  std::vector<SentEvent> refusedByReferee;

 private:
  // The room as its referee sees it (valid until the next call), and what it has delivered:
  // stamped with the sender it names, to the member whose event it stands for only when asked.
  std::vector<srv::RoomReferee::Member> refereeMembers() const;
  srv::RoomReferee::RoomView view();
  void deliverFromReferee(const std::vector<srv::RoomReferee::Out>& outs, int sender);
  std::vector<srv::RoomReferee::Member> viewMembers_;

 public:

  svc::RoomInfo info;
  std::vector<FakeRealtime*> clients;
  std::vector<SentEvent> log;  // every event sent through the room
  int nextActor = 1;
};

class FakeRealtime : public svc::IRealtime {
 public:
  FakeRealtime(FakeRoom& room, eng::Device& device, std::string userId, int actor);
  ~FakeRealtime() override;

  void AddListener(svc::IRealtimeListener* l) override { listeners_.push_back(l); }
  void RemoveListener(svc::IRealtimeListener* l) override { std::erase(listeners_, l); }
  void SetAuthValues(const svc::RealtimeAuthValues&) override {}
  bool Connect(const svc::RealtimeSettings&) override { return true; }
  void Disconnect() override {}
  svc::RealtimeState State() const override { return inRoom ? svc::RealtimeState::InRoom : svc::RealtimeState::ConnectedToMaster; }
  bool IsConnectedAndReady() const override { return true; }
  bool InLobby() const override { return false; }
  bool InRoom() const override { return inRoom; }
  void SetNickName(const std::string& n) override { nickname_ = n; }
  const std::string& NickName() const override { return nickname_; }
  const std::string& UserId() const override { return userId_; }
  int LocalActorNumber() const override { return inRoom ? actor : 0; }
  bool IsMasterClient() const override { return inRoom && room_.info.masterActorNumber == actor; }
  bool JoinLobby() override { return false; }
  bool LeaveLobby() override { return false; }
  const std::vector<svc::RoomListEntry>& RoomList() const override { return noRooms_; }
  bool JoinRandomRoom(const nlohmann::json&, int) override { return false; }
  bool CreateRoom(const std::string&, const svc::RoomOptions&) override { return false; }
  bool JoinRoom(const std::string&) override { return false; }
  bool LeaveRoom() override;
  bool SetRoomOpen(bool) override { return inRoom; }
  bool SetRoomVisible(bool) override { return inRoom; }
  const svc::RoomInfo* CurrentRoom() const override { return inRoom ? &room_.info : nullptr; }
  bool RaiseEvent(uint8_t code, const nlohmann::json& content, bool) override;
  void SendOutgoingCommands() override {}
  void SetKeepAliveInBackground(float s) override { keepAlive = s; }
  float KeepAliveInBackground() const override { return keepAlive; }

  // Queued for this member's next frame.
  void Queue(std::function<void(svc::IRealtimeListener&)> call) { inbox_.push_back(std::move(call)); }
  // Events this member sent, in order.
  std::vector<SentEvent> sent;
  int actor;
  bool inRoom = true;
  float keepAlive = 0;

 private:
  FakeRoom& room_;
  eng::Device& device_;
  std::string userId_, nickname_;
  std::vector<svc::IRealtimeListener*> listeners_;
  std::deque<std::function<void(svc::IRealtimeListener&)>> inbox_;
  std::vector<svc::RoomListEntry> noRooms_;
  uint64_t pump_ = 0;
};

}  // namespace fake
