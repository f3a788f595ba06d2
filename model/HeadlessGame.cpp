/*
 * Plays one match until it is over or the operation limit is reached, drawing dice and choices
 * from one seeded generator. Each pass draws a number that selects a leave, a time-out, a removal
 * or ordinary play, then applies it and passes its events to the observer. Adding or reordering
 * draws changes the game a seed gives.
 */
#include "model/HeadlessGame.h"

namespace model {

namespace {
// A small generator of its own, so that a seed plays the same game with any standard library.
struct SplitMix {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // `n` must be above 0, since it is the divisor.
  int below(int n) { return int(next() % uint64_t(n)); }
  // The top 53 bits fit a double exactly, so the result is at least 0 and below 1.
  double unit() { return double(next() >> 11) / double(1ULL << 53); }
};

// Pawns that may be sent to their bases: on the board, not finished, of a seat in play.
std::vector<PawnRef> Removable(const MatchModel& m) {
  std::vector<PawnRef> out;
  for (int s = 0; s < m.seatCount(); ++s)
    for (int p = 0; p < kPawns; ++p)
      if (m.seat(s).playing() && m.pawn(s, p).position >= 0 && m.pawn(s, p).position < kPathLength - 1)
        out.push_back({s, p});
  return out;
}
}  // namespace

HeadlessResult PlayHeadless(const HeadlessOptions& o,
                            const std::function<void(const MatchModel&, const Events&)>& afterEach) {
  SplitMix rng{o.seed};
  MatchModel m(o.variant, o.seats, rng.below(o.seats));
  HeadlessResult r;
  auto apply = [&](const Events& events) {
    ++r.operations;
    for (auto& e : events)
      if (e.kind == EventKind::TurnPasses) ++r.turns;
    if (afterEach) afterEach(m, events);
  };
  apply(m.Start());
  while (!m.over() && r.operations < o.maxOperations) {
    // One draw is held against stacked shares. With leave 0.1, time-out 0.2 and remove 0.3, a draw
    // of 0.05 leaves, 0.25 times out, 0.5 removes and 0.8 plays on. A removal draw also plays on
    // when no roll is awaited or no pawn qualifies.
    double chance = rng.unit();
    if (chance < o.leaveChance) {
      apply(m.Leave(m.current()));
    } else if (chance < o.leaveChance + o.timeoutChance) {
      apply(m.TimeOut());
    } else if (auto candidates = m.phase() == Phase::AwaitRoll &&
                                         chance < o.leaveChance + o.timeoutChance + o.removeChance
                                     ? Removable(m)
                                     : std::vector<PawnRef>{};
               !candidates.empty()) {
      auto victim = candidates[size_t(rng.below(int(candidates.size())))];
      apply(m.Remove(victim.seat, victim.pawn));
    } else if (m.phase() == Phase::AwaitRoll) {
      apply(m.Roll(1 + rng.below(6)));
    } else {
      int pawn = o.botChoices ? m.botChoice() : m.loneChoice();
      // A negative index means no pawn was chosen, so one is drawn from the movable ones.
      if (pawn < 0) {
        auto candidates = m.movable();
        pawn = candidates[size_t(rng.below(int(candidates.size())))];
      }
      apply(m.Move(pawn));
    }
  }
  r.over = m.over();
  r.ranking = m.ranking();
  return r;
}

}  // namespace model
