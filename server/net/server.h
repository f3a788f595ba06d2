// The whole online service in one process: the backend, the social network, the realtime room
// service and the chat service, behind their network front ends. parvani-server runs one; tests
// and the load bench start one in-process on ephemeral ports.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/bundle/service_cores.h"
#include "server/cluster/chat_relay.h"
#include "server/cluster/directory_publisher.h"
#include "server/cluster/redis_link.h"
#include "server/cluster/redis_subscriber.h"
#include "server/cluster/room_directory.h"
#include "server/cluster/session_claims.h"
#include "server/net/config.h"
#include "server/net/enet_server.h"
#include "server/net/http_front.h"
#include "server/net/metrics.h"
#include "server/net/watch.h"

namespace srv {

class ParvaniServer {
 public:
  explicit ParvaniServer(ServerConfig config);
  ~ParvaniServer();
  ParvaniServer(const ParvaniServer&) = delete;
  ParvaniServer& operator=(const ParvaniServer&) = delete;

  // Opens the database and binds every port; on failure nothing keeps running.
  bool start(std::string* error = nullptr);
  // Stops taking requests, closes every connection (the cores are told), closes the database.
  void stop();

  const ServerConfig& config() const { return config_; }
  // The first realtime host's port; realtimePorts() lists every host's.
  uint16_t realtimePort() const { return realtime_.empty() ? 0 : realtime_.front()->port(); }
  std::vector<uint16_t> realtimePorts() const;
  // The realtime host GET /services gives the next client.
  uint16_t nextRealtimePort();
  uint16_t chatPort() const { return chat_ ? chat_->port() : 0; }
  uint16_t httpPort() const { return http_ ? http_->port() : 0; }
  Metrics& metrics() { return metrics_; }
  // node_name, or the machine's host name when that is empty.
  std::string nodeName() const;
  // Before stopping: no new rooms here (creations are refused), none of this node's rooms
  // offered to other nodes, and /healthz answers 503 "draining", while the running rooms go on.
  void drain();
  bool draining() const { return draining_.load(); }
  size_t roomCount() const { return cores_ ? cores_->rooms.roomCount() : 0; }
  // The directory shared with other nodes; null without `redis`.
  RoomDirectory* directory() { return directory_.get(); }
  // For reading a core on its host's thread (EnetServer::post).
  EnetServer* realtimeHost() { return realtime_.empty() ? nullptr : realtime_.front().get(); }
  EnetServer* chatHost() { return chat_.get(); }
  RoomsCore* roomsCore() { return cores_ ? &cores_->rooms : nullptr; }
  BackendCore* backendCore() { return cores_ ? &cores_->backend : nullptr; }
  // Whether this node hears the other nodes (logins, statuses, messages); false without `redis`.
  bool hearsOtherNodes() const { return subscriber_ && subscriber_->subscribed(); }

  // The social network's token key, derived from the service secret so one setting serves both.
  static std::string SocialSecret(const std::string& tokenSecret);

 private:
  void startDirectory();
  void wireRemoteRooms(CoreSettings& settings);
  // Sessions, the chat's presence and messages, and the limits across nodes.
  void wireNodes(CoreSettings& settings);
  void startSubscriber();
  std::vector<std::string> liveNodes();
  // How long a seat held for a player sent to another node waits for that player.
  static constexpr int64_t kSeatReservationMs = 10000;

  ServerConfig config_;
  Metrics metrics_;
  std::unique_ptr<ServiceCores> cores_;
  std::unique_ptr<ProtocolWatch> roomsWatch_, chatWatch_;
  std::shared_ptr<EnetHub> realtimeHub_;
  std::atomic<size_t> nextHost_{0};
  std::vector<std::unique_ptr<EnetServer>> realtime_;  // all serve the rooms core
  std::unique_ptr<EnetServer> chat_;
  std::unique_ptr<HttpFront> http_;
  std::unique_ptr<RedisLink> redis_;
  std::unique_ptr<RoomDirectory> directory_;
  std::unique_ptr<DirectoryPublisher> publisher_;
  // What the chat host's thread and the realtime lanes tell other nodes (a link each, so that
  // neither waits behind the other or the directory).
  std::unique_ptr<RedisLink> chatLink_, sessionsLink_;
  std::unique_ptr<SessionClaims> realtimeClaims_, chatClaims_;
  std::unique_ptr<ChatRelay> chatRelay_;
  std::unique_ptr<RedisSubscriber> subscriber_;
  std::mutex nodesMu_;  // the live nodes /services names, read at most once a second
  std::vector<std::string> nodes_;
  std::chrono::steady_clock::time_point nodesReadAt_{};
  std::atomic<RoomDirectory*> liveDirectory_{nullptr};  // what the rooms core's lanes ask
  std::atomic<DirectoryPublisher*> livePublisher_{nullptr};
  std::atomic<bool> draining_{false};
};

}  // namespace srv
