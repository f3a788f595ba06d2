#include "match/GameFinishWindowController.h"

#include "match/PlayerObject.h"

namespace {
template <class T>
T* ComponentAt(const std::vector<eng::GameObject*>& list, size_t i) {
  return i < list.size() && list[i] ? list[i]->GetComponent<T>() : nullptr;
}
void SetActiveAt(const std::vector<eng::GameObject*>& list, size_t i, bool active) {
  if (i < list.size() && list[i]) list[i]->SetActive(active);
}
}  // namespace

void GameFinishWindowController::Awake() {
  for (size_t i = 0; i < AvatarsMain.size(); ++i) {
    auto* img = ComponentAt<eng::Image>(AvatarsImage, i);
    // A missing image still adds a null, so that the index remains the row number.
    defaultAvatars_.push_back(img ? img->sprite : nullptr);
    SetActiveAt(AvatarsMain, i, false);
  }
}

void GameFinishWindowController::fillRow(size_t row, const PlayerObject& seat) {
  SetActiveAt(AvatarsMain, row, true);
  if (auto* img = ComponentAt<eng::Image>(AvatarsImage, row))
    img->sprite = seat.avatar ? seat.avatar : (row < defaultAvatars_.size() ? defaultAvatars_[row] : nullptr);
  if (auto* t = ComponentAt<eng::Text>(Names, row)) t->text = seat.name;
  SetActiveAt(Backgrounds, row, seat.id == localPlayerId);
}

void GameFinishWindowController::showWindow(const std::vector<std::shared_ptr<PlayerObject>>& finished,
                                            const std::vector<std::shared_ptr<PlayerObject>>& others, int first,
                                            int second) {
  if (second == 0) SetActiveAt(PrizeMainObjects, 1, false);
  if (auto* t = ComponentAt<eng::Text>(prizeText, 0)) t->text = std::to_string(first);
  if (auto* t = ComponentAt<eng::Text>(prizeText, 1)) t->text = std::to_string(second);
  if (Window) Window->SetActive(true);
  size_t row = 0;
  for (auto& seat : finished) {
    if (row >= AvatarsMain.size()) return;
    // A null seat still uses up its row, which keeps later places in position.
    if (seat) fillRow(row, *seat);
    ++row;
  }
  for (auto& seat : others) {
    if (row >= AvatarsMain.size()) return;
    if (seat) fillRow(row, *seat);
    // A seat that did not finish has reached the second row, so nobody earned the second prize.
    if (row == 1) SetActiveAt(PrizeMainObjects, 1, false);
    // One seat left over has a certain place and keeps its badge; several have no order among
    // them.
    if (others.size() > 1) SetActiveAt(placeIndicators, row, false);
    ++row;
  }
}

void GameFinishWindowController::setFairDice(const std::string& text) {
  if (!fairDiceText) return;
  fairDiceText->SetActive(!text.empty());
  if (auto* t = fairDiceText->GetComponent<eng::Text>()) t->text = text;
}
