// The chat window's lists, the player information, friend requests and the offline match.
#include <gtest/gtest.h>

#include "match/ChatWindowController.h"
#include "match/DialogGUIController.h"
#include "session/RoomEvents.h"
#include "match/OfflineMatch.h"
#include "match/FriendRequestDialog.h"
#include "match/StartCountdown.h"
#include "match/PlayerInfoController.h"
#include "match/StaticStrings.h"
#include "match_rig.h"
#include "scenes/game/GameScene.h"

namespace matchtest {
namespace {

// One ownership case: the two strings as the player data stores them, and the lists the chat
// window must build from them.
struct Owned {
  std::string chats, emoji;
  std::vector<int> emojiIndices;  // first and last of each run shown
  std::vector<std::string> extraTexts;
};

class ChatLists : public ::testing::TestWithParam<Owned> {};

TEST_P(ChatLists, ShowFreeThenOwnedSets) {
  const auto& c = GetParam();
  eng::Device d;
  eng::DeviceScope scope(d);
  auto& gm = d.Singleton<GameManager>();
  gm.local.myPlayerData = MyPlayerData({{MyPlayerData::ChatsKey, c.chats}, {MyPlayerData::EmojiKey, c.emoji}});
  game_scene::RegisterGameScene(d);
  d.LoadScene(game_scene::kSceneName);
  auto* chat = d.FindObjectOfType<ChatWindowController>();
  ASSERT_NE(chat, nullptr);
  std::vector<std::string> texts(StaticStrings::chatMessages);
  texts.insert(texts.end(), c.extraTexts.begin(), c.extraTexts.end());
  EXPECT_EQ(chat->texts, texts);
  EXPECT_EQ(chat->emojiIndices, c.emojiIndices);
  // Each button sends its own line.
  ASSERT_EQ(chat->textButtons.size(), texts.size());
  chat->chatWindow->SetActive(true);
  chat->ShowTextPage(chat->textPageCount() - 1);
  ASSERT_TRUE(chat->textButtons.back()->GetComponent<eng::Button>()->Press());
  EXPECT_FALSE(chat->chatWindow->activeSelf());
  EXPECT_EQ(chat->myChatBubbleText->GetComponent<eng::Text>()->text, texts.back());
}

// Both ends are included, so Range(36, 47) gives twelve numbers.
std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}
std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The extra lines that owning chat set `c` adds.
std::vector<std::string> Set(int c) { return StaticStrings::chatMessagesExtended[size_t(c)]; }
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Emoji set 2 adds 36 to 47, the twelve after the first three dozen. Chat sets 5 and 0 are stored
// in that order but shown as 0, then 5. Emoji entry '12' adds nothing, so it must not be taken for
// set 1 or set 2, and the text "error" counts as owning no set.
INSTANTIATE_TEST_SUITE_P(Ownership, ChatLists,
                         ::testing::Values(Owned{"", "", Range(0, 11), {}},
                                           Owned{"", ";'2'", Join(Range(0, 11), Range(36, 47)), {}},
                                           Owned{";'5';'0'", ";'12'", Range(0, 11), Join(Set(0), Set(5))},
                                           Owned{";'1'", "error", Range(0, 11), Set(1)}));

// 1 of 8 is 12.5 % and goes down to 12, while 3 of 8 is 37.5 % and goes up to 38: a half goes to
// the even neighbour. With no games played the result is 0%, even for 3 wins, so nothing is
// divided by zero.
TEST(PlayerInfo, WinRateRoundsHalvesToEven) {
  struct Case {
    int won, played;
    const char* text;
  } cases[] = {{0, 0, "0%"}, {0, 5, "0%"}, {3, 0, "0%"}, {1, 8, "12%"}, {3, 8, "38%"}, {1, 3, "33%"}, {2, 2, "100%"}};
  for (auto& c : cases) EXPECT_EQ(PlayerInfoController::WinRateText(c.won, c.played), c.text) << c.won << "/" << c.played;
}

TEST(PlayerInfo, AnOpponentsAvatarOpensTheirStatistics) {
  Rig rig;
  rig.Start({"alice"}, 1, {.type = MyGameType::TwoPlayer, .offline = true});
  rig.Run(0.05f);
  auto& a = rig[0];
  auto& bot = *a.gui()->playerObjects[size_t(a.seatOf("_BOT0"))];
  ASSERT_TRUE(a.press("Canvas/Seat2/Panel/Body/Avatar"));
  auto* info = a.find("Canvas/PlayerInfo")->GetComponent<PlayerInfoController>();
  EXPECT_TRUE(info->window->activeSelf());
  EXPECT_EQ(info->playername->GetComponent<eng::Text>()->text, bot.name);
  EXPECT_EQ(info->GamesPlayedValue->GetComponent<eng::Text>()->text, std::to_string(bot.data.GetPlayedGamesCount()));
  EXPECT_TRUE(info->addFriendButton->activeSelf());
  // A bot gets the same confirmation as a human (the request went out, nobody is a friend yet),
  // and nothing is sent.
  ASSERT_TRUE(a.press("Canvas/PlayerInfo/Window/Panel/AddFriend"));
  EXPECT_TRUE(a.find("Canvas/FriendRequestSentWindow")->activeSelf());
  EXPECT_FALSE(a.find("Canvas/AddedFriendWindow")->activeSelf());
}

TEST(FriendRequest, ReachesOnlyTheAddressedPlayerAndNamesTheSendersSeat) {
  Rig rig;
  rig.Start({"alice", "bob", "carol"}, 0, {.type = MyGameType::FourPlayer});
  rig.Run(0.2f);
  // bob asks carol; the display name in the event is bob's own claim, the dialog shows his seat.
  rig.room.Deliver(session::Wire(session::Code::AddFriend), "bob;Bob; the great;carol", rig[1].realtime->actor);
  rig.Run(0.1f);
  auto dialogText = [&](Player& p) {
    return p.find("Canvas/InvitationDialog/Panel/Text")->GetComponent<eng::Text>()->text;
  };
  EXPECT_EQ(dialogText(rig[2]), "Name of bob wants to add you as a friend");
  EXPECT_TRUE(rig[2].find("Canvas/InvitationDialog/Panel")->activeSelf());
  EXPECT_EQ(rig[2].find("Canvas/InvitationDialog")->GetComponent<FriendRequestDialog>()->friendID, "bob");
  EXPECT_FALSE(rig[0].find("Canvas/InvitationDialog/Panel")->activeSelf());
  // Rejecting sends nothing and hides the dialog.
  size_t before = rig.room.log.size();
  ASSERT_TRUE(rig[2].press("Canvas/InvitationDialog/Panel/Reject"));
  rig.Run(0.3f);
  EXPECT_FALSE(rig[2].find("Canvas/InvitationDialog/Panel")->activeSelf());
  EXPECT_EQ(rig.room.log.size(), before);
}

TEST(FriendRequest, IsDroppedWhenTheSettingIsOff) {
  Rig rig;
  rig.Start({"alice", "bob"}, 0, {.type = MyGameType::TwoPlayer});
  rig[1].device->store().SetInt("EnableFriendsRequestes", 1);
  rig.Run(0.2f);
  rig.room.Deliver(session::Wire(session::Code::AddFriend), "alice;Alice;bob", rig[0].realtime->actor);
  rig.Run(0.1f);
  EXPECT_FALSE(rig[1].find("Canvas/InvitationDialog/Panel")->activeSelf());
}

TEST(OfflineMatch, SetsUpBotsLocallyTakesNoCoinsAndSendsNothing) {
  testsupport::MemoryBackend backend;
  fake::FakeRoom room;
  eng::Device d;
  auto rt = room.Join(d, "alice");  // connected, yet an offline match never talks to the room
  auto& gm = d.Singleton<GameManager>();
  backend.Connect(d, "alice", {{MyPlayerData::CoinsKey, "3000"}, {MyPlayerData::GamesPlayedKey, "0"}});
  game_scene::RegisterGameScene(d);
  match::StartOfflineMatch(d, 4, MyGameMode::Quick, 2000);
  match::StartOfflineMatch(d, 4, MyGameMode::Quick, 2000);  // pressed twice: one match
  for (int i = 0; i < 3; ++i) d.Frame(0.05f);
  ASSERT_EQ(d.activeScene(), "GameScene");
  auto* gui = d.FindObjectOfType<MatchScreen>();
  ASSERT_NE(gui, nullptr);
  EXPECT_EQ(gui->seatCount(), 4);
  for (auto& p : gui->playerObjects) EXPECT_EQ(p->isBot, p->id != "alice") << p->id;
  EXPECT_TRUE(gm.match.needToKillOpponentToEnterHome);
  // Practice: the purse and the statistics stay as they were, and nothing is asked of the backend.
  EXPECT_EQ(gm.local.myPlayerData.GetCoins(), 3000);
  EXPECT_EQ(gm.local.myPlayerData.GetPlayedGamesCount(), 0);
  EXPECT_FALSE(gm.local.myPlayerData.writing());
  ASSERT_EQ(gm.roster.botDiceValues.size(), 100u);
  ASSERT_EQ(gm.roster.botDelays.size(), 100u);
  for (int v : gm.roster.botDiceValues) EXPECT_TRUE(v >= 1 && v <= 6);
  for (float s : gm.roster.botDelays) EXPECT_TRUE(s >= 2.0f && s <= 2.5f) << s;
  for (int i = 0; i < 5 + int(match::StartCountdown::kSeconds / 0.05f); ++i) d.Frame(0.05f);
  EXPECT_TRUE(gui->AllPlayersReady);
  EXPECT_TRUE(rt->sent.empty());
  // Two seats: the bot sits opposite.
  gm.resetAllData();
  gm.roster.gameSceneStarted = false;
  match::StartOfflineMatch(d, 2, MyGameMode::Classic, 500);
  d.Frame(0.05f);  // loads the scene at the end of the frame
  d.Frame(0.05f);  // sets it up
  gui = d.FindObjectOfType<MatchScreen>();
  ASSERT_EQ(gui->seatCount(), 2);
  EXPECT_EQ(gui->screenSeatOf(1 - gui->myIndex), 2);
}

}  // namespace
}  // namespace matchtest

namespace matchtest {
namespace {

TEST(DialogHolder, TheFirstOutlivesItsSceneAndLaterOnesRemoveThemselves) {
  eng::Device d;
  game_scene::RegisterGameScene(d);
  // This scene creates no dialog holder, so the one counted after it can only be the survivor from
  // the game scene.
  d.RegisterScene("MenuScene", [](eng::Device& dev) { dev.CreateObject("Menu"); });
  for (const char* scene : {"GameScene", "MenuScene", "GameScene", "GameScene"}) {
    d.LoadScene(scene);
    // The frame gives a surplus holder the chance to remove itself before the count.
    d.Frame(0.05f);
    int holders = 0;
    // A removed object may still be among the roots, so destroyed ones are left out of the count.
    for (auto& r : d.roots()) holders += r->GetComponent<DialogGUIController>() != nullptr && !r->destroyed();
    EXPECT_EQ(holders, 1) << "after " << scene;
  }
}

}  // namespace
}  // namespace matchtest
