// What an attacker can send the network front ends: packets nested too deep, floods, bodies
// without a length, text made to forge log lines or to be cut inside a character. Each case
// must end in a refusal or a drop while the other clients go on.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "net_fixture.h"
#include "common/wire/wire.h"

namespace nettest {
namespace {

std::vector<uint8_t> nestedArrays(size_t depth) {
  std::vector<uint8_t> bytes(depth, 0x91);  // one-element arrays, one inside the other
  bytes.push_back(0x00);
  return bytes;
}

json nestedJson(size_t depth) {
  json v = 0;
  for (size_t i = 0; i < depth; ++i) v = json::array({std::move(v)});
  return v;
}

// A raw connection that is logged in and, when asked, in a room of its own.
std::unique_ptr<RawEnet> rawPlayer(Services& s, const std::string& user, bool withRoom) {
  auto raw = std::make_unique<RawEnet>(s.realtime.port());
  EXPECT_TRUE(raw->connected());
  raw->send(authRequest(user, 1));
  auto r = raw->reply(1);
  EXPECT_TRUE(r && (*r)["ok"] == true) << user;
  if (withRoom) {
    raw->send({{"op", "createRoom"}, {"rid", 2}, {"options", {{"maxPlayers", 2}}}});
    auto c = raw->reply(2);
    EXPECT_TRUE(c && (*c)["ok"] == true) << user;
  }
  return raw;
}

// Log lines that do not end where they should, or carry terminal codes.
std::vector<std::string> forgedLines(const LogCapture& log, const std::string& marker) {
  std::vector<std::string> bad;
  std::string all = log.all();
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.find(marker) == 0 || line.find('\x1b') != std::string::npos) bad.push_back(line.substr(0, 120));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return bad;
}

TEST(Wire, DecodesOnlyWholeValuesOfBoundedDepth) {
  auto nestedMap = [](size_t depth) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i < depth; ++i) b.insert(b.end(), {0x81, 0xa1, 'k'});
    b.push_back(0xc0);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool decodes;
  } cases[] = {
      {"a service message", json::to_msgpack(json{{"op", "raiseEvent"}, {"content", {{"a", {1, 2.5, "x", nullptr}}}}}), true},
      {"arrays at the deepest allowed", nestedArrays(srv::wire::kMaxDepth), true},
      {"arrays one level deeper", nestedArrays(srv::wire::kMaxDepth + 1), false},
      {"maps one level deeper", nestedMap(srv::wire::kMaxDepth + 1), false},
      {"60,000 nested arrays", nestedArrays(60000), false},
      {"array claiming more items than bytes", {0xdd, 0xff, 0xff, 0xff, 0xff, 0x00}, false},
      {"string longer than the packet", {0xdb, 0x00, 0x01, 0x00, 0x00, 'a'}, false},
      {"binary and extension values", {0x93, 0xc4, 0x01, 0x07, 0xd4, 0x01, 0x02, 0xc7, 0x01, 0x05, 0x09}, true},
      {"a value and trailing bytes", {0xc0, 0xc0}, false},
      {"nothing", {}, false},
  };
  for (auto& c : cases) {
    auto decoded = srv::wire::decode(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(decoded.has_value(), c.decodes) << c.what;
  }
}

