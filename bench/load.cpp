// Load on a running parvani-server (or one started in-process): simulated clients over the real
// transports. Stops by itself.
//
//   realtime mode: K clients in rooms of 2 or 4, each raising room events at a set rate for a
//   set time; reports events delivered per second, relay latency (p50, p99, max), loss and
//   reordering.
//   backend mode: N clients logged in over HTTP, alternating writes and reads of their player
//   data; reports requests per second and latency per kind.
//
//   bench_load --mode realtime --clients 1000 --room-size 4 --rate 2 --seconds 20
//   bench_load --server 127.0.0.1 --realtime-port 5055 --http-port 8080 --token-secret ...
#include <CLI/CLI.hpp>
#include <httplib.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/net/enet_link.h"
#include "server/common/token.h"
#include "server/net/server.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

struct Settings {
  std::string mode = "realtime";
  std::string server;  // empty: start one in-process
  int realtimePort = 5055, httpPort = 8080;
  std::string secret = srv::kDevelopmentTokenSecret;
  std::string realtimeApp = srv::ServerConfig{}.realtimeAppId;
  std::string title = srv::ServerConfig{}.backendTitle;
  int clients = 1000;
  int roomSize = 4;
  double rate = 2;      // events per second per client
  double seconds = 20;  // sending time
  int threads = 4;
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
  int64_t sent = 0;
  std::map<int, int64_t> nextSeq;  // sender actor -> next expected sequence number
  int64_t received = 0, reordered = 0, gaps = 0;
  std::string failure;
};

struct Shared {
  std::atomic<int> ready{0}, failed{0};
  std::atomic<bool> go{false}, stopSending{false}, stop{false};
  std::atomic<int64_t> sendStartNs{0};
};

void request(Client& c, json m) {
  m["rid"] = ++c.rid;
  c.link->send(m);
}

void handle(Client& c, const Settings& s, Shared& shared, const json& m, std::vector<double>& latencies) {
  if (m.contains("push")) {
    std::string push = m.value("push", "");
    if (push == "memberJoined") {
      ++c.members;
    } else if (push == "event") {
      const json& content = m.contains("content") ? m["content"] : json();
      int sender = m.value("sender", 0);
      int64_t seq = content.value("s", int64_t(-1));
      int64_t sentAt = content.value("t", int64_t(0));
      ++c.received;
      latencies.push_back(double(nowNs() - sentAt) / 1e6);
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
      request(c, {{"op", "createRoom"}, {"name", c.room}, {"options", {{"maxPlayers", s.roomSize}, {"isVisible", false}}}});
    } else {
      c.retryAt = nowNs() + 50'000'000;  // the creator goes first
    }
  } else if (c.phase == Client::Phase::Joining) {
    if (!ok) {
      if (code == "NotFound" && ++c.joinTries < 400) {  // the creator may still be connecting
        c.retryAt = nowNs() + 50'000'000;
        return;
      }
      c.phase = Client::Phase::Failed;
      c.failure = "join: " + code;
      ++shared.failed;
      return;
    }
    c.actor = m.value("actor", 0);
    c.members = m.contains("room") ? int(m["room"].value("members", json::array()).size()) : 1;
    c.phase = Client::Phase::Waiting;
    if (c.members >= s.roomSize) {
      c.phase = Client::Phase::InRoom;
      ++shared.ready;
    }
  }
}

struct ThreadResult {
  std::vector<double> latencies;
  int64_t sent = 0, received = 0, reordered = 0, gaps = 0;
  std::vector<std::string> failures;
};

