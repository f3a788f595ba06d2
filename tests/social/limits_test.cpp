// The social network's limits per client: logins per address and per account, and wrong
// passwords that make the next try wait longer and longer.
#include <gtest/gtest.h>

#include "server/social/social_core.h"

namespace {

using json = nlohmann::json;

struct Network {
  int64_t clock = 1'700'000'000;
  srv::SocialCore core;
  explicit Network(srv::SocialConfig c) : core(withClock(std::move(c), this)) {
    EXPECT_EQ(core.addAccounts({{"200001", "Eva Rossi", {}, srv::HashSocialPassword("right one", 1000)},
                                {"200002", "Femi Ade", {}, srv::HashSocialPassword("femi's", 1000)}}),
              "");
  }
  static srv::SocialConfig withClock(srv::SocialConfig c, Network* n) {
    c.tokenSecret = "social-limits-secret";
    c.now = [n] { return n->clock; };
    return c;
  }
  json login(const std::string& account, const std::string& password, const std::string& address) {
    return core.handleFrom("login", {{"account", account}, {"password", password}}, "", {address});
  }
};

std::string code(const json& r) { return r.contains("error") ? r["error"].value("code", "") : std::string(); }

TEST(SocialLimits, WrongPasswordsMakeTheNextTryWaitLongerEachTimeAndTheRightOneEndsIt) {
  srv::SocialConfig c;
  c.passwordBackoffSeconds = 900;
  Network n(c);
  const std::string attacker = "203.0.113.66";
  std::vector<int64_t> waits;
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(code(n.login("200001", "guess " + std::to_string(i), attacker)), "LoginFailed") << i;
    json early = n.login("200001", "right one", attacker);
    ASSERT_EQ(code(early), "RateLimited") << "while the back-off runs even the right password waits: " << early.dump();
    EXPECT_EQ(early["error"]["details"]["limit"], "passwordBackoff");
    waits.push_back(early["error"]["details"]["retryAfterSeconds"]);
    n.clock += waits.back();
  }
  EXPECT_EQ(waits, (std::vector<int64_t>{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 900, 900}));

  // From another address the account waits too, but never more than a minute.
  EXPECT_EQ(code(n.login("200001", "one more guess", attacker)), "LoginFailed");
  json owner = n.login("200001", "right one", "198.51.100.1");
  EXPECT_EQ(code(owner), "RateLimited");
  EXPECT_LE(owner["error"]["details"]["retryAfterSeconds"].get<int64_t>(), 60);
  n.clock += 60;
  EXPECT_EQ(n.login("200001", "right one", "198.51.100.1").value("ok", false), true) << "the owner gets in";
  // Other accounts were never slowed, and the attacker's address still waits for this account.
  EXPECT_EQ(n.login("200002", "femi's", attacker).value("ok", false), true);
  EXPECT_EQ(code(n.login("200001", "guess", attacker)), "RateLimited");
}

TEST(SocialLimits, LoginsPerAddressAndPerAccount) {
  srv::SocialConfig c;
  c.loginsPerAddress = *srv::ParseRateLimit("3/min");
  c.loginsPerAccount = *srv::ParseRateLimit("2/min");
  Network n(c);
  EXPECT_EQ(n.login("200001", "right one", "a").value("ok", false), true);
  EXPECT_EQ(n.login("200001", "right one", "b").value("ok", false), true);
  json third = n.login("200001", "right one", "c");
  EXPECT_EQ(code(third), "RateLimited");
  EXPECT_EQ(third["error"]["details"]["limit"], "loginsPerAccount");
  EXPECT_EQ(code(n.login("nobody", "", "a")), "LoginFailed");
  EXPECT_EQ(n.login("200002", "femi's", "a").value("ok", false), true);
  json over = n.login("200002", "femi's", "a");
  EXPECT_EQ(code(over), "RateLimited");
  EXPECT_EQ(over["error"]["details"]["limit"], "loginsPerAddress");
  n.clock += 20;
  EXPECT_EQ(n.login("200002", "femi's", "a").value("ok", false), true);
}

}  // namespace
