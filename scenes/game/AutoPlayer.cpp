#include "scenes/game/AutoPlayer.h"

#include <vector>

#include "board/SeatDice.h"
#include "board/BoardController.h"
#include "board/BoardPawn.h"
#include "model/LudoRules.h"
#include "match/GameManager.h"
#include "match/PlayerObject.h"

namespace {

bool Pressable(eng::Button* b) { return b && b->interactable && b->isActiveAndEnabled(); }

}  // namespace

void AutoPlayer::Update() {
  auto& d = device();
  auto& gm = GameManager::Instance();
  // The seats name the match scene's objects; in any other scene there is nothing to press.
  if (d.activeScene() != "GameScene") {
    pending_ = Pending::None;
    return;
  }
  eng::Button* leave = nullptr;
  if (auto* go = d.FindPath("Canvas/FinishWindow/Window/Panel/Leave"); go && go->activeInHierarchy())
    leave = go->GetComponent<eng::Button>();
  eng::Button* dice = nullptr;
  std::vector<BoardPawn*> pawns;
  if (!leave && !gm.match.playerObjects.empty() && gm.match.myPlayerIndex >= 0 && gm.match.myPlayerIndex < int(gm.match.playerObjects.size())) {
    auto& me = gm.match.playerObjects[size_t(gm.match.myPlayerIndex)];
    if (me->dice)
      if (auto* dc = me->dice->GetComponent<SeatDice>(); dc && Pressable(dc->button)) dice = dc->button;
    for (auto* p : me->pawns)
      if (auto* pc = p ? p->GetComponent<BoardPawn>() : nullptr; pc && Pressable(pc->button())) pawns.push_back(pc);
  }
  Pending now = leave ? Pending::Leave : dice ? Pending::Roll : !pawns.empty() ? Pending::Move : Pending::None;
  if (now != pending_) {
    pending_ = now;
    at_ = d.timeAsDouble() + thinkSeconds;
  }
  if (pending_ == Pending::None || d.timeAsDouble() < at_) return;
  switch (pending_) {
    case Pending::Leave:
      leave->Press();
      break;
    case Pending::Roll:
      dice->Press();
      break;
    case Pending::Move: {
      // The bot's choice: the first best score for the roll on the board.
      auto* board = d.FindObjectOfType<BoardController>();
      int steps = board ? board->steps : 1;
      std::vector<int> scores;
      for (auto* p : pawns) scores.push_back(p->GetMoveScore(steps));
      int best = ludo::BestScore(scores);
      pawns[size_t(best < 0 ? 0 : best)]->button()->Press();
      break;
    }
    case Pending::None:
      break;
  }
  pending_ = Pending::None;
}
