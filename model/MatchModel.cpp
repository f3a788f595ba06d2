/*
 * Runs a Ludo match as a state machine on phase_: startTurn sets AwaitRoll, Roll moves on to
 * AwaitMove, and Move ends in arrive, which grants another roll, passes the turn or finishes the
 * seat. A pawn's place is stored twice, as a route index in its seat and as an entry in squares_,
 * so both must change together. A joint is likewise a pair of partner links, set and cleared on
 * both pawns. Helpers append to one event list, so its order is the order in which things
 * happened.
 */
#include "model/MatchModel.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace model {

namespace {
// Fields left at -1 mean "none"; value, from and to are filled in afterwards by the callers that
// need them.
Event Make(EventKind kind, int seat, int pawn = -1, int other = -1) {
  Event e;
  e.kind = kind;
  e.seat = seat;
  e.pawn = pawn;
  e.other = other;
  return e;
}
}  // namespace

// Out-of-range arguments are repaired rather than refused: the seat count is clamped to 1..4 and a
// bad first seat becomes 0. Two seats get colours 0 and 2, opposite each other. Outside Classic,
// seats begin with their home column locked.
MatchModel::MatchModel(Variant variant, int seats, int firstSeat) : variant_(variant) {
  int n = std::clamp(seats, 1, kColours);
  seats_.resize(size_t(n));
  for (int s = 0; s < n; ++s) {
    seats_[size_t(s)].colour = ColourOfSeat(s, n);
    seats_[size_t(s)].canEnterHome = variant == Variant::Classic;
  }
  squares_.resize(size_t(kSquareCount));
  first_ = firstSeat >= 0 && firstSeat < n ? firstSeat : 0;
  current_ = first_;
}

int MatchModel::playingCount() const {
  return int(std::count_if(seats_.begin(), seats_.end(), [](const Seat& s) { return s.playing(); }));
}

int MatchModel::squareOf(int s, int p) const {
  int pos = pawn(s, p).position;
  return pos < 0 ? -1 : pathSquare(s, pos);
}

// Resets the pawn completely, so a joint it belonged to is dissolved and the old partner stays on
// its square as a single pawn. finishedPawns is not touched, even when the pawn is placed on its
// final square.
void MatchModel::Place(int s, int p, int position) {
  if (s < 0 || s >= seatCount() || p < 0 || p >= kPawns || position < -1 || position >= kPathLength) return;
  // Must precede the reset below, because the square to clean up is worked out from the old
  // position.
  removeFromSquare(s, p);
  Pawn& pw = seats_[size_t(s)].pawns[size_t(p)];
  if (pw.partner >= 0) seats_[size_t(s)].pawns[size_t(pw.partner)].partner = -1;
  pw = Pawn{};
  pw.position = position;
  if (position >= 0) squares_[size_t(pathSquare(s, position))].push_back({s, p});
}

// Clears what belongs to one turn. thirdSix_ is left alone on purpose of its reader: after a
// forfeiting roll the turn has already passed here, yet lastRollWasThirdSix must still answer
// true.
void MatchModel::SetCurrent(int s) {
  if (s < 0 || s >= seatCount()) return;
  current_ = s;
  sixes_ = 0;
  roll_ = 0;
  extra_ = false;
  phase_ = Phase::AwaitRoll;
}

// Both pawns must be single and on the same route index; as they share a seat, that also means the
// same board square. squares_ needs no change, since joint members stay listed separately.
void MatchModel::Join(int s, int mainPawn, int otherPawn) {
  if (s < 0 || s >= seatCount() || mainPawn == otherPawn) return;
  Pawn& a = seats_[size_t(s)].pawns[size_t(mainPawn)];
  Pawn& b = seats_[size_t(s)].pawns[size_t(otherPawn)];
  if (a.position < 0 || a.position != b.position || a.partner >= 0 || b.partner >= 0) return;
  a.partner = otherPawn;
  a.main = true;
  b.partner = mainPawn;
  b.main = false;
}

