// Limits of the network front ends that keep one client (or one address) from taking what
// every client shares: connections per address, connections that never authenticate, one
// session per account. Each case is a small-scale version of the attack.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net_fixture.h"
#include "common/wire/wire.h"

namespace nettest {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<RawEnet> loggedIn(uint16_t port, const std::string& user, const std::string& app = kRealtimeApp) {
  auto raw = std::make_unique<RawEnet>(port);
  EXPECT_TRUE(raw->connected()) << user;
  json auth = authRequest(user, 1);
  if (app != kRealtimeApp) {
    auth["appId"] = app;
    auth["params"]["Token"] = token(user, app);
  }
  raw->send(auth);
  auto r = raw->reply(1);
  EXPECT_TRUE(r && (*r)["ok"] == true) << user << " " << (r ? r->dump() : "no reply");
  return raw;
}

// The close notice a connection got before its disconnect, or "".
std::string closeReason(RawEnet& raw) {
  for (auto& m : raw.received)
    if (auto reason = srv::wire::closeNotice(m)) return *reason;
  return {};
}

TEST(Limits, OneAddressHoldsAtMostItsShareOfConnectionsOverAllHostsOfAHub) {
  srv::Metrics metrics;
  srv::RoomsCore rooms{[] {
    srv::RoomsConfig c;
    c.tokenSecret = kSecret;
    c.appId = kRealtimeApp;
    return c;
  }()};
  auto hub = std::make_shared<srv::EnetHub>(rooms);
  auto options = Services::hostOptions("realtime", [](srv::EnetServerOptions& o) { o.maxPeersPerAddress = 3; });
  srv::EnetServer first(hub, options, &metrics), second(hub, options, &metrics);
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(second.start());

  // Three from 127.0.0.1, spread over both hosts, are let in; a fourth on either is refused.
  auto a = std::make_unique<RawEnet>(first.port());
  auto b = std::make_unique<RawEnet>(second.port());
  auto c = std::make_unique<RawEnet>(first.port());
  ASSERT_TRUE(a->connected() && b->connected() && c->connected());
  for (uint16_t port : {first.port(), second.port()}) {
    RawEnet over(port);
    EXPECT_TRUE(waitFor([&] { return over.disconnected(); }, [&] { over.service(); }, 5)) << port;
    EXPECT_EQ(over.disconnectData(), srv::wire::kRefused);
  }
  EXPECT_EQ(metrics.value("parvani_refused_connections_total", "service=\"realtime\",reason=\"per address\""), 2);

  // One leaves: its place is free again once its disconnect is through.
  a.reset();
  EXPECT_TRUE(waitFor([&] { return first.peers() + second.peers() == 2; }));
  RawEnet again(second.port());
  EXPECT_TRUE(again.connected());
  again.service();
  EXPECT_FALSE(again.disconnected());
  first.stop();
  second.stop();
}

TEST(Limits, AConnectionThatNeverAuthenticatesIsClosedAndOneThatDidStays) {
  Services s([](srv::EnetServerOptions& o) { o.authTimeoutMs = 400; });
  LogCapture log;
  RawEnet silent(s.realtime.port());
  ASSERT_TRUE(silent.connected());
  auto player = loggedIn(s.realtime.port(), "anna");
  RawEnet chatSilent(s.chatHost.port());
  ASSERT_TRUE(chatSilent.connected());

  // A request other than auth does not count: the connection is still anonymous.
  silent.send({{"op", "joinLobby"}, {"rid", 5}});
  auto refused = silent.reply(5);
  ASSERT_TRUE(refused);
  EXPECT_EQ(errorCode(*refused), "NotAuthenticated");

  EXPECT_TRUE(waitFor([&] { return silent.disconnected(); }, [&] { silent.service(); }, 5));
  EXPECT_EQ(silent.disconnectData(), srv::wire::kServerClosed);
  EXPECT_EQ(closeReason(silent), "authentication timed out");
  EXPECT_TRUE(waitFor([&] { return chatSilent.disconnected(); }, [&] { chatSilent.service(); }, 5));

  // Well past the deadline the authenticated one still answers.
  std::this_thread::sleep_for(600ms);
  player->send({{"op", "joinLobby"}, {"rid", 2}});
  auto r = player->reply(2);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["ok"], true) << r->dump();
  EXPECT_FALSE(player->disconnected());
  EXPECT_EQ(s.metrics.value("parvani_refused_connections_total", "service=\"realtime\",reason=\"authentication timeout\""), 1);
  EXPECT_EQ(s.metrics.value("parvani_refused_connections_total", "service=\"chat\",reason=\"authentication timeout\""), 1);
  EXPECT_TRUE(log.contains("closed by the service: authentication timed out")) << log.all();
}

