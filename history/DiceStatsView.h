// The dice statistics of the player information window: the player's newest rolls (at most
// 1 000) in refereed matches as the server counts them from the records, a bar of each face,
// the rate of sixes against the expected sixth with its 95% interval, and the longest run
// without a six.
#pragma once

#include <array>
#include <memory>

#include "services/backend.h"
#include "services/engine.h"

namespace history {

class DiceStatsView : public eng::Component {
 public:
  std::array<eng::GameObject*, 6> bars{};    // images, grown from the bottom up to `barHeight`
  std::array<eng::GameObject*, 6> counts{};  // texts over the bars (siblings of the bars)
  eng::GameObject* summary = nullptr;        // text: how many rolls
  eng::GameObject* sixes = nullptr;          // text
  eng::GameObject* longest = nullptr;        // text
  float barHeight = 120;

  // Asks the server again.
  void Refresh();
  void Show(const svc::DiceStatsResult& stats);

 private:
  uint64_t asked_ = 0;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace history
