#include "server/net/config.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstring>
#include <sstream>
#include <string_view>
#include <spdlog/spdlog.h>
#include <toml++/toml.h>

#include "server/backend/pg_store.h"
#include "server/cluster/redis_link.h"
#include "server/net/enet_server.h"
#include "server/net/forwarded.h"
#include "server/net/http_front.h"

namespace srv {

namespace {

ConfigKey Text(const char* key, std::string ServerConfig::*field, std::string byDefault, const char* help,
               bool (*accepts)(const std::string&, std::string*) = nullptr, const char* expected = nullptr) {
  ConfigKey k{key, help, field, std::move(byDefault)};
  k.accepts = accepts;
  k.expected = expected;
  return k;
}
ConfigKey Secret(const char* key, std::string ServerConfig::*field, const char* help,
                 bool (*accepts)(const std::string&, std::string*) = nullptr, const char* expected = nullptr) {
  ConfigKey k = Text(key, field, "", help, accepts, expected);
  k.secret = true;
  return k;
}
ConfigKey Int(const char* key, int ServerConfig::*field, int byDefault, int min, int max, const char* help) {
  ConfigKey k{key, help, field, byDefault};
  k.min = min;
  k.max = max;
  return k;
}
ConfigKey Flag(const char* key, bool ServerConfig::*field, bool byDefault, const char* help) { return {key, help, field, byDefault}; }

constexpr int kNoMax = INT32_MAX;

bool NotEmpty(const std::string& s, std::string*) { return !s.empty(); }
// Empty, or at least 16 characters.
bool SecretLength(const std::string& s, std::string*) { return s.empty() || s.size() >= 16; }
bool PortList(const std::string& s, std::string*) { return ParsePortList(s).has_value(); }
bool DatabaseSyncName(const std::string& s, std::string*) { return ParseDatabaseSync(s).has_value(); }
bool Proxies(const std::string& s, std::string* why) { return TrustedProxies::Parse(s, why).has_value(); }
bool Rate(const std::string& s, std::string*) { return ParseRateLimit(s).has_value(); }
bool GuessRate(const std::string& s, std::string* why) { return s == "auto" || Rate(s, why); }
bool LogLevel(const std::string& s, std::string*) { return spdlog::level::from_str(s) != spdlog::level::off || s == "off"; }
bool Plain(const std::string& s, const char* extra) {
  return std::all_of(s.begin(), s.end(), [extra](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c != '\0' && std::strchr(extra, c));
  });
}
bool NodeName(const std::string& s, std::string*) { return s.size() <= 64 && Plain(s, "._-"); }
bool HostAndPort(const std::string& s, std::string*) { return s.size() <= 255 && Plain(s, ".-:[]"); }
bool RedisUrl(const std::string& s, std::string*) { return s.empty() || ParseRedisAddress(s).has_value(); }

const char* const kRate = "N/PERIOD (PERIOD s, min, h, d or a number of seconds such as 30s) or off";
const char* const kGuessRate = "auto, N/PERIOD (PERIOD s, min, h, d or a number of seconds such as 30s) or off";

}  // namespace

