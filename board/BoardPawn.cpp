#include "board/BoardPawn.h"

#include <algorithm>
#include <functional>
#include <string>

#include "board/BoardEffects.h"
#include "board/SeatDice.h"
#include "match/IMatchScreen.h"
#include "board/BoardSquare.h"
#include "match/GameManager.h"
#include "match/MatchSessionLink.h"
#include "match/MatchObserver.h"
#include "match/PlayerObject.h"
#include "match/RoomLink.h"
#include "services/tween.h"

namespace {
bool currentIsBot() {
  auto& cur = GameManager::Instance().match.currentPlayer;
  return cur && cur->isBot;
}
}  // namespace

void BoardPawn::Awake() {
  if (dice) diceController = dice->GetComponent<SeatDice>();
  rect = &transform();
  initScale = rect->localScale;
  initPosition = rect->anchoredPosition;
  if (auto* b = button()) {
    b->interactable = false;
    b->onClick.AddListener([this] { MakeMove(); });
  }
  canMakeJoint = GameManager::Instance().choice.mode == MyGameMode::Master;
}

eng::Button* BoardPawn::button() const { return GetComponent<eng::Button>(); }

BoardSquare* BoardPawn::square() const {
  if (currentPosition < 0 || currentPosition >= int(path.size())) return nullptr;
  return path[currentPosition];
}

void BoardPawn::Highlight(bool active) {
  auto& gm = GameManager::Instance();
  // A bot's pawns are never offered; with nobody's turn nothing is.
  bool on = active && gm.match.currentPlayer && !gm.match.currentPlayer->isBot;
  if (auto* b = button()) b->interactable = on;
  if (highlight) highlight->SetActive(on);
}

void BoardPawn::showJointHead(bool joint) {
  if (pawnTop) pawnTop->SetActive(!joint);
  if (pawnTopMultiple) pawnTopMultiple->SetActive(joint);
}

void BoardPawn::playSound(const eng::SoundPtr& s) {
  if (!s) return;
  if (auto* source = GetComponent<eng::AudioSource>()) source->PlayOneShot(s);
}

eng::Color BoardPawn::colour() const {
  auto* img = pawnTop ? pawnTop->GetComponent<eng::Image>() : nullptr;
  return img ? img->color : eng::Color{1, 1, 1, 1};
}

void BoardPawn::GoToBase() {
  playSound(killedPawnSound);
  gameObject()->SetAsLastSibling();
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
  StartCoroutine(MoveDelayed(0, rect->anchoredPosition, initPosition, MoveToStartPositionSpeed, true, false));
  if (pawnInJoint) {
    auto* partner = pawnInJoint;
    partner->pawnInJoint = nullptr;
    partner->GoToBase();
    pawnInJoint = nullptr;
  }
}

void BoardPawn::GoToStartPosition() {
  gameObject()->SetAsLastSibling();
  currentPosition = 0;
  StartCoroutine(MoveDelayed(0, initPosition, path.at(0)->position(), MoveToStartPositionSpeed, true, true));
  if (pawnInJoint) {  // a base pawn is never in a joint; release it all the same
    auto* partner = pawnInJoint;
    partner->pawnInJoint = nullptr;
    pawnInJoint = nullptr;
    partner->GoToStartPosition();
  }
}

void BoardPawn::PlaceAt(int position, BoardPawn* partner, bool main) {
  if (auto* sq = square()) sq->RemovePawn(this);
  pawnInJoint = partner;
  mainInJoint = partner && main;
  movingWith_ = nullptr;
  arrivedFirst_ = moveInProgress_ = false;
  showJointHead(partner != nullptr);
  resetScale();
  currentPosition = position >= 0 && position < int(path.size()) ? position : -1;
  isOnBoard = currentPosition >= 0;
  if (!isOnBoard) {
    rect->anchoredPosition = initPosition;
    return;
  }
  rect->anchoredPosition = path[size_t(currentPosition)]->position();
  path[size_t(currentPosition)]->AddPawn(this);
  gameObject()->SetAsLastSibling();
}

void BoardPawn::UpdatePosition(eng::Vector2 pos) { rect->anchoredPosition = pos; }

void BoardPawn::resetScale() { rect->localScale = initScale; }

void BoardPawn::RepositionPawns(int otherCount, int position) {
  int n = otherCount;
  if (n <= 0 || position < 0 || position >= int(path.size())) return;
  auto* sq = path[position];
  int myIndex = GameManager::Instance().match.myPlayerIndex;
  // Other colours first (reverse list order), the local player's last: drawn on top, rightmost.
  std::vector<BoardPawn*> order;
  for (auto* p : sq->pawns) {
    if (p->playerIndex == myIndex)
      order.push_back(p);
    else
      order.insert(order.begin(), p);
  }
  float s = 20.f / float(n);
  float f = 1.f - 0.05f * float(n) + 0.05f;
  eng::Vector2 c = sq->position();
  for (size_t k = 0; k < order.size() && int(k) < n; ++k) {
    auto* p = order[k];
    p->rect->anchoredPosition = {c.x - 0.5f * s * float(n) + 0.5f * s + s * float(k), c.y};
    p->rect->localScale = {f * initScale.x, f * initScale.y, p->rect->localScale.z};
    p->gameObject()->SetAsLastSibling();
  }
}

