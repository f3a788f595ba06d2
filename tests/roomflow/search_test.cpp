// The public search through the configuration window: who meets whom, the bots' waits, a
// third member, a failed creation, a room with a bad bot string.
#include "roomflow_fixture.h"

#include "board/BotMoves.h"
#include "match/StaticStrings.h"

namespace roomflow {
namespace {

// The scene is asked of the given device, so two devices in one test can be told apart: one may be
// in the match while the other still waits.
bool InGame(Dev& d) { return d.d().activeScene() == "GameScene"; }

TEST_F(Flow, PlayersWithTheSameChoiceMeetAndStartWithoutBots) {
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  ana.choose(0, 2, 1);  // two players, Master, 2000
  ASSERT_TRUE(ana.play());
  ASSERT_TRUE(RunUntil([&] { return ana.rt().InRoom(); }, 5));
  const auto* room = ana.room();
  // The key joins the three choices in one string: variant 2 gives Master, kind 0 gives TwoPlayer
  // and bid index 1 gives 2000.
  EXPECT_EQ(room->customProperties.value("m", ""), "MasterTwoPlayer2000");
  EXPECT_EQ(room->maxPlayers, 2);
  // A missing property reads as -1 and fails the next check. The value is kept for the end of the
  // test, where Ben must have taken the same first player from the room.
  int fp = room->customProperties.value("fp", -1);
  EXPECT_TRUE(fp == 0 || fp == 1) << fp;
  botmoves::BotLists lists;
  EXPECT_TRUE(botmoves::ParseBotMoves(room->customProperties.value("bt", ""), lists));

  ben.choose(0, 2, 1);
  ASSERT_TRUE(ben.play());
  ASSERT_TRUE(RunUntil([&] { return ben.rt().InRoom(); }, 5));
  EXPECT_EQ(ben.roomName(), ana.roomName());
  EXPECT_EQ(cores_->rooms.roomCount(), 1u);
  // Each sees the other by the name from the backend record.
  ASSERT_TRUE(RunUntil([&] { return ana.gm().roster.currentPlayersCount == 2 && ben.gm().roster.currentPlayersCount == 2; }, 3));
  EXPECT_EQ(ana.gm().roster.opponentsNames[0], "Ben");
  EXPECT_EQ(ben.gm().roster.opponentsNames[0], "Ana");
  EXPECT_EQ(ana.gm().roster.opponentsIDs[0], ben.id);
  EXPECT_TRUE(ana.active(kScreen + "/Slot0/Member"));
  EXPECT_FALSE(ana.room()->isOpen);
  // The master starts 3 seconds after the room is complete; the other follows the start event.
  ASSERT_TRUE(RunUntil([&] { return InGame(ana) && InGame(ben); }, 4));
  EXPECT_EQ(ana.bots() + ben.bots(), 0);
  EXPECT_EQ(ben.gm().roster.firstPlayerInGame, fp);
  EXPECT_EQ(ben.gm().roster.botDiceValues, ana.gm().roster.botDiceValues);
}

TEST_F(Flow, PlayersWhoPressPlayInTheSameFrameMeet) {
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  ana.choose(0);
  ben.choose(0);
  ASSERT_TRUE(ana.play());
  ASSERT_TRUE(ben.play());
  // Six seconds cover the search and the 3 second start delay, yet are fewer than the 5 + 3
  // seconds a lone player in a four-seat room waits for its first bot.
  ASSERT_TRUE(RunUntil([&] { return InGame(ana) && InGame(ben); }, 6));
  EXPECT_EQ(ana.roomName(), ben.roomName());
  EXPECT_EQ(ana.bots() + ben.bots(), 0);
}

// Two sets of arguments for choose(), differing in a single one per case. The text in `what` also
// becomes the test's name, so it must be unique and hold just letters, digits or underscores.
struct Apart {
  const char* what;
  int kindA, variantA, bidA, kindB, variantB, bidB;
};

// Flow already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in that base a second time.
class ChoicesApart : public Flow, public ::testing::WithParamInterface<Apart> {};

TEST_P(ChoicesApart, NeverMeetAndEachGetsBots) {
  const auto& c = GetParam();
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  ana.choose(c.kindA, c.variantA, c.bidA);
  ben.choose(c.kindB, c.variantB, c.bidB);
  ASSERT_TRUE(ana.play());
  // Ana's room is made and still open when Ben searches, so it is the differing choice that keeps
  // them apart and not the timing.
  Run(1);
  ASSERT_TRUE(ben.play());
  ASSERT_TRUE(RunUntil([&] { return InGame(ana) && InGame(ben); }, 20)) << c.what;
  EXPECT_NE(ana.roomName(), ben.roomName());
  // In the "kind" case Ana needs 2 - 1 = 1 bot and Ben 4 - 1 = 3.
  EXPECT_EQ(ana.bots(), ana.gm().choice.requiredPlayers - 1);
  EXPECT_EQ(ben.bots(), ben.gm().choice.requiredPlayers - 1);
  // Empty IDs are allowed because a two-player match leaves opponent slots unused; a filled slot
  // must hold a bot.
  for (auto* d : {&ana, &ben})
    for (auto& id : d->gm().roster.opponentsIDs) EXPECT_TRUE(id.empty() || id.find("_BOT") == 0) << c.what << ": " << id;
}

INSTANTIATE_TEST_SUITE_P(Keys, ChoicesApart,
                         ::testing::Values(Apart{"variant", 0, 0, 0, 0, 1, 0}, Apart{"bid", 0, 0, 0, 0, 0, 1},
                                           Apart{"kind", 0, 0, 0, 1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Flow, ALonePlayerGetsBotsAfterTheWaitsOneByOne) {
  auto& ana = AddDevice("Ana");
  ana.choose(1);
  ASSERT_TRUE(ana.play());
  ASSERT_TRUE(RunUntil([&] { return ana.rt().InRoom(); }, 2));
  const float made = now();
  // Runs up to t seconds after the room was entered, whatever has passed already: after at(4.9f),
  // at(5.1f) runs about 0.2 s. Calls must therefore come in rising order of t.
  auto at = [&](float t) { Run(made + t - now()); };
  at(4.9f);
  EXPECT_TRUE(ana.room()->isOpen);
  at(5.1f);
  EXPECT_FALSE(ana.room()->isOpen);  // closed for the bots
  EXPECT_FALSE(ana.room()->isVisible);
  at(7.95f);
  EXPECT_EQ(ana.bots(), 0);
  at(9.0f);
  EXPECT_EQ(ana.gm().roster.opponentsIDs[0], "_BOT0");
  EXPECT_EQ(ana.bots(), 1);
  at(10.0f);
  EXPECT_EQ(ana.gm().roster.opponentsIDs[1], "_BOT1");
  EXPECT_TRUE(ana.gm().roster.opponentsIDs[2].empty());
  at(11.0f);
  EXPECT_EQ(ana.gm().roster.opponentsIDs[2], "_BOT2");
  EXPECT_EQ(ana.gm().roster.currentPlayersCount, 4);
  for (auto& name : ana.gm().roster.opponentsNames) {
    // Eleven characters are the five of "Guest" and six more.
    ASSERT_EQ(name.size(), 11u) << name;
    EXPECT_EQ(name.rfind("Guest", 0), 0u) << name;
  }
  EXPECT_FALSE(InGame(ana));
  ASSERT_TRUE(RunUntil([&] { return InGame(ana); }, 4));
  // The last bot is seated by 11 s, and the start follows 3 seconds after the room is complete.
  EXPECT_LE(now() - made, 14.f);
}

TEST_F(Flow, AThirdMemberOfAFourSeatRoomLeavesOneBotThatEveryDeviceAgreesOn) {
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  auto& cai = AddDevice("Cai");
  for (auto* d : {&ana, &ben, &cai}) d->choose(1, 1, 2);
  ASSERT_TRUE(ana.play());
  // Ben comes one second after Ana and Cai two seconds after Ben, so both arrive within the 5
  // seconds the room stays open.
  Run(1);
  ASSERT_TRUE(ben.play());
  Run(2);
  ASSERT_TRUE(cai.play());
  ASSERT_TRUE(RunUntil([&] { return InGame(ana) && InGame(ben) && InGame(cai); }, 20));
  EXPECT_EQ(ana.roomName(), cai.roomName());
  // On every device the humans take slots 0 and 1 in order of entry and the bot slot 2.
  for (auto* d : {&ana, &ben, &cai}) {
    EXPECT_EQ(d->bots(), 1) << d->name;
    // A bot is numbered by its slot and not by how many bots there are, so the single bot here is
    // _BOT2.
    EXPECT_EQ(d->gm().roster.opponentsIDs[2], "_BOT2") << d->name;
    EXPECT_EQ(d->gm().roster.currentPlayersCount, 4) << d->name;
  }
  EXPECT_EQ(ana.gm().roster.opponentsNames[0], "Ben");
  EXPECT_EQ(ana.gm().roster.opponentsNames[1], "Cai");
  // A device's own player is left out of its list, so Cai's begins with Ana where Ana's begins
  // with Ben.
  EXPECT_EQ(cai.gm().roster.opponentsNames[0], "Ana");
  EXPECT_EQ(cai.gm().roster.opponentsNames[1], "Ben");
}

TEST_F(Flow, AFailedCreationIsRetriedAsAPublicRoomThenShowsTheJoinFailedWindow) {
  MakeCores(0);  // the service holds no room at all
  auto& ana = AddDevice("Ana");
  ana.choose(0);
  ASSERT_TRUE(ana.play());
  Run(2.5f);
  EXPECT_FALSE(ana.active(kJoinFailed));
  ASSERT_TRUE(RunUntil([&] { return ana.active(kJoinFailed); }, 3));
  EXPECT_EQ(ana.hub()->createRetries(), OnlineHub::kPublicCreateRetries);
  EXPECT_FALSE(ana.rt().InRoom());
  EXPECT_EQ(ana.rt().KeepAliveInBackground(), StaticStrings::realtimeKeepAliveLong);
  ASSERT_TRUE(ana.press(kJoinFailed + "/Panel/OK"));
  Run(0.5f);
  EXPECT_FALSE(ana.active(kScreen));
}

TEST_F(Flow, ARoomWithABadBotStringIsLeftForAFreshOne) {
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  // Ben's room carries the key but dice values of 7.
  std::string bad;
  {
    eng::DeviceScope scope(ben.d());
    bad = botmoves::generateBotMoves(ben.d().random(), 20.f);
    bad[0] = '7';
    svc::RoomOptions o;
    o.maxPlayers = 2;
    o.customRoomProperties = {{"m", "ClassicTwoPlayer500"}, {"bt", bad}, {"fp", 0}};
    o.customRoomPropertiesForLobby = {"m", "v"};
    ben.rt().CreateRoom("", o);
  }
  ASSERT_TRUE(RunUntil([&] { return ben.rt().InRoom(); }, 2));
  ana.choose(0);
  ASSERT_TRUE(ana.play());
  ASSERT_TRUE(RunUntil([&] { return ana.gm().choice.roomOwner; }, 5));
  EXPECT_NE(ana.roomName(), ben.roomName());
  // Ana's own room carries a bot string every device can play.
  ASSERT_TRUE(ana.room());
  auto bt = ana.room()->customProperties.find("bt");
  ASSERT_NE(bt, ana.room()->customProperties.end());
  ASSERT_TRUE(bt->is_string());
  EXPECT_NE(bt->get<std::string>(), bad);
  botmoves::BotLists lists;
  EXPECT_TRUE(botmoves::ParseBotMoves(bt->get<std::string>(), lists));
  EXPECT_EQ(ben.room()->playerCount(), 1);
  EXPECT_EQ(ana.rt().KeepAliveInBackground(), StaticStrings::realtimeKeepAlive);
}

}  // namespace
}  // namespace roomflow