const std::vector<ConfigKey>& ConfigKeys() {
  static const std::vector<ConfigKey> keys = {
      Text("bind_address", &ServerConfig::bindAddress, "127.0.0.1", "IPv4 address the services listen on"),
      Int("realtime_port", &ServerConfig::realtimePort, 5055, 0, 65535, "UDP port of the realtime room service (0: any free port)"),
      Text("realtime_extra_ports", &ServerConfig::realtimeExtraPorts, "",
           "UDP ports of further realtime hosts serving the same rooms, comma separated (0: any free port); each holds up to "
           "max_peers clients on a thread of its own",
           PortList, "port numbers 0..65535, comma separated"),
      Int("chat_port", &ServerConfig::chatPort, 5056, 0, 65535, "UDP port of the chat and presence service (0: any free port)"),
      Int("http_port", &ServerConfig::httpPort, 8080, 0, 65535,
          "TCP port of the backend, the social network and the pictures (0: any free port)"),
      Text("public_url", &ServerConfig::publicUrl, "",
           "address prefix of picture addresses given to clients, http://host:port (empty: relative addresses, read against "
           "the server the client talks to)"),
      Text("database", &ServerConfig::database, "parvani.db",
           "the backend's database: an SQLite file, or a PostgreSQL database (postgresql://...) that several servers share",
           NotEmpty, "set"),
      Text("database_sync", &ServerConfig::databaseSync, "normal",
           "normal: an acknowledged write survives a server crash; full: also a power cut (one disk flush per write)",
           DatabaseSyncName, "normal or full"),
      Int("database_pool", &ServerConfig::databasePool, int(BackendConfig{}.databasePool), 2, 1000,
          "connections to a PostgreSQL database at most: one writes, the others read"),
      Int("database_retry_ms", &ServerConfig::databaseRetryMs, int(BackendConfig{}.databaseRetryMs), 0, 600000,
          "how long a request waits for a PostgreSQL database that cannot be reached or restarts before it fails"),
      Secret("token_secret", &ServerConfig::tokenSecret,
             "secret that signs service and social access tokens, at least 32 characters beyond loopback (empty: the one kept "
             "in token_secret_file)",
             SecretLength, "at least 16 characters long"),
      Text("token_secret_file", &ServerConfig::tokenSecretFile, "",
           "file that keeps the token secret when token_secret is empty, made with a random one on the first start, mode 0600 "
           "(empty: the database path with .secret added)"),
      Text("realtime_app_id", &ServerConfig::realtimeAppId, "5b0c7a3e-6f1d-4c2a-9e8b-1a2b3c4d5e6f",
           "realtime application ID the service tokens must name", NotEmpty, "set"),
      Text("chat_app_id", &ServerConfig::chatAppId, "9d8e7f6a-5b4c-4d3e-8f2a-0a1b2c3d4e5f",
           "chat application ID the service tokens must name", NotEmpty, "set"),
      Text("backend_title", &ServerConfig::backendTitle, "PRVN1", "title ID of the game on the backend", NotEmpty, "set"),
      Text("social_accounts", &ServerConfig::socialAccounts, "", "JSON file of further social network accounts"),
      Flag("social_demo_accounts", &ServerConfig::socialDemoAccounts, SocialConfig{}.demoAccounts,
           "offer the social network's built-in demo accounts"),
      Int("max_peers", &ServerConfig::maxPeers, int(EnetServerOptions{}.maxPeers), 1, 4095, "most connections per realtime or chat host (at most 4095)"),
      Int("max_message_bytes", &ServerConfig::maxMessageBytes, int(EnetServerOptions{}.maxMessageBytes), 1024, kNoMax,
          "largest realtime or chat message; larger ones are dropped"),
      Int("max_body_bytes", &ServerConfig::maxBodyBytes, int(HttpFrontOptions{}.maxBodyBytes), 1024, kNoMax,
          "largest HTTP request body, chunked or not; larger ones get 413"),
      Int("peer_timeout_ms", &ServerConfig::peerTimeoutMs, int(EnetServerOptions{}.peerTimeoutMs), 100, kNoMax,
          "a client that stops answering is disconnected after about this long"),
      Int("pass_micros", &ServerConfig::passMicros, EnetServerOptions{}.batchMicros, 0, 20000,
          "a busy realtime or chat host gathers what arrives for this long (microseconds) before it passes it on, "
          "so that one datagram carries more: fewer system calls, more delay"),
      Int("realtime_workers", &ServerConfig::realtimeWorkers, 0, -1, 64,
          "threads the realtime rooms run on, each room on one of them (0: one per two processors this process may use, "
          "1 to 8; -1: none, the rooms run on the realtime hosts' threads under one lock)"),
      Int("http_threads", &ServerConfig::httpThreads, 0, 0, 1024,
          "HTTP handler threads: connections served at once while they send requests; connections between requests, or "
          "still sending a request head, wait without one (0: 32 per processor, at least 64)"),
      Int("http_max_connections_per_address", &ServerConfig::httpMaxConnectionsPerAddress,
          int(HttpFrontOptions{}.maxConnectionsPerAddress), 0, kNoMax,
          "HTTP connections one client address may hold at once; more are answered 503 and closed (0: no limit)"),
      Int("http_head_timeout_ms", &ServerConfig::httpHeadTimeoutMs, HttpFrontOptions{}.headTimeoutMs, 100, kNoMax,
          "an HTTP request's head must arrive within this long of its first byte, else the connection is closed "
          "(at most http_request_timeout_ms)"),
      Int("http_request_timeout_ms", &ServerConfig::httpRequestTimeoutMs, 10000, 1000, kNoMax,
          "a whole HTTP request, body included, must arrive within this long of its first byte, and a reply be taken "
          "within as long"),
      Text("trusted_proxies", &ServerConfig::trustedProxies, "",
           "reverse proxies in front of the HTTP port, addresses or networks (10.0.0.0/8), comma separated: only from these "
           "does X-Forwarded-For name the client (the rightmost entry that is not one of them) for the limits and the log, "
           "and their connections are not capped per address (empty: none, the header is ignored)",
           Proxies, "addresses or networks (a.b.c.d/n), comma separated"),
      Int("max_messages_per_second", &ServerConfig::maxMessagesPerSecond, 20, 0, kNoMax,
          "messages one realtime or chat connection may send per second, up to that many at once; more are dropped and "
          "counted, and a connection that keeps sending more is closed (0: no limit)"),
      Int("max_peers_per_address", &ServerConfig::maxPeersPerAddress, int(EnetServerOptions{}.maxPeersPerAddress), 0, kNoMax,
          "realtime (over all its hosts) or chat connections one network address may hold at once; more are refused "
          "(0: no limit)"),
      Int("auth_timeout_ms", &ServerConfig::authTimeoutMs, int(EnetServerOptions{}.authTimeoutMs), 0, kNoMax,
          "a realtime or chat connection that has not authenticated this long after connecting is closed (0: never)"),
      Text("connection_rate", &ServerConfig::connectionRate, "10/s",
           "new realtime or chat connections one network address may make on one host: N/PERIOD, N at once and N per "
           "period, or off; more are refused at once (a client whose connection is closed unauthenticated cannot come back "
           "faster than this to take the slots again)",
           Rate, kRate),
      Int("lobby_list_ms", &ServerConfig::lobbyListMs, 250, 0, 60000,
          "lobby room lists are sent at most this often, however often rooms change"),
      Int("rejoin_grace_seconds", &ServerConfig::rejoinGraceSeconds, 90, 0, 3600,
          "a player whose connection drops during a match keeps its seat this long and may come back into the match "
          "(its turns run out on the referee's clock meanwhile); 0: a dropped player leaves at once"),
      Int("max_rooms", &ServerConfig::maxRooms, int(RoomsConfig{}.maxRooms), 1, kNoMax, "rooms the realtime host holds at once"),
      Int("max_listed_rooms", &ServerConfig::maxListedRooms, int(RoomsConfig{}.maxListedRooms), 1, 2000,
          "rooms one lobby list holds (the oldest open and visible ones; at most 16 KiB of them)"),
      Int("max_listed_property_bytes", &ServerConfig::maxListedPropertyBytes, int(RoomsConfig{}.maxListedPropertiesBytes), 16,
          4096, "largest lobby-listed properties of a room, as MessagePack; larger: TooLarge"),
      Flag("chat_channels", &ServerConfig::chatChannels, false,
           "offer public chat channels (anyone may subscribe and post to all; the game uses none)"),
      Int("max_kept_shares", &ServerConfig::maxKeptShares, int(SocialConfig{}.maxKeptShares), 1, kNoMax,
          "link shares the social network keeps (the newest)"),
      Int("max_kept_app_requests", &ServerConfig::maxKeptAppRequests, int(SocialConfig{}.maxKeptAppRequests), 1, kNoMax,
          "app requests the social network keeps (the newest)"),
      Secret("store_secret", &ServerConfig::storeSecret,
             "secret the simulated store signs purchase receipts with (empty: derived from the token secret)", SecretLength,
             "at least 16 characters long"),
      Secret("ad_notice_secret", &ServerConfig::adNoticeSecret,
             "secret the simulated ad network signs its reward notices with (empty: derived from the token secret)",
             SecretLength, "at least 16 characters long"),
      Int("video_rewards_per_day", &ServerConfig::videoRewardsPerDay, int(EconomyConfig{}.videoRewardsPerDay), 0, kNoMax,
          "rewarded videos the backend pays one account per UTC day"),
      Int("share_rewards_per_day", &ServerConfig::shareRewardsPerDay, int(EconomyConfig{}.shareRewardsPerDay), 0, kNoMax,
          "shared match results the backend pays one account per UTC day"),
      Text("account_creation_rate", &ServerConfig::accountCreationRate, "20/h",
           "new accounts one network address may make: N/PERIOD, N at once and N per period (s, min, h, d, or seconds as "
           "30s), or off; over it: RateLimited",
           Rate, kRate),
      Text("login_rate", &ServerConfig::loginRate, "30/min",
           "logins from one network address, to the backend and to the social network each", Rate, kRate),
      Text("login_account_rate", &ServerConfig::loginAccountRate, "10/min", "logins into one account", Rate, kRate),
      Int("password_backoff_seconds", &ServerConfig::passwordBackoffSeconds, 900, 0, kNoMax,
          "after a wrong social network password the next try at that account from that address waits 1 s, twice as "
          "long after each further one, at most this long (from any address at most 60 s; 0: no waiting)"),
      Text("join_by_name_rate", &ServerConfig::joinByNameRate, "auto",
           "failed joins by private code (no room of that name; a create that names its room with 8 digits counts as one) "
           "per account; while spent, every join by name waits, the right code too. auto: 10 at once, then one per T, T "
           "the smallest multiple of 10 minutes with (10^8 / max_rooms - 10) * T >= 400 days (max_rooms 10000: 1/h, one "
           "room found in 9990 hours = 416 days on average)",
           GuessRate, kGuessRate),
      Text("join_by_name_address_rate", &ServerConfig::joinByNameAddressRate, "auto",
           "failed joins by private code per network address (auto: as join_by_name_rate)", GuessRate, kGuessRate),
      Text("failed_guess_rate", &ServerConfig::failedGuessRate, "120/min",
           "failed joins by private code of all clients together; past it each address whose guess fails waits before "
           "its next join by name, 1 s, doubling with each such failure up to guess_backoff_seconds",
           Rate, kRate),
      Int("guess_backoff_seconds", &ServerConfig::guessBackoffSeconds, 86400, 0, kNoMax,
          "longest wait of an address held back by failed_guess_rate"),
      Text("room_creation_rate", &ServerConfig::roomCreationRate, "20/min", "rooms one account may create", Rate, kRate),
      Text("room_creation_address_rate", &ServerConfig::roomCreationAddressRate, "60/min",
           "rooms one network address may create", Rate, kRate),
      Text("friend_request_rate", &ServerConfig::friendRequestRate, "30/h", "friends one account may add", Rate, kRate),
      Text("message_rate", &ServerConfig::messageRate, "30/min",
           "chat private messages (invitations) one account may send", Rate, kRate),
      Text("message_address_rate", &ServerConfig::messageAddressRate, "120/min",
           "chat private messages one network address may send", Rate, kRate),
      Flag("client_limits", &ServerConfig::clientLimits, true,
           "false lifts every limit per client (connections per address, the message budget, the rates): for load tests "
           "whose clients all come from one machine, never on a public network"),
      Text("log_level", &ServerConfig::logLevel, "info", "trace, debug, info, warn, error or off", LogLevel,
           "trace, debug, info, warn, error or off"),
      Text("node_name", &ServerConfig::nodeName, "",
           "this node's name among several serving one game (empty: the host name); letters, digits, . _ -", NodeName,
           "at most 64 letters, digits, '.', '_' or '-'"),
      Text("public_address", &ServerConfig::publicAddress, "",
           "host or host:port by which clients reach this node's HTTP front (empty: the address they used)", HostAndPort,
           "a host name or address, with an optional :port"),
      Secret("redis", &ServerConfig::redis,
             "Redis shared by the nodes of one game, redis://[:password@]host[:port][/db] (empty: one node alone)",
             RedisUrl, "redis://[:password@]host[:port][/db]"),
      Int("redis_ttl_ms", &ServerConfig::redisTtlMs, 3000, 300, 600000,
          "a node's rooms leave the shared directory this long after it stopped publishing them"),
      Int("drain_seconds", &ServerConfig::drainSeconds, 0, 0, 86400,
          "on SIGTERM, take no new rooms and let the running ones end for at most this long before stopping (0: stop at "
          "once; SIGINT always stops at once)"),
  };
  return keys;
}

