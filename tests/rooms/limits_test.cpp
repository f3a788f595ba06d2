// What one account may make the room service do: one connection per account, rooms created and
// joins by name at a bounded rate, room lists of bounded size.
#include "rooms_fixture.h"

namespace roomstest {
namespace {

using Limits = RoomsFixture;

bool ok(const std::vector<json>& replies, int rid) {
  for (auto& m : replies)
    if (m.value("re", -1) == rid) return m.value("ok", false);
  return false;
}

TEST_F(Limits, ASecondConnectionOfAnAccountTakesOverAndTheFirstLeavesItsRoom) {
  Player& anna = online("anna");
  Player& bruno = online("bruno");
  ASSERT_TRUE(createRoom(anna, "table", publicRoom("q", 4)));
  ASSERT_TRUE(joinRoom(bruno, "table"));

  RawConn again = raw("anna");
  EXPECT_TRUE(ok(again.received, 1));
  ASSERT_TRUE(stepUntil([&] { return anna.rec.saw("disconnected:ConnectionLost"); }));
  ASSERT_TRUE(stepUntil([&] { return bruno.rec.saw("playerLeft:anna"); }));
  auto room = core.roomSnapshot("table");
  ASSERT_TRUE(room);
  EXPECT_EQ((*room)["members"].size(), 1u);
  EXPECT_EQ(core.connectionCount(), 2u);  // bruno's and the new one

  // The new connection is the account's now: it joins the room again and stays.
  auto joined = again.send({{"op", "joinRoom"}, {"rid", 2}, {"name", "table"}});
  EXPECT_TRUE(ok(joined, 2)) << json(joined).dump();
  EXPECT_FALSE(again.closed);
}

}  // namespace
}  // namespace roomstest
