#include "session/MatchSession.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace session {

namespace {
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string SeatName(int s) { return "seat " + std::to_string(s); }
}  // namespace

const char* ToString(Reason reason) {
  switch (reason) {
    case Reason::None: return "none";
    case Reason::BadPayload: return "bad payload";
    case Reason::NotMatchEvent: return "not an event of the match";
    case Reason::Stranger: return "the sender sits in no seat";
    case Reason::WrongSender: return "not the sender's seat";
    case Reason::NoSuchSeat: return "no such seat";
    case Reason::MatchOver: return "the match is over";
    case Reason::SeatOutOfPlay: return "the seat is out of play";
    case Reason::NotItsTurn: return "not the seat's turn";
    case Reason::AlreadyRolled: return "the seat has rolled already";
    case Reason::NotRolled: return "the seat has not rolled";
    case Reason::WrongSteps: return "not the value of the roll";
    case Reason::MoveNotAllowed: return "the pawn may not move so";
    case Reason::NotDecided: return "the seat has no place";
    case Reason::AlreadyShown: return "the finish was taken already";
    case Reason::CannotRemove: return "the pawn cannot be taken off";
    case Reason::InboxFull: return "too many events wait";
  }
  return "?";
}

MatchSession::MatchSession(model::Variant variant, std::vector<SeatSetup> seats, int firstSeat, int localSeat,
                           const Progress* progress)
    : model_(variant, int(seats.size()), firstSeat),
      seats_(std::move(seats)),
      local_(localSeat),
      shown_(&model_),
      progress_(progress ? progress : &shown_),
      finishTaken_(seats_.size(), false) {}

int MatchSession::SeatOfMember(int member) const {
  if (member == 0) return -1;
  for (int s = 0; s < seatCount(); ++s)
    if (!seats_[size_t(s)].bot && s != local_ && seats_[size_t(s)].member == member) return s;
  return -1;
}

void MatchSession::BindMember(int s, int member) {
  if (s < 0 || s >= seatCount() || seats_[size_t(s)].bot || s == local_ || member == 0) return;
  // A member number names one seat at most.
  for (auto& other : seats_)
    if (other.member == member) other.member = 0;
  seats_[size_t(s)].member = member;
}

int MatchSession::ReadySeats(const std::set<int>& readyMembers) const {
  int ready = 0;
  for (int s = 0; s < seatCount(); ++s) {
    const auto& seat = seats_[size_t(s)];
    ready += s == local_ || seat.bot || (seat.member != 0 && readyMembers.count(seat.member) > 0);
  }
  return ready;
}

// --- refereed rooms

void MatchSession::SetRefereed(int localMember) {
  refereed_ = true;
  localMember_ = localMember;
}

std::vector<Decision> MatchSession::DropWaiting() {
  std::vector<Decision> out;
  for (auto& item : inbox_) out.push_back(refuseItem(item, Reason::NotItsTurn, "it cannot come now"));
  inbox_.clear();
  return out;
}

// --- bots

void MatchSession::SetBotLists(std::vector<int32_t> rolls, std::vector<float> delays) {
  botRolls_ = std::move(rolls);
  botDelays_ = std::move(delays);
}

// A step's entry is the next one after the step, around the list; a roll takes the entry of the
// delays' list around the list of rolls (the two lists come from one string and are as long).
int MatchSession::BotRoll(int step) const {
  const size_t next = size_t(step + 1);
  if (!hasBotLists()) return 1 + int(next % 6);
  return botRolls_[(next % botDelays_.size()) % botRolls_.size()];
}

float MatchSession::BotDelay(int step) const {
  if (botDelays_.empty()) return 2.0f;
  return botDelays_[size_t(step + 1) % botDelays_.size()];
}

// --- local input

model::Events MatchSession::Start() {
  return model_.phase() == model::Phase::NotStarted ? model_.Start() : model::Events{};
}

model::Events MatchSession::Roll(int seat, int value) {
  return !model_.over() && model_.current() == seat ? model_.Roll(value) : model::Events{};
}

