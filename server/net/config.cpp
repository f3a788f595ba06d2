#include "server/net/config.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>
#include <string_view>
#include <toml++/toml.h>

#include "server/backend/pg_store.h"
#include "server/cluster/redis_link.h"
#include "server/net/forwarded.h"

namespace srv {

const std::vector<ConfigKey>& ConfigKeys() {
  static const std::vector<ConfigKey> keys = {
      {"bind_address", "IPv4 address the services listen on", &ServerConfig::bindAddress},
      {"realtime_port", "UDP port of the realtime room service (0: any free port)", &ServerConfig::realtimePort},
      {"realtime_extra_ports",
       "UDP ports of further realtime hosts serving the same rooms, comma separated (0: any free port)",
       &ServerConfig::realtimeExtraPorts},
      {"chat_port", "UDP port of the chat and presence service (0: any free port)", &ServerConfig::chatPort},
      {"http_port", "TCP port of the backend, the social network and the pictures (0: any free port)",
       &ServerConfig::httpPort},
      {"public_url", "address prefix of picture addresses given to clients (empty: relative addresses)",
       &ServerConfig::publicUrl},
      {"database",
       "the backend's database: an SQLite file, or a PostgreSQL database (postgresql://...) that several servers share",
       &ServerConfig::database},
      {"database_sync",
       "normal: an acknowledged write survives a server crash; full: also a power cut (one disk flush per write)",
       &ServerConfig::databaseSync},
      {"database_pool", "connections to a PostgreSQL database at most: one writes, the others read",
       &ServerConfig::databasePool},
      {"database_retry_ms",
       "how long a request waits for a PostgreSQL database that cannot be reached or restarts before it fails",
       &ServerConfig::databaseRetryMs},
      {"token_secret",
       "secret that signs service and social access tokens, at least 32 characters beyond loopback (empty: the one kept "
       "in token_secret_file)",
       &ServerConfig::tokenSecret, true},
      {"token_secret_file",
       "file that keeps the token secret when token_secret is empty, made with a random one on the first start, mode 0600 "
       "(empty: the database path with .secret added)",
       &ServerConfig::tokenSecretFile},
      {"realtime_app_id", "realtime application ID the service tokens must name", &ServerConfig::realtimeAppId},
      {"chat_app_id", "chat application ID the service tokens must name", &ServerConfig::chatAppId},
      {"backend_title", "title ID of the game on the backend", &ServerConfig::backendTitle},
      {"social_accounts", "JSON file of further social network accounts", &ServerConfig::socialAccounts},
      {"social_demo_accounts", "offer the social network's built-in demo accounts", &ServerConfig::socialDemoAccounts},
      {"max_peers", "most connections per realtime or chat host (at most 4095)", &ServerConfig::maxPeers},
      {"max_message_bytes", "largest realtime or chat message; larger ones are dropped", &ServerConfig::maxMessageBytes},
      {"max_body_bytes", "largest HTTP request body, chunked or not; larger ones get 413", &ServerConfig::maxBodyBytes},
      {"peer_timeout_ms", "a client that stops answering is disconnected after about this long",
       &ServerConfig::peerTimeoutMs},
      {"pass_micros",
       "a busy realtime or chat host gathers what arrives for this long (microseconds) before it passes it on, "
       "so that one datagram carries more: fewer system calls, more delay",
       &ServerConfig::passMicros},
      {"realtime_workers",
       "threads the realtime rooms run on, each room on one of them (0: one per two processors this process may use, "
       "1 to 8; -1: none, the rooms run on the realtime hosts' threads under one lock)",
       &ServerConfig::realtimeWorkers},
      {"http_threads",
       "HTTP handler threads: connections served at once while they send requests; connections between requests, or "
       "still sending a request head, wait without one (0: 32 per processor, at least 64)",
       &ServerConfig::httpThreads},
      {"http_max_connections_per_address",
       "HTTP connections one client address may hold at once; more are answered 503 and closed (0: no limit)",
       &ServerConfig::httpMaxConnectionsPerAddress},
      {"http_head_timeout_ms", "an HTTP request's head must arrive within this long of its first byte, else the "
                               "connection is closed",
       &ServerConfig::httpHeadTimeoutMs},
      {"http_request_timeout_ms",
       "a whole HTTP request, body included, must arrive within this long of its first byte, and a reply be taken "
       "within as long",
       &ServerConfig::httpRequestTimeoutMs},
      {"trusted_proxies",
       "reverse proxies in front of the HTTP port, addresses or networks (10.0.0.0/8), comma separated: only from these "
       "does X-Forwarded-For name the client (the rightmost entry that is not one of them) for the limits and the log, and "
       "their connections are not capped per address (empty: none, the header is ignored)",
       &ServerConfig::trustedProxies},
      {"max_messages_per_second",
       "messages one realtime or chat connection may send per second, up to that many at once; more are dropped and "
       "counted, and a connection that keeps sending more is closed (0: no limit)",
       &ServerConfig::maxMessagesPerSecond},
      {"max_peers_per_address",
       "realtime (over all its hosts) or chat connections one network address may hold at once; more are refused "
       "(0: no limit)",
       &ServerConfig::maxPeersPerAddress},
      {"auth_timeout_ms", "a realtime or chat connection that has not authenticated this long after connecting is closed "
                          "(0: never)",
       &ServerConfig::authTimeoutMs},
      {"connection_rate",
       "new realtime or chat connections one network address may make on one host: N/PERIOD, N at once and N per "
       "period, or off; more are refused at once (a client whose connection is closed unauthenticated cannot come back "
       "faster than this to take the slots again)",
       &ServerConfig::connectionRate},
      {"lobby_list_ms", "lobby room lists are sent at most this often, however often rooms change", &ServerConfig::lobbyListMs},
      {"rejoin_grace_seconds",
       "a player whose connection drops during a match keeps its seat this long and may come back into the match "
       "(its turns run out on the referee's clock meanwhile); 0: a dropped player leaves at once",
       &ServerConfig::rejoinGraceSeconds},
      {"max_rooms", "rooms the realtime host holds at once", &ServerConfig::maxRooms},
      {"max_listed_rooms", "rooms one lobby list holds (the oldest open and visible ones; at most 16 KiB of them)",
       &ServerConfig::maxListedRooms},
      {"max_listed_property_bytes", "largest lobby-listed properties of a room, as MessagePack; larger: TooLarge",
       &ServerConfig::maxListedPropertyBytes},
      {"chat_channels", "offer public chat channels (anyone may subscribe and post to all; the game uses none)",
       &ServerConfig::chatChannels},
      {"max_kept_shares", "link shares the social network keeps (the newest)", &ServerConfig::maxKeptShares},
      {"max_kept_app_requests", "app requests the social network keeps (the newest)", &ServerConfig::maxKeptAppRequests},
      {"store_secret", "secret the simulated store signs purchase receipts with (empty: derived from the token secret)",
       &ServerConfig::storeSecret, true},
      {"ad_notice_secret", "secret the simulated ad network signs its reward notices with (empty: derived from the token secret)",
       &ServerConfig::adNoticeSecret, true},
      {"video_rewards_per_day", "rewarded videos the backend pays one account per UTC day", &ServerConfig::videoRewardsPerDay},
      {"share_rewards_per_day", "shared match results the backend pays one account per UTC day", &ServerConfig::shareRewardsPerDay},
      {"account_creation_rate", "new accounts one network address may make: N/PERIOD, N at once and N per period "
                                "(s, min, h, d, or seconds as 30s), or off; over it: RateLimited",
       &ServerConfig::accountCreationRate},
      {"login_rate", "logins from one network address, to the backend and to the social network each", &ServerConfig::loginRate},
      {"login_account_rate", "logins into one account", &ServerConfig::loginAccountRate},
      {"password_backoff_seconds",
       "after a wrong social network password the next try at that account from that address waits 1 s, twice as "
       "long after each further one, at most this long (from any address at most 60 s; 0: no waiting)",
       &ServerConfig::passwordBackoffSeconds},
      {"join_by_name_rate", "joins of a room by its name or private code per account", &ServerConfig::joinByNameRate},
      {"join_by_name_address_rate", "joins by name or code per network address", &ServerConfig::joinByNameAddressRate},
      {"room_creation_rate", "rooms one account may create", &ServerConfig::roomCreationRate},
      {"room_creation_address_rate", "rooms one network address may create", &ServerConfig::roomCreationAddressRate},
      {"friend_request_rate", "friends one account may add", &ServerConfig::friendRequestRate},
      {"message_rate", "chat private messages (invitations) one account may send", &ServerConfig::messageRate},
      {"message_address_rate", "chat private messages one network address may send", &ServerConfig::messageAddressRate},
      {"client_limits",
       "false lifts every limit per client (connections per address, the message budget, the rates): for load tests "
       "whose clients all come from one machine, never on a public network",
       &ServerConfig::clientLimits},
      {"log_level", "trace, debug, info, warn, error or off", &ServerConfig::logLevel},
      {"node_name", "this node's name among several serving one game (empty: the host name); letters, digits, . _ -",
       &ServerConfig::nodeName},
      {"public_address", "host or host:port by which clients reach this node's HTTP front (empty: the address they used)",
       &ServerConfig::publicAddress},
      {"redis", "Redis shared by the nodes of one game, redis://[:password@]host[:port][/db] (empty: one node alone)",
       &ServerConfig::redis, true},
      {"redis_ttl_ms", "a node's rooms leave the shared directory this long after it stopped publishing them",
       &ServerConfig::redisTtlMs},
      {"drain_seconds",
       "on SIGTERM, take no new rooms and let the running ones end for at most this long before stopping (0: stop at once; "
       "SIGINT always stops at once)",
       &ServerConfig::drainSeconds},
  };
  return keys;
}

namespace {
std::vector<std::pair<const char*, const std::string*>> rateSettings(const ServerConfig& c) {
  return {{"connection_rate", &c.connectionRate},
          {"account_creation_rate", &c.accountCreationRate},
          {"login_rate", &c.loginRate},
          {"login_account_rate", &c.loginAccountRate},
          {"join_by_name_rate", &c.joinByNameRate},
          {"join_by_name_address_rate", &c.joinByNameAddressRate},
          {"room_creation_rate", &c.roomCreationRate},
          {"room_creation_address_rate", &c.roomCreationAddressRate},
          {"friend_request_rate", &c.friendRequestRate},
          {"message_rate", &c.messageRate},
          {"message_address_rate", &c.messageAddressRate}};
}
}  // namespace

std::string CommandLineName(const char* key) {
  std::string s = "--";
  // Only underscores change, so the mapping can be reversed as long as no key contains a dash.
  for (const char* c = key; *c; ++c) s += *c == '_' ? '-' : *c;
  return s;
}

// Leaves the field as it was when the text does not read. Strings are taken as they are, even
// empty, and numbers are not checked for range here: "70000" is accepted for a port and refused
// later by validate().
std::string SetConfigValue(ServerConfig& config, const ConfigKey& key, const std::string& text) {
  if (auto* f = std::get_if<std::string ServerConfig::*>(&key.field)) {
    config.*(*f) = text;
    return {};
  }
  if (auto* f = std::get_if<int ServerConfig::*>(&key.field)) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character it cannot use, so the end test is what refuses
    // "80x". Empty text, a leading space or plus sign, and numbers too large for int are refused
    // as well.
    if (ec != std::errc() || end != text.data() + text.size()) return std::string(key.key) + ": not an integer";
    config.*(*f) = v;
    return {};
  }
  auto f = std::get<bool ServerConfig::*>(key.field);
  // The words are matched exactly, in lower case: "True" is an error.
  if (text == "true" || text == "1" || text == "yes" || text == "on")
    config.*f = true;
  else if (text == "false" || text == "0" || text == "no" || text == "off")
    config.*f = false;
  else
    return std::string(key.key) + ": not true or false";
  return {};
}

