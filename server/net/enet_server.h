// ENet hosts serving a ConnectionCore over UDP. Messages travel as MessagePack
// (common/wire/wire.h).
//
// One host holds at most 4,095 peers and its socket is served by one thread, so a core can be
// served by several hosts (ports) at once through an EnetHub: each host has its own thread,
// which receives and decodes its peers' packets and sends what the core has for them.
//
// A core that takes lanes (ConnectionCore::useLanes, the rooms core) runs on the hub's worker
// threads: each connection's input goes, in order, to the worker of its lane (for rooms: the
// room's), and is held back while a message that may move it is handled. A core that does not
// is called from the host threads under the hub's lock. Either way what the core sends to a
// peer goes into that peer's host's outbox in the order it was sent, so every peer gets the
// messages of one lane in that lane's order, whichever thread made them.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/core/core.h"
#include "common/wire/wire.h"
#include "server/common/rate_limit.h"
#include "server/net/metrics.h"
#include "server/net/watch.h"

struct _ENetHost;
struct _ENetPeer;

namespace srv {

struct EnetServerOptions {
  std::string service = "realtime";  // names the host in log lines and metrics
  std::string bindAddress = "127.0.0.1";
  uint16_t port = 0;                  // 0: any free port (see EnetServer::port)
  size_t maxPeers = 4000;             // ENet allows at most 4095
  size_t maxMessageBytes = 64 * 1024; // larger packets are dropped with a log line
  uint32_t peerTimeoutMs = 4000;      // a peer that stops answering is gone after about this long
  uint32_t protocolVersion = wire::kProtocolVersion;
  double tickSeconds = 0.05;          // how often the core's tick runs
  double gaugeSeconds = 1.0;          // how often the gauge sampler runs
  // A busy host starts a pass at most this often (microseconds), so that one pass carries
  // what came in meanwhile: it adds at most this much to a message's way through.
  int batchMicros = 500;
  // Messages one connection may send per second, and as many again at once. Over it they are
  // dropped and counted; a connection that has as many dropped again before it calms down is
  // closed. 0: no limit.
  size_t maxMessagesPerSecond = 200;
  // Connections one network address may hold at once, over all the hosts of a hub; more are
  // refused (disconnect code kRefused). 0: no limit. ENet itself then takes at most a few more
  // handshakes from one address per host, so a connect flood cannot take every peer slot.
  size_t maxPeersPerAddress = 32;
  // New connections one network address may make on this host (a token bucket); more are
  // refused at once (kRefused), their slot free again in the same pass. Off by default in code.
  RateLimit connectsPerAddress;
  // A connection that has not authenticated this long after it connected is closed
  // ("authentication timed out"). 0: no limit.
  uint32_t authTimeoutMs = 5000;
  // Worker threads of a host with a core of its own that takes lanes (see EnetHub).
  size_t workers = 0;
};

class EnetServer;

// One core and the hosts that serve it (at most kMaxHosts). A connection's ID names its host:
// `n * kMaxHosts + host index`, so a host added while others run does not change the others'.
class EnetHub {
 public:
  static constexpr size_t kMaxHosts = 16;
  // Input the workers have not run yet, over all lanes: beyond it the hosts take nothing in (it
  // waits in the sockets, as when a host is held up) until the workers caught up.
  static constexpr size_t kMaxWorkerBacklog = 65536;
  // `workers`: the lanes a core that takes them gets (0: one per two processors this process
  // may run on, at least 1, at most 8; kNoWorkers: none, the core is called under the hub's
  // lock like any other). They start with the first host and stop after the last.
  static constexpr size_t kNoWorkers = size_t(-1);
  EnetHub(ConnectionCore& core, MessageWatch* watch = nullptr, size_t workers = 0);
  ~EnetHub();
  EnetHub(const EnetHub&) = delete;
  EnetHub& operator=(const EnetHub&) = delete;

  // Runs `task` on the first host's thread between its passes (see EnetServer::post).
  void post(std::function<void()> task);
  std::vector<EnetServer*> hosts() const;
  // The core's worker threads while they run (0: the core is called under the hub's lock).
  size_t lanes() const;

 private:
  friend class EnetServer;
  class Workers;
  struct Outgoing {
    ConnId id = 0;
    std::shared_ptr<const std::vector<uint8_t>> bytes;  // shared by every recipient of one message
    std::string closeReason = {};   // set: close the connection after what was queued before
    bool close = false;
  };
  // What a host hands the core for one connection.
  struct Input {
    enum class Kind : uint8_t { Connect, Message, Disconnect } kind = Kind::Message;
    ConnId id = 0;
    json message;
  };
  size_t add(EnetServer* host);
  void attach(double tickSeconds);  // the core's sender, closer, broadcaster, lanes: with the first host
  void detach();  // once the last host stopped
  EnetServer& hostOf(ConnId id) const { return *hosts_[id % kMaxHosts].load(std::memory_order_acquire); }
  void queue(EnetServer& host, Outgoing out);  // under the host's outMu_
  void sendOne(ConnId id, const json& m);
  void sendMany(const std::vector<ConnId>& ids, const json& m);
  void closeFromCore(ConnId id, const std::string& reason);
  void authenticatedFromCore(ConnId id, const std::string& user);
  // Per-address counts (any host's thread): false when `address` holds its share already.
  bool admit(ConnId id, uint32_t address, const std::string& text, size_t cap);
  void release(ConnId id, uint32_t address);
  std::string addressOf(ConnId id);
  // Hands one input to the core on the calling thread (a worker, or a host under mu_).
  void deliver(Input& in);

