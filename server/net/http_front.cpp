#include "server/net/http_front.h"

#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "server/common/processors.h"
#include "server/common/text.h"
#include "server/common/token.h"
#include "server/net/request_body.h"

namespace srv {

namespace {
constexpr size_t kMaxOpLabels = 64;  // distinct op names per route with a metrics label of their own
constexpr int kKeepAliveSeconds = 2;
// Requests on one connection before the server closes it, so that a busy client cannot keep a
// handler thread from the connections queued behind it for long.
constexpr size_t kKeepAliveMaxRequests = 100;
constexpr int kListenBacklog = 1024;
// A handler keeps a connection this long after a reply for its next request (clients send the
// requests of one step back to back), then hands it back to wait without a thread.
constexpr std::chrono::milliseconds kHandBack{50};
constexpr std::chrono::milliseconds kExpiryEvery{100};
// What a chunked body may add to its bytes in framing before the gatherer hands it on (the
// handler's parser then decides).
constexpr size_t kFramingSlack = 64 * 1024;

// Invalid UTF-8 in a reply becomes U+FFFD instead of an exception.
HttpReply jsonReply(int status, const json& body) {
  return {status, "application/json", body.dump(-1, ' ', false, json::error_handler_t::replace)};
}

// 413 and 431 share a code; refuseUnrouted() tells them apart by the message.
const char* codeForStatus(int status) {
  switch (status) {
    case 400: return "BadRequest";
    case 404: return "NotFound";
    case 405: return "MethodNotAllowed";
    case 413: return "TooLarge";
    case 431: return "TooLarge";
    case 500: return "InternalError";
    default: return "HttpError";
  }
}

// Empty when the reply has no error object or its code is not a string, so a core's odd reply
// cannot throw here.
std::string errorCode(const json& reply) {
  if (auto e = reply.find("error"); e != reply.end() && e->is_object())
    if (auto c = e->find("code"); c != e->end() && c->is_string()) return c->get<std::string>();
  return {};
}

// Checks the half-open range [from, to); an empty range is no name.
bool isName(const std::string& s, size_t from, size_t to, size_t maxLength) {
  if (to <= from || to - from > maxLength) return false;
  return std::all_of(s.begin() + long(from), s.begin() + long(to),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// "/<route>/<op>" with names of letters, digits and '_' (at most 32 and 64 of them).
bool splitServicePath(const std::string& path, std::string& name, std::string& op) {
  // The shortest path that can match is "/a/b", four characters.
  if (path.size() < 4 || path[0] != '/') return false;
  size_t slash = path.find('/', 1);
  // For "/auth/login" the second slash is at 5, so the name is characters 1 to 4 and the op starts
  // at 6. A third slash fails the op's check, as '/' is not a name character.
  if (slash == std::string::npos || !isName(path, 1, slash, 32) || !isName(path, slash + 1, path.size(), 64)) return false;
  name = path.substr(1, slash - 1);
  op = path.substr(slash + 1);
  return true;
}

// The client's address without the port; an IPv4 address mapped into IPv6 as plain IPv4, so
// that one client counts as one whichever way the socket took it.
std::string addressText(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
  } else if (a.ss_family == AF_INET6) {
    auto& in6 = reinterpret_cast<const sockaddr_in6&>(a).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&in6)) ::inet_ntop(AF_INET, &in6.s6_addr[12], text, sizeof text);
    else ::inet_ntop(AF_INET6, &in6, text, sizeof text);
  }
  return text;
}

// A prefix test, because a media type is case-insensitive and may be followed by parameters such
// as a boundary.
bool startsWithNoCase(const std::string& s, const char* prefix) {
  size_t n = std::strlen(prefix);
  return s.size() >= n && strncasecmp(s.data(), prefix, n) == 0;
}
}  // namespace

// One processor gives 32, raised to 64; 4 give 128; 40 give 1280, cut to 1024.
size_t DefaultHttpThreads() { return std::clamp<size_t>(32 * UsableProcessors(), 64, 1024); }

HttpFront::HttpFront(HttpFrontOptions options, Metrics* metrics) : options_(std::move(options)), metrics_(metrics) {}

