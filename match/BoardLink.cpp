#include "match/BoardLink.h"

#include "board/GameDiceController.h"
#include "board/LudoPawnController.h"

namespace match {

void SetPawnPlayerIndex(eng::GameObject* pawn, int seatIndex) {
  if (!pawn) return;
  if (auto* p = pawn->GetComponent<LudoPawnController>()) p->setPlayerIndex(seatIndex);
}

void SendPawnHome(eng::GameObject* pawn) {
  if (!pawn) return;
  if (auto* p = pawn->GetComponent<LudoPawnController>()) p->GoToInitPosition(false);
}

void SetDiceShadow(eng::GameObject* dice, bool shaded) {
  if (!dice) return;
  if (auto* d = dice->GetComponent<GameDiceController>()) {
    if (shaded)
      d->EnableDiceShadow();
    else
      d->DisableDiceShadow();
  }
}

}  // namespace match
