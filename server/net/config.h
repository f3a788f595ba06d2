// Settings of parvani-server: read from a TOML file of flat keys, each also settable on the
// command line (--realtime-port for realtime_port). The defaults serve on loopback.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "server/backend/backend_core.h"
#include "server/bundle/service_cores.h"

namespace srv {


inline constexpr size_t kMaxRealtimeHosts = 16;

// Every field is one setting of ConfigKeys(), which gives its key, default, description and
// check; a ServerConfig is made with those defaults.
struct ServerConfig {
  ServerConfig();

  std::string bindAddress;
  int realtimePort;
  std::string realtimeExtraPorts;
  int chatPort;
  int httpPort;
  std::string publicUrl;
  std::string database;
  std::string databaseSync;
  int databasePool;
  int databaseRetryMs;
  std::string tokenSecret;
  std::string tokenSecretFile;
  std::string realtimeAppId;
  std::string chatAppId;
  std::string backendTitle;
  std::string socialAccounts;
  bool socialDemoAccounts;
  int maxPeers;
  int maxMessageBytes;
  int maxBodyBytes;
  int peerTimeoutMs;
  int passMicros;
  int realtimeWorkers;
  int httpThreads;
  int httpMaxConnectionsPerAddress;
  int httpHeadTimeoutMs;
  int httpRequestTimeoutMs;
  std::string trustedProxies;
  // What one client can make the server do or keep. A match sends well under one message a
  // second per device (the simulator's four devices at 20 times wall time stayed within 10 a
  // second); joining, at most a handful at once.
  int maxMessagesPerSecond;
  int maxPeersPerAddress;
  int authTimeoutMs;
  std::string connectionRate;
  int lobbyListMs;
  int rejoinGraceSeconds;
  int maxRooms;
  int maxListedRooms;
  int maxListedPropertyBytes;
  bool chatChannels;
  int maxKeptShares;
  int maxKeptAppRequests;
  // Coins: the simulated store's and ad network's secrets (empty: derived from the token
  // secret, so that nodes sharing it and the database accept each other's), the daily caps.
  std::string storeSecret;
  std::string adNoticeSecret;
  int videoRewardsPerDay;
  int shareRewardsPerDay;
  // How often one client may do what costs the service or other players: "N/PERIOD" is N at
  // once and N per period (s, min, h, d or a number of seconds such as 30s); "off": no limit.
  // Per network address the counts are generous, since players behind one NAT share theirs.
  std::string accountCreationRate;
  std::string loginRate;
  std::string loginAccountRate;
  int passwordBackoffSeconds;
  std::string joinByNameRate;
  std::string joinByNameAddressRate;
  std::string failedGuessRate;
  int guessBackoffSeconds;
  std::string roomCreationRate;
  std::string roomCreationAddressRate;
  std::string friendRequestRate;
  std::string messageRate;
  std::string messageAddressRate;
  bool clientLimits;
  std::string logLevel;
  // Several nodes serving one game.
  std::string nodeName;
  std::string publicAddress;
  std::string redis;
  int redisTtlMs;
  int drainSeconds;

  // Where the secret is kept when token_secret is not set ("" for a database in memory).
  std::string secretFilePath() const;
  // A database named by an address ("postgresql://...") is no file: nothing can be kept beside it.
  bool databaseIsFile() const;
  // realtime_port and then realtime_extra_ports; nothing when the list does not read.
  std::optional<std::vector<int>> realtimePorts() const;
  // Empty when every value is usable, else what is wrong.
  std::string validate() const;
  // The rates above as the cores take them (all off without client_limits); validated first.
  ClientLimits limits() const;
};

// "5057, 5058" -> {5057, 5058}; nothing when an entry is no port number 0..65535.
std::optional<std::vector<int>> ParsePortList(std::string_view list);

// A token secret given for a server that listens beyond loopback must be at least this long.
inline constexpr size_t kMinPublicSecretChars = 32;
// 127.x.x.x, ::1 or localhost.
bool IsLoopbackAddress(const std::string& address);

// The "auto" limit of failed guesses of private codes (8 digits, 10^8 codes) for one account or
// one address: 10 at once, then one per T, with T the smallest multiple of 10 minutes for which
// finding one of `maxRooms` rooms takes on average at least 400 days: (10^8 / maxRooms - 10)
// guesses * T >= 400 days (max_rooms 10,000: T = 1 h, 416 days). Nothing when maxRooms is so
// large (over 5,000,000) that no slow rate makes guessing hopeless.
std::optional<RateLimit> CodeGuessLimit(int maxRooms);

// One setting: its file key (and command-line flag), description, field, default and check.
struct ConfigKey {
  using Field = std::variant<std::string ServerConfig::*, int ServerConfig::*, bool ServerConfig::*>;
  using Value = std::variant<std::string, int, bool>;
  const char* key;
  const char* help;
  Field field;
  Value byDefault;
  // Integers: the range taken. Text: `accepts` (null: any text) and what it expects, for the error.
  int min = INT32_MIN, max = INT32_MAX;
  bool (*accepts)(const std::string& text, std::string* why) = nullptr;
  const char* expected = nullptr;
  bool secret = false;  // never printed

  // Empty when `config` holds a value this setting takes, else why not.
  std::string check(const ServerConfig& config) const;
  // The default as on the command line ("5055", "true", "127.0.0.1").
  std::string defaultText() const;
};
const std::vector<ConfigKey>& ConfigKeys();

// "realtime_port" -> "--realtime-port".
std::string CommandLineName(const char* key);

// Sets one value from text; empty on success, else why not.
std::string SetConfigValue(ServerConfig& config, const ConfigKey& key, const std::string& text);

// Reads a TOML file over `config`; unknown keys and wrong types are errors. Empty on success.
std::string LoadConfigFile(const std::string& path, ServerConfig& config);

// The settings as TOML, secrets left out (for --help and start-up logs).
std::string DescribeConfig(const ServerConfig& config);

}  // namespace srv