model::Events MatchSession::Move(int seat, int pawn) {
  return !model_.over() && model_.current() == seat ? model_.Move(pawn) : model::Events{};
}

model::Events MatchSession::TimeOut(int seat) {
  return !model_.over() && model_.current() == seat ? model_.TimeOut() : model::Events{};
}

model::Events MatchSession::Leave(int seat) {
  return seat >= 0 && seat < seatCount() && !model_.seat(seat).left ? model_.Leave(seat) : model::Events{};
}

model::Events MatchSession::LiftHomeLocksIfStuck() { return model_.LiftHomeLocksIfStuck(); }

// --- what the device that plays a seat does next

AfterRoll MatchSession::AfterRollOf(int seat) const {
  AfterRoll a;
  if (model_.phase() != model::Phase::AwaitMove || model_.current() != seat) {
    a.thirdSix = model_.lastRollWasThirdSix();
    return a;
  }
  a.movable = model_.movable();
  a.pawn = model_.loneChoice(a.movable);
  if (a.pawn >= 0) {
    a.next = AfterRoll::Next::MoveAlone;
  } else if (isBot(seat)) {
    a.next = AfterRoll::Next::BotChooses;
    a.pawn = model_.botChoice(a.movable);
  } else {
    a.next = AfterRoll::Next::PlayerChooses;
  }
  return a;
}

AfterWalk MatchSession::AfterWalkOf(int seat, const model::Events& events) const {
  bool extra = false;
  for (auto& e : events) {
    if (e.kind == model::EventKind::Finished && e.seat == seat) return AfterWalk::Finished;
    extra = extra || e.kind == model::EventKind::ExtraRoll;
  }
  return extra ? AfterWalk::RollAgain : AfterWalk::EndTurn;
}

Prizes PrizesFor(int seats, int bid) {
  int64_t b = bid, first = b, second = 0;
  switch (seats) {
    case 2: first = 2 * b; break;
    case 3: first = 2 * b; second = b; break;
    case 4: first = 3 * b; second = b; break;
    default: break;
  }
  auto clamp = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return {clamp(first), clamp(second)};
}

// --- room events

Decision MatchSession::refuse(uint64_t arrival, Reason reason, std::string detail) const {
  return {arrival, {Verdict::Refused, reason, std::move(detail)}, {}};
}

Decision MatchSession::refuseItem(const Item& item, Reason reason, const std::string& why) const {
  return refuse(item.arrival, reason, Describe(item.event) + ": " + why);
}

Decision MatchSession::Receive(uint8_t code, const Payload& payload, int sender) {
  Decision d = receive(code, payload, sender);
  d.code = code;
  return d;
}