ServerConfig::ServerConfig() {
  for (auto& k : ConfigKeys()) {
    if (auto* f = std::get_if<std::string ServerConfig::*>(&k.field))
      this->*(*f) = std::get<std::string>(k.byDefault);
    else if (auto* f = std::get_if<int ServerConfig::*>(&k.field))
      this->*(*f) = std::get<int>(k.byDefault);
    else
      this->*std::get<bool ServerConfig::*>(k.field) = std::get<bool>(k.byDefault);
  }
}

std::string ConfigKey::check(const ServerConfig& config) const {
  if (auto* f = std::get_if<int ServerConfig::*>(&field)) {
    int v = config.*(*f);
    if (v >= min && v <= max) return {};
    if (max != kNoMax) return std::string(key) + " must be " + std::to_string(min) + ".." + std::to_string(max);
    return std::string(key) + (min == 0 ? " must be 0 or more" : " must be at least " + std::to_string(min));
  }
  auto* f = std::get_if<std::string ServerConfig::*>(&field);
  if (!f || !accepts) return {};
  std::string why;
  if (accepts(config.*(*f), &why)) return {};
  return std::string(key) + " must be " + expected + (why.empty() ? "" : ": " + why);
}

std::string ConfigKey::defaultText() const {
  if (auto* s = std::get_if<std::string>(&byDefault)) return *s;
  if (auto* i = std::get_if<int>(&byDefault)) return std::to_string(*i);
  return std::get<bool>(byDefault) ? "true" : "false";
}