// ---------------------------------------------------------------------------------------------
// Questions

bool MatchModel::homeLocked(int s) const { return variant_ != Variant::Classic && !seats_[size_t(s)].canEnterHome; }

ludo::PawnView MatchModel::view(int s, int p) const {
  const Pawn& pw = pawn(s, p);
  ludo::PawnView v;
  v.owner = s;
  v.onBoard = pw.position >= 0;
  v.inJoint = pw.partner >= 0;
  v.position = pw.position;
  v.pathLength = kPathLength;
  return v;
}

// Condenses a square for the rule functions. "First" is the pawn that has stood there longest, as
// the list is in arrival order.
ludo::SquareView MatchModel::squareView(int boardSquare) const {
  const auto& list = squares_[size_t(boardSquare)];
  ludo::SquareView v;
  v.count = int(list.size());
  v.isProtected = IsProtected(boardSquare);
  if (!list.empty()) {
    v.firstInJoint = pawn(list.front().seat, list.front().pawn).partner >= 0;
    v.firstOwner = list.front().seat;
  }
  // One bit per seat, so several pawns of a seat count once: seats 0 and 2 give binary 101, which
  // is 5.
  for (auto& r : list) v.owners |= 1u << r.seat;
  return v;
}

// The rule function works in route indices; the lambda turns each one into this seat's board
// square. Neither phase_ nor roll_ is consulted, which lets anyMovePossible try rolls that were
// never thrown.
int MatchModel::Destination(int s, int p, int roll) const {
  if (s < 0 || s >= seatCount() || p < 0 || p >= kPawns) return -1;
  return ludo::Destination(view(s, p), roll, homeLocked(s), [&](int i) { return squareView(pathSquare(s, i)); });
}

std::vector<int> MatchModel::movable() const {
  std::vector<int> out;
  if (phase_ != Phase::AwaitMove) return out;
  for (int p = 0; p < kPawns; ++p)
    if (Destination(current_, p, roll_) >= 0) out.push_back(p);
  return out;
}

// Joint members share seat, position and joint state, so one is movable exactly when the other is.
// Hence, if the last of two candidates is in a joint, the first is its partner. With pawns 1 and 3
// joined and 3 the main one, the answer is 1.
int MatchModel::loneChoice(const std::vector<int>& m) const {
  if (m.size() == 1) return m[0];
  // Both members of a joint and nothing else: the joint moves through its second member.
  if (m.size() == 2) {
    const Pawn& last = pawn(current_, m.back());
    if (last.partner >= 0) return last.main ? last.partner : m.back();
  }
  return -1;
}

int MatchModel::moveScore(int p, int roll) const {
  bool quickUnlocked = variant_ == Variant::Quick && seats_[size_t(current_)].canEnterHome;
  return ludo::MoveScore(view(current_, p), roll, quickUnlocked,
                         [&](int i) { return squareView(pathSquare(current_, i)); });
}

// An empty list also gets past the lone check with -1, so it is caught before scoring. Scores run
// parallel to m, which is why the best index is mapped back through m to a pawn number.
int MatchModel::botChoice(const std::vector<int>& m) const {
  if (int lone = loneChoice(m); lone >= 0) return lone;
  if (m.empty()) return -1;
  std::vector<int> scores;
  for (int p : m) scores.push_back(moveScore(p, roll_));
  return m[size_t(ludo::BestScore(scores))];
}

