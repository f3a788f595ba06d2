// A lobby storm on an in-process parvani-server: many clients in the lobby while others create
// and fill rooms, and one room nearby trading events. Reports how long the rooms took to fill,
// the delay of the nearby room's events, the lists the lobby got and any lobby client that lost
// its connection. Figures only; nothing is asserted.
//
//   bench_lobby --lobby 2000 --rooms 50 --lobby-ms 250
//   bench_lobby --lobby 2000 --rooms 50 --lobby-ms 0     # a list after every change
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
#include <memory>
#include <thread>
#include <vector>

#include "platform/net/enet_link.h"
#include "server/common/token.h"
#include "server/net/server.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// One simulated player. A lobby client is polled by a single worker thread, so its fields are
// plain and the main thread reads its totals after joining the workers.
struct Client {
  std::string user;
  std::unique_ptr<net::EnetMessageLink> link;
  bool ready = false, lost = false;
  // Number of the last request. Authentication is the first request, so its reply has re 1 and the
  // next one's has re 2; the callbacks in main tell replies apart by this.
  int64_t rid = 0;
  size_t lists = 0, listBytes = 0;
};

// The app and port must be set before client() is called. After that the worker threads share this
// object, and send and poll change only the Client they are given.
struct Bench {
  std::string secret = "bench-lobby-secret-0123456789";
  std::string app;
  uint16_t port = 0;

  std::unique_ptr<Client> client(const std::string& user) {
    auto c = std::make_unique<Client>();
    c->user = user;
    net::EnetLinkOptions o;
    // Without a keep-alive thread the link depends on being polled, so every loop in main keeps
    // polling its clients even when it expects nothing from them.
    o.keepAliveThread = false;
    o.timeoutMs = 10000;
    c->link = std::make_unique<net::EnetMessageLink>("127.0.0.1", port, o);
    c->link->open();
    return c;
  }
  void send(Client& c, json m) {
    m["rid"] = ++c.rid;
    c.link->send(m);
  }
  // Polls `c`; `onMessage` sees every message. Returns whether anything arrived.
  template <class F>
  bool poll(Client& c, F&& onMessage) {
    bool any = false;
    for (auto& ev : c.link->poll()) {
      any = true;
      if (ev.kind == net::MessageLink::Event::Kind::Opened) {
        // The request goes out as soon as the link opens, before the caller can send anything,
        // which is what makes its number 1. The token names the same user and app as the request
        // and is dated an hour ahead, longer than a run lasts.
        send(c, {{"op", "auth"}, {"userId", c.user}, {"appId", app}, {"appVersion", "bench"},
                 {"params", {{"username", c.user}, {"Token", srv::SignToken(secret, {c.user, app, srv::UnixNow() + 3600})}}}});
      } else if (ev.kind == net::MessageLink::Event::Kind::Message) {
        if (ev.message.value("push", "") == "roomList") {
          ++c.lists;
          // The message is encoded again to get its size, so the total leaves out transport
          // overhead and resends.
          c.listBytes += json::to_msgpack(ev.message).size();
        }
        onMessage(ev.message);
      } else {
        // Stays set: nothing reconnects a client.
        c.lost = true;
      }
    }
    return any;
  }
};

