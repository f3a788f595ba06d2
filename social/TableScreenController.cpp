#include "social/TableScreenController.h"

#include "match/GameManager.h"
#include "match/StaticStrings.h"

namespace {

void Light(eng::GameObject* go, bool chosen) {
  if (!go) return;
  if (auto* img = go->GetComponent<eng::Image>()) img->color = chosen ? eng::Color{1, 1, 1, 1} : eng::Color{1, 1, 1, 0.35f};
}

}  // namespace

// Read before OnEnable can set x to 0 for offline play; read later, that 0 could be taken for the
// layout's place.
void TableScreenController::Awake() {
  if (closeButton) closeX_ = closeButton->transform().anchoredPosition.x;
}

void TableScreenController::OnEnable() {
  auto& gm = GameManager::Instance();
  const bool four = StaticStrings::isFourPlayerModeEnabled;
  seats_ = four && gm.choice.type == MyGameType::FourPlayer ? 4 : 2;
  if (seatTabs.size() > 1) eng::SetActive(seatTabs[1], four);
  const bool offline = gm.choice.offlineMode;
  for (auto* t : practiceTables) eng::SetActive(t, offline);
  for (auto* t : feeTables) eng::SetActive(t, !offline);
  if (title) title->text = offline ? "vs Computer" : "Tables";
  if (against) against->text = offline ? "Against the computer on this device" : "Online: bots take the seats nobody takes";
  for (auto* page : pages)
    if (page) page->transform().anchoredPosition.y = offline ? 0 : practiceRowHeight;
  if (closeButton) closeButton->transform().anchoredPosition.x = offline ? 0 : closeX_;
  refresh();
}

void TableScreenController::ChooseMode(MyGameMode m) {
  GameManager::Instance().choice.mode = m;
  refresh();
}

// The count stays in seats_ and is not written to GameManager, so the next OnEnable replaces it.
void TableScreenController::ChooseSeats(int count) {
  seats_ = count == 4 ? 4 : 2;
  refresh();
}

void TableScreenController::refresh() {
  const auto mode = GameManager::Instance().choice.mode;
  for (size_t i = 0; i < modes.size(); ++i) Light(modes[i], int(mode) == int(i));
  // With 4 seats only index 1 matches; with 2 seats only index 0 does.
  for (size_t i = 0; i < seatTabs.size(); ++i) Light(seatTabs[i], (seats_ == 4) == (i == 1));
  for (size_t i = 0; i < pages.size(); ++i) eng::SetActive(pages[i], (seats_ == 4) == (i == 1));
}