// Tries each pawn of the seats still in play with rolls 1 to 6, at most 4 x 4 x 6 = 96 questions,
// and stops at the first that works.
bool MatchModel::anyMovePossible() const {
  for (int s = 0; s < seatCount(); ++s) {
    if (!seats_[size_t(s)].playing()) continue;
    for (int p = 0; p < kPawns; ++p)
      for (int roll = 1; roll <= 6; ++roll)
        if (Destination(s, p, roll) >= 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Turns

void MatchModel::startTurn(int s, Events& out) {
  // Built before SetCurrent, which overwrites both the seat and the phase it reads. The very first
  // turn has no previous seat and reports -1, as in "turn -1->0".
  Event e = Make(EventKind::TurnPasses, current_ == s && phase_ == Phase::NotStarted ? -1 : current_, -1, s);
  SetCurrent(s);
  out.push_back(e);
  auto lifted = LiftHomeLocksIfStuck();
  out.insert(out.end(), lifted.begin(), lifted.end());
}

// Such a match would never end otherwise.
Events MatchModel::LiftHomeLocksIfStuck() {
  Events out;
  if (variant_ == Variant::Classic || anyMovePossible()) return out;
  bool lifted = false;
  for (auto& seat : seats_) {
    lifted = lifted || !seat.canEnterHome;
    seat.canEnterHome = true;
  }
  // Seat -1 stands for all seats, whereas a capture reports the one seat it unlocked. If nothing
  // was locked there is no event, so a position that stays stuck does not repeat it at each turn.
  if (lifted) out.push_back(Make(EventKind::HomeLocksLifted, -1));
  return out;
}

// Searches from the next seat round to the current one, skipping seats that finished or left. With
// four seats and seat 2 current the order is 3, 0, 1, 2, so the turn can come back to the same
// seat.
void MatchModel::passTurn(Events& out) {
  int n = seatCount();
  int next = current_;
  for (int tries = 0, i = current_ + 1; tries < n; ++tries, ++i) {
    next = i % n;
    if (seats_[size_t(next)].playing()) break;
  }
  startTurn(next, out);
}

Events MatchModel::Start() {
  Events out;
  if (phase_ != Phase::NotStarted) return out;
  // With a single seat in play no turn is started: the match goes straight to Over and that seat
  // is ranked.
  if (playingCount() <= 1) {
    endIfOneLeft(out);
    return out;
  }
  startTurn(current_, out);
  return out;
}

Events MatchModel::Roll(int value) {
  Events out;
  if (phase_ != Phase::AwaitRoll || value < 1 || value > 6) return out;
  roll_ = value;
  thirdSix_ = false;
  Event rolled = Make(EventKind::Rolled, current_);
  rolled.value = value;
  out.push_back(rolled);
  // A six earns another roll, but the count survives only while sixes follow each other: 6, 6, 4
  // ends at 0 even if the 4 captures and earns a roll of its own.
  if (value == 6) {
    extra_ = true;
    if (++sixes_ == 3) {  // the third six in a row forfeits the turn
      thirdSix_ = true;
      passTurn(out);
      return out;
    }
  } else {
    extra_ = false;
    sixes_ = 0;
  }
  // Set before asking movable, which answers with an empty list in other phases. When nothing can
  // move the turn passes, and SetCurrent then drops the extra roll, even after a six.
  phase_ = Phase::AwaitMove;
  if (movable().empty()) passTurn(out);
  return out;
}

Events MatchModel::TimeOut() { return EndTurn(current_); }

// The seat must match the current one, so a late notice about a seat whose turn has already passed
// does not cut short its successor's turn.
Events MatchModel::EndTurn(int s) {
  Events out;
  if ((phase_ != Phase::AwaitRoll && phase_ != Phase::AwaitMove) || s != current_) return out;
  passTurn(out);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Moves

void MatchModel::removeFromSquare(int s, int p) {
  // Uses the stored position, so callers must not change it first. Erasing keeps the others in
  // arrival order.
  int sq = squareOf(s, p);
  if (sq < 0) return;
  auto& list = squares_[size_t(sq)];
  auto it = std::find(list.begin(), list.end(), PawnRef{s, p});
  if (it != list.end()) list.erase(it);
}

// Takes a joint partner along. Both links are cleared before the recursive call, so the partner is
// seen as single and the recursion stops there. Reporting the event is left to the callers.
void MatchModel::sendHome(int s, int p, Events& out) {
  removeFromSquare(s, p);
  Pawn& pw = seats_[size_t(s)].pawns[size_t(p)];
  pw.position = -1;
  if (int partner = pw.partner; partner >= 0) {
    pw.partner = -1;
    seats_[size_t(s)].pawns[size_t(partner)].partner = -1;
    sendHome(s, partner, out);
  }
}

Events MatchModel::Move(int p) {
  Events out;
  if (phase_ != Phase::AwaitMove || p < 0 || p >= kPawns || Destination(current_, p, roll_) < 0) return out;
  const int s = current_;
  auto& pawns = seats_[size_t(s)].pawns;
  Pawn& moving = pawns[size_t(p)];
  auto moved = [&](int which, int from, int to) {
    Event e = Make(EventKind::Moved, s, which);
    e.from = from;
    e.to = to;
    out.push_back(e);
  };
  // Leaving the base leads to route index 0 whatever the roll; whether that roll allows it was
  // settled by Destination above.
  if (moving.position < 0) {
    moved(p, -1, 0);
    moving.position = 0;
    squares_[size_t(pathSquare(s, 0))].push_back({s, p});
    arrive(s, p, -1, out);
    return out;
  }
  const int mate = moving.partner;
  // A joint advances half the roll: a 4 takes both members two squares on.
  const int steps = mate >= 0 ? roll_ / 2 : roll_;
  // The cap keeps the index on the route, whose last one is 56.
  const int to = std::min(moving.position + steps, kPathLength - 1);
  // Both events are written before positions change, as their starting points are read from the
  // pawns.
  moved(p, moving.position, to);
  if (mate >= 0) moved(mate, pawns[size_t(mate)].position, to);
  // The partner sets off first and so arrives first: squares list pawns in arrival order.
  if (mate >= 0) removeFromSquare(s, mate);
  removeFromSquare(s, p);
  if (mate >= 0) {
    pawns[size_t(mate)].position = to;
    squares_[size_t(pathSquare(s, to))].push_back({s, mate});
  }
  moving.position = to;
  squares_[size_t(pathSquare(s, to))].push_back({s, p});
  // arrive is given the main member of a joint, whichever member was chosen, and the other as
  // mate. If pawn 1 is moved and its partner 3 is main, it gets 3 and 1. A single pawn passes -1
  // as mate.
  int main = mate >= 0 && !moving.main ? mate : p;
  arrive(s, main, main == p ? mate : p, out);
  return out;
}

// Settles a landing in a fixed order: split or join, captures, reaching home, then who rolls next.
// The pawn must already be listed on its new square. mate is passed separately because a split
// erases the partner link that the home check would need.
void MatchModel::arrive(int s, int p, int mate, Events& out) {
  auto& seat = seats_[size_t(s)];
  Pawn& me = seat.pawns[size_t(p)];
  const int sq = pathSquare(s, me.position);
  if (IsProtected(sq)) {
    if (int partner = me.partner; partner >= 0) {
      out.push_back(Make(EventKind::Split, s, p, partner));
      seat.pawns[size_t(partner)].partner = -1;
      me.partner = -1;
    }
  } else {
    // A copy, because sendHome erases from the live list while the indices in the result still
    // refer to this order.
    const std::vector<PawnRef> listed = squares_[size_t(sq)];
    std::vector<ludo::Occupant> occupants;
    int self = -1;
    for (size_t i = 0; i < listed.size(); ++i) {
      ludo::Occupant o;
      o.owner = listed[i].seat;
      int partner = pawn(listed[i].seat, listed[i].pawn).partner;
      // Translates the partner's pawn number into its index in this list, the numbering
      // ResolveArrival works with.
      for (size_t j = 0; j < listed.size(); ++j)
        if (partner >= 0 && listed[j] == PawnRef{listed[i].seat, partner}) o.partner = int(j);
      occupants.push_back(o);
      if (listed[i] == PawnRef{s, p}) self = int(i);
    }
    auto result = ludo::ResolveArrival(occupants, self, false, variant_ == Variant::Master);
    if (result.jointWith >= 0) {
      // The arriving pawn becomes main; the event names the waiting pawn first and the arriving
      // one as other.
      int other = listed[size_t(result.jointWith)].pawn;
      me.main = true;
      me.partner = other;
      seat.pawns[size_t(other)].main = false;
      seat.pawns[size_t(other)].partner = p;
      out.push_back(Make(EventKind::Joined, s, other, p));
    }
    bool captured = false;
    for (int i : result.captured) {
      const PawnRef victim = listed[size_t(i)];
      const Pawn& v = pawn(victim.seat, victim.pawn);
      // Capturing one member of a joint sends both home. If the result lists the second one too,
      // it is already in its base here and must not be reported again.
      if (v.position < 0) continue;
      captured = true;
      out.push_back(Make(EventKind::Captured, victim.seat, victim.pawn));
      // Has to come before sendHome, which clears the partner link.
      if (v.partner >= 0) out.push_back(Make(EventKind::Captured, victim.seat, v.partner));
      sendHome(victim.seat, victim.pawn, out);
    }
    if (captured) {
      extra_ = true;
      // Reported before the flag is set, and just when the column really was locked, so later
      // captures add no second event.
      if (!seat.canEnterHome && variant_ != Variant::Classic) out.push_back(Make(EventKind::HomeLocksLifted, s));
      seat.canEnterHome = true;
    }
  }

  if (me.position == kPathLength - 1) {
    // A joint splits on its final square, so both members come home.
    bool both = mate >= 0 && pawn(s, mate).position == me.position;
    out.push_back(Make(EventKind::ReachedHome, s, p));
    if (both) out.push_back(Make(EventKind::ReachedHome, s, mate));
    // Both members of a joint can finish at once: a seat with two pawns home goes to four. Quick
    // needs one pawn home, the other variants all four.
    seat.finishedPawns += both ? 2 : 1;
    if (seat.finishedPawns >= (variant_ == Variant::Quick ? 1 : kPawns)) {
      // Finishing takes precedence over an extra roll: the seat is out of play, so the turn passes
      // even after a six.
      finish(s, out);
      return;
    }
    extra_ = true;
  }

  if (!extra_) {
    passTurn(out);
    return;
  }
  // The turn continues without SetCurrent, so sixes_ keeps counting towards the third six. extra_
  // needs no reset, as the next accepted roll assigns it either way.
  out.push_back(Make(EventKind::ExtraRoll, s));
  phase_ = Phase::AwaitRoll;
}

// ---------------------------------------------------------------------------------------------
// Finishing and leaving

void MatchModel::finish(int s, Events& out) {
  auto& seat = seats_[size_t(s)];
  ranking_.push_back(s);
  // The place must be set before endIfOneLeft, since playing() depends on it and would otherwise
  // still count this seat.
  seat.place = int(ranking_.size());
  Event e = Make(EventKind::Finished, s);
  e.value = seat.place;
  out.push_back(e);
  endIfOneLeft(out);
  if (phase_ != Phase::Over) passTurn(out);
}

// The last seat in play gets the next place without having to finish. In a two-seat match the
// winner takes place 1 and the other 2. Seats that left are not ranked, so if everyone else
// leaves, the one remaining is first.
void MatchModel::endIfOneLeft(Events& out) {
  if (playingCount() > 1) return;
  for (int s = 0; s < seatCount(); ++s)
    if (seats_[size_t(s)].playing()) {
      ranking_.push_back(s);
      seats_[size_t(s)].place = int(ranking_.size());
      Event e = Make(EventKind::Finished, s);
      e.value = seats_[size_t(s)].place;
      out.push_back(e);
    }
  phase_ = Phase::Over;
  out.push_back(Make(EventKind::MatchOver, -1));
}

Events MatchModel::Leave(int s) {
  Events out;
  if (s < 0 || s >= seatCount() || seats_[size_t(s)].left) return out;
  auto& seat = seats_[size_t(s)];
  // Read before left is set, which makes playing() false. A seat that had already finished keeps
  // its place and its pawns, and the turn is not affected.
  const bool wasPlaying = seat.playing();
  seat.left = true;
  out.push_back(Make(EventKind::Left, s));
  if (phase_ == Phase::Over || !wasPlaying) return out;
  // The Left event stands for all these pawns, so none is reported singly. A partner already taken
  // home by sendHome is skipped by the position check.
  for (int p = 0; p < kPawns; ++p)
    if (seat.pawns[size_t(p)].position >= 0) sendHome(s, p, out);
  if (playingCount() <= 1) {
    endIfOneLeft(out);
    return out;
  }
  if (s != current_) return out;
  if (phase_ == Phase::NotStarted) {
    // Before the first turn the seat after it simply begins.
    for (int i = 1; i <= seatCount(); ++i)
      if (seats_[size_t((s + i) % seatCount())].playing()) {
        current_ = (s + i) % seatCount();
        break;
      }
    return out;
  }
  passTurn(out);
  return out;
}

Events MatchModel::Remove(int s, int p) {
  Events out;
  // Not while a move is awaited: the roll's choices would change under the player.
  if (phase_ != Phase::AwaitRoll || s < 0 || s >= seatCount() || p < 0 ||
      p >= kPawns || !seats_[size_t(s)].playing())
    return out;
  const Pawn& pw = pawn(s, p);
  // A pawn on its final square has finished and counts for its seat; it stays.
  if (pw.position < 0 || pw.position == kPathLength - 1) return out;
  out.push_back(Make(EventKind::Removed, s, p));
  // The partner is named before sendHome breaks the link.
  if (pw.partner >= 0) out.push_back(Make(EventKind::Removed, s, pw.partner));
  sendHome(s, p, out);
  return out;
}

// ---------------------------------------------------------------------------------------------

namespace {
// Words and numbers put one after another into a single string.
struct Line {
  std::string text;
  Line() { text.reserve(40); }  // room for a log prefix too
  Line& operator<<(std::string_view s) {
    text += s;
    return *this;
  }
  Line& operator<<(int v) {
    // Room for the longest 32-bit int, "-2147483648" with 11 characters. to_chars writes no
    // terminator, so the returned pointer marks the end.
    char digits[12];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    return *this;
  }
};
}  // namespace

// Gives one short line per event, with pawns written as seat:pawn, such as "moved 1:2 -1->0" for a
// pawn leaving its base.
std::string Describe(const Event& e) {
  Line l;
  switch (e.kind) {
    case EventKind::Rolled: l << "rolled " << e.seat << " " << e.value; break;
    case EventKind::Moved: l << "moved " << e.seat << ":" << e.pawn << " " << e.from << "->" << e.to; break;
    case EventKind::Captured: l << "captured " << e.seat << ":" << e.pawn; break;
    case EventKind::Removed: l << "removed " << e.seat << ":" << e.pawn; break;
    case EventKind::Joined: l << "joined " << e.seat << ":" << e.pawn << "+" << e.other; break;
    case EventKind::Split: l << "split " << e.seat << ":" << e.pawn << "+" << e.other; break;
    case EventKind::ReachedHome: l << "home " << e.seat << ":" << e.pawn; break;
    case EventKind::ExtraRoll: l << "extra " << e.seat; break;
    case EventKind::TurnPasses: l << "turn " << e.seat << "->" << e.other; break;
    case EventKind::Finished: l << "finished " << e.seat << " " << e.value; break;
    case EventKind::HomeLocksLifted: l << "unlocked " << e.seat; break;
    case EventKind::Left: l << "left " << e.seat; break;
    case EventKind::MatchOver: l << "over"; break;
  }
  if (l.text.empty()) return "?";
  // A member of a local is not moved implicitly on return, so std::move avoids copying the string.
  return std::move(l.text);
}

}  // namespace model
