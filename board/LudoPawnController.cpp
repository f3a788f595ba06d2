#include "board/LudoPawnController.h"

#include "board/LudoPathObjectController.h"
#include "match/GameManager.h"
#include "match/PlayerObject.h"
#include "services/tween.h"

void LudoPawnController::Awake() {
  rect = &transform();
  initScale = rect->localScale;
  initPosition = rect->anchoredPosition;
  if (auto* b = button()) b->interactable = false;
  canMakeJoint = GameManager::Instance().mode == MyGameMode::Master;
}

eng::Button* LudoPawnController::button() const { return GetComponent<eng::Button>(); }

LudoPathObjectController* LudoPawnController::square() const {
  if (currentPosition < 0 || currentPosition >= int(path.size())) return nullptr;
  return path[currentPosition];
}

void LudoPawnController::Highlight(bool active) {
  auto& gm = GameManager::Instance();
  // A bot's pawns are never offered; with nobody's turn nothing is.
  bool on = active && gm.currentPlayer && !gm.currentPlayer->isBot;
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
  if (auto* sq = square()) sq->RemovePawn(this);
  currentPosition = -1;
  isOnBoard = false;
  showJointHead(false);
  StartCoroutine(MoveDelayed(0, rect->anchoredPosition, initPosition, MoveToStartPositionSpeed, true, false));
  if (pawnInJoint) {
    auto* partner = pawnInJoint;
    partner->pawnInJoint = nullptr;
    partner->GoToInitPosition(false);
    pawnInJoint = nullptr;
  }
}

void LudoPawnController::GoToStartPosition() {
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

void LudoPawnController::UpdatePosition(eng::Vector2 pos) { rect->anchoredPosition = pos; }

void LudoPawnController::resetScale() { rect->localScale = initScale; }

void LudoPawnController::RepositionPawns(int otherCount, int position) {
  int n = otherCount;
  if (n <= 0 || position < 0 || position >= int(path.size())) return;
  auto* sq = path[position];
  int myIndex = GameManager::Instance().myPlayerIndex;
  // Other colours first (reverse list order), the local player's last: drawn on top, rightmost.
  std::vector<LudoPawnController*> order;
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

void LudoPawnController::MoveFinished() { resetScale(); }