Decision MatchSession::receive(uint8_t code, const Payload& payload, int sender) {
  const uint64_t arrival = ++arrivals_;
  auto decoded = Decode(code, payload);
  if (!decoded.event) return refuse(arrival, Reason::BadPayload, decoded.error);
  RoomEvent& event = *decoded.event;
  const std::string what = Describe(event);
  if (std::holds_alternative<Ready>(event) || std::holds_alternative<StartGame>(event) ||
      std::holds_alternative<BeginPrivateGame>(event) || std::holds_alternative<StartWithBots>(event))
    return refuse(arrival, Reason::NotMatchEvent, what);
  if (refereed_ && (sender == kReferee || (sender == localMember_ && local_ >= 0))) return receiveRefereed(arrival, event, sender);
  const int from = SeatOfMember(sender);
  if (from < 0) return refuse(arrival, Reason::Stranger, what + " from member " + std::to_string(sender));

  // The seat or the nickname an event names must be the sender's own.
  auto seatNamed = [&](int named) -> std::optional<Decision> {
    if (named >= seatCount()) return refuse(arrival, Reason::NoSuchSeat, what);
    if (named != from) return refuse(arrival, Reason::WrongSender, what + " from " + SeatName(from));
    return std::nullopt;
  };
  auto nicknameNamed = [&](const std::string& nickname) -> std::optional<Decision> {
    if (nickname != seats_[size_t(from)].id) return refuse(arrival, Reason::WrongSender, what + " from " + SeatName(from));
    return std::nullopt;
  };
  auto atOnce = [&](Show::Kind kind) {
    return Decision{arrival, {Verdict::Applied, Reason::None, what}, {Show{kind, from, event, {}}}};
  };
  auto queued = [&](int named) -> Decision { return enqueue({arrival, event, named}); };

  // value_or would evaluate its argument (and queue the event) even for a refusal.
  auto orQueued = [&](std::optional<Decision> refused, int named) { return refused ? *refused : queued(named); };
  auto orAtOnce = [&](std::optional<Decision> refused, Show::Kind kind) { return refused ? *refused : atOnce(kind); };
  return std::visit(Overloaded{
                        [&](const session::Roll& e) { return orQueued(seatNamed(e.seat), e.seat); },
                        [&](const session::Move& e) { return orQueued(seatNamed(e.seat), e.seat); },
                        [&](const session::Remove& e) { return orQueued(seatNamed(e.seat), e.seat); },
                        [&](const session::TurnEnd& e) { return orQueued(seatNamed(e.seat), e.seat); },
                        [&](const session::Finish& e) { return orQueued(nicknameNamed(e.nickname), from); },
                        [&](const session::Chat& e) { return orAtOnce(nicknameNamed(e.nickname), Show::Kind::Chat); },
                        [&](const session::Emoji& e) { return orAtOnce(nicknameNamed(e.nickname), Show::Kind::Emoji); },
                        [&](const session::FriendRequest& e) {
                          return orAtOnce(nicknameNamed(e.nickname), Show::Kind::FriendRequest);
                        },
                        [&](const auto&) { return refuse(arrival, Reason::NotMatchEvent, what); },
                    },
                    event);
}

// The referee's rolls (for the bots, and its turn ends for a seat whose clock ran out) and the
// local player's own rolls as the referee drew them.
Decision MatchSession::receiveRefereed(uint64_t arrival, const RoomEvent& event, int sender) {
  const std::string what = Describe(event);
  auto named = [&](int seat) -> std::optional<Decision> {
    if (seat < 0 || seat >= seatCount()) return refuse(arrival, Reason::NoSuchSeat, what);
    return std::nullopt;
  };
  if (sender == kReferee) {
    if (auto* roll = std::get_if<session::Roll>(&event)) {
      if (auto refused = named(roll->seat)) return *refused;
      if (!isBot(roll->seat)) return refuse(arrival, Reason::WrongSender, what + ": the referee rolls only for bots");
      return enqueue({arrival, event, roll->seat});
    }
    if (auto* end = std::get_if<session::TurnEnd>(&event)) {
      if (auto refused = named(end->seat)) return *refused;
      return enqueue({arrival, event, end->seat});
    }
    return refuse(arrival, Reason::WrongSender, what + " from the referee");
  }
  // The local player's own event, back from the room: only its rolls come back.
  if (auto* roll = std::get_if<session::Roll>(&event); roll && roll->seat == local_) return enqueue({arrival, event, local_});
  return refuse(arrival, Reason::WrongSender, what + " from the local player's own member");
}

Decision MatchSession::ReceiveLeave(int seat) {
  const uint64_t arrival = ++arrivals_;
  if (seat < 0 || seat >= seatCount() || seats_[size_t(seat)].bot || seat == local_)
    return refuse(arrival, Reason::Stranger, "the leave of " + SeatName(seat));
  // A leave is never turned away for a full inbox: there is one per seat at most.
  inbox_.push_back({arrival, TurnEnd{seat}, seat, true});
  return {arrival, {Verdict::Waits, Reason::None, "the leave of " + SeatName(seat)}, {}};
}

