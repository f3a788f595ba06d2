// An ENet host serving one ConnectionCore on one UDP port. One thread owns the host and makes
// every call into the core (cores are single-threaded): connects, messages, disconnects and a
// regular tick. Messages travel as MessagePack (server/net/wire.h).
//
// Several hosts may run side by side (the realtime and chat services do, and rooms could be
// spread over several realtime hosts); each has its own port, thread and core.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/core/core.h"
#include "server/net/metrics.h"
#include "server/net/watch.h"
#include "common/wire/wire.h"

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
  // Messages one connection may send per second, and as many again at once. Over it they are
  // dropped and counted; a connection that has as many dropped again before it calms down is
  // closed. 0: no limit.
  size_t maxMessagesPerSecond = 200;
};

class EnetServer {
 public:
  EnetServer(ConnectionCore& core, EnetServerOptions options, Metrics* metrics = nullptr, MessageWatch* watch = nullptr);
  ~EnetServer();
  EnetServer(const EnetServer&) = delete;
  EnetServer& operator=(const EnetServer&) = delete;

  // Binds on the caller's thread (so a taken port fails here), then runs the host thread.
  bool start(std::string* error = nullptr);
  // Closes every connection (the core is told of each), stops the thread, frees the port.
  void stop();
  bool running() const { return running_; }
  uint16_t port() const { return port_; }
  const EnetServerOptions& options() const { return options_; }

  // Runs `task` on the host thread between core calls: the only safe way to read the core from
  // another thread.
  void post(std::function<void()> task);
  // Runs on the host thread every `gaugeSeconds`, for gauges read from the core.
  void setGaugeSampler(std::function<void()> sampler) { sampler_ = std::move(sampler); }
  // Open connections (read from any thread).
  size_t peers() const { return peers_; }

 private:
  struct Peer;
  void run();
  void handleConnect(_ENetPeer* peer, uint32_t data);
  void handleReceive(_ENetPeer* peer, const uint8_t* data, size_t size);
  // False when the peer's message is over its budget (dropped; the peer may have been closed).
  bool withinBudget(Peer& p);
  void handleDisconnect(_ENetPeer* peer, uint32_t data);
  void sendToPeer(ConnId id, const json& message);
  void sendToMany(const std::vector<ConnId>& ids, const json& message);
  void closeFromCore(ConnId id, const std::string& reason);
  void closeAll();
  void setPeerGauge();
  std::string labels() const;

  ConnectionCore& core_;
  EnetServerOptions options_;
  Metrics* metrics_;
  MessageWatch* watch_;
  _ENetHost* host_ = nullptr;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> running_{false}, stopping_{false};
  std::atomic<size_t> peers_{0};

  ConnId nextId_ = 0;
  std::unordered_map<ConnId, _ENetPeer*> byId_;

  std::mutex tasksMu_;
  std::vector<std::function<void()>> tasks_;
  std::function<void()> sampler_;
};

}  // namespace srv
