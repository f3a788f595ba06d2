#include "platform/client/node_choice.h"

#include <httplib.h>

#include <algorithm>

namespace client {

namespace {

bool Healthy(const std::string& host, uint16_t port, double timeoutSeconds) {
  httplib::Client cli(host, port);
  auto t = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(timeoutSeconds));
  cli.set_connection_timeout(t);
  cli.set_read_timeout(t);
  auto res = cli.Get("/healthz");
  return res && res->status == 200;
}

std::string Address(const NetworkEndpoint& e) { return e.host + ":" + std::to_string(e.httpPort); }

}  // namespace

NodeChoice::NodeChoice(NetworkEndpoint current, double timeoutSeconds) : current_(std::move(current)), timeout_(timeoutSeconds) {}

NetworkEndpoint NodeChoice::current() const {
  std::lock_guard lock(mu_);
  return current_;
}

uint64_t NodeChoice::moves() const {
  std::lock_guard lock(mu_);
  return moves_;
}

void NodeChoice::suspect() {
  std::lock_guard lock(mu_);
  suspect_ = true;
}

// Under the lock: links that ask meanwhile wait for the answer rather than check again.
void NodeChoice::settle() {
  std::lock_guard lock(mu_);
  if (!suspect_) return;
  suspect_ = false;
  if (current_.nodes.empty() || Healthy(current_.host, current_.httpPort, timeout_)) return;
  const std::string here = Address(current_);
  for (const auto& address : current_.nodes) {
    if (address == here) continue;
    auto http = ParseServerAddress(address);
    if (!http) continue;
    auto found = DiscoverServices(*http, timeout_, nullptr);
    if (!found || !Healthy(found->host, found->httpPort, timeout_)) continue;
    // The node just left stays a choice for later (it may come back).
    if (std::find(found->nodes.begin(), found->nodes.end(), here) == found->nodes.end()) found->nodes.push_back(here);
    current_ = std::move(*found);
    ++moves_;
    return;
  }
  suspect_ = true;  // nowhere to go: ask again next time
}

NodeMessageLink::NodeMessageLink(std::shared_ptr<NodeChoice> choice, Service service)
    : choice_(std::move(choice)), service_(service) {}

NodeMessageLink::NodeMessageLink(std::shared_ptr<NodeChoice> choice, std::string host, uint16_t port)
    : choice_(std::move(choice)), service_(Service::Realtime), pinnedHost_(std::move(host)), pinnedPort_(port) {}

void NodeMessageLink::open() {
  if (!pinnedHost_.empty()) {
    if (!link_) link_ = std::make_unique<net::EnetMessageLink>(pinnedHost_, pinnedPort_);
    link_->open();
    return;
  }
  choice_->settle();
  if (!link_ || madeAt_ != choice_->moves()) {
    madeAt_ = choice_->moves();
    NetworkEndpoint e = choice_->current();
    if (link_) link_->close();
    link_ = std::make_unique<net::EnetMessageLink>(e.host, service_ == Service::Realtime ? e.realtimePort : e.chatPort);
  }
  link_->open();
}

void NodeMessageLink::close() {
  if (link_) link_->close();
}

void NodeMessageLink::send(const net::json& message) {
  if (link_) link_->send(message);
}

void NodeMessageLink::flush() {
  if (link_) link_->flush();
}

std::vector<net::MessageLink::Event> NodeMessageLink::poll() {
  if (!link_) return {};
  auto events = link_->poll();
  for (auto& ev : events)
    if (ev.kind == Event::Kind::Closed && link_->lastCause() != net::CloseCause::ClosedByClient) choice_->suspect();
  return events;
}

net::LinkState NodeMessageLink::state() const { return link_ ? link_->state() : net::LinkState::Disconnected; }

NodeRequestLink::NodeRequestLink(std::shared_ptr<NodeChoice> choice, std::string route)
    : choice_(std::move(choice)), route_(std::move(route)) {}

void NodeRequestLink::request(const std::string& op, net::json body, std::string session,
                              std::function<void(net::json)> done) {
  choice_->settle();
  if (!link_ || madeAt_ != choice_->moves()) {
    madeAt_ = choice_->moves();
    NetworkEndpoint e = choice_->current();
    if (link_) leaving_.push_back(std::move(link_));
    link_ = std::make_unique<net::HttpRequestLink>("http://" + e.host + ":" + std::to_string(e.httpPort), route_);
  }
  link_->request(op, std::move(body), std::move(session), [choice = choice_, done = std::move(done)](net::json reply) {
    if (reply.is_object() && reply.value("ok", true) == false && reply.contains("error") && reply["error"].is_object() &&
        reply["error"].value("code", "") == "ConnectionError")
      choice->suspect();
    done(std::move(reply));
  });
}

void NodeRequestLink::poll() {
  if (link_) link_->poll();
  for (auto& l : leaving_) l->poll();
  std::erase_if(leaving_, [](const auto& l) { return l->pending() == 0; });
}

}  // namespace client