Decision MatchSession::enqueue(Item item) {
  std::string what = Describe(item.event);
  if (inbox_.size() >= (refereed_ ? kMostWaitingRefereed : kMostWaiting)) return refuse(item.arrival, Reason::InboxFull, what);
  uint64_t arrival = item.arrival;
  inbox_.push_back(std::move(item));
  return {arrival, {Verdict::Waits, Reason::None, std::move(what)}, {}};
}

std::vector<Decision> MatchSession::Pump() {
  std::vector<Decision> out;
  while (auto d = Next()) out.push_back(std::move(*d));
  return out;
}

std::optional<Decision> MatchSession::Next() {
  if (inbox_.empty()) return std::nullopt;
  const Item& head = inbox_.front();
  auto d = decide(head);
  if (d.outcome.verdict == Verdict::Waits) return std::nullopt;
  d.code = head.leave ? 0 : Wire(CodeOf(head.event));
  inbox_.pop_front();
  return d;
}

Decision MatchSession::decide(const Item& item) {
  if (item.leave) return decideLeave(item);
  return std::visit(Overloaded{
                        [&](const session::Roll& e) { return decideRoll(item, e); },
                        [&](const session::Move& e) { return decideMove(item, e); },
                        [&](const session::Remove& e) { return decideRemove(item, e); },
                        [&](const session::TurnEnd& e) { return decideTurnEnd(item, e); },
                        [&](const session::Finish&) { return decideFinish(item); },
                        [&](const auto&) { return refuse(item.arrival, Reason::NotMatchEvent, Describe(item.event)); },
                    },
                    item.event);
}

namespace {
// A head of the inbox that still waits is looked at again every frame and its decision thrown
// away: it carries no text to build.
Decision Waiting(uint64_t arrival, const RoomEvent&) { return {arrival, {Verdict::Waits, Reason::None, {}}, {}}; }
Decision Applied(uint64_t arrival, Show show) {
  std::string what = Describe(show.event);
  return {arrival, {Verdict::Applied, Reason::None, std::move(what)}, {std::move(show)}};
}
}  // namespace

Decision MatchSession::decideRoll(const Item& item, const session::Roll& e) {
  const auto& m = model_;
  const int s = e.seat;
  if (m.over()) return refuseItem(item, Reason::MatchOver, "the match is over");
  if (!playing(s)) return refuseItem(item, Reason::SeatOutOfPlay, SeatName(s) + " is out of play");
  if (m.current() == s && m.phase() == model::Phase::AwaitMove) {
    // The referee rolls a bot's next roll at once; this device still plays the bot's move.
    if (refereed_ && isBot(s)) return Waiting(item.arrival, item.event);
    return refuseItem(item, Reason::AlreadyRolled, "it owes a move");
  }
  if (m.phase() == model::Phase::NotStarted) return Waiting(item.arrival, item.event);
  const int shown = progress_->shownSeat();
  if (shown != s) {
    if (endsHereAlone(shown)) return Waiting(item.arrival, item.event);
    return refuseItem(item, Reason::NotItsTurn, "the turn shown is " + SeatName(shown) + "'s");
  }
  if (m.current() != s) return refuseItem(item, Reason::NotItsTurn, "the turn has passed to " + SeatName(m.current()));
  if (progress_->walking()) return Waiting(item.arrival, item.event);
  auto events = model_.Roll(e.value);
  if (events.empty()) return refuseItem(item, Reason::NotItsTurn, "the model refused it");
  return Applied(item.arrival, {Show::Kind::Roll, s, item.event, std::move(events)});
}

