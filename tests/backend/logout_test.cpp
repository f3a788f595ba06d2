// A session ends with a logout: the ticket is refused afterwards, other sessions of the account
// go on, and a logout of an unknown ticket changes nothing.
#include "backend_fixture.h"

namespace backend_test {
namespace {

BACKEND_STORE_SUITE(BackendLogout);

TEST_P(BackendLogout, EndsTheSessionAndOnlyIt) {
  World w(GetParam());
  auto login = [&] {
    return w.core->handle("loginWithCustomId", {{"titleId", kTitle}, {"customId", "phone"}, {"createAccount", true}}, "");
  };
  json first = login(), second = login();
  std::string t1 = first["sessionTicket"], t2 = second["sessionTicket"];
  ASSERT_EQ(w.core->handle("getServerTime", json::object(), t1).value("ok", false), true);
  EXPECT_EQ(w.core->handle("logout", json::object(), t1).value("ok", false), true);
  json after = w.core->handle("getServerTime", json::object(), t1);
  EXPECT_EQ(after["error"]["code"], "NotAuthenticated") << after.dump();
  EXPECT_EQ(w.core->handle("logout", json::object(), t1)["error"]["code"], "NotAuthenticated") << "once is enough";
  EXPECT_EQ(w.core->handle("getServerTime", json::object(), t2).value("ok", false), true) << "the other session goes on";
  // Gone for good: a restart on the same file does not bring it back.
  w.restart();
  EXPECT_EQ(w.core->handle("getServerTime", json::object(), t1)["error"]["code"], "NotAuthenticated");
  EXPECT_EQ(w.core->handle("getServerTime", json::object(), t2).value("ok", false), true);
}

}  // namespace
}  // namespace backend_test
