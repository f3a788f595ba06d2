#include "history/DiceStatsView.h"

#include <algorithm>

#include "history/HistoryText.h"
#include "history/ShowText.h"
#include "services/services.h"

namespace history {

void DiceStatsView::Refresh() {
  ShowText(summary, "Counting your rolls...");
  ShowText(sixes, "");
  ShowText(longest, "");
  auto backend = svc::DeviceServices(device()).backend;
  if (!backend) return;
  const uint64_t asked = ++asked_;
  std::weak_ptr<int> alive = life_;
  backend->GetDiceStats(
      [this, alive, asked](const svc::DiceStatsResult& r) {
        if (alive.expired() || asked != asked_) return;
        Show(r);
      },
      [this, alive, asked](const svc::BackendError& e) {
        if (alive.expired() || asked != asked_) return;
        eng::Log("Dice statistics failed: " + e.errorName);
        ShowText(summary, "Your dice statistics could not be loaded.");
      });
}

void DiceStatsView::Show(const svc::DiceStatsResult& s) {
  const int64_t most = std::max<int64_t>(1, *std::max_element(s.Faces.begin(), s.Faces.end()));
  for (size_t f = 0; f < 6; ++f) {
    ShowText(counts[f], std::to_string(s.Faces[f]));
    if (auto* bar = bars[f]) {
      // Bars stand on the same line; an empty face keeps a sliver so the row reads as a chart.
      float h = std::max(4.f, barHeight * float(s.Faces[f]) / float(most));
      bar->transform().sizeDelta.y = h;
      bar->transform().anchoredPosition.y = h / 2 - barHeight / 2;
      if (counts[f]) counts[f]->transform().anchoredPosition.y = h - barHeight / 2 + 22;
    }
  }
  ShowText(summary, RollsCountText(s));
  ShowText(sixes, s.Rolls ? SixesText(s) : "");
  ShowText(longest, s.Rolls ? LongestRunText(s) : "");
}

}  // namespace history
