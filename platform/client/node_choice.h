// The node of a game that a device's links go to, and where they go when it is lost. A game of
// several nodes names its live nodes in GET /services; when a link finds its node gone (a
// connection that ended or could not be made, a request that reached nobody), the next link
// to open or send asks the node's /healthz first and, unless it answers 200, moves every link
// of the device to the first other node whose /services and /healthz answer. A node that only
// misbehaved once costs one health check; one that is gone, the checks of the others (each
// waits at most `timeoutSeconds`), on the thread of the link that asked.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/client/endpoint.h"
#include "platform/net/enet_link.h"
#include "platform/net/http_links.h"

namespace client {

class NodeChoice {
 public:
  explicit NodeChoice(NetworkEndpoint current, double timeoutSeconds = 1.0);
  NetworkEndpoint current() const;
  // How many times the links moved: a link made for an older count is made again.
  uint64_t moves() const;
  // A link lost the node (from any thread).
  void suspect();
  // Before a link opens or sends: a suspected node is checked, and left when it does not answer.
  void settle();

 private:
  mutable std::mutex mu_;
  NetworkEndpoint current_;
  double timeout_;
  bool suspect_ = false;
  uint64_t moves_ = 0;
};

// A realtime or chat link that goes to the chosen node's port of its service.
class NodeMessageLink : public net::MessageLink {
 public:
  enum class Service { Realtime, Chat };
  NodeMessageLink(std::shared_ptr<NodeChoice> choice, Service service);
  // A realtime link to one host (a room on another node) that stays there: when it is lost the
  // choice is suspected, so that the way back through the device's own links checks their node
  // first, as after the loss of that node.
  NodeMessageLink(std::shared_ptr<NodeChoice> choice, std::string host, uint16_t port);
  void open() override;
  void close() override;
  void send(const net::json& message) override;
  void flush() override;
  std::vector<Event> poll() override;
  net::LinkState state() const override;

 private:
  std::shared_ptr<NodeChoice> choice_;
  Service service_;
  std::string pinnedHost_;  // empty: the chosen node's
  uint16_t pinnedPort_ = 0;
  std::unique_ptr<net::EnetMessageLink> link_;
  uint64_t madeAt_ = 0;
};

// Requests to the chosen node's HTTP front (`route`: backend, social).
class NodeRequestLink : public net::RequestLink {
 public:
  NodeRequestLink(std::shared_ptr<NodeChoice> choice, std::string route);
  void request(const std::string& op, net::json body, std::string session, std::function<void(net::json)> done) override;
  void poll() override;

 private:
  std::shared_ptr<NodeChoice> choice_;
  std::string route_;
  std::unique_ptr<net::HttpRequestLink> link_;
  std::vector<std::unique_ptr<net::HttpRequestLink>> leaving_;  // links of an older node, until their replies are in
  uint64_t madeAt_ = 0;
};

}  // namespace client
