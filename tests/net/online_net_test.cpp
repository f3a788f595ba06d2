// The whole server (in-process, or the built parvani-server) on loopback, driven through the
// client adapters over HTTP and ENet: login, service tokens, rooms, pictures, refusals of the
// HTTP front, and a restart on the same database.
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>

#include "net_fixture.h"
#include "platform/backend/backend_client.h"
#include "platform/chat/chat_client.h"
#include "platform/engine/memory_store.h"
#include "platform/realtime/realtime_client.h"
#include "platform/social/social_client.h"
#include "server/net/server.h"

namespace nettest {
namespace {

namespace fs = std::filesystem;

// The process id keeps test programs that run at the same time apart, and the counter keeps the
// names within one program apart. It only builds a path; no file is created here.
std::string tempPath(const std::string& what) {
  static std::atomic<int> n{0};
  return (fs::temp_directory_path() / ("parvani_net_" + std::to_string(::getpid()) + "_" + std::to_string(n++) + "_" + what))
      .string();
}

// Gives a database path and removes the file with its "-wal" and "-shm" siblings, which SQLite
// keeps beside a database in write-ahead mode. Removing a file that is not there is no error, so
// it does not matter which of the three exist at the end.
struct TempDb {
  std::string path = tempPath("db.sqlite");
  ~TempDb() {
    for (const char* ext : {"", "-wal", "-shm"}) fs::remove(path + ext);
  }
};

// Port 0 lets the system pick a free port, so tests must read the real ones back from the server
// once it has started. The peer timeout of 1000 ms lets a vanished client be noticed well within
// the 10 s that waitFor allows by default.
srv::ServerConfig loopbackConfig(const std::string& db) {
  srv::ServerConfig c;
  c.realtimePort = c.chatPort = c.httpPort = 0;
  c.database = db;
  c.tokenSecret = kSecret;
  c.peerTimeoutMs = int(kPeerTimeoutMs);
  c.httpThreads = 4;
  return c;
}

// One player's device with every online client over the network.
struct Phone {
  // Declared before the clients, which are built with it, so it is destroyed after them.
  eng::Device device;
  std::unique_ptr<plat::BackendClient> backend;
  std::unique_ptr<plat::RealtimeClient> realtime;
  std::unique_ptr<plat::ChatClient> chat;
  std::unique_ptr<plat::SocialClient> social;

  // Reads the ports from the server, so the server must have been started. Backend and social
  // requests share one HTTP address and differ in the service name; pictures go over a fetch link
  // of their own.
  Phone(srv::ParvaniServer& server, const std::string& name) : device(eng::DeviceOptions{name, 1, nullptr}) {
    std::string base = "http://127.0.0.1:" + std::to_string(server.httpPort());
    backend = std::make_unique<plat::BackendClient>(device, std::make_unique<net::HttpRequestLink>(base, "backend"));
    backend->SetTitleId(server.config().backendTitle);
    realtime = std::make_unique<plat::RealtimeClient>(
        device, std::make_unique<net::EnetMessageLink>("127.0.0.1", server.realtimePort()));
    chat = std::make_unique<plat::ChatClient>(device, std::make_unique<net::EnetMessageLink>("127.0.0.1", server.chatPort()));
    social = std::make_unique<plat::SocialClient>(device, std::make_unique<net::HttpRequestLink>(base, "social"),
                                                  std::make_unique<net::HttpFetchLink>(base));
  }
  void frame() { device.Frame(0.005f); }
  // Steps the device until a callback fills `slot` or `error`, and gives an empty optional on an
  // error or after 10 s. `error` must be empty on entry, or the wait ends at once.
  template <class T>
  std::optional<T> await(std::optional<T>& slot, std::string& error) {
    waitFor([&] { return slot.has_value() || !error.empty(); }, [&] { frame(); });
    return slot;
  }