// The workers hold `this`, and destroying a joinable std::thread ends the process, so they are
// joined first.
HttpFront::~HttpFront() { stop(); }

// Keeps only a pointer to the core, which must outlive the handler threads. Adding a route name
// again replaces the earlier entry.
void HttpFront::addCore(const std::string& route, RequestCore& core, bool threadSafe) {
  auto r = std::make_unique<Route>();
  r->core = &core;
  if (!threadSafe) r->lock = std::make_unique<std::mutex>();
  routes_[route] = std::move(r);
}

// Op names come from clients: only ops that once succeeded get their own label, and only so many.
void HttpFront::addGet(const std::string& path, const std::string& route, const std::string& op, const std::string& tail) {
  gets_[path] = {route, op, tail};
}

// Below a GET whose path ends in a name (a room's: a private room's code), the log has a tag
// in the name's place.
std::string HttpFront::logPath(const std::string& path) const {
  for (auto& [prefix, get] : gets_)
    if (!get.tail.empty() && path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path[prefix.size()] == '/')
      return LogText(prefix) + "/" + LogTag(path.substr(prefix.size() + 1));
  return LogText(path);
}

std::optional<HttpReply> HttpFront::serveGetOp(const HttpRequest& req) {
  const GetOp* get = nullptr;
  json body = json::object();
  if (auto it = gets_.find(req.path); it != gets_.end() && it->second.tail.empty()) {
    get = &it->second;
  } else if (size_t slash = req.path.rfind('/'); slash != std::string::npos && slash > 0) {
    auto it2 = gets_.find(req.path.substr(0, slash));
    std::string name = req.path.substr(slash + 1);
    bool plain = !name.empty() && name.size() <= 200 &&
                 std::all_of(name.begin(), name.end(), [](char c) { return c > 0x20 && c < 0x7f; });
    if (it2 == gets_.end() || it2->second.tail.empty() || !plain) return std::nullopt;
    get = &it2->second;
    body[get->tail] = name;
  }
  if (!get) return std::nullopt;
  auto route = routes_.find(get->route);
  if (route == routes_.end()) return std::nullopt;
  auto start = std::chrono::steady_clock::now();
  bool threw = false;
  json reply = callCore(*route->second, get->route, get->op, body, req, threw);
  bool ok = reply.is_object() && reply.value("ok", false);
  std::string code = !ok && reply.contains("error") && reply.at("error").is_object() ? reply.at("error").value("code", "") : "";
  countRequest(routeLabel(*route->second, get->route, get->op), get->route, !ok || threw, start);
  int status = threw ? 500 : ok ? 200 : code == "NotFound" ? 404 : code == "NotAuthenticated" || code == "SessionExpired" ? 401 : 400;
  return jsonReply(status, reply);
}

// Op names come from clients: only ops that once succeeded get their own label, and only so many.
std::string HttpFront::routeLabel(Route& route, const std::string& name, const std::string& op) {
  std::lock_guard lock(route.opsMu);
  if (route.seenOps.count(op)) return "/" + name + "/" + op;
  return "/" + name + "/other";
}

bool HttpFront::start(std::string* error) {
  if (running_) return true;
  limits_.maxBodyBytes = options_.maxBodyBytes;
  limits_.idle = std::chrono::seconds(kKeepAliveSeconds);
  limits_.request = options_.readTimeoutMs > 0 ? std::chrono::milliseconds(options_.readTimeoutMs)
                                               : std::chrono::milliseconds(1000 * std::max(1, options_.readTimeoutSeconds));
  limits_.head = std::chrono::milliseconds(std::max(100, options_.headTimeoutMs));
  limits_.maxRequests = kKeepAliveMaxRequests;
  limits_.handBack = kHandBack;
  if (!bindAndListen(error)) return false;
  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  for (int fd : {listenFd_, wakeFd_}) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = fd;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &e);
  }
  stopping_ = false;
  size_t threads = handlerThreads();
  gatherer_ = std::thread([this] { gatherLoop(); });
  for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { handlerLoop(); });
  running_ = true;
  spdlog::info("http: listening on TCP {}:{} ({} handler threads)", options_.bindAddress, port_, threads);
  return true;
}