std::string CommandLineName(const char* key) {
  std::string s = "--";
  for (const char* c = key; *c; ++c) s += *c == '_' ? '-' : *c;
  return s;
}

std::string SetConfigValue(ServerConfig& config, const ConfigKey& key, const std::string& text) {
  if (auto* f = std::get_if<std::string ServerConfig::*>(&key.field)) {
    config.*(*f) = text;
    return {};
  }
  if (auto* f = std::get_if<int ServerConfig::*>(&key.field)) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::string(key.key) + ": not an integer";
    config.*(*f) = v;
    return {};
  }
  auto f = std::get<bool ServerConfig::*>(key.field);
  if (text == "true" || text == "1" || text == "yes" || text == "on")
    config.*f = true;
  else if (text == "false" || text == "0" || text == "no" || text == "off")
    config.*f = false;
  else
    return std::string(key.key) + ": not true or false";
  return {};
}

std::string LoadConfigFile(const std::string& path, ServerConfig& config) {
  toml::table table;
  try {
    table = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    return path + ": " + std::string(e.description());
  }
  for (auto&& [name, node] : table) {
    const ConfigKey* key = nullptr;
    for (auto& k : ConfigKeys())
      if (name.str() == k.key) key = &k;
    if (!key) return path + ": unknown setting " + std::string(name.str());
    if (auto* f = std::get_if<std::string ServerConfig::*>(&key->field)) {
      auto v = node.value<std::string>();
      if (!node.is_string() || !v) return path + ": " + key->key + " must be a string";
      config.*(*f) = *v;
    } else if (auto* f = std::get_if<int ServerConfig::*>(&key->field)) {
      auto v = node.value<int64_t>();
      if (!node.is_integer() || !v || *v < INT32_MIN || *v > INT32_MAX) return path + ": " + key->key + " must be an integer";
      config.*(*f) = int(*v);
    } else {
      auto v = node.value<bool>();
      if (!node.is_boolean() || !v) return path + ": " + key->key + " must be true or false";
      config.*std::get<bool ServerConfig::*>(key->field) = *v;
    }
  }
  return {};
}