void runClients(std::vector<Client>& clients, const Settings& s, Shared& shared, ThreadResult& out, int64_t deadlineNs) {
  std::string pad(size_t(std::max(0, s.payloadBytes)), 'p');
  const int64_t periodNs = int64_t(1e9 / s.rate);
  // Spread each client's first event over one period so the load is even.
  std::vector<int64_t> offset(clients.size());
  for (size_t i = 0; i < clients.size(); ++i) offset[i] = int64_t(periodNs * double(i % 97) / 97.0);
  while (!shared.stop && nowNs() < deadlineNs) {
    bool busy = false;
    int64_t now = nowNs();
    for (size_t i = 0; i < clients.size(); ++i) {
      Client& c = clients[i];
      for (auto& ev : c.link->poll()) {
        busy = true;
        if (ev.kind == net::MessageLink::Event::Kind::Opened) {
          c.phase = Client::Phase::Authenticating;
          request(c, {{"op", "auth"}, {"userId", c.user}, {"params", {{"username", c.user}, {"Token", srv::SignToken(s.secret, {c.user, s.realtimeApp, srv::UnixNow() + 3600})}}},
                      {"appId", s.realtimeApp}, {"appVersion", "load"}});
        } else if (ev.kind == net::MessageLink::Event::Kind::Message) {
          handle(c, s, shared, ev.message, out.latencies);
        } else if (c.phase != Client::Phase::Failed) {
          c.phase = Client::Phase::Failed;
          c.failure = "closed: " + ev.reason;
          ++shared.failed;
        }
      }
      if (c.phase == Client::Phase::Joining && c.retryAt && now >= c.retryAt) {
        c.retryAt = 0;
        request(c, {{"op", "joinRoom"}, {"name", c.room}});
      }
      if (shared.go && !shared.stopSending && c.phase == Client::Phase::InRoom) {
        int64_t due = shared.sendStartNs + offset[i] + c.sent * periodNs;
        if (now >= due) {
          c.link->send({{"op", "raiseEvent"}, {"code", 50}, {"content", {{"s", c.sent}, {"t", nowNs()}, {"p", pad}}}});
          ++c.sent;
          busy = true;
        }
      }
      c.link->flush();
    }
    if (!busy) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  for (auto& c : clients) {
    out.sent += c.sent;
    out.received += c.received;
    out.reordered += c.reordered;
    out.gaps += c.gaps;
    if (!c.failure.empty() && out.failures.size() < 5) out.failures.push_back(c.user + " " + c.failure);
    if (c.phase != Client::Phase::Failed && c.phase != Client::Phase::InRoom && out.failures.size() < 5)
      out.failures.push_back(c.user + " never seated");
    c.link->close();
  }
  // Let the disconnects be acknowledged, so the server does not wait for timeouts.
  auto until = Clock::now() + std::chrono::milliseconds(500);
  while (Clock::now() < until) {
    for (auto& c : clients) c.link->poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int runRealtime(const Settings& s, const std::string& host, const std::vector<uint16_t>& ports) {
  if (s.roomSize < 2 || s.clients % s.roomSize != 0) {
    std::fprintf(stderr, "clients must be a multiple of the room size (2 or more)\n");
    return 2;
  }
  int threads = std::max(1, std::min(s.threads, s.clients / s.roomSize));
  std::vector<std::vector<Client>> perThread(static_cast<size_t>(threads));
  std::string run = srv::RandomHex(4);
  int rooms = s.clients / s.roomSize;
  for (int r = 0; r < rooms; ++r) {
    auto& bucket = perThread[size_t(r % threads)];  // a room's members share a thread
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
  Shared shared;
  std::vector<ThreadResult> results(static_cast<size_t>(threads));
  auto connectStart = Clock::now();
  int64_t deadline = nowNs() + int64_t((60 + s.seconds + 10) * 1e9);
  for (auto& bucket : perThread)
    for (auto& c : bucket) c.link->open();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] { runClients(perThread[size_t(t)], s, shared, results[size_t(t)], deadline); });

  // Everyone seated (or failed), then the sending phase, then a moment for the last deliveries.
  while (shared.ready + shared.failed < s.clients && Clock::now() - connectStart < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  double seatSeconds = std::chrono::duration<double>(Clock::now() - connectStart).count();
  std::printf("seated %d of %d clients in %d rooms of %d in %.2f s (%d failed)\n", shared.ready.load(), s.clients, rooms,
              s.roomSize, seatSeconds, shared.failed.load());
  shared.sendStartNs = nowNs();
  shared.go = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds));
  shared.stopSending = true;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  shared.stop = true;
  for (auto& w : workers) w.join();

  ThreadResult all;
  for (auto& r : results) {
    all.latencies.insert(all.latencies.end(), r.latencies.begin(), r.latencies.end());
    all.sent += r.sent;
    all.received += r.received;
    all.reordered += r.reordered;
    all.gaps += r.gaps;
    for (auto& f : r.failures) all.failures.push_back(f);
  }
  int64_t expected = all.sent * (s.roomSize - 1);
  auto p = percentiles(all.latencies);
  std::printf("sent %lld events in %.1f s (%.0f/s); delivered %lld (%.0f/s), expected %lld\n", (long long)all.sent, s.seconds,
              double(all.sent) / s.seconds, (long long)all.received, double(all.received) / s.seconds, (long long)expected);
  std::printf("relay latency ms: p50 %.2f  p99 %.2f  max %.2f\n", p.p50, p.p99, p.max);
  std::printf("lost %lld (%.4f%%), out of order %lld, gaps in sequence %lld\n", (long long)(expected - all.received),
              expected ? 100.0 * double(expected - all.received) / double(expected) : 0.0, (long long)all.reordered,
              (long long)all.gaps);
  for (auto& f : all.failures) std::printf("failure: %s\n", f.c_str());
  return shared.failed > 0 ? 1 : 0;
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
        call("updateUserData", {{"data", {{"Coins", "0"}, {"TotalEarnings", "0"}}}, {"permission", "Public"}}, session);
      for (int64_t n = 0; !stop; ++n) {
        auto t0 = Clock::now();
        bool write = s.backendMix == "writes" || (s.backendMix == "mixed" && n % 2 == 0);
        if (write)
          call("updateUserData", {{"data", {{"Coins", std::to_string(n)}, {"TotalEarnings", std::to_string(n * 10)}}}, {"permission", "Public"}},
               session);
        else
          call("getUserData", {{"keys", {"Coins", "TotalEarnings"}}}, session);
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
  app.add_option("--threads", s.threads, "client threads")->check(CLI::Range(1, 64));
  app.add_option("--payload", s.payloadBytes, "padding bytes per event")->check(CLI::Range(0, 4000));
  app.add_option("--backend-clients", s.backendClients, "backend clients (one thread each)")->check(CLI::Range(1, 256));
  app.add_flag("--keep-alive", s.keepAlive, "reuse HTTP connections");
  app.add_flag("--discover", s.discover, "spread realtime clients over the ports GET /services lists");
  app.add_option("--realtime-hosts", s.realtimeHosts, "realtime hosts of the in-process server")->check(CLI::Range(1, 16));
  app.add_option("--backend-mix", s.backendMix, "reads, writes or mixed (alternating)")
      ->check(CLI::IsMember({"reads", "writes", "mixed"}));
  CLI11_PARSE(app, argc, argv);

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
