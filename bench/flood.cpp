// Floods against a parvani-server this tool starts, while an honest simulator plays a match on
// it and an honest HTTP client keeps asking it things. The attackers come from many loopback
// addresses (127.G.x.y, a group G per kind of attack: the whole of 127.0.0.0/8 is loopback), so
// the server's caps per address do not simply turn one address away; the honest ones come from
// 127.0.0.1. Reports what each attack got, whether the match ended, the honest requests'
// latency and the server's memory and processor time. Figures only; nothing is asserted.
//
//   bench_flood --server-binary build/parvani-server
//     --sim "build/parvani-sim --seats 4 --humans 2 --matches 1 --pace 20"
//     --enet-peers 4000 --chat-peers 4000 --slowloris 1500 --sweepers 300 --private-rooms 1000
//     --account-flood 50 --password-flood 50 --lobby-rooms 2000 --listed-bytes 4096
#include <CLI/CLI.hpp>
#include <enet/enet.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/wire/enet_init.h"
#include "common/wire/wire.h"
#include "server/common/token.h"
#include "server/net/config.h"
#include "server/social/social_core.h"

extern char** environ;

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

double now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Attacker i of group g: 127.g.x.y, 250 addresses per x.
std::string loopback(int group, int i) {
  return "127." + std::to_string(group) + "." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

std::atomic<bool> gStop{false};

// --- HTTP over a plain socket from a chosen address (one request, Connection: close)

struct HttpResult {
  int status = 0;  // 0: no reply
  json body;
  double ms = 0;
};

HttpResult httpCall(const std::string& from, uint16_t port, const std::string& method, const std::string& path,
                    const json& body = nullptr, const std::string& session = "", int timeoutMs = 10000) {
  HttpResult out;
  double t0 = now();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return out;
  sockaddr_in src{};
  src.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &src.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(port);
  dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0) {
    std::string b = body.is_null() ? "" : body.dump();
    std::string req = method + " " + path + " HTTP/1.1\r\nHost: flood\r\nConnection: close\r\n";
    if (!session.empty()) req += "X-Session: " + session + "\r\n";
    if (!b.empty()) req += "Content-Type: application/json\r\n";
    req += "Content-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b;
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
      char buf[16384];
      ssize_t n;
      while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, size_t(n));
    }
  }
  ::close(fd);
  out.ms = (now() - t0) * 1000;
  if (reply.rfind("HTTP/1.", 0) == 0 && reply.size() > 12) out.status = std::atoi(reply.c_str() + 9);
  size_t at = reply.find("\r\n\r\n");
  if (at != std::string::npos) out.body = json::parse(reply.substr(at + 4), nullptr, false);
  return out;
}

std::string errorCode(const json& j) {
  if (j.is_object() && j.contains("error") && j["error"].is_object()) return j["error"].value("code", "");
  return "";
}

struct Target {
  uint16_t http = 0, realtime = 0, chat = 0;
  std::string realtimeApp = srv::ServerConfig{}.realtimeAppId;
  std::string chatApp = srv::ServerConfig{}.chatAppId;
  std::string title = srv::ServerConfig{}.backendTitle;
  std::string secret;
};

// A guest account made the way a client makes one, from `from`; its ID and a realtime token.
struct Guest {
  std::string id, token, failure;
};
Guest guestFrom(const Target& t, const std::string& from, const std::string& device) {
  Guest g;
  auto login = httpCall(from, t.http, "POST", "/backend/loginWithCustomId",
                        {{"titleId", t.title}, {"customId", device}, {"createAccount", true}});
  if (!login.body.is_object() || !login.body.value("ok", false)) {
    g.failure = "login " + std::to_string(login.status) + " " + errorCode(login.body);
    return g;
  }
  g.id = login.body.value("playFabId", "");
  auto tok = httpCall(from, t.http, "POST", "/backend/getServiceToken", {{"appId", t.realtimeApp}},
                      login.body.value("sessionTicket", ""));
  if (!tok.body.is_object() || !tok.body.value("ok", false)) {
    g.failure = "token " + errorCode(tok.body);
    return g;
  }
  g.token = tok.body.value("token", "");
  return g;
}

// --- connections that never authenticate: ENet hosts, each bound to one address with a few
// peers, connecting again whenever the server drops them.

struct PeerFloodStats {
  std::atomic<int64_t> attempts{0}, established{0}, dropped{0}, connectedNow{0}, peak{0};
  std::map<uint32_t, int64_t> dropsByCode;  // under mu
  std::mutex mu;
};