std::optional<std::vector<int>> ParsePortList(std::string_view rest) {
  std::vector<int> ports;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    int v = -1;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
    if (item.empty() || ec != std::errc() || end != item.data() + item.size() || v < 0 || v > 65535) return std::nullopt;
    ports.push_back(v);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return ports;
}

std::optional<std::vector<int>> ServerConfig::realtimePorts() const {
  auto extra = ParsePortList(realtimeExtraPorts);
  if (!extra) return std::nullopt;
  extra->insert(extra->begin(), realtimePort);
  return extra;
}

std::string ServerConfig::validate() const {
  for (auto& k : ConfigKeys())
    if (auto why = k.check(*this); !why.empty()) return why;
  // What one setting cannot say alone.
  if (!tokenSecret.empty() && tokenSecret.size() < kMinPublicSecretChars && !IsLoopbackAddress(bindAddress))
    return "token_secret must have at least " + std::to_string(kMinPublicSecretChars) +
           " characters when bind_address is not a loopback address (or leave it empty: the server then keeps a random one "
           "in token_secret_file)";
  if (realtimePorts()->size() > kMaxRealtimeHosts) return "at most " + std::to_string(kMaxRealtimeHosts) + " realtime hosts";
  if (httpHeadTimeoutMs > httpRequestTimeoutMs) return "http_head_timeout_ms must not be longer than http_request_timeout_ms";
  for (auto* text : {&joinByNameRate, &joinByNameAddressRate})
    if (*text == "auto" && !CodeGuessLimit(maxRooms))
      return "max_rooms is too large for join_by_name_rate = 'auto': set the rates yourself";
  return {};
}

