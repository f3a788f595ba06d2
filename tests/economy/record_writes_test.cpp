// The player's record has one write path: writes of the match and rewards made while a shop
// purchase is still being saved add to the purse the purchase leaves instead of overwriting it,
// and writes made for an account that logs out are never sent.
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

TEST_F(RecordWrites, CoinsWrittenWhileAPurchaseIsSavedAddToWhatItLeaves) {
  struct Case {
    const char* what;
    std::function<void(MyPlayerData&)> write;
    int coinsAfter;  // from 6000, less the set's 5000
    std::pair<const char*, const char*> alsoWritten;
  };
  const Case cases[] = {
      {"a first place's prize", [](MyPlayerData& r) { match::PayPlacePrize(r, 1, 4000, MyGameType::TwoPlayer); }, 5000,
       {"TwoPlayerWins", "1"}},
      {"a second place's prize", [](MyPlayerData& r) { match::PayPlacePrize(r, 2, 700, MyGameType::FourPlayer); }, 1700,
       {"TotalEarnings", "700"}},
      {"the entry bid", [](MyPlayerData& r) { match::ChargeEntryBid(r, 500); }, 500, {"GamesPlayed", "1"}},
      {"a share reward", [](MyPlayerData& r) { r.AddCoins(50); }, 1050, {"Chats", ";'1'"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    w.customId = std::string("phone-") + c.what;  // a new account for each case
    openShop(6000);
    ASSERT_TRUE(w.press(kChatBuy));
    ASSERT_TRUE(record().writing()) << "the purchase is being saved";
    c.write(record());
    ASSERT_TRUE(settle());
    EXPECT_EQ(w.serverCoins(), c.coinsAfter);
    EXPECT_EQ(w.localCoins(), c.coinsAfter);
    EXPECT_EQ(w.record("Chats"), ";'1'");
    EXPECT_EQ(w.record(c.alsoWritten.first), c.alsoWritten.second);
    EXPECT_EQ(w.text(kChatBuy), "Owned");
  }
}

TEST_F(RecordWrites, ALogoutEndsTheWritesNotYetSent) {
  w.boot(5000);
  std::optional<bool> sent, waiting;
  record().AddCoins(100, [&](bool ok) { sent = ok; });     // being sent
  record().AddCoins(200, [&](bool ok) { waiting = ok; });  // waiting behind it
  record() = MyPlayerData();  // the player logs out
  w.run(0.3);
  EXPECT_EQ(sent, true);
  EXPECT_EQ(waiting, false);
  EXPECT_FALSE(record().data.has_value()) << "the answer of the write sent before must not touch the next record";
  EXPECT_EQ(w.serverCoins(), 5100);
  // The next login reads what the backend has, and writes on from there.
  w.readRecordNow();
  record().AddCoins(1);
  ASSERT_TRUE(settle());
  EXPECT_EQ(w.serverCoins(), 5101);
  EXPECT_EQ(w.localCoins(), 5101);
}

}  // namespace
}  // namespace economy_test
