// The HTTP front end of the request cores:
//   POST /<route>/<op>   JSON object body, session in the "X-Session" header -> the core's reply
//   GET  /pictures/...    PNG bytes from the picture source
//   GET  /healthz         "ok" (200) or "unavailable" (503), then a line per part (setHealth)
//   GET  /metrics         Prometheus text
//   GET  <path>[/<name>]  an op of a core with the session header (addGet): the reply as JSON,
//                         404 for a NotFound error, 401 without a valid session
// A core's reply always comes back with status 200 ({"ok": false, ...} included); the front end's
// own refusals carry an error body too: 400 not a JSON object (or nested too deep, or not HTTP),
// 404 unknown route, 413 body too large (with any transfer encoding), 431 request head too large,
// 500 a core that threw.
//
// One thread accepts connections and gathers their requests, heads and bodies, without a thread
// each (epoll); a connection whose request is whole goes to one of `threads` handler threads,
// which serves it while it sends requests in a row and then hands it back (see
// http_session.h). So connections that trickle their heads or bodies, or idle between requests,
// hold no handler. A handler may block (the
// backend's writes wait for their group commit) without holding up the other connections.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/core/core.h"
#include "server/net/forwarded.h"
#include "server/net/http_session.h"
#include "server/net/metrics.h"
#include "server/net/watch.h"

namespace srv {

struct HttpFrontOptions {
  std::string bindAddress = "127.0.0.1";
  uint16_t port = 0;                 // 0: any free port (see HttpFront::port)
  size_t maxBodyBytes = 256 * 1024;
  // Handler threads: connections served at once while they send requests (connections between
  // requests wait without one). 0: DefaultHttpThreads().
  size_t threads = 0;
  int readTimeoutSeconds = 10;  // a whole request from its first byte, and the writing of a reply
  int readTimeoutMs = 0;        // the same in milliseconds, when set
  int headTimeoutMs = 5000;     // a request's head from its first byte
  // Connections one client address may hold at once; more are answered 503 and closed at once,
  // so that a few addresses cannot hold every handler thread (slowloris). 0: no limit.
  size_t maxConnectionsPerAddress = 16;
  // Reverse proxies in front of this server: from these peers a request counts, and is logged,
  // under the client that X-Forwarded-For names (see forwarded.h), and their connections are not
  // capped per address (a proxy carries many clients). Empty: the header is ignored.
  TrustedProxies trustedProxies;
  // Connections waiting for their next request without a handler, and the bytes of requests
  // they hold, at most; beyond either the one that waited longest is closed.
  size_t maxWaiting = 8192;
  size_t maxGatheredBytes = 64 << 20;
};

inline constexpr const char* kSessionHeader = "X-Session";

// 32 handler threads per processor this process may run on, at least 64, at most 1024: a handler
// may wait on the backend (a write's group commit) or on a client taking its reply, so the count
// bounds requests in progress, not processor use.
size_t DefaultHttpThreads();

class HttpFront {
 public:
  using PictureSource = std::function<std::optional<std::vector<uint8_t>>(const std::string& address)>;

  HttpFront(HttpFrontOptions options, Metrics* metrics = nullptr);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Serves `core` under POST /<route>/<op>. A core that is not thread-safe is called under a
  // lock of its own. Add routes before start().
  void addCore(const std::string& route, RequestCore& core, bool threadSafe);
  // Serves GET `path` as op `op` of the core added under `route`, with an empty body; with a
  // `tail` field, GET `path`/<name> puts <name> (1 to 200 printable characters) in that field.
  void addGet(const std::string& path, const std::string& route, const std::string& op, const std::string& tail = "");
  // Serves GET /pictures/... : the source gets the request target (path and query).
  void setPictures(PictureSource source) { pictures_ = std::move(source); }
  // Serves GET /services: where the other services of this server listen, so that a client
  // needs only this front's address.
  void setServices(std::function<std::string()> describe) { services_ = std::move(describe); }
  // Serves GET /healthz: whether this server can do its work (false: 503), and a line per part
  // it depends on. Without one, /healthz answers "ok".
  struct Health {
    bool ok = true;
    std::string parts;  // "database: ok\n" ...
  };
  void setHealth(std::function<Health()> check) { health_ = std::move(check); }

