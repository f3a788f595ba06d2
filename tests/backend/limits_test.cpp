// The backend's limits per client: new accounts and logins per network address, logins per
// account, friend requests per account. A request over a limit is refused as RateLimited, says
// when to try again, and changes nothing.
#include "backend_fixture.h"
#include "server/common/rate_limit.h"

namespace backend_test {
namespace {

json login(World& w, const std::string& customId, const std::string& address, bool create = true) {
  return w.core->handleFrom("loginWithCustomId", {{"titleId", kTitle}, {"customId", customId}, {"createAccount", create}}, "",
                            {address});
}

std::string code(const json& reply) {
  return reply.contains("error") ? reply["error"].value("code", "") : std::string();
}

TEST(BackendLimits, NewAccountsPerAddressAreBoundedAndOtherAddressesAreNot) {
  World w;
  w.config.accountCreationPerAddress = *srv::ParseRateLimit("3/h");
  w.restart();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(login(w, "guest-" + std::to_string(i), "203.0.113.7").value("ok", false), true) << i;
  std::string before = w.dump();
  json refused = login(w, "guest-3", "203.0.113.7");
  EXPECT_EQ(code(refused), "RateLimited") << refused.dump();
  EXPECT_EQ(refused["error"]["details"]["limit"], "accountCreationPerAddress");
  EXPECT_EQ(refused["error"]["details"]["retryAfterSeconds"], 1200) << "one more of 3 an hour in 20 minutes";
  EXPECT_EQ(w.dump(), before) << "a refused creation makes no account";
  // Logins into accounts that exist are not creations; another address has its own count.
  EXPECT_EQ(login(w, "guest-0", "203.0.113.7").value("ok", false), true);
  EXPECT_EQ(login(w, "guest-3", "198.51.100.2").value("ok", false), true);
  // Time refills the bucket.
  w.clock += 1200;
  EXPECT_EQ(login(w, "guest-4", "203.0.113.7").value("ok", false), true);
  // A caller the transport cannot name (in-process) is not counted.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login(w, "local-" + std::to_string(i), "").value("ok", false), true);
}

TEST(BackendLimits, LoginsPerAddressAndPerAccount) {
  World w;
  w.config.loginsPerAddress = *srv::ParseRateLimit("5/min");
  w.config.loginsPerAccount = *srv::ParseRateLimit("2/min");
  w.restart();
  // The first login makes the account; the two after it are the account's two.
  ASSERT_EQ(login(w, "anna", "203.0.113.7").value("ok", false), true);
  ASSERT_EQ(login(w, "anna", "203.0.113.8").value("ok", false), true);
  ASSERT_EQ(login(w, "anna", "203.0.113.9").value("ok", false), true);
  json fourth = login(w, "anna", "203.0.113.10");
  EXPECT_EQ(code(fourth), "RateLimited");
  EXPECT_EQ(fourth["error"]["details"]["limit"], "loginsPerAccount");
  // Unknown custom IDs and new accounts count against the address: 5 from .7 in all.
  EXPECT_EQ(code(login(w, "nobody", "203.0.113.7", false)), "AccountNotFound");
  EXPECT_EQ(login(w, "bruno", "203.0.113.7").value("ok", false), true);
  EXPECT_EQ(login(w, "chen", "203.0.113.7").value("ok", false), true);
  EXPECT_EQ(login(w, "dara", "203.0.113.7").value("ok", false), true);
  json over = login(w, "eva", "203.0.113.7");
  EXPECT_EQ(code(over), "RateLimited");
  EXPECT_EQ(over["error"]["details"]["limit"], "loginsPerAddress");
  EXPECT_EQ(over["error"]["details"]["retryAfterSeconds"], 12);
  json social = w.core->handleFrom("loginWithSocial", {{"titleId", kTitle}, {"accessToken", "t"}}, "", {"203.0.113.7"});
  EXPECT_EQ(code(social), "RateLimited") << "social logins count too";
}

TEST(BackendLimits, FriendRequestsPerAccount) {
  World w;
  w.config.friendRequestsPerAccount = *srv::ParseRateLimit("2/h");
  w.restart();
  json anna = login(w, "anna", "a");
  std::vector<std::string> others;
  for (auto name : {"b", "c", "d"}) others.push_back(login(w, name, "a")["playFabId"]);
  std::string session = anna["sessionTicket"];
  auto add = [&](const std::string& id) { return w.core->handleFrom("addFriend", {{"playFabId", id}}, session, {"a"}); };
  EXPECT_EQ(add(others[0]).value("ok", false), true);
  EXPECT_EQ(add(others[1]).value("ok", false), true);
  std::string before = w.dump();
  json over = add(others[2]);
  EXPECT_EQ(code(over), "RateLimited") << over.dump();
  EXPECT_EQ(over["error"]["details"]["limit"], "friendRequestsPerAccount");
  EXPECT_EQ(w.dump(), before);
  w.clock += 1800;
  EXPECT_EQ(add(others[2]).value("ok", false), true);
}

TEST(RateLimits, ReadAsTextAndBucketsRefillAndStayBounded) {
  EXPECT_EQ(srv::DescribeRateLimit(*srv::ParseRateLimit("10/min")), "10/min");
  EXPECT_EQ(srv::DescribeRateLimit(*srv::ParseRateLimit(" 5 / 30s ")), "5/30s");
  EXPECT_FALSE(srv::ParseRateLimit("off")->enabled());
  EXPECT_FALSE(srv::ParseRateLimit("0")->enabled());
  for (auto bad : {"", "10", "10/week", "x/min", "-1/min", "10/0s", "10/-5s"}) EXPECT_FALSE(srv::ParseRateLimit(bad)) << bad;

  srv::RateLimiter limiter(*srv::ParseRateLimit("2/10s"), 16);
  EXPECT_EQ(limiter.take("k", 0), 0);
  EXPECT_EQ(limiter.take("k", 0), 0);
  EXPECT_DOUBLE_EQ(limiter.take("k", 0), 5);
  EXPECT_DOUBLE_EQ(limiter.take("k", 4), 1);
  EXPECT_EQ(limiter.take("k", 5), 0);
  // A thousand keys at once keep the table at its bound.
  for (int i = 0; i < 1000; ++i) limiter.take("spread-" + std::to_string(i), 6);
  EXPECT_LE(limiter.keys(), 16u);

  srv::Backoff backoff(1, 10);
  double t = 100;
  EXPECT_EQ(backoff.wait("a", t), 0);
  std::vector<double> waits;
  for (int i = 0; i < 6; ++i) {
    backoff.failed("a", t);
    waits.push_back(backoff.wait("a", t));
  }
  EXPECT_EQ(waits, (std::vector<double>{1, 2, 4, 8, 10, 10}));
  EXPECT_EQ(backoff.wait("b", t), 0);
  backoff.succeeded("a");
  EXPECT_EQ(backoff.wait("a", t), 0);
}

}  // namespace
}  // namespace backend_test
