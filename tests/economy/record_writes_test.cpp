// The player's record has one write path: what the server pays while a shop purchase is still
// being saved (a reward, a match's prize) adds to the purse the purchase leaves, offline matches
// change nothing, and writes made for an account that logs out are never sent.
#include "economy_fixture.h"
#include "match/MatchCoins.h"
#include "scenes/menu/economy_windows.h"

namespace economy_test {
namespace {

const std::string kChatBuy = "Canvas/ShopWindow/Panel/Pages/Chats/Set1/Buy";  // 5 000 coins

struct RecordWrites : ::testing::Test {
  World w;
  MyPlayerData& record() { return GameManager::Instance().local.myPlayerData; }
  void openShop(int coins) {
    w.boot(coins);
    auto* canvas = w.device->CreateObject("Canvas");
    canvas->transform().Stretch();
    menu_scene::BuildShopWindow(canvas);
    w.find("Canvas/ShopWindow")->SetActive(true);
    w.run(0.3);
  }
  bool settle() { return w.runUntil([&] { return !record().writing(); }, 5, 0.01); }
};

TEST_F(RecordWrites, CoinsPaidWhileAPurchaseIsSavedAddToWhatItLeaves) {
  auto share = [](MyPlayerData& r) { r.ServerAction("Share reward", {"claimShareReward", {}, {}, {}}); };
  struct Case {
    const char* what;
    std::function<void(World&, MyPlayerData&)> pay;
    int coinsAfter;  // from 6000, less the set's 5000
    std::pair<const char*, const char*> alsoWritten;
  };
  const Case cases[] = {
      {"a share reward", [&](World&, MyPlayerData& r) { share(r); }, 1050, {"Chats", ";'1'"}},
      {"a first place the referee paid",
       [](World& w, MyPlayerData& r) {
         const std::string me = GameManager::Instance().local.accountId;
         ASSERT_TRUE(w.core->takeMatchBids({"room#1", "TwoPlayer", 500, {me}}).taken);
         ASSERT_TRUE(w.core->settleMatch({"room#1", "TwoPlayer", {me}, {}, {{me, 1000}}}));
         match::PayPlacePrize(r, 1, 1000, MyGameType::TwoPlayer);  // the device reads what the server paid
       },
       1500, {"TwoPlayerWins", "1"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    w.customId = std::string("phone-") + c.what;  // a new account for each case
    w.accountMade = false;
    openShop(6000);
    ASSERT_TRUE(w.press(kChatBuy));
    ASSERT_TRUE(record().writing()) << "the purchase is being saved";
    c.pay(w, record());
    ASSERT_TRUE(settle());
    EXPECT_EQ(w.serverCoins(), c.coinsAfter);
    EXPECT_EQ(w.localCoins(), c.coinsAfter);
    EXPECT_EQ(w.record("Chats"), ";'1'");
    EXPECT_EQ(w.record(c.alsoWritten.first), c.alsoWritten.second);
    EXPECT_EQ(GameManager::Instance().local.myPlayerData.data->at(c.alsoWritten.first), c.alsoWritten.second);
    EXPECT_EQ(w.text(kChatBuy), "Owned");
  }
}

TEST_F(RecordWrites, AnOfflineMatchTakesAndPaysNothing) {
  w.boot(5000);
  GameManager::Instance().choice.offlineMode = true;
  int writes = w.flaky.writes;
  match::ChargeEntryBid(record(), 500);
  match::PayPlacePrize(record(), 1, 1000, MyGameType::TwoPlayer);
  EXPECT_FALSE(record().writing());
  w.run(0.3);
  EXPECT_EQ(w.flaky.writes, writes);
  EXPECT_EQ(w.serverCoins(), 5000);
  EXPECT_EQ(w.record("GamesPlayed"), "0");
  GameManager::Instance().choice.offlineMode = false;
}

TEST_F(RecordWrites, ALogoutEndsTheWritesNotYetSent) {
  w.boot(5000);
  std::optional<bool> sent, waiting;
  auto share = [&](std::optional<bool>& ended) {
    record().ServerAction("Share reward", {"claimShareReward", {}, {}, {}},
                          [&ended](WriteResult r, const svc::EconomyResult&, const std::string&) { ended = r == WriteResult::Written; });
  };
  share(sent);     // being sent
  share(waiting);  // waiting behind it
  record() = MyPlayerData();  // the player logs out
  w.run(0.3);
  EXPECT_EQ(sent, true);
  EXPECT_EQ(waiting, false);
  EXPECT_FALSE(record().data.has_value()) << "the answer of the write sent before must not touch the next record";
  EXPECT_EQ(w.serverCoins(), 5050);
  // The next login reads what the backend has, and asks on from there.
  w.readRecordNow();
  std::optional<bool> again;
  share(again);
  ASSERT_TRUE(settle());
  EXPECT_EQ(again, true);
  EXPECT_EQ(w.serverCoins(), 5100);
  EXPECT_EQ(w.localCoins(), 5100);
}

}  // namespace
}  // namespace economy_test
