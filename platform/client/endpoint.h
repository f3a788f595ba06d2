// Where a server's services are: a server is named by the address of its HTTP front
// ("HOST:PORT"); the other ports, and the game's other live nodes, come from its GET /services.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace client {

struct NetworkEndpoint {
  std::string host = "127.0.0.1";
  uint16_t httpPort = 0;
  uint16_t realtimePort = 0;
  uint16_t chatPort = 0;
  std::string realtimeAppId, chatAppId, backendTitle;
  // The HTTP addresses ("HOST:PORT") of the game's live nodes, this one's among them (a game
  // of one node names none).
  std::vector<std::string> nodes;
};

// "HOST:PORT" into host and HTTP port; nothing when it does not read as one.
std::optional<NetworkEndpoint> ParseServerAddress(const std::string& address);

// Asks the server's HTTP front where its other services listen (waits at most `timeoutSeconds`).
std::optional<NetworkEndpoint> DiscoverServices(const NetworkEndpoint& http, double timeoutSeconds, std::string* error);

}  // namespace client
