// Services on 127.0.0.1 ephemeral ports behind the real network front ends, and helpers to drive
// clients against them with bounded, deadline-checked loops.
#pragma once

#include <enet/enet.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/enet_link.h"
#include "platform/net/http_links.h"
#include "server/chat/chat_core.h"
#include "server/common/token.h"
#include "common/wire/enet_init.h"
#include "server/net/enet_server.h"
#include "server/net/http_front.h"
#include "server/rooms/rooms_core.h"
#include "server/social/social_core.h"

namespace nettest {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

inline const std::string kSecret = "net-test-secret-0123456789";
inline const std::string kRealtimeApp = "realtime-app";
inline const std::string kChatApp = "chat-app";
inline constexpr uint32_t kPeerTimeoutMs = 1000;

// Calls `step` until `done` holds or the deadline passes; true when it held.
inline bool waitFor(const std::function<bool()>& done, const std::function<void()>& step = {}, double seconds = 10) {
  auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    if (done()) return true;
    if (step) step();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

// Log lines of the server, for checking that a drop was logged.
// Every log line of the test program, kept by one sink that is added before main runs: adding
// a sink to a logger while host threads log through it is a data race (and crashed tests).
class LineSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static LineSink& Instance() {
    static const std::shared_ptr<LineSink> sink = [] {
      auto s = std::make_shared<LineSink>();
      spdlog::default_logger()->sinks().push_back(s);
      return s;
    }();
    return *sink;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_ + lines_.size();
  }
  // The lines logged since `from` (a count()) that are still kept.
  std::vector<std::string> since(size_t from) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (size_t i = from > first_ ? from - first_ : 0; i < lines_.size(); ++i) out.push_back(lines_[i]);
    return out;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    lines_.push_back(fmt::to_string(formatted));
    if (lines_.size() > kKept) {
      lines_.pop_front();
      ++first_;
    }
  }
  void flush_() override {}

 private:
  static constexpr size_t kKept = 512;
  std::deque<std::string> lines_;
  size_t first_ = 0;  // lines dropped from the front
};
inline LineSink& kLineSinkAtStart = LineSink::Instance();

// The log lines written while it lives.
class LogCapture {
 public:
  LogCapture() : from_(LineSink::Instance().count()) {}
  bool contains(const std::string& text) const {
    for (auto& line : LineSink::Instance().since(from_))
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::string all() const {
    std::string out;
    for (auto& line : LineSink::Instance().since(from_)) out += line;
    return out;
  }

 private:
  size_t from_;
};

// Runs `fn` on a host's own thread and waits for its answer (cores are single-threaded).
template <class F>
auto onHost(srv::EnetServer& host, F fn) {
  using R = decltype(fn());
  auto p = std::make_shared<std::promise<R>>();
  auto f = p->get_future();
  host.post([p, fn] { p->set_value(fn()); });
  if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the host thread did not run the task";
    return R{};
  }
  return f.get();
}

inline std::string token(const std::string& user, const std::string& app, int64_t ttl = 3600) {
  return srv::SignToken(kSecret, {user, app, srv::UnixNow() + ttl});
}

// The realtime service's login request.
inline json authRequest(const std::string& user, int rid) {
  return {{"op", "auth"},       {"rid", rid},           {"userId", user}, {"params", {{"username", user}, {"Token", token(user, kRealtimeApp)}}},
          {"appId", kRealtimeApp}, {"appVersion", "1.0"}};
}

// The rooms core's settings the tests' tokens pass: their secret and the realtime app.
inline srv::RoomsConfig TestRoomsConfig() {
  srv::RoomsConfig c;
  c.tokenSecret = kSecret;
  c.appId = kRealtimeApp;
  return c;
}

// The realtime and chat cores on ENet hosts, the social core on the HTTP front end.
struct Services {
  srv::Metrics metrics;
  srv::RoomsCore rooms{TestRoomsConfig()};
  srv::ChatCore chat{[] {
    srv::ChatConfig c;
    c.tokenSecret = kSecret;
    c.appId = kChatApp;
    return c;
  }()};
  srv::SocialCore social{[] {
    srv::SocialConfig c;
    c.tokenSecret = "social-" + kSecret;
    return c;
  }()};
  srv::ProtocolWatch roomsWatch{"realtime", &metrics}, chatWatch{"chat", &metrics};
  srv::EnetServer realtime{rooms, hostOptions("realtime"), &metrics, &roomsWatch};
  srv::EnetServer chatHost{chat, hostOptions("chat"), &metrics, &chatWatch};
  srv::HttpFront http{[] {
    srv::HttpFrontOptions o;
    o.maxBodyBytes = 64 * 1024;
    o.threads = 4;
    return o;
  }(), &metrics};

