#include "session/MatchSnapshot.h"

#include <algorithm>

#include "session/MatchSession.h"
#include "session/RoomEvents.h"

namespace session {

namespace {

Restored Refused(std::string why) { return {false, std::move(why)}; }

std::string StepText(size_t i, const MatchStep& s) {
  return "step " + std::to_string(i) + " (" + ToString(s.kind) + " of seat " + std::to_string(s.seat) + ", " +
         std::to_string(s.value) + ")";
}

// What a step names must exist before the model is asked: a seat of the match, a pawn of four,
// a face of the dice.
bool InRange(const MatchStep& s, int seats) {
  using K = MatchStep::Kind;
  if (s.kind == K::Start || s.kind == K::LiftLocks) return true;
  if (s.seat < 0 || s.seat >= seats) return false;
  switch (s.kind) {
    case K::Roll: return s.value >= 1 && s.value <= 6;
    case K::Move:
    case K::Remove: return s.value >= 0 && s.value < 4;
    default: return true;
  }
}

}  // namespace

Restored Restore(MatchSession& session, const MatchSnapshot& snap) {
  const int n = session.seatCount();
  if (int(snap.seats.size()) != n) return Refused("the snapshot has " + std::to_string(snap.seats.size()) + " seats, the match " + std::to_string(n));
  for (int s = 0; s < n; ++s)
    if (snap.seats[size_t(s)].id != session.seat(s).id || snap.seats[size_t(s)].bot != session.seat(s).bot)
      return Refused("seat " + std::to_string(s) + " is " + snap.seats[size_t(s)].id + " in the snapshot, " + session.seat(s).id + " here");
  const auto& m0 = session.model();
  if (m0.phase() != model::Phase::NotStarted || m0.current() != snap.firstSeat)
    return Refused("the session is not a fresh one of the snapshot's first seat");
  if (snap.steps.size() > MatchSnapshot::kMostSteps || snap.events.size() > MatchSnapshot::kMostEvents)
    return Refused("the snapshot is larger than any match");
  if (snap.steps.empty() || snap.steps.front().kind != MatchStep::Kind::Start)
    return Refused("the match has not begun");

  // Worked on a copy: a refused snapshot leaves the session untouched.
  model::MatchModel m = m0;
  size_t nextRoll = 0;
  for (size_t i = 0; i < snap.steps.size(); ++i) {
    const auto& st = snap.steps[i];
    if (!InRange(st, n)) return Refused(StepText(i, st) + " names no seat, pawn or face of the match");
    if (st.kind == MatchStep::Kind::Roll) {
      if (nextRoll >= snap.rolls.size() || snap.rolls[nextRoll] != SnapshotRoll{st.seat, st.value})
        return Refused(StepText(i, st) + " is not roll " + std::to_string(nextRoll) + " of the snapshot");
      ++nextRoll;
    }
    if (Apply(m, st).empty()) return Refused(StepText(i, st) + " is refused by the rules");
  }
  if (nextRoll != snap.rolls.size())
    return Refused("the steps use " + std::to_string(nextRoll) + " of " + std::to_string(snap.rolls.size()) + " rolls");

  if (snap.turn >= 0 && snap.turn != m.current())
    return Refused("the steps give seat " + std::to_string(m.current()) + "'s turn, the referee's is seat " + std::to_string(snap.turn) + "'s");
  const auto& ranking = m.ranking();
  if (ranking.size() != snap.places.size()) return Refused("the places differ from the steps'");
  for (size_t i = 0; i < ranking.size(); ++i)
    if (snap.seats[size_t(ranking[i])].id != snap.places[i]) return Refused("place " + std::to_string(i + 1) + " differs from the steps'");
  size_t leavers = 0;
  for (int s = 0; s < n; ++s) leavers += m.seat(s).left ? 1 : 0;
  if (leavers != snap.left.size()) return Refused("the leavers differ from the steps'");
  for (auto& id : snap.left) {
    bool found = false;
    for (int s = 0; s < n; ++s) found = found || (snap.seats[size_t(s)].id == id && m.seat(s).left);
    if (!found) return Refused(id + " left in the snapshot, not in the steps");
  }
  // The finishes the room took: each of a placed seat, once.
  std::vector<bool> finished(size_t(n), false);
  for (auto& e : snap.events) {
    if (e.code != Wire(Code::FinishedGame)) continue;
    if (e.seat < 0 || e.seat >= n || m.seat(e.seat).place == 0 || finished[size_t(e.seat)])
      return Refused("a finish of seat " + std::to_string(e.seat) + " the steps did not give");
    finished[size_t(e.seat)] = true;
  }

  session.position() = m;
  for (int s = 0; s < n; ++s)
    if (finished[size_t(s)]) session.TakeShownFinish(s);
  return {true, {}};
}

int AwaitedTurnEnd(const MatchSnapshot& snap, const model::MatchModel& m) {
  using K = MatchStep::Kind;
  auto last = std::find_if(snap.steps.rbegin(), snap.steps.rend(), [](auto& st) { return st.kind != K::LiftLocks; });
  if (last == snap.steps.rend() || (last->kind != K::Roll && last->kind != K::Move)) return -1;
  const int h = last->seat;
  if (h < 0 || h >= int(snap.seats.size()) || snap.seats[size_t(h)].bot || m.over() || m.current() == h) return -1;
  // The seat's roll or move is its last event of play; its turn end (its own, or the referee's
  // for it) would come after it.
  for (auto it = snap.events.rbegin(); it != snap.events.rend(); ++it) {
    if (it->seat != h) continue;
    if (it->code == Wire(Code::NextPlayerTurn)) return -1;
    if (it->code == Wire(Code::DiceRoll) || it->code == Wire(Code::PawnMove)) return h;
  }
  return -1;
}

bool TurnUnderWay(const MatchSnapshot& snap, const model::MatchModel& m) {
  using K = MatchStep::Kind;
  if (m.phase() == model::Phase::AwaitMove) return true;
  for (auto it = snap.steps.rbegin(); it != snap.steps.rend(); ++it) {
    if (it->kind == K::LiftLocks) continue;
    return (it->kind == K::Roll || it->kind == K::Move) && it->seat == m.current();
  }
  return false;
}

}  // namespace session