ClientLimits ServerConfig::limits() const {
  ClientLimits l;
  if (!clientLimits) return l;
  auto rate = [](const std::string& text) { return ParseRateLimit(text).value_or(RateLimit{}); };
  l.accountCreationPerAddress = rate(accountCreationRate);
  l.loginsPerAddress = rate(loginRate);
  l.loginsPerAccount = rate(loginAccountRate);
  l.passwordBackoffSeconds = passwordBackoffSeconds;
  auto guesses = [&](const std::string& text) { return text == "auto" ? CodeGuessLimit(maxRooms).value_or(RateLimit{}) : rate(text); };
  l.joinsByNamePerAccount = guesses(joinByNameRate);
  l.joinsByNamePerAddress = guesses(joinByNameAddressRate);
  l.failedGuessesEverywhere = rate(failedGuessRate);
  l.guessBackoffSeconds = guessBackoffSeconds;
  l.roomsCreatedPerAccount = rate(roomCreationRate);
  l.roomsCreatedPerAddress = rate(roomCreationAddressRate);
  l.friendRequestsPerAccount = rate(friendRequestRate);
  l.messagesPerAccount = rate(messageRate);
  l.messagesPerAddress = rate(messageAddressRate);
  return l;
}

std::optional<RateLimit> CodeGuessLimit(int maxRooms) {
  constexpr double kCodes = 1e8, kBurst = 10, kStep = 600, kDays = 400;
  if (maxRooms < 1) return std::nullopt;
  const double guesses = kCodes / maxRooms - kBurst;  // past the burst, to find one room on average
  if (guesses < kBurst) return std::nullopt;
  const double interval = std::ceil(kDays * 86400 / guesses / kStep) * kStep;
  return RateLimit::Of(kBurst, kBurst * interval);
}

bool IsLoopbackAddress(const std::string& address) {
  if (address == "localhost" || address == "::1") return true;
  return address.rfind("127.", 0) == 0;
}

std::string ServerConfig::secretFilePath() const {
  if (!tokenSecretFile.empty()) return tokenSecretFile;
  if (database.empty() || database == ":memory:" || !databaseIsFile()) return {};
  return database + ".secret";
}

bool ServerConfig::databaseIsFile() const { return database.find("://") == std::string::npos; }

std::string DescribeConfig(const ServerConfig& config) {
  toml::table t;
  for (auto& k : ConfigKeys()) {
    if (k.secret) continue;
    if (auto* f = std::get_if<std::string ServerConfig::*>(&k.field))
      t.insert(k.key, *f == &ServerConfig::database ? RedactDatabaseAddress(config.*(*f)) : config.*(*f));
    else if (auto* f = std::get_if<int ServerConfig::*>(&k.field))
      t.insert(k.key, int64_t(config.*(*f)));
    else
      t.insert(k.key, config.*std::get<bool ServerConfig::*>(k.field));
  }
  std::ostringstream out;
  out << t;
  return out.str();
}

}  // namespace srv
