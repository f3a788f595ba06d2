/*
 * Keeps the seats and mode in the component until Play hands both to the offline match; each
 * choice redraws the highlights at once.
 */
#include "social/VsComputerController.h"

#include "match/OfflineMatch.h"

namespace {

void Light(eng::GameObject* go, bool chosen) {
  if (!go) return;
  if (auto* img = go->GetComponent<eng::Image>()) img->color = chosen ? eng::Color{1, 1, 1, 1} : eng::Color{1, 1, 1, 0.35f};
}

}  // namespace

// Any count other than 4 becomes 2, so one seat button is always the chosen one.
void VsComputerController::ChooseSeats(int count) {
  seats = count == 4 ? 4 : 2;
  refresh();
}

void VsComputerController::ChooseMode(MyGameMode m) {
  mode = m;
  refresh();
}

void VsComputerController::Play() {
  if (window) window->SetActive(false);
  match::StartOfflineMatch(device(), seats, mode, 0);
}

void VsComputerController::refresh() {
  Light(twoSeats, seats == 2);
  Light(fourSeats, seats == 4);
  for (size_t i = 0; i < modes.size(); ++i) Light(modes[i], int(mode) == int(i));
}