  // A first login with a custom id creates the account and later ones find it again, which the
  // restart test relies on. `errorOut` is left empty on success and also when no answer came in
  // time.
  std::optional<svc::LoginResult> login(const std::string& customId, std::string* errorOut = nullptr) {
    std::optional<svc::LoginResult> out;
    std::string error;
    // An error without a name is stored as "?", because await takes an empty string to mean that
    // nothing has arrived yet and would go on until its deadline.
    backend->LoginWithCustomID({"", customId, true}, [&](const svc::LoginResult& r) { out = r; },
                               [&](const svc::BackendError& e) { error = e.errorName.empty() ? "?" : e.errorName; });
    await(out, error);
    if (errorOut) *errorOut = error;
    return out;
  }
  // Asks for a token for one app, after a login. A failure gives "", which then shows up as a
  // refused connection in the caller.
  std::string serviceToken(const std::string& app) {
    std::optional<svc::ServiceTokenResult> out;
    std::string error;
    backend->GetServiceToken({app}, [&](const svc::ServiceTokenResult& r) { out = r; },
                             [&](const svc::BackendError& e) { error = e.errorName; });
    await(out, error);
    return out ? out->Token : "";
  }
  // Returns false both for an error and for no answer in time. Data is public unless the caller
  // says otherwise, so that other players can read it.
  bool write(std::map<std::string, std::string> data, svc::UserDataPermission p = svc::UserDataPermission::Public) {
    std::optional<bool> out;
    std::string error;
    backend->UpdateUserData({std::move(data), p}, [&](const svc::UpdateUserDataResult&) { out = true; },
                            [&](const svc::BackendError& e) { error = e.errorName; });
    await(out, error);
    return out.value_or(false);
  }
  // An empty account means the player's own data. A failed read gives an empty map, just like an
  // account without data, so callers check for expected values.
  svc::UserDataMap read(const std::string& account = {}) {
    std::optional<svc::UserDataMap> out;
    std::string error;
    backend->GetUserData({account, std::nullopt}, [&](const svc::GetUserDataResult& r) { out = r.Data; },
                         [&](const svc::BackendError& e) { error = e.errorName; });
    await(out, error);
    return out.value_or(svc::UserDataMap{});
  }
  // The account goes in twice, as the user id and as the "username" parameter, beside the token. A
  // refusal is not reported separately: the state does not reach ConnectedToMaster and the result
  // is false after 10 s.
  bool connectRealtime(const std::string& account, const std::string& token, const std::string& app) {
    svc::RealtimeAuthValues auth;
    auth.userId = account;
    auth.AddAuthParameter("username", account);
    auth.AddAuthParameter("Token", token);
    realtime->SetAuthValues(auth);
    realtime->Connect({app, "1.0"});
    return waitFor([&] { return realtime->State() == svc::RealtimeState::ConnectedToMaster; }, [&] { frame(); });
  }
};

// A missing key and an empty value both give "", so a check that a key is absent has to use
// count() on the map.
std::string valueOf(const svc::UserDataMap& data, const std::string& key) {
  auto it = data.find(key);
  return it == data.end() ? "" : it->second.Value;
}

TEST(OnlineNet, LoginTokenRoomAndChatAcrossTheNetwork) {
  TempDb db;
  srv::ParvaniServer server(loopbackConfig(db.path));
  ASSERT_TRUE(server.start());
  Phone anna(server, "anna"), bruno(server, "bruno");
  auto a = anna.login("device-anna");
  auto b = bruno.login("device-bruno");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->NewlyCreated);
  ASSERT_TRUE(anna.write({{"Motto", "5000"}}));
  EXPECT_EQ(valueOf(bruno.read(a->AccountId), "Motto"), "5000") << "public data is readable by others";

  const auto& cfg = server.config();
  ASSERT_TRUE(anna.connectRealtime(a->AccountId, anna.serviceToken(cfg.realtimeAppId), cfg.realtimeAppId));
  ASSERT_TRUE(bruno.connectRealtime(b->AccountId, bruno.serviceToken(cfg.realtimeAppId), cfg.realtimeAppId));
  svc::RoomOptions o;
  o.maxPlayers = 2;
  anna.realtime->CreateRoom("table-1", o);
  auto both = [&] {
    anna.frame();
    bruno.frame();
  };
  ASSERT_TRUE(waitFor([&] { return anna.realtime->InRoom(); }, both));
  bruno.realtime->JoinRoom("table-1");
  ASSERT_TRUE(waitFor([&] { return bruno.realtime->InRoom() && anna.realtime->CurrentRoom()->playerCount() == 2; }, both));

