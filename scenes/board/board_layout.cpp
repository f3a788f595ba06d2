#include "scenes/board/board_layout.h"

#include <string>

#include "board/HighlightFollowPawn.h"
#include "board/LudoPathObjectController.h"
#include "board/LudoPawnController.h"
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
};
const Media& media() {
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

}  // namespace

BoardObjects BuildBoard(eng::Device& d, eng::GameObject* parent) {
  const Media& m = media();
  auto colours = SlotColours();
  BoardObjects out;

  out.area = stretched(d, "BoardArea", parent);
  out.board = d.CreateObject("Board", out.area);
  out.board->transform().sizeDelta = {kBoardSize, kBoardSize};
  out.picture = stretched(d, "BoardPicture", out.board);
  image(out.picture, m.board, {}, false);

  auto* squares = stretched(d, "Squares", out.board);
  for (int sq = 0; sq < kSquareCount; ++sq) {
    auto* go = d.CreateObject("Square" + std::to_string(sq), squares);
    go->transform().sizeDelta = {kCell, kCell};
    go->transform().anchoredPosition = SquarePosition(sq);
    image(go, nullptr, eng::Color{1, 0, 1, 0.4f}, false);  // a layout marker, hidden at scene start
    auto* c = go->AddComponent<LudoPathObjectController>();
    c->isProtectedPlace = IsProtected(sq);
    out.squares.push_back(c);
  }

  auto* locks = stretched(d, "HomeLocks", out.board);
  for (int slot = 0; slot < kSeats; ++slot) {
    auto* go = d.CreateObject("HomeLock" + std::to_string(slot), locks);
    go->transform().sizeDelta = {kCell * 0.9f, kCell * 0.9f};
    go->transform().anchoredPosition = SquarePosition(HomeSquare(slot, 2));
    image(go, m.lock, {}, false);
    go->SetActive(false);
    out.homeLocks[size_t(slot)] = go;
  }

  auto* pawns = stretched(d, "Pawns", out.board);
  for (int slot = 0; slot < kSeats; ++slot) {
    auto route = ColourPath(slot);
    for (int i = 0; i < 4; ++i) {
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
      image(top, m.pawn, colours[size_t(slot)]);
      auto* topMulti = stretched(d, "PawnTopMultiple", go);
      image(topMulti, m.joint, colours[size_t(slot)]);
      topMulti->SetActive(false);

      auto* p = go->AddComponent<LudoPawnController>();
      p->killedPawnSound = m.killed;
      p->inHomeSound = m.home;
      p->pawnTop = top;
      p->pawnTopMultiple = topMulti;
      p->highlight = ring;
      for (int sq : route) p->path.push_back(out.squares[size_t(sq)]);
      p->index = i;
      p->sound = m.steps;

      out.pawns[size_t(slot)][size_t(i)] = p;
      out.pawnObjects[size_t(slot)][size_t(i)] = go;
      out.pawnTops[size_t(slot)][size_t(i)] = top;
      out.pawnTopsMultiple[size_t(slot)][size_t(i)] = topMulti;
    }
  }
  return out;
}

}  // namespace board_scene