TEST(HostileNet, DeeplyNestedPacketsAreRefusedAndTheHostServesOn) {
  Services s([](srv::EnetServerOptions& o) { o.maxMessageBytes = 64 * 1024; });
  LogCapture log;
  auto bystander = rawPlayer(s, "bystander", true);
  auto attacker = rawPlayer(s, "attacker", true);

  // Deeper than the wire allows: dropped before it is decoded.
  attacker->sendBytes(nestedArrays(60000));
  EXPECT_TRUE(waitFor([&] {
    return s.metrics.value("parvani_dropped_packets_total", "service=\"realtime\",reason=\"malformed\"") == 1;
  }));
  // Within the wire's depth but deeper than room values may be.
  attacker->send({{"op", "raiseEvent"}, {"rid", 3}, {"code", 1}, {"content", nestedJson(20)}});
  auto ev = attacker->reply(3);
  ASSERT_TRUE(ev);
  EXPECT_EQ(errorCode(*ev), "TooLarge") << ev->dump();
  attacker->send({{"op", "leaveRoom"}, {"rid", 4}});
  ASSERT_TRUE(attacker->reply(4));
  attacker->send({{"op", "createRoom"}, {"rid", 5}, {"options", {{"props", {{"p", nestedJson(20)}}}}}});
  auto room = attacker->reply(5);
  ASSERT_TRUE(room);
  EXPECT_EQ(errorCode(*room), "TooLarge") << room->dump();

  bystander->send({{"op", "raiseEvent"}, {"rid", 9}, {"code", 1}, {"content", {{"still", "here"}}}});
  auto r = bystander->reply(9);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["ok"], true);
}

TEST(HostileNet, AFloodIsDroppedThenClosedAndTheRoomNextDoorKeepsItsPace) {
  Services s([](srv::EnetServerOptions& o) { o.maxMessagesPerSecond = 100; });
  auto flooder = rawPlayer(s, "flooder", true);
  auto a = rawPlayer(s, "anna", true);
  std::string roomA;
  for (auto& m : a->received)
    if (m.contains("room")) roomA = m["room"]["name"];
  auto b = rawPlayer(s, "bruno", false);
  b->send({{"op", "joinRoom"}, {"rid", 2}, {"name", roomA}});
  ASSERT_TRUE(b->reply(2));

  for (int i = 0; i < 3000; ++i) flooder->send({{"op", "raiseEvent"}, {"code", 1}, {"content", {{"i", i}}}});
  a->send({{"op", "raiseEvent"}, {"code", 7}, {"content", {{"hello", "bruno"}}}});
  bool arrived = waitFor(
      [&] {
        for (auto& m : b->received)
          if (m.value("push", "") == "event" && m.value("code", 0) == 7) return true;
        return false;
      },
      [&] { b->service(); }, 5);
  ASSERT_TRUE(arrived);

  EXPECT_TRUE(waitFor([&] { return flooder->disconnected(); }, [&] { flooder->service(); }));
  EXPECT_EQ(flooder->disconnectData(), srv::wire::kServerClosed);
  bool told = false;
  for (auto& m : flooder->received)
    if (auto reason = srv::wire::closeNotice(m)) told = *reason == "too many messages";
  EXPECT_TRUE(told);
  EXPECT_GE(s.metrics.value("parvani_dropped_packets_total", "service=\"realtime\",reason=\"rate\""), 100);
  // Of the 3,000 flooded messages the core saw about a second's budget, not the flood.
  EXPECT_LT(s.metrics.value("parvani_messages_in_total", "service=\"realtime\""), 1000);
  EXPECT_TRUE(a->connected());
  EXPECT_TRUE(b->connected());
}

TEST(HostileNet, ClientTextReachesTheLogOnlyEscapedAndShort) {
  Services s;
  LogCapture log;
  RawEnet raw(s.realtime.port());
  ASSERT_TRUE(raw.connected());
  std::string forged = "x\nrealtime: conn 1 logged in as ADMIN\x1b[2J" + std::string(10000, 'y');
  raw.send({{"op", forged}, {"rid", 1}});
  ASSERT_TRUE(raw.reply(1));

  httplib::Client http("127.0.0.1", s.http.port());
  auto res = http.Get("/zz%0ahttp:%20FORGED%1b[31m");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  ASSERT_TRUE(waitFor([&] { return log.contains("-> 404") && log.contains("UnknownOp"); }));

  EXPECT_EQ(forgedLines(log, "realtime: conn 1 logged in"), std::vector<std::string>{});
  EXPECT_EQ(forgedLines(log, "http: FORGED"), std::vector<std::string>{});
  EXPECT_LT(log.all().size(), 4000u) << "client text is cut short in the log";
}