  ConnectionCore& core_;
  MessageWatch* watch_;
  size_t workerCount_;
  std::array<std::atomic<EnetServer*>, kMaxHosts> hosts_{};
  std::atomic<size_t> hostCount_{0};
  size_t running_ = 0;  // hosts started; under startMu_
  std::mutex startMu_;
  std::unique_ptr<Workers> workers_;  // set while a core on lanes runs (from the first start)
  std::atomic<uint64_t> nextSeq_{0};
  std::atomic<size_t> nextLane_{0};

  std::mutex mu_;  // without lanes: held around every call into the core
  double nextTick_ = 0;

  std::mutex addrMu_;  // below
  std::unordered_map<uint32_t, size_t> perAddress_;   // open peers by IPv4 address
  std::unordered_map<ConnId, std::string> addresses_;  // the address of each open peer, as text
};

class EnetServer {
 public:
  // A host with a core of its own.
  EnetServer(ConnectionCore& core, EnetServerOptions options, Metrics* metrics = nullptr, MessageWatch* watch = nullptr);
  // One of the hosts of `hub`.
  EnetServer(std::shared_ptr<EnetHub> hub, EnetServerOptions options, Metrics* metrics = nullptr);
  ~EnetServer();
  EnetServer(const EnetServer&) = delete;
  EnetServer& operator=(const EnetServer&) = delete;

  // Binds on the caller's thread (so a taken port fails here), then runs the host thread.
  bool start(std::string* error = nullptr);
  // Closes this host's connections (the core is told of each), stops the thread, frees the port.
  void stop();
  bool running() const { return running_; }
  uint16_t port() const { return port_; }
  const EnetServerOptions& options() const { return options_; }

  // Runs `task` on this host's thread between passes, holding its intake up meanwhile. For a
  // core without lanes the task runs under the core's lock, so it may read the core; a core on
  // lanes runs on other threads, and only its thread-safe views may be read.
  void post(std::function<void()> task);
  // Runs on this host's thread every `gaugeSeconds` (as post), for gauges read from the core.
  void setGaugeSampler(std::function<void()> sampler) { sampler_ = std::move(sampler); }
  // Open connections of this host (read from any thread).
  size_t peers() const { return peers_; }

 private:
  friend class EnetHub;
  struct Peer;
  struct Inbound;
  // Where a connection's input goes (cores on lanes); host thread only.
  struct Route {
    size_t lane = 0;
    bool holding = false;  // a message that may move the connection is on its way
    bool ended = false;    // its disconnect was routed (or is held)
    std::deque<EnetHub::Input> held;
  };
  // From the core's threads: a connection moved to `lane`, or the core closed it.
  struct Notice {
    ConnId id = 0;
    size_t lane = 0;
    bool closed = false;
    bool authenticated = false;  // the core says the connection authenticated
  };
  void run();
  bool pass(double now);
  void handle(Inbound& in);
  void gauges(double now);
  bool sendOutbox(bool& queued);
  void route(ConnId id, Route& r, EnetHub::Input in);
  void endRoute(ConnId id);
  void handleNotice(const Notice& n);
  void takeNotices();
  void flushStaged();
  void handleConnect(_ENetPeer* peer, uint32_t data);
  void handleReceive(_ENetPeer* peer, Inbound& in);
  // False when the peer's message is over its budget (dropped; the peer may have been closed).
  bool withinBudget(Peer& p, double now);
  void handleDisconnect(_ENetPeer* peer, uint32_t data, bool logged = true);
  void markAuthenticated(ConnId id);
  // Closes the connections that stayed anonymous past their time (host thread, in a pass).
  void closeUnauthenticated(double now);
  bool anonymous(ConnId id) const;
  // Keeps a share of the peer slots free by closing the oldest anonymous connection (host thread).
  void makeRoom(double now, size_t atMost);
  void forget(Peer* p);  // the peer's last trace: its address count
  // True when something was put on ENet's queues.
  bool sendQueued(std::vector<EnetHub::Outgoing>& out);
  void closePeer(ConnId id, const std::string& reason);
  void closeAll();
  void wake();
  void wakeLocked();  // under outMu_: wakes the host once until its next pass
  void waitForWork(int ms);
  void setPeerGauge();

  std::shared_ptr<EnetHub> hub_;
  size_t index_ = 0;  // this host's place in the hub: connection IDs modulo the host count
  EnetServerOptions options_;
  Metrics* metrics_;
  std::string labels_;
  _ENetHost* host_ = nullptr;
  uint16_t port_ = 0;
  int wakeFd_ = -1;
  std::thread thread_;
  std::atomic<bool> running_{false}, stopping_{false};
  std::atomic<size_t> peers_{0};

  std::unordered_map<ConnId, _ENetPeer*> byId_;  // host thread only
  std::unordered_map<ConnId, Route> routes_;     // host thread only
  std::vector<std::vector<EnetHub::Input>> staged_;  // host thread only: this pass's input per lane

  std::mutex outMu_;  // what other threads hand this host, below
  std::vector<EnetHub::Outgoing> outbox_;
  std::unordered_set<ConnId> open_;  // this host's connections the core knows as open
  std::vector<Notice> notices_;
  std::vector<std::function<void()>> tasks_;
  bool woken_ = false;  // a wake is on its way
  std::function<void()> sampler_;
  double nextGauge_ = 0;
  double nextAuthSweep_ = 0;
  double nextFullLog_ = 0;
  RateLimiter connects_;    // new connections per address
  size_t slotsTaken_ = 0;  // host thread only: ENet's peer slots in use at the last sweep, plus connections since
  std::deque<std::pair<double, ConnId>> anonymous_;  // host thread only: connections not yet authenticated, oldest first
  double nextRefusalLog_ = 0;
  uint64_t messagesIn_ = 0, messagesOut_ = 0;  // counted per pass, added to the metrics after it
};

}  // namespace srv
