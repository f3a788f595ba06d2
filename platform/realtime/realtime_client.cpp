#include "platform/realtime/realtime_client.h"

#include <algorithm>

#include "common/core/fields.h"

namespace plat {

using svc::json;
using svc::RealtimeState;

namespace {

using msg::ArrayField;
using msg::FlagField;
using msg::NumberField;
using msg::ObjectField;
using msg::TextField;

svc::RoomMember parseMember(const json& m) {
  return {int(NumberField(m, "actor")), TextField(m, "nickname"), TextField(m, "userId")};
}

// The held match an authentication reply names: a room name of the service's size and the
// seconds left of the grace period, both bounded; anything else names none.
std::optional<svc::HeldMatch> HeldMatchOf(const json& m) {
  constexpr size_t kMostRoomName = 64;
  constexpr double kMostGraceSeconds = 3600;
  auto room = m.find("room");
  auto seconds = m.find("seconds");
  if (room == m.end() || !room->is_string() || seconds == m.end() || !seconds->is_number()) return std::nullopt;
  const auto& name = room->get_ref<const std::string&>();
  double left = seconds->get<double>();
  if (name.empty() || name.size() > kMostRoomName || !(left > 0) || left > kMostGraceSeconds) return std::nullopt;
  return svc::HeldMatch{name, left};
}

}  // namespace

RealtimeClient::RealtimeClient(eng::Device& device, std::unique_ptr<net::MessageLink> link)
    : device_(device), link_(std::move(link)) {
  // Both callbacks capture `this`, so the destructor has to remove the pump.
  pumpId_ = device_.AddPump([this] { pump(); }, [this] { return idleUntil(); });
}

// Nothing to send, nothing received, no background clock running and no silent loss of the
// link to notice.
double RealtimeClient::idleUntil() const {
  bool idle = link_->idle() && outgoing_.empty() && !pausedSince_ && !device_.paused() &&
              (state_ == RealtimeState::Disconnected || link_->state() != net::LinkState::Disconnected);
  return idle ? eng::Device::kNothingDue : eng::Device::kDueNow;
}

// Clearing the flag tells a notify() or pump() still on the stack, each holding its own copy of
// the pointer, that the members are gone. Listeners get no OnDisconnected from here.
RealtimeClient::~RealtimeClient() {
  *alive_ = false;
  device_.RemovePump(pumpId_);
  if (link_ && link_->state() != net::LinkState::Disconnected) link_->close();
}

void RealtimeClient::AddListener(svc::IRealtimeListener* listener) {
  if (!listener) return;
  for (auto& [id, l] : listeners_)
    if (l == listener) return;
  // Ids only grow, so a listener removed and added again during a callback round counts as new and
  // is not called in that round.
  listeners_[++nextListener_] = listener;
}

void RealtimeClient::RemoveListener(svc::IRealtimeListener* listener) {
  std::erase_if(listeners_, [listener](auto& e) { return e.second == listener; });
}

// Calls each listener registered at the start, looking it up again by id because a callback may
// add or remove listeners and so upset a direct loop. Returns false once a callback has destroyed
// the client; the caller must then touch no member.
template <class F>
bool RealtimeClient::notify(F&& call) {
  auto alive = alive_;
  std::vector<uint64_t> ids;
  for (auto& [id, l] : listeners_) ids.push_back(id);
  for (auto id : ids) {
    auto it = listeners_.find(id);
    if (it == listeners_.end()) continue;  // removed by an earlier callback
    call(*it->second);
    if (!*alive) return false;
  }
  return true;
}

bool RealtimeClient::refuse(const char* op, const char* why) {
  device_.Log(std::string("Realtime ") + op + " not sent: " + why + " (state " + svc::RealtimeStateName(state_) + ")");
  return false;
}

// Wider than IsConnectedAndReady(): it also holds while a join or leave awaits its reply, when
// names and lobby requests can still be sent.
bool RealtimeClient::authenticated() const {
  return state_ == RealtimeState::ConnectedToMaster || state_ == RealtimeState::JoiningRoom ||
         state_ == RealtimeState::InRoom || state_ == RealtimeState::LeavingRoom;
}

bool RealtimeClient::IsConnectedAndReady() const {
  return state_ == RealtimeState::ConnectedToMaster || state_ == RealtimeState::InRoom;
}

bool RealtimeClient::IsMasterClient() const { return room_ && room_->masterActorNumber == localActor_; }

// Queues a message whose reply matters. The host returns `rid` as "re", and pending_ then tells
// handleReply() what was asked. Ids run on across connections, so a late reply cannot match a
// newer request.
void RealtimeClient::request(json msg, Pending kind) {
  int64_t rid = ++nextRid_;
  msg["rid"] = rid;
  pending_[rid] = kind;
  outgoing_.push_back(std::move(msg));
}

// --- connection

bool RealtimeClient::Connect(const svc::RealtimeSettings& settings) {
  if (state_ != RealtimeState::Disconnected) return refuse("connect", "already connected or connecting");
  settings_ = settings;
  closingCause_ = svc::DisconnectCause::None;
  outgoing_.clear();
  pending_.clear();
  pausedSince_.reset();
  state_ = RealtimeState::Connecting;
  if (home_) {  // a connection always begins at home, whichever host the last room was on
    link_->close();
    retired_ = std::move(link_);
    link_ = std::move(home_);
    link_->poll();  // leftovers of its last connection (its close), which the next must not see
  }
  link_->open();
  return true;
}

// Sends what is queued while the link is still up, then closes it. The cause is stored for
// closed(), which runs from a later pump() and tells the listeners.
void RealtimeClient::Disconnect() {
  if (state_ == RealtimeState::Disconnected || state_ == RealtimeState::Disconnecting) return;
  closingCause_ = svc::DisconnectCause::DisconnectByClient;
  SendOutgoingCommands();
  state_ = RealtimeState::Disconnecting;
  link_->close();
}

void RealtimeClient::DropConnection() {
  if (state_ == RealtimeState::Disconnected) return;
  outgoing_.clear();  // what was still to go is lost with the network
  link_->close();
  closed("the network went");
}

void RealtimeClient::SetNickName(const std::string& nickname) {
  nickname_ = nickname;
  if (authenticated()) request({{"op", "setNickname"}, {"nickname", nickname}}, Pending::SetNickname);
  // Before authentication the name goes out right after it.
}

void RealtimeClient::SendOutgoingCommands() {
  // Before authentication the queue is kept. After that it is emptied even when the link is not
  // connected, so those messages are dropped rather than sent late.
  if (!authenticated() && state_ != RealtimeState::Disconnecting) return;
  auto out = std::move(outgoing_);
  outgoing_.clear();
  if (link_->state() != net::LinkState::Connected) return;
  for (auto& m : out) link_->send(m);
  link_->flush();
}

// The keep-alive also applies when the frame loop stood still in the background: the first
// frame after the pause sees how long it lasted.
bool RealtimeClient::checkBackground() {
  double now = device_.realTimeAsDouble();
  if (device_.paused() && !pausedSince_) pausedSince_ = now;
  // The elapsed time is tested before pausedSince_ is cleared, or a pause that has just ended
  // would go unmeasured. With keepAlive_ at 60, a pause first seen at 100 and the next pump at
  // 170, 70 exceeds 60 and the link is closed even if the app is in front again.
  if (pausedSince_ && state_ != RealtimeState::Disconnected && state_ != RealtimeState::Disconnecting &&
      now - *pausedSince_ > keepAlive_) {
    device_.Log("Realtime connection dropped after " + std::to_string(now - *pausedSince_) + " s in the background");
    pausedSince_.reset();
    closingCause_ = svc::DisconnectCause::BackgroundTimeout;
    state_ = RealtimeState::Disconnecting;
    link_->close();
    return false;
  }
  if (!device_.paused()) pausedSince_.reset();
  return true;
}

void RealtimeClient::pump() {
  if (state_ == RealtimeState::Disconnected) {
    link_->poll();  // leftovers of an old connection
    return;
  }
  auto alive = alive_;
  checkBackground();
  SendOutgoingCommands();
  auto events = link_->poll();
  // A link that went down without saying so: nothing more will come from it.
  if (events.empty() && link_->state() == net::LinkState::Disconnected) return closed("link closed");
  const net::MessageLink* polled = link_.get();
  for (auto& ev : events) {
    switch (ev.kind) {
      case net::MessageLink::Event::Kind::Opened:
        if (state_ != RealtimeState::Connecting) break;
        state_ = RealtimeState::Authenticating;
        {
          json params = json::object();
          for (auto& [k, v] : auth_.parameters) params[k] = v;
          int64_t rid = ++nextRid_;
          pending_[rid] = Pending::Auth;
          link_->send({{"op", "auth"}, {"rid", rid}, {"userId", auth_.userId}, {"params", params},
                       {"appId", settings_.appId}, {"appVersion", settings_.appVersion}});
          link_->flush();
        }
        break;
      case net::MessageLink::Event::Kind::Message:
        if (state_ == RealtimeState::Disconnecting || state_ == RealtimeState::Disconnected) break;
        handleMessage(ev.message);
        break;
      case net::MessageLink::Event::Kind::Closed:
        if (state_ != RealtimeState::Disconnected) closed(ev.reason);
        break;
    }
    if (!*alive) return;
    if (link_.get() != polled) return;  // moved to another host: the rest was the old link's
  }
}

void RealtimeClient::closed(const std::string& reason) {
  auto cause = closingCause_ != svc::DisconnectCause::None ? closingCause_ : svc::DisconnectCause::ConnectionLost;
  if (cause == svc::DisconnectCause::ConnectionLost && reason.rfind("LoggedInElsewhere", 0) == 0)
    cause = svc::DisconnectCause::LoggedInElsewhere;
  device_.Log("Realtime connection closed (" + std::string(svc::DisconnectCauseName(cause)) + "): " + reason);
  state_ = RealtimeState::Disconnected;
  closingCause_ = svc::DisconnectCause::None;
  moving_.reset();
  inLobby_ = false;
  resetRoom();
  outgoing_.clear();
  pending_.clear();
  pausedSince_.reset();
  notify([cause](svc::IRealtimeListener& l) { l.OnDisconnected(cause); });
}

// --- lobby and rooms

bool RealtimeClient::JoinLobby() {
  // Allowed inside a room too; inLobby_ changes only when the reply arrives.
  if (!authenticated()) return refuse("joinLobby", "not connected to the master");
  request({{"op", "joinLobby"}}, Pending::JoinLobby);
  return true;
}

bool RealtimeClient::LeaveLobby() {
  if (!authenticated()) return refuse("leaveLobby", "not connected to the master");
  request({{"op", "leaveLobby"}}, Pending::LeaveLobby);
  return true;
}

bool RealtimeClient::JoinRandomRoom(const json& expected, int maxPlayers) {
  if (state_ != RealtimeState::ConnectedToMaster) return refuse("joinRandom", "not ready to join");
  if (!expected.is_object() && !expected.is_null()) return refuse("joinRandom", "the expected properties are not an object");
  // Changed before the reply, so a second join or create is refused meanwhile. A failed reply puts
  // ConnectedToMaster back.
  state_ = RealtimeState::JoiningRoom;
  request({{"op", "joinRandom"}, {"expected", expected.is_null() ? json::object() : expected}, {"maxPlayers", maxPlayers}},
          Pending::JoinRandom);
  return true;
}

json RealtimeClient::optionsJson(const svc::RoomOptions& options) {
  return {{"maxPlayers", options.maxPlayers},
          {"isOpen", options.isOpen},
          {"isVisible", options.isVisible},
          {"props", options.customRoomProperties.is_null() ? json::object() : options.customRoomProperties},
          {"lobbyProps", options.customRoomPropertiesForLobby}};
}

bool RealtimeClient::JoinRandomOrCreateRoom(const json& expected, int maxPlayers, const std::string& name,
                                            const svc::RoomOptions& options) {
  if (state_ != RealtimeState::ConnectedToMaster) return refuse("joinRandom", "not ready to join");
  if (!expected.is_object() && !expected.is_null()) return refuse("joinRandom", "the expected properties are not an object");
  state_ = RealtimeState::JoiningRoom;
  // One request carries both wishes: a search, and the room to make if it finds none. An empty
  // name is left out of the message.
  json create = {{"options", optionsJson(options)}};
  if (!name.empty()) create["name"] = name;
  request({{"op", "joinRandom"},
           {"expected", expected.is_null() ? json::object() : expected},
           {"maxPlayers", maxPlayers},
           {"create", create}},
          Pending::JoinOrCreate);
  return true;
}

bool RealtimeClient::CreateRoom(const std::string& name, const svc::RoomOptions& options) {
  if (state_ != RealtimeState::ConnectedToMaster) return refuse("createRoom", "not ready to join");
  state_ = RealtimeState::JoiningRoom;
  json msg = {{"op", "createRoom"}, {"options", optionsJson(options)}};
  if (!name.empty()) msg["name"] = name;
  request(std::move(msg), Pending::CreateRoom);
  return true;
}

bool RealtimeClient::JoinRoom(const std::string& name) {
  if (state_ != RealtimeState::ConnectedToMaster) return refuse("joinRoom", "not ready to join");
  state_ = RealtimeState::JoiningRoom;
  request({{"op", "joinRoom"}, {"name", name}}, Pending::JoinRoom);
  return true;
}

bool RealtimeClient::RejoinMatch(const std::string& room) {
  if (state_ != RealtimeState::ConnectedToMaster) return refuse("rejoinMatch", "not ready to join");
  state_ = RealtimeState::JoiningRoom;
  request({{"op", "rejoinMatch"}, {"room", room}}, Pending::RejoinMatch);
  return true;
}

bool RealtimeClient::LeaveRoom() {
  if (state_ != RealtimeState::InRoom) return refuse("leaveRoom", "not in a room");
  // From here pushes about the room are ignored, though room_ stays readable until the reply.
  state_ = RealtimeState::LeavingRoom;
  request({{"op", "leaveRoom"}}, Pending::LeaveRoom);
  return true;
}

bool RealtimeClient::SetRoomOpen(bool open) {
  if (state_ != RealtimeState::InRoom) return refuse("setRoomFlags", "not in a room");
  // The local copy changes at once, without waiting for the host. The message has no rid, so a
  // refusal is only logged by handleMessage() and does not undo the change; a later roomUpdate
  // push can.
  room_->isOpen = open;
  outgoing_.push_back({{"op", "setRoomFlags"}, {"isOpen", open}});
  return true;
}

bool RealtimeClient::SetRoomVisible(bool visible) {
  if (state_ != RealtimeState::InRoom) return refuse("setRoomFlags", "not in a room");
  room_->isVisible = visible;
  outgoing_.push_back({{"op", "setRoomFlags"}, {"isVisible", visible}});
  return true;
}

bool RealtimeClient::RaiseEvent(uint8_t code, const json& content, bool reliable) {
  if (state_ != RealtimeState::InRoom) return refuse("raiseEvent", "not in a room");
  // Carries no rid either, so true means queued, not delivered.
  outgoing_.push_back({{"op", "raiseEvent"}, {"code", code}, {"content", content}, {"reliable", reliable}});
  return true;
}

void RealtimeClient::enterRoom(const json& reply) {
  // Builds the room completely before replacing room_, skipping list entries of the wrong type.
  // Flags missing from the reply count as open and visible. The local actor number stands beside
  // the room object, not in it.
  json r = ObjectField(reply, "room");
  svc::RoomInfo info;
  info.name = TextField(r, "name");
  info.maxPlayers = int(NumberField(r, "maxPlayers"));
  info.isOpen = FlagField(r, "isOpen", true);
  info.isVisible = FlagField(r, "isVisible", true);
  info.customProperties = ObjectField(r, "props");
  for (auto& k : ArrayField(r, "lobbyProps"))
    if (k.is_string()) info.lobbyProperties.push_back(k.get<std::string>());
  for (auto& m : ArrayField(r, "members"))
    if (m.is_object()) info.members.push_back(parseMember(m));
  info.masterActorNumber = int(NumberField(r, "master"));
  room_ = std::move(info);
  localActor_ = int(NumberField(reply, "actor"));
  state_ = RealtimeState::InRoom;
}

bool RealtimeClient::moveHost(const json& reply, Pending then) {
  std::string host = TextField(reply, "host"), ticket = TextField(reply, "ticket");
  std::string room = TextField(ObjectField(reply, "room"), "name");
  if (!linkFactory_ || ticket.empty() || room.empty()) return false;
  auto next = linkFactory_(host);
  if (!next) return false;
  device_.Log("Realtime: the room is on " + host + "; moving there");  // a private room's name is its code
  link_->close();
  (home_ ? retired_ : home_) = std::move(link_);
  link_ = std::move(next);
  moving_ = Move{room, ticket, then};
  inLobby_ = false;  // the lobby was the old host's
  pending_.clear();
  outgoing_.clear();
  state_ = RealtimeState::Connecting;
  link_->open();
  return true;
}

void RealtimeClient::resetRoom() {
  room_.reset();
  localActor_ = 0;
}

// --- incoming

void RealtimeClient::handleMessage(const json& msg) {
  if (!msg.is_object()) return;
  if (auto push = msg.find("push"); push != msg.end() && push->is_string()) return handlePush(push->get<std::string>(), msg);
  auto re = msg.find("re");
  if (re == msg.end()) return;
  if (!re->is_number_integer()) {
    // A request sent without a reply wanted (flags, events) failed.
    json err = ObjectField(msg, "error");
    device_.Log("Realtime request " + TextField(ObjectField(err, "details"), "op") + " failed: " + TextField(err, "code") + " " +
                TextField(err, "message"));
    return;
  }
  auto it = pending_.find(re->get<int64_t>());
  if (it == pending_.end()) return;
  Pending kind = it->second;
  // Removed before handling, so a repeated reply finds nothing, and so no member is touched after
  // a callback that may destroy the client.
  pending_.erase(it);
  handleReply(kind, msg);
}

void RealtimeClient::handleReply(Pending kind, const json& msg) {
  bool ok = FlagField(msg, "ok", false);
  json err = ObjectField(msg, "error");
  std::string code = TextField(err, "code"), message = TextField(err, "message");
  using L = svc::IRealtimeListener;
  // A room held by another host is reached by moving there, when a random join found it.
  if (ok && (kind == Pending::JoinRandom || kind == Pending::JoinOrCreate || kind == Pending::CreateRoom ||
             kind == Pending::JoinRoom || kind == Pending::RejoinMatch) &&
      !TextField(msg, "host").empty()) {
    // A held seat is on the node that holds the match; a rejoin is not moved elsewhere.
    if (kind != Pending::CreateRoom && kind != Pending::RejoinMatch && moveHost(msg, kind == Pending::JoinRoom ? Pending::JoinRoom : Pending::JoinRandom))
      return;
    ok = false;
    code = "HostMoveUnsupported";
    message = "the room is on another host";
  }
  switch (kind) {
    case Pending::Auth:
      if (!ok) {
        device_.Log("Realtime authentication failed: " + message);
        closingCause_ = svc::DisconnectCause::AuthenticationFailed;
        return;  // the service closes the connection
      }
      state_ = RealtimeState::ConnectedToMaster;
      heldMatch_ = HeldMatchOf(ObjectField(msg, "match"));
      userId_ = TextField(msg, "userId");
      confirmedNickname_ = TextField(msg, "nickname");
      if (!nickname_.empty() && nickname_ != confirmedNickname_)
        request({{"op", "setNickname"}, {"nickname", nickname_}}, Pending::SetNickname);
      else
        nickname_ = confirmedNickname_;
      if (moving_) {
        // Arrived at the room's host: the join the game asked for goes on here.
        Move m = std::move(*moving_);
        moving_.reset();
        state_ = RealtimeState::JoiningRoom;
        request({{"op", "joinRoom"}, {"name", m.room}, {"ticket", m.ticket}}, m.then);
        return;
      }
      notify([](L& l) { l.OnConnectedToMaster(); });
      return;
    case Pending::SetNickname:
      if (ok) {
        confirmedNickname_ = TextField(msg, "nickname");
      } else {
        device_.Log("Realtime nickname refused: " + code + " " + message);
        nickname_ = confirmedNickname_;
      }
      if (room_)
        for (auto& m : room_->members)
          if (m.actorNumber == localActor_) m.nickname = confirmedNickname_;
      return;
    case Pending::JoinLobby:
      if (!ok) return device_.Log("Realtime joinLobby failed: " + code + " " + message);
      inLobby_ = true;
      notify([](L& l) { l.OnJoinedLobby(); });
      return;
    case Pending::LeaveLobby:
      if (!ok) return device_.Log("Realtime leaveLobby failed: " + code + " " + message);
      inLobby_ = false;
      notify([](L& l) { l.OnLeftLobby(); });
      return;
    case Pending::JoinRandom:
    case Pending::JoinOrCreate:
    case Pending::CreateRoom:
    case Pending::JoinRoom:
    case Pending::RejoinMatch:
      if (!ok) {
        state_ = RealtimeState::ConnectedToMaster;
        if (kind == Pending::JoinOrCreate) kind = code == "NoMatchFound" ? Pending::JoinRandom : Pending::CreateRoom;
        if (kind == Pending::JoinRandom) notify([&](L& l) { l.OnJoinRandomFailed(code, message); });
        if (kind == Pending::CreateRoom) notify([&](L& l) { l.OnCreateRoomFailed(code, message); });
        if (kind == Pending::JoinRoom || kind == Pending::RejoinMatch) notify([&](L& l) { l.OnJoinRoomFailed(code, message); });
        return;
      }
      enterRoom(msg);
      // Nobody else is ever found in a room by a join: alone means this request made it.
      if (kind == Pending::JoinOrCreate && room_->playerCount() == 1) kind = Pending::CreateRoom;
      if (kind == Pending::CreateRoom && !notify([](L& l) { l.OnCreatedRoom(); })) return;
      notify([](L& l) { l.OnJoinedRoom(); });
      return;
    case Pending::LeaveRoom:
      if (!ok) device_.Log("Realtime leaveRoom failed: " + code + " " + message);
      resetRoom();
      state_ = RealtimeState::ConnectedToMaster;
      notify([](L& l) { l.OnLeftRoom(); });
      return;
  }
}

void RealtimeClient::handlePush(const std::string& name, const json& msg) {
  using L = svc::IRealtimeListener;
  if (name == "roomList") {
    std::vector<svc::RoomListEntry> rooms;
    for (auto& e : ArrayField(msg, "rooms")) {
      if (!e.is_object()) continue;
      rooms.push_back({TextField(e, "name"), int(NumberField(e, "players")), int(NumberField(e, "maxPlayers")), FlagField(e, "isOpen", true),
                       FlagField(e, "isVisible", true), ObjectField(e, "props")});
    }
    // Each push replaces the whole list; entries are not merged with the earlier ones.
    roomList_ = std::move(rooms);
    notify([this](L& l) { l.OnRoomListUpdate(roomList_); });
    return;
  }
  // The rest concern the current room; while leaving it they no longer matter.
  if (state_ != RealtimeState::InRoom || !room_) return;
  if (name == "event") {
    // The range is checked before the cast to uint8_t, which would turn 256 into 0. A missing code
    // reads as -1 and is dropped as well.
    int64_t code = NumberField(msg, "code", -1);
    if (code < 0 || code > 255) return;
    json content = msg.contains("content") ? msg.at("content") : json();
    int sender = int(NumberField(msg, "sender"));
    notify([&](L& l) { l.OnEvent(uint8_t(code), content, sender); });
  } else if (name == "memberJoined") {
    // Listeners get this separate copy, which stays valid if a callback makes the client drop the
    // room.
    auto m = parseMember(ObjectField(msg, "member"));
    room_->members.push_back(m);
    notify([&](L& l) { l.OnPlayerEnteredRoom(m); });
  } else if (name == "memberLeft") {
    auto m = parseMember(ObjectField(msg, "member"));
    // The member is already off the list when listeners hear of it, so its details come from the
    // message.
    std::erase_if(room_->members, [&](auto& x) { return x.actorNumber == m.actorNumber; });
    notify([&](L& l) { l.OnPlayerLeftRoom(m); });
  } else if (name == "masterChanged") {
    room_->masterActorNumber = int(NumberField(msg, "actor"));
    // Stays default-built when the new master is not in the member list; listeners are called all
    // the same.
    svc::RoomMember m;
    if (auto* found = room_->master()) m = *found;
    notify([&](L& l) { l.OnMasterClientSwitched(m); });
  } else if (name == "roomUpdate") {
    // The current value is the fallback, so a push with only "isOpen" leaves visibility as it was.
    // No listener is told.
    room_->isOpen = FlagField(msg, "isOpen", room_->isOpen);
    room_->isVisible = FlagField(msg, "isVisible", room_->isVisible);
  } else if (name == "memberUpdated") {
    // Updates the name without a callback; an unknown actor changes nothing.
    int actor = int(NumberField(msg, "actor"));
    for (auto& m : room_->members)
      if (m.actorNumber == actor) m.nickname = TextField(msg, "nickname");
  }
}

}  // namespace plat