  // A realtime token is not a chat token.
  bool refused = false, connected = false;
  svc::ChatListener l;
  l.OnDisconnected = [&](const std::string&) { refused = true; };
  l.OnConnected = [&] { connected = true; };
  anna.chat->SetListener(l);
  anna.chat->Connect(cfg.chatAppId, "1.0", {a->AccountId, {{"username", a->AccountId}, {"Token", anna.serviceToken(cfg.realtimeAppId)}}});
  ASSERT_TRUE(waitFor([&] { return refused; }, both));
  anna.chat->Connect(cfg.chatAppId, "1.0", {a->AccountId, {{"username", a->AccountId}, {"Token", anna.serviceToken(cfg.chatAppId)}}});
  ASSERT_TRUE(waitFor([&] { return connected; }, both));

  // What an operator sees.
  ASSERT_TRUE(waitFor([&] { return server.metrics().value("parvani_room_members") == 2; }, both));
  httplib::Client http("127.0.0.1", server.httpPort());
  auto m = http.Get("/metrics");
  ASSERT_TRUE(m);
  for (const char* series : {"parvani_connected_peers{service=\"realtime\"} 2", "parvani_connected_peers{service=\"chat\"} 1",
                             "parvani_rooms 1", "parvani_room_members 2", "parvani_logins_total{service=\"backend\"} 2",
                             "parvani_logins_total{service=\"realtime\"} 2",
                             "parvani_http_requests_total{route=\"/backend/loginWithCustomId\"} 2",
                             "parvani_http_request_seconds_bucket{service=\"backend\",le=\"+Inf\"}"})
    EXPECT_NE(m->body.find(series), std::string::npos) << series << "\n" << m->body;
  bruno.realtime->LeaveRoom();
  EXPECT_TRUE(waitFor([&] { return server.metrics().value("parvani_room_members") == 1; }, both));
  anna.realtime.reset();  // gone without leaving first
  EXPECT_TRUE(waitFor([&] { return server.metrics().value("parvani_room_members") == 0; }, both));
  EXPECT_TRUE(waitFor([&] { return server.metrics().value("parvani_rooms") == 0; }, both));
  auto h = http.Get("/healthz");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->status, 200);
}

// Chains the social calls: login gives the access token, the graph query gives the picture
// address, and the address gives the image. The same access token then opens a backend account.
TEST(OnlineNet, SocialLoginPicturesAndBackendAccountOverHttp) {
  TempDb db;
  srv::ParvaniServer server(loopbackConfig(db.path));
  ASSERT_TRUE(server.start());
  Phone p(server, "phone");
  bool init = false;
  p.social->Init([&] { init = true; });
  ASSERT_TRUE(waitFor([&] { return init; }, [&] { p.frame(); }));
  std::optional<svc::SocialLoginResult> login;
  p.social->LogInWithReadPermissions({"public_profile"}, [&](const svc::SocialLoginResult& r) { login = r; });
  ASSERT_TRUE(waitFor([&] { return login.has_value(); }, [&] { p.frame(); }));
  ASSERT_TRUE(login->error.empty()) << login->error;
  ASSERT_TRUE(login->accessToken);

  std::optional<svc::GraphResult> graph;
  // The size asked for here has to survive the picture address, the download and the decoding, and
  // is checked on the finished image below.
  p.social->GraphQuery("/me?fields=name,picture.width(64).height(64)", [&](const svc::GraphResult& r) { graph = r; });
  ASSERT_TRUE(waitFor([&] { return graph.has_value(); }, [&] { p.frame(); }));
  ASSERT_TRUE(graph->error.empty()) << graph->error;
  std::string url = graph->resultDictionary["picture"]["data"].value("url", "");
  ASSERT_FALSE(url.empty()) << graph->rawResult;

  // The optional tells that the callback ran, the string whether it failed, and the pointer
  // whether there is an image. A null picture without an error is therefore caught too.
  std::optional<std::pair<eng::PicturePtr, std::string>> pic;
  p.social->DownloadPicture(url, [&](eng::PicturePtr picture, const std::string& e) { pic.emplace(picture, e); });
  ASSERT_TRUE(waitFor([&] { return pic.has_value(); }, [&] { p.frame(); }));
  ASSERT_TRUE(pic->second.empty()) << pic->second;
  ASSERT_TRUE(pic->first);
  EXPECT_EQ(pic->first->width, 64);
  EXPECT_EQ(pic->first->height, 64);

  // The backend checks the access token with the social network behind the same server.
  std::optional<svc::LoginResult> account;
  std::string error;
  p.backend->LoginWithSocial({"", login->accessToken->tokenString, true}, [&](const svc::LoginResult& r) { account = r; },
                             [&](const svc::BackendError& e) { error = e.errorName; });
  ASSERT_TRUE(p.await(account, error)) << error;
  EXPECT_TRUE(account->NewlyCreated);
}

