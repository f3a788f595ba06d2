#include "board/LudoPawnController.h"

#include <algorithm>
#include <functional>
#include <string>

#include "board/GameDiceController.h"
#include "match/IMatchScreen.h"
#include "board/LudoGameController.h"
#include "board/LudoPathObjectController.h"
#include "match/EnumPhoton.h"
#include "match/GameManager.h"
#include "match/MatchModelLink.h"
#include "match/MatchObserver.h"
#include "match/PlayerObject.h"
#include "services/tween.h"

namespace {
IMatchScreen* screenOf(LudoGameController* c) { return c ? c->gUIController : nullptr; }
// False when nobody has the turn, so arrive() does not then take the mover for a bot.
bool currentIsBot() {
  auto& cur = GameManager::Instance().match.currentPlayer;
  return cur && cur->isBot;
}
}  // namespace

void LudoPawnController::Awake() {
  if (dice) diceController = dice->GetComponent<GameDiceController>();
  if (auto* go = device().Find("GameSpecific")) ludoController = go->GetComponent<LudoGameController>();
  rect = &transform();
  // The scale and position found now are what resetScale and GoToInitPosition return to, so the
  // pawn must stand in its base at normal size when this runs.
  initScale = rect->localScale;
  initPosition = rect->anchoredPosition;
  if (auto* b = button()) {
    b->interactable = false;
    b->onClick.AddListener([this] { MakeMove(); });
  }
  canMakeJoint = GameManager::Instance().choice.mode == MyGameMode::Master;
}

eng::Button* LudoPawnController::button() const { return GetComponent<eng::Button>(); }

LudoPathObjectController* LudoPawnController::square() const {
  // A pawn in its base has position -1 and so no square; callers test for null instead of the
  // position.
  if (currentPosition < 0 || currentPosition >= int(path.size())) return nullptr;
  return path[currentPosition];
}

void LudoPawnController::Highlight(bool active) {
  auto& gm = GameManager::Instance();
  // A bot's pawns are never offered; with nobody's turn nothing is.
  bool on = active && gm.match.currentPlayer && !gm.match.currentPlayer->isBot;
  if (auto* b = button()) b->interactable = on;
  if (highlight) highlight->SetActive(on);
}

void LudoPawnController::showJointHead(bool joint) {
  if (pawnTop) pawnTop->SetActive(!joint);
  if (pawnTopMultiple) pawnTopMultiple->SetActive(joint);
}

void LudoPawnController::playSound(const eng::SoundPtr& s) {
  if (!s) return;
  if (auto* source = GetComponent<eng::AudioSource>()) source->PlayOneShot(s);
}

void LudoPawnController::GoToInitPosition(bool /*callEnd*/) {
  playSound(killedPawnSound);
  gameObject()->SetAsLastSibling();
  // This must come before currentPosition becomes -1, because square() looks the square up by that
  // position.
  if (auto* sq = square()) sq->RemovePawn(this);
  if (movingWith_) {  // sent home while its partner is still walking: the partner arrives alone
    movingWith_->movingWith_ = nullptr;
    movingWith_->arrivedFirst_ = false;
    movingWith_ = nullptr;
    arrivedFirst_ = false;
  }
  currentPosition = -1;
  isOnBoard = false;
  showJointHead(false);
  // Marked as the last step so that MoveFinished runs and restores the scale. It stops there at
  // position -1, so the pawn joins no square and shows no events.
  StartCoroutine(MoveDelayed(0, rect->anchoredPosition, initPosition, MoveToStartPositionSpeed, true, false));
  // The partner's link is cleared before the call; otherwise the two pawns would keep sending each
  // other home without end.
  if (pawnInJoint) {
    auto* partner = pawnInJoint;
    partner->pawnInJoint = nullptr;
    partner->GoToInitPosition(false);
    pawnInJoint = nullptr;
  }
}

void LudoPawnController::GoToStartPosition() {
  gameObject()->SetAsLastSibling();
  // The position is set before the walk, but the pawn is not listed on the square until
  // MoveFinished adds it.
  currentPosition = 0;
  StartCoroutine(MoveDelayed(0, initPosition, path.at(0)->position(), MoveToStartPositionSpeed, true, true));
  if (pawnInJoint) {  // a base pawn is never in a joint; release it all the same
    auto* partner = pawnInJoint;
    partner->pawnInJoint = nullptr;
    pawnInJoint = nullptr;
    partner->GoToStartPosition();
  }
}

void LudoPawnController::UpdatePosition(eng::Vector2 pos) { rect->anchoredPosition = pos; }

