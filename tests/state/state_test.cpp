// The shared game state, the seat record, the constants and the player record.
#include <gtest/gtest.h>

#include "accounts/MyPlayerData.h"
#include "match/GameManager.h"
#include "match/PlayerObject.h"
#include "match/StaticStrings.h"
#include "platform/engine/memory_store.h"
#include "tests/support/memory_backend.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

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
  // Opened only after the scope on a has closed. Device a is still alive here, so reading defaults
  // shows that the records are separate, not that the first one was destroyed.
  eng::DeviceScope s(b);
  EXPECT_EQ(GameManager::Instance().local.nameMy, "");
  EXPECT_EQ(GameManager::Instance().choice.mode, MyGameMode::Classic);
}

size_t UserDataReads(const testsupport::MemoryBackend& backend) {
  const auto& sent = backend.requests();
  return size_t(std::count_if(sent.begin(), sent.end(), [](const auto& r) { return r.first == "getUserData"; }));
}

TEST(PlayerObjectTest, BotSeatsGetInventedStatisticsAndNoBackendRequest) {
  testsupport::MemoryBackend backend;
  for (std::string id : {"_BOT1", "_BOT3", "x_BOTy", "name_BOT"}) {
    eng::Device d({"d", 7, nullptr});
    backend.Connect(d, "state-" + id, {{MyPlayerData::PlayerName, "Host"}});
    size_t reads = UserDataReads(backend);
    eng::DeviceScope s(d);
    PlayerObject seat("Bot", id, nullptr);
    for (int i = 0; i < 5; ++i) d.Frame(0.01f);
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
    EXPECT_EQ(UserDataReads(backend), reads) << id;
  }
}

TEST(PlayerObjectTest, HumanSeatReadsThatPlayersRecordAndWithoutBackendKeepsNone) {
  testsupport::MemoryBackend backend;
  eng::Device ann({"ann", 1, nullptr}), bea({"bea", 2, nullptr});
  backend.Connect(ann, "state-ann", {{MyPlayerData::CoinsKey, "700"}, {MyPlayerData::GamesPlayedKey, "12"}});
  backend.Connect(bea, "state-bea", {{MyPlayerData::PlayerName, "Bea"}});
  std::string annId = ann.Singleton<GameManager>().local.accountId;
  ASSERT_FALSE(annId.empty());
  {
    eng::DeviceScope s(bea);
    size_t reads = UserDataReads(backend);
    PlayerObject seat("Ann", annId, nullptr);
    EXPECT_FALSE(seat.isBot);
    for (int i = 0; i < 10 && !seat.data.data; ++i) bea.Frame(0.01f);
    EXPECT_EQ(UserDataReads(backend), reads + 1);
    EXPECT_EQ(backend.requests().back().second.value("playFabId", ""), annId);
    ASSERT_TRUE(seat.data.data);
    EXPECT_EQ(seat.data.GetCoins(), 700);
    EXPECT_EQ(seat.data.GetPlayedGamesCount(), 12);
  }
  eng::Device alone;
  eng::DeviceScope s(alone);
  PlayerObject seat("Ann", annId, nullptr);
  for (int i = 0; i < 5; ++i) alone.Frame(0.01f);
  EXPECT_FALSE(seat.isBot);
  EXPECT_FALSE(seat.data.data);
}

TEST(StaticStringsTest, ChatSetsLineUpWithTheirNames) {
  ASSERT_EQ(StaticStrings::chatMessagesExtended.size(), StaticStrings::chatNames.size());
  for (auto& set : StaticStrings::chatMessagesExtended) EXPECT_EQ(set.size(), 6u);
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

// An index counts only as a whole quoted entry: ";'13'" does not own 1, although the digit occurs
// in it. The text "error", which a getter may return for a missing key, owns nothing.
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
  // Four pixels of four bytes each, 16 in all. The bytes are compared exactly, so the stored form
  // must be lossless.
  p.rgba = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
  MyPlayerData::SaveLocalPlayerPhoto(p);
  auto back = MyPlayerData::LoadLocalPlayerPhoto();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rgba, p.rgba);
  // Overwrites the photo just saved. If saving used another key, the load below would still find
  // the picture and the test would fail.
  d.store().SetString("key_localPlayerPhoto", "not base64!");
  EXPECT_EQ(MyPlayerData::LoadLocalPlayerPhoto(), nullptr);
}

}  // namespace
