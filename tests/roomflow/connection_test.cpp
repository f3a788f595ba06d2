// The background keep-alive and a lost connection: a joiner who leaves the app is dropped and
// taken back to the login scene, a private room's creator may stay away while sharing the code,
// and the connection-lost dialog comes up when the device has no internet or a match is cut off.
#include "roomflow_fixture.h"

#include "match/StaticStrings.h"
#include "rooms/ConnectionLostController.h"
#include "scenes/rooms/rooms_windows.h"

namespace roomflow {
namespace {

// The app in the background for `seconds`: one frame as it goes, one long frame for the time
// away, and the app is back.
void Background(Dev& d, double seconds) {
  d.d().SetPaused(true);
  d.d().Frame(0.01f);
  d.d().Frame(float(seconds));
  d.d().SetPaused(false);
}

TEST_F(Flow, AWaitingPlayerWhoLeavesTheAppIsTakenBackToTheLoginScene) {
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  ASSERT_TRUE(MeetInFourSeatRoom(ana, ben));
  Background(ben, 1.0);
  Run(0.5f);
  EXPECT_EQ(ben.d().activeScene(), "LoginSplash");
  EXPECT_EQ(ben.hub(), nullptr);  // a new hub comes with the login scene
  EXPECT_EQ(ben.gm().roster.opponentsIDs[0], "");
  // The room no longer lists Ben, and Ana's wait for bots starts again.
  ASSERT_TRUE(RunUntil([&] { return ana.room()->playerCount() == 1 && ana.gm().roster.currentPlayersCount == 1; }, 3));
  ASSERT_TRUE(RunUntil([&] { return ana.d().activeScene() == "GameScene"; }, 16));
  EXPECT_EQ(ana.bots(), 3);
}

TEST_F(Flow, APrivateRoomsCreatorMayStayAwayWhileSharingTheCode) {
  auto& ana = AddDevice("Ana");
  ana.choose(2);
  ASSERT_TRUE(ana.press(kCreate));
  ASSERT_TRUE(RunUntil([&] { return ana.rt().InRoom(); }, 3));
  Background(ana, 120);
  Run(0.5f);
  EXPECT_TRUE(ana.rt().InRoom());
  EXPECT_EQ(ana.d().activeScene(), "MenuScene");
  Background(ana, StaticStrings::realtimeKeepAliveLong + 1);
  Run(0.5f);
  EXPECT_EQ(ana.d().activeScene(), "LoginSplash");
}

TEST_F(Flow, AfterCancellingTheShortKeepAliveIsGone) {
  auto& ana = AddDevice("Ana");
  ana.choose(0);
  ASSERT_TRUE(ana.play());
  ASSERT_TRUE(RunUntil([&] { return ana.rt().InRoom(); }, 2));
  ASSERT_TRUE(ana.press(kCancel));
  Run(4);
  Background(ana, 60);
  Run(0.5f);
  EXPECT_EQ(ana.d().activeScene(), "MenuScene");
  EXPECT_TRUE(ana.hub()->isInLobby);
}

TEST_F(Flow, WithoutInternetTheConnectionLostDialogShowsAtOnceAndRetriesWhenItIsBack) {
  auto& ana = AddDevice("Ana");
  auto& d = ana.d();
  d.internetReachability = eng::Reachability::NotReachable;
  {
    eng::DeviceScope scope(d);
    eng::BuildScope build(d);
    rooms_scene::BuildConnectionLost(d);
  }
  Run(0.1f);
  EXPECT_TRUE(ana.active("ConnectionLost/Dialog"));
  EXPECT_TRUE(ana.active("ConnectionLost/Dialog/Panel/NoInternet"));
  Run(ConnectionLostController::kRetrySeconds + 0.5f);
  EXPECT_EQ(d.activeScene(), "MenuScene");  // nothing to retry with while offline
  d.internetReachability = eng::Reachability::ViaLocalArea;
  Run(ConnectionLostController::kRetrySeconds + 0.5f);
  EXPECT_EQ(d.activeScene(), "LoginSplash");
  EXPECT_FALSE(ana.active("ConnectionLost/Dialog"));
}

// A match cut off in the background is not left in silence: the connection-lost dialog is
// there when the player comes back, over the match, and its retry takes the road back.
TEST_F(Flow, AMatchDroppedInTheBackgroundShowsTheConnectionLostDialog) {
  auto& ana = AddDevice("Ana");
  auto& d = ana.d();
  {
    eng::DeviceScope scope(d);
    eng::BuildScope build(d);
    rooms_scene::BuildConnectionLost(d);
  }
  ana.choose(0);
  ASSERT_TRUE(ana.play());
  ASSERT_TRUE(RunUntil([&] { return d.activeScene() == "GameScene"; }, 16));
  Background(ana, ana.rt().KeepAliveInBackground() + 1);
  Run(0.5f);
  EXPECT_EQ(d.activeScene(), "GameScene");
  EXPECT_TRUE(ana.active("ConnectionLost/Dialog"));
  Run(ConnectionLostController::kRetrySeconds + 0.5f);
  EXPECT_NE(d.activeScene(), "GameScene");
  EXPECT_FALSE(ana.active("ConnectionLost/Dialog"));
}

}  // namespace
}  // namespace roomflow