void LudoPawnController::resetScale() { rect->localScale = initScale; }

void LudoPawnController::RepositionPawns(int otherCount, int position) {
  int n = otherCount;
  // This also keeps a count of zero away from the division below.
  if (n <= 0 || position < 0 || position >= int(path.size())) return;
  auto* sq = path[position];
  int myIndex = GameManager::Instance().match.myPlayerIndex;
  // Other colours first (reverse list order), the local player's last: drawn on top, rightmost.
  std::vector<LudoPawnController*> order;
  for (auto* p : sq->pawns) {
    if (p->playerIndex == myIndex)
      order.push_back(p);
    else
      order.insert(order.begin(), p);
  }
  // The pawns share a width of 20 around the square's centre and shrink by 0.05 for each one after
  // the first. Two pawns stand at -5 and +5 with scale 0.95; four stand at -7.5, -2.5, 2.5 and 7.5
  // with scale 0.85. A single pawn gets offset 0 and full scale.
  float s = 20.f / float(n);
  float f = 1.f - 0.05f * float(n) + 0.05f;
  eng::Vector2 c = sq->position();
  // Both limits matter: the count comes from the caller and may differ from the number of pawns
  // listed.
  for (size_t k = 0; k < order.size() && int(k) < n; ++k) {
    auto* p = order[k];
    p->rect->anchoredPosition = {c.x - 0.5f * s * float(n) + 0.5f * s + s * float(k), c.y};
    p->rect->localScale = {f * initScale.x, f * initScale.y, p->rect->localScale.z};
    p->gameObject()->SetAsLastSibling();
  }
}

eng::Routine LudoPawnController::MoveDelayed(int delay, eng::Vector2 from, eng::Vector2 to, float time, bool last,
                                             bool playStepSound) {
  rect->localScale = {1.2f * initScale.x, 1.2f * initScale.y, rect->localScale.z};
  co_await eng::WaitForSeconds(float(delay) * singlePathSpeed);
  if (playStepSound && !sound.empty()) {
    playSound(sound[size_t(currentAudioSource) % sound.size()]);
    ++currentAudioSource;
  }
  std::function<void()> done;
  if (last) done = [this] { MoveFinished(); };
  eng::Tween::Value(this, from, to, time, [this](eng::Vector2 v) { UpdatePosition(v); }, std::move(done));
}

// ---------------------------------------------------------------------------------------------
// Moves

ludo::PawnView LudoPawnController::view() const {
  ludo::PawnView v;
  v.owner = playerIndex;
  v.onBoard = isOnBoard;
  v.inJoint = pawnInJoint != nullptr;
  v.position = currentPosition;
  v.pathLength = int(path.size());
  return v;
}

bool LudoPawnController::homeLocked() const {
  auto& gm = GameManager::Instance();
  if (!gm.match.needToKillOpponentToEnterHome) return false;
  if (playerIndex < 0 || playerIndex >= int(gm.match.playerObjects.size()) ||
      !gm.match.playerObjects[size_t(playerIndex)])
    return false;
  return !gm.match.playerObjects[size_t(playerIndex)]->canEnterHome;
}

int LudoPawnController::Destination(int roll) const {
  if (path.empty()) return -1;
  return ludo::Destination(view(), roll, homeLocked(), [this](int i) { return path[size_t(i)]->view(); });
}

bool LudoPawnController::CheckIfCanMove(int steps) {
  bool can = Destination(steps) >= 0;
  if (can) Highlight(true);
  return can;
}

int LudoPawnController::GetMoveScore(int steps) {
  auto& gm = GameManager::Instance();
  bool quickUnlocked =
      gm.choice.mode == MyGameMode::Quick && gm.match.currentPlayer && gm.match.currentPlayer->canEnterHome;
  return ludo::MoveScore(view(), steps, quickUnlocked, [this](int i) { return path[size_t(i)]->view(); });
}

void LudoPawnController::MakeMove() {
  auto& gm = GameManager::Instance();
  auto* gui = screenOf(ludoController);
  int seat = gui ? gui->getCurrentPlayerIndex() : playerIndex;
  int value = ludoController ? ludoController->steps : 0;
  if (ludoController)
    ludoController->RaiseBoardEvent(EventCode(EnumGame::PawnMove),
                                    std::to_string(index) + ";" + std::to_string(seat) + ";" + std::to_string(value));
  if (pawnInJoint && ludoController) ludoController->steps /= 2;
  gm.match.diceShot = true;
  // Both members of a joint are moved by the local player.
  myTurn = true;
  if (pawnInJoint) pawnInJoint->myTurn = true;
  if (gui) gui->PauseTimers();
  if (ludoController) ludoController->Unhighlight();
  startMove();
}