  using HostTweak = std::function<void(srv::EnetServerOptions&)>;
  static srv::EnetServerOptions hostOptions(const std::string& service, const HostTweak& tweak = {}) {
    srv::EnetServerOptions o;
    o.service = service;
    o.peerTimeoutMs = kPeerTimeoutMs;
    o.maxMessageBytes = 16 * 1024;
    if (tweak) tweak(o);
    return o;
  }

  // `tweak` changes the options of both ENet hosts.
  explicit Services(const HostTweak& tweak = {})
      : realtime{rooms, hostOptions("realtime", tweak), &metrics, &roomsWatch},
        chatHost{chat, hostOptions("chat", tweak), &metrics, &chatWatch} {
    http.addCore("social", social, true);
    http.setPictures([this](const std::string& address) { return social.picturePNG(address); });
    EXPECT_TRUE(realtime.start());
    EXPECT_TRUE(chatHost.start());
    EXPECT_TRUE(http.start());
  }
  std::string httpBase() const { return "http://127.0.0.1:" + std::to_string(http.port()); }
  std::unique_ptr<net::EnetMessageLink> realtimeLink(net::EnetLinkOptions o = {}) {
    return std::make_unique<net::EnetMessageLink>("127.0.0.1", realtime.port(), o);
  }
  std::unique_ptr<net::EnetMessageLink> chatLink(net::EnetLinkOptions o = {}) {
    return std::make_unique<net::EnetMessageLink>("127.0.0.1", chatHost.port(), o);
  }
};

// An ENet connection that sends raw bytes, for what no well-behaved client sends.
class RawEnet {
 public:
  explicit RawEnet(uint16_t port, uint32_t version = srv::wire::kProtocolVersion) {
    srv::wire::EnsureEnet();
    host_ = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    peer_ = enet_host_connect(host_, &a, 1, version);
    waitFor([&] { return connected_ || disconnected_; }, [&] { service(); }, 5);
  }
  ~RawEnet() {
    if (peer_ && connected_ && !disconnected_) enet_peer_disconnect_now(peer_, srv::wire::kClientClosed);
    enet_host_destroy(host_);
  }
  bool connected() const { return connected_ && !disconnected_; }
  bool disconnected() const { return disconnected_; }
  uint32_t disconnectData() const { return disconnectData_; }

  void sendBytes(const std::vector<uint8_t>& bytes) {
    enet_peer_send(peer_, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(host_);
  }
  void send(const json& m) { sendBytes(json::to_msgpack(m)); }

  void service() {
    ENetEvent ev;
    while (enet_host_service(host_, &ev, 0) > 0) {
      if (ev.type == ENET_EVENT_TYPE_CONNECT) connected_ = true;
      if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
        disconnected_ = true;
        disconnectData_ = ev.data;
      }
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        received.push_back(json::from_msgpack(ev.packet->data, ev.packet->data + ev.packet->dataLength, true, false));
        enet_packet_destroy(ev.packet);
      }
    }
  }
  // The reply to request `rid`, waiting up to `seconds`.
  std::optional<json> reply(int64_t rid, double seconds = 5) {
    std::optional<json> found;
    waitFor(
        [&] {
          for (auto& m : received)
            if (m.is_object() && m.contains("re") && m["re"] == rid) found = m;
          return found.has_value();
        },
        [&] { service(); }, seconds);
    return found;
  }

  std::vector<json> received;

 private:
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  bool connected_ = false, disconnected_ = false;
  uint32_t disconnectData_ = 0;
};

inline std::string errorCode(const json& reply) {
  if (!reply.is_object() || !reply.contains("error") || !reply["error"].is_object()) return {};
  return reply["error"].value("code", "");
}

}  // namespace nettest
