// Load on a running parvani-server (or one started in-process): simulated clients over the real
// transports. Stops by itself.
//
//   realtime mode: K clients in rooms of 2 or 4, each raising room events at a set rate for a
//   set time; reports events delivered per second, relay latency (p50, p99, max), loss and
//   reordering. With --processes P the clients run in P forked worker processes (a room's
//   members in one thread of one of them), which report into shared memory; the tool also says
//   how far behind its own sending schedule it fell.
//   backend mode: N clients logged in over HTTP, alternating writes and reads of their player
//   data; reports requests per second and latency per kind.
//
//   bench_load --mode realtime --clients 1000 --room-size 4 --rate 2 --seconds 20
//   bench_load --server 127.0.0.1 --realtime-port 5055 --http-port 8080 --token-secret ...
#include <CLI/CLI.hpp>
#include <httplib.h>
#include <spdlog/spdlog.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/net/enet_link.h"
#include "server/common/token.h"
#include "server/net/server.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The load's own room event: no event of a match (the rooms' referee relays those only as a
// match in play allows), so it measures the relay of a room whose match has not begun.
constexpr int kLoadEvent = 210;

int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

struct Settings {
  std::string mode = "realtime";
  std::string server;  // empty: start one in-process
  int realtimePort = 5055, httpPort = 8080;
  std::string secret = "bench-load-token-secret-0123456789abcdef";  // the in-process server's
  std::string realtimeApp = srv::ServerConfig{}.realtimeAppId;
  std::string title = srv::ServerConfig{}.backendTitle;
  int clients = 1000;
  int roomSize = 4;
  double rate = 2;      // events per second per client
  double seconds = 20;  // sending time
  int threads = 4;
  int processes = 1;    // worker processes of the realtime clients (each with `threads` threads)
  int serverPid = 0;                // a server on this machine: its CPU time is reported
  bool spin = false;                // client threads spin instead of sleeping while events flow
  // Refereed rooms: the members play turns through the room's referee (each, on its turn, asks
  // for a roll and gives its turn up once the drawn value is back) instead of relaying events.
  bool refereed = false;
  double connectsPerSecond = 4000;  // how fast the realtime clients connect, all together
  int payloadBytes = 32;  // padding in each event, on top of its sequence number and time stamp
  int backendClients = 16;
  bool keepAlive = false;
  bool discover = false;     // realtime ports from the server's GET /services
  int realtimeHosts = 1;     // hosts of the in-process server
  std::string backendMix = "mixed";  // reads, writes or mixed (alternating)
};

struct Percentiles {
  double p50 = 0, p99 = 0, max = 0;
  size_t count = 0;
};

Percentiles percentiles(std::vector<double>& v) {
  Percentiles p;
  p.count = v.size();
  if (v.empty()) return p;
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
  p.p50 = at(0.5);
  p.p99 = at(0.99);
  p.max = v.back();
  return p;
}

// Relay latencies: 1 us steps up to 100 ms, then 1 ms steps up to 100 s. A fixed size, so the
// worker processes can leave theirs in shared memory and millions of samples cost no memory.
struct LatencyHistogram {
  static constexpr size_t kFine = 100'000, kCoarse = 100'000;
  std::array<uint64_t, kFine + kCoarse> counts{};
  uint64_t total = 0;
  double maxMs = 0;

  void add(double ms) {
    double us = std::max(0.0, ms * 1000.0);
    size_t i = us < double(kFine) ? size_t(us) : std::min(kFine + kCoarse - 1, kFine + size_t((us - double(kFine)) / 1000.0));
    ++counts[i];
    ++total;
    maxMs = std::max(maxMs, ms);
  }
  void merge(const LatencyHistogram& o) {
    for (size_t i = 0; i < counts.size(); ++i) counts[i] += o.counts[i];
    total += o.total;
    maxMs = std::max(maxMs, o.maxMs);
  }
  // The upper edge of the bucket holding the q-th sample, in ms.
  double at(double q) const {
    uint64_t rank = std::min<uint64_t>(total - 1, uint64_t(q * double(total)));
    uint64_t seen = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
      seen += counts[i];
      if (seen > rank) return i < kFine ? double(i + 1) / 1000.0 : double(kFine / 1000 + (i - kFine + 1));
    }
    return maxMs;
  }
  Percentiles percentiles() const {
    Percentiles p;
    p.count = total;
    if (!total) return p;
    p.p50 = std::min(at(0.5), maxMs);
    p.p99 = std::min(at(0.99), maxMs);
    p.max = maxMs;
    return p;
  }
};