TEST(OnlineNet, RestartOnTheSameDatabaseKeepsAccountsDataAndFriends) {
  TempDb db;
  std::string annaId, brunoId;
  {
    srv::ParvaniServer server(loopbackConfig(db.path));
    ASSERT_TRUE(server.start());
    Phone anna(server, "anna"), bruno(server, "bruno");
    auto a = anna.login("device-anna");
    auto b = bruno.login("device-bruno");
    ASSERT_TRUE(a && b);
    annaId = a->AccountId;
    brunoId = b->AccountId;
    ASSERT_TRUE(anna.write({{"Motto", "4200"}, {"Settings", "900"}}));
    ASSERT_TRUE(anna.write({{"Secret", "x"}}, svc::UserDataPermission::Private));
    std::optional<bool> added, named;
    std::string error;
    anna.backend->AddFriend({brunoId}, [&](const svc::AddFriendResult& r) { added = r.Created; },
                            [&](const svc::BackendError& e) { error = e.errorName; });
    ASSERT_TRUE(anna.await(added, error)) << error;
    anna.backend->UpdateDisplayName({"Anna"}, [&](const svc::DisplayNameResult&) { named = true; },
                                    [&](const svc::BackendError& e) { error = e.errorName; });
    ASSERT_TRUE(anna.await(named, error)) << error;
    server.stop();
  }
  srv::ParvaniServer server(loopbackConfig(db.path));
  ASSERT_TRUE(server.start());
  Phone anna(server, "anna"), bruno(server, "bruno");
  auto a = anna.login("device-anna");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->AccountId, annaId);
  EXPECT_FALSE(a->NewlyCreated);
  auto mine = anna.read();
  EXPECT_EQ(valueOf(mine, "Motto"), "4200");
  EXPECT_EQ(valueOf(mine, "Settings"), "900");
  EXPECT_EQ(valueOf(mine, "Secret"), "x");
  std::optional<std::vector<svc::FriendInfo>> friends;
  std::string error;
  anna.backend->GetFriendsList({false}, [&](const svc::GetFriendsListResult& r) { friends = r.Friends; },
                               [&](const svc::BackendError& e) { error = e.errorName; });
  ASSERT_TRUE(anna.await(friends, error)) << error;
  ASSERT_EQ(friends->size(), 1u);
  EXPECT_EQ((*friends)[0].FriendAccountId, brunoId);
  auto b = bruno.login("device-bruno");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->AccountId, brunoId);
  auto seen = bruno.read(annaId);
  EXPECT_EQ(valueOf(seen, "Motto"), "4200");
  EXPECT_EQ(seen.count("Secret"), 0u) << "private data stays private after a restart too";
}

// --- the HTTP front end's own refusals

struct FrontFixture : ::testing::Test {
  // Declared before `http`, so the services are listening and their port is known when the
  // constructor builds the client. GoogleTest makes a new fixture for each test, so the error
  // counters compared below start at zero.
  Services s;
  httplib::Client http{"127.0.0.1", 0};
  FrontFixture() : http("127.0.0.1", s.http.port()) {}
};

