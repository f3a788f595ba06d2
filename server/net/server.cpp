#include "server/net/server.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cctype>
#include <set>
#include <thread>

#include "server/backend/pg_store.h"
#include "server/cluster/shared_limits.h"
#include "server/common/secret_file.h"
#include "server/common/token.h"

namespace srv {

static_assert(kMaxRealtimeHosts <= EnetHub::kMaxHosts, "every realtime host has a place in the hub");

ParvaniServer::ParvaniServer(ServerConfig config) : config_(std::move(config)) {}

ParvaniServer::~ParvaniServer() { stop(); }

std::string ParvaniServer::SocialSecret(const std::string& tokenSecret) {
  // The secret is the HMAC key and the fixed text the message, so one setting gives the same
  // social key on each start and no second key has to be stored.
  return Base64UrlEncode(HmacSha256(tokenSecret, "parvani social access tokens"));
}

namespace {
// A secret of its own for one purpose, from the token secret (empty stays empty: random).
std::string DerivedSecret(const std::string& tokenSecret, const std::string& purpose) {
  return tokenSecret.empty() ? std::string() : Base64UrlEncode(HmacSha256(tokenSecret, "parvani " + purpose));
}
}  // namespace

bool ParvaniServer::start(std::string* error) {
  auto fail = [&](const std::string& why) {
    spdlog::error("server: {}", why);
    if (error) *error = why;
    stop();
    return false;
  };
  if (http_) return true;
  if (auto bad = config_.validate(); !bad.empty()) return fail("bad settings: " + bad);
  if (config_.tokenSecret.empty()) {
    std::string path = config_.secretFilePath();
    // Servers that share a database elsewhere must share the secret too: none is made up here.
    if (path.empty() && !config_.databaseIsFile())
      return fail("a database that is not a file has no place beside it for the token secret: set token_secret or "
                  "token_secret_file, the same for every server of that database");
    if (path.empty()) {
      // Nothing to keep it beside: tokens and sessions die with the process anyway.
      config_.tokenSecret = RandomHex(32);
    } else {
      std::string why;
      auto secret = LoadOrCreateSecretFile(path, &why);
      if (!secret) return fail("token secret: " + why);
      config_.tokenSecret = *secret;
      spdlog::info("server: token secret kept in {}", path);
    }
  }

  CoreSettings settings;
  settings.databasePath = config_.database;
  settings.databaseSync = *ParseDatabaseSync(config_.databaseSync);  // validated above
  settings.databasePool = size_t(config_.databasePool);
  settings.databaseRetryMs = config_.databaseRetryMs;
  settings.tokenSecret = config_.tokenSecret;
  settings.titleId = config_.backendTitle;
  settings.realtimeAppId = config_.realtimeAppId;
  settings.chatAppId = config_.chatAppId;
  settings.pictureBaseUrl = config_.publicUrl;
  settings.socialAccountsFile = config_.socialAccounts;
  settings.socialTokenSecret = SocialSecret(config_.tokenSecret);
  settings.socialDemoAccounts = config_.socialDemoAccounts;
  settings.storeSecret = config_.storeSecret.empty() ? DerivedSecret(config_.tokenSecret, "store receipts") : config_.storeSecret;
  settings.adNoticeSecret =
      config_.adNoticeSecret.empty() ? DerivedSecret(config_.tokenSecret, "ad reward notices") : config_.adNoticeSecret;
  settings.videoRewardsPerDay = size_t(config_.videoRewardsPerDay);
  settings.shareRewardsPerDay = size_t(config_.shareRewardsPerDay);
  settings.lobbyListSeconds = config_.lobbyListMs / 1000.0;
  settings.rejoinGraceSeconds = config_.rejoinGraceSeconds;
  settings.maxRooms = size_t(config_.maxRooms);
  settings.maxKeptShares = size_t(config_.maxKeptShares);
  settings.maxKeptAppRequests = size_t(config_.maxKeptAppRequests);
  settings.limits = config_.limits();
  settings.maxListedRooms = size_t(config_.maxListedRooms);
  settings.maxListedPropertiesBytes = size_t(config_.maxListedPropertyBytes);
  settings.chatChannels = config_.chatChannels;
  if (!config_.redis.empty()) {
    wireRemoteRooms(settings);
    wireNodes(settings);
  }
  // The node's matches are known by its name: when it starts again, what it held is given back.
  settings.refereeNode = nodeName();
  try {
    cores_ = std::make_unique<ServiceCores>(settings);
  } catch (const std::exception& e) {
    return fail("cannot open the database " + RedactDatabaseAddress(config_.database) + ": " + e.what());
  }
  // Matches this node had in play when it last stopped (a restart, a crash, a lost machine) go
  // on where their last save left them if it is within the grace period: their players, all
  // away, may come back. The others cannot be played on: every bid they hold goes back.
  std::set<std::string> resumed;
  for (auto& m : cores_->backend.matchesInPlay(settings.refereeNode + "/")) {
    const int64_t age = UnixNow() - m.saved;
    if (age >= 0 && age < config_.rejoinGraceSeconds && cores_->rooms.restoreRoom(json::parse(m.state, nullptr, false)))
      resumed.insert(m.matchId);
    else if (cores_->backend.refundMatch(m.matchId))
      cores_->backend.endMatchInPlay(m.matchId);  // gone with the refund, unless the match held no bids
  }
  if (!resumed.empty()) spdlog::info("server: took up {} matches this node had in play", resumed.size());
  if (size_t refunded = cores_->backend.refundHeldMatches(settings.refereeNode + "/", resumed))
    spdlog::info("server: gave back the bids of {} matches this node could not finish", refunded);
  if (!cores_->social.loadError().empty()) return fail("social accounts: " + cores_->social.loadError());

  auto hostOptions = [&](const char* service, int port) {
    EnetServerOptions o;
    o.service = service;
    o.bindAddress = config_.bindAddress;
    o.port = uint16_t(port);
    o.maxPeers = size_t(config_.maxPeers);
    o.maxMessageBytes = size_t(config_.maxMessageBytes);
    o.peerTimeoutMs = uint32_t(config_.peerTimeoutMs);
    o.batchMicros = config_.passMicros;
    o.maxMessagesPerSecond = config_.clientLimits ? size_t(config_.maxMessagesPerSecond) : 0;
    o.maxPeersPerAddress = config_.clientLimits ? size_t(config_.maxPeersPerAddress) : 0;
    o.authTimeoutMs = uint32_t(config_.authTimeoutMs);
    if (config_.clientLimits) o.connectsPerAddress = ParseRateLimit(config_.connectionRate).value_or(RateLimit{});  // validated
    return o;
  };
  roomsWatch_ = std::make_unique<ProtocolWatch>("realtime", &metrics_);
  chatWatch_ = std::make_unique<ProtocolWatch>("chat", &metrics_);
  size_t workers = config_.realtimeWorkers < 0 ? EnetHub::kNoWorkers : size_t(config_.realtimeWorkers);
  realtimeHub_ = std::make_shared<EnetHub>(cores_->rooms, roomsWatch_.get(), workers);
  const std::vector<int> ports = config_.realtimePorts().value();  // validated above
  for (int port : ports)
    realtime_.push_back(std::make_unique<EnetServer>(realtimeHub_, hostOptions("realtime", port), &metrics_));
  chat_ = std::make_unique<EnetServer>(cores_->chat, hostOptions("chat", config_.chatPort), &metrics_, chatWatch_.get());
  RoomsCore* roomsCore = &cores_->rooms;
  ProtocolWatch* watch = roomsWatch_.get();
  Metrics* metrics = &metrics_;
  const RefereeCounters* referees = cores_->referees ? &cores_->referees->counters() : nullptr;
  realtime_.front()->setGaugeSampler([roomsCore, watch, metrics, referees] {
    metrics->set("parvani_rooms", {}, double(roomsCore->roomCount()));
    metrics->set("parvani_room_members", {}, double(watch->inRooms()));
    if (!referees) return;
    metrics->set("parvani_referee_refused_total", {}, double(roomsCore->refereeRefusals()));
    metrics->set("parvani_referee_rolls_total", {}, double(referees->rolls.load()));
    metrics->set("parvani_referee_timeouts_total", {}, double(referees->timeouts.load()));
    metrics->set("parvani_referee_matches_total", Metrics::label("stage", "begun"), double(referees->matchesBegun.load()));
    metrics->set("parvani_referee_matches_total", Metrics::label("stage", "ended"), double(referees->matchesEnded.load()));
    metrics->set("parvani_referee_away_seats", {}, double(roomsCore->awaySeats()));
    metrics->set("parvani_referee_away_total", {}, double(roomsCore->awayTotal()));
    metrics->set("parvani_referee_rejoins_total", {}, double(roomsCore->rejoins()));
    metrics->set("parvani_referee_graces_expired_total", {}, double(roomsCore->gracesExpired()));
  });

  HttpFrontOptions h;
  h.bindAddress = config_.bindAddress;
  h.port = uint16_t(config_.httpPort);
  h.maxBodyBytes = size_t(config_.maxBodyBytes);
  h.threads = size_t(config_.httpThreads);
  h.maxConnectionsPerAddress = config_.clientLimits ? size_t(config_.httpMaxConnectionsPerAddress) : 0;
  h.headTimeoutMs = config_.httpHeadTimeoutMs;
  h.readTimeoutMs = config_.httpRequestTimeoutMs;
  h.trustedProxies = TrustedProxies::Parse(config_.trustedProxies).value_or(TrustedProxies{});  // validated before
  http_ = std::make_unique<HttpFront>(h, &metrics_);
  http_->addCore("backend", cores_->backend, true);
  http_->addCore("social", cores_->social, true);
  http_->addCore("store", cores_->store, true);
  http_->addCore("ads", cores_->ads, true);
  http_->addGet("/ledger", "backend", "getLedger");
  http_->addGet("/matches", "backend", "getMatchRecord", "room");
  SocialCore* socialCore = &cores_->social;
  http_->setPictures([socialCore](const std::string& address) { return socialCore->picturePNG(address); });
  http_->setServices([this] {
    // realtimePort is the host this client should use, so that clients spread over the hosts.
    return nlohmann::json{{"ok", true}, {"realtimePort", nextRealtimePort()}, {"realtimePorts", realtimePorts()},
                          {"chatPort", chatPort()}, {"httpPort", httpPort()},
                          {"realtimeAppId", config_.realtimeAppId}, {"chatAppId", config_.chatAppId},
                          {"backendTitle", config_.backendTitle}, {"node", nodeName()},
                          {"publicAddress", config_.publicAddress}, {"nodes", liveNodes()}}
        .dump();
  });

  if (!config_.redis.empty()) redis_ = std::make_unique<RedisLink>(*ParseRedisAddress(config_.redis));  // validated
  BackendCore* backend = &cores_->backend;
  http_->setHealth([this, backend, redis = redis_.get()] {
    bool db = backend->databaseReachable();
    HttpFront::Health h{db, std::string("database: ") + (db ? "ok" : "unreachable") + "\n"};
    if (draining_) {
      h.ok = false;
      h.parts += "draining\n";
    }
    if (redis) {
      bool up = redis->ping();
      h.ok = h.ok && up;
      h.parts += std::string("redis: ") + (up ? "ok" : "unreachable") + "\n";
    }
    return h;
  });

  std::string why;
  for (auto& host : realtime_)
    if (!host->start(&why)) return fail(why);
  if (!chat_->start(&why) || !http_->start(&why)) return fail(why);
  if (redis_) {
    startDirectory();
    startSubscriber();
  }
  return true;
}

// Every node's logins, statuses and private messages reach the others through Redis; what
// comes in is handed to the core on its own thread (the chat host's, the realtime hub's).
void ParvaniServer::wireNodes(CoreSettings& settings) {
  const RedisAddress address = *ParseRedisAddress(config_.redis);  // validated
  const std::string node = nodeName();
  chatLink_ = std::make_unique<RedisLink>(address);
  sessionsLink_ = std::make_unique<RedisLink>(address);
  if (config_.clientLimits) settings.limits.shared = std::make_shared<RedisBuckets>(std::make_unique<RedisLink>(address));

  realtimeClaims_ = std::make_unique<SessionClaims>(*sessionsLink_, "realtime", node, [this](ConnId conn, const std::string& user) {
    if (realtimeHub_) realtimeHub_->post([this, conn, user] { cores_->rooms.endSession(conn, user); });
  });
  chatClaims_ = std::make_unique<SessionClaims>(*chatLink_, "chat", node, [this](ConnId conn, const std::string& user) {
    if (chat_) chat_->post([this, conn, user] { cores_->chat.endSession(conn, user); });
  });
  auto onChat = [this](std::function<void(ChatCore&)> task) {
    if (chat_) chat_->post([this, task = std::move(task)] { task(cores_->chat); });
  };
  ChatRelay::Deliver deliver;
  deliver.status = [onChat](const std::string& user, const RelayedStatus& s, bool announce) {
    onChat([user, s, announce](ChatCore& chat) {
      chat.statusFromElsewhere(user, ChatPresence{s.status, s.hasMessage, s.message, s.node, s.gen}, announce);
    });
  };
  deliver.message = [onChat](const std::string& to, const json& push) {
    onChat([to, push](ChatCore& chat) { chat.messageFromElsewhere(to, push); });
  };
  deliver.nodeGone = [onChat](const std::string& gone) { onChat([gone](ChatCore& chat) { chat.nodeGone(gone); }); };
  deliver.missed = [onChat] { onChat([](ChatCore& chat) { chat.recheckElsewhere(); }); };
  chatRelay_ = std::make_unique<ChatRelay>(*chatLink_, node, config_.redisTtlMs, std::move(deliver));

  settings.realtimeSessionStarted = [this](const std::string& user, ConnId conn) { realtimeClaims_->started(user, conn); };
  settings.realtimeSessionEnded = [this](const std::string& user, ConnId conn) { realtimeClaims_->ended(user, conn); };
  settings.chatSessionStarted = [this, node](const std::string& user, ConnId conn) {
    RelayedStatus s;
    s.node = node;
    s.gen = chatClaims_->started(user, conn);
    chatRelay_->publish(user, s, false);
  };
  settings.chatSessionEnded = [this](const std::string& user, ConnId conn) {
    uint64_t gen = chatClaims_->generation(user, conn);
    chatClaims_->ended(user, conn);
    chatRelay_->leave(user, gen);
  };
  settings.chatStatusChanged = [this, node](const std::string& user, ConnId conn, const ChatPresence& p, bool announce) {
    chatRelay_->publish(user, RelayedStatus{node, chatClaims_->generation(user, conn), p.status, p.hasMessage, p.message},
                        announce);
  };
  settings.chatStatusElsewhere = [this](const std::vector<std::string>& users) {
    std::map<std::string, ChatPresence> out;
    for (auto& [user, s] : chatRelay_->lookup(users)) out[user] = ChatPresence{s.status, s.hasMessage, s.message, s.node, s.gen};
    return out;
  };
  settings.chatDeliverElsewhere = [this](const std::string& to, const json& push) { return chatRelay_->send(to, push); };
}

void ParvaniServer::startSubscriber() {
  chatRelay_->beat();
  std::vector<std::string> channels = chatRelay_->channels();
  channels.push_back(SessionClaims::kChannel);
  RedisSubscriber::Callbacks callbacks;
  callbacks.message = [this](const std::string& channel, const std::string& message) {
    if (channel == SessionClaims::kChannel) {
      realtimeClaims_->heard(message);
      chatClaims_->heard(message);
    } else {
      chatRelay_->heard(channel, message);
    }
  };
  callbacks.subscribed = [this, first = true]() mutable {
    chatRelay_->subscribed();
    if (!first) {
      realtimeClaims_->recheck();
      chatClaims_->recheck();
    }
    first = false;
  };
  callbacks.idle = [this] { chatRelay_->beat(); };
  subscriber_ = std::make_unique<RedisSubscriber>(*ParseRedisAddress(config_.redis), channels, std::move(callbacks),
                                                  std::chrono::milliseconds(config_.redisTtlMs / 3));
  // Logins on other nodes right after the start must be heard: wait a little for the
  // subscription (a Redis that is away is waited for by the subscriber, not here).
  for (int i = 0; i < 100 && !subscriber_->subscribed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!subscriber_->subscribed()) spdlog::warn("server: not subscribed to Redis yet; other nodes' logins are not heard");
}

// The rooms core asks the directory, once it is there, for rooms on other nodes.
void ParvaniServer::wireRemoteRooms(CoreSettings& settings) {
  settings.remoteSeat = [this](const RoomsConfig::RemoteSearch& s) -> std::optional<RoomsConfig::RemoteSeat> {
    RoomDirectory* d = liveDirectory_.load();
    if (!d) return std::nullopt;
    std::string self = nodeName();
    for (auto& r : d->rooms()) {
      if (r.node == self || r.name.empty() || r.version != s.version || !r.isOpen || r.freeSeats() <= 0) continue;
      if (s.maxPlayers != 0 && r.maxPlayers != s.maxPlayers) continue;
      bool match = true;
      for (auto& [key, value] : s.expected.items())
        if (!r.props.contains(key) || r.props.at(key) != value) match = false;
      if (!match) continue;
      if (auto ticket = d->reserveSeat(r, s.userId, kSeatReservationMs)) return RoomsConfig::RemoteSeat{r.realtime, r.name, *ticket};
    }
    // Nothing listed yet: a search on another node at this very moment may be about to make
    // the same room. One step in Redis decides which of them makes it.
    // The create object is the client's, not checked yet: read with care.
    json options = s.create.is_object() && s.create.contains("options") ? s.create.at("options") : json::object();
    auto flag = [&](const char* key) {
      auto it = options.find(key);
      return it == options.end() || !it->is_boolean() || it->get<bool>();
    };
    if (draining_ || s.createName.empty() || !options.is_object() || !flag("isVisible") || !flag("isOpen"))
      return std::nullopt;
    int64_t seats = s.maxPlayers;
    if (seats == 0 && options.contains("maxPlayers") && options.at("maxPlayers").is_number_integer())
      seats = options.at("maxPlayers").get<int64_t>();
    if (seats <= 0 || seats > 16) seats = 16;
    PublishedRoom made{s.createName, s.version, 1, int(seats), true, true, s.expected};
    auto m = d->matchOrRegister(RoomDirectory::MatchKey(s.version, s.maxPlayers, s.expected), made, s.userId,
                                kSeatReservationMs);
    if (!m || m->registered) return std::nullopt;
    return RoomsConfig::RemoteSeat{m->realtime, m->room, m->ticket};
  };
  settings.remoteNamed = [this](const std::string& room, const std::string& version,
                                const std::string& user) -> std::optional<RoomsConfig::RemoteSeat> {
    RoomDirectory* d = liveDirectory_.load();
    if (!d) return std::nullopt;
    std::string self = nodeName(), hidden = RoomDirectory::FieldOf(room, false);
    for (auto& r : d->rooms()) {
      if (r.node == self || (r.field != room && r.field != hidden) || r.version != version || !r.isOpen) continue;
      if (auto ticket = d->reserveSeat(r, user, kSeatReservationMs)) return RoomsConfig::RemoteSeat{r.realtime, room, *ticket};
      return std::nullopt;  // full: as a full room here would be
    }
    return std::nullopt;
  };
  settings.heldSeats = [this](const std::string& room, bool visible) {
    RoomDirectory* d = liveDirectory_.load();
    return d ? d->heldSeats(RoomDirectory::FieldOf(room, visible)) : 0;
  };
  settings.roomsChanged = [this] {
    if (auto* p = livePublisher_.load()) p->poke();
  };
  settings.claimSeat = [this](const std::string& ticket, const std::string& room, bool visible, const std::string& user) {
    RoomDirectory* d = liveDirectory_.load();
    return d && d->claim(ticket, RoomDirectory::FieldOf(room, visible), user);
  };
}

// Where other nodes send players: public_address's host (else the address we listen on) with
// the realtime and HTTP ports.
void ParvaniServer::startDirectory() {
  std::string host = config_.publicAddress.empty() ? config_.bindAddress : config_.publicAddress;
  if (size_t colon = host.rfind(':'); colon != std::string::npos && host.find(']', colon) == std::string::npos)
    host = host.substr(0, colon);
  std::string http = config_.publicAddress.empty() ? host + ":" + std::to_string(httpPort()) : config_.publicAddress;
  directory_ = std::make_unique<RoomDirectory>(*redis_, nodeName(), host + ":" + std::to_string(realtimePort()), http,
                                               config_.redisTtlMs);
  RoomsCore* rooms = &cores_->rooms;
  publisher_ = std::make_unique<DirectoryPublisher>(
      *directory_,
      [this, rooms] {
        std::vector<PublishedRoom> out;
        if (draining_) return out;  // nobody else is sent here
        for (auto& r : rooms->listedRooms())
          out.push_back({r.name, r.version, r.players, r.maxPlayers, r.isOpen, r.isVisible, r.props});
        return out;
      },
      std::chrono::milliseconds(config_.redisTtlMs / 3));
  liveDirectory_ = directory_.get();
  livePublisher_ = publisher_.get();
}

// Where a client whose node is lost may go (a client asks a node's /healthz before it goes
// there, which a draining node answers 503). Read from Redis at most once a second, however
// often /services is asked.
std::vector<std::string> ParvaniServer::liveNodes() {
  RoomDirectory* d = liveDirectory_.load();
  if (!d) return {};
  std::lock_guard lock(nodesMu_);
  auto now = std::chrono::steady_clock::now();
  if (now >= nodesReadAt_ + std::chrono::seconds(1)) {
    nodes_ = d->nodeAddresses();
    nodesReadAt_ = now;
  }
  return nodes_;
}

void ParvaniServer::drain() {
  draining_ = true;
  if (cores_) cores_->rooms.setDraining(true);
  if (auto* p = livePublisher_.load()) p->poke();
  spdlog::info("server: draining: no new rooms");
}

std::string ParvaniServer::nodeName() const {
  if (!config_.nodeName.empty()) return config_.nodeName;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return "node";
  std::string name = host;
  for (auto& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
  return name.substr(0, 64);
}

std::vector<uint16_t> ParvaniServer::realtimePorts() const {
  std::vector<uint16_t> ports;
  for (auto& host : realtime_) ports.push_back(host->port());
  return ports;
}

// In turn, so that clients asking at the same moment (before any of them connected) still
// spread evenly; a full host is passed over while another has room.
uint16_t ParvaniServer::nextRealtimePort() {
  if (realtime_.empty()) return 0;
  // The atomic counter gives each caller its own starting point. With 3 hosts and a start of 4,
  // the hosts are tried in the order 1, 2, 0.
  size_t start = nextHost_++;
  for (size_t k = 0; k < realtime_.size(); ++k) {
    auto& host = realtime_[(start + k) % realtime_.size()];
    if (host->peers() < host->options().maxPeers) return host->port();
  }
  // Every host is full, so the one whose turn it is gets named anyway.
  return realtime_[start % realtime_.size()]->port();
}

void ParvaniServer::stop() {
  bool any = http_ || !realtime_.empty() || chat_ || cores_;
  liveDirectory_ = nullptr;
  livePublisher_ = nullptr;
  // Matches still in play cannot be finished here: their referees give the bids back before
  // the connections close.
  if (cores_ && !realtime_.empty()) cores_->rooms.shutdown();
  if (subscriber_) subscriber_->stop();  // nothing more is posted to the hosts
  if (http_) http_->stop();
  for (auto& host : realtime_) host->stop();
  if (chat_) chat_->stop();
  http_.reset();
  realtime_.clear();
  realtimeHub_.reset();
  publisher_.reset();  // takes this node's rooms out of the directory, once no lane asks it
  directory_.reset();
  chat_.reset();
  roomsWatch_.reset();
  chatWatch_.reset();
  if (chatRelay_) chatRelay_->withdraw();  // after the chat's users left, each told to the others
  subscriber_.reset();
  cores_.reset();  // closes the database
  chatRelay_.reset();
  realtimeClaims_.reset();
  chatClaims_.reset();
  chatLink_.reset();
  sessionsLink_.reset();
  redis_.reset();
  if (any) spdlog::info("server: stopped");
}

}  // namespace srv
