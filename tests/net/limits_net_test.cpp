// Limits of the network front ends that keep one client (or one address) from taking what
// every client shares: connections per address, connections that never authenticate, one
// session per account. Each case is a small-scale version of the attack.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <filesystem>

#include "net_fixture.h"
#include "common/wire/wire.h"
#include "platform/transport/inprocess.h"
#include "server/net/forwarded.h"
#include "server/net/server.h"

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
  srv::RoomsCore rooms{TestRoomsConfig()};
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
}

// Anonymous connections from many addresses, each address within its cap, as many as the host
// has slots: the host keeps a share free by closing the oldest of them, so a player still gets in.
TEST(Limits, AnonymousConnectionsFromManyAddressesCannotFillAHost) {
  Services s([](srv::EnetServerOptions& o) {
    o.maxPeers = 64;
    o.authTimeoutMs = 30000;  // far beyond the test: only the room-making closes them
  });
  ENetAddress server{};
  enet_address_set_host_ip(&server, "127.0.0.1");
  server.port = s.realtime.port();
  std::vector<ENetHost*> attackers;
  for (int a = 0; a < 8; ++a) {  // 8 addresses, 8 connections each
    ENetAddress local{};
    enet_address_set_host_ip(&local, ("127.0.11." + std::to_string(a + 1)).c_str());
    attackers.push_back(enet_host_create(&local, 8, 1, 0, 0));
    ASSERT_TRUE(attackers.back());
    for (int k = 0; k < 8; ++k) enet_host_connect(attackers.back(), &server, 1, srv::wire::kProtocolVersion);
  }
  auto serviceAttackers = [&] {
    ENetEvent ev;
    for (ENetHost* h : attackers)
      while (enet_host_service(h, &ev, 0) > 0)
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
  };
  const std::string fullLabel = "service=\"realtime\",reason=\"host full\"";
  EXPECT_TRUE(waitFor([&] { return s.metrics.value("parvani_refused_connections_total", fullLabel) > 0; }, serviceAttackers, 5));
  EXPECT_TRUE(waitFor([&] { return s.realtime.peers() <= 48; }, serviceAttackers, 5)) << s.realtime.peers();
  auto player = loggedIn(s.realtime.port(), "player");
  EXPECT_FALSE(player->disconnected());
  for (ENetHost* h : attackers) enet_host_destroy(h);
}

