// Private rooms: the code, joining by it, codes that lead nowhere or to a bid the player cannot
// pay, the code the server draws, the owner's start and the owner leaving.
#include <algorithm>

#include "roomflow_fixture.h"

#include "match/StaticStrings.h"

namespace roomflow {
namespace {

bool InGame(Dev& d) { return d.d().activeScene() == "GameScene"; }

// Ana makes a private room for the bid at `bidIndex` (variant as `Dev::choose`) and waits for its code.
std::string CreatePrivate(Flow& f, Dev& ana, int bidIndex, const std::function<bool(const std::function<bool()>&, float)>& until,
                          int variant = 0) {
  // The caller hands in `until` to run the frames, which Make fills with the fixture's RunUntil.
  ana.choose(2, variant, bidIndex);
  EXPECT_FALSE(ana.active(kPlay));
  EXPECT_TRUE(ana.press(kCreate));
  // Looked at before any frame runs: the code must not be shown or shared until the room really
  // exists.
  EXPECT_EQ(ana.text(kScreen + "/RoomID/Code"), "Fetching...");
  EXPECT_FALSE(ana.interactable(kScreen + "/RoomID/Share"));
  EXPECT_TRUE(until([&] { return ana.rt().InRoom(); }, 3));
  (void)f;
  return ana.roomName();
}

class Private : public Flow {
 protected:
  std::string Make(Dev& ana, int bidIndex = 0, int variant = 0) {
    return CreatePrivate(
        *this, ana, bidIndex, [this](const std::function<bool()>& done, float limit) { return RunUntil(done, limit); },
        variant);
  }
  // Returns as soon as the button is pressed, so callers wait for the result themselves. A failed
  // ASSERT leaves only this helper, and the test goes on.
  void JoinByCode(Dev& d, const std::string& code) {
    d.choose(2);
    d.type(kCodeField, code);
    ASSERT_TRUE(d.press(kJoin));
  }
};

TEST_F(Private, FriendsMeetByCodeAndTheOwnerStartsWithTwo) {
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  const std::string code = Make(ana, 1, 1);  // Quick
  ASSERT_EQ(code.size(), 8u);
  for (char c : code) EXPECT_TRUE(c >= '0' && c <= '9') << code;
  EXPECT_EQ(ana.text(kScreen + "/RoomID/Code"), code);
  EXPECT_TRUE(ana.interactable(kScreen + "/RoomID/Share"));
  EXPECT_EQ(ana.room()->maxPlayers, 4);
  EXPECT_FALSE(ana.room()->isVisible);  // not in anybody's room list
  EXPECT_EQ(ana.rt().KeepAliveInBackground(), StaticStrings::realtimeKeepAliveLong);
  EXPECT_FALSE(ana.interactable(kStart));

  // Ben's own choice stays until the room is found.
  ben.gm().choice.payoutCoins = 500;
  JoinByCode(ben, code);
  EXPECT_FALSE(ben.gm().choice.JoinedByID);
  ASSERT_TRUE(RunUntil([&] { return ben.gm().roster.currentPlayersCount == 2 && ana.gm().roster.currentPlayersCount == 2; }, 3));
  EXPECT_TRUE(ben.gm().choice.JoinedByID);
  EXPECT_EQ(ben.gm().choice.payoutCoins, 2000);
  EXPECT_EQ(ben.gm().choice.mode, MyGameMode::Quick);  // the room's rules, not Ben's Classic
  EXPECT_FALSE(ben.active(kScreen + "/RoomID"));
  EXPECT_FALSE(ben.active(kScreen + "/Slot0/Invite"));
  EXPECT_EQ(ben.rt().KeepAliveInBackground(), StaticStrings::realtimeKeepAlive);
  EXPECT_EQ(ana.text(kScreen + "/Slot0/Member/Name"), "Ben");
  ASSERT_TRUE(ana.interactable(kStart));
  ASSERT_TRUE(ana.press(kStart));
  Run(2.9f);
  EXPECT_FALSE(InGame(ana));
  ASSERT_TRUE(RunUntil([&] { return InGame(ana) && InGame(ben); }, 1));
  EXPECT_EQ(ana.bots() + ben.bots(), 0);  // private rooms get no bots
}

// The number of players has to be checked again when the countdown ends, not only when Start is
// pressed.
TEST_F(Private, TheStartIsDroppedWhenTheOwnerIsAloneWhenItComes) {
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  const std::string code = Make(ana);
  JoinByCode(ben, code);
  ASSERT_TRUE(RunUntil([&] { return ana.interactable(kStart); }, 3));
  ASSERT_TRUE(ana.press(kStart));
  // Well inside the countdown of about three seconds, so Ben leaves while the start is pending.
  Run(0.5f);
  ASSERT_TRUE(ben.press(kLeave));
  Run(5);
  EXPECT_FALSE(InGame(ana));
  EXPECT_TRUE(ana.rt().InRoom());
  EXPECT_FALSE(ana.interactable(kStart));
  Run(20);
  EXPECT_EQ(ana.bots(), 0);
}

TEST_F(Private, WhenTheOwnerLeavesEveryoneElseLeavesWithTheJoinFailedWindow) {
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  auto& cai = AddDevice("Cai");
  const std::string code = Make(ana);
  JoinByCode(ben, code);
  JoinByCode(cai, code);
  ASSERT_TRUE(RunUntil([&] { return ana.gm().roster.currentPlayersCount == 3; }, 3));
  ASSERT_TRUE(ana.press(kLeave));
  ASSERT_TRUE(RunUntil([&] { return ben.active(kJoinFailed) && cai.active(kJoinFailed); }, 3));
  Run(1);
  EXPECT_FALSE(ben.rt().InRoom());
  EXPECT_FALSE(cai.rt().InRoom());
  EXPECT_EQ(cores_->rooms.roomCount(), 0u);
  EXPECT_EQ(ben.rt().KeepAliveInBackground(), StaticStrings::realtimeKeepAliveLong);
}

TEST_F(Private, CodesThatLeadNowhereLeaveThePlayersChoiceAsItWas) {
  auto& ana = AddDevice("Ana", 100000);
  auto& ben = AddDevice("Ben", 1000);
  const std::string code = Make(ana, 1);  // 2000 coins

  ben.choose(2);
  ben.gm().choice.payoutCoins = 500;
  // Seven digits: no join.
  ben.type(kCodeField, "1234567");
  EXPECT_FALSE(ben.interactable(kJoin));
  EXPECT_TRUE(ben.active(kConfig + "/CodeEntry/Hint"));
  ben.type(kCodeField, "1234567a");
  EXPECT_FALSE(ben.interactable(kJoin));
  ben.type(kCodeField, code == "12345678" ? "87654321" : "12345678");
  EXPECT_TRUE(ben.interactable(kJoin));
  EXPECT_FALSE(ben.active(kConfig + "/CodeEntry/Hint"));

  // A code nobody made.
  ASSERT_TRUE(ben.press(kJoin));
  ASSERT_TRUE(RunUntil([&] { return ben.active(kRoomNotFound); }, 3));
  EXPECT_FALSE(ben.gm().choice.JoinedByID);
  EXPECT_EQ(ben.gm().choice.payoutCoins, 500);
  ASSERT_TRUE(ben.press(kRoomNotFound + "/Panel/OK"));

  // A room whose bid Ben cannot pay: in and out again, with the not-enough-coins dialog.
  ben.type(kCodeField, code);
  ASSERT_TRUE(ben.press(kJoin));
  ASSERT_TRUE(RunUntil([&] { return ben.active(kCoinsDialog); }, 3));
  Run(0.5f);
  EXPECT_FALSE(ben.rt().InRoom());
  EXPECT_FALSE(ben.active(kScreen));
  EXPECT_FALSE(ben.gm().choice.JoinedByID);
  EXPECT_EQ(ben.gm().choice.payoutCoins, 500);
  EXPECT_EQ(ben.rt().KeepAliveInBackground(), StaticStrings::realtimeKeepAliveLong);
  EXPECT_EQ(ana.room()->playerCount(), 1);
  EXPECT_EQ(ana.gm().roster.currentPlayersCount, 1);
}

TEST_F(Private, ARoomWithABidThatIsNotOneOfTheGamesIsLeft) {
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  {
    // The room is made directly on the connection, because the menu offers no bid of 777.
    eng::DeviceScope scope(ana.d());
    svc::RoomOptions o;
    o.maxPlayers = 4;
    o.isVisible = false;
    o.customRoomProperties = {{"pc", 777}};
    ana.rt().CreateRoom("24681357", o);
  }
  ASSERT_TRUE(RunUntil([&] { return ana.rt().InRoom(); }, 2));
  JoinByCode(ben, "24681357");
  ASSERT_TRUE(RunUntil([&] { return ben.active(kJoinFailed); }, 3));
  Run(0.5f);
  EXPECT_FALSE(ben.rt().InRoom());
  EXPECT_FALSE(ben.gm().choice.JoinedByID);
  EXPECT_NE(ben.gm().choice.payoutCoins, 777);
}

// The server draws a private room's code: eight digits, one no other room has, shown to the
// creator as its room's name.
TEST_F(Private, TheCodeIsDrawnByTheServer) {
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  ben.choose(2);
  ASSERT_TRUE(ben.press(kCreate));
  ASSERT_TRUE(RunUntil([&] { return ben.rt().InRoom(); }, 3));
  ana.choose(2);
  ASSERT_TRUE(ana.press(kCreate));
  ASSERT_TRUE(RunUntil([&] { return ana.rt().InRoom(); }, 3));
  for (auto* d : {&ana, &ben}) {
    const std::string code = d->roomName();
    ASSERT_EQ(code.size(), 8u) << code;
    EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) << code;
    EXPECT_EQ(d->text(kScreen + "/RoomID/Code"), code);
    const auto& lines = d->d().logLines();
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(code) != std::string::npos; }))
        << "the code stays out of the device's log";
  }
  EXPECT_NE(ana.roomName(), ben.roomName());
  EXPECT_FALSE(ana.active(kJoinFailed));
}

}  // namespace
}  // namespace roomflow