// Fields the file does not name keep their values. Settings are applied one at a time, so after an
// error some of them may already be in config; a caller should not go on using it as if nothing
// had been read.
std::string LoadConfigFile(const std::string& path, ServerConfig& config) {
  toml::table table;
  try {
    table = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    return path + ": " + std::string(e.description());
  }
  // Only the top level is walked. A [section] header shows up as a single node with the section's
  // name and so fails as an unknown setting.
  for (auto&& [name, node] : table) {
    const ConfigKey* key = nullptr;
    for (auto& k : ConfigKeys())
      if (name.str() == k.key) key = &k;
    // Refusing unknown names makes a misspelt key stop the load instead of silently leaving the
    // default in force.
    if (!key) return path + ": unknown setting " + std::string(name.str());
    if (auto* f = std::get_if<std::string ServerConfig::*>(&key->field)) {
      auto v = node.value<std::string>();
      // No conversion from other types: realtime_extra_ports = 5057 is an error, and even a single
      // port needs quotes.
      if (!node.is_string() || !v) return path + ": " + key->key + " must be a string";
      config.*(*f) = *v;
    } else if (auto* f = std::get_if<int ServerConfig::*>(&key->field)) {
      auto v = node.value<int64_t>();
      // value<int64_t>() may convert from other TOML types, so the node's own type is tested too.
      // The range test comes before the narrowing below: 3000000000 fits in 64 bits but not in
      // int.
      if (!node.is_integer() || !v || *v < INT32_MIN || *v > INT32_MAX) return path + ": " + key->key + " must be an integer";
      config.*(*f) = int(*v);
    } else {
      auto v = node.value<bool>();
      // The type test keeps 1 and 0 out, although SetConfigValue accepts them as text.
      if (!node.is_boolean() || !v) return path + ": " + key->key + " must be true or false";
      config.*std::get<bool ServerConfig::*>(key->field) = *v;
    }
  }
  return {};
}

