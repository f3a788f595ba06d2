// The backend tells its clock to logged-in clients, against which timed rewards are measured.
#include "backend_fixture.h"

namespace backend_test {
namespace {

TEST(ServerTime, ALoggedInClientReadsTheBackendsClock) {
  World w;
  Phone p(w);
  auto before = p.run<svc::ServerTimeResult>([&](auto ok, auto fail) { p.backend->GetServerTime({}, ok, fail); });
  EXPECT_EQ(before.code(), "NotAuthenticated");
  ASSERT_TRUE(p.guest("clock-reader").result);
  w.clock += 61;
  auto after = p.run<svc::ServerTimeResult>([&](auto ok, auto fail) { p.backend->GetServerTime({}, ok, fail); });
  ASSERT_TRUE(after.result);
  EXPECT_EQ(after.result->UnixSeconds, w.clock);
}

}  // namespace
}  // namespace backend_test
