#include "server/net/enet_server.h"

#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "common/wire/enet_init.h"
#include "server/common/processors.h"
#include "server/common/text.h"

namespace srv {

struct EnetServer::Peer {
  ConnId id = 0;
  bool open = true;  // false once the core or the host closed it: its packets are ignored
  double budget = 0;     // messages it may still send now
  double refilled = 0;   // when the budget was last topped up (steady seconds)
  size_t overBudget = 0; // messages dropped since the budget was last full
  uint32_t address = 0;  // IPv4, network order
  bool counted = false;  // in the hub's count of its address
  double authDeadline = 0;  // closed if still anonymous then (steady seconds); 0: no deadline
};

// One event of a pass, received before the core's lock is taken; packets are decoded there too.
struct EnetServer::Inbound {
  ENetEventType type = ENET_EVENT_TYPE_NONE;
  ENetPeer* peer = nullptr;
  uint32_t data = 0;
  size_t size = 0;
  std::optional<json> message;
  const char* dropped = nullptr;  // why the packet goes no further
  double at = 0;                  // when it was taken in (steady seconds)
};

namespace {
constexpr size_t kMaxEventsPerPass = 16384;             // a pass's intake, in events...
constexpr auto kMaxIntake = std::chrono::milliseconds(10);  // ...and in time
constexpr size_t kEnetPacketCap = 1 << 20;  // ENet itself refuses more; ours drops above maxMessageBytes
constexpr size_t kWaitingDataCap = 4 << 20;
constexpr uint32_t kStopFlushMs = 500;
constexpr int kSocketBuffer = 4 << 20;
constexpr int kIdleWaitMs = 5;  // ENet's own timers (resends, pings) want a service this often
constexpr double kAuthSweepSeconds = 0.25;  // how often anonymous connections are checked
// Handshakes ENet takes from an address beyond the per-address cap on one host, so that a
// client over the cap hears a refusal instead of nothing.
constexpr size_t kHandshakeRoom = 8;
// A host keeps this share of its peer slots free (at least kMinFreeSlots): once more are taken,
// every new connection closes the oldest one still anonymous, so that connections which never
// authenticate, however many addresses they come from, cannot take every slot; a client that
// authenticates at once is never the oldest anonymous one for long.
constexpr size_t kFreeSlotShare = 16;  // 1/16: 250 of 4,000
constexpr size_t kMinFreeSlots = 16;
constexpr double kMinAnonymousAge = 0.1;  // but not before it had this long (seconds) to authenticate

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string hostText(const ENetAddress& a) {
  char ip[64] = "?";
  enet_address_get_host_ip(&a, ip, sizeof ip);
  return ip;
}

std::string addressText(const ENetAddress& a) { return hostText(a) + ":" + std::to_string(a.port); }

const char* disconnectCause(uint32_t data) {
  switch (data) {
    case wire::kClientClosed: return "closed by client";
    case wire::kNoCode: return "timeout";
    default: return "other";
  }
}

size_t defaultWorkers() {
  // The hosts' sending and receiving is most of the work; the rooms' share is small.
  return std::clamp<size_t>(UsableProcessors() / 2, 1, 8);
}

thread_local EnetServer* tHost = nullptr;  // the host whose pass runs on this thread
thread_local size_t tLane = 0;             // the lane of a worker thread
}  // namespace

// --- the core's workers

// One thread per lane; each runs what it is given in order. Lane 0 also runs the core's tick.
// They stop once every host stopped and nothing is left to run (a job may give more).
class EnetHub::Workers : public Lanes {
 public:
  Workers(EnetHub& hub, size_t count, double tickSeconds) : hub_(hub), tickSeconds_(tickSeconds) {
    for (size_t i = 0; i < count; ++i) lanes_.push_back(std::make_unique<Lane>());
  }
  ~Workers() override { stop(); }
  void start() {
    for (size_t i = 0; i < lanes_.size(); ++i) lanes_[i]->thread = std::thread([this, i] { run(i); });
  }
  void stop() {
    stopping_ = true;
    wakeAll();
    for (auto& l : lanes_)
      if (l->thread.joinable()) l->thread.join();
  }

  size_t count() const override { return lanes_.size(); }
  size_t backlog() const { return pending_; }
  size_t current() const override { return tLane; }
  void post(size_t lane, std::function<void()> task) override {
    Job job;
    job.task = std::move(task);
    push(lane, [&](std::vector<Job>& jobs) { jobs.push_back(std::move(job)); }, 1);
  }
  void moved(ConnId conn, size_t lane) override {
    EnetServer& host = hub_.hostOf(conn);
    std::lock_guard lock(host.outMu_);
    host.notices_.push_back({conn, lane, false});
    host.wakeLocked();
  }
  // A host's input of one pass for `lane`, in order.
  void give(size_t lane, std::vector<Input>& inputs) {
    push(lane, [&](std::vector<Job>& jobs) {
      for (auto& in : inputs) jobs.push_back(Job{std::move(in), {}});
    }, inputs.size());
    inputs.clear();
  }

 private:
  struct Job {
    Input in;
    std::function<void()> task;  // set: a task of the core's
  };
  struct Lane {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Job> jobs;
    std::thread thread;
  };