eng::Routine BoardPawn::MoveDelayed(int delay, eng::Vector2 from, eng::Vector2 to, float time, bool last,
                                             bool playStepSound) {
  rect->localScale = {1.2f * initScale.x, 1.2f * initScale.y, rect->localScale.z};
  co_await eng::WaitForSeconds(float(delay) * singlePathSpeed);
  if (playStepSound && !sound.empty()) {
    playSound(sound[size_t(currentAudioSource) % sound.size()]);
    ++currentAudioSource;
  }
  std::function<void()> done;
  if (last) done = [this] { MoveFinished(); };
  eng::Tween::Place(this, from, to, time, [this](eng::Vector2 v) { UpdatePosition(v); }, std::move(done));
}

// ---------------------------------------------------------------------------------------------
// Moves: the match model decides; the pawn walks, and shows what the move did when it arrives.

int BoardPawn::Destination(int roll) const {
  auto* m = match::Model();
  return m && playerIndex >= 0 && playerIndex < m->seatCount() ? m->Destination(playerIndex, index, roll) : -1;
}

bool BoardPawn::CheckIfCanMove(int steps) {
  bool can = Destination(steps) >= 0;
  if (can) Highlight(true);
  return can;
}

int BoardPawn::GetMoveScore(int steps) {
  auto* m = match::Model();
  return m ? m->moveScore(index, steps) : 0;
}

void BoardPawn::MakeMove() {
  auto* gui = screen;
  int seat = gui ? gui->getCurrentPlayerIndex() : playerIndex;
  auto* m = match::Model();
  match::SendRoomEvent(session::Move{index, seat, m ? m->lastRoll() : 0});
  // Both members of a joint are moved by the local player.
  myTurn = true;
  if (pawnInJoint) pawnInJoint->myTurn = true;
  if (gui) gui->PauseTimers();
  if (auto* board = GameManager::Instance().match.boardTurns) board->HideMovable();
  startMove();
}

void BoardPawn::MoveForBot() {
  myTurn = false;
  if (pawnInJoint) pawnInJoint->myTurn = false;
  if (screen) screen->PauseTimers();
  startMove();
}

void BoardPawn::ShowMove(model::Events events) {
  myTurn = false;
  if (pawnInJoint) pawnInJoint->myTurn = false;
  if (screen) screen->PauseTimers();
  walk(std::move(events));
}

BoardPawn* BoardPawn::Of(const std::shared_ptr<PlayerObject>& seat, int index) {
  if (!seat || index < 0 || index >= int(seat->pawns.size()) || !seat->pawns[size_t(index)]) return nullptr;
  return seat->pawns[size_t(index)]->GetComponent<BoardPawn>();
}

BoardPawn* BoardPawn::sibling(int pawnIndex) const {
  auto& seats = GameManager::Instance().match.playerObjects;
  if (playerIndex < 0 || playerIndex >= int(seats.size())) return nullptr;
  return Of(seats[size_t(playerIndex)], pawnIndex);
}

void BoardPawn::startMove() {
  auto* s = match::Session();
  const std::string what = "the move of pawn " + std::to_string(index) + " of seat " + std::to_string(playerIndex);
  walk(match::Fed(what, s ? s->Move(playerIndex, index) : model::Events{}));
}

void BoardPawn::walk(model::Events events) {
  if (events.empty()) return;  // the model did not take it: nothing walks
  BoardPawn* mate = nullptr;
  int walk = 0;
  for (auto& e : events)
    if (e.kind == model::EventKind::Moved) {
      MatchObserver::Report(&MatchObserver::onMove, e.seat, e.pawn, e.from, e.to);
      if (e.pawn == index)
        walk = e.to - e.from;
      else
        mate = sibling(e.pawn);
    }
  arrival_ = std::move(events);
  moveInProgress_ = true;
  if (!isOnBoard) {
    GoToStartPosition();
  } else {
    if (mate) {
      mate->moveInProgress_ = true;
      movingWith_ = mate;
      mate->movingWith_ = this;
      arrivedFirst_ = mate->arrivedFirst_ = false;
      mate->MoveBySteps(walk);
    }
    MoveBySteps(walk);
  }
  isOnBoard = true;
}

void BoardPawn::MoveBySteps(int steps) {
  if (auto* sq = square()) {
    sq->RemovePawn(this);
    RepositionPawns(int(sq->pawns.size()), currentPosition);
  }
  gameObject()->SetAsLastSibling();
  // Never past the end of the route: the model rules that out, this keeps a bad count harmless.
  int n = std::min(steps, int(path.size()) - 1 - currentPosition);
  if (n <= 0) {
    eng::Log("Pawn move of " + std::to_string(steps) + " steps from " + std::to_string(currentPosition) + " ignored");
    MoveFinished();
    return;
  }
  for (int i = 0; i < n; ++i) {
    eng::Vector2 from = path[size_t(currentPosition)]->position();
    eng::Vector2 to = path[size_t(currentPosition + 1)]->position();
    StartCoroutine(MoveDelayed(i, from, to, singlePathSpeed, i == n - 1, true));
    ++currentPosition;
  }
}

