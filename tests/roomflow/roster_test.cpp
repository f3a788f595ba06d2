// The roster while waiting: members leaving before and after their record arrived, the master
// leaving a public room, and cancelling (alone, mid-search, and while the start is on its way).
#include "roomflow_fixture.h"

#include "match/StaticStrings.h"
#include "platform/realtime/realtime_client.h"
#include "services/backend.h"
#include "services/services.h"

namespace roomflow {
namespace {

bool InGame(Dev& d) { return d.d().activeScene() == "GameScene"; }

// A member that leaves the moment it is in, before anybody could read its record.
struct LeaveAtOnce : svc::IRealtimeListener {
  svc::IRealtime* rt = nullptr;
  bool joined = false;
  void OnJoinedRoom() override {
    joined = true;
    rt->LeaveRoom();
  }
};

TEST_F(Flow, AMemberWhoLeavesBeforeItsRecordArrivedIsNeitherShownNorCounted) {
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  ana.choose(1);
  ASSERT_TRUE(ana.play());
  ASSERT_TRUE(RunUntil([&] { return ana.rt().InRoom(); }, 2));
  LeaveAtOnce quick;
  quick.rt = &ben.rt();
  ben.rt().AddListener(&quick);
  {
    eng::DeviceScope scope(ben.d());
    ben.rt().JoinRoom(ana.roomName());
  }
  ASSERT_TRUE(RunUntil([&] { return quick.joined && !ben.rt().InRoom(); }, 2));
  Run(1);
  ben.rt().RemoveListener(&quick);
  EXPECT_EQ(ana.gm().roster.currentPlayersCount, 1);
  EXPECT_TRUE(ana.gm().roster.opponentsIDs[0].empty());
  EXPECT_TRUE(ana.gm().roster.opponentsNames[0].empty());  // the late reply wrote nothing
  EXPECT_FALSE(ana.active(kScreen + "/Slot0/Member"));
  // The room still fills with bots: the leave started the wait again.
  ASSERT_TRUE(RunUntil([&] { return InGame(ana); }, 16));
  EXPECT_EQ(ana.bots(), 3);
}

TEST_F(Flow, AMemberWhoLeavesAfterItsRecordArrivedFreesItsSeatAndTheWaitStartsAgain) {
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  ASSERT_TRUE(MeetInFourSeatRoom(ana, ben));
  EXPECT_TRUE(ana.active(kScreen + "/Slot0/Member"));
  EXPECT_EQ(ana.text(kScreen + "/Slot0/Member/Name"), "Ben");
  Run(3);  // part of the bot wait
  ASSERT_TRUE(ben.press(kScreen + "/Cancel"));
  ASSERT_TRUE(RunUntil([&] { return ana.gm().roster.currentPlayersCount == 1; }, 5));
  const float left = now();
  EXPECT_TRUE(ana.gm().roster.opponentsIDs[0].empty());
  EXPECT_FALSE(ana.active(kScreen + "/Slot0/Member"));
  EXPECT_TRUE(ana.active(kScreen + "/Slot0/Searching"));
  // Bots come 5 + 3 seconds after the leave, not after the room was made.
  Run(4.5f);
  EXPECT_TRUE(ana.room()->isOpen);
  ASSERT_TRUE(RunUntil([&] { return ana.bots() == 1; }, 6));
  EXPECT_GE(now() - left, 8.f);
  ASSERT_TRUE(RunUntil([&] { return InGame(ana); }, 8));
  EXPECT_FALSE(InGame(ben));
}

TEST_F(Flow, WhenTheMasterOfAPublicRoomLeavesTheNewMasterFillsTheRoom) {
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  ASSERT_TRUE(MeetInFourSeatRoom(ana, ben));
  ASSERT_TRUE(ana.press(kScreen + "/Cancel"));
  ASSERT_TRUE(RunUntil([&] { return ben.rt().IsMasterClient(); }, 5));
  EXPECT_EQ(ben.gm().roster.currentPlayersCount, 1);
  ASSERT_TRUE(RunUntil([&] { return InGame(ben); }, 16));
  EXPECT_EQ(ben.bots(), 3);
  EXPECT_FALSE(InGame(ana));
}

TEST_F(Flow, CancellingAloneLeavesTheRoomForGoodAndRestoresTheLongKeepAlive) {
  auto& ana = AddDevice("Ana");
  ana.choose(0);
  ASSERT_TRUE(ana.play());
  ASSERT_TRUE(RunUntil([&] { return ana.rt().InRoom(); }, 2));
  EXPECT_EQ(ana.rt().KeepAliveInBackground(), StaticStrings::realtimeKeepAlive);
  ASSERT_TRUE(ana.press(kCancel));
  EXPECT_FALSE(ana.active(kCancel));
  Run(0.5f);
  EXPECT_FALSE(ana.rt().InRoom());  // at once
  EXPECT_TRUE(ana.active(kScreen));
  ASSERT_TRUE(RunUntil([&] { return !ana.active(kScreen); }, 3));
  EXPECT_EQ(ana.rt().KeepAliveInBackground(), StaticStrings::realtimeKeepAliveLong);
  Run(15);
  EXPECT_FALSE(InGame(ana));
  EXPECT_EQ(cores_->rooms.roomCount(), 0u);
  EXPECT_EQ(ana.bots(), 0);
}

TEST_F(Flow, CancellingMidSearchLeavesARoomThatIsEnteredAfterwards) {
  auto& ana = AddDevice("Ana");
  ana.choose(0);
  ASSERT_TRUE(ana.play());
  Run(0.05f);  // the random join is on its way
  ASSERT_TRUE(ana.press(kCancel));
  Run(1);
  EXPECT_FALSE(ana.rt().InRoom());
  Run(4);
  EXPECT_EQ(cores_->rooms.roomCount(), 0u);
  EXPECT_FALSE(ana.active(kScreen));
  EXPECT_EQ(ana.rt().KeepAliveInBackground(), StaticStrings::realtimeKeepAliveLong);
}

TEST_F(Flow, APlayerWhoCancelsWhileTheStartIsOnItsWayIsNotTakenIntoTheMatch) {
  auto& ana = AddDevice("Ana");
  auto& ben = AddDevice("Ben");
  ana.choose(0);
  ben.choose(0);
  ASSERT_TRUE(ana.play());
  Run(0.5f);
  ASSERT_TRUE(ben.play());
  ASSERT_TRUE(RunUntil([&] { return ana.gm().roster.currentPlayersCount == 2 && ben.gm().roster.currentPlayersCount == 2; }, 3));
  // The start comes 3 seconds after the room is complete; Ben cancels within them.
  ASSERT_TRUE(ben.press(kCancel));
  ASSERT_TRUE(RunUntil([&] { return InGame(ana); }, 20));
  EXPECT_FALSE(InGame(ben));
  EXPECT_EQ(ana.bots(), 1);  // Ben's seat went to a bot
  EXPECT_FALSE(ben.rt().InRoom());
}

}  // namespace
}  // namespace roomflow