  template <class F>
  void push(size_t lane, F add, size_t n) {
    Lane& l = *lanes_[lane % lanes_.size()];
    pending_ += n;
    {
      std::lock_guard lock(l.mu);
      add(l.jobs);
    }
    l.cv.notify_one();
  }
  void wakeAll() {
    for (auto& l : lanes_) {
      std::lock_guard lock(l->mu);
      l->cv.notify_one();
    }
  }
  void run(size_t index) {
    tLane = index;
    Lane& l = *lanes_[index];
    std::vector<Job> batch;
    auto nextTick = std::chrono::steady_clock::now();
    for (;;) {
      {
        std::unique_lock lock(l.mu);
        auto ready = [&] { return !l.jobs.empty() || (stopping_ && pending_ == 0); };
        if (index == 0) l.cv.wait_until(lock, nextTick, ready);
        else l.cv.wait(lock, ready);
        if (l.jobs.empty() && stopping_ && pending_ == 0) break;
        batch.swap(l.jobs);
      }
      for (auto& job : batch) {
        if (job.task) {
          try {
            job.task();
          } catch (const std::exception& e) {
            spdlog::error("a core task threw: {}", LogText(e.what(), 200));
          }
        } else {
          hub_.deliver(job.in);
        }
      }
      if (!batch.empty() && (pending_ -= batch.size()) == 0 && stopping_) wakeAll();
      batch.clear();
      if (index == 0 && std::chrono::steady_clock::now() >= nextTick && !stopping_) {
        hub_.core_.tick(steadySeconds());
        nextTick = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(tickSeconds_));
      }
    }
  }

  EnetHub& hub_;
  double tickSeconds_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::atomic<size_t> pending_{0};  // jobs given and not yet run, over all lanes
  std::atomic<bool> stopping_{false};
};

// --- hub

EnetHub::EnetHub(ConnectionCore& core, MessageWatch* watch, size_t workers)
    : core_(core), watch_(watch), workerCount_(workers) {}

EnetHub::~EnetHub() = default;

size_t EnetHub::add(EnetServer* host) {
  std::lock_guard lock(startMu_);
  size_t index = hostCount_;
  if (index == kMaxHosts) throw std::length_error("an ENet hub serves at most 16 hosts");
  hosts_[index].store(host, std::memory_order_release);
  hostCount_ = index + 1;
  return index;
}

std::vector<EnetServer*> EnetHub::hosts() const {
  std::vector<EnetServer*> all;
  for (size_t i = 0; i < hostCount_; ++i) all.push_back(hosts_[i].load(std::memory_order_acquire));
  return all;
}

size_t EnetHub::lanes() const { return workers_ ? workers_->count() : 0; }

void EnetHub::post(std::function<void()> task) {
  if (hostCount_ > 0) hosts_[0].load()->post(std::move(task));
}

void EnetHub::attach(double tickSeconds) {
  core_.setSender([this](ConnId id, const json& m) { sendOne(id, m); });
  core_.setBroadcaster([this](const std::vector<ConnId>& ids, const json& m) { sendMany(ids, m); });
  core_.setCloser([this](ConnId id, const std::string& reason) { closeFromCore(id, reason); });
  core_.setAuthNotifier([this](ConnId id, const std::string& user) { authenticatedFromCore(id, user); });
  core_.setAddressOf([this](ConnId id) { return addressOf(id); });
  if (watch_) watch_->setAddressOf([this](ConnId id) { return addressOf(id); });
  if (workerCount_ == kNoWorkers) return;
  workers_ = std::make_unique<Workers>(*this, workerCount_ ? workerCount_ : defaultWorkers(), tickSeconds);
  if (core_.useLanes(workers_.get())) workers_->start();
  else workers_.reset();
}

void EnetHub::detach() {
  if (workers_) {
    workers_->stop();  // after what the hosts gave them, the disconnects included
    core_.useLanes(nullptr);
    workers_.reset();
  }
  core_.setSender({});
  core_.setBroadcaster({});
  core_.setCloser({});
  core_.setAuthNotifier({});
  core_.setAddressOf({});
  if (watch_) watch_->setAddressOf({});
}

// From the core's thread: a connection authenticated. Its host stops waiting for that.
void EnetHub::authenticatedFromCore(ConnId id, const std::string&) {
  EnetServer& host = hostOf(id);
  if (&host == tHost) return host.markAuthenticated(id);
  std::lock_guard lock(host.outMu_);
  EnetServer::Notice n;
  n.id = id;
  n.authenticated = true;
  host.notices_.push_back(n);
  host.wakeLocked();
}

bool EnetHub::admit(ConnId id, uint32_t address, const std::string& text, size_t cap) {
  std::lock_guard lock(addrMu_);
  size_t& n = perAddress_[address];
  if (cap && n >= cap) {
    if (n == 0) perAddress_.erase(address);
    return false;
  }
  ++n;
  addresses_[id] = text;
  return true;
}

void EnetHub::release(ConnId id, uint32_t address) {
  std::lock_guard lock(addrMu_);
  addresses_.erase(id);
  auto it = perAddress_.find(address);
  if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
}