void peerFlood(uint16_t port, int group, int peers, int perAddress, int threads, PeerFloodStats& st) {
  std::vector<std::thread> pool;
  int addresses = (peers + perAddress - 1) / perAddress;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([=, &st] {
      ENetAddress server{};
      enet_address_set_host_ip(&server, "127.0.0.1");
      server.port = port;
      std::vector<ENetHost*> hosts;
      for (int a = t; a < addresses; a += threads) {
        ENetAddress local{};
        enet_address_set_host_ip(&local, loopback(group, a).c_str());
        int here = std::min(perAddress, peers - a * perAddress);
        ENetHost* h = enet_host_create(&local, size_t(here), 1, 0, 0);
        if (!h) continue;
        for (int k = 0; k < here; ++k) {
          enet_host_connect(h, &server, 1, srv::wire::kProtocolVersion);
          ++st.attempts;
        }
        hosts.push_back(h);
      }
      while (!gStop) {
        for (ENetHost* h : hosts) {
          ENetEvent ev;
          while (enet_host_service(h, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) {
              ++st.established;
              int64_t n = ++st.connectedNow;
              int64_t p = st.peak;
              while (n > p && !st.peak.compare_exchange_weak(p, n)) {}
            } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
              if (ev.peer->data) --st.connectedNow;
              ++st.dropped;
              {
                std::lock_guard lock(st.mu);
                ++st.dropsByCode[ev.data];
              }
              enet_host_connect(h, &server, 1, srv::wire::kProtocolVersion);  // at once, again
              ++st.attempts;
            } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
              enet_packet_destroy(ev.packet);
            }
            if (ev.type == ENET_EVENT_TYPE_CONNECT) ev.peer->data = reinterpret_cast<void*>(1);
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) ev.peer->data = nullptr;
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      for (ENetHost* h : hosts) enet_host_destroy(h);
    });
  for (auto& th : pool) th.join();
}

// --- slowloris: connections that send their request head a byte a second and never end it
// (or with `bodies`, a whole head and then its body a byte a second)

struct SlowStats {
  std::atomic<int64_t> opened{0}, openNow{0}, closedByServer{0}, refused503{0}, failedConnects{0};
};

void slowloris(uint16_t port, int group, int connections, int perAddress, int trickleMs, bool bodies, SlowStats& st) {
  struct Slow {
    int fd = -1;
    std::string from;
    double nextSend = 0, reopenAt = 0;
    size_t sent = 0;
    bool counted = false;
  };
  const std::string kHead = bodies ? "POST /backend/loginWithCustomId HTTP/1.1\r\nHost: flood\r\nContent-Type: "
                                     "application/json\r\nContent-Length: 100000\r\n\r\n{\"customId\": \""
                                   : "POST /backend/loginWithCustomId HTTP/1.1\r\nHost: flood\r\n";
  const std::string kTrickle = bodies ? "a" : "X-Padding: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
  std::vector<Slow> all(static_cast<size_t>(connections));
  for (int i = 0; i < connections; ++i) all[size_t(i)].from = loopback(group, i / perAddress);
  auto open = [&](Slow& s) {
    s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, s.from.c_str(), &src.sin_addr);
    ::bind(s.fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(port);
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int r = ::connect(s.fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
    if (r != 0 && errno != EINPROGRESS) {
      ::close(s.fd);
      s.fd = -1;
      ++st.failedConnects;
      s.reopenAt = now() + 0.5;
      return;
    }
    s.sent = 0;
    s.nextSend = now() + 0.05;
    s.counted = true;
    ++st.opened;
    ++st.openNow;
  };
  auto closeIt = [&](Slow& s, bool byServer) {
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    if (s.counted) --st.openNow;
    s.counted = false;
    if (byServer) ++st.closedByServer;
    s.reopenAt = now() + 0.1;
  };
  for (auto& s : all) open(s);
  std::vector<pollfd> fds;
  std::vector<size_t> which;  // the connection of each entry of fds
  while (!gStop) {
    double t = now();
    fds.clear();
    which.clear();
    for (auto& s : all) {
      if (s.fd < 0) {
        if (t >= s.reopenAt) open(s);
        continue;
      }
      if (t >= s.nextSend) {
        // The first piece is the request line and a header; then one byte at a time.
        std::string piece = s.sent == 0 ? kHead : std::string(1, kTrickle[s.sent % kTrickle.size()]);
        ssize_t n = ::send(s.fd, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) ++s.sent;
        else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) closeIt(s, true);
        s.nextSend = t + trickleMs / 1000.0;
      }
      if (s.fd >= 0) {
        fds.push_back(pollfd{s.fd, POLLIN, 0});
        which.push_back(size_t(&s - all.data()));
      }
    }
    ::poll(fds.data(), fds.size(), 20);
    for (size_t k = 0; k < fds.size(); ++k) {
      const pollfd& p = fds[k];
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      auto it = all.begin() + long(which[k]);
      char buf[512];
      ssize_t n = ::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0 && std::string(buf, size_t(n)).rfind("HTTP/1.1 503", 0) == 0) ++st.refused503;
      if (n > 0) continue;  // the rest (and the close) comes in the next round
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closeIt(*it, true);
    }
  }
  for (auto& s : all)
    if (s.fd >= 0) ::close(s.fd);
}

// --- authenticated realtime clients on ENet hosts bound to their addresses

struct Client {
  std::string user, token;
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  bool open = false, authed = false, lost = false;
  int64_t rid = 1;
  int tries = 0;  // connects that failed before it authenticated
  std::function<void(Client&)> onAuthed;
  std::function<void(Client&, const json&)> onMessage;
  std::function<void(Client&, double)> tick;
  void send(json m) {
    if (!open) return;
    m["rid"] = ++rid;
    auto bytes = json::to_msgpack(m);
    enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
  }
};

