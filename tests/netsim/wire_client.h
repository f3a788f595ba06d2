// A raw client of the built server: HTTP requests, and one ENet connection speaking the wire
// codec by hand. Every wait has a deadline.
#pragma once

#include <enet/enet.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "common/wire/enet_init.h"
#include "common/wire/wire.h"
#include "process.h"

namespace netsim {

inline json PostJson(uint16_t port, const std::string& path, const json& body, const httplib::Headers& headers = {}) {
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(5);
  c.set_read_timeout(5);
  auto res = c.Post(path, headers, body.dump(), "application/json");
  return res ? json::parse(res->body, nullptr, false) : json();
}

inline json GetJson(uint16_t port, const std::string& path) {
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(5);
  c.set_read_timeout(5);
  auto res = c.Get(path);
  return res && res->status == 200 ? json::parse(res->body, nullptr, false) : json();
}

// One ENet connection speaking the wire codec by hand: what it sends is exactly what the test
// writes, whatever a well-behaved client would send.
class WireClient {
 public:
  explicit WireClient(uint16_t port) {
    srv::wire::EnsureEnet();
    host_ = enet_host_create(nullptr, 1, srv::wire::kChannels, 0, 0);
    if (!host_) return;
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    peer_ = enet_host_connect(host_, &a, srv::wire::kChannels, srv::wire::kProtocolVersion);
    auto until = Clock::now() + std::chrono::seconds(5);
    while (peer_ && !connected_ && !closed_ && Clock::now() < until) poll(10);
  }
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;
  ~WireClient() {
    if (peer_ && connected_ && !closed_) enet_peer_disconnect_now(peer_, srv::wire::kClientClosed);
    if (host_) enet_host_destroy(host_);
  }
  bool connected() const { return connected_ && !closed_; }

  void send(const json& message) {
    auto bytes = srv::wire::encode(message);
    enet_peer_send(peer_, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(host_);
  }
  // Sends a request with a fresh rid and waits (bounded) for its reply.
  json request(json message, double seconds = 5) {
    int rid = ++rid_;
    message["rid"] = rid;
    send(message);
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      for (size_t i = 0; i < inbox_.size(); ++i)
        if (inbox_[i].is_object() && inbox_[i].value("re", json()) == rid) {
          json reply = inbox_[i];
          inbox_.erase(inbox_.begin() + long(i));
          return reply;
        }
      if (closed_) break;
      poll(5);
    }
    return json();
  }
  void raise(int code, const json& content) { send({{"op", "raiseEvent"}, {"code", code}, {"content", content}}); }
  // Everything that arrived and was not taken as a reply, in order.
  std::vector<json> take(int waitMs) {
    poll(waitMs);
    std::vector<json> out;
    for (auto& m : inbox_)
      if (!m.contains("re")) out.push_back(m);
    inbox_.clear();
    return out;
  }
  // Leaves as a client that closes its connection: the host sees it go at once.
  void leave() {
    if (!connected()) return;
    enet_peer_disconnect(peer_, srv::wire::kClientClosed);
    auto until = Clock::now() + std::chrono::seconds(3);
    while (!closed_ && Clock::now() < until) poll(10);
    if (!closed_) enet_peer_reset(peer_);
    closed_ = true;
  }

 private:
  void poll(int waitMs) {
    ENetEvent ev;
    for (int r = enet_host_service(host_, &ev, enet_uint32(waitMs)); r > 0; r = enet_host_service(host_, &ev, 0)) {
      if (ev.type == ENET_EVENT_TYPE_CONNECT) connected_ = true;
      if (ev.type == ENET_EVENT_TYPE_DISCONNECT) closed_ = true;
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        if (auto m = srv::wire::decode(ev.packet->data, ev.packet->dataLength)) inbox_.push_back(*m);
        enet_packet_destroy(ev.packet);
      }
    }
  }

  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  bool connected_ = false, closed_ = false;
  int rid_ = 0;
  std::vector<json> inbox_;
};

}  // namespace netsim