std::string EnetHub::addressOf(ConnId id) {
  std::lock_guard lock(addrMu_);
  auto it = addresses_.find(id);
  return it == addresses_.end() ? std::string() : it->second;
}

void EnetHub::queue(EnetServer& host, Outgoing out) {
  host.outbox_.push_back(std::move(out));
  // A host sends its own outbox at the end of its pass; another is woken once.
  if (&host != tHost) host.wakeLocked();
}

void EnetHub::sendOne(ConnId id, const json& m) {
  EnetServer& host = hostOf(id);
  auto bytes = std::make_shared<const std::vector<uint8_t>>(wire::encode(m));
  {
    std::lock_guard lock(host.outMu_);
    if (!host.open_.count(id)) return;
    queue(host, {id, std::move(bytes)});
  }
  if (watch_) watch_->outbound(id, m);
}

// Encoded once, whatever the number of recipients.
void EnetHub::sendMany(const std::vector<ConnId>& ids, const json& m) {
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  std::vector<ConnId> sent;
  sent.reserve(ids.size());
  for (ConnId id : ids) {
    EnetServer& host = hostOf(id);
    if (!bytes) bytes = std::make_shared<const std::vector<uint8_t>>(wire::encode(m));
    std::lock_guard lock(host.outMu_);
    if (!host.open_.count(id)) continue;
    queue(host, {id, bytes});
    sent.push_back(id);
  }
  if (watch_ && !sent.empty()) watch_->outboundMany(sent, m);
}

// The core closes a connection from inside one of its own calls; the peer gets the reason, then
// the disconnect once what was queued for it has gone out. Without lanes the core hears
// onDisconnect at once, as on the in-process transport; on lanes it comes through the
// connection's lane after the input taken before.
void EnetHub::closeFromCore(ConnId id, const std::string& reason) {
  EnetServer& host = hostOf(id);
  {
    std::lock_guard lock(host.outMu_);
    if (!host.open_.erase(id)) return;
    Outgoing out;
    out.id = id;
    out.close = true;
    out.closeReason = reason;
    queue(host, std::move(out));
    if (workers_ && &host != tHost) host.notices_.push_back({id, 0, true});
  }
  if (workers_) {
    if (&host == tHost) host.endRoute(id);  // a flood closed on the host's own thread
    return;
  }
  if (watch_) watch_->closed(id);
  core_.onDisconnect(id);
}

void EnetHub::deliver(Input& in) {
  switch (in.kind) {
    case Input::Kind::Connect: core_.onConnect(in.id); return;
    case Input::Kind::Disconnect:
      if (watch_) watch_->closed(in.id);
      core_.onDisconnect(in.id);
      return;
    case Input::Kind::Message: break;
  }
  if (watch_) watch_->inbound(in.id, in.message);
  try {
    core_.onMessage(in.id, in.message);
  } catch (const std::exception& e) {
    // A fault in one request must not end the host and everyone's rooms with it.
    EnetServer& host = hostOf(in.id);
    spdlog::error("{}: conn {}: a request threw: {}", host.options_.service, in.id, LogText(e.what(), 200));
    if (host.metrics_) host.metrics_->add("parvani_dropped_packets_total", host.labels_ + ",reason=\"internal error\"");
    const json& m = in.message;
    json reply = errorBody("InternalError", "internal error");
    auto rid = m.is_object() ? m.find("rid") : m.end();
    reply["re"] = m.is_object() && rid != m.end() && rid->is_number_integer() ? *rid : json(nullptr);
    sendOne(in.id, reply);  // nothing when the core closed the connection before it threw
  }
}

// --- host

EnetServer::EnetServer(ConnectionCore& core, EnetServerOptions options, Metrics* metrics, MessageWatch* watch)
    : EnetServer(std::make_shared<EnetHub>(core, watch, options.workers), std::move(options), metrics) {}

EnetServer::EnetServer(std::shared_ptr<EnetHub> hub, EnetServerOptions options, Metrics* metrics)
    : hub_(std::move(hub)), options_(std::move(options)), metrics_(metrics),
      labels_(Metrics::label("service", options_.service)), connects_(options_.connectsPerAddress) {
  index_ = hub_->add(this);
}

EnetServer::~EnetServer() { stop(); }

