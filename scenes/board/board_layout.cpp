#include "scenes/board/board_layout.h"

#include <cmath>
#include <string>

#include "art/art.h"
#include "board/DiceAnimationRelay.h"
#include "board/SeatDice.h"
#include "board/HighlightFollowPawn.h"
#include "board/BoardController.h"
#include "board/BoardSquare.h"
#include "board/BoardPawn.h"
#include "scenes/board/board_art.h"
#include "scenes/board/board_geometry.h"
#include "scenes/board/board_sounds.h"

namespace board_scene {

namespace {

// Pictures and sounds are immutable and shared by every device of the process.
struct Media {
  eng::PicturePtr board = BoardPicture();
  eng::PicturePtr pawn = PawnSingleHead();
  eng::PicturePtr joint = PawnJointHead();
  eng::PicturePtr ring = HighlightRing();
  eng::PicturePtr lock = HomeLock();
  std::vector<eng::SoundPtr> steps = StepSounds();
  eng::SoundPtr killed = KilledPawnSound();
  eng::SoundPtr home = InHomeSound();
  eng::SoundPtr finish = art::Sound(art::SoundKind::Finish);
  eng::SoundPtr dice = DiceRollSound();
  std::array<eng::PicturePtr, 6> faces = {DiceFace(1), DiceFace(2), DiceFace(3), DiceFace(4), DiceFace(5), DiceFace(6)};
  eng::PicturePtr rolling = DiceRolling();
  eng::PicturePtr arrow = DiceArrow();
};
const Media& media() {
  // Drawn and synthesized on the first call only; later calls get the same object, so references
  // to it stay valid while boards are built.
  static const Media m;
  return m;
}

eng::GameObject* stretched(eng::Device& d, const std::string& name, eng::GameObject* parent) {
  auto* go = d.CreateObject(name, parent);
  go->transform().Stretch();
  return go;
}

eng::Image* image(eng::GameObject* go, eng::PicturePtr pic, eng::Color colour = {}, bool raycast = true) {
  auto* img = go->AddComponent<eng::Image>();
  img->sprite = std::move(pic);
  img->color = colour;
  img->raycastTarget = raycast;
  return img;
}

void buildSquares(eng::Device& d, BoardObjects& out) {
  auto* squares = stretched(d, "Squares", out.board);
  for (int sq = 0; sq < kSquareCount; ++sq) {
    auto* go = d.CreateObject("Square" + std::to_string(sq), squares);
    go->transform().sizeDelta = {kCell, kCell};
    go->transform().anchoredPosition = SquarePosition(sq);
    image(go, nullptr, eng::Color{1, 0, 1, 0.4f}, false);  // a layout marker, hidden at scene start
    auto* c = go->AddComponent<BoardSquare>();
    c->isProtectedPlace = IsProtected(sq);
    out.squares.push_back(c);
  }
}

void buildHomeLocks(eng::Device& d, BoardObjects& out) {
  auto* locks = stretched(d, "HomeLocks", out.board);
  for (int slot = 0; slot < kSeats; ++slot) {
    auto* go = d.CreateObject("HomeLock" + std::to_string(slot), locks);
    go->transform().sizeDelta = {kCell * 0.9f, kCell * 0.9f};
    // The third of the slot's six home squares: for slot 0 that is square 54, at (0, -160).
    go->transform().anchoredPosition = SquarePosition(HomeSquare(slot, 2));
    image(go, media().lock, {}, false);
    go->SetActive(false);
    out.homeLocks[size_t(slot)] = go;
  }
}

// Pawn `i` of colour slot `slot`: its button, the ring that marks it as movable, its single and
// joint heads, and its route over the squares.
void buildPawn(eng::Device& d, BoardObjects& out, eng::GameObject* pawns, int slot, int i) {
  const Media& m = media();
  const auto colour = SlotColours()[size_t(slot)];
  auto* go = d.CreateObject("Pawn" + std::to_string(slot) + "_" + std::to_string(i), pawns);
  auto& rt = go->transform();
  rt.sizeDelta = {kCell * 0.75f, kCell};
  rt.pivot = {0.5f, 0.3f};  // the foot stands on the square's centre
  rt.anchoredPosition = BasePlace(slot, i);
  go->AddComponent<eng::Button>();
  go->AddComponent<eng::AudioSource>();

  auto* ring = d.CreateObject("Highlight", go);
  ring->transform().anchorMin = ring->transform().anchorMax = {0.5f, 0.3f};
  ring->transform().sizeDelta = {kCell * 1.1f, kCell * 1.1f};
  image(ring, m.ring, {}, false);
  ring->AddComponent<HighlightFollowPawn>();
  ring->SetActive(false);

  auto* top = stretched(d, "PawnTop", go);
  image(top, m.pawn, colour);
  auto* topMulti = stretched(d, "PawnTopMultiple", go);
  image(topMulti, m.joint, colour);
  topMulti->SetActive(false);

  auto* p = go->AddComponent<BoardPawn>();
  p->killedPawnSound = m.killed;
  p->inHomeSound = m.home;
  p->finishSound = m.finish;
  p->effects = out.effects;
  p->pawnTop = top;
  p->pawnTopMultiple = topMulti;
  p->highlight = ring;
  for (int sq : ColourPath(slot)) p->path.push_back(out.squares[size_t(sq)]);
  p->index = i;
  p->sound = m.steps;

  out.pawns[size_t(slot)][size_t(i)] = p;
  out.pawnObjects[size_t(slot)][size_t(i)] = go;
  out.pawnTops[size_t(slot)][size_t(i)] = top;
  out.pawnTopsMultiple[size_t(slot)][size_t(i)] = topMulti;
}

// The board controller's own lists of the pawns, and the board it scales.
void wireController(BoardObjects& out) {
  auto& c = *out.controller;
  c.dice.assign(4, nullptr);
  for (size_t slot = 0; slot < c.pawnsOfSlot.size(); ++slot)
    c.pawnsOfSlot[slot].assign(out.pawns[slot].begin(), out.pawns[slot].end());
  c.gameBoard = out.board;
  c.gameBoardScaler = out.area;
}

}  // namespace

// Objects are made in drawing order: the picture, the squares, the home locks, then the pawns.
BoardObjects BuildBoard(eng::Device& d, eng::GameObject* parent) {
  BoardObjects out;
  out.gameSpecific = d.CreateObject("GameSpecific", parent);
  out.controller = out.gameSpecific->AddComponent<BoardController>();
  out.area = stretched(d, "BoardArea", parent);
  out.board = d.CreateObject("Board", out.area);
  out.board->transform().sizeDelta = {kBoardSize, kBoardSize};
  out.picture = stretched(d, "BoardPicture", out.board);
  image(out.picture, media().board, {}, false);
  buildSquares(d, out);
  buildHomeLocks(d, out);
  auto* pawns = stretched(d, "Pawns", out.board);
  out.effects = stretched(d, "Effects", out.board);  // over the pawns, in their frame
  for (int slot = 0; slot < kSeats; ++slot)
    for (int i = 0; i < 4; ++i) buildPawn(d, out, pawns, slot, i);
  wireController(out);
  return out;
}

DiceObjects BuildDice(eng::Device& d, eng::GameObject* parent, const BoardObjects& board, int slot) {
  const Media& m = media();
  DiceObjects out;
  auto* root = d.CreateObject("Dice" + std::to_string(slot), parent);
  root->transform().sizeDelta = {120, 120};
  root->AddComponent<eng::Button>();
  root->AddComponent<eng::AudioSource>()->clip = m.dice;

  auto* value = stretched(d, "DiceValue", root);
  image(value, m.faces[0]);

  auto* rolling = stretched(d, "DiceRolling", root);
  image(rolling, m.rolling);
  auto* anim = rolling->AddComponent<eng::Animator>();
  eng::Animator::State roll;
  roll.length = 0.6f;
  roll.poseOnly = true;
  roll.sample = [](eng::GameObject& go, float t) {
    // A tumbling dice: two turns, a little bounce, upright at the end.
    go.transform().rotation = -720.f * t / 0.6f;
    float k = 1.f + 0.12f * std::sin(t / 0.6f * 3.14159265f);
    go.transform().localScale = {k, k, 1};
  };
  anim->states[SeatDice::RollAnimation] = roll;
  auto* relay = rolling->AddComponent<DiceAnimationRelay>();
  rolling->SetActive(false);

  auto* shadow = stretched(d, "Shadow", root);
  image(shadow, nullptr, eng::Color{0, 0, 0, 0.45f}, false);

  auto* arrow = d.CreateObject("Arrow", root);
  arrow->transform().anchorMin = arrow->transform().anchorMax = {0.5f, 1.f};
  arrow->transform().anchoredPosition = {0, 40};
  arrow->transform().sizeDelta = {60, 60};
  image(arrow, m.arrow, {}, false);
  arrow->SetActive(false);

  auto* dice = root->AddComponent<SeatDice>();
  dice->diceValueSprites = m.faces;
  dice->arrowObject = arrow;
  dice->diceValueObject = value;
  dice->diceAnim = rolling;
  dice->isMyDice = slot == 0;
  dice->notInteractable = shadow;
  relay->mainDice = dice;

  out.root = root;
  out.controller = dice;
  return out;
}

// A slot outside 0 to 3 is ignored. The board must come from BuildBoard, whose wireController gave
// the controller's list its four entries.
void ConnectDice(BoardObjects& board, int slot, eng::GameObject* dice) {
  if (slot < 0 || slot >= kSeats) return;
  if (board.controller) board.controller->dice[size_t(slot)] = dice;
  for (auto* p : board.pawns[size_t(slot)]) p->dice = dice;
}

}  // namespace board_scene
