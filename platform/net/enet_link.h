// A message link to a realtime or chat host over ENet (reliable, ordered, one channel), for the
// same client code that runs over the in-process transport.
//
// poll() services the ENet host on the caller's thread and hands out what arrived. While the
// caller does not poll (an app whose frame loop stands still in the background), a keep-alive
// thread services the host instead, so the connection stays up and what arrives is kept for the
// next poll(); the realtime client decides itself how long it may stay in the background.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/transport/link.h"
#include "common/wire/wire.h"

struct _ENetHost;
struct _ENetPeer;

namespace net {

struct EnetLinkOptions {
  uint32_t protocolVersion = srv::wire::kProtocolVersion;
  uint32_t timeoutMs = 5000;         // a connect attempt or a silent host gives up after this
  size_t maxMessageBytes = 4 << 20;  // larger messages from the host are dropped
  bool keepAliveThread = true;       // service the host while the caller does not poll
};

// Why the last connection ended.
enum class CloseCause { None, ClosedByClient, Timeout, Refused, ServerClosed, VersionMismatch };
const char* CloseCauseName(CloseCause cause);

class EnetMessageLink : public MessageLink {
 public:
  EnetMessageLink(std::string host, uint16_t port, EnetLinkOptions options = {});
  ~EnetMessageLink() override;
  EnetMessageLink(const EnetMessageLink&) = delete;
  EnetMessageLink& operator=(const EnetMessageLink&) = delete;

  void open() override;
  void close() override;
  void send(const json& message) override;
  void flush() override;
  std::vector<Event> poll() override;
  LinkState state() const override;

  // Where the next open() connects: how a client would move to a room held by another host.
  void setEndpoint(std::string host, uint16_t port);
  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }
  CloseCause lastCause() const;
  // Messages from the host dropped as malformed or too large.
  size_t dropped() const { return dropped_; }
  // The local UDP socket while a connection is open or opening (-1 otherwise), for a caller that
  // waits on many links at once and polls only those with something to read.
  int socketHandle() const;

 private:
  void serviceLocked();
  void closedLocked(CloseCause cause, std::string reason);
  void destroyHostLocked();
  void keepAlive();

  std::string host_;
  uint16_t port_;
  EnetLinkOptions options_;

  mutable std::mutex mu_;  // the ENet host is used by poll() and by the keep-alive thread
  _ENetHost* enet_ = nullptr;
  _ENetPeer* peer_ = nullptr;
  LinkState state_ = LinkState::Disconnected;
  CloseCause cause_ = CloseCause::None;
  std::optional<std::string> closeNotice_;
  std::vector<Event> inbox_;
  std::atomic<size_t> dropped_{0};
  std::chrono::steady_clock::time_point lastPoll_;

  std::thread keeper_;
  std::atomic<bool> keeperStop_{false};
  std::condition_variable keeperWake_;
};

// "host:port" -> its parts; nothing when malformed.
std::optional<std::pair<std::string, uint16_t>> ParseHostPort(const std::string& text);

}  // namespace net