bool EnetServer::start(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    spdlog::error("{}: cannot start: {}", options_.service, why);
    if (host_) enet_host_destroy(host_);
    host_ = nullptr;
    return false;
  };
  if (running_) return true;
  if (!wire::EnsureEnet()) return fail("ENet did not initialise");
  ENetAddress address{};
  if (enet_address_set_host_ip(&address, options_.bindAddress.c_str()) != 0)
    return fail("bad bind address " + options_.bindAddress);
  address.port = options_.port;
  size_t peers = std::clamp<size_t>(options_.maxPeers, 1, ENET_PROTOCOL_MAXIMUM_PEER_ID);
  host_ = enet_host_create(&address, peers, wire::kChannels, 0, 0);
  if (!host_) return fail("cannot bind UDP " + options_.bindAddress + ":" + std::to_string(options_.port));
  host_->maximumPacketSize = std::max(kEnetPacketCap, options_.maxMessageBytes * 2);
  host_->maximumWaitingData = std::max(kWaitingDataCap, options_.maxMessageBytes * 4);
  // ENet counts the peers of an address (handshakes included) before it gives one a slot.
  if (options_.maxPeersPerAddress)
    host_->duplicatePeers = std::min<size_t>(options_.maxPeersPerAddress + kHandshakeRoom, ENET_PROTOCOL_MAXIMUM_PEER_ID);
  // Bursts (a thousand clients connecting or leaving at once) overflow ENet's 256 KiB buffers.
  enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, kSocketBuffer);
  enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, kSocketBuffer);
  // Not more: a 32 MiB receive buffer (tried) let a host that fell behind queue a second of
  // datagrams, which made clients resend what was only waiting, and lost more than it saved.
  ENetAddress bound{};
  port_ = enet_socket_get_address(host_->socket, &bound) == 0 ? bound.port : options_.port;
  {
    std::lock_guard lock(outMu_);
    if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  if (wakeFd_ < 0) return fail("no wake-up descriptor");

  {
    std::lock_guard lock(hub_->startMu_);
    if (hub_->running_++ == 0) hub_->attach(options_.tickSeconds);
  }
  staged_.assign(std::max<size_t>(hub_->lanes(), 1), {});
  stopping_ = false;
  running_ = true;
  thread_ = std::thread([this] { run(); });
  spdlog::info("{}: listening on UDP {}:{}", options_.service, options_.bindAddress, port_);
  return true;
}

