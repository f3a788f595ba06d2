// Two parvani clients on two nodes of one game (one PostgreSQL, one Redis): the second joins the
// first's private room by its code through its own node (the room lives on the first's), they
// become friends in the match, see each other "Online" in the friends list though their chat
// runs on different nodes, and one's invitation from the list reaches the other.

#include "tests/app/two_clients.h"
#include "tests/netsim/cluster.h"

namespace {

using apptest::Client;
using apptest::TwoClients;

TEST_F(TwoClients, FriendsOnTwoNodesSeeEachOtherOnlineAndTheInvitationArrives) {
  if (std::string why = netsim::ClusterMissing(); !why.empty()) GTEST_SKIP() << why;
  netsim::ClusterStores stores;
  netsim::Server one(dir.path, "node-1", stores.node("node-1")), two(dir.path, "node-2", stores.node("node-2"));
  ASSERT_NE(one.httpPort, 0) << one.log();
  ASSERT_NE(two.httpPort, 0) << two.log();
  const auto settings = dir.path / "settings.json";
  std::ofstream(settings) << R"({"InterstitialMinSeconds": 0})";
  setenv("PARVANI_SETTINGS", settings.c_str(), 1);
  Client a(dir.path, "a"), b(dir.path, "b");
  a.run(one.address(), apptest::AskFriendThenInvite(a) + "wait 5\n");
  const std::string code = a.roomCode("code.json", 60);
  ASSERT_FALSE(code.empty()) << a.output();
  b.run(two.address(), apptest::AcceptFriendThenAwaitInvitation(b, code));
  ASSERT_EQ(a.wait(300), 0) << a.output() << b.output();
  ASSERT_EQ(b.wait(120), 0) << b.output();
  apptest::ExpectFriendsOnline(a, b);
}

}  // namespace
