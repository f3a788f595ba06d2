// Whole matches with the real board: two humans pressing their dice and pawns and two bots, on
// two devices. Every device must end each turn with the same board.
#include <gtest/gtest.h>

#include "board/LudoPawnController.h"
#include "match_rig.h"

namespace matchtest {
namespace {

// Presses the local dice when it may be rolled, then the first pawn offered.
void Autoplay(Player& p) {
  auto* gui = p.gui();
  if (!gui) return;
  eng::DeviceScope scope(*p.device);
  auto press = [](eng::GameObject* go) {
    if (!go || !go->activeInHierarchy()) return false;
    auto* b = go->GetComponent<eng::Button>();
    return b && b->interactable && b->Press();
  };
  if (press(gui->PlayersDices[0])) return;
  for (auto* pawn : gui->PlayersPawns[0].objectsArray)
    if (press(pawn)) return;
}

using Board = std::vector<int>;  // every pawn's position, by seat then pawn

Board Snapshot(Player& p) {
  Board b;
  for (auto& seat : p.gui()->playerObjects)
    for (auto* pawn : seat->pawns) b.push_back(pawn->GetComponent<LudoPawnController>()->currentPosition);
  return b;
}

TEST(BoardSync, EveryDeviceEndsEachTurnWithTheSameBoard) {
  Rig rig;
  rig.Start({"alice", "bob"}, 2, {.type = MyGameType::FourPlayer, .first = 2, .realBoard = true});
  for (auto& p : rig.players) {
    // The room's shared bot lists, as the hub reads them from the room.
    std::vector<int32_t> dice;
    std::vector<float> delays;
    for (int i = 0; i < 100; ++i) {
      dice.push_back(1 + (i * 7 + i / 3) % 6);
      delays.push_back(2.0f + 0.005f * float(i % 100));
    }
    p->gm().roster.botDiceValues = dice;
    p->gm().roster.botDelays = delays;
  }
  std::vector<std::vector<Board>> boards(2);
  std::vector<int> lastTurn(2, -1);
  int changes = 0;
  for (int frame = 0; frame < 20 * 240; ++frame) {  // four minutes
    rig.Run(0.05f);
    for (size_t i = 0; i < 2; ++i) {
      auto& p = rig[i];
      Autoplay(p);
      auto* gui = p.gui();
      if (!gui || !gui->AllPlayersReady) continue;
      if (gui->currentPlayerIndex != lastTurn[i]) {
        lastTurn[i] = gui->currentPlayerIndex;
        boards[i].push_back(Snapshot(p));
        if (i == 0) ++changes;
      }
    }
  }
  size_t common = std::min(boards[0].size(), boards[1].size());
  ASSERT_GT(common, 20u) << "the match hardly moved";
  for (size_t t = 0; t < common; ++t) ASSERT_EQ(boards[0][t], boards[1][t]) << "turn " << t;
  // Pawns left their bases at some point.
  bool moved = false;
  for (int pos : boards[0][common - 1]) moved |= pos >= 0;
  EXPECT_TRUE(moved);
  EXPECT_FALSE(rig[0].logged("Event ignored"));
}

}  // namespace
}  // namespace matchtest
