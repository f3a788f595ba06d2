#include "server/net/enet_server.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>

#include "common/wire/enet_init.h"
#include "server/common/text.h"

namespace srv {

struct EnetServer::Peer {
  ConnId id = 0;
  bool open = true;  // false once the core or the host closed it: its packets are ignored
  double budget = 0;     // messages it may still send now
  double refilled = 0;   // when the budget was last topped up (steady seconds)
  size_t overBudget = 0; // messages dropped since the budget was last full
};

namespace {
constexpr int kMaxEventsPerPass = 4096;  // keeps ticks and posted tasks running under load
constexpr size_t kEnetPacketCap = 1 << 20;  // ENet itself refuses more; ours drops above maxMessageBytes
constexpr size_t kWaitingDataCap = 4 << 20;
constexpr uint32_t kStopFlushMs = 500;
constexpr int kSocketBuffer = 4 << 20;

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string addressText(const ENetAddress& a) {
  char ip[64] = "?";
  enet_address_get_host_ip(&a, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(a.port);
}

const char* disconnectCause(uint32_t data) {
  switch (data) {
    case wire::kClientClosed: return "closed by client";
    case wire::kNoCode: return "timeout";
    default: return "other";
  }
}
}  // namespace

EnetServer::EnetServer(ConnectionCore& core, EnetServerOptions options, Metrics* metrics, MessageWatch* watch)
    : core_(core), options_(std::move(options)), metrics_(metrics), watch_(watch) {}

EnetServer::~EnetServer() { stop(); }

std::string EnetServer::labels() const { return Metrics::label("service", options_.service); }

bool EnetServer::start(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    spdlog::error("{}: cannot start: {}", options_.service, why);
    return false;
  };
  if (running_) return true;
  if (!wire::EnsureEnet()) return fail("ENet did not initialise");
  ENetAddress address{};
  if (enet_address_set_host_ip(&address, options_.bindAddress.c_str()) != 0)
    return fail("bad bind address " + options_.bindAddress);
  address.port = options_.port;
  size_t peers = std::clamp<size_t>(options_.maxPeers, 1, ENET_PROTOCOL_MAXIMUM_PEER_ID);
  host_ = enet_host_create(&address, peers, wire::kChannels, 0, 0);
  if (!host_) return fail("cannot bind UDP " + options_.bindAddress + ":" + std::to_string(options_.port));
  host_->maximumPacketSize = std::max(kEnetPacketCap, options_.maxMessageBytes * 2);
  host_->maximumWaitingData = std::max(kWaitingDataCap, options_.maxMessageBytes * 4);
  // Bursts (a thousand clients connecting or leaving at once) overflow ENet's 256 KiB buffers.
  enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, kSocketBuffer);
  enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, kSocketBuffer);
  ENetAddress bound{};
  port_ = enet_socket_get_address(host_->socket, &bound) == 0 ? bound.port : options_.port;

  core_.setSender([this](ConnId id, const json& m) { sendToPeer(id, m); });
  core_.setCloser([this](ConnId id, const std::string& reason) { closeFromCore(id, reason); });
  core_.setBroadcaster([this](const std::vector<ConnId>& ids, const json& m) { sendToMany(ids, m); });
  stopping_ = false;
  running_ = true;
  thread_ = std::thread([this] { run(); });
  spdlog::info("{}: listening on UDP {}:{}", options_.service, options_.bindAddress, port_);
  return true;
}

void EnetServer::stop() {
  if (!running_) return;
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  core_.setSender({});
  core_.setCloser({});
  core_.setBroadcaster({});
  enet_host_destroy(host_);
  host_ = nullptr;
  running_ = false;
  spdlog::info("{}: stopped", options_.service);
}

void EnetServer::post(std::function<void()> task) {
  std::lock_guard lock(tasksMu_);
  tasks_.push_back(std::move(task));
}

void EnetServer::run() {
  double nextTick = 0, nextGauge = 0;
  while (!stopping_) {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(tasksMu_);
      tasks.swap(tasks_);
    }
    for (auto& t : tasks) t();

    ENetEvent ev;
    int r = enet_host_service(host_, &ev, 5);
    for (int handled = 0; r > 0 && handled < kMaxEventsPerPass; ++handled) {
      switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT: handleConnect(ev.peer, ev.data); break;
        case ENET_EVENT_TYPE_RECEIVE:
          handleReceive(ev.peer, ev.packet->data, ev.packet->dataLength);
          enet_packet_destroy(ev.packet);
          break;
        case ENET_EVENT_TYPE_DISCONNECT: handleDisconnect(ev.peer, ev.data); break;
        case ENET_EVENT_TYPE_NONE: break;
      }
      r = enet_host_check_events(host_, &ev);
    }
    if (r < 0) spdlog::warn("{}: ENet service error", options_.service);

    double now = steadySeconds();
    if (now >= nextTick) {
      core_.tick(now);
      nextTick = now + options_.tickSeconds;
    }
    if (now >= nextGauge) {
      if (sampler_) sampler_();
      setPeerGauge();
      nextGauge = now + options_.gaugeSeconds;
    }
    enet_host_flush(host_);
  }
  closeAll();
}