// --- realtime

struct Client {
  enum class Phase { Connecting, Authenticating, Joining, Waiting, InRoom, Failed } phase = Phase::Connecting;
  std::string user, room;
  bool creator = false;
  int actor = 0;
  int members = 0;
  std::unique_ptr<net::EnetMessageLink> link;
  int64_t rid = 0;
  int joinTries = 0;
  int64_t retryAt = 0;
  int64_t offset = 0;  // when in each period it sends, so the load is even
  int64_t sent = 0;
  std::map<int, int64_t> nextSeq;  // sender actor -> next expected sequence number
  // Refereed rooms: the members' IDs (in turn order once sorted), this member's seat, whose turn
  // it is, and its own roll on its way.
  std::vector<std::string> memberIds;
  int seat = -1, current = -1;
  bool playing = false, rolled = false;
  int64_t rollSentAt = 0, rollsSent = 0;
  int64_t received = 0, reordered = 0, gaps = 0;
  std::string failure;
};

// What the coordinating process and its worker processes share (in shared memory when there
// are several): seating counts and the phases of the run.
struct Shared {
  std::atomic<int> ready{0}, failed{0};
  std::atomic<bool> go{false}, stopSending{false}, stop{false};
  std::atomic<int64_t> sendStartNs{0};
};

// What one worker process leaves for the coordinator.
struct ShareResult {
  LatencyHistogram latency;
  int64_t sent = 0, received = 0, reordered = 0, gaps = 0;
  int64_t expected = 0, receivedInWhole = 0;  // deliveries due and made in rooms that stayed whole
  int64_t brokenRooms = 0;                     // rooms a member failed in
  int64_t lateSends = 0;  // events sent more than 1 ms after they were due: the load tool fell behind
  double maxSendLagMs = 0;
  int failures = 0;
  std::array<std::array<char, 120>, 5> failure{};

  void addFailure(const std::string& text) {
    if (failures >= int(failure.size())) return;
    std::snprintf(failure[size_t(failures++)].data(), failure[0].size(), "%s", text.c_str());
  }
  // Adds another thread's or worker's result to this one.
  void merge(const ShareResult& r) {
    latency.merge(r.latency);
    sent += r.sent;
    received += r.received;
    reordered += r.reordered;
    gaps += r.gaps;
    expected += r.expected;
    receivedInWhole += r.receivedInWhole;
    brokenRooms += r.brokenRooms;
    lateSends += r.lateSends;
    maxSendLagMs = std::max(maxSendLagMs, r.maxSendLagMs);
    for (int f = 0; f < r.failures; ++f) addFailure(r.failure[size_t(f)].data());
  }
};

