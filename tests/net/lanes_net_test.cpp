// The rooms core on the hub's worker threads: rooms of different workers go on at the same
// time, and every member of a room, whichever host it sits on, sees the room's joins, leaves
// and events in one order, with each sender's events in the order sent.
#include <algorithm>
#include <map>
#include <set>

#include "net_fixture.h"

namespace nettest {
namespace {

using namespace std::chrono_literals;

// The rooms core with its lanes in the test's reach, noting on which lane each named room was
// made (a room stays on its creator's lane) and each user logged in.
struct LanedRoomsCore : srv::RoomsCore {
  LanedRoomsCore()
      : RoomsCore(TestRoomsConfig()) {}
  std::atomic<srv::Lanes*> lanes{nullptr};
  std::mutex mu;
  std::map<std::string, size_t> laneOf;  // room names and user IDs

  bool useLanes(srv::Lanes* l) override {
    lanes = l;
    return RoomsCore::useLanes(l);
  }
  void onMessage(srv::ConnId id, const json& m) override {
    std::string op = m.is_object() ? m.value("op", "") : "";
    const char* key = op == "createRoom" ? "name" : op == "auth" ? "userId" : nullptr;
    if (key && lanes.load() && m.contains(key) && m[key].is_string()) {
      std::lock_guard lock(mu);
      laneOf[m[key].get<std::string>()] = lanes.load()->current();
    }
    RoomsCore::onMessage(id, m);
  }
  size_t lane(const std::string& roomOrUser) {
    std::lock_guard lock(mu);
    return laneOf.at(roomOrUser);
  }
};

struct LanedHosts {
  srv::Metrics metrics;
  LanedRoomsCore core;
  std::shared_ptr<srv::EnetHub> hub;
  std::vector<std::unique_ptr<srv::EnetServer>> hosts;
  LanedHosts(size_t hostCount, size_t workers, uint32_t peerTimeoutMs = kPeerTimeoutMs)
      : hub(std::make_shared<srv::EnetHub>(core, nullptr, workers)) {
    for (size_t i = 0; i < hostCount; ++i) {
      auto unlimited = [peerTimeoutMs](srv::EnetServerOptions& o) {
        o.maxMessagesPerSecond = 0;
        o.peerTimeoutMs = peerTimeoutMs;
      };
      hosts.push_back(std::make_unique<srv::EnetServer>(hub, Services::hostOptions("realtime", unlimited), &metrics));
      EXPECT_TRUE(hosts.back()->start());
    }
    EXPECT_EQ(hub->lanes(), workers == srv::EnetHub::kNoWorkers ? 0 : workers);
  }
  ~LanedHosts() {
    for (auto& h : hosts) h->stop();
  }
};

std::unique_ptr<RawEnet> login(uint16_t port, const std::string& user) {
  auto raw = std::make_unique<RawEnet>(port);
  EXPECT_TRUE(raw->connected()) << user;
  raw->send(authRequest(user, 1));
  auto r = raw->reply(1);
  EXPECT_TRUE(r && (*r)["ok"] == true) << user;
  return raw;
}

// The actor number the reply to `rid` gave, 0 when it was refused.
int enter(RawEnet& raw, const json& request, int rid) {
  json m = request;
  m["rid"] = rid;
  raw.send(m);
  auto r = raw.reply(rid);
  if (!r || (*r)["ok"] != true) {
    ADD_FAILURE() << (r ? r->dump() : "no reply") << " to " << m.dump();
    return 0;
  }
  return (*r)["actor"].get<int>();
}

void raise(RawEnet& raw, int code, int n) { raw.send({{"op", "raiseEvent"}, {"code", code}, {"content", {{"n", n}}}}); }

// What a member saw of its room, in order: "joined A", "left A", "master A", "A:n" (event n of
// actor A) and "A:done".
std::vector<std::string> roomLog(const RawEnet& raw) {
  std::vector<std::string> log;
  for (auto& m : raw.received) {
    if (!m.is_object() || !m.contains("push")) continue;
    std::string push = m["push"];
    if (push == "memberJoined" || push == "memberLeft")
      log.push_back((push == "memberJoined" ? "joined " : "left ") + std::to_string(m["member"]["actor"].get<int>()));
    else if (push == "masterChanged")
      log.push_back("master " + std::to_string(m["actor"].get<int>()));
    else if (push == "event")
      log.push_back(std::to_string(m["sender"].get<int>()) + ":" +
                    (m["code"] == 2 ? std::string("done") : std::to_string(m["content"]["n"].get<int>())));
  }
  return log;
}

// The numbers of actor `a`'s events in `log`, in the order seen.
std::vector<int> eventsOf(const std::vector<std::string>& log, int a) {
  std::vector<int> n;
  std::string prefix = std::to_string(a) + ":";
  for (auto& e : log)
    if (e.rfind(prefix, 0) == 0 && e != prefix + "done") n.push_back(std::stoi(e.substr(prefix.size())));
  return n;
}

std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

size_t indexOf(const std::vector<std::string>& log, const std::string& e) {
  return size_t(std::find(log.begin(), log.end(), e) - log.begin());
}

// One room: its creator and a steady member from the start, a member who leaves half-way and
// one who joins a third of the way in, each on another host than the one before.
struct Room {
  std::string name;
  std::unique_ptr<RawEnet> creator, steady, leaver, joiner;
  int creatorActor = 0, steadyActor = 0, leaverActor = 0, joinerActor = 0;
};

TEST(LanedRooms, MembersOnDifferentHostsSeeOneOrderOfJoinsLeavesAndEvents) {
  LanedHosts s(3, 3);
  constexpr int kRooms = 4, kEvents = 60, kJoinAt = 20, kLeaveAt = 40;
  std::vector<Room> rooms(kRooms);
  size_t next = 0;
  auto port = [&] { return s.hosts[next++ % s.hosts.size()]->port(); };
  std::set<size_t> lanesUsed;
  int joinersFromElsewhere = 0;
  for (int r = 0; r < kRooms; ++r) {
    Room& room = rooms[r];
    room.name = "room" + std::to_string(r);
    std::string p = "r" + std::to_string(r);
    room.joiner = login(port(), p + "joiner");
    room.creator = login(port(), p + "creator");
    room.steady = login(port(), p + "steady");
    room.leaver = login(port(), p + "leaver");
    room.creatorActor = enter(*room.creator, {{"op", "createRoom"}, {"name", room.name}, {"options", {{"maxPlayers", 4}}}}, 2);
    room.steadyActor = enter(*room.steady, {{"op", "joinRoom"}, {"name", room.name}}, 2);
    room.leaverActor = enter(*room.leaver, {{"op", "joinRoom"}, {"name", room.name}}, 2);
    lanesUsed.insert(s.core.lane(room.name));
    joinersFromElsewhere += s.core.lane(p + "joiner") != s.core.lane(room.name);
  }
  ASSERT_GT(lanesUsed.size(), 1u) << "the rooms were to be spread over the workers";
  ASSERT_GT(joinersFromElsewhere, 0) << "a joiner was to come from another worker than its room's";

  auto serviceAll = [&] {
    for (auto& room : rooms)
      for (auto* raw : {&room.creator, &room.steady, &room.leaver, &room.joiner}) (*raw)->service();
  };
  // Everyone sends at once. The joiner sends its first events right behind its join, without
  // waiting for the reply; the leaver's leave goes right behind its last event.
  for (int i = 0; i < kEvents; ++i) {
    for (auto& room : rooms) {
      raise(*room.creator, 1, i);
      raise(*room.steady, 1, i);
      if (i < kLeaveAt) raise(*room.leaver, 1, i);
      if (i == kLeaveAt) room.leaver->send({{"op", "leaveRoom"}, {"rid", 3}});
      if (i == kJoinAt) room.joiner->send({{"op", "joinRoom"}, {"rid", 3}, {"name", room.name}});
      if (i >= kJoinAt) raise(*room.joiner, 1, i);
    }
    if (i % 5 == 0) serviceAll();
  }
  // A join that goes to another worker may be taken after all the others' events (they come
  // from other senders, so no order holds between them): the last word goes out once every
  // joiner is in, or a late joiner would wait for it in vain.
  auto joinerIn = [&](Room& room) {
    return std::any_of(room.joiner->received.begin(), room.joiner->received.end(),
                       [](const json& m) { return m.is_object() && m.value("re", json()) == 3; });
  };
  ASSERT_TRUE(waitFor([&] { return std::all_of(rooms.begin(), rooms.end(), joinerIn); }, serviceAll, 15))
      << "a joiner got no reply to its join";
  for (auto& room : rooms)
    for (auto* raw : {&room.creator, &room.steady, &room.joiner}) raise(**raw, 2, 0);

  // Every member that stayed has the last word of the other two.
  auto done = [&] {
    for (auto& room : rooms)
      for (auto* raw : {&room.creator, &room.steady, &room.joiner}) {
        auto log = roomLog(**raw);
        if (std::count_if(log.begin(), log.end(), [](auto& e) { return e.ends_with(":done"); }) < 2) return false;
      }
    return true;
  };
  ASSERT_TRUE(waitFor(done, serviceAll, 15));

  for (auto& room : rooms) {
    SCOPED_TRACE(room.name);
    auto joined = room.joiner->reply(3, 0);
    ASSERT_TRUE(joined && (*joined)["ok"] == true) << (joined ? joined->dump() : "no reply to the join");
    room.joinerActor = (*joined)["actor"];
    for (auto& m : room.joiner->received)
      EXPECT_FALSE(m.is_object() && m.value("ok", true) == false) << "the joiner's events came after its join: " << m.dump();
    int c = room.creatorActor, st = room.steadyActor, l = room.leaverActor, j = room.joinerActor;
    auto creatorLog = roomLog(*room.creator), steadyLog = roomLog(*room.steady), leaverLog = roomLog(*room.leaver),
         joinerLog = roomLog(*room.joiner);

    // Each sender's events whole and in the order sent.
    EXPECT_EQ(eventsOf(creatorLog, st), range(0, kEvents));
    EXPECT_EQ(eventsOf(steadyLog, c), range(0, kEvents));
    EXPECT_EQ(eventsOf(creatorLog, l), range(0, kLeaveAt));
    EXPECT_EQ(eventsOf(steadyLog, l), range(0, kLeaveAt));
    EXPECT_EQ(eventsOf(creatorLog, j), range(kJoinAt, kEvents));
    EXPECT_EQ(eventsOf(steadyLog, j), range(kJoinAt, kEvents));
    // A member's events come after it joined and before it left.
    for (auto* log : {&creatorLog, &steadyLog}) {
      EXPECT_LT(indexOf(*log, "joined " + std::to_string(j)), indexOf(*log, std::to_string(j) + ":" + std::to_string(kJoinAt)));
      EXPECT_LT(indexOf(*log, std::to_string(l) + ":" + std::to_string(kLeaveAt - 1)), indexOf(*log, "left " + std::to_string(l)));
      EXPECT_LT(indexOf(*log, "left " + std::to_string(l)), log->size());
    }
    // What the joiner saw of the others is a whole stretch: from some event on, every one (none
    // when its join was taken after them all).
    for (int sender : {c, st}) {
      auto seen = eventsOf(joinerLog, sender);
      EXPECT_EQ(seen, range(seen.empty() ? kEvents : seen.front(), kEvents)) << "actor " << sender << " to the joiner";
    }

    // One order: whatever two members both saw, they saw in the same order.
    std::vector<std::pair<std::string, std::vector<std::string>*>> logs = {
        {"creator", &creatorLog}, {"steady", &steadyLog}, {"leaver", &leaverLog}, {"joiner", &joinerLog}};
    for (size_t a = 0; a < logs.size(); ++a)
      for (size_t b = a + 1; b < logs.size(); ++b) {
        std::set<std::string> inB(logs[b].second->begin(), logs[b].second->end()), inA(logs[a].second->begin(), logs[a].second->end());
        std::vector<std::string> commonA, commonB;
        for (auto& e : *logs[a].second)
          if (inB.count(e)) commonA.push_back(e);
        for (auto& e : *logs[b].second)
          if (inA.count(e)) commonB.push_back(e);
        EXPECT_EQ(commonA, commonB) << logs[a].first << " and " << logs[b].first << " saw the room in different orders";
      }
  }
}

TEST(LanedRooms, AWorkerHeldUpStopsOnlyItsOwnRooms) {
  LanedHosts s(2, 2);
  constexpr int kRooms = 4, kEvents = 20;
  struct Pair {
    std::string name;
    std::unique_ptr<RawEnet> sender, receiver;
  };
  std::vector<Pair> pairs(kRooms);
  std::map<size_t, int> roomsOfLane;
  // New connections are dealt out over the lanes in turn, so the creators are logged in first.
  for (int r = 0; r < kRooms; ++r) {
    pairs[r].name = "held" + std::to_string(r);
    pairs[r].sender = login(s.hosts[r % 2]->port(), pairs[r].name + "sender");
  }
  for (int r = 0; r < kRooms; ++r) {
    Pair& p = pairs[r];
    p.receiver = login(s.hosts[(r + 1) % 2]->port(), p.name + "receiver");
    enter(*p.sender, {{"op", "createRoom"}, {"name", p.name}}, 2);
    enter(*p.receiver, {{"op", "joinRoom"}, {"name", p.name}}, 2);
    ++roomsOfLane[s.core.lane(p.name)];
  }
  ASSERT_EQ(roomsOfLane.size(), 2u) << "both workers were to hold rooms";

  // Lane 0 is kept busy until the gate opens.
  auto started = std::make_shared<std::promise<void>>();
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> open = gate->get_future().share();
  s.core.lanes.load()->post(0, [started, open] {
    started->set_value();
    open.wait_for(10s);
  });
  ASSERT_EQ(started->get_future().wait_for(5s), std::future_status::ready);
  for (int i = 0; i < kEvents; ++i)
    for (auto& p : pairs) raise(*p.sender, 1, i);

  auto seen = [&](Pair& p) { return eventsOf(roomLog(*p.receiver), 1); };
  auto serviceAll = [&] {
    for (auto& p : pairs) {
      p.sender->service();
      p.receiver->service();
    }
  };
  auto laneDone = [&](size_t lane) {
    for (auto& p : pairs)
      if (s.core.lane(p.name) == lane && seen(p).size() < size_t(kEvents)) return false;
    return true;
  };
  EXPECT_TRUE(waitFor([&] { return laneDone(1); }, serviceAll, 5)) << "the other worker's rooms went on";
  for (auto& p : pairs)
    if (s.core.lane(p.name) == 0) {
      EXPECT_TRUE(seen(p).empty()) << p.name << " was relayed while its worker was held";
    }

  gate->set_value();
  EXPECT_TRUE(waitFor([&] { return laneDone(0); }, serviceAll, 5));
  for (auto& p : pairs) EXPECT_EQ(seen(p), range(0, kEvents)) << p.name;
}

// Without workers the rooms core runs on the host threads under the hub's lock, rooms and
// their order as before.
TEST(LanedRooms, WithoutWorkersTheHostsRunTheRoomsThemselves) {
  LanedHosts s(2, srv::EnetHub::kNoWorkers);
  EXPECT_EQ(s.core.lanes.load(), nullptr);
  auto a = login(s.hosts[0]->port(), "anna");
  auto b = login(s.hosts[1]->port(), "bruno");
  enter(*a, {{"op", "createRoom"}, {"name", "plain"}}, 2);
  enter(*b, {{"op", "joinRoom"}, {"name", "plain"}}, 2);
  for (int i = 0; i < 50; ++i) raise(*a, 1, i);
  EXPECT_TRUE(waitFor([&] { return eventsOf(roomLog(*b), 1).size() == 50; }, [&] { b->service(); }));
  EXPECT_EQ(eventsOf(roomLog(*b), 1), range(0, 50));
}

// Workers that fall behind make the hosts stop taking input in: the backlog waits in the
// sockets and the client's own queue, not in the server's memory, and nothing is lost.
TEST(LanedRooms, AWorkerBacklogStopsTheIntakeUntilItIsWorkedOff) {
  // The host reads no acknowledgements while it takes nothing in, and ENet looks at its peers'
  // time-outs before it reads: a slow (sanitized) build stands still long enough for the usual
  // 1 s time-out.
  LanedHosts s(1, 1, 30000);
  auto raw = login(s.hosts[0]->port(), "sender");
  enter(*raw, {{"op", "createRoom"}, {"name", "alone"}}, 2);
  const double before = s.metrics.value("parvani_messages_in_total", "service=\"realtime\"");
  auto started = std::make_shared<std::promise<void>>();
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> open = gate->get_future().share();
  s.core.lanes.load()->post(0, [started, open] {
    started->set_value();
    open.wait_for(60s);  // long enough for a slow (sanitized) build to send everything
  });
  ASSERT_EQ(started->get_future().wait_for(5s), std::future_status::ready);

  // Far more than the bound; the room has nobody else, so the events cost no pushes.
  constexpr int kSent = 3 * int(srv::EnetHub::kMaxWorkerBacklog / 2);
  for (int i = 0; i < kSent; ++i) {
    raise(*raw, 1, i);
    if (i % 512 == 0) raw->service();
  }
  auto takenIn = [&] { return s.metrics.value("parvani_messages_in_total", "service=\"realtime\"") - before; };
  // Until the intake stands still for half a second (or everything came in, which it must not).
  double last = -1;
  auto still = Clock::now();
  waitFor(
      [&] {
        double now = takenIn();
        if (now != last) still = Clock::now(), last = now;
        return now >= kSent || Clock::now() - still > 500ms;
      },
      [&] { raw->service(); }, 45);
  // A pass that starts below the bound takes in at most one pass's worth (16,384) more.
  EXPECT_LE(takenIn(), double(srv::EnetHub::kMaxWorkerBacklog + 16384));
  EXPECT_LT(takenIn(), kSent);

  gate->set_value();
  EXPECT_TRUE(waitFor([&] { return takenIn() == kSent; }, [&] { raw->service(); }, 60)) << takenIn();
  raw->send({{"op", "leaveRoom"}, {"rid", 3}});
  auto left = raw->reply(3, 10);
  EXPECT_TRUE(left && (*left)["ok"] == true) << "the room still answers after the backlog";
}

}  // namespace
}  // namespace nettest