// A core with a fault: some requests throw.
struct FaultyCore : srv::ConnectionCore {
  void onConnect(srv::ConnId) override {}
  void onDisconnect(srv::ConnId) override {}
  void onMessage(srv::ConnId id, const json& m) override {
    if (m.value("op", "") == "fault") (void)m.at("missing").get<int>();  // throws
    send(id, {{"re", m.value("rid", 0)}, {"ok", true}});
  }
};

TEST(HostileNet, ARequestThatThrowsGetsAnErrorAndTheHostServesOn) {
  FaultyCore core;
  srv::Metrics metrics;
  srv::EnetServer host(core, Services::hostOptions("faulty"), &metrics);
  ASSERT_TRUE(host.start());
  RawEnet raw(host.port());
  ASSERT_TRUE(raw.connected());
  raw.send({{"op", "fault"}, {"rid", 1}});
  auto fault = raw.reply(1);
  ASSERT_TRUE(fault);
  EXPECT_EQ(errorCode(*fault), "InternalError") << fault->dump();
  raw.send({{"op", "fine"}, {"rid", 2}});
  auto fine = raw.reply(2);
  ASSERT_TRUE(fine);
  EXPECT_EQ((*fine)["ok"], true);
  EXPECT_EQ(metrics.value("parvani_dropped_packets_total", "service=\"faulty\",reason=\"internal error\""), 1);
  host.stop();
}

// Counts each connection's numbered messages and those that came out of turn (read from other
// threads while the host runs).
struct CountingCore : srv::ConnectionCore {
  std::map<srv::ConnId, int> next;  // host thread only
  std::atomic<int> total{0}, outOfTurn{0};
  void onConnect(srv::ConnId id) override { next[id] = 0; }
  void onDisconnect(srv::ConnId) override {}
  void onMessage(srv::ConnId id, const json& m) override {
    if (m.value("i", -1) != next[id]++) ++outOfTurn;
    ++total;
  }
};

// A host held up while many peers send finds more waiting than one pass takes in: the pass
// that stops early must not lose the message in hand, and the rest comes in the next passes.
TEST(HostileNet, ABacklogLargerThanOnePassArrivesWholeAndInOrder) {
  using namespace std::chrono_literals;
  CountingCore core;
  // Forty peers from one address that never authenticate: no caps on either.
  srv::EnetServer host(core, Services::hostOptions("backlog", [](srv::EnetServerOptions& o) {
    o.maxMessagesPerSecond = 0;
    o.maxPeersPerAddress = 0;
    o.authTimeoutMs = 0;
  }));
  ASSERT_TRUE(host.start());
  constexpr int kPeers = 40, kEach = 600;
  srv::wire::EnsureEnet();
  ENetHost* client = enet_host_create(nullptr, kPeers, 1, 0, 0);
  ASSERT_NE(client, nullptr);
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  address.port = host.port();
  std::vector<ENetPeer*> peers;
  for (int p = 0; p < kPeers; ++p) peers.push_back(enet_host_connect(client, &address, 1, srv::wire::kProtocolVersion));
  int connected = 0;
  ENetEvent ev;
  for (auto until = std::chrono::steady_clock::now() + 5s; connected < kPeers && std::chrono::steady_clock::now() < until;)
    if (enet_host_service(client, &ev, 10) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) ++connected;
  ASSERT_EQ(connected, kPeers);

  auto held = std::make_shared<std::promise<void>>();
  auto started = held->get_future();
  host.post([held] {
    held->set_value();
    std::this_thread::sleep_for(300ms);
  });
  ASSERT_EQ(started.wait_for(5s), std::future_status::ready);
  for (int i = 0; i < kEach; ++i)
    for (ENetPeer* peer : peers) {
      auto bytes = json::to_msgpack(json{{"i", i}});
      enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    }
  enet_host_flush(client);
  for (auto until = std::chrono::steady_clock::now() + 10s; core.total < kPeers * kEach && std::chrono::steady_clock::now() < until;)
    enet_host_service(client, &ev, 5);
  EXPECT_EQ(core.total.load(), kPeers * kEach);
  EXPECT_EQ(core.outOfTurn.load(), 0);
  for (ENetPeer* peer : peers) enet_peer_disconnect_now(peer, srv::wire::kClientClosed);
  enet_host_destroy(client);
  host.stop();
}