void LudoPawnController::MakeMovePC() {
  if (pawnInJoint && ludoController) ludoController->steps /= 2;
  myTurn = false;
  if (pawnInJoint) pawnInJoint->myTurn = false;
  if (auto* gui = screenOf(ludoController)) gui->PauseTimers();
  startMove();
}

void LudoPawnController::startMove() {
  int n = ludoController ? ludoController->steps : 0;
  std::vector<std::pair<int, int>> moves;  // from, to of this pawn and its partner
  auto report = [n, &moves](LudoPawnController* p) {
    int last = int(p->path.size()) - 1;
    int to = !p->isOnBoard ? 0 : std::min(p->currentPosition + n, last);
    int from = p->isOnBoard ? p->currentPosition : -1;
    MatchObserver::Report(&MatchObserver::onMove, p->playerIndex, p->index, from, to);
    moves.emplace_back(from, to);
  };
  report(this);
  if (isOnBoard && pawnInJoint) report(pawnInJoint);
  feedModel(moves);
  moveInProgress_ = true;
  if (isOnBoard && pawnInJoint) pawnInJoint->moveInProgress_ = true;
  if (!isOnBoard) {
    GoToStartPosition();
  } else {
    if (auto* mate = pawnInJoint) {
      movingWith_ = mate;
      mate->movingWith_ = this;
      arrivedFirst_ = mate->arrivedFirst_ = false;
      mate->MoveBySteps(n);
    }
    MoveBySteps(n);
  }
  isOnBoard = true;
}

void LudoPawnController::feedModel(const std::vector<std::pair<int, int>>& moves) {
  auto* m = match::Model();
  if (!m || m->over()) return;
  const std::string what = "the move of pawn " + std::to_string(index) + " of seat " + std::to_string(playerIndex);
  const auto events = match::Fed(what, m->current() == playerIndex ? m->Move(index) : model::Events{});
  size_t k = 0;
  for (auto& e : events)
    if (e.kind == model::EventKind::Moved) {
      if (k >= moves.size() || moves[k] != std::pair{e.from, e.to})
        match::Disagree(what + ": the model walks " + std::to_string(e.from) + "->" + std::to_string(e.to) +
                        (k < moves.size() ? ", the board " + std::to_string(moves[k].first) + "->" +
                                                std::to_string(moves[k].second)
                                          : ""));
      ++k;
    }
  if (!events.empty() && k != moves.size()) match::Disagree(what + ": the walk differs");
}

void LudoPawnController::MoveBySteps(int steps) {
  // The pawns left behind are spread again without this one, while currentPosition still names the
  // old square.
  if (auto* sq = square()) {
    sq->RemovePawn(this);
    RepositionPawns(int(sq->pawns.size()), currentPosition);
  }
  gameObject()->SetAsLastSibling();
  // Never past the end of the route: legality rules that out, this keeps a bad count harmless.
  int n = std::min(steps, int(path.size()) - 1 - currentPosition);
  // On a route of 57 squares, a pawn at 54 asked for 5 steps gets n = 2. At the last square n is
  // 0, and the move is still completed so that moveInProgress_ clears and its events are shown.
  if (n <= 0) {
    eng::Log("Pawn move of " + std::to_string(steps) + " steps from " + std::to_string(currentPosition) + " ignored");
    MoveFinished();
    return;
  }
  // All steps are started now and wait their turn by delay. From position 7 with n = 3 they run 7
  // to 8, 8 to 9 and 9 to 10, while currentPosition is already 10 when the loop ends.
  for (int i = 0; i < n; ++i) {
    eng::Vector2 from = path[size_t(currentPosition)]->position();
    eng::Vector2 to = path[size_t(currentPosition + 1)]->position();
    StartCoroutine(MoveDelayed(i, from, to, singlePathSpeed, i == n - 1, true));
    ++currentPosition;
  }
}

eng::Routine LudoPawnController::CheckTurnDelay() {
  co_await eng::WaitForSeconds(1.f);
  if (auto* gui = screenOf(ludoController)) gui->SendFinishTurn();
}

bool LudoPawnController::AnyMoveInProgress() {
  for (auto& po : GameManager::Instance().match.playerObjects)
    if (po)
      for (auto* go : po->pawns)
        if (auto* p = go ? go->GetComponent<LudoPawnController>() : nullptr; p && p->moveInProgress_) return true;
  return false;
}

