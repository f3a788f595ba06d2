// What a move did, shown for a moment over the board: a capture where the sent pawn stood, in
// its colour; a pawn home on its home square; a player's finish over the middle of the board,
// once, with its own sound. The effects go again and take nothing from the move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "art/art.h"
#include "board/BoardEffects.h"
#include "tests/board/match_fixture.h"

namespace {

using boardtest::MatchBoard;
using board_fx::Kind;

int at(int seat, int square) { return ((square - 13 * seat) % 52 + 52) % 52; }

class Effects : public MatchBoard {
 protected:
  void SetUp() override { build(MyGameMode::Classic); }
  // The local player's lone candidate `pawn(0, 0)` moves `roll` from `from`; runs until it has
  // arrived and returns the sounds played meanwhile.
  std::vector<std::string> moveAndArrive(int from, int roll) {
    std::vector<std::string> sounds;
    device.hooks.playSound = [&sounds](const eng::Sound& s, float) { sounds.push_back(s.name); };
    auto* mover = pawn(0, 0);
    place(mover, from);
    localRoll(roll);
    device.Frame(boardtest::kFrame);
    for (int i = 0; i < 600 && mover->moveInProgress(); ++i) device.Frame(boardtest::kFrame);
    device.hooks.playSound = nullptr;
    return sounds;
  }
  eng::GameObject* layer() { return board.effects; }
  const eng::GameObject* first(Kind kind) {
    static const char* names[] = {"CaptureEffect", "HomeEffect", "FinishEffect"};
    for (auto& c : layer()->children())
      if (c->name() == names[int(kind)]) return c.get();
    return nullptr;
  }
};

TEST_F(Effects, EachArrivalShowsWhatItDidForAMomentAndThenNothingIsLeft) {
  struct Case {
    const char* name;
    MyGameMode mode;
    std::vector<std::pair<int, int>> victims;  // (seat, square of the track) before the move
    std::vector<int> ownHome;                  // pawns of seat 0 already home
    int from, roll;
    int captures, homes, finishes;
    bool finishSound;
  };
  const std::vector<Case> cases = {
      {"a capture", MyGameMode::Classic, {{1, 14}}, {}, 10, 4, 1, 0, 0, false},
      {"a move that sends two colours home", MyGameMode::Classic, {{1, 30}, {2, 30}}, {}, 27, 3, 2, 0, 0, false},
      {"a plain step", MyGameMode::Classic, {}, {}, 10, 4, 0, 0, 0, false},
      {"a pawn home", MyGameMode::Classic, {}, {}, 52, 4, 0, 1, 0, false},
      {"the fourth pawn home finishes the player", MyGameMode::Classic, {}, {1, 2, 3}, 52, 4, 0, 1, 1, true},
      {"the first pawn home finishes the player in the quick mode", MyGameMode::Quick, {}, {}, 52, 4, 0, 1, 1, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset(c.mode);
    for (size_t k = 0; k < c.victims.size(); ++k) place(pawn(c.victims[k].first, 0), at(c.victims[k].first, c.victims[k].second));
    for (int i : c.ownHome) place(pawn(0, i), 56);
    setFinishedPawns(0, int(c.ownHome.size()));
    setCanEnterHome(0, true);
    std::vector<eng::Vector2> stood;
    std::vector<eng::Color> colours;
    for (auto& v : c.victims) {
      stood.push_back(pawn(v.first, 0)->rect->anchoredPosition);
      colours.push_back(pawn(v.first, 0)->pawnTop->GetComponent<eng::Image>()->color);
    }
    auto sounds = moveAndArrive(c.from, c.roll);

    EXPECT_EQ(board_fx::Showing(layer(), Kind::Capture), c.captures);
    EXPECT_EQ(board_fx::Showing(layer(), Kind::Home), c.homes);
    EXPECT_EQ(board_fx::Showing(layer(), Kind::Finish), c.finishes);
    // Each where its victim stood, in its colour (the effect's pieces carry it).
    for (size_t k = 0; k < stood.size(); ++k) {
      int found = 0;
      for (auto& fx : layer()->children()) {
        if (fx->name() != "CaptureEffect" || fx->transform().anchoredPosition != stood[k]) continue;
        const auto& ring = fx->Find("Ring")->GetComponent<eng::Image>()->color;
        found += ring.r == colours[k].r && ring.g == colours[k].g && ring.b == colours[k].b;
      }
      EXPECT_EQ(found, 1) << "victim " << k;
    }
    if (c.homes > 0) {
      EXPECT_EQ(first(Kind::Home)->transform().anchoredPosition, pawn(0, 0)->path[56]->position());
    }
    if (c.finishes > 0) {  // with the place the player took: the first
      auto* badge = first(Kind::Finish)->Find("Badge");
      ASSERT_NE(badge, nullptr);
      EXPECT_EQ(badge->GetComponent<eng::Image>()->sprite, art::PlaceBadge(1));
    }
    const bool fanfare = std::find(sounds.begin(), sounds.end(), "finish") != sounds.end();
    EXPECT_EQ(fanfare, c.finishSound);
    // Nothing takes a press, and all of it is gone after the longest effect.
    for (auto& fx : layer()->children())
      for (auto& piece : fx->children()) EXPECT_FALSE(piece->GetComponent<eng::Image>()->raycastTarget);
    run(board_fx::Seconds(Kind::Finish) + 0.1f);
    EXPECT_TRUE(layer()->children().empty());
  }
}

// Of two seats, the mover's finish also gives the other its last place: one finish shows, the
// mover's, where the mover's home is.
TEST(EffectsOfTwoSeats, TheLastPlaceGivenWithTheWinnersMoveShowsNoFinishOfItsOwn) {
  boardtest::Rig rig;
  rig.build(MyGameMode::Quick, {false, false});
  rig.setCanEnterHome(0, true);
  auto* mover = rig.pawn(0, 0);
  rig.place(mover, 52);
  rig.localRoll(4);
  rig.device.Frame(boardtest::kFrame);
  for (int i = 0; i < 600 && mover->moveInProgress(); ++i) rig.device.Frame(boardtest::kFrame);
  ASSERT_EQ(match::Model()->seat(1).place, 2);  // both places came with this move
  EXPECT_EQ(board_fx::Showing(rig.board.effects, Kind::Finish), 1);
  EXPECT_EQ(board_fx::Showing(rig.board.effects, Kind::Home), 1);
}

}  // namespace
