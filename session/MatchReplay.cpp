#include "session/MatchReplay.h"

namespace session {

namespace {
constexpr const char* kNames[] = {"start", "roll", "move", "timeout", "endturn", "leave", "remove", "liftlocks"};
}

const char* ToString(MatchStep::Kind kind) { return kNames[int(kind)]; }

bool StepKindOf(const std::string& name, MatchStep::Kind& kind) {
  for (int i = 0; i < int(std::size(kNames)); ++i)
    if (name == kNames[i]) {
      kind = MatchStep::Kind(i);
      return true;
    }
  return false;
}

model::Events Apply(model::MatchModel& m, const MatchStep& step) {
  using K = MatchStep::Kind;
  switch (step.kind) {
    case K::Start: return m.Start();
    case K::Roll: return m.current() == step.seat ? m.Roll(step.value) : model::Events{};
    case K::Move: return m.current() == step.seat ? m.Move(step.value) : model::Events{};
    case K::TimeOut: return m.current() == step.seat ? m.TimeOut() : model::Events{};
    case K::EndTurn: return m.EndTurn(step.seat);
    case K::Leave: return m.Leave(step.seat);
    case K::Remove: return m.Remove(step.seat, step.value);
    case K::LiftLocks: return m.LiftHomeLocksIfStuck();
  }
  return {};
}

Replayed Replay(model::Variant variant, int seats, int firstSeat, const std::vector<MatchStep>& steps) {
  Replayed r;
  if (seats < 2 || seats > 4 || firstSeat < 0 || firstSeat >= seats) {
    r.error = "the match has no such seats";
    return r;
  }
  model::MatchModel m(variant, seats, firstSeat);
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
    if (Apply(m, s).empty()) {
      r.error = "step " + std::to_string(i) + " (" + ToString(s.kind) + " of seat " + std::to_string(s.seat) + ", " +
                std::to_string(s.value) + ") is refused by the rules";
      r.ranking = m.ranking();
      return r;
    }
  }
  r.ok = true;
  r.ranking = m.ranking();
  r.over = m.over();
  return r;
}

}  // namespace session
