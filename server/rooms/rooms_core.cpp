#include "server/rooms/rooms_core.h"

#include <chrono>
#include <cmath>
#include <future>

#include <algorithm>

#include "server/common/token.h"
#include "server/common/depth.h"

namespace srv {

namespace {

bool isInt(const json& v) { return v.is_number_integer(); }

// Only for values whose depth was checked: the encoder recurses once per level.
size_t packedSize(const json& v) { return json::to_msgpack(v).size(); }

// A join goes on from lane to lane while the room it aimed at went elsewhere or changed on the
// way (a rare race); after this many it ends as if nothing matched.
constexpr int kMaxHops = 4;

}  // namespace

const std::map<std::string, RoomsCore::Handler, std::less<>> RoomsCore::handlers_ = {
    {"auth", &RoomsCore::opAuth},
    {"setNickname", &RoomsCore::opSetNickname},
    {"joinLobby", &RoomsCore::opJoinLobby},
    {"leaveLobby", &RoomsCore::opLeaveLobby},
    {"joinRandom", &RoomsCore::opJoinRandom},
    {"createRoom", &RoomsCore::opCreateRoom},
    {"joinRoom", &RoomsCore::opJoinRoom},
    {"leaveRoom", &RoomsCore::opLeaveRoom},
    {"setRoomFlags", &RoomsCore::opSetRoomFlags},
    {"raiseEvent", &RoomsCore::opRaiseEvent},
    {"rejoinMatch", &RoomsCore::opRejoinMatch},
};

RoomsCore::RoomsCore(RoomsConfig config)
    : config_(std::move(config)),
      joinsByAccount_{"joinsByNamePerAccount", RateLimiter(config_.joinsByNamePerAccount)},
      joinsByAddress_{"joinsByNamePerAddress", RateLimiter(config_.joinsByNamePerAddress)},
      createsByAccount_{"roomsCreatedPerAccount", RateLimiter(config_.roomsCreatedPerAccount)},
      createsByAddress_{"roomsCreatedPerAddress", RateLimiter(config_.roomsCreatedPerAddress)} {}

int64_t RoomsCore::now() const { return config_.now ? config_.now() : UnixNow(); }

// Index 0 is the single share in use while there are no lanes. The answer depends on the lane the
// caller runs on, so a reference from here() must not be carried into work posted to another lane.
size_t RoomsCore::laneHere() const { return lanes_ ? lanes_->current() : 0; }

RoomsCore::Lane& RoomsCore::here() { return lanesHeld_[laneHere()]; }

// Each lane's share starts empty, so lanes are taken only with nobody connected. A transport
// gives them back once all its connections closed: whatever it did not tell is forgotten.
bool RoomsCore::useLanes(Lanes* lanes) {
  if (lanes && connections_ > 0) return false;
  lanes_ = lanes && lanes->count() > 0 ? lanes : nullptr;
  lanesHeld_.assign(lanes_ ? lanes_->count() : 1, Lane{});
  connections_ = 0;
  std::lock_guard lock(mu_);
  directory_.clear();
  listeners_.clear();
  sessions_.clear();
  refereedRoomOf_.clear();
  away_.clear();
  lobbyDirty_.clear();
  return lanes_ != nullptr;
}

bool RoomsCore::mayMove(const json& message) const {
  if (!message.is_object()) return false;
  auto op = message.find("op");
  // A login may go on on the lane of the room its account's previous connection is in.
  return op != message.end() && op->is_string() &&
         (*op == "joinRoom" || *op == "joinRandom" || *op == "rejoinMatch" || *op == "auth");
}

size_t RoomsCore::roomCount() const {
  // Counts listings instead of walking the lanes' shares, so it needs only mu_ and may be asked
  // from outside the lanes.
  std::lock_guard lock(mu_);
  return directory_.size();
}

void RoomsCore::onConnect(ConnId conn) {
  here().conns[conn] = Conn{};
  ++connections_;
}

void RoomsCore::onDisconnect(ConnId conn) {
  Lane& l = here();
  auto it = l.conns.find(conn);
  if (it == l.conns.end()) return;
  if (!it->second.room.empty() && !goAway(conn, it->second)) leaveRoom(conn, it->second);
  bool held = false;
  {
    std::lock_guard lock(mu_);
    listeners_.erase(conn);
    refereedRoomOf_.erase(conn);
    if (it->second.authenticated)
      if (auto s = sessions_.find(it->second.userId); s != sessions_.end() && s->second == conn) {
        sessions_.erase(s);
        held = true;
      }
  }
  if (held && config_.sessionEnded) config_.sessionEnded(it->second.userId, conn);
  l.conns.erase(conn);
  --connections_;
}

void RoomsCore::onMessage(ConnId conn, const json& message) {
  if (lanes_ && mayMove(message)) return settleAfter(conn, [&] { dispatch(conn, message); });
  dispatch(conn, message);
}

// The transport holds a joining connection's later messages until it hears where the
// connection went: here, unless the join handed it on (then the lane that ends the join says).
void RoomsCore::settleAfter(ConnId id, const std::function<void()>& then) {
  struct Settle {
    RoomsCore& core;
    Lane& lane;
    ConnId id;
    ~Settle() {
      // Sits in a destructor so that the transport hears on every way out of `then`, a throw
      // included. After a handoff the target lane runs its own settleAfter() and reports from
      // there, perhaps after a further hop.
      if (!lane.handedOff) core.lanes_->moved(id, core.laneHere());
      lane.handedOff = false;
    }
  } settle{*this, here(), id};
  settle.lane.handedOff = false;
  then();
}

// `then` goes on with the connection on `lane`; the caller must not touch it any more.
void RoomsCore::handOff(ConnId id, size_t lane, std::function<void(Conn&)> then) {
  Lane& l = here();
  // The connection must be on this lane, since the iterator is used unchecked.
  auto it = l.conns.find(id);
  Conn moving = std::move(it->second);
  // Erased before the post, so that no two lanes hold the connection at once. This also ends the
  // `Conn&` that the calling operation was given.
  l.conns.erase(it);
  l.handedOff = true;
  lanes_->post(lane, [this, id, moving = std::move(moving), then = std::move(then)]() mutable {
    // The whole state arrives with the move: login, nickname, version and lobby flag. Its lobby
    // listener stays where it is, being shared and keyed by connection.
    Conn& c = here().conns[id] = std::move(moving);
    settleAfter(id, [&] { then(c); });
  });
}

void RoomsCore::dispatch(ConnId conn, const json& message) {
  auto& conns = here().conns;
  auto it = conns.find(conn);
  if (it == conns.end()) return;
  // With an empty object as the request, replyError() answers with "re": null, for requests whose
  // ID cannot be used.
  static const json noRid = json::object();
  if (!message.is_object()) return replyError(conn, noRid, "BadRequest", "a request must be an object");
  if (message.contains("rid") && !isInt(message.at("rid")))
    return replyError(conn, noRid, "BadRequest", "rid must be an integer");
  auto op = message.find("op");
  if (op == message.end() || !op->is_string()) return replyError(conn, message, "BadRequest", "op must be a string");
  auto handler = handlers_.find(op->get_ref<const std::string&>());
  if (handler == handlers_.end()) return replyError(conn, message, "UnknownOp", "no such operation");
  // The handler may close the connection or hand it to another lane, either of which ends `c`, so
  // nothing may use it after the call.
  Conn& c = it->second;
  if (!c.authenticated && handler->first != "auth")
    return replyError(conn, message, "NotAuthenticated", "authenticate first");
  (this->*(handler->second))(conn, c, message);
}

// --- replies and pushes

void RoomsCore::replyOk(ConnId id, const json& req, json fields) {
  auto rid = req.find("rid");
  if (rid == req.end()) return;  // the sender asked for no reply
  fields["re"] = *rid;
  fields["ok"] = true;
  send(id, fields);
}

void RoomsCore::replyError(ConnId id, const json& req, const std::string& code, const std::string& message,
                           const json& extra) {
  json details = extra;
  if (auto op = req.find("op"); op != req.end() && op->is_string()) details["op"] = *op;
  json reply = errorBody(code, message, std::move(details));
  auto rid = req.find("rid");
  reply["re"] = rid != req.end() && isInt(*rid) ? *rid : json(nullptr);
  send(id, reply);
}

bool RoomsCore::withinLimits(ConnId id, const Conn& c, const json& req, const Limit& account, const Limit& address,
                             const char* what) {
  const double t = double(now());
  const Limit* over = &account;
  double wait = account.limiter.take(c.userId, t);
  if (wait <= 0) {
    over = &address;
    wait = address.limiter.take(addressOf(id), t);
  }
  if (wait <= 0) return true;
  json body = RateLimitedBody(over->name, what, wait);
  replyError(id, req, "RateLimited", body["error"]["message"], body["error"]["details"]);
  return false;
}

// One message for all of them, so a transport can encode it once.
void RoomsCore::pushToRoom(const Room& room, const json& push, std::optional<ConnId> except) {
  std::vector<ConnId> to;
  to.reserve(room.members.size());
  for (auto& m : room.members)
    if (!m.away && m.conn != except) to.push_back(m.conn);
  if (!to.empty()) sendToMany(to, push);
}

json RoomsCore::memberJson(const Member& m) {
  return {{"actor", m.actor}, {"nickname", m.nickname}, {"userId", m.userId}};
}

// An away member is listed with "away": true.
json RoomsCore::snapshot(const Room& room) const {
  json members = json::array();
  for (auto& m : room.members) {
    members.push_back(memberJson(m));
    if (m.away) members.back()["away"] = true;
  }
  return {{"name", room.name},       {"maxPlayers", room.maxPlayers}, {"isOpen", room.isOpen},
          {"isVisible", room.isVisible}, {"props", room.props},       {"lobbyProps", room.lobbyProps},
          {"members", members},      {"master", room.master}};
}

// Built from the directory, under mu_.
json RoomsCore::roomList(const std::string& version) const {
  std::vector<std::pair<const std::string*, const Listing*>> listed;
  for (auto& [name, d] : directory_)
    if (d.version == version && d.isOpen && d.isVisible) listed.emplace_back(&name, &d);
  size_t first = std::min(listed.size(), config_.maxListedRooms);
  std::partial_sort(listed.begin(), listed.begin() + std::ptrdiff_t(first), listed.end(),
                    [](auto& a, auto& b) { return a.second->seq < b.second->seq; });
  listed.resize(first);
  // Every lobby member gets the whole list a few times a second: it stays within its bytes.
  json rooms = json::array();
  size_t bytes = 0;
  for (auto& [name, d] : listed) {
    json entry = {{"name", *name},          {"players", d->players},     {"maxPlayers", d->maxPlayers},
                  {"isOpen", d->isOpen},    {"isVisible", d->isVisible}, {"props", d->listed}};
    bytes += packedSize(entry);
    if (bytes > config_.maxRoomListBytes) break;
    rooms.push_back(std::move(entry));
  }
  return rooms;
}

// Lists go out under mu_, so that none overtakes the entry into a room that ends its member's
// place among the listeners.
void RoomsCore::sendRoomList(ConnId id, const std::string& version) {
  std::lock_guard lock(mu_);
  send(id, {{"push", "roomList"}, {"rooms", roomList(version)}});
}

// A busy host changes rooms far more often than a lobby needs to see it: with an interval the
// changes are gathered and each version's list is built and sent once per tick that is due.
void RoomsCore::lobbyChanged(const std::string& version, std::optional<ConnId> except) {
  if (config_.roomsChanged) config_.roomsChanged();
  if (config_.lobbyListSeconds > 0) {
    std::lock_guard lock(mu_);
    lobbyDirty_.insert(version);
    return;
  }
  pushLobbyList(version, except);
}

void RoomsCore::deliver(const Room& room, const std::vector<RoomReferee::Out>& out, std::optional<ConnId> sender) {
  for (auto& o : out) {
    json push = {{"push", "event"}, {"code", o.code}, {"content", o.content}, {"sender", o.sender}};
    if (o.onlySender) {
      if (sender) send(*sender, push);
      continue;
    }
    pushToRoom(room, push, o.toSender ? std::nullopt : sender);
  }
}

double RoomsCore::steadyNow() const {
  if (config_.steadyClock) return config_.steadyClock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void RoomsCore::runRefereeClocks() {
  Lane& lane = here();
  const double t = steadyNow();
  for (auto& [name, room] : lane.rooms) {
    if (!room.referee) continue;
    deliver(room, room.referee->onTime(refereeView(room), t), std::nullopt);
  }
  expireAway(t);
}

void RoomsCore::shutdown() {
  auto stopHere = [this] {
    for (auto& [name, room] : here().rooms)
      if (room.referee) {
        room.referee->onClosed(steadyNow(), true);
        room.referee.reset();
      }
  };
  if (!lanes_) return stopHere();
  std::vector<std::future<void>> done;
  for (size_t l = 0; l < lanes_->count(); ++l) {
    auto promise = std::make_shared<std::promise<void>>();
    done.push_back(promise->get_future());
    lanes_->post(l, [stopHere, promise] {
      stopHere();
      promise->set_value();
    });
  }
  for (auto& f : done) f.wait_for(std::chrono::seconds(5));
}

RoomsCore::~RoomsCore() {
  // No lane runs any more: whatever referee is left hears that the service stops.
  for (auto& lane : lanesHeld_)
    for (auto& [name, room] : lane.rooms)
      if (room.referee) room.referee->onClosed(steadyNow(), true);
}

void RoomsCore::tick(double now) {
  bool restoring;
  {
    std::lock_guard lock(mu_);
    restoring = !restored_.empty();
  }
  if (restoring) {
    if (lanes_) lanes_->post(0, [this] { installRestored(); });
    else installRestored();
  }
  if (config_.referees) {
    if (lanes_)
      for (size_t l = 0; l < lanes_->count(); ++l) lanes_->post(l, [this] { runRefereeClocks(); });
    else
      runRefereeClocks();
  }
  std::set<std::string> dirty;
  {
    std::lock_guard lock(mu_);
    if (lobbyDirty_.empty() || now - lastLobbyPush_ < config_.lobbyListSeconds) return;
    lastLobbyPush_ = now;
    dirty = std::exchange(lobbyDirty_, {});
  }
  for (auto& version : dirty) pushLobbyList(version, std::nullopt);
}

// Members inside a room get no lists; they get a fresh one when they leave it.
void RoomsCore::pushLobbyList(const std::string& version, std::optional<ConnId> except) {
  std::lock_guard lock(mu_);
  std::vector<ConnId> to;
  for (auto& [id, l] : listeners_)
    if (id != except && !l.inRoom && l.version == version) to.push_back(id);
  // Returns before roomList() is built, so changes in a version nobody is watching cost little.
  if (to.empty()) return;
  std::sort(to.begin(), to.end());
  sendToMany(to, {{"push", "roomList"}, {"rooms", roomList(version)}});
}

void RoomsCore::setListenerInRoom(ConnId id, bool inRoom) {
  std::lock_guard lock(mu_);
  if (auto l = listeners_.find(id); l != listeners_.end()) l->second.inRoom = inRoom;
}

// --- validation

std::optional<RoomsCore::Failure> RoomsCore::checkText(const json& v, const char* field, size_t maxLen,
                                                       bool allowEmpty) const {
  if (!v.is_string()) return Failure{"BadRequest", std::string(field) + " must be a string"};
  auto& s = v.get_ref<const std::string&>();
  if (s.empty() && !allowEmpty) return Failure{"BadRequest", std::string(field) + " must not be empty"};
  // The limit is in bytes, not characters: an accented letter in UTF-8 counts as two.
  if (s.size() > maxLen) return Failure{"TooLarge", std::string(field) + " is longer than " + std::to_string(maxLen)};
  // unsigned char matters: where plain char is signed, the bytes of non-ASCII UTF-8 would be
  // negative and be refused as control characters.
  for (unsigned char ch : s)
    if (ch < 0x20 || ch == 0x7f) return Failure{"BadRequest", std::string(field) + " has a control character"};
  return std::nullopt;
}

std::optional<RoomsCore::Failure> RoomsCore::checkProps(const json& v, const char* field) const {
  if (!v.is_object()) return Failure{"BadRequest", std::string(field) + " must be an object"};
  if (v.size() > config_.maxProperties)
    return Failure{"TooLarge", std::string(field) + " has more than " + std::to_string(config_.maxProperties) + " keys"};
  for (auto& [k, val] : v.items())
    if (auto f = checkText(json(k), "a property key", config_.maxPropertyKeyLength, false)) return f;
  // Has to stand before the size check, which may only be given values of known depth.
  if (!JsonDepthWithin(v, config_.maxValueDepth))
    return Failure{"TooLarge", std::string(field) + " nests deeper than " + std::to_string(config_.maxValueDepth) + " levels"};
  if (packedSize(v) > config_.maxPropertiesBytes)
    return Failure{"TooLarge", std::string(field) + " is larger than " + std::to_string(config_.maxPropertiesBytes) + " bytes"};
  return std::nullopt;
}

// --- operations

void RoomsCore::opAuth(ConnId id, Conn& c, const json& req) {
  if (c.authenticated) return replyError(id, req, "AlreadyAuthenticated", "already authenticated");
  auto refuse = [&](const std::string& reason) {
    replyError(id, req, "AuthenticationFailed", reason);
    close(id, "authentication failed: " + reason);  // `c` is gone after this
  };
  auto text = [&](const json& obj, const char* key, size_t maxLen) -> const std::string* {
    auto f = obj.find(key);
    if (f == obj.end() || checkText(*f, key, maxLen, false)) return nullptr;
    return &f->get_ref<const std::string&>();
  };
  auto params = req.find("params");
  if (params == req.end() || !params->is_object()) return refuse("params must be an object");
  const std::string* username = text(*params, "username", config_.maxUserIdLength);
  const std::string* token = text(*params, "Token", 4096);
  if (!username || !token) return refuse("params need the strings \"username\" and \"Token\"");
  const std::string* appId = text(req, "appId", 128);
  if (!appId || *appId != config_.appId) return refuse("unknown application ID");
  std::string version;
  if (auto v = req.find("appVersion"); v != req.end()) {
    if (checkText(*v, "appVersion", config_.maxVersionLength, true)) return refuse("appVersion must be a short string");
    version = v->get<std::string>();
  }
  std::string userId = *username;
  if (auto u = req.find("userId"); u != req.end()) {
    if (checkText(*u, "userId", config_.maxUserIdLength, true)) return refuse("userId must be a short string");
    if (!u->get_ref<const std::string&>().empty()) userId = u->get<std::string>();
  }
  if (userId != *username) return refuse("user ID and username differ");
  auto check = VerifyToken(config_.tokenSecret, *token, config_.appId, now(), *username);
  if (check != TokenCheck::Valid) return refuse(std::string("token ") + TokenCheckName(check));

  c.authenticated = true;
  c.userId = userId;
  c.nickname = userId;
  c.version = version;
  // One connection per account: the newer wins, so a reconnect never waits for a dead link to
  // time out, and one account cannot hold many connections (and many rooms).
  std::optional<ConnId> previous;
  std::optional<size_t> previousLane;  // of the refereed room the previous connection is in
  {
    std::lock_guard lock(mu_);
    ConnId& holder = sessions_[userId];
    if (holder != 0 && holder != id) previous = holder;
    holder = id;
    if (previous)
      if (auto r = refereedRoomOf_.find(*previous); r != refereedRoomOf_.end())
        if (auto d = directory_.find(r->second); d != directory_.end()) previousLane = d->second.lane;
  }
  authenticated(id, userId);
  if (config_.sessionStarted) config_.sessionStarted(userId, id);
  if (lanes_ && previousLane && *previousLane != laneHere())
    return handOff(id, *previousLane, [this, id, req, previous](Conn& moved) { finishAuth(id, moved, req, previous); });
  finishAuth(id, c, req, previous);
}

void RoomsCore::finishAuth(ConnId id, Conn& c, const json& req, std::optional<ConnId> previous) {
  // The previous connection's seat in a match goes away now, so that this reply names it; its
  // close then changes nothing more in the room.
  if (previous)
    if (auto old = here().conns.find(*previous); old != here().conns.end() && !old->second.room.empty())
      goAway(*previous, old->second);
  json fields = {{"userId", c.userId}, {"nickname", c.nickname}};
  {
    std::lock_guard lock(mu_);
    if (auto a = away_.find(c.userId); a != away_.end())
      fields["match"] = {{"room", a->second.room}, {"seconds", std::max<int64_t>(1, int64_t(std::ceil(a->second.until - steadyNow())))}};
  }
  replyOk(id, req, std::move(fields));
  // The old connection leaves its room on its own lane (at once without lanes); `c` stays valid.
  if (previous) close(*previous, "LoggedInElsewhere: the account connected again");
}

void RoomsCore::endSession(ConnId conn, const std::string& userId) {
  {
    std::lock_guard lock(mu_);
    auto s = sessions_.find(userId);
    if (s == sessions_.end() || s->second != conn) return;
  }
  close(conn, "LoggedInElsewhere: the account connected on another node");
}

void RoomsCore::opSetNickname(ConnId id, Conn& c, const json& req) {
  auto nick = req.find("nickname");
  if (nick == req.end()) return replyError(id, req, "BadRequest", "nickname is missing");
  if (auto f = checkText(*nick, "nickname", config_.maxNicknameLength, false)) return replyError(id, req, f->code, f->message);
  if (config_.nicknameIsUserId && *nick != c.userId)
    return replyError(id, req, "NicknameMismatch", "the nickname must be the user ID");
  c.nickname = nick->get<std::string>();
  if (!c.room.empty()) {
    Room& r = here().rooms.at(c.room);
    for (auto& m : r.members)
      if (m.conn == id) m.nickname = c.nickname;
    pushToRoom(r, {{"push", "memberUpdated"}, {"actor", c.actor}, {"nickname", c.nickname}}, id);
  }
  replyOk(id, req, {{"nickname", c.nickname}});
}

void RoomsCore::opJoinLobby(ConnId id, Conn& c, const json& req) {
  // This flag makes opLeaveRoom() send a fresh list, while the entry in listeners_ decides who
  // gets list pushes. The two must change together, here and in opLeaveLobby().
  c.inLobby = true;
  {
    std::lock_guard lock(mu_);
    // A member who asks for the lobby from inside a room is registered but marked as in a room, so
    // its lists begin when it leaves.
    listeners_[id] = {c.version, !c.room.empty()};
  }
  replyOk(id, req);
  if (c.room.empty()) sendRoomList(id, c.version);
}

void RoomsCore::opLeaveLobby(ConnId id, Conn& c, const json& req) {
  c.inLobby = false;
  {
    std::lock_guard lock(mu_);
    listeners_.erase(id);
  }
  replyOk(id, req);
}

void RoomsCore::opJoinRandom(ConnId id, Conn& c, const json& req) {
  if (!c.room.empty()) return replyError(id, req, "AlreadyInRoom", "leave the current room first");
  json expected = json::object();
  if (auto e = req.find("expected"); e != req.end()) {
    if (auto f = checkProps(*e, "expected")) return replyError(id, req, f->code, f->message);
    expected = *e;
  }
  // Zero, which is also the default, accepts rooms of any capacity; another value must equal the
  // room's maxPlayers exactly.
  int64_t maxPlayers = 0;
  if (auto m = req.find("maxPlayers"); m != req.end()) {
    if (!isInt(*m) || m->get<int64_t>() < 0) return replyError(id, req, "BadRequest", "maxPlayers must be a whole number >= 0");
    maxPlayers = m->get<int64_t>();
  }
  seekRandom(id, c, req, expected, maxPlayers, 0);
}

// The oldest matching room by the directory. A room of another lane is checked again there
// (it may have filled or closed meanwhile); a room of this lane is as the directory says.
void RoomsCore::seekRandom(ConnId id, Conn& c, const json& req, const json& expected, int64_t maxPlayers, int hops) {
  std::optional<std::pair<std::string, size_t>> best;  // name, lane
  {
    std::lock_guard lock(mu_);
    uint64_t bestSeq = 0;
    for (auto& [name, d] : directory_) {
      if (d.version != c.version || !d.isOpen || !d.isVisible || d.players >= d.maxPlayers) continue;
      if (maxPlayers != 0 && d.maxPlayers != maxPlayers) continue;
      bool match = true;
      for (auto& [key, value] : expected.items()) {
        auto f = d.listed.find(key);
        if (f == d.listed.end() || *f != value) {
          match = false;
          break;
        }
      }
      if (match && (!best || d.seq < bestSeq)) {
        best = {name, d.lane};
        bestSeq = d.seq;
      }
    }
  }
  // Seats other nodes hold for players on their way here are taken.
  if (best && best->second == laneHere() && config_.heldSeats) {
    Room& r = here().rooms.at(best->first);
    if (int(r.members.size()) + config_.heldSeats(best->first, r.isVisible) >= r.maxPlayers) best.reset();
  }
  if (best && best->second == laneHere()) return enterRoom(id, c, here().rooms.at(best->first), req);
  if (best && hops < kMaxHops)
    return handOff(id, best->second, [this, id, req, expected, maxPlayers, hops](Conn& moved) {
      seekRandom(id, moved, req, expected, maxPlayers, hops + 1);
    });
  auto create = req.find("create");
  if (create != req.end() && !create->is_object()) return replyError(id, req, "BadRequest", "create must be an object");
  // The room a search would create gets its name here, so that other nodes may be told of it
  // before it exists; a room the client named itself is not offered to them.
  std::string createName;
  if (create != req.end())
    if (auto n = create->find("name"); n == create->end() || n->is_null())
      createName = config_.newRoomName ? config_.newRoomName() : RandomHex(16);
  if (config_.remoteSeat) {
    RoomsConfig::RemoteSearch search{c.version, c.userId, expected, maxPlayers, createName,
                                     create != req.end() ? *create : json()};
    if (auto seat = config_.remoteSeat(search))
      return replyOk(id, req, {{"host", seat->host}, {"ticket", seat->ticket}, {"room", {{"name", seat->room}}}});
  }
  // Join or create in one step: two players who search at the same moment meet, as the
  // second finds the room the first just made.
  if (create != req.end()) {
    json createReq = *create;
    if (!createName.empty()) createReq["name"] = createName;
    createReq["op"] = "joinRandom";
    if (auto rid = req.find("rid"); rid != req.end()) createReq["rid"] = *rid;
    else createReq.erase("rid");
    return opCreateRoom(id, c, createReq);
  }
  replyError(id, req, "NoMatchFound", "no open room matches");
}

void RoomsCore::opCreateRoom(ConnId id, Conn& c, const json& req) {
  if (!c.room.empty()) return replyError(id, req, "AlreadyInRoom", "leave the current room first");
  std::string name;
  if (auto n = req.find("name"); n != req.end() && !n->is_null()) {
    if (auto f = checkText(*n, "name", config_.maxNameLength, true)) return replyError(id, req, f->code, f->message);
    name = n->get<std::string>();
  }
  Room room;
  room.maxPlayers = config_.maxPlayersPerRoom;
  if (auto o = req.find("options"); o != req.end()) {
    if (!o->is_object()) return replyError(id, req, "BadRequest", "options must be an object");
    if (auto m = o->find("maxPlayers"); m != o->end()) {
      if (!isInt(*m) || m->get<int64_t>() < 0 || m->get<int64_t>() > config_.maxPlayersPerRoom)
        return replyError(id, req, "BadRequest",
                          "maxPlayers must be a whole number from 0 to " + std::to_string(config_.maxPlayersPerRoom));
      if (m->get<int64_t>() > 0) room.maxPlayers = m->get<int>();
    }
    for (auto [key, flag] : {std::pair{"isOpen", &room.isOpen}, std::pair{"isVisible", &room.isVisible}}) {
      auto f = o->find(key);
      if (f == o->end()) continue;
      if (!f->is_boolean()) return replyError(id, req, "BadRequest", std::string(key) + " must be true or false");
      *flag = f->get<bool>();
    }
    if (auto p = o->find("props"); p != o->end()) {
      if (auto f = checkProps(*p, "props")) return replyError(id, req, f->code, f->message);
      room.props = *p;
    }
    if (auto l = o->find("lobbyProps"); l != o->end()) {
      if (!l->is_array()) return replyError(id, req, "BadRequest", "lobbyProps must be an array of keys");
      if (l->size() > config_.maxProperties)
        return replyError(id, req, "TooLarge", "lobbyProps has more than " + std::to_string(config_.maxProperties) + " keys");
      for (auto& k : *l) {
        if (auto f = checkText(k, "a lobbyProps key", config_.maxPropertyKeyLength, false))
          return replyError(id, req, f->code, f->message);
        auto key = k.get<std::string>();
        if (std::find(room.lobbyProps.begin(), room.lobbyProps.end(), key) == room.lobbyProps.end())
          room.lobbyProps.push_back(key);
      }
    }
  }
  // What the lobby lists of the room goes to every lobby member with every list.
  json listed = json::object();
  for (auto& k : room.lobbyProps)
    if (room.props.contains(k)) listed[k] = room.props.at(k);
  if (packedSize(listed) > config_.maxListedPropertiesBytes)
    return replyError(id, req, "TooLarge",
                      "the lobby-listed properties are larger than " + std::to_string(config_.maxListedPropertiesBytes) + " bytes");
  if (!withinLimits(id, c, req, createsByAccount_, createsByAddress_, "rooms created")) return;
  // The room belongs to this lane; its name, and the cap, are everyone's.
  std::optional<Failure> refused;
  {
    std::lock_guard lock(mu_);
    if (draining_) {
      refused = Failure{"ServerFull", "this node is stopping: it makes no new rooms"};
    } else if (directory_.size() >= config_.maxRooms) {
      refused = Failure{"ServerFull", "this host holds no more rooms"};
    } else if (name.empty()) {
      do name = config_.newRoomName ? config_.newRoomName() : RandomHex(16);
      while (name.empty() || directory_.count(name));
    } else if (directory_.count(name)) {
      refused = Failure{"NameTaken", "a room of that name exists"};
    }
    if (!refused) {
      room.seq = nextSeq_++;
      Listing& d = directory_[name];
      d.lane = laneHere();
      d.version = c.version;
      d.seq = room.seq;
      d.maxPlayers = room.maxPlayers;
      d.players = 1;  // its creator, entering below
      d.isOpen = room.isOpen;
      d.isVisible = room.isVisible;
      d.listed = std::move(listed);
    }
  }
  if (refused) return replyError(id, req, refused->code, refused->message);
  room.name = name;
  room.version = c.version;
  // The referee may set what the creator may not choose, before anyone sees the room.
  if (config_.referees) room.referee = config_.referees->make(name, room.props, room.maxPlayers);
  Room& stored = here().rooms.emplace(name, std::move(room)).first->second;
  enterRoom(id, c, stored, req);
}

const std::string* RoomsCore::roomNamed(ConnId id, const Conn& c, const json& req, const char* field) {
  if (!c.room.empty()) return replyError(id, req, "AlreadyInRoom", "leave the current room first"), nullptr;
  auto n = req.find(field);
  if (n == req.end()) return replyError(id, req, "BadRequest", std::string(field) + " is missing"), nullptr;
  if (auto f = checkText(*n, field, config_.maxNameLength, false)) return replyError(id, req, f->code, f->message), nullptr;
  if (!withinLimits(id, c, req, joinsByAccount_, joinsByAddress_, "joins by name")) return nullptr;
  return &n->get_ref<const std::string&>();
}

void RoomsCore::opJoinRoom(ConnId id, Conn& c, const json& req) {
  if (const std::string* name = roomNamed(id, c, req, "name")) joinNamed(id, c, *name, req, 0);
}

// The room's lane decides: the directory only says where it is.
void RoomsCore::joinNamed(ConnId id, Conn& c, const std::string& name, const json& req, int hops) {
  auto& rooms = here().rooms;
  auto it = rooms.find(name);
  if (it == rooms.end()) {
    std::optional<size_t> lane;
    {
      std::lock_guard lock(mu_);
      if (auto d = directory_.find(name); d != directory_.end() && d->second.version == c.version) lane = d->second.lane;
    }
    if (!lane && config_.remoteNamed)
      if (auto seat = config_.remoteNamed(name, c.version, c.userId))
        return replyOk(id, req, {{"host", seat->host}, {"ticket", seat->ticket}, {"room", {{"name", seat->room}}}});
    if (!lane || *lane == laneHere() || hops >= kMaxHops) return replyError(id, req, "NotFound", "no room of that name");
    return handOff(id, *lane, [this, id, name, req, hops](Conn& moved) { joinNamed(id, moved, name, req, hops + 1); });
  }
  Room& r = it->second;
  if (r.version != c.version) return replyError(id, req, "NotFound", "no room of that name");
  if (!r.isOpen) return replyError(id, req, "Closed", "the room is closed");
  int held = 0;
  if (config_.heldSeats) {
    // A ticket claims its seat first, so that the seats still held are the others'.
    if (auto t = req.find("ticket"); t != req.end() && t->is_string() && t->get_ref<const std::string&>().size() <= 64 &&
                                     config_.claimSeat)
      config_.claimSeat(t->get<std::string>(), name, r.isVisible, c.userId);
    held = config_.heldSeats(name, r.isVisible);
  }
  if (int(r.members.size()) + held >= r.maxPlayers) return replyError(id, req, "Full", "the room is full");
  enterRoom(id, c, r, req);
}

void RoomsCore::opLeaveRoom(ConnId id, Conn& c, const json& req) {
  if (c.room.empty()) return replyError(id, req, "NotInRoom", "not in a room");
  leaveRoom(id, c);
  replyOk(id, req);
  // Turned off only after the reply, so that no list push reaches the client before the answer to
  // its leave.
  setListenerInRoom(id, false);
  if (c.inLobby) sendRoomList(id, c.version);
}

void RoomsCore::opSetRoomFlags(ConnId id, Conn& c, const json& req) {
  if (c.room.empty()) return replyError(id, req, "NotInRoom", "not in a room");
  // Empty means the flag was not given and stays as it is. Both are read before either is applied,
  // so a bad second value does not leave the first one changed.
  std::optional<bool> open, visible;
  for (auto [key, slot] : {std::pair{"isOpen", &open}, std::pair{"isVisible", &visible}}) {
    auto f = req.find(key);
    if (f == req.end()) continue;
    if (!f->is_boolean()) return replyError(id, req, "BadRequest", std::string(key) + " must be true or false");
    *slot = f->get<bool>();
  }
  if (!open && !visible) return replyError(id, req, "BadRequest", "give isOpen or isVisible");
  Room& r = here().rooms.at(c.room);
  // Giving the values the room already has brings a reply but no pushes and no new lobby list.
  bool changed = (open && *open != r.isOpen) || (visible && *visible != r.isVisible);
  if (open) r.isOpen = *open;
  if (visible) r.isVisible = *visible;
  if (changed) {
    {
      std::lock_guard lock(mu_);
      Listing& d = directory_.at(r.name);
      d.isOpen = r.isOpen;
      d.isVisible = r.isVisible;
    }
    // Sent without an exception, so the member who changed the flags gets this push as well, ahead
    // of its reply.
    pushToRoom(r, {{"push", "roomUpdate"}, {"isOpen", r.isOpen}, {"isVisible", r.isVisible}});
    lobbyChanged(r.version);
  }
  replyOk(id, req);
}

void RoomsCore::opRaiseEvent(ConnId id, Conn& c, const json& req) {
  if (c.room.empty()) return replyError(id, req, "NotInRoom", "not in a room");
  auto code = req.find("code");
  if (code == req.end() || !isInt(*code) || code->get<int64_t>() < 0 || code->get<int64_t>() > 255)
    return replyError(id, req, "BadRequest", "code must be a whole number from 0 to 255");
  json content;
  if (auto ct = req.find("content"); ct != req.end()) {
    if (!JsonDepthWithin(*ct, config_.maxValueDepth))
      return replyError(id, req, "TooLarge", "content nests deeper than " + std::to_string(config_.maxValueDepth) + " levels");
    content = *ct;
  }
  if (packedSize(content) > config_.maxEventBytes)
    return replyError(id, req, "TooLarge", "content is larger than " + std::to_string(config_.maxEventBytes) + " bytes");
  if (auto rel = req.find("reliable"); rel != req.end() && !rel->is_boolean())
    return replyError(id, req, "BadRequest", "reliable must be true or false");
  Room& room = here().rooms.at(c.room);
  if (room.referee) {
    auto verdict = room.referee->onEvent(refereeView(room), c.actor, int(code->get<int64_t>()), content, steadyNow());
    deliver(room, verdict.deliver, id);
    if (verdict.refused) {
      refereeRefusals_.fetch_add(1, std::memory_order_relaxed);
      return replyError(id, req, verdict.error, verdict.message, {{"code", *code}});
    }
    return replyOk(id, req);
  }
  // The sender is stamped here, whatever the request says.
  pushToRoom(room, {{"push", "event"}, {"code", *code}, {"content", content}, {"sender", c.actor}}, id);
  replyOk(id, req);
}

// --- membership

void RoomsCore::enterRoom(ConnId id, Conn& c, Room& room, const json& req) {
  Member m{id, room.nextActor++, c.userId, c.nickname};
  room.members.push_back(m);
  if (room.referee) room.refereeMembers.push_back({m.actor, c.userId});
  if (room.master == 0) room.master = m.actor;
  c.room = room.name;
  c.actor = m.actor;
  {
    std::lock_guard lock(mu_);
    directory_.at(room.name).players = int(room.members.size());
    if (auto l = listeners_.find(id); l != listeners_.end()) l->second.inRoom = true;
    if (room.referee) refereedRoomOf_[id] = room.name;
  }
  pushToRoom(room, {{"push", "memberJoined"}, {"member", memberJson(m)}}, id);
  // "host" is the address of the host that holds the room; empty means this one.
  replyOk(id, req, {{"host", ""}, {"actor", m.actor}, {"room", snapshot(room)}});
  lobbyChanged(room.version);
}

void RoomsCore::leaveRoom(ConnId id, Conn& c) {
  auto& rooms = here().rooms;
  auto it = rooms.find(c.room);
  c.room.clear();
  int actor = std::exchange(c.actor, 0);
  {
    std::lock_guard lock(mu_);
    refereedRoomOf_.erase(id);
  }
  if (it != rooms.end()) removeMember(it, actor, id);
}

void RoomsCore::removeMember(std::map<std::string, Room>::iterator it, int actor, std::optional<ConnId> leaver) {
  auto& rooms = here().rooms;
  Room& r = it->second;
  auto gone = std::find_if(r.members.begin(), r.members.end(), [actor](const Member& m) { return m.actor == actor; });
  if (gone == r.members.end()) return;
  json left = memberJson(*gone);
  r.members.erase(gone);
  std::erase_if(r.refereeMembers, [actor](const RoomReferee::Member& m) { return m.actor == actor; });
  std::string version = r.version;
  {
    std::lock_guard lock(mu_);
    if (r.members.empty()) directory_.erase(r.name);
    else directory_.at(r.name).players = int(r.members.size());
  }
  if (r.members.empty()) {
    if (r.referee) r.referee->onClosed(steadyNow(), false);
    rooms.erase(it);
  } else {
    pushToRoom(r, {{"push", "memberLeft"}, {"member", left}});
    if (r.master == actor) {
      // The longest-standing member takes over.
      r.master = r.members.front().actor;
      pushToRoom(r, {{"push", "masterChanged"}, {"actor", r.master}});
    }
    if (r.referee) {
      deliver(r, r.referee->onLeave(refereeView(r), actor, steadyNow()), std::nullopt);
    }
  }
  lobbyChanged(version, leaver);  // the leaver gets its list after the reply to its leave
}

// --- rejoining a match

bool RoomsCore::restoreRoom(const json& saved) {
  if (!config_.referees || config_.rejoinGraceSeconds <= 0) return false;
  RefereeFactory::RestoredRoom r;
  auto referee = config_.referees->restore(saved, r, steadyNow());
  if (!referee || checkText(json(r.name), "name", config_.maxNameLength, false) || r.maxPlayers < 1 ||
      r.maxPlayers > config_.maxPlayersPerRoom || int(r.members.size()) > r.maxPlayers)
    return false;
  Room room;
  room.name = r.name;
  room.version = r.version;
  room.maxPlayers = r.maxPlayers;
  room.isOpen = false;  // its match is in play: nobody else comes in
  room.props = r.props;
  room.master = r.master;
  for (auto& m : r.members) {
    room.members.push_back({0, m.actor, m.userId, m.userId, true, 0});
    room.nextActor = std::max(room.nextActor, m.actor + 1);
  }
  room.refereeMembers = r.members;
  room.referee = std::move(referee);
  std::lock_guard lock(mu_);
  for (auto& other : restored_)
    if (other.name == room.name) return false;
  restored_.push_back(std::move(room));
  return true;
}

void RoomsCore::installRestored() {
  std::vector<Room> rooms;
  const double t = steadyNow();
  {
    std::lock_guard lock(mu_);
    rooms = std::exchange(restored_, {});
    for (auto it = rooms.begin(); it != rooms.end();) {
      if (directory_.count(it->name) || directory_.size() >= config_.maxRooms) {
        it = rooms.erase(it);  // its referee, destroyed, gives the bids back or keeps them for later
        continue;
      }
      it->seq = nextSeq_++;
      Listing& d = directory_[it->name];
      d.lane = laneHere();
      d.version = it->version;
      d.seq = it->seq;
      d.maxPlayers = it->maxPlayers;
      d.players = int(it->members.size());
      d.isOpen = false;
      d.isVisible = it->isVisible;
      for (auto& m : it->members) {
        m.awayUntil = t + config_.rejoinGraceSeconds;
        away_[m.userId] = {it->name, m.awayUntil};
      }
      ++it;
    }
  }
  for (auto& room : rooms) {
    awayTotal_.fetch_add(room.members.size(), std::memory_order_relaxed);
    std::string version = room.version;
    here().rooms.emplace(room.name, std::move(room));
    lobbyChanged(version);
  }
}

size_t RoomsCore::awaySeats() const {
  std::lock_guard lock(mu_);
  return away_.size();
}

bool RoomsCore::goAway(ConnId id, Conn& c) {
  if (config_.rejoinGraceSeconds <= 0 || c.room.empty()) return false;
  auto& rooms = here().rooms;
  auto it = rooms.find(c.room);
  if (it == rooms.end()) return false;
  Room& r = it->second;
  auto m = std::find_if(r.members.begin(), r.members.end(), [id](const Member& mm) { return mm.conn == id; });
  if (m == r.members.end() || !r.referee || !r.referee->holdsSeat(refereeView(r), m->actor)) return false;
  const double t = steadyNow();
  m->conn = 0;
  m->away = true;
  m->awayUntil = t + config_.rejoinGraceSeconds;
  // One away seat an account: an older one (the account dropped from another match it had
  // left behind) leaves now.
  std::optional<std::pair<std::string, size_t>> older;
  {
    std::lock_guard lock(mu_);
    refereedRoomOf_.erase(id);
    if (auto l = listeners_.find(id); l != listeners_.end()) l->second.inRoom = false;
    AwaySeat& seat = away_[c.userId];
    if (!seat.room.empty() && seat.room != r.name)
      if (auto d = directory_.find(seat.room); d != directory_.end()) older = {{seat.room, d->second.lane}};
    seat = {r.name, m->awayUntil};
  }
  awayTotal_.fetch_add(1, std::memory_order_relaxed);
  const int actor = std::exchange(c.actor, 0);
  c.room.clear();
  deliver(r, r.referee->onAway(refereeView(r), actor, config_.rejoinGraceSeconds, t), std::nullopt);
  if (older) {
    if (!lanes_ || older->second == laneHere()) expireAwayOf(older->first, c.userId);
    else lanes_->post(older->second, [this, older, user = c.userId] { expireAwayOf(older->first, user); });
  }
  return true;
}

void RoomsCore::opRejoinMatch(ConnId id, Conn& c, const json& req) {
  const std::string* named = roomNamed(id, c, req, "room");
  if (!named) return;
  const std::string name = *named;
  // Only the account's own away seat: anything else is NoMatch, whoever's room it names.
  std::optional<size_t> lane;
  {
    std::lock_guard lock(mu_);
    if (auto a = away_.find(c.userId); a != away_.end() && a->second.room == name)
      if (auto d = directory_.find(name); d != directory_.end()) lane = d->second.lane;
  }
  if (!lane) return replyError(id, req, "NoMatch", "no seat of this account waits in that room");
  if (lanes_ && *lane != laneHere())
    return handOff(id, *lane, [this, id, name, req](Conn& moved) { rejoinHere(id, moved, name, req); });
  rejoinHere(id, c, name, req);
}

void RoomsCore::rejoinHere(ConnId id, Conn& c, const std::string& name, const json& req) {
  auto it = here().rooms.find(name);
  const double t = steadyNow();
  Member* m = nullptr;
  if (it != here().rooms.end() && it->second.version == c.version)
    for (auto& mm : it->second.members)
      if (mm.away && mm.userId == c.userId && t < mm.awayUntil) m = &mm;
  if (!m || !it->second.referee->holdsSeat(refereeView(it->second), m->actor))
    return replyError(id, req, "NoMatch", "no seat of this account waits in that room");
  Room& r = it->second;
  m->conn = id;
  m->away = false;
  m->nickname = c.nickname;
  c.room = r.name;
  c.actor = m->actor;
  {
    std::lock_guard lock(mu_);
    if (auto a = away_.find(c.userId); a != away_.end() && a->second.room == r.name) away_.erase(a);
    refereedRoomOf_[id] = r.name;
    if (auto l = listeners_.find(id); l != listeners_.end()) l->second.inRoom = true;
  }
  rejoins_.fetch_add(1, std::memory_order_relaxed);
  replyOk(id, req, {{"host", ""}, {"actor", m->actor}, {"room", snapshot(r)}});
  deliver(r, r.referee->onBack(refereeView(r), c.actor, t), id);
}

void RoomsCore::expireAway(double now) {
  auto& rooms = here().rooms;
  std::vector<std::pair<std::string, int>> due;
  for (auto& [name, r] : rooms)
    for (auto& m : r.members)
      if (m.away && (now >= m.awayUntil || !r.referee || !r.referee->holdsSeat(refereeView(r), m.actor)))
        due.push_back({name, m.actor});
  for (auto& [name, actor] : due) {
    auto it = rooms.find(name);
    if (it == rooms.end()) continue;
    auto m = std::find_if(it->second.members.begin(), it->second.members.end(),
                          [actor = actor](const Member& mm) { return mm.actor == actor && mm.away; });
    if (m == it->second.members.end()) continue;
    {
      std::lock_guard lock(mu_);
      if (auto a = away_.find(m->userId); a != away_.end() && a->second.room == name) away_.erase(a);
    }
    gracesExpired_.fetch_add(1, std::memory_order_relaxed);
    removeMember(it, actor, std::nullopt);
  }
}

void RoomsCore::expireAwayOf(const std::string& room, const std::string& userId) {
  auto& rooms = here().rooms;
  auto it = rooms.find(room);
  if (it == rooms.end()) return;
  for (auto& m : it->second.members)
    if (m.away && m.userId == userId) {
      gracesExpired_.fetch_add(1, std::memory_order_relaxed);
      return removeMember(it, m.actor, std::nullopt);
    }
}

// --- views

std::optional<json> RoomsCore::roomSnapshot(const std::string& name) const {
  for (auto& lane : lanesHeld_)
    if (auto it = lane.rooms.find(name); it != lane.rooms.end()) return snapshot(it->second);
  return std::nullopt;
}

std::vector<RoomsCore::ListedRoom> RoomsCore::listedRooms() const {
  std::lock_guard lock(mu_);
  std::vector<std::pair<uint64_t, ListedRoom>> rooms;
  for (auto& [name, d] : directory_) rooms.push_back({d.seq, {name, d.version, d.players, d.maxPlayers, d.isOpen, d.isVisible, d.listed}});
  std::sort(rooms.begin(), rooms.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<ListedRoom> out;
  for (auto& r : rooms) out.push_back(std::move(r.second));
  return out;
}

json RoomsCore::stateDump() const {
  json conns = json::object();
  std::map<ConnId, const Conn*> ordered;
  for (auto& lane : lanesHeld_)
    for (auto& [id, c] : lane.conns) ordered[id] = &c;
  for (auto& [id, c] : ordered)
    conns[std::to_string(id)] = {{"authenticated", c->authenticated}, {"userId", c->userId}, {"nickname", c->nickname},
                                 {"version", c->version},             {"inLobby", c->inLobby}, {"room", c->room},
                                 {"actor", c->actor}};
  json rooms = json::object();
  for (auto& lane : lanesHeld_)
    for (auto& [name, r] : lane.rooms) {
      json s = snapshot(r);
      s["version"] = r.version;
      s["nextActor"] = r.nextActor;
      rooms[name] = s;
    }
  return {{"conns", conns}, {"rooms", rooms}};
}

}  // namespace srv