void EnetServer::handleConnect(ENetPeer* peer, uint32_t data) {
  if (data != options_.protocolVersion) {
    spdlog::warn("{}: refused {}: protocol version {} (this host speaks {})", options_.service,
                 addressText(peer->address), data, options_.protocolVersion);
    if (metrics_) metrics_->add("parvani_disconnects_total", labels() + ",cause=\"version mismatch\"");
    peer->data = nullptr;
    enet_peer_disconnect(peer, wire::kVersionMismatch);
    return;
  }
  auto* p = new Peer{++nextId_, true, double(options_.maxMessagesPerSecond), steadySeconds(), 0};
  peer->data = p;
  byId_[p->id] = peer;
  ++peers_;
  enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, std::max<uint32_t>(options_.peerTimeoutMs / 2, 1),
                    std::max<uint32_t>(options_.peerTimeoutMs, 1));
  spdlog::info("{}: conn {} connected from {}", options_.service, p->id, addressText(peer->address));
  if (metrics_) {
    metrics_->add("parvani_connections_total", labels());
    setPeerGauge();
  }
  core_.onConnect(p->id);
}

void EnetServer::handleReceive(ENetPeer* peer, const uint8_t* data, size_t size) {
  auto* p = static_cast<Peer*>(peer->data);
  if (!p || !p->open) return;
  auto drop = [&](const char* reason) {
    spdlog::warn("{}: conn {} dropped a {} packet ({} bytes)", options_.service, p->id, reason, size);
    if (metrics_) metrics_->add("parvani_dropped_packets_total", labels() + ",reason=\"" + reason + "\"");
  };
  if (!withinBudget(*p)) return;
  if (size > options_.maxMessageBytes) return drop("oversized");
  auto message = wire::decode(data, size);
  if (!message) return drop("malformed");
  if (metrics_) metrics_->add("parvani_messages_in_total", labels());
  if (watch_) watch_->inbound(p->id, *message);
  core_.onMessage(p->id, *message);
}

// A flood from one connection must not take the host thread from everyone else's rooms.
bool EnetServer::withinBudget(Peer& p) {
  double rate = double(options_.maxMessagesPerSecond);
  if (rate <= 0) return true;
  double now = steadySeconds();
  p.budget = std::min(rate, p.budget + (now - p.refilled) * rate);
  p.refilled = now;
  if (p.budget >= rate) p.overBudget = 0;
  if (p.budget >= 1) {
    p.budget -= 1;
    return true;
  }
  if (p.overBudget++ == 0)
    spdlog::warn("{}: conn {} sends more than {} messages a second; dropping them", options_.service, p.id,
                 options_.maxMessagesPerSecond);
  if (metrics_) metrics_->add("parvani_dropped_packets_total", labels() + ",reason=\"rate\"");
  if (p.overBudget > options_.maxMessagesPerSecond) closeFromCore(p.id, "too many messages");
  return false;
}

void EnetServer::handleDisconnect(ENetPeer* peer, uint32_t data) {
  auto* p = static_cast<Peer*>(peer->data);
  peer->data = nullptr;
  if (!p) return;
  byId_.erase(p->id);
  bool wasOpen = p->open;
  ConnId id = p->id;
  delete p;
  if (!wasOpen) return;  // the core already knows
  --peers_;
  spdlog::info("{}: conn {} disconnected ({})", options_.service, id, disconnectCause(data));
  if (metrics_) {
    metrics_->add("parvani_disconnects_total", labels() + ",cause=\"" + disconnectCause(data) + "\"");
    setPeerGauge();
  }
  if (watch_) watch_->closed(id);
  core_.onDisconnect(id);
}

