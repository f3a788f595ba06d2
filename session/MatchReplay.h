// A match as the list of what was done to its model, in order: what a refereed room's record
// keeps, and what replaying a record runs again on a fresh model, so that anyone can check that
// the places follow from the rolls and the moves.
#pragma once

#include <string>
#include <vector>

#include "model/MatchModel.h"

namespace session {

struct MatchStep {
  enum class Kind { Start, Roll, Move, TimeOut, EndTurn, Leave, Remove, LiftLocks };
  Kind kind = Kind::Start;
  int seat = -1;
  int value = 0;  // a roll's value, a move's or a removal's pawn
};
const char* ToString(MatchStep::Kind kind);
// "roll" and the like back to a kind; false for anything else.
bool StepKindOf(const std::string& name, MatchStep::Kind& kind);

// Does one step to the model: its events, empty when the model refused it.
model::Events Apply(model::MatchModel& model, const MatchStep& step);

struct Replayed {
  bool ok = false;
  std::string error;  // the first step the model refused
  std::vector<int> ranking;
  bool over = false;
};
Replayed Replay(model::Variant variant, int seats, int firstSeat, const std::vector<MatchStep>& steps);

}  // namespace session
