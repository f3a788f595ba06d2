// Reads the messages a host passes between clients and its core, for the log lines and counters
// an operator wants (logins, rooms, failures) without the core knowing about logging. Runs on the
// host's or the core's threads, so it must be thread-safe. Never logs tokens: it reads only op
// names, reply codes, user IDs and room names.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>
#include <string>
#include <unordered_map>

#include "common/core/core.h"
#include "server/net/metrics.h"

namespace srv {

// Counts a reply that refused a request over a client's limit (code "RateLimited") as one of
// parvani_rate_limited_total{service, limit}; anything else is left alone.
void CountRateLimited(Metrics* metrics, const std::string& service, const json& reply);

class MessageWatch {
 public:
  virtual ~MessageWatch() = default;
  virtual void inbound(ConnId conn, const json& message) = 0;
  virtual void outbound(ConnId conn, const json& message) = 0;
  // One message to many (room pushes, lobby lists).
  virtual void outboundMany(const std::vector<ConnId>& conns, const json& message) {
    for (ConnId c : conns) outbound(c, message);
  }
  virtual void closed(ConnId conn) = 0;
  // The client address of a connection, for log lines (set by the host; "" when unknown).
  void setAddressOf(std::function<std::string(ConnId)> f) {
    std::lock_guard lock(addressMu_);
    addressOf_ = std::move(f);
  }

 protected:
  std::string addressOf(ConnId conn) {
    std::lock_guard lock(addressMu_);
    return addressOf_ ? addressOf_(conn) : std::string();
  }

 private:
  std::mutex addressMu_;
  std::function<std::string(ConnId)> addressOf_;
};

// Watches the request/reply protocol the realtime and chat cores share ({"op","rid"} in,
// {"re","ok"} out): logs each authentication and each room entered or left, and every refused
// request; counts logins and relayed room events, and keeps the number of connections in rooms
// (reading that from the core would stall its thread). A join sent without a request ID gets
// no reply when it succeeds, so such joins are not counted; the clients always send one.
class ProtocolWatch : public MessageWatch {
 public:
  ProtocolWatch(std::string service, Metrics* metrics) : service_(std::move(service)), metrics_(metrics) {}
  void inbound(ConnId conn, const json& message) override;
  void outbound(ConnId conn, const json& message) override;
  void outboundMany(const std::vector<ConnId>& conns, const json& message) override;
  void closed(ConnId conn) override;
  size_t inRooms() const { return inRooms_; }

 private:
  struct Conn {
    std::string user;
    bool inRoom = false;
    std::map<int64_t, std::string> pending;  // rid -> op, for the replies worth a log line
  };
  std::string service_;
  Metrics* metrics_;
  std::mutex mu_;  // conns_
  std::unordered_map<ConnId, Conn> conns_;
  std::atomic<size_t> inRooms_{0};
  void setInRoom(Conn& c, bool in);
};

}  // namespace srv