void EnetServer::sendToPeer(ConnId id, const json& message) {
  auto it = byId_.find(id);
  if (it == byId_.end()) return;
  auto* p = static_cast<Peer*>(it->second->data);
  // A peer already disconnecting (its disconnect event not yet handled) takes nothing more.
  if (!p || !p->open || it->second->state != ENET_PEER_STATE_CONNECTED) return;
  auto bytes = wire::encode(message);
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (!packet || enet_peer_send(it->second, 0, packet) != 0) {
    if (packet) enet_packet_destroy(packet);
    spdlog::warn("{}: conn {} could not be sent a message of {} bytes", options_.service, id, bytes.size());
    return;
  }
  if (metrics_) metrics_->add("parvani_messages_out_total", labels());
  if (watch_) watch_->outbound(id, message);
}

// One packet for every recipient: ENet counts its references and frees it after the last send.
void EnetServer::sendToMany(const std::vector<ConnId>& ids, const json& message) {
  std::vector<ENetPeer*> peers;
  for (ConnId id : ids) {
    auto it = byId_.find(id);
    if (it == byId_.end()) continue;
    auto* p = static_cast<Peer*>(it->second->data);
    if (p && p->open && it->second->state == ENET_PEER_STATE_CONNECTED) peers.push_back(it->second);
  }
  if (peers.empty()) return;
  auto bytes = wire::encode(message);
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (!packet) return;
  size_t sent = 0;
  for (ENetPeer* peer : peers) {
    if (enet_peer_send(peer, 0, packet) != 0) continue;
    ++sent;
    if (watch_) watch_->outbound(static_cast<Peer*>(peer->data)->id, message);
  }
  if (packet->referenceCount == 0) enet_packet_destroy(packet);
  if (metrics_ && sent) metrics_->add("parvani_messages_out_total", labels(), double(sent));
  if (sent < peers.size())
    spdlog::warn("{}: {} of {} connections could not be sent a message of {} bytes", options_.service, peers.size() - sent,
                 peers.size(), bytes.size());
}

// The core closes a connection from inside one of its own calls. As on the in-process transport,
// the core hears onDisconnect at once; the peer gets the reason, then the disconnect once what
// was queued for it has gone out.
void EnetServer::closeFromCore(ConnId id, const std::string& reason) {
  auto it = byId_.find(id);
  if (it == byId_.end()) return;
  ENetPeer* peer = it->second;
  auto* p = static_cast<Peer*>(peer->data);
  if (!p || !p->open) return;
  p->open = false;
  --peers_;
  auto notice = wire::encodeCloseNotice(reason);
  if (ENetPacket* packet = enet_packet_create(notice.data(), notice.size(), ENET_PACKET_FLAG_RELIABLE))
    if (enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
  enet_peer_disconnect_later(peer, wire::kServerClosed);
  spdlog::info("{}: conn {} closed by the service: {}", options_.service, id, LogText(reason, 200));
  if (metrics_) {
    metrics_->add("parvani_disconnects_total", labels() + ",cause=\"closed by service\"");
    setPeerGauge();
  }
  if (watch_) watch_->closed(id);
  core_.onDisconnect(id);
}

void EnetServer::closeAll() {
  std::vector<std::pair<ConnId, ENetPeer*>> open;
  for (auto& [id, peer] : byId_) {
    auto* p = static_cast<Peer*>(peer->data);
    if (p && p->open) {
      p->open = false;
      open.emplace_back(id, peer);
    }
  }
  std::sort(open.begin(), open.end());
  for (auto& [id, peer] : open) {
    enet_peer_disconnect(peer, wire::kServiceStopped);
    if (watch_) watch_->closed(id);
    core_.onDisconnect(id);
  }
  peers_ = 0;
  setPeerGauge();
  // Give the disconnects a moment to reach the clients; ENet retries them until acknowledged.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopFlushMs);
  ENetEvent ev;
  while (!byId_.empty() && std::chrono::steady_clock::now() < until) {
    int r = enet_host_service(host_, &ev, 10);
    if (r > 0) {
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
      if (ev.type == ENET_EVENT_TYPE_DISCONNECT) handleDisconnect(ev.peer, ev.data);
      if (ev.type == ENET_EVENT_TYPE_CONNECT) enet_peer_disconnect_now(ev.peer, wire::kServiceStopped);
    }
  }
  for (auto& [id, peer] : byId_) {
    delete static_cast<Peer*>(peer->data);
    peer->data = nullptr;
    enet_peer_reset(peer);
  }
  byId_.clear();
  if (!open.empty()) spdlog::info("{}: closed {} connections", options_.service, open.size());
}

void EnetServer::setPeerGauge() {
  if (metrics_) metrics_->set("parvani_connected_peers", labels(), double(peers_.load()));
}

}  // namespace srv