TEST_F(FrontFixture, RefusalsCarryAnErrorBodyAndServingGoesOn) {
  struct Case {
    const char* what;
    std::string method, path, body;
    int status;
    std::string code;
  } cases[] = {
      {"not JSON", "POST", "/social/init", "{not json", 400, "BadRequest"},
      {"JSON but not an object", "POST", "/social/init", "[1,2]", 400, "BadRequest"},
      {"empty body", "POST", "/social/init", "", 400, "BadRequest"},
      {"body over the limit", "POST", "/social/init", "{\"pad\":\"" + std::string(70 * 1024, 'x') + "\"}", 413, "TooLarge"},
      {"unknown service", "POST", "/bank/withdraw", "{}", 404, "NotFound"},
      {"unknown picture", "GET", "/pictures/nobody.png", "", 404, "NotFound"},
      {"no such path", "GET", "/etc/passwd", "", 404, "NotFound"},
      {"operation the core does not know", "POST", "/social/teleport", "{}", 200, ""},
  };
  for (auto& c : cases) {
    auto res = c.method == "GET" ? http.Get(c.path) : http.Post(c.path, c.body, "application/json");
    ASSERT_TRUE(res) << c.what << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status) << c.what;
    json body = json::parse(res->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << c.what << ": " << res->body;
    EXPECT_EQ(body.value("ok", true), false) << c.what;
    if (!c.code.empty()) {
      EXPECT_EQ(errorCode(body), c.code) << c.what;
    }
  }
  auto good = http.Post("/social/init", "{}", "application/json");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, 200);
  EXPECT_EQ(json::parse(good->body, nullptr, false).value("ok", false), true) << good->body;
  // Ops that never succeeded share one label; refusals outside any service count as "other".
  EXPECT_EQ(s.metrics.value("parvani_http_errors_total", "route=\"/social/other\""), 4) << s.metrics.prometheus();
  EXPECT_EQ(s.metrics.value("parvani_http_errors_total", "route=\"other\""), 3) << s.metrics.prometheus();
  EXPECT_EQ(s.metrics.value("parvani_http_errors_total", "route=\"/pictures\""), 1) << s.metrics.prometheus();
}

TEST_F(FrontFixture, LinksReportTransportFailuresAsErrors) {
  // A front is started and destroyed just to learn a port that was bound and is now released, so a
  // connection to it finds nobody listening.
  uint16_t deadPort;
  {
    srv::HttpFront probe({});
    ASSERT_TRUE(probe.start());
    deadPort = probe.port();
  }
  std::string dead = "http://127.0.0.1:" + std::to_string(deadPort);
  // An empty `code` asks only that the error is not ConnectionError: the server was reached and
  // its own refusal came through. The name "../metrics" must be turned down as an operation, not
  // followed as a path.
  struct Case {
    const char* what;
    std::string base, op;
    std::string code;
  } cases[] = {
      {"nobody listening", dead, "init", "ConnectionError"},
      {"a refusal of the service is passed on", s.httpBase(), "teleport", ""},
      {"an op name that is not one", s.httpBase(), "../metrics", "UnknownOperation"},
  };
  for (auto& c : cases) {
    net::HttpRequestLink link(c.base, "social");
    std::optional<json> reply;
    link.request(c.op, json::object(), "", [&](json r) { reply = std::move(r); });
    // The link has to be polled for the reply to come; a request alone does not finish the
    // exchange.
    ASSERT_TRUE(waitFor([&] { return reply.has_value(); }, [&] { link.poll(); })) << c.what;
    EXPECT_EQ(reply->value("ok", true), false) << c.what;
    if (c.code.empty()) {
      EXPECT_NE(errorCode(*reply), "ConnectionError") << c.what << ": " << reply->dump();
    } else {
      EXPECT_EQ(errorCode(*reply), c.code) << c.what << ": " << reply->dump();
    }
  }
  net::HttpFetchLink fetch(dead);
  std::optional<std::string> error;
  fetch.fetch("/pictures/100001.png", [&](std::vector<uint8_t> bytes, std::string e) { error = e; });
  ASSERT_TRUE(waitFor([&] { return error.has_value(); }, [&] { fetch.poll(); }));
  EXPECT_FALSE(error->empty());
}

