// Two parvani clients that become friends in a match (a friend request, which the asker hears
// of only once it is accepted), see each other "Online" in the friends list, meet again by an
// invitation from it and play that private match to the end; a removed friend is still gone
// after the client starts again.

#include "tests/app/two_clients.h"

namespace {

using apptest::Client;
using apptest::ShowsIn;
using apptest::TwoClients;
namespace fs = std::filesystem;

const std::string kPlay = apptest::kPlayAtPace;
using apptest::kBackInMenu;
// The menu's friends entry opens the list, without an interstitial.
const std::string kFriends = "click Friends\n";

TEST_F(TwoClients, FriendsFromAMatchInviteEachOtherAndARemovedFriendStaysRemoved) {
  netsim::Server server(dir.path, "server");
  ASSERT_NE(server.httpPort, 0) << server.log();
  const auto settings = dir.path / "settings.json";
  std::ofstream(settings) << R"({"InterstitialMinSeconds": 0})";
  setenv("PARVANI_SETTINGS", settings.c_str(), 1);
  Client a(dir.path, "a"), b(dir.path, "b");
  // A makes a private room, and in the match asks B to be friends; later A invites B from the
  // friends list the waiting screen's free seat opens, and at the end removes B.
  a.run(server.address(), apptest::AskFriendThenInvite(a) + "click Start\n" + kPlay + kBackInMenu + kFriends +
                              "click Remove\nwait-text \"from your friends?\" 10\nclick Remove\nwait 2\ndump " +
                              a.file("removed.json").string() + "\n");
  const std::string code = a.roomCode("code.json", 60);
  ASSERT_FALSE(code.empty()) << a.output();
  b.run(server.address(), apptest::AcceptFriendThenAwaitInvitation(b, code) + "click Accept\n" + kPlay + kBackInMenu +
                              "dump " + b.file("menu.json").string() + "\n");
  ASSERT_EQ(a.wait(300), 0) << a.output() << b.output();
  ASSERT_EQ(b.wait(60), 0) << b.output();
  const std::string nameB = apptest::ExpectFriendsOnline(a, b).second;
  // Two matches of 500 each, both paid: each has lost or won both or one of each, and the
  // coins only moved between the two.
  const int coinsA = apptest::CoinsIn(a.text("removed.json", "CoinsText"));
  const int coinsB = apptest::CoinsIn(b.text("menu.json", "CoinsText"));
  for (int coins : {coinsA, coinsB}) EXPECT_TRUE(coins == 4000 || coins == 5000 || coins == 6000) << coins;
  EXPECT_EQ(coinsA + coinsB, 10000) << coinsA << " + " << coinsB;
  EXPECT_FALSE(ShowsIn(a, "removed.json", "FriendName", nameB));

  // A starts again on its stored login: B is no longer a friend.
  a.run(server.address(), "wait-scene MenuScene 30\nwait 3\n" + kFriends + "wait-text \"No friends yet\" 30\ndump " +
                              a.file("again.json").string() + "\n");
  ASSERT_EQ(a.wait(60), 0) << a.output();
  EXPECT_FALSE(ShowsIn(a, "again.json", "FriendName", nameB));
}

}  // namespace