// Only SO_REUSEADDR: a second server must not share the port.
bool HttpFront::bindAndListen(std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(options_.port);
  if (::getaddrinfo(options_.bindAddress.c_str(), service.c_str(), &hints, &found) == 0) {
    for (addrinfo* a = found; a && listenFd_ < 0; a = a->ai_next) {
      int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
      if (fd < 0) continue;
      int yes = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, kListenBacklog) == 0)
        listenFd_ = fd;
      else
        ::close(fd);
    }
    ::freeaddrinfo(found);
  }
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  if (listenFd_ >= 0 && ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &len) == 0)
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                              : reinterpret_cast<sockaddr_in&>(bound).sin_port);
  if (listenFd_ < 0 || port_ == 0) {
    std::string why = "cannot bind TCP " + options_.bindAddress + ":" + std::to_string(options_.port);
    spdlog::error("http: cannot start: {}", why);
    if (error) *error = why;
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  return true;
}

void HttpFront::gatherLoop() {
  epoll_event events[256];
  auto nextExpiry = std::chrono::steady_clock::now();
  while (!stopping_) {
    int n = ::epoll_wait(epollFd_, events, 256, int(kExpiryEvery.count()));
    for (int i = 0; i < n && !stopping_; ++i) {
      int fd = events[i].data.fd;
      if (fd == listenFd_) {
        acceptAll();
      } else if (fd == wakeFd_) {
        uint64_t count;
        [[maybe_unused]] auto r = ::read(wakeFd_, &count, sizeof count);
      } else {
        readWaiting(fd);
      }
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= nextExpiry) {
      expireWaiting(now);
      nextExpiry = now + kExpiryEvery;
    }
  }
}

void HttpFront::acceptAll() {
  for (int taken = 0; taken < 1024 && !stopping_; ++taken) {
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof peer;
    int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        // Out of descriptors: the connection that waited longest for its request makes room.
        std::lock_guard lock(waitMu_);
        if (oldest_.empty()) return;
        spdlog::warn("http: out of file descriptors: closed the connection waiting longest");
        closeLongestWaiting();
        continue;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK) spdlog::warn("http: accept failed: {}", std::strerror(errno));
      return;
    }
    Waiting w;
    w.fd = fd;
    w.address = addressText(peer);
    w.proxy = options_.trustedProxies.trusts(w.address);
    if (!admit(fd, w.address, w.proxy)) {
      ::close(fd);
      continue;
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // A handler's receive waits at most this long for the next request before it hands back.
    timeval linger{0, int(std::chrono::microseconds(kHandBack).count())};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &linger, sizeof linger);
    gather(std::move(w));
  }
}

void HttpFront::gather(Waiting w) {
  auto now = std::chrono::steady_clock::now();
  w.since = w.firstByte = now;
  w.deadline = now + (w.state.pending.empty() ? limits_.idle : limits_.head);
  w.state.handedBack = false;
  w.scan = std::make_unique<RequestScan>(limits_.maxHeadBytes, limits_.maxBodyBytes);
  std::lock_guard lock(waitMu_);
  if (stopping_) return finish(w);
  // Waiting connections, and the bytes they hold, are bounded: the one that waited longest makes room.
  if (waiting_.size() >= options_.maxWaiting) closeLongestWaiting();
  int fd = w.fd;
  gathered_ += w.state.pending.size();
  oldest_.emplace(w.since, fd);
  waiting_.emplace(fd, std::move(w));
  epoll_event e{};
  e.events = EPOLLIN | EPOLLRDHUP;
  e.data.fd = fd;
  ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &e);
}

std::optional<HttpFront::Waiting> HttpFront::takeWaiting(int fd) {
  auto it = waiting_.find(fd);
  if (it == waiting_.end()) return std::nullopt;
  ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
  oldest_.erase({it->second.since, fd});
  gathered_ -= it->second.state.pending.size();
  Waiting w = std::move(it->second);
  waiting_.erase(it);
  return w;
}

void HttpFront::closeWaiting(int fd) {
  if (auto w = takeWaiting(fd)) finish(*w);
}

void HttpFront::closeLongestWaiting() {
  if (oldest_.empty()) return;
  if (metrics_) metrics_->add("parvani_refused_connections_total", "service=\"http\",reason=\"waiting longest\"");
  closeWaiting(oldest_.begin()->second);
}