// Queues 20 requests without waiting in between. Odd ones succeed and even ones are refused, so a
// refusal may not overtake a success or the other way round. `i` is captured by value, so each
// callback records the number of its own request.
TEST_F(FrontFixture, RepliesComeBackInTheOrderAsked) {
  net::HttpRequestLink link(s.httpBase(), "social");
  std::vector<int> order;
  for (int i = 0; i < 20; ++i)
    link.request(i % 2 ? "init" : "teleport", json::object(), "", [&order, i](json) { order.push_back(i); });
  ASSERT_TRUE(waitFor([&] { return order.size() == 20; }, [&] { link.poll(); }));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

// A core that is not thread-safe: it notices when two requests are inside at once.
struct FragileCore : srv::RequestCore {
  // Atomic because up to eight handler threads update them at once in the control run.
  std::atomic<int> inside{0}, overlaps{0}, calls{0};
  // For the control run: stay inside until another request joins (bounded), so that a front
  // that does run handlers at once is seen doing so even on a busy machine.
  bool waitForCompany = false;
  // fetch_add returns the count before the call: the first request sees 0, and one that enters
  // while it is still inside sees 1 and records an overlap. The 2 ms sleep of the normal run keeps
  // a request inside long enough for a second one to be noticed.
  json handle(const std::string&, const json&, const std::string&) override {
    if (inside.fetch_add(1) > 0) ++overlaps;
    if (waitForCompany) {
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      // Once an overlap has been recorded the wait ends at once for later requests too, so the 500
      // ms is spent only until the first meeting.
      while (inside.load() < 2 && overlaps.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    --inside;
    ++calls;
    return {{"ok", true}};
  }
};

// Runs the same load twice. With false the front must let requests in one by one; with true it may
// run them together, which proves that the core would notice an overlap if there were one.
TEST(HttpFront, CoresThatAreNotThreadSafeAreCalledOneAtATime) {
  for (bool threadSafe : {false, true}) {
    FragileCore core;
    core.waitForCompany = threadSafe;
    srv::HttpFrontOptions o;
    // As many handler threads as links, so a shortage of threads is not what keeps the requests
    // apart.
    o.threads = 8;
    srv::HttpFront front(o);
    front.addCore("fragile", core, threadSafe);
    ASSERT_TRUE(front.start());
    std::string base = "http://127.0.0.1:" + std::to_string(front.port());
    std::vector<std::unique_ptr<net::HttpRequestLink>> links;
    int replies = 0;
    for (int i = 0; i < 8; ++i) {
      links.push_back(std::make_unique<net::HttpRequestLink>(base, "fragile"));
      // 8 links with 10 requests each make the 80 replies awaited below.
      for (int k = 0; k < 10; ++k) links.back()->request("poke", json::object(), "", [&](json) { ++replies; });
    }
    ASSERT_TRUE(waitFor([&] { return replies == 80; }, [&] {
      for (auto& l : links) l->poll();
    }));
    if (threadSafe)
      EXPECT_GT(core.overlaps, 0) << "the check itself sees concurrent calls when they happen";
    else
      EXPECT_EQ(core.overlaps, 0);
  }
}

// Several realtime hosts: GET /services gives clients their ports in turn and lists them all.
// A UDP port that was free a moment ago.
uint16_t freeUdpPort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  // The port in `a` is zero, so bind picks a free one and getsockname reads it back in network
  // byte order. The result stays 0 if either call fails.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

TEST(OnlineNet, ServicesSpreadClientsOverTheRealtimeHosts) {
  TempDb db;
  auto config = loopbackConfig(db.path);
  uint16_t first = freeUdpPort(), second = freeUdpPort();
  ASSERT_NE(first, 0);
  config.realtimePort = first;
  // One main port plus two extra entries make three hosts. The space after the comma must be
  // accepted, and the 0 asks for a port chosen by the system, so only the first two can be
  // compared with known numbers.
  config.realtimeExtraPorts = std::to_string(second) + ", 0";
  srv::ParvaniServer server(config);
  ASSERT_TRUE(server.start());
  auto ports = server.realtimePorts();
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0], first) << "the hosts listen where the settings say";
  EXPECT_EQ(ports[1], second);
  // Three requests must yield three different ports: if one were handed out twice, the set would
  // hold fewer than the server's list and the last check would fail.
  std::set<uint16_t> given;
  httplib::Client c("127.0.0.1", server.httpPort());
  for (int i = 0; i < 3; ++i) {
    auto r = c.Get("/services");
    ASSERT_TRUE(r);
    json j = json::parse(r->body, nullptr, false);
    ASSERT_TRUE(j.is_object()) << r->body;
    EXPECT_EQ(j.value("realtimePorts", json()), json(ports));
    given.insert(uint16_t(j.value("realtimePort", 0)));
  }
  EXPECT_EQ(given, std::set<uint16_t>(ports.begin(), ports.end())) << "each host was given once";
}

// The library gives every open connection a handler thread; a link that kept its connection
// after its requests would hold the only one for the server's keep-alive time (2 s).
TEST(HttpFront, IdleKeptAliveLinksFreeTheirHandlerThread) {
  FragileCore core;
  srv::HttpFrontOptions o;
  o.threads = 1;
  srv::HttpFront front(o);
  front.addCore("fragile", core, true);
  ASSERT_TRUE(front.start());
  std::string base = "http://127.0.0.1:" + std::to_string(front.port());
  net::HttpLinkOptions keep;
  // The first link should let go of its connection after 100 ms without requests. The 1500 ms
  // limit below lies between that and the 2 s keep-alive time, so it tells which of the two freed
  // the handler.
  keep.idleCloseMs = 100;
  ASSERT_TRUE(keep.keepAlive) << "keep-alive is the default";
  net::HttpRequestLink first(base, "fragile", keep), second(base, "fragile", keep);
  int replies = 0;
  // Adds 1 for a reply with "ok" true and 0 otherwise, so the waits count successful replies only.
  for (int k = 0; k < 3; ++k) first.request("poke", json::object(), "", [&](json r) { replies += r.value("ok", false); });
  ASSERT_TRUE(waitFor([&] { return replies == 3; }, [&] { first.poll(); }));
  auto asked = Clock::now();
  second.request("poke", json::object(), "", [&](json r) { replies += r.value("ok", false); });
  // Polls only the second link, so the first must close its idle connection without being polled.
  ASSERT_TRUE(waitFor([&] { return replies == 4; }, [&] { second.poll(); }));
  EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(1500)) << "the first link still held the handler";
}