// User and system time of a process on this machine (Linux), 0 when unknown.
double serverCpuSeconds(int pid) {
  if (pid <= 0) return 0;
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char buf[1024] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  // The command name may hold spaces: the fields are counted from its closing parenthesis.
  const char* p = std::strrchr(buf, ')');
  if (!p || size_t(p - buf) >= n) return 0;
  unsigned long long utime = 0, stime = 0;
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return 0;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

void request(Client& c, json m) {
  m["rid"] = ++c.rid;
  c.link->send(m);
}

// A refereed room's traffic: the commitment starts the match; a roll's value comes back to its
// roller (the round trip measured), who then gives its turn up; the others follow the turn ends.
LatencyHistogram* refereedLatency = nullptr;
void beginRefereed(Client& c) {
  std::vector<std::string> order = c.memberIds;
  std::sort(order.begin(), order.end());
  c.seat = int(std::find(order.begin(), order.end(), c.user) - order.begin());
  c.link->send({{"op", "raiseEvent"}, {"code", 179}, {"content", 0}});
}

void refereedEvent(Client& c, const json& m) {
  const int code = m.value("code", 0), sender = m.value("sender", 0);
  if (code == 180) {
    c.playing = true;
    return;
  }
  if (code != 50 && code != 172) return;
  ++c.received;
  const int n = int(c.memberIds.size());
  if (code == 50 && sender == c.actor) {
    if (refereedLatency) refereedLatency->add(double(nowNs() - c.rollSentAt) / 1e6);
    c.link->send({{"op", "raiseEvent"}, {"code", 172}, {"content", c.seat}});
    ++c.sent;
    c.rolled = false;
    c.current = (c.seat + 1) % n;
  } else if (code == 172 && m.value("content", json()).is_number_integer()) {
    c.current = (m["content"].get<int>() + 1) % n;
  }
}

void handle(Client& c, const Settings& s, Shared& shared, const json& m, LatencyHistogram& latency) {
  refereedLatency = &latency;
  if (m.contains("push")) {
    std::string push = m.value("push", "");
    if (push == "memberJoined") {
      ++c.members;
      c.memberIds.push_back(m["member"].value("userId", ""));
    } else if (push == "event" && s.refereed) {
      refereedEvent(c, m);
    } else if (push == "event") {
      const json& content = m.contains("content") ? m["content"] : json();
      int sender = m.value("sender", 0);
      int64_t seq = content.value("s", int64_t(-1));
      int64_t sentAt = content.value("t", int64_t(0));
      ++c.received;
      latency.add(double(nowNs() - sentAt) / 1e6);
      auto& next = c.nextSeq[sender];
      if (seq < next)
        ++c.reordered;
      else {
        c.gaps += seq - next;
        next = seq + 1;
      }
    }
    if (c.phase == Client::Phase::Waiting && c.members >= s.roomSize) {
      c.phase = Client::Phase::InRoom;
      ++shared.ready;
      if (s.refereed) beginRefereed(c);
    }
    return;
  }
  bool ok = m.value("ok", false);
  std::string code = m.contains("error") && m["error"].is_object() ? m["error"].value("code", "") : "";
  if (c.phase == Client::Phase::Authenticating) {
    if (!ok) {
      c.phase = Client::Phase::Failed;
      c.failure = "auth: " + code;
      ++shared.failed;
      return;
    }
    c.phase = Client::Phase::Joining;
    if (c.creator) {
      json options = {{"maxPlayers", s.roomSize}, {"isVisible", false}};
      if (s.refereed) options["props"] = {{"m", std::string("Classic") + (s.roomSize == 2 ? "TwoPlayer" : "FourPlayer") + "0"}};
      request(c, {{"op", "createRoom"}, {"name", c.room}, {"options", options}});
    } else {
      c.retryAt = nowNs() + 50'000'000;  // the creator goes first
    }
  } else if (c.phase == Client::Phase::Joining) {
    if (!ok) {
      if (code == "NotFound" && ++c.joinTries < 60) {  // the creator may still be connecting
        c.retryAt = nowNs() + std::min<int64_t>(50'000'000LL << std::min(c.joinTries, 4), 500'000'000);
        return;
      }
      c.phase = Client::Phase::Failed;
      c.failure = "join: " + code;
      ++shared.failed;
      return;
    }
    c.actor = m.value("actor", 0);
    c.members = m.contains("room") ? int(m["room"].value("members", json::array()).size()) : 1;
    if (m.contains("room")) {
      for (auto& member : m["room"].value("members", json::array())) c.memberIds.push_back(member.value("userId", ""));
      c.current = m["room"].value("props", json::object()).value("fp", 0);
    }
    c.phase = Client::Phase::Waiting;
    if (c.members >= s.roomSize) {
      c.phase = Client::Phase::InRoom;
      ++shared.ready;
      if (s.refereed) beginRefereed(c);
    }
  }
}

void serviceClient(Client& c, const Settings& s, Shared& shared, LatencyHistogram& latency) {
  auto events = c.link->poll();
  for (auto& ev : events) {
    if (ev.kind == net::MessageLink::Event::Kind::Opened) {
      c.phase = Client::Phase::Authenticating;
      request(c, {{"op", "auth"}, {"userId", c.user}, {"params", {{"username", c.user}, {"Token", srv::SignToken(s.secret, {c.user, s.realtimeApp, srv::UnixNow() + 3600})}}},
                  {"appId", s.realtimeApp}, {"appVersion", "load"}});
    } else if (ev.kind == net::MessageLink::Event::Kind::Message) {
      handle(c, s, shared, ev.message, latency);
    } else if (c.phase != Client::Phase::Failed) {
      c.phase = Client::Phase::Failed;
      c.failure = "closed: " + ev.reason;
      ++shared.failed;
    }
  }
  if (!events.empty()) c.link->flush();
}

// One thread's clients. A client is polled when its socket has something to read, when it is
// due to send, and otherwise every 50 ms for ENet's own timers (pings, resends), so that a
// thread can carry a thousand clients without polling every socket in turn.
void runClients(std::vector<Client>& clients, const Settings& s, Shared& shared, ShareResult& out, int64_t deadlineNs,
                int64_t openEveryNs) {
  constexpr int64_t kIdleServiceNs = 50'000'000;
  constexpr int64_t kNapNs = 250'000;  // the longest a datagram waits for the thread to look
  std::string pad(size_t(std::max(0, s.payloadBytes)), 'p');
  const int64_t periodNs = int64_t(1e9 / s.rate);
  int ep = epoll_create1(EPOLL_CLOEXEC);
  std::vector<int64_t> serviced(clients.size());  // when each client was last polled
  int64_t start = nowNs();
  for (size_t i = 0; i < clients.size(); ++i) {
    clients[i].offset = int64_t(double(periodNs) * double(i % 97) / 97.0);
    serviced[i] = start - kIdleServiceNs + int64_t(double(kIdleServiceNs) * double(i) / double(clients.size()));
  }
  // Clients connect at a steady pace: thousands of handshakes at once only measure the storm.
  size_t opened = 0;
  auto openDue = [&](int64_t now) {
    for (; opened < clients.size() && start + int64_t(opened) * openEveryNs <= now; ++opened) {
      clients[opened].link->open();
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.u64 = opened;
      int fd = clients[opened].link->socketHandle();
      if (fd >= 0) epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
    }
  };
  auto service = [&](size_t i) {
    serviced[i] = nowNs();
    serviceClient(clients[i], s, shared, out.latency);
  };
  std::vector<epoll_event> ready(256);
  while (!shared.stop && nowNs() < deadlineNs) {
    int64_t now = nowNs();
    openDue(now);
    int64_t wakeAt = now + 1'000'000;  // phases change under us
    bool sending = shared.go && !shared.stopSending;
    for (size_t i = 0; i < opened; ++i) {
      Client& c = clients[i];
      if (now - serviced[i] >= kIdleServiceNs) service(i);
      wakeAt = std::min(wakeAt, serviced[i] + kIdleServiceNs);
      if (c.phase == Client::Phase::Joining && c.retryAt) {
        if (now >= c.retryAt) {
          c.retryAt = 0;
          request(c, {{"op", "joinRoom"}, {"name", c.room}});
          c.link->flush();
        } else {
          wakeAt = std::min(wakeAt, c.retryAt);
        }
      }
      if (!sending || c.phase != Client::Phase::InRoom) continue;
      int64_t due = shared.sendStartNs + c.offset + c.sent * periodNs;
      if (s.refereed) {
        // Its roll when its turn has come and its schedule allows (the turn end follows the value).
        if (!c.playing || c.current != c.seat || c.rolled) continue;
        if (now >= due) {
          c.rollSentAt = nowNs();
          c.link->send({{"op", "raiseEvent"}, {"code", 50}, {"content", "1;" + std::to_string(c.seat)}});
          c.link->flush();
          c.rolled = true;
          ++c.sent;
          ++c.rollsSent;
        } else {
          wakeAt = std::min(wakeAt, due);
        }
        continue;
      }
      if (now >= due) {
        double lagMs = double(now - due) / 1e6;
        if (lagMs > 1.0) ++out.lateSends;
        out.maxSendLagMs = std::max(out.maxSendLagMs, lagMs);
        c.link->send({{"op", "raiseEvent"}, {"code", kLoadEvent}, {"content", {{"s", c.sent}, {"t", nowNs()}, {"p", pad}}}});
        c.link->flush();
        ++c.sent;
        due += periodNs;
      }
      wakeAt = std::min(wakeAt, due);
    }
    // The thread never sleeps inside epoll: a datagram to a socket that a sleeping thread waits
    // on makes the sender wake it, and the server's sends would pay for that (as much again as
    // the relaying itself), which clients on other machines would not cost it. It looks at its
    // sockets without waiting and, when none has anything, naps briefly (or, with --spin, not at
    // all while events flow; spinning threads take whole processors, though, which on a shared
    // machine pushes other work onto the server's).
    int n = epoll_wait(ep, ready.data(), int(ready.size()), 0);
    if (n <= 0) {
      int64_t waitNs = std::max<int64_t>(0, wakeAt - nowNs());
      if (!(sending && s.spin) && waitNs > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(waitNs, kNapNs)));
      continue;
    }
    for (int k = 0; k < n; ++k) service(size_t(ready[size_t(k)].data.u64));
  }
  ::close(ep);
  // A room's members are consecutive. Loss is counted in rooms whose members all stayed seated:
  // a member that failed takes its room's deliveries with it, and is reported as a failure.
  for (size_t first = 0; first < clients.size(); first += size_t(s.roomSize)) {
    auto members = std::span(clients).subspan(first, size_t(s.roomSize));
    bool whole = std::all_of(members.begin(), members.end(), [](const Client& c) { return c.phase == Client::Phase::InRoom; });
    int64_t sent = 0;
    for (auto& c : members) sent += c.sent;
    int64_t rolls = 0;
    for (auto& c : members) rolls += c.rollsSent;
    for (auto& c : members) {
      out.sent += c.sent;
      out.received += c.received;
      out.reordered += c.reordered;
      out.gaps += c.gaps;
      if (whole) {
        // Refereed: a roll reaches every member, its roller too; the last roll's turn end may be
        // on its way when the run stops.
        out.expected += s.refereed ? (sent - c.sent) + c.rollsSent : sent - c.sent;
        out.receivedInWhole += c.received;
      }
    }
    (void)rolls;
    if (!whole) ++out.brokenRooms;
  }
  for (auto& c : clients) {
    if (!c.failure.empty()) out.addFailure(c.user + " " + c.failure);
    if (c.phase != Client::Phase::Failed && c.phase != Client::Phase::InRoom) out.addFailure(c.user + " never seated");
    c.link->close();
  }
  // Let the disconnects be acknowledged, so the server does not wait for timeouts.
  auto until = Clock::now() + std::chrono::milliseconds(500);
  while (Clock::now() < until) {
    for (auto& c : clients) c.link->poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The clients of one worker: the rooms r with r % workers == worker, on its threads.
void runWorker(const Settings& s, const std::string& host, const std::vector<uint16_t>& ports, const std::string& run, int worker,
               int workers, Shared& shared, ShareResult& out) {
  int rooms = s.clients / s.roomSize;
  int mine = (rooms - worker + workers - 1) / workers;
  int threads = std::max(1, std::min(s.threads, mine));
  std::vector<std::vector<Client>> perThread(static_cast<size_t>(threads));
  for (int r = worker, n = 0; r < rooms; r += workers, ++n) {
    auto& bucket = perThread[size_t(n % threads)];  // a room's members share a thread
    for (int k = 0; k < s.roomSize; ++k) {
      Client c;
      c.user = "load-" + run + "-" + std::to_string(r * s.roomSize + k);
      c.room = "load-" + run + "-" + std::to_string(r);
      c.creator = k == 0;
      net::EnetLinkOptions o;
      o.keepAliveThread = false;
      o.timeoutMs = 10000;
      // Consecutive clients on different hosts: a room's members are spread over them.
      uint16_t port = ports[size_t(r * s.roomSize + k) % ports.size()];
      c.link = std::make_unique<net::EnetMessageLink>(host, port, o);
      bucket.push_back(std::move(c));
    }
  }
  int64_t deadline = nowNs() + int64_t((60 + s.seconds + 10) * 1e9);
  int64_t openEveryNs = int64_t(1e9 * double(workers * threads) / s.connectsPerSecond);
  std::vector<ShareResult> results(perThread.size());
  std::vector<std::thread> pool;
  for (size_t t = 0; t < perThread.size(); ++t)
    pool.emplace_back([&, t] { runClients(perThread[t], s, shared, results[t], deadline, openEveryNs); });
  for (auto& w : pool) w.join();
  for (auto& r : results) out.merge(r);
}

int runRealtime(const Settings& s, const std::string& host, const std::vector<uint16_t>& ports) {
  if (s.roomSize < 2 || s.clients % s.roomSize != 0) {
    std::fprintf(stderr, "clients must be a multiple of the room size (2 or more)\n");
    return 2;
  }
  int rooms = s.clients / s.roomSize;
  int workers = std::max(1, std::min(s.processes, rooms));
  // One block the worker processes write into; with one worker it is simply this process's.
  size_t bytes = sizeof(Shared) + size_t(workers) * sizeof(ShareResult);
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    std::fprintf(stderr, "no shared memory for the workers\n");
    return 1;
  }
  auto& shared = *new (block) Shared;
  auto* results = reinterpret_cast<ShareResult*>(static_cast<char*>(block) + sizeof(Shared));
  for (int w = 0; w < workers; ++w) new (&results[w]) ShareResult;
  std::string run = srv::RandomHex(4);

  auto connectStart = Clock::now();
  std::vector<pid_t> children;
  std::thread inProcess;
  if (workers == 1) {
    inProcess = std::thread([&] { runWorker(s, host, ports, run, 0, 1, shared, results[0]); });
  } else {
    std::fflush(stdout);
    for (int w = 0; w < workers; ++w) {
      pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        runWorker(s, host, ports, run, w, workers, shared, results[w]);
        std::fflush(stdout);
        _exit(0);
      }
      if (pid < 0) {
        std::perror("fork");
        shared.stop = true;
        break;
      }
      children.push_back(pid);
    }
  }

  // Everyone seated (or failed), then the sending phase, then a moment for the last deliveries.
  while (!shared.stop && shared.ready + shared.failed < s.clients && Clock::now() - connectStart < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  double seatSeconds = std::chrono::duration<double>(Clock::now() - connectStart).count();
  std::printf("seated %d of %d clients in %d rooms of %d in %.2f s (%d failed; %d processes of up to %d threads)\n",
              shared.ready.load(), s.clients, rooms, s.roomSize, seatSeconds, shared.failed.load(), workers, s.threads);
  std::fflush(stdout);
  shared.sendStartNs = nowNs() + 20'000'000;  // every worker sees the start before it comes
  shared.go = true;
  double serverCpu0 = serverCpuSeconds(s.serverPid);
  std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds + 0.02));
  shared.stopSending = true;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  double serverCpu = serverCpuSeconds(s.serverPid) - serverCpu0;  // sending and the last deliveries
  shared.stop = true;
  if (inProcess.joinable()) inProcess.join();
  bool workerFailed = false;
  for (pid_t pid : children) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) workerFailed = true;
  }

  ShareResult all;
  for (int w = 0; w < workers; ++w) all.merge(results[w]);
  int failed = shared.failed.load();
  munmap(block, bytes);

  int64_t expected = all.expected, lost = all.expected - all.receivedInWhole;
  auto p = all.latency.percentiles();
  rusage self{}, kids{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &kids);
  auto cpu = [](const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  std::printf("sent %lld events in %.1f s (%.0f/s); delivered %lld (%.0f/s), expected %lld\n", (long long)all.sent, s.seconds,
              double(all.sent) / s.seconds, (long long)all.received, double(all.received) / s.seconds, (long long)expected);
  std::printf("relay latency ms: p50 %.2f  p99 %.2f  max %.2f\n", p.p50, p.p99, p.max);
  std::printf("lost %lld (%.4f%%), out of order %lld, gaps in sequence %lld, rooms with a failed member %lld\n",
              (long long)lost, expected ? 100.0 * double(lost) / double(expected) : 0.0, (long long)all.reordered,
              (long long)all.gaps, (long long)all.brokenRooms);
  // A load tool that falls behind its schedule measures itself, not the server.
  std::printf("load tool: %.1f s CPU, sends late by over 1 ms %lld (%.2f%%), worst %.1f ms\n", cpu(self) + cpu(kids),
              (long long)all.lateSends, all.sent ? 100.0 * double(all.lateSends) / double(all.sent) : 0.0, all.maxSendLagMs);
  if (s.serverPid > 0 && all.receivedInWhole > 0)
    std::printf("server CPU while events flowed: %.2f s, %.2f us per delivery\n", serverCpu,
                serverCpu * 1e6 / double(all.receivedInWhole));
  for (int f = 0; f < all.failures; ++f) std::printf("failure: %s\n", all.failure[size_t(f)].data());
  if (workerFailed) std::printf("failure: a worker process did not finish\n");
  return failed > 0 || workerFailed || lost != 0 || all.reordered != 0 ? 1 : 0;
}

