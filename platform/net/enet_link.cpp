/*
 * Runs one ENet client connection and turns what happens on it into events in inbox_, which poll
 * hands to the caller. open starts the connection, serviceLocked moves it on and closedLocked ends
 * it with a cause and a Closed event. A keeper thread services the host when polls stop coming, so
 * the mutex mu_ guards the shared state. Methods whose names end in Locked expect the caller to
 * hold it.
 */
#include "platform/net/enet_link.h"

#include <charconv>

#include "common/wire/enet_init.h"

namespace net {

namespace wire = srv::wire;

namespace {
// Bounds one pass, so a flood of packets cannot hold the mutex without end; the rest waits for the
// next pass.
constexpr int kMaxEventsPerPoll = 10000;
constexpr auto kKeeperPeriod = std::chrono::milliseconds(100);
// With a check every 100 ms, the keeper first steps in roughly 250 to 350 ms after the last poll.
constexpr auto kKeeperIdle = std::chrono::milliseconds(250);  // no poll for this long: the keeper services
}  // namespace

const char* CloseCauseName(CloseCause cause) {
  switch (cause) {
    case CloseCause::None: return "none";
    case CloseCause::ClosedByClient: return "closed by client";
    case CloseCause::Timeout: return "timeout";
    case CloseCause::Refused: return "refused";
    case CloseCause::ServerClosed: return "server closed";
    case CloseCause::VersionMismatch: return "version mismatch";
  }
  return "?";
}

// Splits at the last colon, so the host may contain colons: "::1:7777" gives "::1" and 7777. The
// port must use up the rest of the text and lie in 1 to 65535, so "80x", "-1" and "65536" are
// rejected.
std::optional<std::pair<std::string, uint16_t>> ParseHostPort(const std::string& text) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return std::nullopt;
  unsigned port = 0;
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, port);
  if (ec != std::errc() || end != last || port == 0 || port > 65535) return std::nullopt;
  return std::pair{text.substr(0, colon), uint16_t(port)};
}

EnetMessageLink::EnetMessageLink(std::string host, uint16_t port, EnetLinkOptions options)
    : host_(std::move(host)), port_(port), options_(options) {}

EnetMessageLink::~EnetMessageLink() {
  {
    // The flag is set under the mutex so that the keeper cannot miss the wake-up between testing
    // it and going to sleep. The lock must be released before the join, because the keeper needs
    // it to leave its wait.
    std::lock_guard lock(mu_);
    keeperStop_ = true;
  }
  keeperWake_.notify_all();
  if (keeper_.joinable()) keeper_.join();
  std::lock_guard lock(mu_);
  // Also after close(): its disconnect may not have been acknowledged yet; say it once more.
  if (peer_) enet_peer_disconnect_now(peer_, wire::kClientClosed);
  destroyHostLocked();
}

// Takes effect at the next open; a running connection keeps its address.
void EnetMessageLink::setEndpoint(std::string host, uint16_t port) {
  std::lock_guard lock(mu_);
  host_ = std::move(host);
  port_ = port;
}

LinkState EnetMessageLink::state() const {
  std::lock_guard lock(mu_);
  return state_;
}

int EnetMessageLink::socketHandle() const {
  std::lock_guard lock(mu_);
  return enet_ ? int(enet_->socket) : -1;
}

CloseCause EnetMessageLink::lastCause() const {
  std::lock_guard lock(mu_);
  return cause_;
}

// Destroying the host also frees its peers, so both pointers are cleared together.
void EnetMessageLink::destroyHostLocked() {
  if (enet_) enet_host_destroy(enet_);
  enet_ = nullptr;
  peer_ = nullptr;
}

void EnetMessageLink::open() {
  std::lock_guard lock(mu_);
  if (state_ != LinkState::Disconnected) return;
  destroyHostLocked();  // what is left of an earlier connection
  cause_ = CloseCause::None;
  closeNotice_.reset();
  lastPoll_ = std::chrono::steady_clock::now();
  // A refusal leaves the state Disconnected and queues a Closed event, so the caller learns of it
  // from the next poll.
  auto refuse = [&](const std::string& why) { inbox_.push_back({Event::Kind::Closed, {}, why}); cause_ = CloseCause::Refused; };
  if (!wire::EnsureEnet()) return refuse("refused: ENet did not initialise");
  ENetAddress address{};
  // The host is tried as a numeric address first and looked up as a name only if that fails.
  if (enet_address_set_host_ip(&address, host_.c_str()) != 0 && enet_address_set_host(&address, host_.c_str()) != 0)
    return refuse("refused: unknown host " + host_);
  address.port = port_;
  enet_ = enet_host_create(nullptr, 1, wire::kChannels, 0, 0);
  if (!enet_) return refuse("refused: no local socket");
  // At least 1 MiB and otherwise twice the message limit, so a message somewhat over the limit
  // still arrives and is counted in dropped_.
  enet_->maximumPacketSize = std::max<size_t>(options_.maxMessageBytes * 2, 1 << 20);
  peer_ = enet_host_connect(enet_, &address, wire::kChannels, options_.protocolVersion);
  if (!peer_) {
    destroyHostLocked();
    return refuse("refused: cannot connect");
  }
  // The limits are half the timeout and the full one: 10000 ms gives 5000 and 10000. Neither may
  // be 0, which ENet reads as its own default.
  enet_peer_timeout(peer_, ENET_PEER_TIMEOUT_LIMIT, std::max<uint32_t>(options_.timeoutMs / 2, 1),
                    std::max<uint32_t>(options_.timeoutMs, 1));
  state_ = LinkState::Connecting;
  enet_host_flush(enet_);
  // Started once and kept across later connections; only the destructor ends it.
  if (options_.keepAliveThread && !keeper_.joinable()) keeper_ = std::thread([this] { keepAlive(); });
}

