// Rejoining a refereed match over ENet, with the rooms core on worker lanes: a member whose
// connection is lost comes back through a login on another lane, and a newer login of an
// account still connected takes its seat over from another lane, its auth reply naming the match.
#include <map>

#include "net_fixture.h"
#include "server/net/config.h"
#include "server/referee/match_referee.h"

namespace nettest {
namespace {

// The rooms core with a referee and the lane each login ran on.
struct RefereedLanes : srv::RoomsCore {
  RefereedLanes()
      : RoomsCore([] {
          srv::RoomsConfig c = TestRoomsConfig();
          c.referees = std::make_shared<srv::MatchRefereeFactory>(srv::RefereeSettings{});
          c.rejoinGraceSeconds = 90;
          return c;
        }()) {}
  std::atomic<srv::Lanes*> lanes{nullptr};
  std::mutex mu;
  std::vector<std::pair<std::string, size_t>> logins;  // user, lane, in order

  bool useLanes(srv::Lanes* l) override {
    lanes = l;
    return RoomsCore::useLanes(l);
  }
  void onMessage(srv::ConnId id, const json& m) override {
    if (lanes.load() && m.is_object() && m.value("op", "") == "auth") {
      std::lock_guard lock(mu);
      logins.push_back({m.value("userId", ""), lanes.load()->current()});
    }
    RoomsCore::onMessage(id, m);
  }
  size_t lastLaneOf(const std::string& user) {
    std::lock_guard lock(mu);
    for (auto it = logins.rbegin(); it != logins.rend(); ++it)
      if (it->first == user) return it->second;
    return SIZE_MAX;
  }
};

std::unique_ptr<RawEnet> connectAs(uint16_t port, const std::string& user, json* authReply = nullptr) {
  auto raw = std::make_unique<RawEnet>(port);
  EXPECT_TRUE(raw->connected()) << user;
  raw->send(authRequest(user, 1));
  auto r = raw->reply(1);
  EXPECT_TRUE(r && (*r)["ok"] == true) << user;
  if (r && authReply) *authReply = *r;
  return raw;
}

// The first event of `code` the connection got, waiting for it.
std::optional<json> eventOf(RawEnet& raw, int code) {
  std::optional<json> found;
  waitFor(
      [&] {
        for (auto& m : raw.received)
          if (m.is_object() && m.value("push", "") == "event" && m["code"] == code) found = m;
        return found.has_value();
      },
      [&] { raw.service(); }, 5);
  return found;
}

TEST(RejoinOverTheNetwork, ALostMemberAndANewerLoginComeBackFromOtherLanesIntoTheirSeats) {
  srv::Metrics metrics;
  RefereedLanes core;
  auto hub = std::make_shared<srv::EnetHub>(core, nullptr, 2);
  auto options = Services::hostOptions("realtime", [](srv::EnetServerOptions& o) { o.maxMessagesPerSecond = 0; });
  srv::EnetServer host(hub, options, &metrics);
  ASSERT_TRUE(host.start());

  // "A" makes the room on its lane; "B" joins it from the other one.
  auto a = connectAs(host.port(), "A");
  auto b = connectAs(host.port(), "B");
  const size_t roomLane = core.lastLaneOf("A");
  ASSERT_NE(core.lastLaneOf("B"), roomLane);
  a->send({{"op", "createRoom"}, {"rid", 2}, {"name", "net1"},
           {"options", {{"maxPlayers", 2}, {"props", {{"m", "ClassicTwoPlayer0"}}}}}});
  ASSERT_TRUE(a->reply(2));
  b->send({{"op", "joinRoom"}, {"rid", 2}, {"name", "net1"}});
  ASSERT_TRUE(b->reply(2));
  for (auto* m : {&a, &b}) (*m)->send({{"op", "raiseEvent"}, {"rid", 3}, {"code", 179}, {"content", 0}});
  ASSERT_TRUE(eventOf(*a, 180)) << "the match began";

  // "A"'s link is lost; it logs in again (the next lane in turn is the other one) and rejoins.
  a.reset();
  ASSERT_TRUE(eventOf(*b, 184));
  json auth;
  auto a2 = connectAs(host.port(), "A", &auth);
  // New connections take the lanes in turn: a second login makes sure the rejoin crosses lanes.
  if (core.lastLaneOf("A") == roomLane) a2 = connectAs(host.port(), "A", &auth);
  ASSERT_NE(core.lastLaneOf("A"), roomLane);
  ASSERT_TRUE(auth.contains("match")) << auth.dump();
  EXPECT_EQ(auth["match"]["room"], "net1");
  a2->send({{"op", "rejoinMatch"}, {"rid", 4}, {"room", "net1"}});
  auto back = a2->reply(4);
  ASSERT_TRUE(back && (*back)["ok"] == true) << (back ? back->dump() : "no reply");
  EXPECT_EQ((*back)["actor"], 1);
  auto snap = eventOf(*a2, 185);
  ASSERT_TRUE(snap);
  EXPECT_FALSE((*snap)["content"].contains("server_seed"));
  auto returned = eventOf(*b, 186);
  ASSERT_TRUE(returned);
  EXPECT_EQ((*returned)["content"], "0") << "A's seat";

  // "B" logs in again while its link is up, from the lane the room is not on: the older link
  // is closed, and the reply names the match because the seat went away before it.
  json auth2;
  std::unique_ptr<RawEnet> b2 = connectAs(host.port(), "B", &auth2);
  if (core.lastLaneOf("B") == roomLane) b2 = connectAs(host.port(), "B", &auth2);
  ASSERT_NE(core.lastLaneOf("B"), roomLane);
  ASSERT_TRUE(auth2.contains("match")) << auth2.dump();
  EXPECT_TRUE(waitFor([&] { return b->disconnected(); }, [&] { b->service(); }));
  b2->send({{"op", "rejoinMatch"}, {"rid", 4}, {"room", "net1"}});
  auto back2 = b2->reply(4);
  ASSERT_TRUE(back2 && (*back2)["ok"] == true) << (back2 ? back2->dump() : "no reply");
  EXPECT_EQ((*back2)["actor"], 2);
  EXPECT_TRUE(eventOf(*b2, 185));
  host.stop();
}

TEST(RejoinOverTheNetwork, TheGraceIsASettingWithinBounds) {
  srv::ServerConfig c;
  EXPECT_EQ(c.rejoinGraceSeconds, 90);
  EXPECT_NE(srv::DescribeConfig(c).find("rejoin_grace_seconds = 90"), std::string::npos) << srv::DescribeConfig(c);
  for (int bad : {-1, 3601}) {
    c.rejoinGraceSeconds = bad;
    EXPECT_NE(c.validate().find("rejoin_grace_seconds"), std::string::npos) << bad;
  }
  c.rejoinGraceSeconds = 0;  // off
  EXPECT_EQ(c.validate(), "");
}

}  // namespace
}  // namespace nettest