void LudoPawnController::MoveFinished() {
  moveInProgress_ = false;
  resetScale();
  if (currentPosition == -1) return;
  auto* sq = square();
  if (!sq) return;
  sq->AddPawn(this);
  if (auto* mate = movingWith_) {
    if (!mate->arrivedFirst_) {
      arrivedFirst_ = true;  // the rules wait for the partner
      return;
    }
    mate->movingWith_ = nullptr;
    mate->arrivedFirst_ = false;
    movingWith_ = nullptr;
    arrivedFirst_ = false;
    LudoPawnController* main = (pawnInJoint == mate && !mainInJoint) ? mate : this;
    main->arrive(main == this ? mate : this);
    return;
  }
  arrive(nullptr);
}

void LudoPawnController::capture(LudoPawnController* victim) {
  auto& gm = GameManager::Instance();
  if (ludoController) ludoController->nextShotPossible = true;
  if (playerIndex >= 0 && playerIndex < int(gm.match.playerObjects.size()))
    if (auto& owner = gm.match.playerObjects[size_t(playerIndex)]) {
      owner->canEnterHome = true;
      if (owner->homeLockObjects) owner->homeLockObjects->SetActive(false);
    }
  MatchObserver::Report(&MatchObserver::onCapture, victim->playerIndex, victim->index);
  if (auto* partner = victim->pawnInJoint)
    MatchObserver::Report(&MatchObserver::onCapture, partner->playerIndex, partner->index);
  victim->GoToInitPosition(false);
}

void LudoPawnController::arrive(LudoPawnController* mate) {
  auto& gm = GameManager::Instance();
  auto* gui = screenOf(ludoController);
  auto* sq = square();
  if (sq->isProtectedPlace) {
    if (auto* partner = pawnInJoint) {
      MatchObserver::Report(&MatchObserver::onSplit, playerIndex, index, partner->index);
      showJointHead(false);
      partner->showJointHead(false);
      partner->pawnInJoint = nullptr;
      pawnInJoint = nullptr;
    }
  } else {
    std::vector<LudoPawnController*> listed = sq->pawns;
    std::vector<ludo::Occupant> occupants;
    int self = -1;
    for (size_t i = 0; i < listed.size(); ++i) {
      ludo::Occupant o;
      o.owner = listed[i]->playerIndex;
      for (size_t j = 0; j < listed.size(); ++j)
        if (listed[i]->pawnInJoint == listed[j]) o.partner = int(j);
      occupants.push_back(o);
      if (listed[i] == this) self = int(i);
    }
    auto result = ludo::ResolveArrival(occupants, self, false, canMakeJoint);
    if (result.jointWith >= 0) {
      auto* other = listed[size_t(result.jointWith)];
      mainInJoint = true;
      pawnInJoint = other;
      other->mainInJoint = false;
      other->pawnInJoint = this;
      showJointHead(true);
      other->showJointHead(true);
      MatchObserver::Report(&MatchObserver::onJoint, playerIndex, other->index, index);
      // The two stand one over the other on the square.
      other->rect->anchoredPosition = sq->position();
      other->resetScale();
      rect->anchoredPosition = sq->position();
    }
    for (int i : result.captured) {
      auto* victim = listed[size_t(i)];
      if (victim->currentPosition != -1) capture(victim);
    }
  }
  if (!pawnInJoint) RepositionPawns(int(sq->pawns.size()), currentPosition);

  bool home = currentPosition == int(path.size()) - 1;
  if (home) playSound(inHomeSound);

  bool bot = currentIsBot();
  if ((myTurn || bot) && home && gm.match.currentPlayer) {
    // A joint that splits on its final square brings both members home.
    gm.match.currentPlayer->finishedPawns += (mate && mate->currentPosition == currentPosition) ? 2 : 1;
    int needed = gm.choice.mode == MyGameMode::Quick ? 1 : 4;
    if (gm.match.currentPlayer->finishedPawns >= needed) {
      if (gui) gui->FinishedGame();
      return;
    }
    if (ludoController) ludoController->nextShotPossible = true;
  }

  // Exactly one turn decision per move, a joint's included.
  if ((myTurn && gm.match.diceShot) || bot) {
    if (!ludoController || !ludoController->nextShotPossible) {
      StartCoroutine(CheckTurnDelay());
      return;
    }
    if (gm.match.currentPlayer && gm.match.currentPlayer->dice)
      if (auto* d = gm.match.currentPlayer->dice->GetComponent<GameDiceController>()) d->EnableShot();
  }
  if (gui) gui->restartTimer();
}
