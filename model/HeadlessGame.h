// Whole matches of the model alone, played by dice and choices drawn from a seed: for tests
// that replay many games and for timing the rules without any screen.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "model/MatchModel.h"

namespace model {

struct HeadlessOptions {
  Variant variant = Variant::Classic;
  int seats = 4;
  uint64_t seed = 1;
  double timeoutChance = 0;  // share of decisions where the clock runs out instead
  double leaveChance = 0;    // share of decisions where the current seat's player leaves
  double removeChance = 0;   // share of rolls replaced by sending a pawn on the board to its base
  bool botChoices = false;   // choose as a bot does; otherwise any movable pawn at random
  int maxOperations = 100000;
};

struct HeadlessResult {
  bool over = false;
  int operations = 0;
  int turns = 0;
  std::vector<int> ranking;
};

// Plays one match; `afterEach` (when set) sees the model and the events of every operation.
HeadlessResult PlayHeadless(const HeadlessOptions& o,
                            const std::function<void(const MatchModel&, const Events&)>& afterEach = {});

}  // namespace model
