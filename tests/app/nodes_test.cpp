// Two parvani clients on two nodes of one game (one PostgreSQL, one Redis): the second joins the
// first's private room by its code through its own node (the room lives on the first's), they
// become friends in the match, see each other "Online" in the friends list though their chat
// runs on different nodes, and one's invitation from the list reaches the other.

#include "tests/app/two_clients.h"
#include "tests/support/postgres_instance.h"
#include "tests/support/redis_instance.h"

namespace {

using apptest::Client;
using apptest::TwoClients;

const std::string kLogin = "wait-scene LoginSplash 20\nclick \"Play as Guest\"\nwait-scene MenuScene 30\n";
const std::string kPlay = "wait-scene GameScene 60\npace 40\n";
const std::string kBackInMenu =
    "wait-text Results 900\nwait-scene MenuScene 60\n"
    "wait-text \"Simulated ad\" 20\nwait 3.5\nclick Close\nwait 3\nexpect-no-text \"Simulated ad\"\n";

bool Shows(const nlohmann::json& node, const std::string& name, const std::string& text) {
  if (!node.is_object() && !node.is_array()) return false;
  if (node.is_object() && node.value("name", "") == name && node.value("visible", false) && node.value("text", "") == text)
    return true;
  for (auto& c : node.is_array() ? node : node.value("children", nlohmann::json::array()))
    if (Shows(c, name, text)) return true;
  if (node.is_object() && node.contains("objects"))
    for (auto& c : node["objects"])
      if (Shows(c, name, text)) return true;
  return false;
}

TEST_F(TwoClients, FriendsOnTwoNodesSeeEachOtherOnlineAndTheInvitationArrives) {
  for (const std::string& why : {testsupport::PostgresMissing(), testsupport::RedisMissing()})
    if (!why.empty()) GTEST_SKIP() << why;
  testsupport::PostgresInstance pg;
  testsupport::RedisInstance redis;
  auto node = [&](const std::string& name) {
    return std::vector<std::string>{"--database", pg.url(), "--redis", redis.url(), "--node-name", name};
  };
  netsim::Server one(dir.path, "node-1", node("node-1")), two(dir.path, "node-2", node("node-2"));
  ASSERT_NE(one.httpPort, 0) << one.log();
  ASSERT_NE(two.httpPort, 0) << two.log();
  const auto settings = dir.path / "settings.json";
  std::ofstream(settings) << R"({"InterstitialMinSeconds": 0})";
  setenv("PARVANI_SETTINGS", settings.c_str(), 1);
  Client a(dir.path, "a"), b(dir.path, "b");
  a.run(one.address(),
        kLogin + "click \"Private Room\"\nclick Create\nclick Share\ndump " + a.file("code.json").string() +
            "\nclick Start\n" + kPlay +
            "wait 10\nclick Avatar\nclick \"Add friend\"\nwait-text \"Request sent\" 30\nclick OK\nclick Close\n" +
            kBackInMenu + "click Friends\nwait-text Online 30\ndump " + a.file("friends.json").string() +
            "\nclick Close\nclick \"Private Room\"\nclick Create\nclick Share\nclick Invite\nwait-text Online 30\n"
            "click Invite\nwait 5\n");
  const std::string code = a.roomCode("code.json", 60);
  ASSERT_FALSE(code.empty()) << a.output();
  b.run(two.address(), kLogin + "click \"Private Room\"\ntype \"8-digit code\" " + code + "\nclick Join\n" + kPlay +
                           "wait-text \"wants to add you as a friend\" 60\nclick Accept\nwait-text \"Friend added!\" 30\n"
                           "click OK\n" +
                           kBackInMenu + "click Friends\nwait-text Online 30\ndump " + b.file("friends.json").string() +
                           "\nclick Close\nwait-text \"invites you to a private room.\" 4000\ndump " +
                           b.file("invited.json").string() + "\n");
  ASSERT_EQ(a.wait(300), 0) << a.output() << b.output();
  ASSERT_EQ(b.wait(120), 0) << b.output();

  auto dump = [](const Client& c, const std::string& name) {
    return nlohmann::json::parse(apptest::ReadAll(c.file(name)), nullptr, false);
  };
  const std::string nameA = a.text("friends.json", "PlayerName"), nameB = b.text("friends.json", "PlayerName");
  ASSERT_FALSE(nameA.empty());
  ASSERT_NE(nameA, nameB);
  EXPECT_TRUE(Shows(dump(a, "friends.json"), "FriendName", nameB));
  EXPECT_TRUE(Shows(dump(a, "friends.json"), "Status", "Online"));
  EXPECT_TRUE(Shows(dump(b, "friends.json"), "FriendName", nameA));
  EXPECT_TRUE(Shows(dump(b, "friends.json"), "Status", "Online"));
}

}  // namespace
