// The shared game state, the seat record, the constants and the player record.
#include <gtest/gtest.h>

#include "accounts/MyPlayerData.h"
#include "match/GameManager.h"
#include "match/PlayerObject.h"
#include "match/StaticStrings.h"
#include "platform/engine/memory_store.h"

#include <filesystem>
#include <fstream>

namespace {

TEST(GameManagerTest, FirstReadHasTheInitialValues) {
  eng::Device d;
  eng::DeviceScope s(d);
  auto& gm = GameManager::Instance();
  EXPECT_EQ(gm.choice.requiredPlayers, 4);
  EXPECT_FLOAT_EQ(gm.match.playerTime, 20.0f);
  EXPECT_TRUE(gm.roster.readyMembers.empty());
  EXPECT_EQ(gm.choice.payoutCoins, 15000000);
  EXPECT_EQ(gm.choice.type, MyGameType::TwoPlayer);
  EXPECT_EQ(gm.choice.mode, MyGameMode::Classic);
  EXPECT_EQ(gm.roster.GameScene, "GameScene");
  ASSERT_EQ(gm.roster.opponentsIDs.size(), 3u);
  ASSERT_EQ(gm.roster.opponentsNames.size(), 3u);
  ASSERT_EQ(gm.roster.opponentsAvatars.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(gm.roster.opponentsIDs[i].empty());
    EXPECT_TRUE(gm.roster.opponentsNames[i].empty());
    EXPECT_FALSE(gm.roster.opponentsAvatars[i]);
  }
  EXPECT_FALSE(gm.local.myPlayerData.data.has_value());
  EXPECT_EQ(&gm, &GameManager::Instance()) << "one record per device";
}

TEST(GameManagerTest, ResetReturnsToNotInARoomAndKeepsTheMatchChoice) {
  eng::Device d;
  eng::DeviceScope s(d);
  auto& gm = GameManager::Instance();
  gm.choice.type = MyGameType::Private;
  gm.choice.mode = MyGameMode::Quick;
  gm.choice.payoutCoins = 2000;
  gm.choice.requiredPlayers = 2;
  gm.local.nameMy = "Me";
  gm.roster.gameSceneStarted = true;
  gm.roster.readyMembers = {2, 3};
  gm.roster.opponentsIDs = {"a", "b"};
  gm.roster.currentPlayersCount = 2;
  gm.choice.offlineMode = true;
  auto oldList = gm.roster.opponentsNames.data();
  gm.resetAllData();
  EXPECT_FALSE(gm.roster.gameSceneStarted);
  EXPECT_TRUE(gm.roster.readyMembers.empty());
  EXPECT_EQ(gm.roster.opponentsIDs, std::vector<std::string>(3));
  EXPECT_EQ(gm.roster.currentPlayersCount, 0);
  EXPECT_FALSE(gm.choice.offlineMode);
  EXPECT_EQ(gm.choice.type, MyGameType::Private);
  EXPECT_EQ(gm.choice.mode, MyGameMode::Quick);
  EXPECT_EQ(gm.choice.payoutCoins, 2000);
  EXPECT_EQ(gm.choice.requiredPlayers, 2);
  EXPECT_EQ(gm.local.nameMy, "Me");
  (void)oldList;
}

TEST(GameManagerTest, DevicesInOneProcessKeepSeparateRecords) {
  eng::Device a, b;
  {
    eng::DeviceScope s(a);
    GameManager::Instance().local.nameMy = "on a";
    GameManager::Instance().choice.mode = MyGameMode::Master;
  }
  eng::DeviceScope s(b);
  EXPECT_EQ(GameManager::Instance().local.nameMy, "");
  EXPECT_EQ(GameManager::Instance().choice.mode, MyGameMode::Classic);
}

TEST(PlayerObjectTest, BotSeatsGetInventedStatisticsAndNoBackendRequest) {
  for (std::string id : {"_BOT1", "_BOT3", "x_BOTy", "name_BOT"}) {
    eng::Device d({"d", 7, nullptr});
    eng::DeviceScope s(d);
    PlayerObject seat("Bot", id, nullptr);
    EXPECT_TRUE(seat.isBot) << id;
    EXPECT_TRUE(seat.isActive);
    ASSERT_TRUE(seat.data.data) << id;
    EXPECT_EQ(seat.data.data->size(), 5u);
    int games = seat.data.GetPlayedGamesCount();
    EXPECT_GE(games, 500);
    EXPECT_LT(games, 1000);
    EXPECT_GE(seat.data.GetTwoPlayerWins(), 1);
    EXPECT_LT(seat.data.GetTwoPlayerWins(), 250);
    EXPECT_GE(seat.data.GetFourPlayerWins(), 1);
    EXPECT_EQ(seat.data.GetCoins() % 100, 0);
    EXPECT_GE(seat.data.GetCoins(), 100);
    EXPECT_LT(seat.data.GetCoins(), 1000000);
    EXPECT_EQ(seat.data.GetTotalEarnings() % 100, 0);
    EXPECT_GE(seat.data.GetTotalEarnings(), 1000000);
    EXPECT_FALSE(d.logged("Get player data request")) << id;
  }
}

TEST(PlayerObjectTest, HumanSeatWithoutBackendKeepsNoStatistics) {
  eng::Device d;
  eng::DeviceScope s(d);
  PlayerObject seat("Ann", "A1B2C3", nullptr);
  EXPECT_FALSE(seat.isBot);
  EXPECT_TRUE(d.logged("Get player data request: A1B2C3"));
  EXPECT_FALSE(seat.data.data);
}

TEST(StaticStringsTest, BidLabelsAreFixedTextsAndSetsLineUp) {
  EXPECT_EQ(StaticStrings::bidValues[2], 10000);
  EXPECT_EQ(StaticStrings::bidValuesStrings[2], "10k");
  EXPECT_EQ(StaticStrings::bidValues[5], 1000000);
  EXPECT_EQ(StaticStrings::bidValuesStrings[5], "1M");
  EXPECT_EQ(StaticStrings::chatMessages.size(), 18u);
  EXPECT_EQ(StaticStrings::chatMessages[17], "Nice move");
  ASSERT_EQ(StaticStrings::chatMessagesExtended.size(), StaticStrings::chatNames.size());
  for (auto& set : StaticStrings::chatMessagesExtended) EXPECT_EQ(set.size(), 6u);
  EXPECT_EQ(StaticStrings::chatMessagesExtended[1][3], ";D");
  EXPECT_EQ(StaticStrings::chatPrices[5], 250000);
  EXPECT_EQ(StaticStrings::emojisPrices[4], 100000);
}

TEST(StaticStringsTest, UnsetDeviceSettingsReadAsEnabled) {
  eng::Device d;
  for (auto* key : {&StaticStrings::SoundsKey, &StaticStrings::VibrationsKey, &StaticStrings::NotificationsKey,
                    &StaticStrings::FriendsRequestesKey, &StaticStrings::PrivateRoomKey})
    EXPECT_EQ(d.store().GetInt(*key, 0), 0) << *key;
}

TEST(ServiceSettingsTest, FileOverridesDefaultsAndBadFileKeepsThem) {
  auto dir = std::filesystem::temp_directory_path();
  auto good = (dir / "parvani-settings-test-good.json").string();
  auto bad = (dir / "parvani-settings-test-bad.json").string();
  std::ofstream(good) << R"({"AndroidPackageName": "org.example.ludo", "RealtimeAppId": 5})";
  std::ofstream(bad) << "{";
  bool ok = false;
  auto s = ServiceSettings::LoadFile(good, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(s.AndroidPackageName, "org.example.ludo");
  EXPECT_EQ(s.RealtimeAppId, ServiceSettings{}.RealtimeAppId) << "a wrongly typed value keeps the default";
  auto b = ServiceSettings::LoadFile(bad, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(b.AndroidPackageName, ServiceSettings{}.AndroidPackageName);
  std::filesystem::remove(good);
  std::filesystem::remove(bad);
}

struct RecordCase {
  MyPlayerData::DataMap data;
  int coins;
  std::string emoji, name, avatar;
};

TEST(MyPlayerDataTest, GettersFallBackAsTheRecordRules) {
  std::vector<RecordCase> cases = {
      {{}, 0, "error", "Error", "0"},
      {{{"Coins", "-200"}, {"Emoji", ""}, {"PlayerName", "Guest123456"}, {"AvatarIndex", "fb"}}, -200, "", "Guest123456", "fb"},
      {{{"Coins", "1234567"}}, 1234567, "error", "Error", "0"},
  };
  for (auto& c : cases) {
    MyPlayerData r(c.data);
    EXPECT_EQ(r.GetCoins(), c.coins);
    EXPECT_EQ(r.GetEmoji(), c.emoji);
    EXPECT_EQ(r.GetPlayerName(), c.name);
    EXPECT_EQ(r.GetAvatarIndex(), c.avatar);
  }
  MyPlayerData none;
  EXPECT_EQ(none.GetCoins(), 0);
  EXPECT_EQ(none.GetChats(), "");
}

TEST(MyPlayerDataTest, OwnershipListsMatchWholeIndexes) {
  EXPECT_TRUE(MyPlayerData::ListOwns(";'3'", 3));
  EXPECT_FALSE(MyPlayerData::ListOwns(";'3'", 13));
  EXPECT_FALSE(MyPlayerData::ListOwns(";'13'", 1));
  EXPECT_TRUE(MyPlayerData::ListOwns(";'2';'5'", 5));
  EXPECT_FALSE(MyPlayerData::ListOwns("error", 0));
}

TEST(MyPlayerDataTest, TheDeviceWritesOnlyItsOwnKeysOfANewAccount) {
  // The coins, statistics, items and the wheel's time of a new account are the server's.
  for (bool social : {false, true}) {
    auto keys = MyPlayerData::InitialUserDataPart1(social);
    for (auto& [k, v] : MyPlayerData::InitialUserDataPart2(social)) keys.emplace_back(k, v);
    EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::string>>{{"AvatarIndex", social ? "fb" : "0"}}));
  }
}

TEST(MyPlayerDataTest, LocalPhotoRoundTripsThroughTheDeviceStore) {
  eng::Device d;
  eng::DeviceScope s(d);
  EXPECT_EQ(MyPlayerData::LoadLocalPlayerPhoto(), nullptr);
  eng::Picture p;
  p.width = p.height = 2;
  p.rgba = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
  MyPlayerData::SaveLocalPlayerPhoto(p);
  auto back = MyPlayerData::LoadLocalPlayerPhoto();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rgba, p.rgba);
  d.store().SetString("key_localPlayerPhoto", "not base64!");
  EXPECT_EQ(MyPlayerData::LoadLocalPlayerPhoto(), nullptr);
}

}  // namespace
