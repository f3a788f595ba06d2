// The fortune wheel window on the virtual clock: the free spin against the backend's clock,
// paid spins, a spin's charge and reward decided by the backend in one request (its sector
// drawn there), closing mid-spin, and the weighted draw.
#include "accounts/CoinsText.h"
#include "economy/FortuneWheelManager.h"
#include "economy/ServerClock.h"
#include "economy_fixture.h"
#include "scenes/menu/economy_windows.h"

namespace economy_test {
namespace {

const std::string kWin = "Canvas/WheelWindow";
const std::string kSpin = kWin + "/Panel/Spin";
const std::string kPaid = kWin + "/Panel/SpinForCoins";
const std::string kTime = kWin + "/Panel/NextFreeTurn/Time";


// The seconds a countdown "hh:mm:ss" shows; -1 for anything else.
int Shown(const std::string& t) {
  int h, m, s;
  if (t.size() != 8 || std::sscanf(t.c_str(), "%2d:%2d:%2d", &h, &m, &s) != 3) return -1;
  return h * 3600 + m * 60 + s;
}

struct WheelTest : ::testing::Test {
  World w;
  FortuneWheelManager* wheel = nullptr;

  // Boots with an account whose last free spin (the backend's, set when it opened the account)
  // was `agoSeconds` before the backend's present.
  void open(int coins, int64_t agoSeconds) {
    w.serverSkew = -agoSeconds;
    w.boot(coins, false);
    w.serverSkew = 0;
    w.readRecordNow();
    auto* canvas = w.device->CreateObject("Canvas");
    canvas->transform().Stretch();
    menu_scene::BuildWheelWindow(canvas);
    wheel = w.find(kWin)->GetComponent<FortuneWheelManager>();
    w.find(kWin)->SetActive(true);
    w.run(0.2);
  }
};

TEST_F(WheelTest, FreeSpinPaysTheDrawnSectorOnceAndStartsTheNextInterval) {
  open(5000, 11 * 60);
  EXPECT_EQ(w.text(kTime), "Ready!");
  ASSERT_TRUE(w.pressable(kSpin));
  EXPECT_FALSE(w.active(kPaid));
  int writes = w.flaky.writes;
  const double pressedAt = w.elapsed;
  ASSERT_TRUE(w.press(kSpin));
  ASSERT_TRUE(w.runUntil([&] { return wheel->isStarted(); }, 1));
  const int reward = wheel->Sectors[size_t(wheel->finalSectorIndex())].RewardCoinsAmount;
  // Saved before the wheel turns: one write with the reward and the spin's time.
  EXPECT_EQ(w.flaky.writes, writes + 1);
  EXPECT_EQ(w.serverCoins(), 5000 + reward);
  EXPECT_EQ(w.localCoins(), 5000 + reward);
  EXPECT_FALSE(w.pressable(kSpin));
  EXPECT_FALSE(w.pressable(kPaid));
  // Counted on the backend's clock, which took the spin's time in whole seconds: a second later
  // (just under) it reads 9:59 or 9:58.
  w.runUntil([&] { return w.elapsed - pressedAt > 0.97; }, 2, 0.01);
  EXPECT_NEAR(Shown(w.text(kTime)), 598.5, 0.5);
  w.run(4.8);
  EXPECT_FALSE(wheel->isStarted());
  EXPECT_EQ(w.text(kWin + "/Panel/Coins/Value"), accounts::CoinsText(5000 + reward));
  EXPECT_EQ(w.text(kWin + "/Panel/Delta"), "+" + accounts::CoinsText(reward));
  EXPECT_EQ(w.flaky.writes, writes + 1);
  EXPECT_TRUE(w.pressable(kPaid));  // the free spin is used: the paid one is offered
  w.runUntil([&] { return w.elapsed - pressedAt > 597.5; }, 700);
  EXPECT_NEAR(Shown(w.text(kTime)), 1.5, 0.5);
  w.runUntil([&] { return w.elapsed - pressedAt > 600.05; }, 2, 0.01);
  EXPECT_EQ(w.text(kTime), "Ready!");
  // The backend agrees: the next free spin is its own again.
  ASSERT_TRUE(w.press(kSpin));
  EXPECT_TRUE(w.runUntil([&] { return wheel->isStarted(); }, 1));
}

TEST_F(WheelTest, PaidSpinIsChargedAndRewardedInOneWriteBeforeTheWheelTurns) {
  open(5000, 0);
  ASSERT_TRUE(w.pressable(kPaid));
  EXPECT_EQ(w.text(kPaid), "Spin for 300");
  int writes = w.flaky.writes;
  ASSERT_TRUE(w.press(kPaid));
  ASSERT_TRUE(w.runUntil([&] { return wheel->isStarted(); }, 1));
  const int index = wheel->finalSectorIndex();
  const int reward = wheel->Sectors[size_t(index)].RewardCoinsAmount;
  EXPECT_EQ(w.flaky.writes, writes + 1);
  EXPECT_EQ(w.serverCoins(), 5000 - 300 + reward);
  EXPECT_EQ(w.text(kWin + "/Panel/Delta"), "-300");
  EXPECT_FALSE(w.pressable(kPaid));
  w.run(4.8);
  EXPECT_FLOAT_EQ(wheel->currentAngle(), float(1800 + FortuneWheelManager::SectorAngle(index, 8)));
  EXPECT_EQ(w.text(kWin + "/Panel/Coins/Value"), accounts::CoinsText(5000 - 300 + reward));
  EXPECT_EQ(w.flaky.writes, writes + 1);
}

TEST_F(WheelTest, TooFewCoinsOffersNoPaidSpin) {
  open(299, 0);
  EXPECT_TRUE(w.active(kPaid));
  EXPECT_FALSE(w.pressable(kPaid));
  int writes = w.flaky.writes;
  wheel->TurnWheelForCoins();
  wheel->TurnWheelForFree();  // not its time either
  w.run(0.5);
  EXPECT_FALSE(wheel->isStarted());
  EXPECT_EQ(w.flaky.writes, writes);
  EXPECT_EQ(w.text(kWin + "/Panel/Coins/Value"), "299");
}

TEST_F(WheelTest, TheBackendsClockDecidesNotTheDevices) {
  // The device store says the last free spin was long ago (its clock wound back, or edited);
  // the record, written at the backend's present, wins.
  open(5000, 30);
  // The backend's clock is known to a second: the record's spin of 30 s ago leaves 9:30.
  EXPECT_NEAR(Shown(w.text(kTime)), 570, 1);
  w.store->SetString(FortuneWheelManager::LAST_FREE_TURN_TIME_NAME, "1");
  wheel->SetNextFreeTime();
  w.run(0.1);
  EXPECT_NEAR(Shown(w.text(kTime)), 570, 1);
  EXPECT_FALSE(w.pressable(kSpin));
}

TEST_F(WheelTest, MovingTheBackendsClockMovesTheFreeSpin) {
  open(5000, 0);
  EXPECT_FALSE(wheel->isFreeTurnAvailable());
  w.serverSkew = 600;
  w.find(kWin)->SetActive(false);
  w.find(kWin)->SetActive(true);  // opening again asks the backend's time again
  w.run(0.3);
  EXPECT_EQ(w.text(kTime), "Ready!");
}

TEST_F(WheelTest, ClosingMidSpinLosesNothing) {
  open(5000, 0);
  ASSERT_TRUE(w.press(kPaid));
  ASSERT_TRUE(w.runUntil([&] { return wheel->isStarted(); }, 1));
  const int reward = wheel->Sectors[size_t(wheel->finalSectorIndex())].RewardCoinsAmount;
  int writes = w.flaky.writes;
  w.run(1);
  ASSERT_TRUE(w.press(kWin + "/Panel/Close"));
  w.run(5);
  EXPECT_FALSE(wheel->isStarted());
  EXPECT_EQ(w.serverCoins(), 5000 - 300 + reward);
  w.find(kWin)->SetActive(true);
  w.run(0.2);
  EXPECT_EQ(w.text(kWin + "/Panel/Coins/Value"), accounts::CoinsText(5000 - 300 + reward));
  EXPECT_EQ(w.flaky.writes, writes);
  EXPECT_TRUE(w.pressable(kPaid));
}

TEST_F(WheelTest, AFailedWriteNeitherChargesNorSpins) {
  open(5000, 0);
  w.flaky.failWrites = true;
  ASSERT_TRUE(w.press(kPaid));
  w.run(1);
  EXPECT_FALSE(wheel->isStarted());
  EXPECT_EQ(w.localCoins(), 5000);
  EXPECT_EQ(w.serverCoins(), 5000);
  EXPECT_EQ(w.text(kWin + "/Panel/Coins/Value"), "5 000");
  EXPECT_TRUE(w.pressable(kPaid));
}

TEST_F(WheelTest, CountdownUsesTwoDigitsPerPart) {
  open(5000, 0);
  auto now = *economy::ServerClock::Of(*w.device).NowTicks(*w.device);
  auto last = std::to_string(now - (2 * 3600 - 3909) * economy::kTicksPerSecond + economy::kTicksPerSecond / 2);
  w.store->SetString(FortuneWheelManager::LAST_FREE_TURN_TIME_NAME, last);
  GameManager::Instance().local.myPlayerData.data->at("FortuneWheelLastFreeTime") = last;
  wheel->TimerMaxHours = 2;
  wheel->TimerMaxMinutes = 0;
  wheel->SetNextFreeTime();
  w.run(0.05);
  EXPECT_EQ(w.text(kTime), "01:05:09");
}

TEST(WheelDraw, EachSectorIsDrawnByItsShareOfTheWeights) {
  std::vector<FortuneWheelSector> sectors(3);
  sectors[0].Probability = 100;
  sectors[1].Probability = 100;
  sectors[2].Probability = 200;
  ASSERT_EQ(FortuneWheelManager::TotalWeight(sectors), 400);
  std::array<int, 3> hits{};
  for (int r = 1; r <= 400; ++r) ++hits[size_t(FortuneWheelManager::DrawSector(sectors, r))];
  EXPECT_EQ(hits, (std::array<int, 3>{100, 100, 200}));
  // A sector without weight is never drawn.
  sectors[1].Probability = 0;
  for (int r = 1; r <= 300; ++r) EXPECT_NE(FortuneWheelManager::DrawSector(sectors, r), 1);
}

TEST(WheelDraw, EightSectorsStandEvery45Degrees) {
  for (int i = 0; i < 8; ++i) EXPECT_EQ(FortuneWheelManager::SectorAngle(i, 8), 45 * (i + 1));
}

}  // namespace
}  // namespace economy_test
