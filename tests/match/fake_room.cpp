#include "fake_room.h"

#include "services/services.h"

namespace fake {


std::shared_ptr<FakeRealtime> FakeRoom::Join(eng::Device& device, const std::string& userId) {
  int actor = nextActor++;
  auto client = std::make_shared<FakeRealtime>(*this, device, userId, actor);
  info.members.push_back({actor, userId, userId});
  if (info.masterActorNumber == 0) info.masterActorNumber = actor;
  // A bare pointer: the device's services and the caller own the client, and its destructor
  // removes this entry.
  clients.push_back(client.get());
  svc::DeviceServices(device).realtime = client;
  return client;
}

void FakeRoom::Leave(FakeRealtime& who) {
  auto it = std::find_if(info.members.begin(), info.members.end(), [&](auto& m) { return m.actorNumber == who.actor; });
  if (it == info.members.end()) return;
  svc::RoomMember gone = *it;
  info.members.erase(it);
  who.inRoom = false;
  std::erase(clients, &who);
  for (auto* c : clients) c->Queue([gone](svc::IRealtimeListener& l) { l.OnPlayerLeftRoom(gone); });
  if (referee) deliverFromReferee(referee->onLeave(view(), gone.actorNumber, refereeTime), 0);
}

std::vector<srv::RoomReferee::Member> FakeRoom::refereeMembers() const {
  std::vector<srv::RoomReferee::Member> out;
  for (auto& m : info.members) out.push_back({m.actorNumber, m.userId});
  return out;
}

srv::RoomReferee::RoomView FakeRoom::view() {
  viewMembers_ = refereeMembers();
  return {info.name, info.customProperties, info.maxPlayers, viewMembers_, info.masterActorNumber, info.isOpen};
}

void FakeRoom::deliverFromReferee(const std::vector<srv::RoomReferee::Out>& outs, int sender) {
  for (auto& out : outs) {
    log.push_back({uint8_t(out.code), out.content, out.sender});
    for (auto* c : clients)
      if (out.toSender || c->actor != sender)
        c->Queue([code = uint8_t(out.code), content = out.content, from = out.sender](svc::IRealtimeListener& l) {
          l.OnEvent(code, content, from);
        });
  }
}

void FakeRoom::Raise(uint8_t code, const nlohmann::json& content, int sender) {
  if (!referee) return Deliver(code, content, sender);
  auto verdict = referee->onEvent(view(), sender, code, content, refereeTime);
  if (verdict.refused) refusedByReferee.push_back({code, content, sender});
  deliverFromReferee(verdict.deliver, sender);
}

void FakeRoom::TickReferee() {
  if (referee) deliverFromReferee(referee->onTime(view(), refereeTime), 0);
}

void FakeRoom::Deliver(uint8_t code, const nlohmann::json& content, int sender) {
  log.push_back({code, content, sender});
  for (auto* c : clients)
    if (c->actor != sender)
      c->Queue([code, content, sender](svc::IRealtimeListener& l) { l.OnEvent(code, content, sender); });
}

FakeRealtime::FakeRealtime(FakeRoom& room, eng::Device& device, std::string userId, int a)
    : actor(a), room_(room), device_(device), userId_(userId), nickname_(std::move(userId)) {
  pump_ = device_.AddPump([this] {
    while (!inbox_.empty()) {
      auto call = std::move(inbox_.front());
      inbox_.pop_front();
      // A listener may unregister itself or another during a call, so the loop walks a copy and
      // checks each against the live list.
      auto listeners = listeners_;
      for (auto* l : listeners)
        if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) call(*l);
    }
  });
}

FakeRealtime::~FakeRealtime() {
  device_.RemovePump(pump_);
  std::erase(room_.clients, this);
}

bool FakeRealtime::LeaveRoom() {
  if (!inRoom) return false;
  room_.Leave(*this);
  return true;
}

bool FakeRealtime::RaiseEvent(uint8_t code, const nlohmann::json& content, bool) {
  if (!inRoom) return false;
  sent.push_back({code, content, actor});
  room_.Raise(code, content, actor);
  return true;
}

}  // namespace fake
