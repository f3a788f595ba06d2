// The realtime room service and the chat service through their client adapters over ENet on
// loopback, and the host's handling of connections and input no client should send.
#include <algorithm>

#include "net_fixture.h"
#include "platform/chat/chat_client.h"
#include "platform/realtime/realtime_client.h"

namespace nettest {
namespace {

// Callbacks become strings in call order, with any detail after a colon, so a test can match a
// whole entry such as "playerLeft:bruno".
struct Recorder : svc::IRealtimeListener {
  std::vector<std::string> calls;
  std::vector<std::pair<int, json>> events;  // sender, content
  // Matches the whole entry, and nothing clears the list: true means it happened at some time
  // since the player was made, not since the last step.
  bool saw(const std::string& c) const { return std::find(calls.begin(), calls.end(), c) != calls.end(); }
  void OnConnectedToMaster() override { calls.push_back("master"); }
  void OnCreatedRoom() override { calls.push_back("created"); }
  void OnJoinedRoom() override { calls.push_back("joined"); }
  void OnJoinRoomFailed(const std::string& code, const std::string&) override { calls.push_back("joinFailed:" + code); }
  void OnPlayerEnteredRoom(const svc::RoomMember& m) override { calls.push_back("entered:" + m.nickname); }
  void OnPlayerLeftRoom(const svc::RoomMember& m) override { calls.push_back("playerLeft:" + m.nickname); }
  void OnMasterClientSwitched(const svc::RoomMember& m) override { calls.push_back("newMaster:" + m.nickname); }
  void OnEvent(uint8_t code, const json& content, int sender) override {
    // Other event codes are ignored, so the sizes tests compare count only their own code 50
    // events.
    if (code == 50) events.emplace_back(sender, content);
  }
  void OnDisconnected(svc::DisconnectCause c) override {
    calls.push_back(std::string("disconnected:") + svc::DisconnectCauseName(c));
  }
};

// Held through a unique_ptr by the fixture, because the client keeps the address of rec as its
// listener. The device is declared before the client so that the client, built on a reference to
// it, is destroyed first.
struct Player {
  std::string user;
  std::unique_ptr<eng::Device> device;
  net::EnetMessageLink* link = nullptr;  // owned by the client
  std::unique_ptr<plat::RealtimeClient> client;
  Recorder rec;
};

class RealtimeNet : public ::testing::Test {
 protected:
  // Declared before players, so the hosts outlive the clients that talk to them.
  Services s;
  // Pointers rather than values: references returned by connect stay valid when the vector grows.
  std::vector<std::unique_ptr<Player>> players;

  // Steps every player by 5 ms. A player whose device a test has moved away is skipped, which is
  // how tests freeze one client while the others run on.
  void frame() {
    for (auto& p : players)
      if (p->device) p->device->Frame(0.005f);
  }
  // Clients only move while their devices are stepped, so the wait runs frame between looks at the
  // predicate. Waiting without it would leave every client where it is.
  bool until(const std::function<bool()>& pred, double seconds = 10) { return waitFor(pred, [&] { frame(); }, seconds); }