  bool start(std::string* error = nullptr);
  void stop();
  bool running() const { return running_; }
  uint16_t port() const { return port_; }

 private:
  struct Route {
    RequestCore* core = nullptr;
    std::unique_ptr<std::mutex> lock;  // only for cores that are not thread-safe
    std::mutex opsMu;
    std::map<std::string, bool> seenOps;  // op names with a metrics label of their own
  };
  std::string routeLabel(Route& route, const std::string& name, const std::string& op);

  size_t handlerThreads() const { return options_.threads ? options_.threads : DefaultHttpThreads(); }

  // A connection between requests: what came of its next request head, and until when it may
  // take to come whole.
  struct Waiting {
    int fd = -1;
    std::string address;
    bool proxy = false;
    HttpConnectionState state;
    std::unique_ptr<RequestScan> scan;  // how far the request in `state.pending` came
    std::chrono::steady_clock::time_point since, firstByte, deadline;
  };

  bool bindAndListen(std::string* error);
  // One thread gathers request heads on every waiting connection (epoll) and accepts new ones;
  // handler threads serve connections whose head is whole.
  void gatherLoop();
  void acceptAll();
  void readWaiting(int fd);
  void expireWaiting(std::chrono::steady_clock::time_point now);
  void gather(Waiting w);     // (again) waits for a connection's next head; any thread
  void closeWaiting(int fd);  // under waitMu_
  void closeLongestWaiting();  // under waitMu_
  std::optional<Waiting> takeWaiting(int fd);  // out of the epoll set, under waitMu_
  void handlerLoop();
  void serveReady(Waiting w);
  // False when the front stops, or (the connection answered 503) when its address holds its
  // share already; true: the connection counts as open.
  // A trusted proxy's connections are not counted per address.
  bool admit(int fd, const std::string& address, bool proxy);
  void release(const std::string& address);
  void finish(const Waiting& w);  // closes the connection and lets go of its address count

  // One request, or the session's refusal of one. Never throws.
  HttpReply serve(const HttpRequest& req);
  HttpReply refuseUnrouted(const HttpRequest& req, int status);
  HttpReply servePost(const HttpRequest& req, const std::string& name, const std::string& op);
  std::optional<HttpReply> serveGet(const HttpRequest& req);
  // The core's reply to a parsed body; a core that throws gets an InternalError reply.
  json callCore(Route& route, const std::string& name, const std::string& op, const json& body,
                const HttpRequest& req, bool& threw);
  void countRequest(const std::string& label, const std::string& service, bool failed,
                    std::chrono::steady_clock::time_point start);

  HttpFrontOptions options_;
  Metrics* metrics_;
  std::map<std::string, std::unique_ptr<Route>> routes_;
  struct GetOp {
    std::string route, op, tail;
  };
  std::map<std::string, GetOp> gets_;  // by path
  std::string logPath(const std::string& path) const;
  std::optional<HttpReply> serveGetOp(const HttpRequest& req);
  PictureSource pictures_;
  std::function<std::string()> services_;
  std::function<Health()> health_;
  HttpSessionLimits limits_;
  int listenFd_ = -1;
  int epollFd_ = -1, wakeFd_ = -1;
  std::thread gatherer_;
  std::mutex waitMu_;
  std::unordered_map<int, Waiting> waiting_;                                  // by socket, under waitMu_
  std::set<std::pair<std::chrono::steady_clock::time_point, int>> oldest_;  // waiting, by `since`, under waitMu_
  size_t gathered_ = 0;  // bytes the waiting connections hold, under waitMu_
  std::mutex readyMu_;
  std::condition_variable readyCv_;
  std::deque<Waiting> ready_;  // heads whole, for the handler threads, under readyMu_
  std::vector<std::thread> workers_;
  std::atomic<bool> stopping_{false};
  std::mutex openMu_;
  std::set<int> open_;  // connections being served, woken by stop()
  std::map<std::string, size_t> perAddress_;  // open connections by client address, under openMu_
  double nextRefusalLog_ = 0;                  // under openMu_
  std::atomic<bool> running_{false};
  uint16_t port_ = 0;
};

}  // namespace srv