// What arrived on a waiting connection; once its request is whole, head and body (or can never
// be), it goes to a handler thread. So a body that trickles in holds no handler either.
void HttpFront::readWaiting(int fd) {
  std::unique_lock lock(waitMu_);
  auto it = waiting_.find(fd);
  if (it == waiting_.end()) return;
  Waiting& waiting = it->second;
  std::string& bytes = waiting.state.pending;
  const bool first = bytes.empty(), headBefore = waiting.scan->headWhole();
  char buf[8192];
  ScanResult scan = ScanResult::Incomplete;
  // A waiting connection keeps at most a head's bytes and one more (the handler then refuses
  // it), and after a whole head at most a body's (and its framing).
  for (;;) {
    const size_t cap = waiting.scan->headWhole() ? limits_.maxHeadBytes + limits_.maxBodyBytes + kFramingSlack
                                                 : limits_.maxHeadBytes + 1;
    if (bytes.size() >= cap) {
      scan = ScanResult::Refused;
      break;
    }
    ssize_t n = ::recv(fd, buf, std::min(sizeof buf, cap - bytes.size()), MSG_DONTWAIT);
    if (n > 0) {
      bytes.append(buf, size_t(n));
      gathered_ += size_t(n);
      if ((scan = waiting.scan->feed(bytes)) != ScanResult::Incomplete) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return closeWaiting(fd);  // closed or failed
  }
  if (bytes.empty()) return;
  auto now = std::chrono::steady_clock::now();
  if (first) {
    waiting.firstByte = now;
    waiting.deadline = now + limits_.head;
  }
  if (scan == ScanResult::Incomplete) {
    // The body may take what is left of the whole request's time; one that asked for it first
    // gets "100 Continue".
    if (waiting.scan->headWhole() && !headBefore) waiting.deadline = waiting.firstByte + limits_.request;
    if (!AnswerContinue(fd, *waiting.scan, waiting.state.continueSent)) closeWaiting(fd);
    // All that waits holds a bounded number of bytes: past it the connection that waited longest goes.
    while (gathered_ > options_.maxGatheredBytes && !oldest_.empty()) closeLongestWaiting();
    return;
  }
  Waiting w = std::move(*takeWaiting(fd));
  lock.unlock();
  {
    std::lock_guard ready(readyMu_);
    ready_.push_back(std::move(w));
  }
  readyCv_.notify_one();
}

// Connections idle past the keep-alive time, or whose head did not come whole in its time.
void HttpFront::expireWaiting(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(waitMu_);
  std::vector<int> late;
  for (auto& [fd, w] : waiting_)
    if (now >= w.deadline) late.push_back(fd);
  for (int fd : late) closeWaiting(fd);
}

void HttpFront::handlerLoop() {
  for (;;) {
    Waiting w;
    {
      std::unique_lock lock(readyMu_);
      readyCv_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
      if (ready_.empty()) return;  // stopping
      w = std::move(ready_.front());
      ready_.pop_front();
    }
    serveReady(std::move(w));
  }
}

void HttpFront::serveReady(Waiting w) {
  {
    std::lock_guard lock(openMu_);
    if (stopping_) return finish(w);
    open_.insert(w.fd);
  }
  const bool proxy = w.proxy;
  w.state = ServeHttpConnection(w.fd, limits_, [this, proxy](HttpRequest& req) {
    if (proxy) req.address = options_.trustedProxies.clientOf(req.address, req.forwardedFor);
    return serve(req);
  }, w.address, std::move(w.state));
  {
    std::lock_guard lock(openMu_);
    open_.erase(w.fd);
  }
  if (w.state.handedBack) return gather(std::move(w));
  finish(w);
}

// The address's count first: a client that saw the close may connect again at once.
void HttpFront::finish(const Waiting& w) {
  if (!w.proxy) release(w.address);
  ::close(w.fd);
}

bool HttpFront::admit(int fd, const std::string& address, bool proxy) {
  {
    std::lock_guard lock(openMu_);
    if (stopping_) return false;  // the loop ends with it
    if (proxy) return true;
    size_t& n = perAddress_[address];
    if (!options_.maxConnectionsPerAddress || n < options_.maxConnectionsPerAddress) {
      ++n;
      return true;
    }
    double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (now >= nextRefusalLog_) {
      spdlog::warn("http: refused a connection from {}: it holds {} already", address, n);
      nextRefusalLog_ = now + 1;
    }
  }
  if (metrics_) metrics_->add("parvani_refused_connections_total", "service=\"http\",reason=\"per address\"");
  // One try to send, never a wait: the refusal must cost this thread next to nothing.
  static const std::string kReply = [] {
    std::string body = errorBody("TooManyConnections", "too many connections from this address").dump();
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nRetry-After: 1\r\n"
           "Connection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }();
  [[maybe_unused]] auto sent = ::send(fd, kReply.data(), kReply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  return false;
}

void HttpFront::release(const std::string& address) {
  std::lock_guard lock(openMu_);
  auto it = perAddress_.find(address);
  if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
}

void HttpFront::stop() {
  if (workers_.empty()) return;
  {
    std::lock_guard lock(openMu_);
    stopping_ = true;
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);  // wakes a handler waiting for its client
  }
  uint64_t one = 1;
  [[maybe_unused]] auto w = ::write(wakeFd_, &one, sizeof one);
  gatherer_.join();
  {
    std::lock_guard lock(readyMu_);  // the handlers see stopping_ once they look again
  }
  readyCv_.notify_all();
  for (auto& t : workers_) t.join();
  workers_.clear();
  // What never reached a handler, and what the handlers gave back while they stopped.
  for (auto& r : ready_) finish(r);
  ready_.clear();
  {
    std::lock_guard lock(waitMu_);
    while (!waiting_.empty()) closeWaiting(waiting_.begin()->first);
  }
  ::close(epollFd_);
  ::close(wakeFd_);
  ::close(listenFd_);
  epollFd_ = wakeFd_ = listenFd_ = -1;
  running_ = false;
  spdlog::info("http: stopped");
}

HttpReply HttpFront::serve(const HttpRequest& req) {
  try {
    if (req.refusal) return refuseUnrouted(req, req.refusal);
    std::string name, op;
    if (req.method == "POST" && splitServicePath(req.path, name, op)) return servePost(req, name, op);
    if (req.method == "GET" || req.method == "HEAD")
      if (auto reply = serveGet(req)) return std::move(*reply);
    return refuseUnrouted(req, 404);
  } catch (const std::exception& e) {
    // Whatever escapes a handler still gets a proper error body.
    spdlog::error("http: {} {} threw: {}", LogText(req.method, 16), logPath(req.path), LogText(e.what(), 200));
    return jsonReply(500, errorBody("InternalError", "internal error"));
  }
}

// Refusals of requests no route took (unknown path, a body over the limit, not HTTP).
HttpReply HttpFront::refuseUnrouted(const HttpRequest& req, int status) {
  spdlog::warn("http: {} {} from {} -> {}", LogText(req.method.empty() ? "-" : req.method, 16), logPath(req.path),
               req.address, status);
  if (metrics_) {
    auto l = Metrics::label("route", "other");
    metrics_->add("parvani_http_requests_total", l);
    metrics_->add("parvani_http_errors_total", l);
  }
  std::string code = codeForStatus(status);
  const char* message = status == 413 ? "request body too large" : status == 431 ? "request head too large" : "request refused";
  return jsonReply(status, errorBody(code, message));
}

HttpReply HttpFront::servePost(const HttpRequest& req, const std::string& name, const std::string& op) {
  auto start = std::chrono::steady_clock::now();
  auto refuse = [&](int status, const std::string& label, const std::string& code, const std::string& message) {
    spdlog::warn("http: {} {} from {} -> {}", LogText(req.method, 16), LogText(req.path), req.address, status);
    countRequest(label, label == "other" ? "other" : name, true, start);
    return jsonReply(status, errorBody(code, message));
  };
  try {
    auto it = routes_.find(name);
    if (it == routes_.end()) return refuse(404, "other", "NotFound", "no such service");
    Route& route = *it->second;
    if (startsWithNoCase(req.contentType, "multipart/form-data"))
      return refuse(400, routeLabel(route, name, op), "BadRequest", "the body must be a JSON object");
    std::string why;
    auto body = ParseRequestBody(req.body, &why);
    if (!body) return refuse(400, routeLabel(route, name, op), "BadRequest", why);

    bool threw = false;
    json reply = callCore(route, name, op, *body, req, threw);
    bool ok = reply.is_object() && reply.contains("ok") && reply.at("ok") == true;
    if (ok) {
      std::lock_guard lock(route.opsMu);
      if (route.seenOps.size() < kMaxOpLabels) route.seenOps[op] = true;
    }
    if (ok && op.rfind("login", 0) == 0) {
      if (metrics_) metrics_->add("parvani_logins_total", Metrics::label("service", name));
      // Account IDs only: the reply also holds the session, which never reaches a log.
      std::string account = reply.contains("playFabId") && reply.at("playFabId").is_string() ? reply.at("playFabId").get<std::string>() : "-";
      spdlog::info("{}: {} succeeded for account {} from {}", name, op, LogText(account), req.address);
    } else if (!ok) {
      CountRateLimited(metrics_, name, reply);
      spdlog::info("{}: {} from {} refused: {}", name, op, req.address, LogText(errorCode(reply)));
    }
    if (threw) spdlog::warn("http: {} {} -> 500", LogText(req.method, 16), LogText(req.path));
    countRequest(routeLabel(route, name, op), name, !ok || threw, start);
    return jsonReply(threw ? 500 : 200, reply);
  } catch (const std::exception& e) {
    spdlog::error("http: {} /{}/{} failed: {}", LogText(req.method, 16), name, op, LogText(e.what(), 200));
    countRequest("other", "other", true, start);
    return jsonReply(500, errorBody("InternalError", "internal error"));
  }
}

json HttpFront::callCore(Route& route, const std::string& name, const std::string& op, const json& body,
                         const HttpRequest& req, bool& threw) {
  try {
    if (route.lock) {
      std::lock_guard lock(*route.lock);
      return route.core->handleFrom(op, body, req.session, {req.address});
    }
    return route.core->handleFrom(op, body, req.session, {req.address});
  } catch (const std::exception& e) {
    spdlog::error("http: {} /{}/{} threw: {}", LogText(req.method, 16), name, op, LogText(e.what(), 200));
    threw = true;
    return errorBody("InternalError", "internal error");
  }
}

void HttpFront::countRequest(const std::string& label, const std::string& service, bool failed,
                             std::chrono::steady_clock::time_point start) {
  if (!metrics_) return;
  auto l = Metrics::label("route", label);
  // Requests and errors share a label, so their ratio can be taken per route; durations are kept
  // per service, which needs far fewer histograms.
  metrics_->add("parvani_http_requests_total", l);
  if (failed) metrics_->add("parvani_http_errors_total", l);
  metrics_->observe("parvani_http_request_seconds", Metrics::label("service", service),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// GET /pictures/..., /services, /healthz, /metrics; nothing for other paths.
std::optional<HttpReply> HttpFront::serveGet(const HttpRequest& req) {
  if (req.path.rfind("/pictures/", 0) == 0) {
    auto start = std::chrono::steady_clock::now();
    std::optional<std::vector<uint8_t>> png;
    if (pictures_) png = pictures_(req.target.empty() ? req.path : req.target);
    countRequest("/pictures", "pictures", !png, start);
    if (!png) return jsonReply(404, errorBody("NotFound", "no such picture"));
    return HttpReply{200, "image/png", std::string(png->begin(), png->end())};
  }
  if (req.path == "/services") {
    if (!services_) return jsonReply(404, errorBody("NotFound", "no service list"));
    return HttpReply{200, "application/json", services_()};
  }
  if (req.path == "/healthz") {
    if (!health_) return HttpReply{200, "text/plain", "ok\n"};
    Health h = health_();
    return HttpReply{h.ok ? 200 : 503, "text/plain", (h.ok ? "ok\n" : "unavailable\n") + h.parts};
  }
  if (req.path == "/metrics")
    return HttpReply{200, "text/plain; version=0.0.4", metrics_ ? metrics_->prometheus() : std::string()};
  return serveGetOp(req);
}

}  // namespace srv