  // `port` 0: the fixture's realtime host.
  Player& connect(const std::string& user, const std::string& tok, net::EnetLinkOptions o = {}, uint16_t port = 0) {
    // Returns as soon as the connection is started, whatever becomes of it, so tests can also hand
    // in tokens that will be refused.
    auto p = std::make_unique<Player>();
    p->user = user;
    p->device = std::make_unique<eng::Device>(eng::DeviceOptions{user, uint64_t(players.size() + 1), nullptr});
    auto link = port ? std::make_unique<net::EnetMessageLink>("127.0.0.1", port, o) : s.realtimeLink(o);
    // The raw pointer has to be taken before the link is moved into the client, since the local
    // unique_ptr is empty afterwards.
    p->link = link.get();
    p->client = std::make_unique<plat::RealtimeClient>(*p->device, std::move(link));
    // Listener and credentials are set before Connect, so the recorder is in place for the first
    // callback.
    p->client->AddListener(&p->rec);
    svc::RealtimeAuthValues auth;
    auth.userId = user;
    auth.AddAuthParameter("username", user);
    auth.AddAuthParameter("Token", tok);
    p->client->SetAuthValues(auth);
    p->client->Connect({kRealtimeApp, "1.0"});
    players.push_back(std::move(p));
    return *players.back();
  }
  // The usual way in: a valid token for the realtime service, then a wait until the client is
  // ready to create or join rooms. EXPECT is used because ASSERT only works in functions returning
  // void.
  Player& online(const std::string& user, uint16_t port = 0) {
    Player& p = connect(user, token(user, kRealtimeApp), {}, port);
    EXPECT_TRUE(until([&] { return p.client->State() == svc::RealtimeState::ConnectedToMaster; })) << user;
    return p;
  }
  // Players join one at a time, each waited for, so seniority in the room follows the order of the
  // list. The last wait is on the creator's own view: with two others it must count 3 members
  // before events are raised.
  std::string roomWith(Player& master, std::vector<Player*> others, int maxPlayers = 4) {
    svc::RoomOptions o;
    o.maxPlayers = maxPlayers;
    master.client->CreateRoom("", o);
    EXPECT_TRUE(until([&] { return master.client->InRoom(); }));
    // The name was not chosen here, so it is read back from the joined room for the others to use.
    std::string name = master.client->CurrentRoom()->name;
    for (Player* p : others) {
      p->client->JoinRoom(name);
      EXPECT_TRUE(until([&] { return p->client->InRoom(); })) << p->user;
    }
    EXPECT_TRUE(until([&] { return master.client->CurrentRoom()->playerCount() == int(others.size()) + 1; }));
    return name;
  }
};

// Two members send 150 events each while a third only listens. Chen must get 300, Anna only
// Bruno's 150.
TEST_F(RealtimeNet, EventsOfEverySenderArriveInOrder) {
  Player& a = online("anna");
  Player& b = online("bruno");
  Player& c = online("chen");
  roomWith(a, {&b, &c});
  constexpr int kEvents = 150;
  for (int i = 0; i < kEvents; ++i) {
    a.client->RaiseEvent(50, {{"i", i}, {"from", "anna"}});
    b.client->RaiseEvent(50, {{"i", i}, {"from", "bruno"}});
    // Frames run at i = 0, 10, 20 and so on: the first batch holds one event per sender, the later
    // ones ten.
    if (i % 10 == 0) frame();  // sends go out in batches, as they do from a frame loop
  }
  ASSERT_TRUE(until([&] { return c.rec.events.size() == 2 * kEvents && a.rec.events.size() == kEvents; }))
      << c.rec.events.size() << " " << a.rec.events.size();
  // Per sender, in the order sent, stamped with the sender's member number.
  for (Player* receiver : {&a, &b, &c}) {
    // A sender not seen yet starts at 0, and each event must carry the next index. A lost,
    // repeated or swapped event breaks the match, and an event without an index reads as -1, which
    // never matches.
    std::map<std::string, int> next;
    for (auto& [sender, content] : receiver->rec.events) {
      std::string from = content.value("from", "");
      // Only Anna and Bruno raise events, so whatever is not from Anna must carry Bruno's number.
      int expectedSender = from == "anna" ? a.client->LocalActorNumber() : b.client->LocalActorNumber();
      EXPECT_EQ(sender, expectedSender);
      EXPECT_EQ(content.value("i", -1), next[from]++) << from;
      EXPECT_NE(from, receiver->user) << "a sender never gets its own events";
    }
  }
  // Each of the 300 events goes to the two other members, which makes 600 deliveries, or 4 times
  // 150.
  EXPECT_GE(s.metrics.value("parvani_events_relayed_total"), 4.0 * kEvents);
  EXPECT_EQ(s.metrics.value("parvani_logins_total", "service=\"realtime\""), 3);
}

// One rooms core behind three hosts, each on its own port and thread: members of one room on
// different hosts still get every sender's events in the order sent, and leaves reach them.
TEST_F(RealtimeNet, HostsOfOneCoreShareRoomsAndKeepEachSendersOrder) {
  srv::RoomsCore rooms{TestRoomsConfig()};
  auto hub = std::make_shared<srv::EnetHub>(rooms);
  std::vector<std::unique_ptr<srv::EnetServer>> hosts;
  for (int i = 0; i < 3; ++i) {
    // 200 events at once from each sender: far past the per-connection budget, which is not tried here.
    auto unlimited = [](srv::EnetServerOptions& o) { o.maxMessagesPerSecond = 0; };
    hosts.push_back(std::make_unique<srv::EnetServer>(hub, Services::hostOptions("realtime", unlimited), &s.metrics));
    ASSERT_TRUE(hosts.back()->start());
  }
  Player& a = online("anna", hosts[0]->port());
  Player& b = online("bruno", hosts[1]->port());
  Player& c = online("chen", hosts[2]->port());
  Player& d = online("dara", hosts[0]->port());
  roomWith(a, {&b, &c, &d});
  EXPECT_EQ(hosts[0]->peers(), 2u);
  EXPECT_EQ(hosts[1]->peers(), 1u);
  constexpr int kEvents = 200;
  for (int i = 0; i < kEvents; ++i) {
    for (Player* p : {&a, &b, &c}) p->client->RaiseEvent(50, {{"i", i}, {"from", p->user}});
    if (i % 10 == 0) frame();
  }
  // Every receiver, not only two: on a busy machine the others may still be catching up.
  ASSERT_TRUE(until([&] {
    return d.rec.events.size() == 3 * kEvents && a.rec.events.size() == 2 * kEvents && b.rec.events.size() == 2 * kEvents &&
           c.rec.events.size() == 2 * kEvents;
  })) << d.rec.events.size() << " " << a.rec.events.size() << " " << b.rec.events.size() << " " << c.rec.events.size();
  for (Player* receiver : {&a, &b, &c, &d}) {
    std::map<std::string, int> next;
    for (auto& [sender, content] : receiver->rec.events) {
      std::string from = content.value("from", "");
      EXPECT_EQ(content.value("i", -1), next[from]++) << from << " to " << receiver->user;
    }
    for (auto& [from, n] : next) EXPECT_EQ(n, kEvents) << from << " to " << receiver->user;
  }
  b.client->Disconnect();
  EXPECT_TRUE(until([&] { return a.rec.saw("playerLeft:bruno") && c.rec.saw("playerLeft:bruno"); }));
  for (auto& h : hosts) h->stop();
  EXPECT_EQ(rooms.connectionCount(), 0u) << "stopping the hosts told the core of every connection";
}

// A busy host reads a client's connection and its first message in one pass: the message is
// still heard. The host is held up while the client completes its connection and sends.
TEST_F(RealtimeNet, AMessageRightBehindItsConnectionIsHeard) {
  // ENet has to be initialised before a host is created. This test drives ENet by hand because it
  // needs control over when packets are sent and read.
  srv::wire::EnsureEnet();
  ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
  ASSERT_NE(host, nullptr);
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  address.port = s.realtime.port();
  // The last argument travels with the connection request and carries the protocol version, which
  // the host checks.
  ENetPeer* peer = enet_host_connect(host, &address, 1, srv::wire::kProtocolVersion);
  // Connecting only queues the request. Flushing sends it without reading anything, so the host's
  // answer stays unread and the connection half made.
  enet_host_flush(host);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the host answers the request
  // A promise cannot be copied, so it is shared: the posted task can then be copied and keeps it
  // alive.
  auto busy = std::make_shared<std::promise<void>>();
  auto started = busy->get_future();
  // Blocks the host's thread for 300 ms. The promise is set before the sleep, so once the wait
  // below returns the host is known to be held up.
  s.realtime.post([busy] {
    busy->set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  ASSERT_EQ(started.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  ENetEvent ev;
  bool connected = false;
  // Needs nothing more from the host, whose answer was sent during the earlier sleep. Reading it
  // completes the connection on this side and sends the last acknowledgement, which waits at the
  // host. Gives up after about a second.
  for (int i = 0; i < 100 && !connected; ++i)
    connected = enet_host_service(host, &ev, 10) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT;
  ASSERT_TRUE(connected);
  // Deliberately sent without authenticating: the refusal carrying the same number, 7, is proof
  // enough that the message was read.
  auto bytes = json::to_msgpack(json{{"op", "joinLobby"}, {"rid", 7}});
  // The packet copies the bytes, and ENet frees it once it has been sent.
  enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
  enet_host_flush(host);
  json reply;
  // Up to 500 waits of 10 ms, about 5 seconds, which covers the rest of the host's sleep.
  for (int i = 0; i < 500 && reply.is_null(); ++i)
    if (enet_host_service(host, &ev, 10) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) {
      // With exceptions off, unreadable bytes give a discarded value instead of a throw. That is
      // not null, so the loop ends and the object check below fails.
      reply = json::from_msgpack(ev.packet->data, ev.packet->data + ev.packet->dataLength, true, false);
      enet_packet_destroy(ev.packet);
    }
  ASSERT_TRUE(reply.is_object()) << "the message went unheard";
  EXPECT_EQ(reply.value("re", 0), 7) << reply.dump();
  EXPECT_EQ(reply.value("error", json::object()).value("code", ""), "NotAuthenticated") << reply.dump();
  enet_peer_disconnect_now(peer, srv::wire::kClientClosed);
  enet_host_destroy(host);
}

TEST_F(RealtimeNet, ForgedTokensAreRefusedAndOthersKeepPlaying) {
  Player& a = online("anna");
  Player& b = online("bruno");
  roomWith(a, {&b});
  int64_t now = srv::UnixNow();
  // Each token is wrong in one way for a user called mallory. The one for anna is validly signed,
  // so only the mismatch with the user can refuse it, and a lifetime of -10 has run out before it
  // is used.
  struct Case {
    const char* what;
    std::string token;
  } cases[] = {
      {"signed with another secret", srv::SignToken("not-the-secret-at-all", {"mallory", kRealtimeApp, now + 3600})},
      {"made for another user", token("anna", kRealtimeApp)},
      {"for the chat service", token("mallory", kChatApp)},
      {"expired", token("mallory", kRealtimeApp, -10)},
      {"not a token", "garbage"},
  };
  // Every case gets a new player with an empty recorder, so an earlier refusal cannot satisfy a
  // later check.
  for (auto& c : cases) {
    Player& m = connect("mallory", c.token);
    EXPECT_TRUE(until([&] { return m.rec.saw("disconnected:AuthenticationFailed"); })) << c.what;
    EXPECT_EQ(m.link->lastCause(), net::CloseCause::ServerClosed) << c.what;
    EXPECT_FALSE(m.rec.saw("master")) << c.what;
  }
  a.client->RaiseEvent(50, {{"i", 0}, {"from", "anna"}});
  EXPECT_TRUE(until([&] { return b.rec.events.size() == 1; }));
  // Read on the host's own thread because the host is still running. Two means only Anna and Bruno
  // are left and no refused connection lingers.
  EXPECT_EQ(onHost(s.realtime, [&] { return s.rooms.connectionCount(); }), 2u);
}

TEST_F(RealtimeNet, VanishedClientLeavesItsRoomAndOthersAreTold) {
  Player& a = online("anna");
  Player& b = online("bruno");
  // A client whose process died: nothing polls its link any more, nothing says goodbye.
  net::EnetLinkOptions silent;
  // With the thread on, the link would go on answering the host although nobody polls it, and the
  // host would never see a timeout.
  silent.keepAliveThread = false;
  Player& v = connect("vera", token("vera", kRealtimeApp), silent);
  ASSERT_TRUE(until([&] { return v.client->State() == svc::RealtimeState::ConnectedToMaster; }));
  // Vera creates the room and so is its master. Anna joins before Bruno, which makes her next in
  // line.
  roomWith(v, {&a, &b});
  Player* gone = &v;
  // Held in a local rather than destroyed, because the client still refers to it.
  auto device = std::move(gone->device);  // stop stepping it; the client stays alive but silent
  // Allows four peer timeouts, converted to seconds, as the host only notices after one has
  // passed.
  ASSERT_TRUE(until([&] { return a.rec.saw("playerLeft:vera") && b.rec.saw("playerLeft:vera"); },
                    4.0 * kPeerTimeoutMs / 1000))
      << s.metrics.prometheus();
  // The oldest remaining member took over as master.
  EXPECT_TRUE(until([&] { return a.client->IsMasterClient(); }));
  EXPECT_TRUE(b.rec.saw("newMaster:anna"));
  // Tells a silent loss from a proper goodbye: the host must have counted it as a timeout.
  EXPECT_EQ(s.metrics.value("parvani_disconnects_total", "service=\"realtime\",cause=\"timeout\""), 1);
  // The client has to go before the local device, which is destroyed at the end of this test and
  // so before the fixture's players.
  gone->client.reset();
}

TEST_F(RealtimeNet, AClientThatStopsPollingForAWhileKeepsItsSeat) {
  Player& a = online("anna");
  Player& b = online("bruno");
  roomWith(a, {&b});
  // Anna's frame loop stands still for longer than the host's peer timeout; her link's
  // keep-alive thread answers the host meanwhile and keeps what arrives.
  auto paused = std::move(a.device);
  for (int i = 0; i < 3; ++i) b.client->RaiseEvent(50, {{"i", i}, {"from", "bruno"}});
  // Three full timeouts, long enough for the host to have dropped a connection that did not
  // answer.
  auto until2 = Clock::now() + std::chrono::milliseconds(3 * kPeerTimeoutMs);
  while (Clock::now() < until2) {
    // Steps Bruno alone, since Anna's device has been moved away.
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // From here her frames run again and hand over the three events that arrived during the pause.
  a.device = std::move(paused);
  ASSERT_TRUE(until([&] { return a.rec.events.size() == 3; }));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.rec.events[size_t(i)].second.value("i", -1), i);
  EXPECT_TRUE(a.client->InRoom());
  // Bruno's view matters too: Anna must not have been dropped and quietly let back in.
  EXPECT_FALSE(b.rec.saw("playerLeft:anna"));
  EXPECT_FALSE(a.rec.saw("disconnected:ConnectionLost"));
}

TEST_F(RealtimeNet, HostRefusesOtherProtocolVersions) {
  net::EnetLinkOptions o;
  o.protocolVersion = srv::wire::kProtocolVersion + 1;
  auto link = s.realtimeLink(o);
  link->open();
  std::vector<net::MessageLink::Event> events;
  // No client sits on this link, so the test polls it itself and collects events until the last
  // one is Closed.
  ASSERT_TRUE(waitFor([&] {
    for (auto& e : link->poll()) events.push_back(e);
    return !events.empty() && events.back().kind == net::MessageLink::Event::Kind::Closed;
  }));
  EXPECT_EQ(events.back().reason, "version mismatch");
  EXPECT_EQ(link->lastCause(), net::CloseCause::VersionMismatch);
  // The refusal happens in the host, before the rooms core is told of a connection.
  EXPECT_EQ(onHost(s.realtime, [&] { return s.rooms.connectionCount(); }), 0u) << "the core never saw it";
}

TEST_F(RealtimeNet, ConnectingWhereNobodyListensTimesOut) {
  uint16_t port;
  {
    // A port that was free a moment ago.
    srv::ChatCore spare{srv::ChatConfig{}};
    // Starting a host yields a port that can be bound. Leaving the block destroys it, so nobody
    // listens there when the link opens.
    srv::EnetServer probe(spare, Services::hostOptions("probe"));
    ASSERT_TRUE(probe.start());
    port = probe.port();
  }
  net::EnetLinkOptions o;
  o.timeoutMs = 500;
  net::EnetMessageLink link("127.0.0.1", port, o);
  link.open();
  // Opening does not wait for an answer; the outcome arrives later as an event.
  EXPECT_EQ(link.state(), net::LinkState::Connecting);
  std::vector<net::MessageLink::Event> events;
  ASSERT_TRUE(waitFor([&] {
    for (auto& e : link.poll()) events.push_back(e);
    return !events.empty();
  }));
  EXPECT_EQ(events.back().kind, net::MessageLink::Event::Kind::Closed);
  EXPECT_EQ(link.lastCause(), net::CloseCause::Timeout);
}

TEST_F(RealtimeNet, BadInputIsAnsweredOrDroppedAndTheHostKeepsServing) {
  Player& a = online("anna");
  Player& b = online("bruno");
  roomWith(a, {&b});
  RawEnet raw(s.realtime.port());
  ASSERT_TRUE(raw.connected());

  std::vector<uint8_t> oversized = json::to_msgpack(json{{"op", "auth"}, {"rid", 1}, {"pad", std::string(20000, 'x')}});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string replyCode;  // empty: dropped without a reply
    std::string dropReason;
  } cases[] = {
      {"never-used MessagePack byte", {0xc1}, "", "malformed"},
      {"map that ends early", {0x83, 0xa2, 'o', 'p'}, "", "malformed"},
      {"trailing bytes", {0x80, 0x00}, "", "malformed"},
      {"larger than the limit", oversized, "", "oversized"},
      {"unknown op", json::to_msgpack(json{{"op", "teleport"}, {"rid", 11}}), "UnknownOp", ""},
      {"room op before auth", json::to_msgpack(json{{"op", "joinLobby"}, {"rid", 12}}), "NotAuthenticated", ""},
      {"not an object", json::to_msgpack(json::array({1, 2})), "BadRequest", ""},
  };
  for (auto& c : cases) {
    double dropsBefore = s.metrics.value("parvani_dropped_packets_total", "service=\"realtime\",reason=\"" + c.dropReason + "\"");
    size_t repliesBefore = raw.received.size();
    raw.sendBytes(c.bytes);
    if (c.replyCode.empty()) {
      EXPECT_TRUE(waitFor([&] {
        return s.metrics.value("parvani_dropped_packets_total", "service=\"realtime\",reason=\"" + c.dropReason + "\"") ==
               dropsBefore + 1;
      })) << c.what;
      raw.service();
      EXPECT_EQ(raw.received.size(), repliesBefore) << c.what << ": a dropped packet gets no answer";
    } else {
      ASSERT_TRUE(waitFor([&] { return raw.received.size() > repliesBefore; }, [&] { raw.service(); })) << c.what;
      EXPECT_EQ(errorCode(raw.received.back()), c.replyCode) << c.what << ": " << raw.received.back().dump();
    }
  }
  // The same connection can still authenticate, and the room next door never noticed.
  raw.send({{"op", "auth"}, {"rid", 20}, {"userId", "raw"}, {"params", {{"username", "raw"}, {"Token", token("raw", kRealtimeApp)}}},
            {"appId", kRealtimeApp}, {"appVersion", "1.0"}});
  auto r = raw.reply(20);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["ok"], true) << r->dump();
  a.client->RaiseEvent(50, {{"i", 0}, {"from", "anna"}});
  EXPECT_TRUE(until([&] { return b.rec.events.size() == 1; }));
  EXPECT_TRUE(raw.connected());
}

TEST_F(RealtimeNet, StoppingTheHostClosesEveryConnection) {
  Player& a = online("anna");
  Player& b = online("bruno");
  roomWith(a, {&b});
  s.realtime.stop();
  // The link reports ServerClosed here just as it does for a refused token, but players already
  // online hear ConnectionLost instead of AuthenticationFailed.
  EXPECT_TRUE(until([&] { return a.rec.saw("disconnected:ConnectionLost") && b.rec.saw("disconnected:ConnectionLost"); }));
  EXPECT_EQ(a.link->lastCause(), net::CloseCause::ServerClosed);
  EXPECT_EQ(s.rooms.connectionCount(), 0u) << "the core heard every disconnect";
  // Rooms go with their last members, so none may be left behind.
  EXPECT_EQ(s.rooms.roomCount(), 0u);
}

// --- chat over the network

struct ChatUser {
  std::unique_ptr<eng::Device> device;
  std::unique_ptr<plat::ChatClient> client;
  std::vector<std::string> log;  // what the listener heard
  bool heard(const std::string& s) const { return std::find(log.begin(), log.end(), s) != log.end(); }
};

class ChatNet : public ::testing::Test {
 protected:
  Services s;
  std::vector<std::unique_ptr<ChatUser>> users;

  void frame() {
    // No check for a missing device here, as no chat test moves one away.
    for (auto& u : users) u->device->Frame(0.005f);
  }
  bool until(const std::function<bool()>& pred) { return waitFor(pred, [&] { frame(); }); }
  ChatUser& connect(const std::string& user) {
    auto u = std::make_unique<ChatUser>();
    u->device = std::make_unique<eng::Device>(eng::DeviceOptions{user, uint64_t(users.size() + 1), nullptr});
    u->client = std::make_unique<plat::ChatClient>(*u->device, s.chatLink());
    // Points into the heap object, so it stays valid when u is moved into users below.
    auto* log = &u->log;
    svc::ChatListener l;
    l.OnConnected = [log] { log->push_back("connected"); };
    l.OnDisconnected = [log](const std::string& cause) { log->push_back("disconnected:" + cause); };
    l.OnStatusUpdate = [log](const std::string& who, int st, bool, const std::string&) {
      log->push_back("status:" + who + "=" + std::to_string(st));
    };
    l.OnPrivateMessage = [log](const std::string& from, const std::string& m, const std::string&) {
      log->push_back("pm:" + from + ":" + m);
    };
    u->client->SetListener(l);
    u->client->Connect(kChatApp, "1.0", {user, {{"username", user}, {"Token", token(user, kChatApp)}}});
    users.push_back(std::move(u));
    // The user must be in the list before the wait, since frame only steps those it finds there.
    ChatUser& ref = *users.back();
    EXPECT_TRUE(until([&] { return ref.heard("connected"); })) << user;
    return ref;
  }
};

// Anna watches Bruno throughout while two connections in his name replace each other; messages
// must come through whichever holds the name.
TEST_F(ChatNet, PresenceMessagesAndAReplacedConnection) {
  ChatUser& a = connect("anna");
  ChatUser& b = connect("bruno");
  a.client->AddFriends({"bruno"});
  // Adding a friend brings his current status at once: 0, as Bruno has not set one yet. Going
  // online then shows as 2.
  ASSERT_TRUE(until([&] { return a.heard("status:bruno=0"); }));
  b.client->SetOnlineStatus(svc::kChatOnline);
  EXPECT_TRUE(until([&] { return a.heard("status:bruno=2"); }));
  b.client->SendPrivateMessage("anna", "INVITE_TO_PLAY_PRIVATE");
  EXPECT_TRUE(until([&] { return a.heard("pm:bruno:INVITE_TO_PLAY_PRIVATE"); }));
  // Bruno connects again elsewhere: the old connection hears why it was closed.
  ChatUser& b2 = connect("bruno");
  ASSERT_TRUE(until([&] {
    // Compares only the start of the entry, so further text after the cause does not matter.
    return std::any_of(b.log.begin(), b.log.end(), [](auto& l) { return l.rfind("disconnected:LoggedInElsewhere", 0) == 0; });
  })) << ::testing::PrintToString(b.log);
  // The closed link opens again: now the second connection is the one replaced.
  b.client->Connect(kChatApp, "1.0", {"bruno", {{"username", "bruno"}, {"Token", token("bruno", kChatApp)}}});
  // The log still holds the first "connected", so the entries are counted; heard would be true
  // straight away.
  ASSERT_TRUE(until([&] { return std::count(b.log.begin(), b.log.end(), "connected") == 2; }));
  EXPECT_TRUE(until([&] {
    return std::any_of(b2.log.begin(), b2.log.end(), [](auto& l) { return l.rfind("disconnected:LoggedInElsewhere", 0) == 0; });
  }));
  // A new text, because the earlier message is still in Anna's log and would match at once.
  b.client->SendPrivateMessage("anna", "again");
  EXPECT_TRUE(until([&] { return a.heard("pm:bruno:again"); }));
  // Anna, Bruno, Bruno's second connection and the reopened first one make four logins.
  EXPECT_EQ(s.metrics.value("parvani_logins_total", "service=\"chat\""), 4);
}

}  // namespace
}  // namespace nettest