TEST(Limits, ASecondLoginOfAnAccountTakesOverAndTheFirstLeavesItsRoom) {
  Services s;
  auto first = loggedIn(s.realtime.port(), "anna");
  auto other = loggedIn(s.realtime.port(), "bruno");
  first->send({{"op", "createRoom"}, {"rid", 2}, {"name", "table"}, {"options", {{"maxPlayers", 4}}}});
  ASSERT_TRUE(first->reply(2));
  other->send({{"op", "joinRoom"}, {"rid", 2}, {"name", "table"}});
  auto joined = other->reply(2);
  ASSERT_TRUE(joined && (*joined)["ok"] == true);

  auto second = loggedIn(s.realtime.port(), "anna");
  EXPECT_TRUE(waitFor([&] { return first->disconnected(); }, [&] { first->service(); }, 5));
  EXPECT_EQ(closeReason(*first), "LoggedInElsewhere: the account connected again");
  // The room saw the old connection go, and the new one can take its seat again.
  EXPECT_TRUE(waitFor(
      [&] {
        for (auto& m : other->received)
          if (m.value("push", "") == "memberLeft" && m["member"].value("userId", "") == "anna") return true;
        return false;
      },
      [&] { other->service(); }));
  second->send({{"op", "joinRoom"}, {"rid", 2}, {"name", "table"}});
  auto back = second->reply(2);
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)["ok"], true) << back->dump();
  EXPECT_EQ((*back)["room"]["members"].size(), 2u);
  second->service();
  EXPECT_FALSE(second->disconnected());
}

TEST(Limits, ASecondChatLoginTakesOverToo) {
  Services s;
  auto first = loggedIn(s.chatHost.port(), "anna", kChatApp);
  auto second = loggedIn(s.chatHost.port(), "anna", kChatApp);
  EXPECT_TRUE(waitFor([&] { return first->disconnected(); }, [&] { first->service(); }, 5));
  EXPECT_EQ(closeReason(*first).rfind("LoggedInElsewhere", 0), 0u) << closeReason(*first);
  second->send({{"op", "setStatus"}, {"rid", 2}, {"status", 2}});
  auto r = second->reply(2);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["ok"], true);
}

TEST(Limits, LoginLinesNameTheClientAddressAndRoomLinesNeverTheRoomName) {
  Services s;
  LogCapture log;
  auto anna = loggedIn(s.realtime.port(), "anna");
  anna->send({{"op", "createRoom"}, {"rid", 2}, {"name", "48213377"}, {"options", {{"isVisible", false}}}});
  auto r = anna->reply(2);
  ASSERT_TRUE(r && (*r)["ok"] == true);
  anna->send({{"op", "leaveRoom"}, {"rid", 3}});
  ASSERT_TRUE(anna->reply(3));
  anna->send({{"op", "joinRoom"}, {"rid", 4}, {"name", "48213377"}});
  ASSERT_TRUE(anna->reply(4));
  EXPECT_TRUE(waitFor([&] { return log.contains("created room #"); })) << log.all();
  EXPECT_TRUE(log.contains("logged in as anna from 127.0.0.1")) << log.all();
  EXPECT_TRUE(log.contains("(anna from 127.0.0.1) joinRoom refused: NotFound")) << log.all();
  EXPECT_EQ(log.all().find("48213377"), std::string::npos) << log.all();
}

}  // namespace
}  // namespace nettest