// --- backend

int runBackend(const Settings& s, const std::string& host, uint16_t port) {
  struct Result {
    std::vector<double> reads, writes;
    int64_t errors = 0;
    std::string firstError;
  };
  std::vector<Result> results(static_cast<size_t>(s.backendClients));
  std::string run = srv::RandomHex(4);
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < s.backendClients; ++i)
    workers.emplace_back([&, i] {
      Result& r = results[size_t(i)];
      httplib::Client http(host, port);
      http.set_keep_alive(s.keepAlive);
      http.set_tcp_nodelay(true);
      http.set_read_timeout(std::chrono::seconds(10));
      auto call = [&](const std::string& op, const json& body, const std::string& session) -> json {
        httplib::Headers h;
        if (!session.empty()) h.emplace("X-Session", session);
        auto res = http.Post("/backend/" + op, h, body.dump(), "application/json");
        json j = res ? json::parse(res->body, nullptr, false) : json();
        if (!j.is_object() || !j.value("ok", false)) {
          ++r.errors;
          if (r.firstError.empty()) r.firstError = op + ": " + (res ? res->body.substr(0, 200) : httplib::to_string(res.error()));
          return json();
        }
        return j;
      };
      json login = call("loginWithCustomId",
                        {{"titleId", s.title}, {"customId", "load-" + run + "-" + std::to_string(i)}, {"createAccount", true}}, "");
      std::string session = login.is_object() ? login.value("sessionTicket", "") : "";
      if (session.empty()) return;
      // Something to read from the first request on.
      if (s.backendMix == "reads")
        call("updateUserData", {{"data", {{"Motto", "0"}, {"Settings", "0"}}}, {"permission", "Public"}}, session);
      for (int64_t n = 0; !stop; ++n) {
        auto t0 = Clock::now();
        bool write = s.backendMix == "writes" || (s.backendMix == "mixed" && n % 2 == 0);
        if (write)
          call("updateUserData", {{"data", {{"Motto", std::to_string(n)}, {"Settings", std::to_string(n * 10)}}}, {"permission", "Public"}},
               session);
        else
          call("getUserData", {{"keys", {"Motto", "Settings"}}}, session);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        (write ? r.writes : r.reads).push_back(ms);
      }
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds));
  stop = true;
  for (auto& w : workers) w.join();
  std::vector<double> reads, writes;
  int64_t errors = 0;
  std::string firstError;
  for (auto& r : results) {
    reads.insert(reads.end(), r.reads.begin(), r.reads.end());
    writes.insert(writes.end(), r.writes.begin(), r.writes.end());
    errors += r.errors;
    if (firstError.empty()) firstError = r.firstError;
  }
  auto pr = percentiles(reads), pw = percentiles(writes);
  std::printf("backend, %d clients, %s, keep-alive %s, %.1f s\n", s.backendClients, s.backendMix.c_str(),
              s.keepAlive ? "on" : "off", s.seconds);
  std::printf("reads  %.0f/s  p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", double(pr.count) / s.seconds, pr.p50, pr.p99, pr.max);
  std::printf("writes %.0f/s  p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", double(pw.count) / s.seconds, pw.p50, pw.p99, pw.max);
  std::printf("errors %lld%s%s\n", (long long)errors, firstError.empty() ? "" : ", first: ", firstError.c_str());
  return errors ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  CLI::App app{"Load on the Parvani online services over the network"};
  app.add_option("--mode", s.mode, "realtime or backend")->check(CLI::IsMember({"realtime", "backend"}));
  app.add_option("--server", s.server, "address of a running server; none: start one in-process");
  app.add_option("--realtime-port", s.realtimePort, "its realtime UDP port");
  app.add_option("--http-port", s.httpPort, "its HTTP port");
  app.add_option("--token-secret", s.secret, "the server's token secret (signs the clients' tokens)")->envname("PARVANI_TOKEN_SECRET");
  app.add_option("--realtime-app-id", s.realtimeApp, "the server's realtime application ID");
  app.add_option("--backend-title", s.title, "the server's backend title");
  app.add_option("--clients", s.clients, "realtime clients")->check(CLI::Range(2, 20000));
  app.add_option("--room-size", s.roomSize, "members per room")->check(CLI::Range(2, 16));
  app.add_option("--rate", s.rate, "events per second per client")->check(CLI::Range(0.01, 1000.0));
  app.add_option("--seconds", s.seconds, "sending time")->check(CLI::Range(0.5, 600.0));
  app.add_option("--threads", s.threads, "client threads (of each process)")->check(CLI::Range(1, 64));
  app.add_option("--server-pid", s.serverPid, "process ID of the server (on this machine): report its CPU time per delivery");
  app.add_flag("--spin", s.spin, "client threads spin instead of sleeping while events flow");
  app.add_flag("--refereed", s.refereed,
               "rooms play turns through their referee (rolls drawn by the server, turn ends checked); latency is a roll's round trip");
  app.add_option("--connects-per-second", s.connectsPerSecond, "how fast the realtime clients connect")->check(CLI::Range(10.0, 1e6));
  app.add_option("--processes", s.processes, "worker processes of the realtime clients (needs --server)")->check(CLI::Range(1, 64));
  app.add_option("--payload", s.payloadBytes, "padding bytes per event")->check(CLI::Range(0, 4000));
  app.add_option("--backend-clients", s.backendClients, "backend clients (one thread each)")->check(CLI::Range(1, 256));
  app.add_flag("--keep-alive", s.keepAlive, "reuse HTTP connections");
  app.add_flag("--discover", s.discover, "spread realtime clients over the ports GET /services lists");
  app.add_option("--realtime-hosts", s.realtimeHosts, "realtime hosts of the in-process server")->check(CLI::Range(1, 16));
  app.add_option("--backend-mix", s.backendMix, "reads, writes or mixed (alternating)")
      ->check(CLI::IsMember({"reads", "writes", "mixed"}));
  CLI11_PARSE(app, argc, argv);
  if (s.processes > 1 && s.server.empty()) {
    std::fprintf(stderr, "--processes needs a running server (--server): a forked worker would share the in-process one\n");
    return 2;
  }

  // One UDP socket per simulated client.
  rlimit fds{};
  if (getrlimit(RLIMIT_NOFILE, &fds) == 0 && fds.rlim_cur < fds.rlim_max) {
    fds.rlim_cur = fds.rlim_max;
    setrlimit(RLIMIT_NOFILE, &fds);
  }

  std::unique_ptr<srv::ParvaniServer> local;
  std::string dbPath;
  std::string host = s.server;
  uint16_t realtimePort = uint16_t(s.realtimePort), httpPort = uint16_t(s.httpPort);
  if (host.empty()) {
    spdlog::set_level(spdlog::level::warn);  // one line per connection would swamp the figures
    srv::ServerConfig c;
    c.realtimePort = c.chatPort = c.httpPort = 0;
    for (int i = 1; i < s.realtimeHosts; ++i) c.realtimeExtraPorts += i == 1 ? "0" : ",0";
    dbPath = (std::filesystem::temp_directory_path() / ("parvani_load_" + std::to_string(::getpid()) + ".db")).string();
    c.database = dbPath;
    c.tokenSecret = s.secret;
    c.clientLimits = false;  // every load client comes from this machine
    s.realtimeApp = c.realtimeAppId;
    s.title = c.backendTitle;
    local = std::make_unique<srv::ParvaniServer>(c);
    std::string error;
    if (!local->start(&error)) {
      std::fprintf(stderr, "cannot start a server: %s\n", error.c_str());
      return 1;
    }
    host = "127.0.0.1";
    realtimePort = local->realtimePort();
    httpPort = local->httpPort();
    std::printf("in-process server: realtime %u, http %u\n", realtimePort, httpPort);
  }
  std::vector<uint16_t> ports = {realtimePort};
  if (s.mode == "realtime" && (s.discover || local)) {
    httplib::Client http(host, httpPort);
    auto r = http.Get("/services");
    json j = r ? json::parse(r->body, nullptr, false) : json();
    if (!j.is_object()) {
      std::fprintf(stderr, "no service list from GET /services\n");
      return 1;
    }
    // A server of one host may list only realtimePort.
    if (j.contains("realtimePorts") && j["realtimePorts"].is_array() && !j["realtimePorts"].empty())
      ports = j["realtimePorts"].get<std::vector<uint16_t>>();
    std::printf("realtime hosts: %zu\n", ports.size());
  }
  int rc = s.mode == "realtime" ? runRealtime(s, host, ports) : runBackend(s, host, httpPort);
  if (local) {
    local->stop();
    for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(dbPath + ext);
  }
  return rc;
}
