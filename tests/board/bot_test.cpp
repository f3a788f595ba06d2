// Bots: their choice of pawn, their timing from the shared lists, and two devices playing the
// same bots to the same board.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "session/RoomEvents.h"
#include "tests/board/match_fixture.h"

namespace {

using boardtest::MatchBoard;
using boardtest::Rig;

class Bots : public MatchBoard {
 protected:
  void SetUp() override {
    build(MyGameMode::Classic, {false, true, false, false});
    setBotLists({1, 2, 3, 4}, {0.2f, 0.4f, 0.6f, 0.8f});
    setCurrent(1);
  }
};

// Each case places pawns, rolls for the bot and checks two moments: nothing has moved shortly
// before the delay ends, and exactly the expected pawn has moved shortly after.
TEST_F(Bots, TheBotMovesTheFirstPawnWithTheBestScoreAfterThinking) {
  struct Place {
    int pawn, pos;
  };
  struct Case {
    const char* name;
    MyGameMode mode;
    // Pawns that are not listed stay where the reset puts them. In the capture case, pawn 0 goes
    // from 10 to 16 with a roll of 6 and meets seat 0's pawn, whose index 29 is the same square.
    std::vector<Place> own;
    std::vector<std::pair<int, int>> others;  // (seat, route index) of other colours' pawns
    int roll;
    int winner;
  };
  // Seat 1's route index 16 is seat 0's 29; index 8 is a star.
  const std::vector<Case> cases = {
      {"landing exactly home beats leaving the base", MyGameMode::Classic, {{0, 50}}, {}, 6, 0},
      {"joining its own pawn beats leaving the base", MyGameMode::Classic, {{0, 10}, {1, 16}}, {}, 6, 0},
      {"a capture beats leaving the base", MyGameMode::Classic, {{0, 10}}, {{0, 29}}, 6, 0},
      {"reaching a star beats leaving the base", MyGameMode::Classic, {{0, 2}}, {}, 6, 0},
      {"a plain move loses to leaving the base", MyGameMode::Classic, {{3, 10}}, {}, 6, 0},
      {"leaving a star for nothing loses to a plain move", MyGameMode::Classic, {{0, 8}, {1, 12}}, {}, 3, 1},
      {"equal scores: the earlier pawn", MyGameMode::Classic, {{1, 12}, {2, 30}}, {}, 3, 1},
      {"quick mode after a capture: a pawn on the board over the base", MyGameMode::Quick, {{2, 10}}, {}, 6, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset(c.mode);
    setCurrent(1);
    setCanEnterHome(1, c.mode == MyGameMode::Quick);
    for (auto& p : c.own) place(pawn(1, p.pawn), p.pos);
    for (auto [s, pos] : c.others) place(pawn(s, 0), pos);
    std::array<int, 4> before{};
    for (int i = 0; i < 4; ++i) before[size_t(i)] = pawn(1, i)->currentPosition;
    // The counter is raised before a list is read, so starting from 0 the next delay is entry 1,
    // which is 0.4 seconds. The runs of 0.35 and then 0.1 seconds fall on either side of it.
    controller().botCounter = 0;
    localRoll(c.roll);
    for (auto* p : board.pawns[1]) EXPECT_FALSE(highlighted(p)) << "a bot's pawns never light up";
    run(0.35f);  // thinking: botDelays[1]
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pawn(1, i)->currentPosition, before[size_t(i)]) << "moved too early";
    run(0.1f);
    EXPECT_EQ(controller().botCounter, 1);
    // Comparing "has moved" with "is the winner" checks both directions: the winner must move, and
    // the other three must stay.
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(pawn(1, i)->currentPosition != before[size_t(i)], i == c.winner) << "pawn " << i;
    setCurrent(0);  // let the move end without the bot playing on
    run(2.f);
  }
}

// With a roll of 3 only the pawn on the board can move, so there is nothing to choose. It goes
// from 10 to 13 at once, and the counter stays at 0, since using up an entry would shift the later
// ones.
TEST_F(Bots, ALoneCandidateMovesAtOnceWithoutUsingTheLists) {
  place(pawn(1, 0), 10);
  localRoll(3);
  EXPECT_EQ(pawn(1, 0)->currentPosition, 13);
  EXPECT_EQ(controller().botCounter, 0);
  EXPECT_TRUE(realtime->raised.empty()) << "bots send nothing";
}

TEST_F(Bots, ATurnWaitsThenRollsTheSharedValue) {
  controller().botCounter = 0;
  dices[1]->EnableShot();  // the bot's dice starts the bot's roll
  EXPECT_FALSE(dices[1]->button->interactable);
  EXPECT_EQ(device.vibrationCount(), 0);
  // One turn uses two entries: the counter goes to 1 for the waiting time of 0.4 seconds, and then
  // to 2 for the dice value, which is 3.
  EXPECT_EQ(controller().botCounter, 1);
  run(0.35f);  // botDelays[1]
  EXPECT_FALSE(dices[1]->diceAnim->activeSelf());
  run(0.1f);
  EXPECT_TRUE(dices[1]->diceAnim->activeSelf());
  EXPECT_EQ(dices[1]->steps, 3) << "botDiceValues[2]";
  EXPECT_TRUE(realtime->raised.empty());
}

TEST_F(Bots, BoardStartUp) {
  EXPECT_EQ(GameManager::Instance().match.boardTurns, &controller());
  EXPECT_EQ(controller().gUIController, screen);
  EXPECT_FLOAT_EQ(board.board->transform().localScale.x, 1080.f / 600.f) << "the board fills its area's width";
  EXPECT_EQ(pawn(2, 1)->screen, screen);
  EXPECT_EQ(pawn(2, 1)->diceController, dices[2]);
}

// Every seat a bot; the fake screen passes the turn on as the match screen does.
void driveBots(Rig& rig) {
  auto& gm = GameManager::Instance();
  auto next = [&rig, &gm] {
    int n = int(gm.match.playerObjects.size());
    int cur = rig.screen->current;
    for (int k = 1; k <= n; ++k) {
      int s = (cur + k) % n;
      if (gm.match.playerObjects[size_t(s)]->finishedPawns < 4) {
        rig.setCurrent(s);
        gm.match.boardTurns->BotTurn();
        return;
      }
    }
  };
  rig.screen->onFinishTurn = next;
  rig.screen->onFinished = next;
}

TEST(BotMatch, TwoDevicesWithTheSameListsPlayTheSameBotMatch) {
  std::vector<int32_t> values;
  std::vector<float> delays;
  for (int i = 0; i < 100; ++i) {
    values.push_back(1 + (i * 7 + i / 3) % 6);
    delays.push_back(0.2f + 0.01f * float(i % 5));
  }
  for (MyGameMode mode : {MyGameMode::Master, MyGameMode::Classic, MyGameMode::Quick}) {
    SCOPED_TRACE(ToString(mode));
    Rig a(1), b(99);  // different seeds: bots must not draw from the device
    for (Rig* r : {&a, &b}) {
      eng::DeviceScope scope(r->device);
      r->build(mode, {true, true, true, true});
      auto& gm = GameManager::Instance();
      r->setBotLists(values, delays);
      driveBots(*r);
      gm.match.boardTurns->BotTurn();
    }
    for (int f = 0; f < 30 * 240; ++f) {
      a.device.Frame(1.f / 30);
      b.device.Frame(1.f / 30);
    }
    eng::DeviceScope scope(a.device);
    EXPECT_GT(a.board.controller->botCounter, 100) << "the match went on";
    EXPECT_EQ(a.board.controller->botCounter, b.board.controller->botCounter);
    EXPECT_EQ(a.screen->finishTurns, b.screen->finishTurns);
    EXPECT_EQ(a.screen->finished, b.screen->finished);
    int moved = 0;
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(a.seat(s).finishedPawns, b.seat(s).finishedPawns) << s;
      for (int i = 0; i < 4; ++i) {
        auto* pa = a.pawn(s, i);
        auto* pb = b.pawn(s, i);
        EXPECT_EQ(pa->currentPosition, pb->currentPosition) << s << "/" << i;
        EXPECT_EQ(pa->pawnInJoint != nullptr, pb->pawnInJoint != nullptr) << s << "/" << i;
        moved += pa->currentPosition > 0;
      }
    }
    EXPECT_GT(moved, 0);
  }
}

}  // namespace