bool BoardPawn::AnyMoveInProgress() {
  for (auto& po : GameManager::Instance().match.playerObjects)
    if (po)
      for (auto* go : po->pawns)
        if (auto* p = go ? go->GetComponent<BoardPawn>() : nullptr; p && p->moveInProgress_) return true;
  return false;
}

void BoardPawn::MoveFinished() {
  moveInProgress_ = false;
  resetScale();
  if (currentPosition == -1) return;
  auto* sq = square();
  if (!sq) return;
  sq->AddPawn(this);
  if (auto* mate = movingWith_) {
    if (!mate->arrivedFirst_) {
      arrivedFirst_ = true;  // the partner's arrival shows the move
      return;
    }
    mate->movingWith_ = nullptr;
    mate->arrivedFirst_ = false;
    movingWith_ = nullptr;
    arrivedFirst_ = false;
    BoardPawn* main = (pawnInJoint == mate && !mainInJoint) ? mate : this;
    main->arrive(arrival_.empty() ? std::move(mate->arrival_) : std::move(arrival_));
    return;
  }
  arrive(std::move(arrival_));
}

void BoardPawn::showJoint(BoardPawn* other, BoardPawn* arriving) {
  arriving->mainInJoint = true;
  arriving->pawnInJoint = other;
  other->mainInJoint = false;
  other->pawnInJoint = arriving;
  arriving->showJointHead(true);
  other->showJointHead(true);
  // The two stand one over the other on the square.
  auto* sq = arriving->square();
  other->rect->anchoredPosition = sq->position();
  other->resetScale();
  arriving->rect->anchoredPosition = sq->position();
}

void BoardPawn::arrive(model::Events events) {
  auto& gm = GameManager::Instance();
  auto* gui = screen;
  auto& seats = gm.match.playerObjects;
  auto* owner = playerIndex >= 0 && playerIndex < int(seats.size()) ? seats[size_t(playerIndex)].get() : nullptr;
  // This device decides the mover's turn: its own player's move, or a bot's.
  const bool decides = myTurn || currentIsBot();
  bool home = false;
  int finished = 0;  // the mover's place, when this move gave it one
  for (auto& e : events) {
    switch (e.kind) {
      case model::EventKind::Split:
        if (auto *a = sibling(e.pawn), *b = sibling(e.other); a && b) {
          MatchObserver::Report(&MatchObserver::onSplit, e.seat, e.pawn, e.other);
          a->showJointHead(false);
          b->showJointHead(false);
          a->pawnInJoint = b->pawnInJoint = nullptr;
        }
        break;
      case model::EventKind::Joined:
        if (auto *other = sibling(e.pawn), *arriving = sibling(e.other); other && arriving) {
          showJoint(other, arriving);
          MatchObserver::Report(&MatchObserver::onJoint, e.seat, e.pawn, e.other);
        }
        break;
      case model::EventKind::Captured:
        if (e.seat >= 0 && e.seat < int(seats.size()) && seats[size_t(e.seat)]) {
          MatchObserver::Report(&MatchObserver::onCapture, e.seat, e.pawn);
          if (owner) {
            owner->canEnterHome = true;
            if (owner->homeLockObjects) owner->homeLockObjects->SetActive(false);
          }
          // Sending one member of a joint home sends its partner too.
          auto* victim = Of(seats[size_t(e.seat)], e.pawn);
          if (victim && victim->currentPosition != -1) {
            board_fx::Play(effects, board_fx::Kind::Capture, victim->rect->anchoredPosition, victim->colour());
            victim->GoToBase();
          }
        }
        break;
      case model::EventKind::ReachedHome: home = true; break;
      case model::EventKind::Finished:
        if (e.seat == playerIndex) finished = e.value;  // not the place of the last one left
        break;
      default: break;
    }
  }
  if (!pawnInJoint)
    if (auto* sq = square()) RepositionPawns(int(sq->pawns.size()), currentPosition);
  if (home) {
    auto* sq = square();
    board_fx::Play(effects, board_fx::Kind::Home, sq ? sq->position() : rect->anchoredPosition, colour());
    playSound(finished > 0 && finishSound ? finishSound : inHomeSound);
  }
  if (finished > 0) board_fx::Play(effects, board_fx::Kind::Finish, {0, 0}, colour(), finished);
  if (auto* m = match::Model(); m && owner && playerIndex < m->seatCount())
    owner->finishedPawns = m->seat(playerIndex).finishedPawns;

  // Exactly one report per move, a joint's included; the next step is the session's to decide.
  if (!gui) return;
  if (decides)
    gui->WalkShown(playerIndex, events);
  else
    gui->restartTimer();
}