void EnetMessageLink::close() {
  std::lock_guard lock(mu_);
  if (state_ == LinkState::Disconnected) return;
  // The disconnect goes out now; later polls finish the handshake and ignore what still comes.
  if (peer_) enet_peer_disconnect(peer_, wire::kClientClosed);
  if (enet_) enet_host_flush(enet_);
  // The host and peer stay alive so that later polls can finish the disconnect; the next open or
  // the destructor frees them.
  closedLocked(CloseCause::ClosedByClient, "closed by client");
}

void EnetMessageLink::closedLocked(CloseCause cause, std::string reason) {
  state_ = LinkState::Disconnected;
  cause_ = cause;
  // Queued behind messages already received, so the caller gets those before Closed.
  inbox_.push_back({Event::Kind::Closed, {}, std::move(reason)});
}

void EnetMessageLink::send(const json& message) {
  std::lock_guard lock(mu_);
  // Messages sent before the connection is up or after it has closed are dropped, not queued.
  if (state_ != LinkState::Connected || !peer_) return;
  auto bytes = wire::encode(message);
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  // ENet owns the packet once it is accepted; after a failed send it must be destroyed here.
  if (packet && enet_peer_send(peer_, 0, packet) != 0) enet_packet_destroy(packet);
}

void EnetMessageLink::flush() {
  std::lock_guard lock(mu_);
  if (enet_) enet_host_flush(enet_);
}

std::vector<MessageLink::Event> EnetMessageLink::poll() {
  std::lock_guard lock(mu_);
  lastPoll_ = std::chrono::steady_clock::now();
  serviceLocked();
  std::vector<Event> out;
  out.swap(inbox_);
  return out;
}

void EnetMessageLink::serviceLocked() {
  if (!enet_) return;
  ENetEvent ev;
  for (int i = 0; i < kMaxEventsPerPoll && enet_ && enet_host_service(enet_, &ev, 0) > 0; ++i) {
    // False for events that arrive after a local close; they are still taken from ENet and their
    // packets freed, but not reported.
    bool current = ev.peer == peer_ && state_ != LinkState::Disconnected;
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT:
        if (current && state_ == LinkState::Connecting) {
          state_ = LinkState::Connected;
          inbox_.push_back({Event::Kind::Opened, {}, {}});
        }
        break;
      case ENET_EVENT_TYPE_RECEIVE: {
        if (current && state_ == LinkState::Connected) {
          if (ev.packet->dataLength > options_.maxMessageBytes) {
            ++dropped_;
          } else if (auto m = wire::decode(ev.packet->data, ev.packet->dataLength)) {
            // A close notice is not passed on as a message; its text becomes the reason if the
            // server then disconnects with kServerClosed.
            if (auto reason = wire::closeNotice(*m))
              closeNotice_ = *reason;
            else
              inbox_.push_back({Event::Kind::Message, std::move(*m), {}});
          } else {
            ++dropped_;
          }
        }
        enet_packet_destroy(ev.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT:
        // Cleared even when the event is not reported, so that the destructor does not disconnect
        // a peer that is already gone.
        if (ev.peer == peer_) peer_ = nullptr;
        if (!current) break;
        switch (ev.data) {
          case wire::kVersionMismatch: closedLocked(CloseCause::VersionMismatch, "version mismatch"); break;
          case wire::kRefused: closedLocked(CloseCause::Refused, "refused"); break;
          case wire::kServiceStopped: closedLocked(CloseCause::ServerClosed, "service stopped"); break;
          case wire::kServerClosed: closedLocked(CloseCause::ServerClosed, closeNotice_.value_or("server closed")); break;
          // ENet reports its own timeouts with data 0, which ends here, as does any code not
          // listed above.
          default: closedLocked(CloseCause::Timeout, "timeout"); break;
        }
        break;
      case ENET_EVENT_TYPE_NONE: break;
    }
  }
}

void EnetMessageLink::keepAlive() {
  std::unique_lock lock(mu_);
  while (!keeperStop_) {
    // The wait releases the mutex, so poll and send can run between checks. Events the keeper
    // collects stay in inbox_ until the next poll.
    keeperWake_.wait_for(lock, kKeeperPeriod, [this] { return keeperStop_.load(); });
    if (!keeperStop_ && enet_ && std::chrono::steady_clock::now() - lastPoll_ > kKeeperIdle) serviceLocked();
  }
}

}  // namespace net