// Runs `clients` (already given their user, token and handlers) on `threads` threads, `perAddress`
// of them per address of `group`, until gStop. `app` is the service's application ID.
void runClients(std::vector<std::unique_ptr<Client>>& clients, uint16_t port, int group, int perAddress, int threads,
                const std::string& app, std::atomic<int>& authed, std::atomic<int>& lost) {
  int addresses = (int(clients.size()) + perAddress - 1) / perAddress;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      ENetAddress server{};
      enet_address_set_host_ip(&server, "127.0.0.1");
      server.port = port;
      std::vector<ENetHost*> hosts;
      std::vector<Client*> mine;
      for (int a = t; a < addresses; a += threads) {
        ENetAddress local{};
        enet_address_set_host_ip(&local, loopback(group, a).c_str());
        size_t first = size_t(a * perAddress), last = std::min(clients.size(), first + size_t(perAddress));
        ENetHost* h = enet_host_create(&local, last - first, 1, 0, 0);
        if (!h) continue;
        hosts.push_back(h);
        for (size_t i = first; i < last; ++i) {
          Client& c = *clients[i];
          c.host = h;
          c.peer = enet_host_connect(h, &server, 1, srv::wire::kProtocolVersion);
          if (c.peer) c.peer->data = &c;
          mine.push_back(&c);
        }
      }
      while (!gStop) {
        double tnow = now();
        for (ENetHost* h : hosts) {
          ENetEvent ev;
          while (enet_host_service(h, &ev, 0) > 0) {
            auto* c = static_cast<Client*>(ev.peer->data);
            if (!c) {
              if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
              continue;
            }
            if (ev.type == ENET_EVENT_TYPE_CONNECT) {
              c->open = true;
              json auth = {{"op", "auth"}, {"rid", 1}, {"userId", c->user}, {"appId", app}, {"appVersion", "flood"},
                           {"params", {{"username", c->user}, {"Token", c->token}}}};
              auto bytes = json::to_msgpack(auth);
              enet_peer_send(c->peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
            } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
              c->open = false;
              ev.peer->data = nullptr;
              if (!c->authed && ++c->tries < 10) {  // as a client does: try again until it got in
                c->peer = enet_host_connect(h, &server, 1, srv::wire::kProtocolVersion);
                if (c->peer) c->peer->data = c;
                continue;
              }
              if (!c->lost) ++lost;
              c->lost = true;
            } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
              json m = json::from_msgpack(ev.packet->data, ev.packet->data + ev.packet->dataLength, true, false);
              enet_packet_destroy(ev.packet);
              if (!m.is_object()) continue;
              if (!c->authed && m.value("re", 0) == 1) {
                if (m.value("ok", false)) {
                  c->authed = true;
                  ++authed;
                  if (c->onAuthed) c->onAuthed(*c);
                }
                continue;
              }
              if (c->onMessage) c->onMessage(*c, m);
            }
          }
        }
        for (Client* c : mine)
          if (c->authed && c->open && c->tick) c->tick(*c, tnow);
        for (ENetHost* h : hosts) enet_host_flush(h);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      for (ENetHost* h : hosts) enet_host_destroy(h);
    });
  for (auto& th : pool) th.join();
}

std::string randomCode(std::mt19937_64& rng) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08llu", (unsigned long long)(rng() % 100000000ULL));
  return buf;
}

// --- the server process

struct ProcStat {
  double rssMiB = 0, cpuSeconds = 0;
  int threads = 0;
};
ProcStat procStat(pid_t pid) {
  ProcStat s;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) s.rssMiB = std::atof(line.c_str() + 6) / 1024.0;
    if (line.rfind("Threads:", 0) == 0) s.threads = std::atoi(line.c_str() + 8);
  }
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = all.rfind(')');
  if (close != std::string::npos) {
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 0; i < 11 && rest >> field; ++i) {}
    rest >> utime >> stime;
    s.cpuSeconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  }
  return s;
}

pid_t spawnShell(const std::string& command, const std::string& outPath) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  int r = posix_spawn(&pid, "/bin/sh", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  return r == 0 ? pid : -1;
}