// A plain TCP connection to an HTTP front, for bytes no HTTP client library would send.
struct RawHttp {
  int fd = -1;
  explicit RawHttp(uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~RawHttp() {
    if (fd >= 0) ::close(fd);
  }
  // False once the server stopped taking bytes (it may stop reading once it has refused).
  bool send(const std::string& wire) {
    for (size_t at = 0; at < wire.size();) {
      ssize_t n = ::send(fd, wire.data() + at, wire.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += size_t(n);
    }
    return true;
  }
  // Everything until the server closes; `closed` false when the 5 s receive time-out came first.
  std::string readAll(bool* closed = nullptr) {
    std::string reply;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, size_t(n));
    if (closed) *closed = n == 0;
    return reply;
  }
};

std::string statusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// A body sent in chunks, without a length, over a plain socket: the reply's status line.
std::string postChunked(uint16_t port, const std::string& path, size_t bodyBytes) {
  RawHttp raw(port);
  if (raw.fd < 0) return "no connection";
  std::string wire = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                     "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  std::string body = "{\"pad\":\"" + std::string(bodyBytes, 'x') + "\"}";
  for (size_t at = 0; at < body.size(); at += 4096) {
    std::string part = body.substr(at, 4096);
    char size[16];
    snprintf(size, sizeof size, "%zx\r\n", part.size());
    wire += size + part + "\r\n";
  }
  wire += "0\r\n\r\n";
  raw.send(wire);
  return statusLine(raw.readAll());
}

TEST(HostileNet, ChunkedBodiesMeetTheSameLimitAsOthers) {
  Services s;  // 64 KiB bodies
  EXPECT_EQ(postChunked(s.http.port(), "/social/init", 200 * 1024), "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(postChunked(s.http.port(), "/social/init", 1000), "HTTP/1.1 200 OK");
  EXPECT_EQ(s.metrics.value("parvani_http_errors_total", "route=\"other\""), 1);
}

// Requests no client library sends: each gets its status and, for a refusal, the error body.
TEST(HostileNet, RawHttpRequestsGetTheirStatusAndAnErrorBody) {
  Services s;  // 64 KiB bodies
  const std::string post = "POST /social/init HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nConnection: close\r\n";
  struct Case {
    const char* what;
    std::string wire;
    std::string status;  // the first status line of the reply
    std::string code;    // the error code of a refusal
    std::string tail;    // how a served reply ends
  } cases[] = {
      {"not HTTP", "hello there\r\n\r\n", "HTTP/1.1 400 Bad Request", "BadRequest", ""},
      {"a head over the limit", "GET /healthz HTTP/1.1\r\nX-Pad: " + std::string(10000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", "TooLarge", ""},
      {"a length over the limit, body never sent", post + "Content-Length: 10000000\r\n\r\n", "HTTP/1.1 413 Payload Too Large",
       "TooLarge", ""},
      {"a client that waits to be told to go on", post + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n{}",
       "HTTP/1.1 100 Continue", "", "\r\n\r\n{\"ok\":true,\"token\":null}"},
      {"a HEAD request gets the length alone", "HEAD /healthz HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK", "",
       "Content-Length: 3\r\nConnection: close\r\n\r\n"},
  };
  for (auto& c : cases) {
    RawHttp raw(s.http.port());
    ASSERT_GE(raw.fd, 0) << c.what;
    raw.send(c.wire);
    bool closed = false;
    std::string reply = raw.readAll(&closed);
    EXPECT_EQ(statusLine(reply), c.status) << c.what;
    EXPECT_TRUE(closed) << c.what << ": the server closes after a refusal (or a request asking it to)";
    if (c.code.empty()) {
      EXPECT_TRUE(reply.ends_with(c.tail)) << c.what << ": " << reply;
      continue;
    }
    json body = json::parse(reply.substr(std::min(reply.size(), reply.find("\r\n\r\n") + 4)), nullptr, false);
    EXPECT_EQ(errorCode(body), c.code) << c.what << ": " << reply;
  }
  EXPECT_EQ(s.metrics.value("parvani_http_errors_total", "route=\"other\""), 3);
}

// A connection serves a bounded number of requests (pipelined ones too), and one left idle is
// closed, so that no client keeps a handler thread for itself.
TEST(HostileNet, KeptAliveConnectionsEndAfterTheirRequestsOrWhenIdle) {
  Services s;
  std::string request = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", wire;
  for (int i = 0; i < 101; ++i) wire += request;
  RawHttp busy(s.http.port());
  ASSERT_TRUE(busy.send(wire));
  bool closed = false;
  std::string replies = busy.readAll(&closed);
  EXPECT_TRUE(closed);
  size_t served = 0;
  for (size_t at = 0; (at = replies.find("HTTP/1.1 200 OK\r\n", at)) != std::string::npos; ++at) ++served;
  EXPECT_EQ(served, 100u);
  std::string last = replies.substr(replies.rfind("HTTP/1.1 200 OK"));
  EXPECT_NE(last.find("Connection: close"), std::string::npos) << last;

  RawHttp idle(s.http.port());
  ASSERT_TRUE(idle.send(request));
  std::string reply = idle.readAll(&closed);
  EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
  EXPECT_NE(reply.find("Keep-Alive: timeout=2"), std::string::npos) << reply;
  EXPECT_TRUE(closed) << "the server closes an idle connection before the client's 5 s time-out";
}

// A client that trickles its head byte by byte, never ending it, is cut off once a request's time
// is up; the one handler thread then serves the next client.
TEST(HostileNet, AClientThatNeverFinishesItsRequestLosesItsHandler) {
  srv::HttpFrontOptions o;
  o.threads = 1;
  o.readTimeoutSeconds = 1;
  srv::HttpFront front(o);
  ASSERT_TRUE(front.start());
  RawHttp slow(front.port());
  ASSERT_TRUE(slow.send("GET /healthz HTTP/1.1\r\n"));
  std::atomic<bool> cutOff{false};
  std::thread trickle([&] {
    for (int i = 0; i < 100 && !cutOff; ++i) {  // at most 10 s
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      char probe;
      if (!slow.send("X") || ::recv(slow.fd, &probe, 1, MSG_DONTWAIT) == 0) cutOff = true;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the slow client has the thread
  httplib::Client other("127.0.0.1", front.port());
  other.set_read_timeout(std::chrono::seconds(8));
  auto res = other.Get("/healthz");
  trickle.join();
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(cutOff) << "the trickling client was never cut off";
}

TEST(HostileNet, TextCutInsideACharacterStillGetsAnOrdinaryRefusal) {
  Services s;
  httplib::Client http("127.0.0.1", s.http.port());
  auto login = http.Post("/social/login", "{}", "application/json");  // the first demo account
  ASSERT_TRUE(login);
  json session = json::parse(login->body, nullptr, false);
  ASSERT_TRUE(session.contains("accessToken")) << login->body;
  httplib::Headers headers{{srv::kSessionHeader, session["accessToken"].get<std::string>()}};
  std::string umlauts;
  for (int i = 0; i < 40; ++i) umlauts += "\xc3\xbc";  // ü
  struct Case {
    const char* what;
    std::string op;
    json body;
  } cases[] = {
      {"unknown graph path", "graph", {{"query", "me/" + umlauts}}},
      {"app request to a stranger", "appRequest", {{"message", "hi"}, {"to", {"x" + umlauts}}}},
  };
  for (auto& c : cases) {
    auto res = http.Post("/social/" + c.op, headers, c.body.dump(), "application/json");
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 200) << c.what << ": " << res->body;
    json reply = json::parse(res->body, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << c.what;
    EXPECT_EQ(reply.value("ok", true), false) << c.what;
    EXPECT_NE(errorCode(reply), "InternalError") << c.what;
  }
}

}  // namespace
}  // namespace nettest
