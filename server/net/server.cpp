#include "server/net/server.h"

#include <spdlog/spdlog.h>

#include "server/common/token.h"

namespace srv {

ParvaniServer::ParvaniServer(ServerConfig config) : config_(std::move(config)) {}

ParvaniServer::~ParvaniServer() { stop(); }

std::string ParvaniServer::SocialSecret(const std::string& tokenSecret) {
  return Base64UrlEncode(HmacSha256(tokenSecret, "parvani social access tokens"));
}

bool ParvaniServer::start(std::string* error) {
  auto fail = [&](const std::string& why) {
    spdlog::error("server: {}", why);
    if (error) *error = why;
    stop();
    return false;
  };
  if (http_) return true;
  if (auto bad = config_.validate(); !bad.empty()) return fail("bad settings: " + bad);
  if (config_.usesDevelopmentSecret())
    spdlog::warn("server: token_secret is the development default; set your own before anyone else can reach this server");

  SocialConfig social;
  social.pictureBaseUrl = config_.publicUrl;
  social.accountsFile = config_.socialAccounts;
  social.demoAccounts = config_.socialDemoAccounts;
  social.tokenSecret = SocialSecret(config_.tokenSecret);
  socialCore_ = std::make_unique<SocialCore>(social);
  if (!socialCore_->loadError().empty()) return fail("social accounts: " + socialCore_->loadError());

  BackendConfig backend;
  backend.databasePath = config_.database;
  backend.titleId = config_.backendTitle;
  backend.tokenSecret = config_.tokenSecret;
  backend.allowedAppIds = {config_.realtimeAppId, config_.chatAppId};
  try {
    backendCore_ = std::make_unique<BackendCore>(backend, socialCore_.get());
  } catch (const std::exception& e) {
    return fail("cannot open the database " + config_.database + ": " + e.what());
  }

  RoomsConfig rooms;
  rooms.tokenSecret = config_.tokenSecret;
  rooms.appId = config_.realtimeAppId;
  roomsCore_ = std::make_unique<RoomsCore>(rooms);
  ChatConfig chat;
  chat.tokenSecret = config_.tokenSecret;
  chat.appId = config_.chatAppId;
  chatCore_ = std::make_unique<ChatCore>(chat);

  auto hostOptions = [&](const char* service, int port) {
    EnetServerOptions o;
    o.service = service;
    o.bindAddress = config_.bindAddress;
    o.port = uint16_t(port);
    o.maxPeers = size_t(config_.maxPeers);
    o.maxMessageBytes = size_t(config_.maxMessageBytes);
    o.peerTimeoutMs = uint32_t(config_.peerTimeoutMs);
    return o;
  };
  roomsWatch_ = std::make_unique<ProtocolWatch>("realtime", &metrics_);
  chatWatch_ = std::make_unique<ProtocolWatch>("chat", &metrics_);
  realtime_ = std::make_unique<EnetServer>(*roomsCore_, hostOptions("realtime", config_.realtimePort), &metrics_, roomsWatch_.get());
  chat_ = std::make_unique<EnetServer>(*chatCore_, hostOptions("chat", config_.chatPort), &metrics_, chatWatch_.get());
  RoomsCore* roomsCore = roomsCore_.get();
  ProtocolWatch* watch = roomsWatch_.get();
  Metrics* metrics = &metrics_;
  realtime_->setGaugeSampler([roomsCore, watch, metrics] {
    metrics->set("parvani_rooms", {}, double(roomsCore->roomCount()));
    metrics->set("parvani_room_members", {}, double(watch->inRooms()));
  });

  HttpFrontOptions h;
  h.bindAddress = config_.bindAddress;
  h.port = uint16_t(config_.httpPort);
  h.maxBodyBytes = size_t(config_.maxBodyBytes);
  h.threads = size_t(config_.httpThreads);
  http_ = std::make_unique<HttpFront>(h, &metrics_);
  http_->addCore("backend", *backendCore_, true);
  http_->addCore("social", *socialCore_, true);
  SocialCore* socialCore = socialCore_.get();
  http_->setPictures([socialCore](const std::string& address) { return socialCore->picturePNG(address); });
  http_->setServices([this] {
    return nlohmann::json{{"ok", true}, {"realtimePort", realtimePort()}, {"chatPort", chatPort()}, {"httpPort", httpPort()},
                          {"realtimeAppId", config_.realtimeAppId}, {"chatAppId", config_.chatAppId},
                          {"backendTitle", config_.backendTitle}}
        .dump();
  });

  std::string why;
  if (!realtime_->start(&why) || !chat_->start(&why) || !http_->start(&why)) return fail(why);
  return true;
}

void ParvaniServer::stop() {
  bool any = http_ || realtime_ || chat_ || backendCore_;
  if (http_) http_->stop();
  if (realtime_) realtime_->stop();
  if (chat_) chat_->stop();
  http_.reset();
  realtime_.reset();
  chat_.reset();
  roomsWatch_.reset();
  chatWatch_.reset();
  roomsCore_.reset();
  chatCore_.reset();
  backendCore_.reset();  // closes the database
  socialCore_.reset();
  if (any) spdlog::info("server: stopped");
}

}  // namespace srv