struct Latencies {
  std::mutex mu;
  std::vector<double> ms;
  int64_t failed = 0, overOneSecond = 0;
  void add(const HttpResult& r, bool ok) {
    std::lock_guard lock(mu);
    if (!ok) ++failed;
    ms.push_back(r.ms);
    if (r.ms > 1000) ++overOneSecond;
  }
  std::string summary() {
    std::lock_guard lock(mu);
    if (ms.empty()) return "none";
    std::vector<double> v = ms;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    char buf[200];
    std::snprintf(buf, sizeof buf, "%zu requests, p50 %.1f ms, p99 %.1f ms, max %.1f ms, over 1 s %lld, failed %lld", v.size(),
                  at(0.5), at(0.99), v.back(), (long long)overOneSecond, (long long)failed);
    return buf;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string serverBinary = "build/parvani-server", serverArgs, simCommand;
  int basePort = 19400;
  int enetPeers = 0, chatPeers = 0, peersPerAddress = 16;
  int slowConnections = 0, slowPerAddress = 15, trickleMs = 1000;
  int sweepers = 0, privateRooms = 0, sweepRate = 10;
  double steadyAfter = 30;
  int accountFlood = 0, passwordFlood = 0;
  int lobbyRooms = 0, listedBytes = 4096, lobbyWatchers = 20;
  double minSeconds = 30, maxSeconds = 600, simDelay = 5;
  CLI::App app{"Floods against a parvani-server while an honest simulator plays"};
  app.add_option("--server-binary", serverBinary, "the parvani-server program");
  app.add_option("--server-args", serverArgs, "further settings for it (\"--realtime-extra-ports 0 ...\")");
  app.add_option("--base-port", basePort, "its HTTP port; realtime and chat the next two")->check(CLI::Range(1024, 65000));
  app.add_option("--sim", simCommand, "the honest simulator's command; --server HOST:PORT is added");
  app.add_option("--sim-delay", simDelay, "seconds of flooding before the simulator starts");
  app.add_option("--min-seconds", minSeconds, "flood at least this long");
  app.add_option("--max-seconds", maxSeconds, "and at most this long (the simulator is then stopped)");
  app.add_option("--enet-peers", enetPeers, "realtime connections that never authenticate");
  app.add_option("--chat-peers", chatPeers, "chat connections that never authenticate");
  app.add_option("--peers-per-address", peersPerAddress, "of those per attacking address")->check(CLI::Range(1, 4000));
  app.add_option("--slowloris", slowConnections, "HTTP connections trickling their request head");
  app.add_option("--slow-per-address", slowPerAddress, "of those per attacking address")->check(CLI::Range(1, 10000));
  app.add_option("--trickle-ms", trickleMs, "a byte of the head this often");
  bool slowBodies = false;
  app.add_flag("--slow-bodies", slowBodies, "the slow connections send a whole head, then trickle its body instead");
  app.add_option("--sweepers", sweepers, "guests guessing private codes, each from an address of its own");
  app.add_option("--sweep-rate", sweepRate, "guesses a second each sweeper sends")->check(CLI::Range(1, 1000));
  app.add_option("--steady-after", steadyAfter, "seconds of flood after which the codes looked up count for the steady rate");
  app.add_option("--private-rooms", privateRooms, "private rooms of honest players (10 per address) to be found");
  app.add_option("--account-flood", accountFlood, "addresses making new accounts as fast as they can");
  app.add_option("--password-flood", passwordFlood, "addresses guessing one social account's password");
  app.add_option("--lobby-rooms", lobbyRooms, "visible rooms made by guests (20 per address), listing --listed-bytes");
  app.add_option("--listed-bytes", listedBytes, "bytes of lobby-listed properties each of them asks for")->check(CLI::Range(1, 60000));
  app.add_option("--lobby-watchers", lobbyWatchers, "clients in the lobby counting the lists they get");
  CLI11_PARSE(app, argc, argv);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
  rlimit fds{};
  if (getrlimit(RLIMIT_NOFILE, &fds) == 0 && fds.rlim_cur < fds.rlim_max) {
    fds.rlim_cur = fds.rlim_max;
    setrlimit(RLIMIT_NOFILE, &fds);
  }
  srv::wire::EnsureEnet();

  // The server, with its defaults (limits on), a fresh database and a social account with a password.
  auto dir = std::filesystem::temp_directory_path() / ("parvani_flood_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Target t;
  t.http = uint16_t(basePort);
  t.realtime = uint16_t(basePort + 1);
  t.chat = uint16_t(basePort + 2);
  t.secret = srv::RandomHex(24);
  std::string victimPassword = srv::RandomHex(8);
  {
    std::ofstream social(dir / "social.json");
    social << json{{"accounts", json::array({{{"id", "victim"}, {"name", "Victim"}, {"passwordHash", srv::HashSocialPassword(victimPassword)}}})}}.dump();
  }
  std::string serverCmd = "exec " + serverBinary + " --http-port " + std::to_string(t.http) + " --realtime-port " +
                          std::to_string(t.realtime) + " --chat-port " + std::to_string(t.chat) + " --database " +
                          (dir / "flood.db").string() + " --token-secret " + t.secret + " --social-accounts " +
                          (dir / "social.json").string() + " --log-level warn " + serverArgs;
  pid_t serverPid = spawnShell(serverCmd, (dir / "server.log").string());
  bool up = false;
  for (int i = 0; i < 200 && !up; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    up = httpCall("127.0.0.1", t.http, "GET", "/healthz", nullptr, "", 1000).status == 200;
  }
  if (!up) {
    std::fprintf(stderr, "the server did not come up; its log: %s\n", (dir / "server.log").c_str());
    kill(serverPid, SIGKILL);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ProcStat before = procStat(serverPid);
  std::printf("server pid %d up: RSS %.1f MiB, %d threads\n", serverPid, before.rssMiB, before.threads);

  std::vector<std::thread> attacks;
  PeerFloodStats realtimeFlood, chatFlood;
  SlowStats slow;
  // The floods start together once the accounts they use are made and the honest players'
  // private rooms are open.
  std::vector<std::function<void()>> floods;
  if (enetPeers) floods.push_back([&] { peerFlood(t.realtime, 1, enetPeers, peersPerAddress, 4, realtimeFlood); });
  if (chatPeers) floods.push_back([&] { peerFlood(t.chat, 2, chatPeers, peersPerAddress, 2, chatFlood); });
  if (slowConnections) floods.push_back([&] { slowloris(t.http, 3, slowConnections, slowPerAddress, trickleMs, slowBodies, slow); });

  // Accounts and passwords.
  std::atomic<int64_t> accountsMade{0}, accountsRefused{0}, passwordChecks{0}, passwordLimited{0}, passwordOther{0};
  std::atomic<bool> passwordFound{false};
  for (int i = 0; i < accountFlood; ++i)
    floods.push_back([&, i] {
      std::string from = loopback(6, i);
      for (int n = 0; !gStop; ++n) {
        auto r = httpCall(from, t.http, "POST", "/backend/loginWithCustomId",
                          {{"titleId", t.title}, {"customId", "flood-" + from + "-" + std::to_string(n)}, {"createAccount", true}});
        if (r.body.is_object() && r.body.value("ok", false)) ++accountsMade;
        else ++accountsRefused;
        if (errorCode(r.body) == "RateLimited") std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  for (int i = 0; i < passwordFlood; ++i)
    floods.push_back([&, i] {
      std::string from = loopback(7, i);
      std::mt19937_64 rng(uint64_t(i) + 7);
      while (!gStop) {
        auto r = httpCall(from, t.http, "POST", "/social/login", {{"account", "victim"}, {"password", std::to_string(rng())}});
        std::string code = errorCode(r.body);
        if (r.body.is_object() && r.body.value("ok", false)) passwordFound = true;
        else if (code == "LoginFailed") ++passwordChecks;
        else if (code == "RateLimited") ++passwordLimited;
        else ++passwordOther;
        if (code == "RateLimited") std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });

  // Private rooms of honest players, and sweepers guessing their codes.
  std::atomic<int> holdersAuthed{0}, holdersLost{0}, sweepersAuthed{0}, sweepersLost{0};
  std::atomic<int> roomsMade{0};
  std::atomic<int64_t> guesses{0}, misses{0}, limited{0}, hits{0}, otherReplies{0};
  std::vector<std::unique_ptr<Client>> holders, sweeperClients;
  std::atomic<int> guestFailures{0};
  for (int i = 0; i < privateRooms; ++i) {
    auto c = std::make_unique<Client>();
    c->user = "holder-" + std::to_string(i);
    c->token = srv::SignToken(t.secret, {c->user, t.realtimeApp, srv::UnixNow() + 7200});
    c->onAuthed = [&](Client& self) {
      // As the game does: the server draws the code of a hidden room made without a name.
      self.send({{"op", "createRoom"}, {"options", {{"maxPlayers", 4}, {"isVisible", false}}}});
    };
    c->onMessage = [&](Client&, const json& m) {
      if (m.value("re", 0) == 2 && m.value("ok", false)) ++roomsMade;
    };
    holders.push_back(std::move(c));
  }
  if (privateRooms)
    attacks.emplace_back([&] { runClients(holders, t.realtime, 5, 10, 2, t.realtimeApp, holdersAuthed, holdersLost); });

  std::atomic<int> lobbyAuthed{0}, lobbyLost{0}, watchersAuthed{0}, watchersLost{0};
  std::atomic<int64_t> listedTooLarge{0}, lobbyRoomsMade{0}, lobbyRefused{0};
  std::atomic<int64_t> lists{0}, listMaxBytes{0}, listMaxRooms{0};
  std::vector<std::unique_ptr<Client>> lobbyClients, watchers;
  // Guests for the sweepers and the lobby rooms come the clients' way, over HTTP from their addresses.
  std::thread guestsMade([&] {
    std::mt19937_64 rng(42);
    for (int i = 0; i < sweepers && !gStop; ++i) {
      Guest g = guestFrom(t, loopback(4, i), "sweeper-" + std::to_string(i));
      if (!g.failure.empty()) {
        ++guestFailures;
        continue;
      }
      auto c = std::make_unique<Client>();
      c->user = g.id;
      c->token = g.token;
      auto next = std::make_shared<double>(0);
      auto seed = std::make_shared<std::mt19937_64>(uint64_t(i) * 104729 + 3);
      c->tick = [&, next, seed](Client& self, double tnow) {
        if (tnow < *next) return;
        *next = tnow + 1.0 / sweepRate;
        self.send({{"op", "joinRoom"}, {"name", randomCode(*seed)}});
        ++guesses;
      };
      c->onMessage = [&](Client& self, const json& m) {
        if (!m.contains("re")) return;
        std::string code = errorCode(m);
        if (m.value("ok", false)) {
          if (!m.contains("room")) return;  // the leave's reply
          ++hits;
          self.send({{"op", "leaveRoom"}});
        } else if (code == "NotFound") ++misses;
        else if (code == "RateLimited") ++limited;
        else ++otherReplies;
      };
      sweeperClients.push_back(std::move(c));
    }
    for (int i = 0; i < lobbyRooms && !gStop; ++i) {
      Guest g = guestFrom(t, loopback(8, i / 20), "lobby-" + std::to_string(i));
      if (!g.failure.empty()) {
        ++guestFailures;
        continue;
      }
      auto c = std::make_unique<Client>();
      c->user = g.id;
      c->token = g.token;
      c->onAuthed = [&](Client& self) {
        self.send({{"op", "createRoom"},
                   {"options", {{"maxPlayers", 4}, {"props", {{"p", std::string(size_t(listedBytes), 'x')}}}, {"lobbyProps", {"p"}}}}});
      };
      c->onMessage = [&](Client& self, const json& m) {
        if (!m.contains("re")) return;
        if (m.value("ok", false)) ++lobbyRoomsMade;
        else if (errorCode(m) == "TooLarge" && m.value("re", 0) == 2) {
          ++listedTooLarge;  // then as large as the server takes
          self.send({{"op", "createRoom"}, {"options", {{"maxPlayers", 4}, {"props", {{"p", std::string(200, 'x')}}}, {"lobbyProps", {"p"}}}}});
        } else ++lobbyRefused;
      };
      lobbyClients.push_back(std::move(c));
    }
  });
  for (int i = 0; i < lobbyWatchers && lobbyRooms; ++i) {
    auto c = std::make_unique<Client>();
    c->user = "watcher-" + std::to_string(i);
    c->token = srv::SignToken(t.secret, {c->user, t.realtimeApp, srv::UnixNow() + 7200});
    c->onAuthed = [](Client& self) { self.send({{"op", "joinLobby"}}); };
    c->onMessage = [&](Client&, const json& m) {
      if (m.value("push", "") != "roomList") return;
      ++lists;
      int64_t bytes = int64_t(json::to_msgpack(m).size()), rooms = m.contains("rooms") ? int64_t(m["rooms"].size()) : 0;
      for (int64_t v = listMaxBytes; bytes > v && !listMaxBytes.compare_exchange_weak(v, bytes);) {}
      for (int64_t v = listMaxRooms; rooms > v && !listMaxRooms.compare_exchange_weak(v, rooms);) {}
    };
    watchers.push_back(std::move(c));
  }

  // The honest HTTP client: a guest that reads its data, asks for health and logs in again.
  Latencies honest;
  std::thread prober([&] {
    auto login = [&] {
      auto r = httpCall("127.0.0.1", t.http, "POST", "/backend/loginWithCustomId",
                        {{"titleId", t.title}, {"customId", "honest-http"}, {"createAccount", true}});
      honest.add(r, r.body.is_object() && r.body.value("ok", false));
      return r.body.is_object() ? r.body.value("sessionTicket", "") : std::string();
    };
    std::string session = login();
    double nextLogin = now() + 10;
    while (!gStop) {
      auto h = httpCall("127.0.0.1", t.http, "GET", "/healthz");
      honest.add(h, h.status == 200);
      auto d = httpCall("127.0.0.1", t.http, "POST", "/backend/getUserData", {{"keys", {"Coins"}}}, session);
      honest.add(d, d.body.is_object() && d.body.value("ok", false));
      if (now() >= nextLogin) {
        session = login();
        nextLogin = now() + 10;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });

  // An honest realtime login from 127.0.0.1 every second: connect, authenticate, leave.
  Latencies honestRealtime;
  std::thread realtimeProber([&] {
    ENetAddress server{};
    enet_address_set_host_ip(&server, "127.0.0.1");
    server.port = t.realtime;
    for (int n = 0; !gStop; ++n) {
      ENetHost* h = enet_host_create(nullptr, 1, 1, 0, 0);
      ENetPeer* peer = enet_host_connect(h, &server, 1, srv::wire::kProtocolVersion);
      double t0 = now();
      bool ok = false;
      std::string user = "honest-rt-" + std::to_string(n);
      while (!gStop && now() - t0 < 10 && !ok) {
        ENetEvent ev;
        while (enet_host_service(h, &ev, 1) > 0) {
          if (ev.type == ENET_EVENT_TYPE_CONNECT) {
            json auth = {{"op", "auth"}, {"rid", 1}, {"userId", user}, {"appId", t.realtimeApp}, {"appVersion", "flood"},
                         {"params", {{"username", user}, {"Token", srv::SignToken(t.secret, {user, t.realtimeApp, srv::UnixNow() + 600})}}}};
            auto bytes = json::to_msgpack(auth);
            enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
          } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
            json m = json::from_msgpack(ev.packet->data, ev.packet->data + ev.packet->dataLength, true, false);
            enet_packet_destroy(ev.packet);
            if (m.is_object() && m.value("re", 0) == 1) ok = m.value("ok", false);
          } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
            t0 = -100;  // refused or dropped
          }
        }
      }
      HttpResult r;
      r.ms = (now() - t0) * 1000;
      if (!gStop) honestRealtime.add(r, ok);
      if (ok) enet_peer_disconnect_now(peer, srv::wire::kClientClosed);
      enet_host_destroy(h);
      for (int i = 0; i < 10 && !gStop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  double prepared = now();
  ProcStat peak = before;
  auto sample = [&] {
    ProcStat s = procStat(serverPid);
    peak.rssMiB = std::max(peak.rssMiB, s.rssMiB);
    peak.threads = std::max(peak.threads, s.threads);
    return s;
  };
  // Once the guests are made, the sweepers and the lobby rooms connect.
  guestsMade.join();
  while (roomsMade < privateRooms && now() - prepared < 60) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::printf("prepared in %.1f s: %d guests failed, %d private rooms open\n", now() - prepared, guestFailures.load(),
              roomsMade.load());
  before = procStat(serverPid);
  peak = before;
  std::printf("server before the floods: RSS %.1f MiB, %d threads\n", before.rssMiB, before.threads);
  double start = now();
  {
    std::lock_guard lock(honest.mu);  // the honest figures count from here
    honest.ms.clear();
    honest.failed = honest.overOneSecond = 0;
  }
  {
    std::lock_guard lock(honestRealtime.mu);
    honestRealtime.ms.clear();
    honestRealtime.failed = honestRealtime.overOneSecond = 0;
  }
  for (auto& f : floods) attacks.emplace_back(f);
  if (!sweeperClients.empty())
    attacks.emplace_back([&] { runClients(sweeperClients, t.realtime, 4, 1, 2, t.realtimeApp, sweepersAuthed, sweepersLost); });
  if (!lobbyClients.empty())
    attacks.emplace_back([&] { runClients(lobbyClients, t.realtime, 8, 20, 2, t.realtimeApp, lobbyAuthed, lobbyLost); });
  if (!watchers.empty())
    attacks.emplace_back([&] { runClients(watchers, t.realtime, 9, 10, 1, t.realtimeApp, watchersAuthed, watchersLost); });

  while (now() - start < simDelay) {
    sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  pid_t simPid = -1;
  double simStart = now(), simEnd = 0;
  int simStatus = -1;
  std::string simLog = (dir / "sim.log").string();
  if (!simCommand.empty()) simPid = spawnShell("exec " + simCommand + " --server 127.0.0.1:" + std::to_string(t.http), simLog);
  double cpu0 = procStat(serverPid).cpuSeconds, cpuAt0 = now();
  double nextReport = now() + 5;
  // Codes looked up once the sweepers' bursts are over, for the steady rate.
  int64_t lookedUpBefore = -1;
  while (true) {
    double tnow = now();
    sample();
    if (lookedUpBefore < 0 && tnow - start >= steadyAfter) lookedUpBefore = misses + hits;
    if (simPid > 0 && simEnd == 0) {
      int st = 0;
      if (waitpid(simPid, &st, WNOHANG) == simPid) {
        simEnd = tnow;
        simStatus = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
    }
    bool simDone = simPid <= 0 || simEnd > 0;
    if ((simDone && tnow - start >= minSeconds) || tnow - start >= maxSeconds) break;
    if (tnow >= nextReport) {
      nextReport = tnow + 5;
      std::printf("t=%4.0f s  realtime flood %lld up (peak %lld, %lld dropped)  chat flood %lld up  slow %lld open  guesses %lld "
                  "(hits %lld)  server RSS %.1f MiB\n",
                  tnow - start, (long long)realtimeFlood.connectedNow, (long long)realtimeFlood.peak,
                  (long long)realtimeFlood.dropped, (long long)chatFlood.connectedNow, (long long)slow.openNow,
                  (long long)guesses, (long long)hits, procStat(serverPid).rssMiB);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  double floodSeconds = now() - start;
  double cpu = procStat(serverPid).cpuSeconds - cpu0, cpuWall = now() - cpuAt0;
  if (simPid > 0 && simEnd == 0) {
    kill(simPid, SIGKILL);
    waitpid(simPid, nullptr, 0);
  }
  ProcStat during = procStat(serverPid);
  gStop = true;
  for (auto& a : attacks) a.join();
  prober.join();
  realtimeProber.join();
  std::string metrics;
  {
    // The metrics text is not JSON: read it raw.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(t.http);
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0) {
      std::string req = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
      ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
      char buf[16384];
      ssize_t n;
      while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) metrics.append(buf, size_t(n));
    }
    ::close(fd);
  }
  std::this_thread::sleep_for(std::chrono::seconds(8));  // the server lets go of what the floods left
  ProcStat after = procStat(serverPid);

  std::printf("\nflooded %.0f s\n", floodSeconds);
  if (simPid > 0) {
    std::printf("honest simulator: %s (exit %d) after %.1f s; its last lines:\n",
                simEnd > 0 ? (simStatus == 0 ? "match ended" : "failed") : "still running, stopped", simStatus,
                (simEnd > 0 ? simEnd : now()) - simStart);
    std::ifstream in(simLog);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    for (size_t i = lines.size() > 6 ? lines.size() - 6 : 0; i < lines.size(); ++i) std::printf("  %s\n", lines[i].c_str());
  }
  std::printf("honest HTTP (127.0.0.1): %s\n", honest.summary().c_str());
  std::printf("honest realtime logins (127.0.0.1, connect and authenticate): %s\n", honestRealtime.summary().c_str());
  if (enetPeers)
    std::printf("realtime, never authenticating: %d peers from %d addresses: %lld connects tried, %lld taken in, peak %lld at once, "
                "%lld dropped\n",
                enetPeers, (enetPeers + peersPerAddress - 1) / peersPerAddress, (long long)realtimeFlood.attempts,
                (long long)realtimeFlood.established, (long long)realtimeFlood.peak, (long long)realtimeFlood.dropped);
  if (chatPeers)
    std::printf("chat, never authenticating: %d peers: %lld connects tried, %lld taken in, peak %lld at once, %lld dropped\n",
                chatPeers, (long long)chatFlood.attempts, (long long)chatFlood.established, (long long)chatFlood.peak,
                (long long)chatFlood.dropped);
  if (slowConnections)
    std::printf("slowloris%s: %d connections from %d addresses: %lld opened, %lld closed by the server, %lld answered 503, %lld "
                "connects failed\n",
                slowBodies ? " (bodies)" : "", slowConnections, (slowConnections + slowPerAddress - 1) / slowPerAddress, (long long)slow.opened,
                (long long)slow.closedByServer, (long long)slow.refused503, (long long)slow.failedConnects);
  if (sweepers || privateRooms) {
    double perSecond = double(misses + hits) / floodSeconds;
    std::printf("private rooms: %d made of %d (holders lost %d); sweepers: %zu of %d connected (lost %d): %lld guesses sent, %lld "
                "looked up (%.1f/s), %lld rate limited, %lld other, %lld rooms entered\n",
                roomsMade.load(), privateRooms, holdersLost.load(), size_t(sweepersAuthed.load()), sweepers, sweepersLost.load(),
                (long long)guesses, (long long)(misses + hits), perSecond, (long long)limited, (long long)otherReplies,
                (long long)hits);
    if (perSecond > 0 && roomsMade > 0)
      std::printf("  at that rate one room is found every %.2f hours\n", 1e8 / double(roomsMade) / perSecond / 3600);
    if (lookedUpBefore >= 0 && floodSeconds > steadyAfter) {
      double steady = double(misses + hits - lookedUpBefore) / (floodSeconds - steadyAfter);
      std::printf("  after the first %.0f s: %.2f looked up a second", steadyAfter, steady);
      if (steady > 0 && roomsMade > 0) std::printf(", one room found every %.1f days", 1e8 / double(roomsMade) / steady / 86400);
      std::printf("\n");
    }
  }
  if (accountFlood)
    std::printf("accounts from %d addresses: %lld made (%.1f/s), %lld refused\n", accountFlood, (long long)accountsMade,
                double(accountsMade) / floodSeconds, (long long)accountsRefused);
  if (passwordFlood)
    std::printf("passwords from %d addresses: %lld checked (%.2f/s), %lld rate limited, %lld other; found: %s\n", passwordFlood,
                (long long)passwordChecks, double(passwordChecks) / floodSeconds, (long long)passwordLimited,
                (long long)passwordOther, passwordFound ? "yes" : "no");
  if (lobbyRooms)
    std::printf("lobby: %d guests connected (lost %d): %lld rooms asked %d listed bytes and were refused TooLarge, %lld rooms made, "
                "%lld other refusals; %d watchers (lost %d) got %lld lists, the largest %lld bytes and %lld rooms\n",
                lobbyAuthed.load(), lobbyLost.load(), (long long)listedTooLarge, listedBytes, (long long)lobbyRoomsMade,
                (long long)lobbyRefused, watchersAuthed.load(), watchersLost.load(), (long long)lists, (long long)listMaxBytes,
                (long long)listMaxRooms);
  std::printf("server: RSS %.1f MiB before, %.1f at most, %.1f at the end of the floods, %.1f 8 s later; threads %d before, %d at "
              "most; CPU %.1f s in %.0f s (%.2f processors)\n",
              before.rssMiB, peak.rssMiB, during.rssMiB, after.rssMiB, before.threads, peak.threads, cpu, cpuWall, cpu / cpuWall);
  std::istringstream lines(metrics);
  for (std::string l; std::getline(lines, l);)
    if (l.rfind("parvani_refused_connections_total", 0) == 0 || l.rfind("parvani_rate_limited_total", 0) == 0 ||
        l.rfind("parvani_dropped_packets_total", 0) == 0)
      std::printf("  %s\n", l.c_str());

  kill(serverPid, SIGTERM);
  waitpid(serverPid, nullptr, 0);
  std::printf("server log: %s (%ju bytes)\n", (dir / "server.log").c_str(),
              (uintmax_t)std::filesystem::file_size(dir / "server.log"));
  return 0;
}