// --- the built program

struct ServerProcess {
  // Above zero while there is a child to signal and reap; -1 before the fork and again after
  // stop() has collected it.
  pid_t pid = -1;
  FILE* out = nullptr;
  uint16_t realtime = 0, chat = 0, http = 0;
  std::string output;

  // Starts the program with its output on a pipe and reads until it announces its ports. If it
  // ends before that, the read meets the end of the pipe, the ports stay 0 and `output` holds what
  // it printed.
  explicit ServerProcess(const std::vector<std::string>& args) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return;
    pid = fork();
    if (pid == 0) {
      // Standard output and standard error share the pipe, so `output` holds both the ports line
      // and error messages.
      dup2(pipefd[1], 1);
      dup2(pipefd[1], 2);
      close(pipefd[0]);
      std::vector<char*> argv;
      std::string program = std::string(PARVANI_BINARY_DIR) + "/parvani-server";
      argv.push_back(program.data());
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached only if execv failed. _exit skips the exit handlers inherited from the test
      // program, which must not run a second time in the child.
      _exit(127);
    }
    // The parent must give up its copy of the write end, or reading would not see the end of the
    // pipe after the child exits.
    close(pipefd[1]);
    out = fdopen(pipefd[0], "r");
    // The ports line comes once everything listens.
    char line[1024];
    auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until && fgets(line, sizeof line, out)) {
      output += line;
      unsigned r = 0, c = 0, h = 0;
      if (std::sscanf(line, "parvani-server ports: realtime=%u chat=%u http=%u", &r, &c, &h) == 3) {
        realtime = uint16_t(r), chat = uint16_t(c), http = uint16_t(h);
        break;
      }
    }
  }
  // Sends `sig` and waits for the exit status; -1 when it did not end in time.
  int stop(int sig = SIGTERM) {
    if (pid <= 0) return -1;
    // Signal 0 delivers nothing, so stop(0) just waits for a program that is ending by itself.
    kill(pid, sig);
    int status = 0;
    auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
      // WNOHANG makes waitpid return at once, so the deadline holds. After reaping, `pid` is
      // cleared so that the destructor does not signal a number the system may have given to
      // another process.
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        // Collects what was printed after the ports line. Checks on `output` for shutdown messages
        // are therefore complete only after stop() has succeeded.
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, out)) > 0) output.append(buf, n);
        // A death by signal is reported the way shells do it, for example 128 + 9 = 137 for
        // SIGKILL, so it cannot be mistaken for a clean exit with 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  // Kills and reaps a child that is still running, for instance when an assert left the test
  // early, so that no server outlives it.
  ~ServerProcess() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out) fclose(out);
  }
};

