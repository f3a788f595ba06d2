/*
 * Joins clients to cores in the same process by direct calls. An open message link is listed by id
 * in a State shared with its host; the core's sender and closer callbacks look it up there and
 * leave events in its inbox for poll(). Request and fetch links get their answer during the call
 * itself and queue only the completion.
 */
#include "platform/transport/inprocess.h"

namespace net {

// The flags require every byte to be used and turn a decoding error into a discarded value instead
// of an exception.
json wireCopy(const json& message) {
  auto bytes = json::to_msgpack(message);
  return json::from_msgpack(bytes, true, false);
}

namespace {
class InProcessLink;
}

// Shared by the host and its links, so a link that outlives the host can still see that `core` is
// null. The map does not own the links; each entry is erased when its link disconnects.
struct InProcessConnectionHost::State {
  srv::ConnectionCore* core = nullptr;
  srv::ConnId nextId = 0;
  std::map<srv::ConnId, InProcessLink*> links;
};

namespace {

class InProcessLink : public MessageLink {
 public:
  explicit InProcessLink(std::shared_ptr<InProcessConnectionHost::State> host) : host_(std::move(host)) {}
  ~InProcessLink() override { drop("closed by client", false); }

  void open() override {
    if (state_ != LinkState::Disconnected) return;
    if (!host_->core) {
      inbox_.push_back({Event::Kind::Closed, {}, "service stopped"});
      return;
    }
    // Each opening takes a new id, starting at 1, so a reopened link is a new connection to the
    // core.
    id_ = ++host_->nextId;
    host_->links[id_] = this;
    state_ = LinkState::Connected;
    inbox_.push_back({Event::Kind::Opened, {}, {}});
    // Called last: anything the core sends from inside onConnect then finds the link registered
    // and lands behind the Opened event.
    host_->core->onConnect(id_);
  }

  void close() override { drop("closed by client", true); }

  void send(const json& message) override {
    // Messages sent while disconnected are dropped without an event.
    if (state_ != LinkState::Connected || !host_->core) return;
    host_->core->onMessage(id_, wireCopy(message));
  }

  std::vector<Event> poll() override {
    std::vector<Event> out;
    out.swap(inbox_);
    return out;
  }

  LinkState state() const override { return state_; }
  // Cores answer at once, into the inbox: an empty inbox stays empty until the next send.
  bool idle() const override { return inbox_.empty(); }

  // From the core's side.
  void deliver(const json& message) { inbox_.push_back({Event::Kind::Message, wireCopy(message), {}}); }
  void closedByCore(const std::string& reason) {
    // The state changes before the core is told, so a nested close for this link returns here and
    // onDisconnect runs once per connection.
    if (state_ != LinkState::Connected) return;
    state_ = LinkState::Disconnected;
    host_->links.erase(id_);
    inbox_.push_back({Event::Kind::Closed, {}, reason});
    if (host_->core) host_->core->onDisconnect(id_);
  }

 private:
  void drop(const std::string& reason, bool report) {
    if (state_ != LinkState::Connected) return;
    state_ = LinkState::Disconnected;
    host_->links.erase(id_);
    if (report) inbox_.push_back({Event::Kind::Closed, {}, reason});
    if (host_->core) host_->core->onDisconnect(id_);
  }

  std::shared_ptr<InProcessConnectionHost::State> host_;
  srv::ConnId id_ = 0;
  LinkState state_ = LinkState::Disconnected;
  std::vector<Event> inbox_;
};

}  // namespace

InProcessConnectionHost::InProcessConnectionHost(srv::ConnectionCore& core) : state_(std::make_shared<State>()) {
  state_->core = &core;
  // Weak, so the callbacks stored in the core do not keep the State alive.
  std::weak_ptr<State> weak = state_;
  core.setSender([weak](srv::ConnId id, const json& msg) {
    auto s = weak.lock();
    if (!s) return;
    if (auto it = s->links.find(id); it != s->links.end()) it->second->deliver(msg);
  });
  core.setCloser([weak](srv::ConnId id, const std::string& reason) {
    auto s = weak.lock();
    if (!s) return;
    if (auto it = s->links.find(id); it != s->links.end()) it->second->closedByCore(reason);
  });
}

InProcessConnectionHost::~InProcessConnectionHost() {
  // Links that outlive the host see the service as stopped.
  auto links = state_->links;
  // Walks a copy because closedByCore erases from the original map.
  for (auto& [id, link] : links) link->closedByCore("service stopped");
  state_->core->setSender({});
  state_->core->setCloser({});
  state_->core = nullptr;
}

std::unique_ptr<MessageLink> InProcessConnectionHost::connect() { return std::make_unique<InProcessLink>(state_); }

size_t InProcessConnectionHost::openLinks() const { return state_->links.size(); }

void InProcessRequestLink::request(const std::string& op, json body, std::string session, std::function<void(json)> done) {
  json reply = core_.handle(op, wireCopy(body), session);
  ready_.emplace_back(std::move(done), wireCopy(reply));
}

void InProcessRequestLink::poll() {
  // Taken out first: a completion may make another request, which then waits for the next poll.
  auto ready = std::move(ready_);
  ready_.clear();
  for (auto& [done, reply] : ready)
    if (done) done(std::move(reply));
}

void InProcessFetchLink::fetch(const std::string& url, std::function<void(std::vector<uint8_t>, std::string)> done) {
  auto bytes = resolve_ ? resolve_(url) : std::nullopt;
  ready_.push_back([done = std::move(done), bytes = std::move(bytes)]() mutable {
    if (bytes)
      done(std::move(*bytes), {});
    else
      done({}, "not found");
  });
}

void InProcessFetchLink::poll() {
  auto ready = std::move(ready_);
  ready_.clear();
  for (auto& r : ready) r();
}

}  // namespace net