void EnetServer::stop() {
  if (running_) {
    stopping_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    {
      std::lock_guard lock(hub_->startMu_);
      if (--hub_->running_ == 0) hub_->detach();
    }
    enet_host_destroy(host_);
    host_ = nullptr;
    running_ = false;
    spdlog::info("{}: stopped", options_.service);
  }
  // Workers of other hosts may still wake this one: the descriptor goes under the lock.
  std::lock_guard lock(outMu_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  wakeFd_ = -1;
  outbox_.clear();
  notices_.clear();
  tasks_.clear();
  woken_ = false;
}

void EnetServer::wake() {
  uint64_t one = 1;
  if (wakeFd_ >= 0) [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void EnetServer::wakeLocked() {
  if (woken_) return;
  woken_ = true;
  wake();
}

void EnetServer::post(std::function<void()> task) {
  std::lock_guard lock(outMu_);
  tasks_.push_back(std::move(task));
  wakeLocked();
}

// Sleeps until the socket has data, another thread queued something for this host, or `ms`.
void EnetServer::waitForWork(int ms) {
  pollfd fds[2] = {{int(host_->socket), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  if (::poll(fds, 2, ms) > 0 && (fds[1].revents & POLLIN)) {
    uint64_t n;
    [[maybe_unused]] auto r = ::read(wakeFd_, &n, sizeof n);
  }
}

// A busy host gathers what comes in for a short while before the next pass: every pass walks
// all of ENet's peer slots and sends one datagram per peer, so fewer, fuller passes carry more
// messages per system call. An idle host sleeps until something arrives.
void EnetServer::run() {
  const auto gather = std::chrono::microseconds(options_.batchMicros);
  while (!stopping_) {
    auto started = std::chrono::steady_clock::now();
    if (!pass(steadySeconds())) {
      waitForWork(kIdleWaitMs);
    } else if (auto spent = std::chrono::steady_clock::now() - started; spent < gather) {
      std::this_thread::sleep_for(gather - spent);
    }
  }
  closeAll();
}

// One round: take in what arrived, hand it to the core, send what the core has for this host's
// peers. False when there was nothing to do.
bool EnetServer::pass(double now) {
  const bool lanes = hub_->workers_ != nullptr;
  std::vector<Inbound> events;
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(outMu_);
    tasks.swap(tasks_);
  }
  ENetEvent ev;
  // One service reads at most 256 datagrams from the socket, and stops at the first that
  // connects or disconnects a peer; what it has dispatched is taken with check_events. The
  // socket is drained by servicing again until nothing more comes: a pass that served only once
  // took in no more than 256 datagrams however long it gathered, and fell behind under load
  // (the socket's buffer then overflows and ENet resends after hundreds of milliseconds).
  // The intake is bounded in count and time so that ticks, posted tasks and replies keep
  // coming under a flood or a connect storm; what is left waits for the next pass. The bound is
  // checked after an event is kept, never between taking one from ENet and keeping it.
  const auto intakeUntil = std::chrono::steady_clock::now() + kMaxIntake;
  const bool behind = lanes && hub_->workers_->backlog() >= EnetHub::kMaxWorkerBacklog;
  int r = behind ? 0 : enet_host_service(host_, &ev, 0);
  while (r > 0) {
    Inbound in;
    in.type = ev.type;
    in.peer = ev.peer;
    in.data = ev.data;
    in.at = now;
    if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
      // Decoded whatever the peer's state now: its connect may be an earlier event of this pass.
      in.size = ev.packet->dataLength;
      if (in.size > options_.maxMessageBytes)
        in.dropped = "oversized";
      else if (!(in.message = wire::decode(ev.packet->data, in.size)))
        in.dropped = "malformed";
      enet_packet_destroy(ev.packet);
    }
    events.push_back(std::move(in));
    if (events.size() >= kMaxEventsPerPass) break;
    if (events.size() % 64 == 0 && std::chrono::steady_clock::now() >= intakeUntil) break;
    r = enet_host_check_events(host_, &ev);
    if (r == 0) r = enet_host_service(host_, &ev, 0);
  }
  if (r < 0) spdlog::warn("{}: ENet service error", options_.service);

  // What the workers send comes back through the outbox, and goes out with the next pass's:
  // sending it at once (or while taking in) would break up the one datagram per peer per pass.
  if (lanes) {
    tHost = this;
    takeNotices();
    for (auto& t : tasks) t();
    for (auto& in : events) handle(in);
    closeUnauthenticated(now);
    flushStaged();
    gauges(now);
    tHost = nullptr;
  } else {
    // Without lanes the whole pass's core calls run here under the hub's lock.
    std::lock_guard lock(hub_->mu_);
    tHost = this;
    takeNotices();
    for (auto& t : tasks) t();
    for (auto& in : events) handle(in);
    closeUnauthenticated(now);
    gauges(now);
    if (now >= hub_->nextTick_) {
      hub_->core_.tick(now);
      hub_->nextTick_ = now + options_.tickSeconds;
    }
    tHost = nullptr;
  }
  bool queued = false;
  bool anyOut = sendOutbox(queued);
  if (metrics_ && (messagesIn_ || messagesOut_)) {
    metrics_->add("parvani_messages_in_total", labels_, double(messagesIn_));
    metrics_->add("parvani_messages_out_total", labels_, double(messagesOut_));
    messagesIn_ = messagesOut_ = 0;
  }
  if (queued) enet_host_flush(host_);  // otherwise the next service sends what ENet itself has
  return !events.empty() || anyOut || !tasks.empty() || behind;
}

void EnetServer::handle(Inbound& in) {
  switch (in.type) {
    case ENET_EVENT_TYPE_CONNECT: handleConnect(in.peer, in.data); break;
    case ENET_EVENT_TYPE_RECEIVE: handleReceive(in.peer, in); break;
    case ENET_EVENT_TYPE_DISCONNECT: handleDisconnect(in.peer, in.data); break;
    case ENET_EVENT_TYPE_NONE: break;
  }
}

void EnetServer::gauges(double now) {
  if (now < nextGauge_) return;
  if (sampler_) sampler_();
  setPeerGauge();
  nextGauge_ = now + options_.gaugeSeconds;
}

// Puts what is queued for this host's peers on ENet's queues (`queued` set when anything went
// there); true when the outbox held anything.
bool EnetServer::sendOutbox(bool& queued) {
  std::vector<EnetHub::Outgoing> out;
  {
    std::lock_guard lock(outMu_);
    out.swap(outbox_);
    woken_ = false;
  }
  queued |= sendQueued(out);
  return !out.empty();
}

void EnetServer::takeNotices() {
  std::vector<Notice> notices;
  {
    std::lock_guard lock(outMu_);
    notices.swap(notices_);
  }
  for (auto& n : notices) handleNotice(n);
}

void EnetServer::flushStaged() {
  for (size_t lane = 0; lane < staged_.size(); ++lane)
    if (!staged_[lane].empty()) hub_->workers_->give(lane, staged_[lane]);
}

// Host thread, cores on lanes. A message that may move the connection holds back what follows
// it until the core says where the connection went.
void EnetServer::route(ConnId id, Route& r, EnetHub::Input in) {
  if (r.holding) {
    r.held.push_back(std::move(in));
    return;
  }
  bool last = in.kind == EnetHub::Input::Kind::Disconnect;
  if (in.kind == EnetHub::Input::Kind::Message && hub_->core_.mayMove(in.message)) r.holding = true;
  staged_[r.lane].push_back(std::move(in));
  if (last) routes_.erase(id);  // `r` is gone with it
}

// The connection's last input: its disconnect, behind whatever it sent before.
void EnetServer::endRoute(ConnId id) {
  auto it = routes_.find(id);
  if (it == routes_.end() || it->second.ended) return;
  it->second.ended = true;
  route(id, it->second, {EnetHub::Input::Kind::Disconnect, id, {}});
}

void EnetServer::handleNotice(const Notice& n) {
  if (n.authenticated) return markAuthenticated(n.id);
  if (n.closed) return endRoute(n.id);
  auto it = routes_.find(n.id);
  if (it == routes_.end()) return;
  Route& r = it->second;
  r.lane = n.lane % staged_.size();
  r.holding = false;
  while (!r.holding && !r.held.empty()) {
    EnetHub::Input in = std::move(r.held.front());
    r.held.pop_front();
    bool last = in.kind == EnetHub::Input::Kind::Disconnect;
    route(n.id, r, std::move(in));
    if (last) return;  // the route may be gone
  }
}

void EnetServer::handleConnect(ENetPeer* peer, uint32_t data) {
  if (data != options_.protocolVersion) {
    spdlog::warn("{}: refused {}: protocol version {} (this host speaks {})", options_.service,
                 addressText(peer->address), data, options_.protocolVersion);
    if (metrics_) metrics_->add("parvani_disconnects_total", labels_ + ",cause=\"version mismatch\"");
    peer->data = nullptr;
    enet_peer_disconnect(peer, wire::kVersionMismatch);
    return;
  }
  // An address that keeps connecting (each dropped anonymous connection coming back at once)
  // is turned away before it takes anything: that bounds how fast it can churn the slots.
  if (connects_.take(hostText(peer->address), steadySeconds()) > 0) {
    double t = steadySeconds();
    if (t >= nextRefusalLog_) {
      spdlog::warn("{}: refused {}: it connects too often", options_.service, addressText(peer->address));
      nextRefusalLog_ = t + 1;
    }
    if (metrics_) metrics_->add("parvani_refused_connections_total", labels_ + ",reason=\"connect rate\"");
    peer->data = nullptr;
    enet_peer_disconnect_now(peer, wire::kRefused);
    return;
  }
  ConnId id = ++hub_->nextSeq_ * EnetHub::kMaxHosts + index_;
  if (!hub_->admit(id, peer->address.host, hostText(peer->address), options_.maxPeersPerAddress)) {
    // Logged once per address and second at most: a flood of refusals must not flood the log.
    double t = steadySeconds();
    if (t >= nextRefusalLog_) {
      spdlog::warn("{}: refused {}: more than {} connections from that address", options_.service,
                   addressText(peer->address), options_.maxPeersPerAddress);
      nextRefusalLog_ = t + 1;
    }
    if (metrics_) metrics_->add("parvani_refused_connections_total", labels_ + ",reason=\"per address\"");
    peer->data = nullptr;
    enet_peer_disconnect(peer, wire::kRefused);
    return;
  }
  double t = steadySeconds();
  auto* p = new Peer{id, true, double(options_.maxMessagesPerSecond), t, 0};
  p->address = peer->address.host;
  p->counted = true;
  if (options_.authTimeoutMs) p->authDeadline = t + options_.authTimeoutMs / 1000.0;
  peer->data = p;
  byId_[id] = peer;
  {
    std::lock_guard lock(outMu_);
    open_.insert(id);
  }
  ++peers_;
  if (options_.authTimeoutMs) {
    ++slotsTaken_;
    makeRoom(t, 1);
    anonymous_.emplace_back(t, id);
  }
  enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, std::max<uint32_t>(options_.peerTimeoutMs / 2, 1),
                    std::max<uint32_t>(options_.peerTimeoutMs, 1));
  // The login line names the address; connections that never log in would flood the log.
  spdlog::debug("{}: conn {} connected from {}", options_.service, id, addressText(peer->address));
  if (metrics_) {
    metrics_->add("parvani_connections_total", labels_);
    setPeerGauge();
  }
  if (!hub_->workers_) return hub_->core_.onConnect(id);
  // Spread over the lanes; the core moves a connection to its room's.
  Route& r = routes_[id];
  r.lane = hub_->nextLane_++ % staged_.size();
  route(id, r, {EnetHub::Input::Kind::Connect, id, {}});
}

void EnetServer::handleReceive(ENetPeer* peer, Inbound& in) {
  auto* p = static_cast<Peer*>(peer->data);
  if (!p || !p->open) return;
  // Closed by the core since the packet came in: the core no longer hears of it.
  Route* r = nullptr;
  if (hub_->workers_) {
    auto it = routes_.find(p->id);
    if (it == routes_.end() || it->second.ended) return;
    r = &it->second;
  } else {
    std::lock_guard lock(outMu_);
    if (!open_.count(p->id)) return;
  }
  if (!withinBudget(*p, in.at)) return;
  if (in.dropped) {
    spdlog::warn("{}: conn {} dropped a {} packet ({} bytes)", options_.service, p->id, in.dropped, in.size);
    if (metrics_) metrics_->add("parvani_dropped_packets_total", labels_ + ",reason=\"" + in.dropped + "\"");
    return;
  }
  if (!in.message) return;
  ++messagesIn_;
  EnetHub::Input input{EnetHub::Input::Kind::Message, p->id, std::move(*in.message)};
  if (!r) return hub_->deliver(input);
  route(p->id, *r, std::move(input));
}

// A flood from one connection must not take the host thread from everyone else's rooms.
bool EnetServer::withinBudget(Peer& p, double now) {
  double rate = double(options_.maxMessagesPerSecond);
  if (rate <= 0) return true;
  p.budget = std::min(rate, p.budget + (now - p.refilled) * rate);
  p.refilled = now;
  if (p.budget >= rate) p.overBudget = 0;
  if (p.budget >= 1) {
    p.budget -= 1;
    return true;
  }
  if (p.overBudget++ == 0)
    spdlog::warn("{}: conn {} from {} sends more than {} messages a second; dropping them", options_.service, p.id,
                 hub_->addressOf(p.id), options_.maxMessagesPerSecond);
  if (metrics_) metrics_->add("parvani_dropped_packets_total", labels_ + ",reason=\"rate\"");
  if (p.overBudget > options_.maxMessagesPerSecond) hub_->closeFromCore(p.id, "too many messages");
  return false;
}

void EnetServer::handleDisconnect(ENetPeer* peer, uint32_t data, bool logged) {
  auto* p = static_cast<Peer*>(peer->data);
  peer->data = nullptr;
  if (!p) return;
  byId_.erase(p->id);
  bool wasOpen = p->open;
  ConnId id = p->id;
  forget(p);
  delete p;
  if (!wasOpen) return;  // this host already took it off its count
  --peers_;
  {
    std::lock_guard lock(outMu_);
    if (!open_.erase(id)) return;  // the core closed it and knows (or will, through its lane)
  }
  if (logged) spdlog::info("{}: conn {} disconnected ({})", options_.service, id, disconnectCause(data));
  if (metrics_) {
    metrics_->add("parvani_disconnects_total", labels_ + ",cause=\"" + disconnectCause(data) + "\"");
    setPeerGauge();
  }
  if (hub_->workers_) return endRoute(id);
  if (hub_->watch_) hub_->watch_->closed(id);
  hub_->core_.onDisconnect(id);
}

// On this host's thread, outside any lock. Consecutive entries of one message share one ENet
// packet (ENet counts its references).
bool EnetServer::sendQueued(std::vector<EnetHub::Outgoing>& out) {
  ENetPacket* packet = nullptr;
  const std::vector<uint8_t>* packed = nullptr;
  bool any = false;
  auto release = [&] {
    if (packet && packet->referenceCount == 0) enet_packet_destroy(packet);
    packet = nullptr;
    packed = nullptr;
  };
  for (auto& o : out) {
    if (o.close) {
      closePeer(o.id, o.closeReason);
      any = true;
      continue;
    }
    auto it = byId_.find(o.id);
    if (it == byId_.end()) continue;
    ENetPeer* peer = it->second;
    auto* p = static_cast<Peer*>(peer->data);
    // A peer already disconnecting (its disconnect event not yet handled) takes nothing more.
    if (!p || !p->open || peer->state != ENET_PEER_STATE_CONNECTED) continue;
    if (o.bytes.get() != packed) {
      release();
      packet = enet_packet_create(o.bytes->data(), o.bytes->size(), ENET_PACKET_FLAG_RELIABLE);
      packed = o.bytes.get();
    }
    if (!packet || enet_peer_send(peer, 0, packet) != 0) {
      spdlog::warn("{}: conn {} could not be sent a message of {} bytes", options_.service, o.id, o.bytes->size());
      continue;
    }
    ++messagesOut_;
    any = true;
  }
  release();
  return any;
}

void EnetServer::closePeer(ConnId id, const std::string& reason) {
  auto it = byId_.find(id);
  if (it == byId_.end()) return;
  ENetPeer* peer = it->second;
  auto* p = static_cast<Peer*>(peer->data);
  if (!p || !p->open) return;
  p->open = false;
  --peers_;
  auto notice = wire::encodeCloseNotice(reason);
  if (ENetPacket* packet = enet_packet_create(notice.data(), notice.size(), ENET_PACKET_FLAG_RELIABLE))
    if (enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
  enet_peer_disconnect_later(peer, wire::kServerClosed);
  if (p->authDeadline > 0)  // never authenticated: one line each would let a flood fill the log
    spdlog::debug("{}: conn {} closed by the service: {}", options_.service, id, LogText(reason, 200));
  else
    spdlog::info("{}: conn {} closed by the service: {}", options_.service, id, LogText(reason, 200));
  if (metrics_) {
    metrics_->add("parvani_disconnects_total", labels_ + ",cause=\"closed by service\"");
    setPeerGauge();
  }
}

void EnetServer::closeAll() {
  std::vector<std::pair<ConnId, ENetPeer*>> open;
  for (auto& [id, peer] : byId_) {
    auto* p = static_cast<Peer*>(peer->data);
    if (p && p->open) {
      p->open = false;
      open.emplace_back(id, peer);
    }
  }
  std::sort(open.begin(), open.end());
  auto tellCore = [&](ConnId id) {
    {
      std::lock_guard lock(outMu_);
      if (!open_.erase(id)) return;
    }
    if (hub_->workers_) return endRoute(id);
    if (hub_->watch_) hub_->watch_->closed(id);
    hub_->core_.onDisconnect(id);
  };
  tHost = this;
  if (!hub_->workers_) {
    std::lock_guard lock(hub_->mu_);
    for (auto& [id, peer] : open) {
      enet_peer_disconnect(peer, wire::kServiceStopped);
      tellCore(id);
    }
  } else {
    for (auto& [id, peer] : open) {
      enet_peer_disconnect(peer, wire::kServiceStopped);
      tellCore(id);
    }
    // Connections whose join is on its way are held until the core says where they went.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopFlushMs);
    for (;;) {
      takeNotices();
      flushStaged();
      if (routes_.empty() || std::chrono::steady_clock::now() >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!routes_.empty()) spdlog::warn("{}: {} connections still joining at stop", options_.service, routes_.size());
    routes_.clear();
  }
  tHost = nullptr;
  {
    std::lock_guard lock(outMu_);
    outbox_.clear();  // nobody is left here to take it
  }
  peers_ = 0;
  setPeerGauge();
  // Give the disconnects a moment to reach the clients; ENet retries them until acknowledged.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopFlushMs);
  ENetEvent ev;
  while (!byId_.empty() && std::chrono::steady_clock::now() < until) {
    int r = enet_host_service(host_, &ev, 10);
    if (r > 0) {
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
      if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
        std::unique_lock<std::mutex> lock;
        if (!hub_->workers_) lock = std::unique_lock(hub_->mu_);
        handleDisconnect(ev.peer, ev.data);
      }
      if (ev.type == ENET_EVENT_TYPE_CONNECT) enet_peer_disconnect_now(ev.peer, wire::kServiceStopped);
    }
  }
  for (auto& [id, peer] : byId_) {
    forget(static_cast<Peer*>(peer->data));
    delete static_cast<Peer*>(peer->data);
    peer->data = nullptr;
    enet_peer_reset(peer);
  }
  byId_.clear();
  if (!open.empty()) spdlog::info("{}: closed {} connections", options_.service, open.size());
}

void EnetServer::forget(Peer* p) {
  if (!p || !p->counted) return;
  p->counted = false;
  hub_->release(p->id, p->address);
}

void EnetServer::markAuthenticated(ConnId id) {
  auto it = byId_.find(id);
  if (it == byId_.end()) return;
  if (auto* p = static_cast<Peer*>(it->second->data)) p->authDeadline = 0;
}

// Whether `id` is a connection still open and anonymous.
bool EnetServer::anonymous(ConnId id) const {
  auto it = byId_.find(id);
  if (it == byId_.end()) return false;
  auto* p = static_cast<Peer*>(it->second->data);
  return p && p->open && p->authDeadline > 0;
}

// A host nearly full closes its oldest anonymous connections (at most `atMost`) until its share
// of free slots is back.
void EnetServer::makeRoom(double now, size_t atMost) {
  size_t slots = host_->peerCount;
  size_t free = std::max(kMinFreeSlots, slots / kFreeSlotShare);
  for (size_t closed = 0; closed < atMost && slotsTaken_ + free >= slots + closed && !anonymous_.empty();) {
    auto [since, id] = anonymous_.front();
    if (!anonymous(id)) {
      anonymous_.pop_front();
      continue;
    }
    if (now - since < kMinAnonymousAge) return;
    anonymous_.pop_front();
    ++closed;
    if (metrics_) metrics_->add("parvani_refused_connections_total", labels_ + ",reason=\"host full\"");
    double t = steadySeconds();
    if (t >= nextFullLog_) {
      spdlog::warn("{}: {} of {} peer slots taken: closing the oldest connections that have not authenticated",
                   options_.service, slotsTaken_, slots);
      nextFullLog_ = t + 1;
    }
    // At once, not after a disconnect handshake: the slot must be free for the next newcomer.
    ENetPeer* peer = byId_.at(id);
    void* p = peer->data;
    enet_peer_disconnect_now(peer, wire::kRefused);
    peer->data = p;
    handleDisconnect(peer, wire::kRefused, false);  // the warning above, once a second, stands for them
  }
}

// A connection that never authenticates holds a peer slot and the core's state for nothing.
void EnetServer::closeUnauthenticated(double now) {
  if (!options_.authTimeoutMs || now < nextAuthSweep_) return;
  nextAuthSweep_ = now + kAuthSweepSeconds;
  // Those past their time are closed below or authenticated: the queue keeps the rest.
  double timeout = options_.authTimeoutMs / 1000.0;
  while (!anonymous_.empty() && (anonymous_.front().first + timeout <= now || !anonymous(anonymous_.front().second)))
    anonymous_.pop_front();
  // Handshakes and disconnects under way take slots too: ENet's own count of them.
  slotsTaken_ = 0;
  for (ENetPeer* peer = host_->peers; peer < &host_->peers[host_->peerCount]; ++peer)
    slotsTaken_ += peer->state != ENET_PEER_STATE_DISCONNECTED;
  makeRoom(now, SIZE_MAX);  // also when a burst filled the host before its connections were old enough
  std::vector<ConnId> late;
  for (auto& [id, peer] : byId_) {
    auto* p = static_cast<Peer*>(peer->data);
    if (p && p->open && p->authDeadline > 0 && now >= p->authDeadline) late.push_back(id);
  }
  for (ConnId id : late) {
    if (metrics_) metrics_->add("parvani_refused_connections_total", labels_ + ",reason=\"authentication timeout\"");
    hub_->closeFromCore(id, "authentication timed out");
  }
}

// The hosts of one hub share the service's label: the gauge is their sum.
void EnetServer::setPeerGauge() {
  if (!metrics_) return;
  size_t all = 0;
  for (auto* h : hub_->hosts()) all += h->peers();
  metrics_->set("parvani_connected_peers", labels_, double(all));
}

}  // namespace srv