// The main port always comes first, followed by the extra ones in the order written: 5055 with
// "5057, 5058" gives {5055, 5057, 5058}. Only the extra ports are range checked here; validate()
// checks the main one before it calls this.
std::optional<std::vector<int>> ServerConfig::realtimePorts() const {
  std::vector<int> ports = {realtimePort};
  std::string_view rest = realtimeExtraPorts;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    // Without a comma, find gives npos and substr takes the whole rest.
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    int v = -1;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
    // An empty item is an error, so "5057,,5058" and ",5057" do not read. Comparing end with the
    // item's end refuses text after the digits, such as "5057x".
    if (item.empty() || ec != std::errc() || end != item.data() + item.size() || v < 0 || v > 65535) return std::nullopt;
    ports.push_back(v);
    // Nothing is left after a final comma, so the loop ends and "5057," reads like "5057".
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return ports;
}

std::string ServerConfig::validate() const {
  for (auto [name, port] : {std::pair{"realtime_port", realtimePort}, {"chat_port", chatPort}, {"http_port", httpPort}})
    if (port < 0 || port > 65535) return std::string(name) + " must be 0..65535";
  if (!tokenSecret.empty() && tokenSecret.size() < 16) return "token_secret must have at least 16 characters";
  if (!tokenSecret.empty() && tokenSecret.size() < kMinPublicSecretChars && !IsLoopbackAddress(bindAddress))
    return "token_secret must have at least " + std::to_string(kMinPublicSecretChars) +
           " characters when bind_address is not a loopback address (or leave it empty: the server then keeps a random one "
           "in token_secret_file)";
  if (realtimeAppId.empty() || chatAppId.empty() || backendTitle.empty()) return "application IDs and title must be set";
  auto ports = realtimePorts();
  if (!ports) return "realtime_extra_ports must be port numbers 0..65535, comma separated";
  if (ports->size() > kMaxRealtimeHosts) return "at most " + std::to_string(kMaxRealtimeHosts) + " realtime hosts";
  if (database.empty()) return "database must be set";
  if (!ParseDatabaseSync(databaseSync)) return "database_sync must be normal or full";
  if (databasePool < 2 || databasePool > 1000) return "database_pool must be 2..1000";
  if (databaseRetryMs < 0 || databaseRetryMs > 600000) return "database_retry_ms must be 0..600000";
  if (maxPeers < 1 || maxPeers > 4095) return "max_peers must be 1..4095";
  if (maxMessageBytes < 1024) return "max_message_bytes must be at least 1024";
  if (maxBodyBytes < 1024) return "max_body_bytes must be at least 1024";
  if (peerTimeoutMs < 100) return "peer_timeout_ms must be at least 100";
  if (passMicros < 0 || passMicros > 20000) return "pass_micros must be 0..20000";
  if (realtimeWorkers < -1 || realtimeWorkers > 64) return "realtime_workers must be -1..64";
  if (httpThreads < 0 || httpThreads > 1024) return "http_threads must be 0..1024";
  if (httpMaxConnectionsPerAddress < 0) return "http_max_connections_per_address must be 0 or more";
  if (httpHeadTimeoutMs < 100 || httpRequestTimeoutMs < 1000 || httpHeadTimeoutMs > httpRequestTimeoutMs)
    return "http_head_timeout_ms must be 100 or more, http_request_timeout_ms 1000 or more and not shorter";
  if (std::string why; !TrustedProxies::Parse(trustedProxies, &why))
    return "trusted_proxies must be addresses or networks (a.b.c.d/n), comma separated: " + why;
  if (maxMessagesPerSecond < 0) return "max_messages_per_second must be 0 or more";
  if (maxPeersPerAddress < 0) return "max_peers_per_address must be 0 or more";
  if (authTimeoutMs < 0) return "auth_timeout_ms must be 0 or more";
  if (lobbyListMs < 0 || lobbyListMs > 60000) return "lobby_list_ms must be 0..60000";
  if (rejoinGraceSeconds < 0 || rejoinGraceSeconds > 3600) return "rejoin_grace_seconds must be 0..3600";
  if (maxRooms < 1) return "max_rooms must be at least 1";
  if (maxListedRooms < 1 || maxListedRooms > 2000) return "max_listed_rooms must be 1..2000";
  if (maxListedPropertyBytes < 16 || maxListedPropertyBytes > 4096) return "max_listed_property_bytes must be 16..4096";
  if (maxKeptShares < 1 || maxKeptAppRequests < 1) return "max_kept_shares and max_kept_app_requests must be at least 1";
  if (videoRewardsPerDay < 0 || shareRewardsPerDay < 0) return "video_rewards_per_day and share_rewards_per_day must be 0 or more";
  for (const auto* secret : {&storeSecret, &adNoticeSecret})
    if (!secret->empty() && secret->size() < 16) return "store_secret and ad_notice_secret must have at least 16 characters";
  for (auto& [key, text] : rateSettings(*this))
    if (!ParseRateLimit(*text))
      return std::string(key) + " must be N/PERIOD (PERIOD s, min, h, d or a number of seconds such as 30s) or off, not " + *text;
  if (passwordBackoffSeconds < 0) return "password_backoff_seconds must be 0 or more";
  auto plain = [](const std::string& s, const char* extra) {
    return std::all_of(s.begin(), s.end(), [extra](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c != '\0' && std::strchr(extra, c));
    });
  };
  if (nodeName.size() > 64 || !plain(nodeName, "._-")) return "node_name must be at most 64 letters, digits, '.', '_' or '-'";
  if (publicAddress.size() > 255 || !plain(publicAddress, ".-:[]"))
    return "public_address must be a host name or address, with an optional :port";
  if (!redis.empty() && !ParseRedisAddress(redis)) return "redis must be redis://[:password@]host[:port][/db]";
  if (redisTtlMs < 300 || redisTtlMs > 600000) return "redis_ttl_ms must be 300..600000";
  if (drainSeconds < 0 || drainSeconds > 86400) return "drain_seconds must be 0..86400";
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
  l.joinsByNamePerAccount = rate(joinByNameRate);
  l.joinsByNamePerAddress = rate(joinByNameAddressRate);
  l.roomsCreatedPerAccount = rate(roomCreationRate);
  l.roomsCreatedPerAddress = rate(roomCreationAddressRate);
  l.friendRequestsPerAccount = rate(friendRequestRate);
  l.messagesPerAccount = rate(messageRate);
  l.messagesPerAddress = rate(messageAddressRate);
  return l;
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