// Gives null when no answer came and a discarded value when the answer is not JSON. Calling
// value() on either throws, which GoogleTest reports as a failure of the test.
json post(uint16_t port, const std::string& path, const json& body) {
  httplib::Client c("127.0.0.1", port);
  auto r = c.Post(path, body.dump(), "application/json");
  return r ? json::parse(r->body, nullptr, false) : json();
}

bool programBuilt() { return fs::exists(std::string(PARVANI_BINARY_DIR) + "/parvani-server"); }

// Runs the program twice on one database, ended by SIGTERM the first time and by SIGINT the
// second. An empty `account` marks the first round, and the second must find the account stored by
// it.
TEST(ServerProgram, ServesStopsOnSignalsAndKeepsItsDatabase) {
  if (!programBuilt()) GTEST_SKIP() << "build parvani-server first";
  TempDb db;
  std::vector<std::string> args = {"--realtime-port", "0", "--chat-port", "0", "--http-port", "0",
                                   "--database", db.path, "--token-secret", kSecret};
  // None of the arguments sets a title, so this id must be the one the program accepts by default.
  json login = {{"titleId", "PRVN1"}, {"customId", "process-device"}, {"createAccount", true}};
  std::string account;
  for (int sig : {SIGTERM, SIGINT}) {
    ServerProcess p(args);
    ASSERT_NE(p.http, 0) << p.output;
    ASSERT_NE(p.realtime, 0);
    json r = post(p.http, "/backend/loginWithCustomId", login);
    ASSERT_EQ(r.value("ok", false), true) << r.dump();
    if (account.empty()) {
      EXPECT_TRUE(r.value("newlyCreated", false));
      account = r.value("playFabId", "");
    } else {
      EXPECT_FALSE(r.value("newlyCreated", true)) << "the second run found the account of the first";
      EXPECT_EQ(r.value("playFabId", ""), account);
    }
    // A realtime client connected while the signal comes is closed cleanly.
    net::EnetMessageLink link("127.0.0.1", p.realtime);
    link.open();
    ASSERT_TRUE(waitFor([&] {
      for (auto& e : link.poll())
        if (e.kind == net::MessageLink::Event::Kind::Opened) return true;
      return false;
    }));
    // The client is still connected and is not polled meanwhile, so the exit must not depend on
    // its cooperation.
    EXPECT_EQ(p.stop(sig), 0) << p.output;
    EXPECT_NE(p.output.find("server: stopped"), std::string::npos) << p.output;
    EXPECT_EQ(p.output.find(kSecret), std::string::npos) << "the secret never reaches the log";
    EXPECT_EQ(p.output.find(r.value("sessionTicket", "no ticket")), std::string::npos) << "nor a session";
    bool closed = false;
    waitFor([&] {
      for (auto& e : link.poll())
        if (e.kind == net::MessageLink::Event::Kind::Closed) closed = true;
      return closed;
    });
    EXPECT_TRUE(closed);
    // Tells a deliberate goodbye by the server from a connection that merely timed out after the
    // process had gone.
    EXPECT_EQ(link.lastCause(), net::CloseCause::ServerClosed);
  }
}

TEST(ServerProgram, RefusesBadSettings) {
  if (!programBuilt()) GTEST_SKIP() << "build parvani-server first";
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"short secret", {"--token-secret", "short"}},
      {"port out of range", {"--http-port", "70000"}},
      {"not a number", {"--max-peers", "many"}},
      {"unknown option", {"--no-such-option", "1"}},
      {"unknown database durability", {"--database-sync", "sometimes"}},
      {"extra realtime port not a number", {"--realtime-extra-ports", "5057,x"}},
      {"a rate that does not read", {"--login-rate", "often"}},
      {"a short secret beyond loopback", {"--bind-address", "0.0.0.0", "--token-secret", "only-twenty-chars-ok"}},
  };
  for (auto& c : cases) {
    ServerProcess p(c.args);
    EXPECT_EQ(p.http, 0) << c.what;
    int rc = p.stop(0);  // already ending by itself
    EXPECT_NE(rc, 0) << c.what << "\n" << p.output;
  }
}

}  // namespace
}  // namespace nettest