// An address that keeps coming back (each closed anonymous connection reconnecting at once) is
// turned away over its rate, its slot free again at once; another address is not.
TEST(Limits, AnAddressThatConnectsTooOftenIsRefused) {
  Services s([](srv::EnetServerOptions& o) { o.connectsPerAddress = {3, 60}; });
  std::vector<std::unique_ptr<RawEnet>> tries;
  int refused = 0;
  for (int i = 0; i < 5; ++i) {
    tries.push_back(std::make_unique<RawEnet>(s.realtime.port()));
    RawEnet& r = *tries.back();
    waitFor([&] { return r.disconnected(); }, [&] { r.service(); }, 0.2);
    refused += r.disconnected() && r.disconnectData() == srv::wire::kRefused;
  }
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(s.metrics.value("parvani_refused_connections_total", "service=\"realtime\",reason=\"connect rate\""), 2);
  EXPECT_TRUE(waitFor([&] { return s.realtime.peers() == 3; }));
  EXPECT_TRUE(loggedIn(s.chatHost.port(), "elsewhere", kChatApp)) << "each host counts its own";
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

// --- the HTTP front against slow and many connections

// A plain TCP connection to the front from a chosen loopback address.
struct Tcp {
  int fd = -1;
  Tcp(uint16_t port, const char* from = "127.0.0.1") {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &src.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~Tcp() {
    if (fd >= 0) ::close(fd);
  }
  bool send(const std::string& bytes) { return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()); }
  // Everything until the server closes, or "" (and `closed` false) after `seconds`.
  std::string readAll(bool* closed = nullptr) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, size_t(n));
    if (closed) *closed = n == 0;
    return out;
  }
  // Sends one byte every `every` until the server closes; the seconds that took.
  double trickle(const std::string& bytes, std::chrono::milliseconds every, double atMost = 8) {
    auto start = Clock::now();
    for (size_t i = 0; std::chrono::duration<double>(Clock::now() - start).count() < atMost; ++i) {
      char probe;
      if (::recv(fd, &probe, 1, MSG_DONTWAIT) == 0) break;
      if (!send(std::string(1, bytes[i % bytes.size()]))) break;
      std::this_thread::sleep_for(every);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
};

srv::HttpFrontOptions slowFront(size_t threads, size_t perAddress, int headMs = 500) {
  srv::HttpFrontOptions o;
  o.threads = threads;
  o.maxConnectionsPerAddress = perAddress;
  o.headTimeoutMs = headMs;
  o.readTimeoutMs = 4 * headMs;
  return o;
}

TEST(Limits, AHeadTrickledByteByByteIsCutOffAtTheHeadsTime) {
  srv::HttpFront front(slowFront(2, 0));
  ASSERT_TRUE(front.start());
  Tcp slow(front.port());
  ASSERT_TRUE(slow.send("POST /social/init HTTP/1.1\r\n"));
  double took = slow.trickle("X-Padding: aaaaaaaaaaaaaaaa\r\n", std::chrono::milliseconds(50));
  EXPECT_GT(took, 0.3);
  EXPECT_LT(took, 1.5) << "the head had 0.5 s, not the request's 2 s";
}

TEST(Limits, ABodyTrickledByteByByteIsCutOffAtTheRequestsTime) {
  srv::HttpFront front(slowFront(2, 0));
  ASSERT_TRUE(front.start());
  Tcp slow(front.port());
  ASSERT_TRUE(slow.send("POST /social/init HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{"));
  double took = slow.trickle("\"a\":1,", std::chrono::milliseconds(50));
  EXPECT_GT(took, 1.5) << "the body may take the rest of the request's time";
  EXPECT_LT(took, 3.5);
}

TEST(Limits, OneAddressHoldsOnlyItsShareOfTheHandlersAndOthersAreStillServed) {
  srv::Metrics metrics;
  srv::HttpFront front(slowFront(4, 2, 2000), &metrics);
  ASSERT_TRUE(front.start());
  // Ten slow connections from one address: two are taken in, the others refused at once.
  std::vector<std::unique_ptr<Tcp>> slow;
  for (int i = 0; i < 10; ++i) {
    slow.push_back(std::make_unique<Tcp>(front.port(), "127.0.0.1"));
    ASSERT_TRUE(slow.back()->send("GET /healthz HTTP/1.1\r\n"));
  }
  EXPECT_TRUE(waitFor([&] {
    return metrics.value("parvani_refused_connections_total", "service=\"http\",reason=\"per address\"") == 8;
  }));
  // Another address is served at once, while the two slow ones still hold their handlers.
  Tcp other(front.port(), "127.0.0.2");
  ASSERT_TRUE(other.send("GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  auto start = Clock::now();
  std::string reply = other.readAll();
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0) << "not after the slow ones' 2 s";
  // Which two were taken in is the handler threads' race; the others got the refusal.
  int refused = 0, cutOff = 0;
  for (auto& c : slow) {
    bool closed = false;
    std::string got = c->readAll(&closed);
    EXPECT_TRUE(closed);
    if (got.rfind("HTTP/1.1 503", 0) == 0 && got.find("TooManyConnections") != std::string::npos) ++refused;
    else if (got.empty()) ++cutOff;
  }
  EXPECT_EQ(refused, 8);
  EXPECT_EQ(cutOff, 2) << "the two taken in are closed at the head's time, without a reply";
  // Once the slow ones are cut off, their address may connect again.
  EXPECT_TRUE(waitFor([&] {
    Tcp again(front.port(), "127.0.0.1");
    again.send("GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    return again.readAll().rfind("HTTP/1.1 200", 0) == 0;
  }));
}

// Slow heads from many addresses, and connections idling between requests, outnumber the
// handler threads; neither holds one, so a new client is served at once.
TEST(Limits, SlowHeadsFromManyAddressesAndIdleConnectionsHoldNoHandler) {
  srv::HttpFront front(slowFront(2, 16, 1500));
  ASSERT_TRUE(front.start());
  std::vector<std::unique_ptr<Tcp>> held;
  for (int i = 0; i < 20; ++i) {  // ten times the handlers, from ten addresses
    held.push_back(std::make_unique<Tcp>(front.port(), ("127.0.7." + std::to_string(1 + i % 10)).c_str()));
    ASSERT_TRUE(held.back()->send("POST /social/init HTTP/1.1\r\nHost: x\r\n"));
  }
  for (int i = 0; i < 6; ++i) {  // one request each, then silence on a kept-alive connection
    held.push_back(std::make_unique<Tcp>(front.port(), ("127.0.8." + std::to_string(1 + i)).c_str()));
    ASSERT_TRUE(held.back()->send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
    char buf[512];
    ASSERT_GT(::recv(held.back()->fd, buf, sizeof buf, 0), 0);
  }
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    Tcp honest(front.port(), "127.0.9.1");
    ASSERT_TRUE(honest.send("GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    std::string reply = honest.readAll();
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0) << "not after the slow heads' 1.5 s";
  }
  // The slow heads are still cut off at their time, without a reply.
  bool closed = false;
  EXPECT_EQ(held.front()->readAll(&closed), "");
  EXPECT_TRUE(closed);
}

// Slow bodies after whole heads, many per address from a few addresses, outnumber the handler
// threads; they wait without one (a body that asks for "100-continue" gets it there), so a new
// client is served at once, and a body that comes whole in the end is answered.
TEST(Limits, SlowBodiesFromAFewAddressesHoldNoHandler) {
  srv::HttpFront front(slowFront(2, 16, 1500));
  ASSERT_TRUE(front.start());
  std::vector<std::unique_ptr<Tcp>> slow;
  const std::string head = "POST /social/init HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 9\r\n";
  for (int i = 0; i < 24; ++i) {  // twelve times the handlers, from three addresses
    slow.push_back(std::make_unique<Tcp>(front.port(), ("127.0.10." + std::to_string(1 + i % 3)).c_str()));
    ASSERT_TRUE(slow.back()->send(head + (i == 0 ? "Expect: 100-continue\r\n" : "") + "\r\n{\"a\""));
  }
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    Tcp honest(front.port(), "127.0.11.1");
    ASSERT_TRUE(honest.send("GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    std::string reply = honest.readAll();
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0) << "not after the slow bodies' 6 s";
  }
  // The rest of a body comes: the request is served (no such service here: 404), after the
  // "100 Continue" its head asked for.
  ASSERT_TRUE(slow.front()->send(":true}"));
  ::shutdown(slow.front()->fd, SHUT_WR);
  std::string reply = slow.front()->readAll();
  EXPECT_EQ(reply.rfind("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404", 0), 0u) << reply;
}

// Beyond the waiting connections' cap, in number or in the bytes they hold, the one that waited
// longest is closed without a reply; the others go on.
TEST(Limits, PastTheWaitingCapTheConnectionWaitingLongestIsClosed) {
  struct Case {
    const char* name;
    size_t maxWaiting, maxBytes;
    std::string sent;  // by each connection, before the rest of its request
  } cases[] = {
      {"count", 4, 1 << 20, "GET /healthz HTTP/1.1\r\nHost: x\r\n"},
      {"bytes", 100, 20000, "POST /social/init HTTP/1.1\r\nHost: x\r\nContent-Length: 8000\r\n\r\n" + std::string(4000, ' ')},
  };
  for (const auto& k : cases) {
    srv::Metrics metrics;
    srv::HttpFrontOptions o = slowFront(2, 0, 3000);
    o.maxWaiting = k.maxWaiting;
    o.maxGatheredBytes = k.maxBytes;
    srv::HttpFront front(o, &metrics);
    ASSERT_TRUE(front.start());
    std::vector<std::unique_ptr<Tcp>> conns;
    for (int i = 0; i < 6; ++i) {  // in turn, so that the first waited longest
      conns.push_back(std::make_unique<Tcp>(front.port()));
      ASSERT_TRUE(conns.back()->send(k.sent));
      ASSERT_TRUE(waitFor([&] {
        return metrics.value("parvani_refused_connections_total", "service=\"http\",reason=\"waiting longest\"") >= i - 3;
      })) << k.name << " " << i;
    }
    EXPECT_EQ(metrics.value("parvani_refused_connections_total", "service=\"http\",reason=\"waiting longest\""), 2) << k.name;
    for (int i = 0; i < 6; ++i) {
      const std::string rest = k.sent[0] == 'G' ? "Connection: close\r\n\r\n" : std::string(4000, ' ');
      conns[i]->send(rest);
      ::shutdown(conns[i]->fd, SHUT_WR);
      bool closed = false;
      std::string reply = conns[i]->readAll(&closed);
      EXPECT_TRUE(closed) << k.name << " " << i;
      if (i < 2) EXPECT_EQ(reply, "") << k.name << " " << i << ": waited longest";
      else EXPECT_EQ(reply.rfind("HTTP/1.1 ", 0), 0u) << k.name << " " << i << ": " << reply;
    }
  }
}

// The front's own check of what it gathered: a whole request (head and body, any transfer
// encoding), not yet one, or never one; fed at once or a byte at a time, the same.
TEST(Limits, AGatheredRequestIsWholeIncompleteOrRefused) {
  using srv::ScanResult;
  const std::string post = "POST /backend/x HTTP/1.1\r\n";
  struct Case {
    std::string bytes;
    ScanResult scan;
  } cases[] = {
      {"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", ScanResult::Whole},
      {post + "Content-Length: 5\r\n\r\n{\"a\"", ScanResult::Incomplete},  // the body's last byte is missing
      {post + "Content-Length: 5\r\n\r\n{\"a\"}", ScanResult::Whole},
      {post + "Transfer-Encoding: chunked\r\n\r\n7\r\n{\"a\":1}\r\n", ScanResult::Incomplete},
      {post + "Transfer-Encoding: chunked\r\n\r\n3\r\n{\"a\r\n4\r\n\":1}\r\n0\r\n\r\n", ScanResult::Whole},
      {post + "Content-Length: 100\r\n\r\n", ScanResult::Refused},  // over the body's limit
      {post + "Transfer-Encoding: chunked\r\n\r\n50\r\n", ScanResult::Refused},
      {"GET /healthz HTTP/1.1\r\nHost: x\r\n", ScanResult::Incomplete},
      {"GE", ScanResult::Incomplete},
      {"\x16\x03\x01 not http at all\r\n\r\n", ScanResult::Refused},
      {"GET / HTTP/1.1\r\nX: " + std::string(2000, 'a'), ScanResult::Refused},  // over the head's limit
  };
  for (const auto& c : cases) {
    srv::RequestScan whole(1024, 64);
    EXPECT_EQ(whole.feed(c.bytes), c.scan) << c.bytes.substr(0, 60);
    srv::RequestScan piecewise(1024, 64);
    std::string grown;
    ScanResult last = ScanResult::Incomplete;
    for (char ch : c.bytes) {
      grown += ch;
      if ((last = piecewise.feed(grown)) != ScanResult::Incomplete) break;
    }
    EXPECT_EQ(last, c.scan) << "byte by byte: " << c.bytes.substr(0, 60);
  }
}

// --- the client behind a reverse proxy

TEST(Limits, OnlyATrustedProxysForwardedForNamesTheClient) {
  auto proxies = srv::TrustedProxies::Parse("10.0.0.7, 192.168.0.0/16 2001:db8::/32");
  ASSERT_TRUE(proxies);
  struct Case {
    const char* peer;
    const char* forwardedFor;
    const char* client;
  } cases[] = {
      {"203.0.113.9", "198.51.100.1", "203.0.113.9"},                // not a proxy: the header is the client's word
      {"10.0.0.8", "198.51.100.1", "10.0.0.8"},                      // one address, not its neighbours
      {"10.0.0.7", "", "10.0.0.7"},                                  // a proxy's own request
      {"10.0.0.7", "198.51.100.1", "198.51.100.1"},
      {"10.0.0.7", "6.6.6.6, 198.51.100.1", "198.51.100.1"},         // what the client wrote itself stays left
      {"10.0.0.7", "6.6.6.6,198.51.100.1, 192.168.4.4", "198.51.100.1"},  // through two proxies
      {"192.168.1.1", "198.51.100.1:4711", "198.51.100.1"},          // a port is dropped
      {"10.0.0.7", "[2001:db9::1]:80", "2001:db9::1"},
      {"10.0.0.7", "192.168.4.4, 10.0.0.7", "192.168.4.4"},          // only proxies: the leftmost
      {"10.0.0.7", "6.6.6.6, <script>, 192.168.4.4", "192.168.4.4"},  // what is left of garbage is not believed
      {"10.0.0.7", "unknown", "10.0.0.7"},
      {"2001:db8::5", "198.51.100.1", "198.51.100.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(proxies->clientOf(c.peer, c.forwardedFor), c.client) << c.peer << " | " << c.forwardedFor;
  EXPECT_EQ(srv::TrustedProxies::Parse("")->clientOf("10.0.0.7", "198.51.100.1"), "10.0.0.7") << "none by default";
  for (const char* bad : {"10.0.0.300", "10.0.0.0/33", "10.0.0.7:80", "proxy.example", "::1/129", "10.0.0.0/x"}) {
    std::string why;
    EXPECT_FALSE(srv::TrustedProxies::Parse(bad, &why)) << bad;
    EXPECT_NE(why.find(bad), std::string::npos) << why;
  }
  srv::ServerConfig config;
  config.trustedProxies = "10.0.0.0/8,nonsense";
  EXPECT_NE(config.validate().find("trusted_proxies"), std::string::npos) << config.validate();
}

// One POST over a socket from `from`, with an X-Forwarded-For line when given; the reply's body.
json postFrom(uint16_t port, const char* from, const std::string& path, const json& body, const std::string& forwardedFor = "") {
  Tcp c(port, from);
  std::string b = body.dump();
  std::string head = "POST " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json\r\n";
  if (!forwardedFor.empty()) head += "X-Forwarded-For: " + forwardedFor + "\r\n";
  if (!c.send(head + "Content-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b)) return json();
  std::string reply = c.readAll();
  size_t at = reply.find("\r\n\r\n");
  return at == std::string::npos ? json() : json::parse(reply.substr(at + 4), nullptr, false);
}

// --- presence and messages only to friends, as the backend knows them

TEST(Limits, TheChatAsksTheBackendWhoListsWhomSocialFriendsIncluded) {
  srv::CoreSettings settings;
  settings.realtimeAppId = kRealtimeApp;
  settings.chatAppId = kChatApp;
  settings.tokenSecret = kSecret;
  srv::ServiceCores cores(settings);
  auto custom = [&](const std::string& device) {
    return cores.backend.handle("loginWithCustomId", {{"customId", device}, {"createAccount", true}}, "");
  };
  auto social = [&](const std::string& account) {
    json token = cores.social.handle("login", {{"account", account}}, "");
    return cores.backend.handle("loginWithSocial", {{"accessToken", token["accessToken"]}, {"createAccount", true}}, "");
  };
  json anna = custom("anna-phone"), bruno = custom("bruno-phone");
  json lind = social("100001"), costa = social("100002");  // friends on the social network
  std::string a = anna["playFabId"], b = bruno["playFabId"], l = lind["playFabId"], c = costa["playFabId"];
  ASSERT_EQ(cores.backend.handle("addFriend", {{"playFabId", b}}, anna["sessionTicket"]).value("ok", false), true);
  EXPECT_TRUE(cores.backend.listsAsFriend(a, b));
  EXPECT_FALSE(cores.backend.listsAsFriend(b, a)) << "friendships go one way";
  EXPECT_TRUE(cores.backend.listsAsFriend(l, c));
  EXPECT_TRUE(cores.backend.listsAsFriend(c, l));
  EXPECT_FALSE(cores.backend.listsAsFriend(a, l));
  // A social friend removed from the list is no longer listed.
  ASSERT_EQ(cores.backend.handle("removeFriend", {{"playFabId", c}}, lind["sessionTicket"]).value("ok", false), true);
  EXPECT_FALSE(cores.backend.listsAsFriend(l, c));
  EXPECT_TRUE(cores.backend.listsAsFriend(c, l));

  // The chat of the same bundle asks exactly that: anna lists bruno, so his message reaches her;
  // he does not list her, so hers to him is refused.
  net::InProcessConnectionHost host(cores.chat);
  auto connect = [&](const std::string& user) {
    auto link = host.connect();
    link->open();
    link->send({{"op", "auth"}, {"rid", 1}, {"userId", user}, {"appId", kChatApp},
                {"params", {{"username", user}, {"Token", srv::SignToken(kSecret, {user, kChatApp, srv::UnixNow() + 60})}}}});
    return link;
  };
  auto codeOf = [](net::MessageLink& link, int rid) {
    for (auto& ev : link.poll())
      if (ev.kind == net::MessageLink::Event::Kind::Message && ev.message.value("re", -1) == rid)
        return ev.message.value("ok", false) ? std::string("ok") : ev.message["error"].value("code", "");
    return std::string("none");
  };
  auto annaChat = connect(a), brunoChat = connect(b);
  codeOf(*annaChat, 1);
  codeOf(*brunoChat, 1);
  brunoChat->send({{"op", "privateMessage"}, {"rid", 2}, {"to", a}, {"message", "hello"}});
  EXPECT_EQ(codeOf(*brunoChat, 2), "ok") << "anna lists bruno";
  annaChat->send({{"op", "privateMessage"}, {"rid", 3}, {"to", b}, {"message", "hello"}});
  EXPECT_EQ(codeOf(*annaChat, 3), "NotAFriend") << "bruno does not list anna";
}

// --- the rates, through the whole server with its settings

struct LimitedServer {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("parvani_limits_" + srv::RandomHex(6));
  srv::ServerConfig config;
  std::unique_ptr<srv::ParvaniServer> server;
  explicit LimitedServer(const std::function<void(srv::ServerConfig&)>& tweak = {}) {
    std::filesystem::create_directories(dir);
    config.realtimePort = config.chatPort = config.httpPort = 0;
    config.database = (dir / "parvani.db").string();
    config.tokenSecret = kSecret;
    config.httpThreads = 4;
    if (tweak) tweak(config);
    server = std::make_unique<srv::ParvaniServer>(config);
    std::string why;
    EXPECT_TRUE(server->start(&why)) << why;
  }
  ~LimitedServer() {
    server.reset();
    std::filesystem::remove_all(dir);
  }
  json post(const std::string& path, const json& body) {
    httplib::Client c("127.0.0.1", server->httpPort());
    auto r = c.Post(path, body.dump(), "application/json");
    return r ? json::parse(r->body, nullptr, false) : json();
  }
  json newGuest(const std::string& device) {
    return post("/backend/loginWithCustomId", {{"titleId", config.backendTitle}, {"customId", device}, {"createAccount", true}});
  }
  std::unique_ptr<RawEnet> realtimeLogin(const std::string& user) {
    auto raw = std::make_unique<RawEnet>(server->realtimePort());
    raw->send({{"op", "auth"}, {"rid", 1}, {"userId", user},
               {"params", {{"username", user}, {"Token", srv::SignToken(kSecret, {user, config.realtimeAppId, srv::UnixNow() + 600})}}},
               {"appId", config.realtimeAppId}});
    auto r = raw->reply(1);
    EXPECT_TRUE(r && (*r)["ok"] == true) << user;
    return raw;
  }
  double metric(const std::string& labels) { return server->metrics().value("parvani_rate_limited_total", labels); }
};

TEST(Limits, NewAccountsFromOneAddressAreRefusedOverTheRateCountedAndLogged) {
  LimitedServer s([](srv::ServerConfig& c) { c.accountCreationRate = "2/h"; });
  LogCapture log;
  EXPECT_EQ(s.newGuest("one").value("ok", false), true);
  EXPECT_EQ(s.newGuest("two").value("ok", false), true);
  json third = s.newGuest("three");
  EXPECT_EQ(third["error"]["code"], "RateLimited") << third.dump();
  // Half an hour for the next token, less what refilled while the first two were made (on a
  // busy machine that can take a second).
  int64_t retry = third["error"]["details"].value("retryAfterSeconds", int64_t(0));
  EXPECT_GE(retry, 1790);
  EXPECT_LE(retry, 1800);
  EXPECT_NE(third["error"].value("message", "").find("try again in " + std::to_string(retry) + " s"), std::string::npos);
  EXPECT_EQ(s.metric("service=\"backend\",limit=\"accountCreationPerAddress\""), 1);
  EXPECT_TRUE(log.contains("loginWithCustomId from 127.0.0.1 refused: RateLimited")) << log.all();
  EXPECT_TRUE(log.contains("loginWithCustomId succeeded for account " + s.newGuest("one").value("playFabId", "?") + " from 127.0.0.1"))
      << log.all();
  EXPECT_NE(s.server->metrics().prometheus().find("parvani_rate_limited_total{service=\"backend\",limit=\"accountCreationPerAddress\"} 1"),
            std::string::npos);
}

TEST(Limits, JoinsByNameFromOneAddressShareTheirRateOverAccounts) {
  LimitedServer s([](srv::ServerConfig& c) {
    c.joinByNameRate = "10/min";
    c.joinByNameAddressRate = "4/min";
  });
  auto a = s.realtimeLogin("guesser-a");
  auto b = s.realtimeLogin("guesser-b");
  int refused = 0, limited = 0;
  for (int i = 0; i < 6; ++i) {
    RawEnet& who = i % 2 ? *b : *a;
    who.send({{"op", "joinRoom"}, {"rid", 10 + i}, {"name", std::to_string(20000000 + i)}});
    auto r = who.reply(10 + i);
    ASSERT_TRUE(r);
    std::string code = errorCode(*r);
    refused += code == "NotFound";
    limited += code == "RateLimited";
  }
  EXPECT_EQ(refused, 4);
  EXPECT_EQ(limited, 2);
  EXPECT_TRUE(waitFor([&] { return s.metric("service=\"realtime\",limit=\"joinsByNamePerAddress\"") == 2; }));
}

// What the server wrote while private rooms were made, entered, guessed at and named by code
// (over the realtime host and HTTP, with the default limits) holds none of the codes.
TEST(Limits, NoPrivateCodeReachesTheLog) {
  LimitedServer s;
  LogCapture log;
  auto owner = s.realtimeLogin("owner");
  owner->send({{"op", "createRoom"}, {"rid", 2}, {"options", {{"isVisible", false}, {"maxPlayers", 4}}}});
  auto made = owner->reply(2);
  ASSERT_TRUE(made && (*made)["ok"] == true) << (made ? made->dump() : "no reply");
  const std::string code = (*made)["room"].value("name", "");
  ASSERT_EQ(code.size(), 8u) << code;
  auto friendly = s.realtimeLogin("friend");
  friendly->send({{"op", "joinRoom"}, {"rid", 2}, {"name", code}});
  auto joined = friendly->reply(2);
  ASSERT_TRUE(joined && (*joined)["ok"] == true);
  std::vector<std::string> codes{code};
  auto guesser = s.realtimeLogin("guesser");
  for (int i = 0; i < 3; ++i) {
    codes.push_back(std::to_string(61000000 + i));
    guesser->send({{"op", "joinRoom"}, {"rid", 10 + i}, {"name", codes.back()}});
    auto r = guesser->reply(10 + i);
    ASSERT_TRUE(r);
    EXPECT_EQ(errorCode(*r), "NotFound");
  }
  guesser->send({{"op", "createRoom"}, {"rid", 20}, {"name", code}, {"options", {{"isVisible", false}}}});
  auto taken = guesser->reply(20);
  ASSERT_TRUE(taken);
  EXPECT_EQ(errorCode(*taken), "NameTaken");
  httplib::Client http("127.0.0.1", s.server->httpPort());
  for (std::string path : {"/matches/" + code, "/matches/" + code + "/x"}) {
    auto r = http.Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_NE(r->status, 200) << path;
  }
  // The lines of all this were written (a refusal names its op), and none names a code.
  ASSERT_TRUE(waitFor([&] { return log.contains("createRoom refused: NameTaken"); })) << log.all();
  for (const auto& c : codes) EXPECT_EQ(log.all().find(c), std::string::npos) << c << "\n" << log.all();
}

// A client cannot pick the address its limits count under by writing X-Forwarded-For; behind a
// trusted proxy each client counts apart, whatever it wrote there itself.
TEST(Limits, ForwardedForCountsOnlyFromATrustedProxy) {
  LimitedServer s([](srv::ServerConfig& c) {
    c.accountCreationRate = "1/h";
    c.trustedProxies = "127.0.0.5";
    c.httpMaxConnectionsPerAddress = 1;
  });
  auto guest = [&](const char* from, const std::string& device, const std::string& forwardedFor) {
    json r = postFrom(s.server->httpPort(), from, "/backend/loginWithCustomId",
                      {{"titleId", s.config.backendTitle}, {"customId", device}, {"createAccount", true}}, forwardedFor);
    return r.value("ok", false) ? std::string("ok") : errorCode(r);
  };
  // From a peer that is no proxy the header changes nothing: the second account is over the rate.
  EXPECT_EQ(guest("127.0.0.1", "spoof-1", "203.0.113.1"), "ok");
  EXPECT_EQ(guest("127.0.0.1", "spoof-2", "203.0.113.2"), "RateLimited");
  // Through the proxy, two clients are two addresses; a client that writes another address
  // before the proxy's entry still counts as itself.
  EXPECT_EQ(guest("127.0.0.5", "proxied-1", "198.51.100.1"), "ok");
  EXPECT_EQ(guest("127.0.0.5", "proxied-2", "198.51.100.2"), "ok");
  EXPECT_EQ(guest("127.0.0.5", "proxied-3", "198.51.100.77, 198.51.100.1"), "RateLimited");
  // The proxy holds more connections than one address may: an idle one does not block the next.
  Tcp idle(s.server->httpPort(), "127.0.0.5");
  ASSERT_TRUE(idle.send("GET /healthz HTTP/1.1\r\n"));
  EXPECT_EQ(guest("127.0.0.5", "proxied-4", "198.51.100.4"), "ok");
  EXPECT_EQ(s.metric("service=\"backend\",limit=\"accountCreationPerAddress\""), 2);
}

TEST(Limits, ClientLimitsOffLiftsTheRatesForLoadTests) {
  LimitedServer s([](srv::ServerConfig& c) {
    c.accountCreationRate = "1/h";
    c.clientLimits = false;
  });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.newGuest("load-" + std::to_string(i)).value("ok", false), true) << i;
}

// "auto": 10 at once, then one per interval (a multiple of 10 minutes) long enough that finding
// one of max_rooms rooms among the 10^8 codes takes 400 days on average.
TEST(Limits, TheAutomaticGuessingLimitFollowsTheRoomCap) {
  struct Case {
    int maxRooms;
    double interval;  // seconds per failed guess past the burst; 0: no such limit
  } cases[] = {{100, 600}, {1000, 600}, {10000, 3600}, {100000, 35400}, {5000000, 3456000}, {5000001, 0}};
  for (const auto& k : cases) {
    auto limit = srv::CodeGuessLimit(k.maxRooms);
    srv::ServerConfig c;
    c.maxRooms = k.maxRooms;
    if (!k.interval) {
      EXPECT_FALSE(limit) << k.maxRooms;
      EXPECT_NE(c.validate().find("max_rooms is too large"), std::string::npos) << c.validate();
      c.joinByNameRate = c.joinByNameAddressRate = "10/36000s";
      EXPECT_EQ(c.validate(), "") << "rates set by hand";
      continue;
    }
    ASSERT_TRUE(limit) << k.maxRooms;
    EXPECT_EQ(limit->count, 10) << k.maxRooms;
    EXPECT_EQ(limit->seconds, 10 * k.interval) << k.maxRooms;
    EXPECT_EQ(c.validate(), "");
    EXPECT_EQ(c.limits().joinsByNamePerAddress.seconds, 10 * k.interval) << "the default is auto";
  }
}

TEST(Limits, RatesAreSettingsThatMustRead) {
  srv::ServerConfig c;
  c.loginRate = "often";
  EXPECT_NE(c.validate().find("login_rate"), std::string::npos) << c.validate();
  c.loginRate = "off";
  EXPECT_EQ(c.validate(), "");
  EXPECT_FALSE(c.limits().loginsPerAddress.enabled());
  EXPECT_TRUE(c.limits().accountCreationPerAddress.enabled()) << "the defaults are on";
}

}  // namespace
}  // namespace nettest
