// The shop window: chat sets and emoji packs bought with coins through the backend, "Owned" only
// after the backend confirmed it, too few coins, a failed request, and the coin counter.
#include "accounts/CoinsText.h"
#include "economy_fixture.h"
#include "match/StaticStrings.h"
#include "art/art.h"
#include "scenes/menu/economy_windows.h"

namespace economy_test {
namespace {

const std::string kShop = "Canvas/ShopWindow/Panel";
std::string ChatBuy(int i) { return kShop + "/Pages/Chats/Set" + std::to_string(i) + "/Buy"; }
// Chat sets and emoji packs are numbered from zero, by the same numbers their ownership marks
// carry in the record.
std::string EmojiBuy(int i) { return kShop + "/Pages/Emojis/Pack" + std::to_string(i) + "/Buy"; }

struct ShopTest : ::testing::Test {
  World w;
  // `owned`: items the account bought before (kind, index).
  void open(int coins, std::vector<std::pair<std::string, int>> owned = {}) {
    w.boot(coins, false);
    for (const auto& [item, index] : owned) {
      svc::EconomyRequest buy{"buyItem", {{"item", item}}, {{"index", index}}, {}};
      svc::DeviceServices(*w.device).backend->Economy(buy, [](auto&) {}, [](auto& e) { ADD_FAILURE() << e.errorName; });
      w.run(0.1);
    }
    w.readRecordNow();
    auto* canvas = w.device->CreateObject("Canvas");
    canvas->transform().Stretch();
    menu_scene::BuildShopWindow(canvas);
    w.find("Canvas/ShopWindow")->SetActive(true);
    w.run(0.3);
  }
};

TEST(CoinsText, GroupsThreeDigitsWithBlanks) {
  const std::pair<int64_t, const char*> cases[] = {{0, "0"}, {999, "999"}, {1000, "1 000"}, {5000, "5 000"},
                                                    {250000, "250 000"}, {1234567, "1 234 567"}, {-200, "-200"}};
  for (auto& [value, text] : cases) EXPECT_EQ(accounts::CoinsText(value), text);
}

TEST_F(ShopTest, BuyingAChatSetWithExactlyItsPriceLeavesZeroAndOwnsIt) {
  open(1000);
  ASSERT_TRUE(w.press(kShop + "/Tabs/Chats"));
  EXPECT_EQ(w.text(ChatBuy(0)), "1 000");
  EXPECT_EQ(w.text(kShop + "/Pages/Chats/Set0/Name"), "Motivate");
  EXPECT_EQ(w.text(kShop + "/Pages/Chats/Set0/Bubble2"), "I know you have it in you!");
  int writes = w.flaky.writes;
  ASSERT_TRUE(w.press(ChatBuy(0)));
  // Checked before any time runs, so the write has had no answer yet.
  EXPECT_FALSE(w.pressable(ChatBuy(0))) << "a second press while buying must not buy twice";
  w.run(0.5);
  // A single write carries both the charge and the new mark, so the backend cannot hold one
  // without the other.
  EXPECT_EQ(w.flaky.writes, writes + 1);
  EXPECT_EQ(w.text(ChatBuy(0)), "Owned");
  EXPECT_FALSE(w.pressable(ChatBuy(0)));
  EXPECT_EQ(w.record("Coins"), "0");
  EXPECT_EQ(w.record("Chats"), ";'0'");
  EXPECT_EQ(w.text(kShop + "/Coins/Value"), "0");
}

TEST_F(ShopTest, OwnershipMarksDelimitTheirNumbers) {
  open(100000, {{"Chats", 1}, {"Emoji", 3}});
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w.text(ChatBuy(i)) == "Owned", i == 1) << "chat set " << i;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(w.text(EmojiBuy(i)) == "Owned", i == 3) << "emoji pack " << i;
  EXPECT_EQ(w.text(EmojiBuy(0)), "1 000");
}

TEST_F(ShopTest, ARecordWithoutEmojiListOwnsNoPack) {
  w.boot(20000, false);
  w.readRecordNow();
  // Done on the phone's copy after the read, since boot() gives a new account an empty "Emoji"
  // entry and this test needs the key to be absent. That is also why it does not use open().
  GameManager::Instance().local.myPlayerData.data->erase("Emoji");
  auto* canvas = w.device->CreateObject("Canvas");
  menu_scene::BuildShopWindow(canvas);
  w.find("Canvas/ShopWindow")->SetActive(true);
  w.run(0.2);
  for (int i = 0; i < 5; ++i) EXPECT_NE(w.text(EmojiBuy(i)), "Owned");
  ASSERT_TRUE(w.press(kShop + "/Tabs/Emojis"));
  ASSERT_TRUE(w.press(EmojiBuy(1)));
  w.run(0.3);
  // The purchase must create the missing list, with the new mark as its whole content.
  EXPECT_EQ(w.record("Emoji"), ";'1'");
  EXPECT_EQ(w.serverCoins(), 20000 - StaticStrings::emojisPrices[1]);
}

TEST_F(ShopTest, EmojiPackZeroPreviewsTheSecondSet) {
  open(5000);
  auto* preview = w.find(kShop + "/Pages/Emojis/Pack0/Preview");
  ASSERT_TRUE(preview);
  // An ASSERT, because the loop below takes the children by index.
  ASSERT_EQ(preview->childCount(), 12u);
  auto all = art::Emojis();
  // Pack 0 shows sprites 12 to 23 of the full list: the first image is all[12], the last, with j =
  // 11, is all[23].
  for (size_t j = 0; j < 12; ++j) EXPECT_EQ(preview->child(j)->GetComponent<eng::Image>()->sprite, all[12 + j]) << j;
}

TEST_F(ShopTest, TooFewCoinsShowsTheDialogAndChangesNothing) {
  // One coin short of set 0's price of 1 000, the closest purse that must be refused.
  open(999);
  int writes = w.flaky.writes;
  ASSERT_TRUE(w.press(ChatBuy(0)));
  w.run(0.3);
  EXPECT_TRUE(w.active("Canvas/ShopWindow/NotEnoughCoins"));
  // The refusal is decided on the phone, without asking the backend.
  EXPECT_EQ(w.flaky.writes, writes);
  EXPECT_EQ(w.text(ChatBuy(0)), "1 000");
  EXPECT_EQ(w.record("Chats"), "");
  ASSERT_TRUE(w.press("Canvas/ShopWindow/NotEnoughCoins/Panel/Close"));
  EXPECT_FALSE(w.active("Canvas/ShopWindow/NotEnoughCoins"));
}

TEST_F(ShopTest, AFailedWriteLeavesTheItemForSaleAndThePurseWhole) {
  open(6000);
  // Switched on after open(), whose boot() must still be able to write the new account.
  w.flaky.failWrites = true;
  ASSERT_TRUE(w.press(ChatBuy(1)));
  w.run(0.5);
  EXPECT_EQ(w.text(ChatBuy(1)), "5 000");
  EXPECT_TRUE(w.pressable(ChatBuy(1)));
  // The phone's record is checked as well as the backend's: a charge or mark kept here after the
  // refusal would show coins or sets the backend does not have.
  EXPECT_EQ(w.localCoins(), 6000);
  EXPECT_EQ(GameManager::Instance().local.myPlayerData.GetChats(), "");
  EXPECT_EQ(w.serverCoins(), 6000);
  // The next try, with the backend back, buys it.
  w.flaky.failWrites = false;
  ASSERT_TRUE(w.press(ChatBuy(1)));
  w.run(0.5);
  EXPECT_EQ(w.text(ChatBuy(1)), "Owned");
  // 6000 less the set's 5000, charged once although it was tried twice.
  EXPECT_EQ(w.serverCoins(), 1000);
}

TEST_F(ShopTest, TwoQuickPurchasesBothCountAgainstThePurse) {
  open(2000);
  ASSERT_TRUE(w.press(ChatBuy(0)));
  ASSERT_TRUE(w.press(kShop + "/Tabs/Emojis"));
  // Pressed with no time run since the first purchase, so that one is still being saved. Both cost
  // 1 000, and 2000 must end at 0; a second charge reckoned from the old purse would leave 1000.
  ASSERT_TRUE(w.press(EmojiBuy(0)));
  w.run(0.5);
  EXPECT_EQ(w.serverCoins(), 0);
  EXPECT_EQ(w.record("Chats"), ";'0'");
  EXPECT_EQ(w.record("Emoji"), ";'0'");
}

}  // namespace
}  // namespace economy_test
