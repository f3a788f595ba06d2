// ENet hosts serving a ConnectionCore over UDP. Messages travel as MessagePack
// (common/wire/wire.h).
//
// One host holds at most 4,095 peers and its socket is served by one thread, so a core can be
// served by several hosts (ports) at once through an EnetHub: each host has its own thread,
// which receives and decodes its peers' packets and encodes and sends what the core has for
// them; the calls into the core are serialised by the hub's lock. What the core sends to a
// peer goes into that peer's host's outbox in the order the core sent it, so every peer gets
// the core's messages in the core's order, whichever host's thread made them.
#pragma once

#include <atomic>
#include <cstdint>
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
};

class EnetServer;

// One core and the hosts that serve it. Hosts are added before any of them starts.
class EnetHub {
 public:
  EnetHub(ConnectionCore& core, MessageWatch* watch = nullptr) : core_(core), watch_(watch) {}
  EnetHub(const EnetHub&) = delete;
  EnetHub& operator=(const EnetHub&) = delete;

  // Runs `task` under the core's lock on some host's thread between core calls: the only safe
  // way to read the core from another thread.
  void post(std::function<void()> task);
  const std::vector<EnetServer*>& hosts() const { return hosts_; }

 private:
  friend class EnetServer;
  struct Outgoing {
    ConnId id = 0;
    std::shared_ptr<const std::vector<uint8_t>> bytes;  // shared by every recipient of one message
    std::string closeReason;        // set: close the connection after what was queued before
    bool close = false;
  };
  size_t add(EnetServer* host);
  void attach();  // the core's sender, closer and broadcaster, once the first host starts
  void detach();  // once the last host stopped
  EnetServer& hostOf(ConnId id) const { return *hosts_[id % hosts_.size()]; }
  void queue(Outgoing out);  // under mu_
  void sendOne(ConnId id, const json& m);
  void sendMany(const std::vector<ConnId>& ids, const json& m);
  void closeFromCore(ConnId id, const std::string& reason);

  ConnectionCore& core_;
  MessageWatch* watch_;
  std::vector<EnetServer*> hosts_;
  size_t running_ = 0;  // hosts started; under startMu_
  std::mutex startMu_;

  std::mutex mu_;  // held around every call into the core
  uint64_t nextSeq_ = 0;
  std::unordered_set<ConnId> open_;  // connections the core knows as open
  double nextTick_ = 0;
  std::vector<std::function<void()>> tasks_;
  EnetServer* caller_ = nullptr;  // the host whose thread holds mu_ (null: outside a host's pass)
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

  // Runs `task` between core calls with the core's lock held (see EnetHub::post).
  void post(std::function<void()> task) { hub_->post(std::move(task)); }
  // Runs under the core's lock every `gaugeSeconds`, for gauges read from the core.
  void setGaugeSampler(std::function<void()> sampler) { sampler_ = std::move(sampler); }
  // Open connections of this host (read from any thread).
  size_t peers() const { return peers_; }

 private:
  friend class EnetHub;
  struct Peer;
  struct Inbound;
  void run();
  bool pass(double now);
  void handleConnect(_ENetPeer* peer, uint32_t data);
  void handleReceive(_ENetPeer* peer, Inbound& in);
  // False when the peer's message is over its budget (dropped; the peer may have been closed).
  bool withinBudget(Peer& p, double now);
  void handleDisconnect(_ENetPeer* peer, uint32_t data);
  // True when something was put on ENet's queues.
  bool sendQueued(std::vector<EnetHub::Outgoing>& out);
  void closePeer(ConnId id, const std::string& reason);
  void closeAll();
  void wake();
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
  std::vector<EnetHub::Outgoing> outbox_;        // under the hub's lock
  bool woken_ = false;                           // under the hub's lock: a wake is on its way
  std::function<void()> sampler_;
  double nextGauge_ = 0;
  uint64_t messagesIn_ = 0, messagesOut_ = 0;  // counted per pass, added to the metrics after it
};

}  // namespace srv
