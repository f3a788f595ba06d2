#include "server/referee/match_referee.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <optional>
#include <set>
#include <tuple>

#include "server/common/token.h"
#include "session/Fairness.h"
#include "session/MatchReplay.h"
#include "session/MatchSession.h"

namespace srv {

namespace {

using session::Code;
using session::Wire;

// What the room's properties say of its match: the public tables' key "m" (variant, kind and
// bid, as "ClassicTwoPlayer500"), or a private room's "md" (variant) and "pc" (bid).
struct MatchKind {
  model::Variant variant = model::Variant::Classic;
  std::string kind = "Private";
  int seats = 0;  // 0: as many as are in the room when the match begins (a private room)
  int64_t bid = 0;
};

MatchKind KindOf(const json& props) {
  MatchKind k;
  auto m = props.find("m");
  if (m != props.end() && m->is_string()) {
    std::string key = m->get<std::string>();
    static const std::pair<const char*, model::Variant> variants[] = {
        {"Classic", model::Variant::Classic}, {"Master", model::Variant::Master}, {"Quick", model::Variant::Quick}};
    for (auto& [name, v] : variants)
      if (key.rfind(name, 0) == 0) {
        k.variant = v;
        key = key.substr(std::string(name).size());
        break;
      }
    for (auto [name, seats] : {std::pair{"TwoPlayer", 2}, std::pair{"FourPlayer", 4}})
      if (key.rfind(name, 0) == 0) {
        k.kind = name;
        k.seats = seats;
        key = key.substr(std::string(name).size());
        break;
      }
    if (!key.empty() && key.size() <= 10 && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
      k.bid = std::stoll(key);
    return k;
  }
  if (auto md = props.find("md"); md != props.end() && md->is_number_integer()) {
    auto v = md->get<int64_t>();
    if (v == 1) k.variant = model::Variant::Master;
    if (v == 2) k.variant = model::Variant::Quick;
  }
  if (auto pc = props.find("pc"); pc != props.end() && pc->is_number_integer())
    k.bid = std::clamp<int64_t>(pc->get<int64_t>(), 0, INT32_MAX);
  return k;
}

session::Payload ToPayload(const json& content) {
  if (content.is_null()) return std::monostate{};
  if (content.is_number_integer()) {
    if (content.is_number_unsigned() && content.get<uint64_t>() > uint64_t(INT64_MAX)) return session::Unreadable{};
    return content.get<int64_t>();
  }
  if (content.is_string()) return content.get<std::string>();
  return session::Unreadable{};
}

std::string SystemRandom(size_t bytes) {
  std::string hex = RandomHex(bytes);
  return *session::fair::FromHex(hex);
}

bool TurnStarted(const model::Events& events) {
  return std::any_of(events.begin(), events.end(), [](const model::Event& e) { return e.kind == model::EventKind::TurnPasses; });
}

class MatchReferee : public RoomReferee {
 public:
  MatchReferee(std::shared_ptr<const RefereeSettings> settings, std::shared_ptr<RefereeCounters> counters,
               std::string room, MatchKind kind, int firstSeat)
      : settings_(std::move(settings)), s_(*settings_), counters_(std::move(counters)), room_(std::move(room)), kind_(kind), firstSeat_(firstSeat) {}

  ~MatchReferee() override { close(true); }

  // A match kept by `saveInPlay`, taken up again; null when it cannot be.
  static std::unique_ptr<MatchReferee> Restore(std::shared_ptr<const RefereeSettings> settings,
                                               std::shared_ptr<RefereeCounters> counters, const json& saved,
                                               RefereeFactory::RestoredRoom& room, double now);

  Verdict onEvent(const RoomView& room, int actor, int code, const json& content, double now) override;
  std::vector<Out> onLeave(const RoomView& room, int actor, double now) override;
  std::vector<Out> onTime(const RoomView& room, double now) override;
  void onClosed(double, bool serviceStops) override { close(serviceStops); }
  bool holdsSeat(const RoomView& room, int actor) const override;
  std::vector<Out> onAway(const RoomView& room, int actor, double graceSeconds, double now) override;
  std::vector<Out> onBack(const RoomView& room, int actor, double now) override;

 private:
  enum class Stage { Open, Begun, Playing, Over, Cancelled };

  struct Seat {
    std::string id;
    bool bot = false;
    int actor = 0;
    bool ready = false;
    bool left = false;
    bool away = false;  // its connection dropped: the seat waits for it to come back
  };

  // Saves the match in play (see RefereeSettings::saveEverySeconds) when an entry point returns.
  struct SaveAfter {
    MatchReferee& referee;
    const RoomView& room;
    double now;
    ~SaveAfter() { referee.saveInPlay(room, now); }
  };

  Verdict refuse(const std::string& why) {
    if (getenv("REFDEBUG")) fprintf(stderr, "REFUSED %s\n", why.c_str());
    counters_->refused.fetch_add(1, std::memory_order_relaxed);
    return {true, "Refused", why, {}};
  }
  static Verdict relayToOthers(int actor, int code, const json& content) { return {false, {}, {}, {{code, content, actor, false}}}; }

  int seatOfActor(int actor) const {
    for (size_t i = 0; i < seats_.size(); ++i)
      if (!seats_[i].bot && seats_[i].actor == actor && !seats_[i].left) return int(i);
    return -1;
  }
  const std::string* userOf(const RoomView& room, int actor) const {
    for (auto& m : room.members)
      if (m.actor == actor) return &m.userId;
    return nullptr;
  }

  Verdict decideEvent(const RoomView& room, int actor, int code, const json& content, double now);
  Verdict onReady(const RoomView& room, int actor, int code, const json& content, double now);
  Verdict onClientSeed(const RoomView& room, int actor, const json& content);
  Verdict onMatchEvent(int actor, int code, const json& content, double now);
  Verdict onTurnEnd(int actor, int seat, int code, const json& content, double now);
  Verdict onRoll(int actor, int seat, double now);
  // A member's event through the session: applied, or why not. Nothing of it waits.
  std::optional<std::string> decide(int code, const session::Payload& payload, int actor, session::Show* shown);

  void begin(const RoomView& room);
  std::vector<Out> startIfReady(double now);
  // After anything that changed the model: the match's end, the turn's clock, the bots.
  void afterChange(const model::Events& events, double now, std::vector<Out>& out);
  void playBots(double now, std::vector<Out>& out);
  int drawRoll(int seat);
  bool takeStakes(std::vector<Out>& out);
  void step(session::MatchStep::Kind kind, int seat, int value = 0) { steps_.push_back({kind, seat, value}); }
  void noteEvent(int seat, int code, const json& content);
  void finish(std::vector<Out>& out);
  void close(bool stopping);
  json record() const;
  // Everything needed to take the match up again after the node stopped (the seed too), saved
  // once a turn: when the seat whose turn it is, or the turn end awaited, changed.
  json state() const;
  void saveInPlay(const RoomView& room, double now);
  void abandon();  // no count, bids back
  json roomSaved_;  // the room as the last save saw it
  bool restoreFrom(const json& saved, double now);
  // The match so far, for a member who comes back into it: the record without the seed.
  json snapshot(double now) const;
  // The turn end the seat's device owes, said by the referee (its device stopped answering).
  void sayTurnEnd(int seat, double now, std::vector<Out>& out);
  std::string matchId() const {
    return (s_.node.empty() ? std::string() : s_.node + "/") + room_ + ":" + commitment_.substr(0, 16);
  }
  std::vector<std::string> humans(bool presentOnly) const {
    std::vector<std::string> out;
    for (auto& seat : seats_)
      if (!seat.bot && (!presentOnly || !seat.left)) out.push_back(seat.id);
    return out;
  }
  int64_t wallNow() const {
    if (s_.clock) return s_.clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  }

  std::shared_ptr<const RefereeSettings> settings_;
  const RefereeSettings& s_;
  std::shared_ptr<RefereeCounters> counters_;
  std::string room_;
  MatchKind kind_;
  int firstSeat_;

  Stage stage_ = Stage::Open;
  std::vector<Seat> seats_;
  std::unique_ptr<session::MatchSession> session_;
  std::string serverSeed_, commitment_;
  std::map<std::string, std::string> clientSeeds_;  // by account, until the first roll
  std::string joinedSeeds_;
  bool seedsFixed_ = false;
  uint64_t rolls_ = 0;
  bool bidsTaken_ = false;
  bool stakesAsked_ = false;
  // The person whose turn the model passed (with its move or roll) and whose device has not
  // said so yet: the room's next turn is shown on the devices only after that turn end.
  int awaiting_ = -1;
  double turnStart_ = 0;
  std::vector<session::MatchStep> steps_;
  json rollLog_ = json::array();
  json eventLog_ = json::array();
  std::vector<std::string> leavers_;
  int64_t began_ = 0;
  // Taken up again after its node stopped: until someone comes back it ends without counting.
  bool restored_ = false, anyBack_ = false;
  std::tuple<int, int, bool> savedTurn_{-2, -2, false};  // current seat, awaited turn end, bids at the last save
  std::optional<double> savedAt_;                         // when the last save was made
};

// --- members' events

RoomReferee::Verdict MatchReferee::onEvent(const RoomView& room, int actor, int code, const json& content, double now) {
  Verdict v = decideEvent(room, actor, code, content, now);
  saveInPlay(room, now);
  return v;
}

RoomReferee::Verdict MatchReferee::decideEvent(const RoomView& room, int actor, int code, const json& content, double now) {
  switch (code) {
    case Wire(Code::ReadyToPlay): return onReady(room, actor, code, content, now);
    case Wire(Code::ClientSeed): return onClientSeed(room, actor, content);
    case Wire(Code::DiceCommitment):
    case Wire(Code::DiceSeedReveal):
    case Wire(Code::MatchCancelled):
    case kSeatAway:
    case kMatchSnapshot:
    case kSeatBack: return refuse("only the referee sends code " + std::to_string(code));
    case Wire(Code::DiceRoll):
    case Wire(Code::PawnMove):
    case Wire(Code::PawnRemove):
    case Wire(Code::NextPlayerTurn):
    case Wire(Code::FinishedGame): return onMatchEvent(actor, code, content, now);
    case Wire(Code::SendChatMessage):
    case Wire(Code::SendChatEmojiMessage):
    case Wire(Code::AddFriend): {
      if (session_) {
        if (auto why = decide(uint8_t(code), ToPayload(content), actor, nullptr)) return refuse(*why);
        return relayToOthers(actor, code, content);
      }
      // Before the match: the name in it must be the sender's own.
      auto d = session::Decode(uint8_t(code), ToPayload(content));
      if (!d.event) return refuse(d.error);
      const std::string* user = userOf(room, actor);
      std::string named;
      if (auto* c = std::get_if<session::Chat>(&*d.event)) named = c->nickname;
      if (auto* e = std::get_if<session::Emoji>(&*d.event)) named = e->nickname;
      if (auto* f = std::get_if<session::FriendRequest>(&*d.event)) named = f->nickname;
      if (!user || named != *user) return refuse("the nickname is not the sender's");
      return relayToOthers(actor, code, content);
    }
    default:
      // The starts and whatever else the menu's room traffic is: before the match only.
      if (stage_ != Stage::Open) return refuse("code " + std::to_string(code) + " is no event of a match in play");
      return relayToOthers(actor, code, content);
  }
}

RoomReferee::Verdict MatchReferee::onReady(const RoomView& room, int actor, int code, const json& content, double now) {
  if (content != json(0)) return refuse("ReadyToPlay carries 0");
  // The seats are the members once nobody else can come: the room is closed or full.
  if (stage_ == Stage::Open && room.isOpen && (kind_.seats == 0 || int(room.members.size()) < kind_.seats))
    return refuse("the room is still open: its seats are not known yet");
  if (stage_ == Stage::Open) begin(room);
  if (stage_ == Stage::Open) return refuse("the room has no match to be ready for");
  int seat = seatOfActor(actor);
  if (seat < 0) return refuse("the sender has no seat in the match");
  if (seats_[size_t(seat)].ready || stage_ != Stage::Begun) return refuse("the member said it is ready already");
  seats_[size_t(seat)].ready = true;
  Verdict v = relayToOthers(actor, code, content);
  for (auto& o : startIfReady(now)) v.deliver.push_back(std::move(o));
  return v;
}

RoomReferee::Verdict MatchReferee::onClientSeed(const RoomView& room, int actor, const json& content) {
  if (seedsFixed_) return refuse("the dice's seeds are fixed once the first roll is drawn");
  if (!content.is_string() || !session::fair::ValidClientSeed(content.get<std::string>()))
    return refuse("a client seed is up to 64 characters of 0-9, A-Z and a-z");
  const std::string* user = userOf(room, actor);
  if (!user) return refuse("not a member");
  if (clientSeeds_.count(*user)) return refuse("the member's seed came already");
  if (clientSeeds_.size() >= 16) return refuse("too many seeds");
  clientSeeds_[*user] = content.get<std::string>();
  return {};  // kept for the dice, relayed to nobody
}

RoomReferee::Verdict MatchReferee::onMatchEvent(int actor, int code, const json& content, double now) {
  if (!session_ || stage_ == Stage::Begun) return refuse("the match has not begun");
  if (stage_ == Stage::Cancelled) return refuse("the match was cancelled");
  auto decoded = session::Decode(uint8_t(code), ToPayload(content));
  if (!decoded.event) return refuse(decoded.error);
  const int seat = seatOfActor(actor);
  if (seat < 0) return refuse("the sender has no seat in the match");
  if (stage_ == Stage::Over) {
    // The devices still show the last finishes and turn ends of a decided match.
    if (code == Wire(Code::FinishedGame)) {
      if (auto why = decide(uint8_t(code), ToPayload(content), actor, nullptr)) return refuse(*why);
      noteEvent(seat, code, content);
      return relayToOthers(actor, code, content);
    }
    if (code == Wire(Code::NextPlayerTurn)) return relayToOthers(actor, code, content);
    return refuse("the match is over");
  }
  if (auto* end = std::get_if<session::TurnEnd>(&*decoded.event)) return onTurnEnd(actor, end->seat, code, content, now);
  if (awaiting_ >= 0 && code != Wire(Code::FinishedGame))
    return refuse("seat " + std::to_string(awaiting_) + "'s turn end has not come yet");
  if (auto* roll = std::get_if<session::Roll>(&*decoded.event)) {
    if (roll->seat != seat) return refuse("the roll names another seat than the sender's");
    return onRoll(actor, seat, now);
  }
  session::Show shown;
  if (auto why = decide(uint8_t(code), ToPayload(content), actor, &shown)) return refuse(*why);
  Verdict v = relayToOthers(actor, code, content);
  noteEvent(seat, code, content);
  if (auto* move = std::get_if<session::Move>(&shown.event)) step(session::MatchStep::Kind::Move, move->seat, move->pawn);
  if (auto* removal = std::get_if<session::Remove>(&shown.event))
    step(session::MatchStep::Kind::Remove, removal->seat, removal->pawn);
  if (shown.kind == session::Show::Kind::Walk || shown.kind == session::Show::Kind::Removal) {
    turnStart_ = now;
    if (seat == session_->model().current() || session_->model().over()) {
    } else if (!session_->isBot(seat)) {
      awaiting_ = seat;  // its device says when its turn ended (after the walk)
    }
  }
  afterChange(shown.events, now, v.deliver);
  return v;
}

RoomReferee::Verdict MatchReferee::onTurnEnd(int actor, int seat, int code, const json& content, double now) {
  const int from = seatOfActor(actor);
  if (seat != from) return refuse("the turn end names another seat than the sender's");
  if (seat == awaiting_) {
    // The turn the model passed already: now the devices show the next one.
    awaiting_ = -1;
    Verdict v = relayToOthers(actor, code, content);
    noteEvent(seat, code, content);
    turnStart_ = now;
    afterChange({}, now, v.deliver);
    return v;
  }
  if (awaiting_ >= 0) return refuse("seat " + std::to_string(awaiting_) + "'s turn end has not come yet");
  // The seat gives its turn up before its clock ran out here: what waiting would have given.
  session::Show shown;
  if (auto why = decide(uint8_t(code), ToPayload(content), actor, &shown)) return refuse(*why);
  if (shown.events.empty()) return refuse("it is not the seat's turn");
  step(session::MatchStep::Kind::EndTurn, seat);
  noteEvent(seat, code, content);
  Verdict v = relayToOthers(actor, code, content);
  turnStart_ = now;
  afterChange(shown.events, now, v.deliver);
  return v;
}

RoomReferee::Verdict MatchReferee::onRoll(int actor, int seat, double now) {
  const auto& m = session_->model();
  if (m.current() != seat) return refuse("it is seat " + std::to_string(m.current()) + "'s turn");
  if (m.phase() != model::Phase::AwaitRoll) return refuse("the seat owes a move");
  {
    std::vector<Out> cancelled;
    if (!takeStakes(cancelled)) {
      Verdict v = refuse("not every member can pay the bid");
      v.deliver = std::move(cancelled);
      return v;
    }
  }
  int value = drawRoll(seat);
  std::string payload = std::to_string(value) + ";" + std::to_string(seat);
  session::Show shown;
  if (auto why = decide(Wire(Code::DiceRoll), payload, actor, &shown)) return refuse(*why);
  ++rolls_;
  counters_->rolls.fetch_add(1, std::memory_order_relaxed);
  step(session::MatchStep::Kind::Roll, seat, value);
  noteEvent(seat, Wire(Code::DiceRoll), payload);
  // Everyone gets the drawn value, the roller too: its device shows what the referee drew.
  Verdict v{false, {}, {}, {{Wire(Code::DiceRoll), payload, actor, true}}};
  turnStart_ = now;
  if (m.current() != seat && !m.over()) awaiting_ = seat;  // the roll passed the turn (nothing to move)
  afterChange(shown.events, now, v.deliver);
  return v;
}

std::optional<std::string> MatchReferee::decide(int code, const session::Payload& payload, int actor, session::Show* shown) {
  auto first = session_->Receive(uint8_t(code), payload, actor);
  std::optional<std::string> why;
  if (first.outcome.verdict == session::Verdict::Refused) why = first.outcome.detail;
  if (first.outcome.verdict == session::Verdict::Applied && shown && !first.shows.empty()) *shown = first.shows.front();
  for (auto& d : session_->Pump()) {
    if (d.arrival != first.arrival) continue;
    if (d.outcome.verdict == session::Verdict::Refused) why = d.outcome.detail;
    else if (shown && !d.shows.empty()) *shown = d.shows.front();
  }
  for (auto& d : session_->DropWaiting())
    if (d.arrival == first.arrival) why = "it cannot come now";
  return why;
}

// --- the match's course

void MatchReferee::begin(const RoomView& room) {
  std::vector<const Member*> people;
  for (auto& m : room.members) people.push_back(&m);
  const int n = kind_.seats > 0 ? kind_.seats : int(people.size());
  if (n < 2 || n > 4 || int(people.size()) > n) return;
  // The order every device sorts its seats into: the IDs' bytes; bots after the people, named
  // by the slots they fill on the devices.
  for (auto* m : people) seats_.push_back({m->userId, false, m->actor});
  for (int b = 0; int(seats_.size()) < n; ++b) seats_.push_back({"_BOT" + std::to_string(int(people.size()) - 1 + b), true, 0});
  std::stable_sort(seats_.begin(), seats_.end(), [](const Seat& a, const Seat& b) { return a.id < b.id; });
  std::vector<session::SeatSetup> setup;
  for (auto& seat : seats_) setup.push_back({seat.id, seat.bot, seat.actor});
  int first = firstSeat_ >= 0 && firstSeat_ < n ? firstSeat_ : 0;
  session_ = std::make_unique<session::MatchSession>(kind_.variant, std::move(setup), first, -1);
  firstSeat_ = first;
  serverSeed_ = s_.randomBytes ? s_.randomBytes(32) : SystemRandom(32);
  commitment_ = session::fair::Commitment(serverSeed_);
  began_ = wallNow();
  stage_ = Stage::Begun;
  counters_->matchesBegun.fetch_add(1, std::memory_order_relaxed);
}

std::vector<RoomReferee::Out> MatchReferee::startIfReady(double now) {
  std::vector<Out> out;
  if (stage_ != Stage::Begun) return out;
  for (auto& seat : seats_)
    if (!seat.bot && !seat.left && !seat.ready) return out;
  // Everyone is ready: the commitment goes out before anything of the match.
  out.push_back({Wire(Code::DiceCommitment), commitment_, 0, true});
  stage_ = Stage::Playing;
  auto events = session_->Start();
  step(session::MatchStep::Kind::Start, -1);
  afterChange(events, now, out);
  return out;
}

void MatchReferee::afterChange(const model::Events& events, double now, std::vector<Out>& out) {
  const auto& m = session_->model();
  if (m.over()) return finish(out);
  // Every device opens locked home columns at each turn start when nobody can move.
  if (TurnStarted(events) && kind_.variant != model::Variant::Classic) {
    if (!session_->LiftHomeLocksIfStuck().empty()) step(session::MatchStep::Kind::LiftLocks, -1);
  }
  if (TurnStarted(events)) turnStart_ = now;
  playBots(now, out);
}

// The stakes go into escrow with the match's first roll (a match left before it costs nobody),
// all or none. False when a member cannot pay: the match is cancelled for everyone.
bool MatchReferee::takeStakes(std::vector<Out>& out) {
  if (stakesAsked_ || !s_.takeBids) return true;
  stakesAsked_ = true;
  auto taken = s_.takeBids({matchId(), kind_.kind, kind_.bid, humans(true)});
  bidsTaken_ = taken.taken;
  if (taken.taken || kind_.bid == 0) return true;  // a free table is played even unrecorded
  stage_ = Stage::Cancelled;
  std::string who;
  for (auto& a : taken.short_) who += (who.empty() ? "" : ",") + a;
  out.push_back({Wire(Code::MatchCancelled), "NotEnoughCoins:" + who, 0, true});
  if (s_.endInPlay) s_.endInPlay(matchId());
  return false;
}

int MatchReferee::drawRoll(int seat) {
  if (!seedsFixed_) {
    std::vector<std::string> seeds;
    for (auto& s : seats_)
      if (!s.bot) seeds.push_back(clientSeeds_.count(s.id) ? clientSeeds_.at(s.id) : std::string());
    joinedSeeds_ = session::fair::JoinClientSeeds(seeds);
    seedsFixed_ = true;
  }
  int value = session::fair::Roll(serverSeed_, room_, rolls_, joinedSeeds_);
  rollLog_.push_back({{"k", rolls_}, {"seat", seat}, {"value", value}});
  return value;
}

// Bots play at once here; every device plays their moves itself, so only their rolls go out.
void MatchReferee::playBots(double now, std::vector<Out>& out) {
  auto& s = *session_;
  const auto& m = s.model();
  // Bounded: bots alone end a match within a few thousand rolls.
  for (int guard = 0; guard < 10000 && awaiting_ < 0 && !m.over() && s.isBot(m.current()); ++guard) {
    const int bot = m.current();
    if (!takeStakes(out)) return;
    const int value = drawRoll(bot);
    auto rolled = s.Roll(bot, value);
    if (rolled.empty()) break;
    ++rolls_;
    counters_->rolls.fetch_add(1, std::memory_order_relaxed);
    step(session::MatchStep::Kind::Roll, bot, value);
    std::string payload = std::to_string(value) + ";" + std::to_string(bot);
    noteEvent(bot, Wire(Code::DiceRoll), payload);
    out.push_back({Wire(Code::DiceRoll), payload, 0, true});
    model::Events events = rolled;
    auto after = s.AfterRollOf(bot);
    if (after.next == session::AfterRoll::Next::MoveAlone || after.next == session::AfterRoll::Next::BotChooses) {
      events = s.Move(bot, after.pawn);
      if (events.empty()) break;
      step(session::MatchStep::Kind::Move, bot, after.pawn);
    }
    if (m.over()) return finish(out);
    if (TurnStarted(events)) {
      if (kind_.variant != model::Variant::Classic && !s.LiftHomeLocksIfStuck().empty())
        step(session::MatchStep::Kind::LiftLocks, -1);
      turnStart_ = now;
    }
  }
}

std::vector<RoomReferee::Out> MatchReferee::onLeave(const RoomView& room, int actor, double now) {
  SaveAfter save{*this, room, now};
  std::vector<Out> out;
  const int seat = seatOfActor(actor);
  if (seat < 0 || !session_) return out;
  // Taken up again after its node stopped, and nobody came back before this grace ended.
  if (restored_ && !anyBack_ && stage_ == Stage::Playing) {
    abandon();
    return out;
  }
  seats_[size_t(seat)].left = true;
  leavers_.push_back(seats_[size_t(seat)].id);
  if (stage_ == Stage::Begun) {
    step(session::MatchStep::Kind::Leave, seat);
    session_->Leave(seat);
    return startIfReady(now);
  }
  if (stage_ != Stage::Playing) return out;
  auto events = session_->Leave(seat);
  if (!events.empty()) step(session::MatchStep::Kind::Leave, seat);
  if (awaiting_ == seat) awaiting_ = -1;
  noteEvent(seat, 0, "left");
  afterChange(events, now, out);
  return out;
}

std::vector<RoomReferee::Out> MatchReferee::onTime(const RoomView& room, double now) {
  SaveAfter save{*this, room, now};
  std::vector<Out> out;
  if (stage_ != Stage::Playing) return out;
  const auto& m = session_->model();
  const int late = awaiting_ >= 0 ? awaiting_ : m.current();
  if (late < 0 || session_->isBot(late)) return out;
  // An away seat has no device whose later start the slack would wait for.
  const double allowed = s_.turnSeconds + (seats_[size_t(late)].away ? 0 : s_.slackSeconds);
  if (now < turnStart_ + allowed) return out;
  counters_->timeouts.fetch_add(1, std::memory_order_relaxed);
  if (awaiting_ >= 0) {
    sayTurnEnd(late, now, out);
    return out;
  }
  out.push_back({Wire(Code::NextPlayerTurn), late, 0, true});
  noteEvent(late, Wire(Code::NextPlayerTurn), late);
  turnStart_ = now;
  auto events = session_->TimeOut(late);
  step(session::MatchStep::Kind::TimeOut, late);
  afterChange(events, now, out);
  return out;
}

// The seat's device never said its turn ended: the referee says it for it.
void MatchReferee::sayTurnEnd(int seat, double now, std::vector<Out>& out) {
  out.push_back({Wire(Code::NextPlayerTurn), seat, 0, true});
  noteEvent(seat, Wire(Code::NextPlayerTurn), seat);
  turnStart_ = now;
  awaiting_ = -1;
  afterChange({}, now, out);
}

// --- rejoining

// A seat in a match in play (every seat said it is ready, the match is not over) that has not
// finished or left.
bool MatchReferee::holdsSeat(const RoomView&, int actor) const {
  if (stage_ != Stage::Playing) return false;
  const int seat = seatOfActor(actor);
  return seat >= 0 && session_->model().seat(seat).playing();
}

std::vector<RoomReferee::Out> MatchReferee::onAway(const RoomView& room, int actor, double graceSeconds, double now) {
  SaveAfter save{*this, room, now};
  std::vector<Out> out;
  if (!holdsSeat(room, actor)) return out;
  const int seat = seatOfActor(actor);
  seats_[size_t(seat)].away = true;
  out.push_back({kSeatAway, std::to_string(seat) + ";" + std::to_string(int64_t(std::ceil(graceSeconds))), 0, true});
  // A turn end its device still owed will not come now.
  if (awaiting_ == seat) sayTurnEnd(seat, now, out);
  return out;
}

std::vector<RoomReferee::Out> MatchReferee::onBack(const RoomView&, int actor, double now) {
  std::vector<Out> out;
  const int seat = seatOfActor(actor);
  if (seat < 0 || !session_) return out;
  seats_[size_t(seat)].away = false;
  anyBack_ = true;
  Out snap{kMatchSnapshot, snapshot(now), 0, false};
  snap.onlySender = true;
  out.push_back(std::move(snap));
  out.push_back({kSeatBack, std::to_string(seat), 0, false});
  return out;
}

json MatchReferee::snapshot(double now) const {
  json s = record();
  s.erase("server_seed");
  s.erase("ended");
  // The member number of each person's seat (0: a bot), so that a device can feed the events
  // to a session of its own,
  // and whether its device is away now (it shows "reconnecting..." there too).
  for (size_t i = 0; i < seats_.size(); ++i) {
    s["seats"][i]["actor"] = seats_[i].actor;
    s["seats"][i]["away"] = seats_[i].away;
  }
  s["turn_seconds_left"] = std::max(0.0, s_.turnSeconds - (now - turnStart_));
  // The seat whose turn the referee's model is at, to check a replay against.
  s["turn"] = session_->model().current();
  return s;
}

void MatchReferee::noteEvent(int seat, int code, const json& content) {
  if (eventLog_.size() < 20000) eventLog_.push_back({{"seat", seat}, {"code", code}, {"content", content}});
}

void MatchReferee::finish(std::vector<Out>& out) {
  if (stage_ == Stage::Over) return;
  stage_ = Stage::Over;
  counters_->matchesEnded.fetch_add(1, std::memory_order_relaxed);
  out.push_back({Wire(Code::DiceSeedReveal), session::fair::Hex(serverSeed_) + ";" + joinedSeeds_, 0, true});
  const auto& m = session_->model();
  if (bidsTaken_ && s_.settle) {
    MatchResult result{matchId(), kind_.kind, {}, leavers_, {}};
    result.botWon = !m.ranking().empty() && seats_[size_t(m.ranking().front())].bot;
    auto prizes = session::PrizesFor(int(seats_.size()), int(kind_.bid));
    for (int s : m.ranking()) {
      if (seats_[size_t(s)].bot) continue;
      result.places.push_back(seats_[size_t(s)].id);
      int place = m.seat(s).place;
      int64_t prize = place == 1 ? prizes.first : place == 2 ? prizes.second : 0;
      if (prize > 0) result.payouts.push_back({seats_[size_t(s)].id, prize});
    }
    s_.settle(result);
  }
  if (s_.endInPlay) s_.endInPlay(matchId());
  if (s_.saveRecord) s_.saveRecord(room_, matchId(), humans(false), record());
}

void MatchReferee::close(bool stopping) {
  if (stage_ != Stage::Playing) return;
  // A match that could not be finished here: the service stops (kept for the node's next start,
  // or its bids back), or everyone left (the places the match gave stand; the leavers' bids
  // stay with it), or nobody came back into a match taken up again (it does not count).
  if (stopping) {
    stage_ = Stage::Cancelled;
    if (s_.saveInPlay && !roomSaved_.is_null()) return s_.saveInPlay(room_, matchId(), state());
    if (bidsTaken_ && s_.refund) s_.refund(matchId());
    return;
  }
  if (restored_ && !anyBack_) return abandon();
  std::vector<Out> ignored;
  finish(ignored);
}

void MatchReferee::abandon() {
  stage_ = Stage::Cancelled;
  if (bidsTaken_ && s_.refund) s_.refund(matchId());
  if (s_.endInPlay) s_.endInPlay(matchId());
}

// --- a match in play kept, and taken up again

void MatchReferee::saveInPlay(const RoomView& room, double now) {
  if (!s_.saveInPlay || stage_ != Stage::Playing) return;
  const auto& m = session_->model();
  std::tuple<int, int, bool> turn{m.current(), awaiting_, bidsTaken_};
  if (turn == savedTurn_) return;
  // The bids taken are saved at once, so that a match taken up again knows to give them back.
  const bool bidsChanged = std::get<2>(turn) != std::get<2>(savedTurn_);
  if (savedAt_ && now < *savedAt_ + s_.saveEverySeconds && !bidsChanged) return;  // the clock's next call saves it
  savedAt_ = now;
  savedTurn_ = turn;
  json members = json::array();
  for (auto& mm : room.members) members.push_back({{"actor", mm.actor}, {"userId", mm.userId}});
  roomSaved_ = {{"name", room.name},       {"version", std::string(room.version)}, {"props", room.props},
                {"maxPlayers", room.maxPlayers}, {"master", room.master},        {"members", members}};
  s_.saveInPlay(room_, matchId(), state());
}

json MatchReferee::state() const {
  json s = record();
  s.erase("ended");
  json seatState = json::array();
  for (auto& seat : seats_) seatState.push_back({{"actor", seat.actor}, {"ready", seat.ready}, {"left", seat.left}});
  s["saved_room"] = roomSaved_;
  s["seat_state"] = seatState;
  s["kind_seats"] = kind_.seats;
  s["seeds_fixed"] = seedsFixed_;
  s["seed_list"] = clientSeeds_;
  s["roll_count"] = rolls_;
  s["bids_taken"] = bidsTaken_;
  s["stakes_asked"] = stakesAsked_;
  s["awaiting"] = awaiting_;
  return s;
}

// The state comes from this service's own database; it is still checked as it is read.
bool MatchReferee::restoreFrom(const json& saved, double now) {
  try {
    static const char* variants[] = {"Classic", "Master", "Quick"};
    const std::string variant = saved.at("variant");
    auto v = std::find(std::begin(variants), std::end(variants), variant);
    if (v == std::end(variants)) return false;
    kind_.variant = model::Variant(v - std::begin(variants));
    kind_.kind = saved.at("kind");
    kind_.seats = saved.at("kind_seats");
    kind_.bid = saved.at("bid");
    firstSeat_ = saved.at("first_seat");
    const json& seats = saved.at("seats");
    const json& seatState = saved.at("seat_state");
    if (seats.size() < 2 || seats.size() > 4 || seatState.size() != seats.size() || firstSeat_ < 0 ||
        firstSeat_ >= int(seats.size()))
      return false;
    std::vector<session::SeatSetup> setup;
    for (size_t i = 0; i < seats.size(); ++i) {
      Seat seat{seats[i].at("id"), seats[i].at("bot"), seatState[i].at("actor"), seatState[i].at("ready"),
                seatState[i].at("left")};
      seat.away = !seat.bot && !seat.left;
      setup.push_back({seat.id, seat.bot, seat.actor});
      seats_.push_back(seat);
    }
    auto seed = session::fair::FromHex(saved.at("server_seed").get<std::string>());
    if (!seed || seed->size() != 32 || session::fair::Commitment(*seed) != saved.at("commitment")) return false;
    serverSeed_ = *seed;
    commitment_ = saved.at("commitment");
    joinedSeeds_ = saved.at("client_seeds");
    seedsFixed_ = saved.at("seeds_fixed");
    clientSeeds_ = saved.at("seed_list").get<std::map<std::string, std::string>>();
    rolls_ = saved.at("roll_count");
    bidsTaken_ = saved.at("bids_taken");
    stakesAsked_ = saved.at("stakes_asked");
    awaiting_ = saved.at("awaiting");
    rollLog_ = saved.at("rolls");
    eventLog_ = saved.at("events");
    leavers_ = saved.at("left").get<std::vector<std::string>>();
    began_ = saved.at("began");
    roomSaved_ = saved.at("saved_room");
    if (rollLog_.size() != rolls_ || awaiting_ < -1 || awaiting_ >= int(seats_.size())) return false;
    session_ = std::make_unique<session::MatchSession>(kind_.variant, std::move(setup), firstSeat_, -1);
    for (auto& st : saved.at("steps")) {
      session::MatchStep step;
      if (!session::StepKindOf(st.at("op"), step.kind)) return false;
      step.seat = st.at("seat");
      step.value = st.at("value");
      if (session::Apply(session_->position(), step).empty()) return false;
      steps_.push_back(step);
    }
    if (session_->model().over() || session_->model().phase() == model::Phase::NotStarted) return false;
  } catch (const json::exception&) {
    return false;
  }
  stage_ = Stage::Playing;
  turnStart_ = now;
  restored_ = true;
  savedTurn_ = {session_->model().current(), awaiting_, bidsTaken_};
  return true;
}

std::unique_ptr<MatchReferee> MatchReferee::Restore(std::shared_ptr<const RefereeSettings> settings,
                                                    std::shared_ptr<RefereeCounters> counters, const json& saved,
                                                    RefereeFactory::RestoredRoom& room, double now) {
  if (!saved.is_object() || !saved.contains("room") || !saved["room"].is_string()) return nullptr;
  auto referee = std::make_unique<MatchReferee>(std::move(settings), std::move(counters), saved["room"].get<std::string>(),
                                                MatchKind{}, 0);
  if (!referee->restoreFrom(saved, now)) return nullptr;
  try {
    const json& r = saved.at("saved_room");
    room.name = r.at("name");
    room.version = r.at("version");
    room.props = r.at("props");
    room.maxPlayers = r.at("maxPlayers");
    room.master = r.at("master");
    room.members.clear();
    for (auto& m : r.at("members")) room.members.push_back({m.at("actor"), m.at("userId")});
  } catch (const json::exception&) {
    return nullptr;
  }
  if (room.name != referee->room_ || !room.props.is_object() || room.members.empty()) return nullptr;
  // Every person still in the match is among the members, as the seat's actor says.
  for (auto& seat : referee->seats_)
    if (!seat.bot && !seat.left &&
        std::none_of(room.members.begin(), room.members.end(),
                     [&](const Member& m) { return m.actor == seat.actor && m.userId == seat.id; }))
      return nullptr;
  return referee;
}

json MatchReferee::record() const {
  json seats = json::array();
  for (size_t i = 0; i < seats_.size(); ++i) seats.push_back({{"seat", i}, {"id", seats_[i].id}, {"bot", seats_[i].bot}});
  json steps = json::array();
  for (auto& st : steps_) steps.push_back({{"op", session::ToString(st.kind)}, {"seat", st.seat}, {"value", st.value}});
  json places = json::array();
  for (int s : session_->model().ranking()) places.push_back(seats_[size_t(s)].id);
  static const char* variants[] = {"Classic", "Master", "Quick"};
  return {{"room", room_},
          {"match", matchId()},
          {"variant", variants[int(kind_.variant)]},
          {"kind", kind_.kind},
          {"bid", kind_.bid},
          {"first_seat", firstSeat_},
          {"seats", seats},
          {"commitment", commitment_},
          {"client_seeds", joinedSeeds_},
          {"server_seed", session::fair::Hex(serverSeed_)},
          {"rolls", rollLog_},
          {"steps", steps},
          {"events", eventLog_},
          {"places", places},
          {"left", leavers_},
          {"began", began_},
          {"ended", wallNow()}};
}

}  // namespace

MatchRefereeFactory::MatchRefereeFactory(RefereeSettings settings)
    : settings_(std::make_shared<const RefereeSettings>(std::move(settings))), counters_(std::make_shared<RefereeCounters>()) {}

std::unique_ptr<RoomReferee> MatchRefereeFactory::make(const std::string& room, json& props, int maxPlayers) {
  MatchKind kind = KindOf(props);
  // The first seat is the server's: whatever the creator wrote is replaced. A private room's
  // seats are known only when its match begins; its first seat is one of the first two.
  std::string r = settings_->randomBytes ? settings_->randomBytes(4) : SystemRandom(4);
  uint32_t draw = uint32_t(uint8_t(r[0])) << 24 | uint32_t(uint8_t(r[1])) << 16 | uint32_t(uint8_t(r[2])) << 8 | uint8_t(r[3]);
  const int choices = kind.seats > 0 ? kind.seats : 2;
  int first = int(draw % uint32_t(choices));
  props["fp"] = first;
  // Devices take the rolls of a room with this mark from its referee alone.
  props[std::string(kRefereedMark)] = 1;
  (void)maxPlayers;
  return std::make_unique<MatchReferee>(settings_, counters_, room, kind, first);
}

std::unique_ptr<RoomReferee> MatchRefereeFactory::restore(const json& saved, RestoredRoom& room, double now) {
  return MatchReferee::Restore(settings_, counters_, saved, room, now);
}

}  // namespace srv