Decision MatchSession::decideMove(const Item& item, const session::Move& e) {
  const auto& m = model_;
  const int s = e.seat;
  if (m.over()) return refuseItem(item, Reason::MatchOver, "the match is over");
  if (!playing(s)) return refuseItem(item, Reason::SeatOutOfPlay, SeatName(s) + " is out of play");
  if (m.phase() == model::Phase::NotStarted) return Waiting(item.arrival, item.event);
  // The seat's roll came before its move from the same sender: it was taken or refused.
  if (m.current() != s) return refuseItem(item, Reason::NotItsTurn, "it is " + SeatName(m.current()) + "'s turn");
  if (m.phase() != model::Phase::AwaitMove) return refuseItem(item, Reason::NotRolled, "no roll to move with");
  if (progress_->walking()) return Waiting(item.arrival, item.event);
  if (m.lastRoll() != e.steps) return refuseItem(item, Reason::WrongSteps, "the roll was " + std::to_string(m.lastRoll()));
  if (m.Destination(s, e.pawn, e.steps) < 0) return refuseItem(item, Reason::MoveNotAllowed, "no such move");
  auto events = model_.Move(e.pawn);
  if (events.empty()) return refuseItem(item, Reason::MoveNotAllowed, "the model refused it");
  return Applied(item.arrival, {Show::Kind::Walk, s, item.event, std::move(events)});
}

Decision MatchSession::decideRemove(const Item& item, const session::Remove& e) {
  const auto& m = model_;
  // Between moves only: never under a walking pawn or between a roll and its move.
  if (!m.over() && (progress_->walking() || m.phase() == model::Phase::AwaitMove)) return Waiting(item.arrival, item.event);
  auto events = model_.Remove(e.seat, e.pawn);
  if (events.empty()) return refuse(item.arrival, Reason::CannotRemove, Describe(item.event));
  return Applied(item.arrival, {Show::Kind::Removal, e.seat, item.event, std::move(events)});
}

Decision MatchSession::decideTurnEnd(const Item& item, const session::TurnEnd& e) {
  const auto& m = model_;
  const int s = e.seat;
  if (progress_->walking()) return Waiting(item.arrival, item.event);
  if (progress_->ended() || m.over()) return refuseItem(item, Reason::MatchOver, "the match is over");
  if (!progress_->begun()) return Waiting(item.arrival, item.event);
  if (!playing(s) && m.seat(s).place == 0) return refuseItem(item, Reason::SeatOutOfPlay, SeatName(s) + " has left");
  const int shown = progress_->shownSeat();
  if (shown != s) {
    if (playing(s) && endsHereAlone(shown)) return Waiting(item.arrival, item.event);
    return refuseItem(item, Reason::NotItsTurn, "the turn shown is " + SeatName(shown) + "'s");
  }
  // The model has passed the turn already, unless the seat's clock ran out on its own device.
  model::Events events = m.current() == s ? model_.EndTurn(s) : model::Events{};
  return Applied(item.arrival, {Show::Kind::TurnEnd, s, item.event, std::move(events)});
}

Decision MatchSession::decideFinish(const Item& item) {
  const auto& m = model_;
  const int s = item.seat;
  if (progress_->walking()) return Waiting(item.arrival, item.event);
  if (!progress_->ended()) {
    if (!progress_->begun()) return Waiting(item.arrival, item.event);
    // The seat's place may follow from a bot's turn still played here (the last place, once
    // the bot is home).
    const int cur = m.current();
    if (!m.over() && playing(s) && cur != s && isBot(cur)) return Waiting(item.arrival, item.event);
  }
  if (finishTaken_[size_t(s)]) return refuseItem(item, Reason::AlreadyShown, SeatName(s) + "'s finish came before");
  if (m.seat(s).place == 0) {
    if (m.seat(s).left) return refuseItem(item, Reason::SeatOutOfPlay, SeatName(s) + " has left");
    return refuseItem(item, Reason::NotDecided, SeatName(s) + " has no place");
  }
  finishTaken_[size_t(s)] = true;
  return Applied(item.arrival, {Show::Kind::Finish, s, item.event, {}});
}

Decision MatchSession::decideLeave(const Item& item) {
  if (progress_->walking()) return Waiting(item.arrival, item.event);
  Show show{Show::Kind::Leave, item.seat, item.event, Leave(item.seat)};
  return {item.arrival, {Verdict::Applied, Reason::None, "the leave of " + SeatName(item.seat)}, {std::move(show)}};
}

}  // namespace session
