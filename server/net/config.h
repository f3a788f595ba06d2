// Settings of parvani-server: read from a TOML file of flat keys, each also settable on the
// command line (--realtime-port for realtime_port). The defaults serve on loopback.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "server/backend/backend_core.h"
#include "server/bundle/service_cores.h"

namespace srv {


inline constexpr size_t kMaxRealtimeHosts = 16;

struct ServerConfig {
  std::string bindAddress = "127.0.0.1";
  int realtimePort = 5055;  // UDP; 0: any free port
  // Further realtime hosts, comma separated ("5057,5058"; 0: any free port). Each host holds up
  // to max_peers clients and has a thread of its own; all serve the same rooms.
  std::string realtimeExtraPorts;
  int chatPort = 5056;      // UDP
  int httpPort = 8080;      // TCP
  // Prefix of the picture addresses given to clients ("http://host:port"); empty: addresses are
  // relative ("/pictures/..."), read against the server the client talks to.
  std::string publicUrl;
  std::string database = "parvani.db";
  std::string databaseSync = "normal";  // "normal" or "full" (see server/backend/README.md)
  int databasePool = 8;                 // PostgreSQL connections at most
  int databaseRetryMs = 5000;           // a request waits this long for an unreachable database
  // Empty: the secret kept in token_secret_file, made at random on the first start. One given
  // here must have 32 characters or more for a server that listens beyond loopback.
  std::string tokenSecret;
  std::string tokenSecretFile;  // empty: the database's path with ".secret" added
  std::string realtimeAppId = "5b0c7a3e-6f1d-4c2a-9e8b-1a2b3c4d5e6f";
  std::string chatAppId = "9d8e7f6a-5b4c-4d3e-8f2a-0a1b2c3d4e5f";
  std::string backendTitle = "PRVN1";
  std::string socialAccounts;      // JSON file of further social network accounts
  bool socialDemoAccounts = true;  // the built-in demo accounts of the social network
  int maxPeers = 4000;             // per ENet host
  int maxMessageBytes = 64 * 1024; // ENet packets
  int maxBodyBytes = 256 * 1024;   // HTTP request bodies
  int peerTimeoutMs = 4000;        // a silent client leaves after about this long
  int passMicros = 500;            // a busy realtime or chat host starts a pass at most this often
  int realtimeWorkers = 0;         // threads of the rooms; 0: one per two processors, 1 to 8; -1: none
  int httpThreads = 0;              // 0: sized to the processors this process may use
  int httpMaxConnectionsPerAddress = 16;  // HTTP connections one address holds at once; more get 503
  int httpHeadTimeoutMs = 5000;     // a request's head must arrive within this of its first byte
  int httpRequestTimeoutMs = 10000; // the whole request (body included), and the taking of a reply
  // Reverse proxies whose X-Forwarded-For names the client (addresses or networks, comma
  // separated); empty: none, the header is ignored and every peer is its own client.
  std::string trustedProxies;
  // What one client can make the server do or keep.
  // A match sends well under one message a second per device (the simulator's four devices at
  // 20 times wall time stayed within 10 a second); joining, at most a handful at once.
  int maxMessagesPerSecond = 20;   // per realtime or chat connection; over it: dropped, then closed
  int maxPeersPerAddress = 32;     // realtime or chat connections from one address (over all realtime hosts)
  int authTimeoutMs = 5000;        // a connection that has not authenticated by then is closed
  std::string connectionRate = "10/s";  // new realtime or chat connections per address and host
  int lobbyListMs = 250;           // room list pushes to the lobby at most this often
  // A player whose connection drops mid-match keeps its seat this long (the turns it misses run
  // out on the referee's clock): long enough for a phone to come back from a tunnel, a restart
  // of the app or a node; 0: a dropped player leaves at once.
  int rejoinGraceSeconds = 90;
  int maxRooms = 10000;            // rooms on the realtime host
  int maxListedRooms = 100;        // rooms in one lobby list (the oldest), at most 16 KiB of them
  int maxListedPropertyBytes = 256;  // a room's lobby-listed properties, as MessagePack
  bool chatChannels = false;       // public chat channels reach every subscriber; the game uses none
  int maxKeptShares = 1000;        // link shares the social network keeps (the newest)
  int maxKeptAppRequests = 1000;   // app requests the social network keeps (the newest)
  // Coins. The simulated store signs receipts and the simulated ad network its reward notices
  // with secrets of their own; empty: derived from the token secret, so that nodes sharing it
  // (and the database) accept each other's.
  std::string storeSecret;
  std::string adNoticeSecret;
  int videoRewardsPerDay = 20;  // rewarded videos paid per account and UTC day
  int shareRewardsPerDay = 3;   // shared results paid per account and UTC day
  // How often one client may do what costs the service or other players: "N/PERIOD" is N at
  // once and N per period (s, min, h, d or a number of seconds such as 30s); "off": no limit.
  // Per network address the counts are generous, since players behind one NAT share theirs.
  std::string accountCreationRate = "20/h";     // new accounts per address
  std::string loginRate = "30/min";              // logins per address (backend and social network each)
  std::string loginAccountRate = "10/min";      // logins into one account
  int passwordBackoffSeconds = 900;             // longest wait after wrong passwords from one address
  std::string joinByNameRate = "10/min";        // joins by name (private codes) per account
  std::string joinByNameAddressRate = "30/min"; // ... per address
  std::string roomCreationRate = "20/min";      // rooms created per account
  std::string roomCreationAddressRate = "60/min";
  std::string friendRequestRate = "30/h";       // friends added per account
  std::string messageRate = "30/min";           // chat private messages (invitations) per account
  std::string messageAddressRate = "120/min";   // ... per address
  // false lifts every limit per client (the per-address caps, the message budget and the rates
  // above), for load tests whose clients all come from one machine. Never on a public network.
  bool clientLimits = true;
  std::string logLevel = "info";
  // Several nodes serving one game: this node's name (empty: the machine's host name) and the
  // address (host or host:port of the HTTP front) by which clients reach it from outside
  // (empty: whatever address they used).
  std::string nodeName;
  std::string publicAddress;
  // Redis shared by the nodes (redis://host:port[/db]); empty: this node alone, as before.
  std::string redis;
  int redisTtlMs = 3000;  // the rooms of a node that stops publishing drop out after this long
  // SIGTERM drains: no new rooms, the running ones end, for at most this long; 0: stop at once.
  int drainSeconds = 0;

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

// A token secret given for a server that listens beyond loopback must be at least this long.
inline constexpr size_t kMinPublicSecretChars = 32;
// 127.x.x.x, ::1 or localhost.
bool IsLoopbackAddress(const std::string& address);

// One setting: its file key, help text and field.
struct ConfigKey {
  const char* key;
  const char* help;
  std::variant<std::string ServerConfig::*, int ServerConfig::*, bool ServerConfig::*> field;
  bool secret = false;  // never printed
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