// Takes a copy because it sorts. With 200 values, 0.5 picks index 100 and 0.99 picks index 198;
// 1.0 gives 200, which is clamped to 199, the maximum.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  int lobbySize = 2000, rooms = 50, roomSize = 4, lobbyMs = 250, threads = 4;
  double seconds = 5;
  CLI::App cli{"A lobby storm on an in-process server"};
  cli.add_option("--lobby", lobbySize, "clients in the lobby")->check(CLI::Range(1, 4000));
  cli.add_option("--rooms", rooms, "rooms created and filled during the storm")->check(CLI::Range(1, 1000));
  cli.add_option("--room-size", roomSize, "members per room")->check(CLI::Range(2, 16));
  cli.add_option("--lobby-ms", lobbyMs, "the server's lobby_list_ms (0: a list after every change)")->check(CLI::Range(0, 10000));
  cli.add_option("--threads", threads, "client threads for the lobby")->check(CLI::Range(1, 32));
  cli.add_option("--seconds", seconds, "how long to watch after the rooms filled")->check(CLI::Range(0.5, 120.0));
  CLI11_PARSE(cli, argc, argv);
  setvbuf(stdout, nullptr, _IOLBF, 0);

  rlimit fds{};
  if (getrlimit(RLIMIT_NOFILE, &fds) == 0 && fds.rlim_cur < fds.rlim_max) {
    fds.rlim_cur = fds.rlim_max;
    setrlimit(RLIMIT_NOFILE, &fds);
  }
  spdlog::set_level(spdlog::level::warn);
  Bench b;
  srv::ServerConfig config;
  config.realtimePort = config.chatPort = config.httpPort = 0;
  std::string db = (std::filesystem::temp_directory_path() / ("parvani_lobby_" + std::to_string(::getpid()) + ".db")).string();
  config.database = db;
  config.tokenSecret = b.secret;
  config.clientLimits = false;  // every storming client comes from this machine
  config.lobbyListMs = lobbyMs;
  b.app = config.realtimeAppId;
  srv::ParvaniServer server(config);
  if (std::string error; !server.start(&error)) {
    std::fprintf(stderr, "cannot start the server: %s\n", error.c_str());
    return 1;
  }
  b.port = server.realtimePort();

  // The lobby, spread over threads that poll their clients until told to stop.
  std::vector<std::vector<std::unique_ptr<Client>>> lobby{size_t(threads)};
  for (int i = 0; i < lobbySize; ++i) lobby[size_t(i % threads)].push_back(b.client("lobby" + std::to_string(i)));
  std::atomic<int> inLobby{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (auto& bucket : lobby)
    workers.emplace_back([&, bucketPtr = &bucket] {
      while (!stop) {
        bool any = false;
        for (auto& c : *bucketPtr)
          any |= b.poll(*c, [&](const json& m) {
            if (m.value("re", 0) == 1 && m.value("ok", false)) b.send(*c, {{"op", "joinLobby"}});
            if (!c->ready && m.value("push", "") == "roomList") {
              c->ready = true;
              ++inLobby;
            }
          });
        if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  auto start = Clock::now();
  while (inLobby < lobbySize && secondsSince(start) < 60) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::printf("lobby: %d of %d clients in the lobby after %.1f s\n", inLobby.load(), lobbySize, secondsSince(start));

  // The nearby room: two members, one event every 50 ms from the first to the second.
  auto ping = b.client("ping"), pong = b.client("pong");
  std::string probeRoom = "probe-" + srv::RandomHex(4);
  bool created = false, pongAuthed = false, asked = false, joined = false;
  for (auto until = Clock::now() + std::chrono::seconds(10); !joined && Clock::now() < until;) {
    b.poll(*ping, [&](const json& m) {
      if (m.value("re", 0) == 1 && m.value("ok", false)) b.send(*ping, {{"op", "createRoom"}, {"name", probeRoom}});
      if (m.value("re", 0) == 2 && m.value("ok", false)) created = true;
    });
    b.poll(*pong, [&](const json& m) {
      if (m.value("re", 0) == 1 && m.value("ok", false)) pongAuthed = true;
      if (m.value("re", 0) == 2) m.value("ok", false) ? void(joined = true) : void(asked = false);
    });
    if (created && pongAuthed && !asked) {
      pong->rid = 1;
      b.send(*pong, {{"op", "joinRoom"}, {"name", probeRoom}});
      asked = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!joined) {
    std::fprintf(stderr, "the probe room did not come together\n");
    stop = true;
    for (auto& w : workers) w.join();
    return 1;
  }

  // The fillers: each room's creator creates it, the others join once it exists.
  std::vector<std::unique_ptr<Client>> fillers;
  for (int i = 0; i < rooms * roomSize; ++i) fillers.push_back(b.client("filler" + std::to_string(i)));
  std::vector<bool> inRoom(fillers.size(), false);
  std::vector<double> delays;
  int64_t nextPing = 0;
  size_t filled = 0;
  auto storm = Clock::now();
  double fillSeconds = -1;
  while (secondsSince(storm) < 60 + seconds && (fillSeconds < 0 || secondsSince(storm) < fillSeconds + seconds)) {
    for (size_t i = 0; i < fillers.size(); ++i) {
      auto& c = *fillers[i];
      bool creator = i % size_t(roomSize) == 0;
      std::string room = "fill-" + probeRoom + "-" + std::to_string(i / size_t(roomSize));
      b.poll(c, [&](const json& m) {
        if (m.value("re", 0) == 1 && m.value("ok", false)) {
          if (creator) b.send(c, {{"op", "createRoom"}, {"name", room}, {"options", {{"maxPlayers", roomSize}}}});
          else b.send(c, {{"op", "joinRoom"}, {"name", room}});
        } else if (m.contains("re") && m.value("re", 0) > 1) {
          if (m.value("ok", false)) {
            if (!inRoom[i]) ++filled;
            inRoom[i] = true;
          } else if (!creator) {
            b.send(c, {{"op", "joinRoom"}, {"name", room}});  // not created yet: try again
          }
        }
      });
    }
    if (filled == fillers.size() && fillSeconds < 0) fillSeconds = secondsSince(storm);
    auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    if (nowMs >= nextPing) {
      b.send(*ping, {{"op", "raiseEvent"}, {"code", 1}, {"content", {{"t", nowMs}}}});
      nextPing = nowMs + 50;
    }
    b.poll(*ping, [](const json&) {});
    b.poll(*pong, [&](const json& m) {
      if (m.value("push", "") == "event") delays.push_back(double(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count() - m["content"].value("t", int64_t(0))));
    });
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  stop = true;
  for (auto& w : workers) w.join();

  size_t lists = 0, bytes = 0, lost = 0, fewest = SIZE_MAX, most = 0;
  for (auto& bucket : lobby)
    for (auto& c : bucket) {
      lists += c->lists;
      bytes += c->listBytes;
      lost += c->lost;
      fewest = std::min(fewest, c->lists);
      most = std::max(most, c->lists);
    }
  std::string metrics;
  httplib::Client http("127.0.0.1", server.httpPort());
  if (auto res = http.Get("/metrics")) metrics = res->body;
  auto metric = [&](const std::string& name) {
    auto at = metrics.find("\n" + name);
    return at == std::string::npos ? std::string("?") : metrics.substr(at + 1, metrics.find('\n', at + 1) - at - 1);
  };
  std::printf("lobby_list_ms %d: %d rooms of %d filled in %.2f s (%zu of %zu members in)\n", lobbyMs, rooms, roomSize,
              fillSeconds, filled, fillers.size());
  std::printf("nearby room events: %zu, delay p50 %.0f ms, p99 %.0f ms, max %.0f ms\n", delays.size(), percentile(delays, 0.5),
              percentile(delays, 0.99), percentile(delays, 1.0));
  std::printf("lobby lists: %zu in all (%.1f MB), %zu to %zu per client; %zu lobby clients lost their connection\n", lists,
              double(bytes) / 1e6, fewest, most, lost);
  std::printf("%s\n", metric("parvani_messages_out_total").c_str());
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("peak memory of the whole process (server and clients): %.0f MB\n", double(ru.ru_maxrss) / 1024);
  server.stop();
  for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(db + ext);
  return 0;
}
