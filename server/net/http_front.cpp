#include "server/net/http_front.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

namespace srv {

namespace {
constexpr size_t kMaxOpLabels = 64;  // distinct op names per route with a metrics label of their own
constexpr int kKeepAliveSeconds = 2;
// Requests on one connection before the server closes it, so that a busy client cannot keep a
// handler thread from the connections queued behind it for long.
constexpr size_t kKeepAliveMaxRequests = 100;
constexpr int kListenBacklog = 1024;  // an idle keep-alive connection holds a handler thread

void sendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

const char* codeForStatus(int status) {
  switch (status) {
    case 400: return "BadRequest";
    case 404: return "NotFound";
    case 405: return "MethodNotAllowed";
    case 413: return "TooLarge";
    case 500: return "InternalError";
    default: return "HttpError";
  }
}

std::string errorCode(const json& reply) {
  if (auto e = reply.find("error"); e != reply.end() && e->is_object())
    if (auto c = e->find("code"); c != e->end() && c->is_string()) return c->get<std::string>();
  return {};
}
}  // namespace

size_t DefaultHttpThreads() {
  size_t cpus = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = size_t(std::max(1, CPU_COUNT(&set)));  // taskset counts
  return std::clamp<size_t>(8 * cpus, 16, 256);
}

HttpFront::HttpFront(HttpFrontOptions options, Metrics* metrics)
    : options_(std::move(options)), metrics_(metrics), server_(std::make_unique<httplib::Server>()) {}

HttpFront::~HttpFront() { stop(); }

void HttpFront::addCore(const std::string& route, RequestCore& core, bool threadSafe) {
  auto r = std::make_unique<Route>();
  r->core = &core;
  if (!threadSafe) r->lock = std::make_unique<std::mutex>();
  routes_[route] = std::move(r);
}

// Op names come from clients: only ops that once succeeded get their own label, and only so many.
std::string HttpFront::routeLabel(Route& route, const std::string& name, const std::string& op) {
  std::lock_guard lock(route.opsMu);
  if (route.seenOps.count(op)) return "/" + name + "/" + op;
  return "/" + name + "/other";
}

bool HttpFront::start(std::string* error) {
  if (running_) return true;
  auto& s = *server_;
  size_t threads = options_.threads ? options_.threads : DefaultHttpThreads();
  s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  s.set_payload_max_length(options_.maxBodyBytes);
  s.set_read_timeout(options_.readTimeoutSeconds, 0);
  s.set_keep_alive_timeout(kKeepAliveSeconds);
  s.set_keep_alive_max_count(kKeepAliveMaxRequests);
  s.set_tcp_nodelay(true);

  // Refusals made before any handler ran (no route, body too large) get their error body here.
  s.set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    spdlog::warn("http: {} {} -> {}", req.method, req.path, res.status);
    if (metrics_) {
      auto l = Metrics::label("route", "other");
      metrics_->add("parvani_http_requests_total", l);
      metrics_->add("parvani_http_errors_total", l);
    }
    std::string code = codeForStatus(res.status);
    sendJson(res, res.status, errorBody(code, code == "TooLarge" ? "request body too large" : "request refused"));
    return httplib::Server::HandlerResponse::Handled;
  }));

  s.Post(R"(/([A-Za-z0-9_]{1,32})/([A-Za-z0-9_]{1,64}))", [this](const httplib::Request& req, httplib::Response& res) {
    auto start = std::chrono::steady_clock::now();
    std::string name = req.matches[1], op = req.matches[2];
    auto it = routes_.find(name);
    std::string label;
    bool failed = true;
    if (it == routes_.end()) {
      label = "other";
      sendJson(res, 404, errorBody("NotFound", "no such service"));
    } else {
      Route& route = *it->second;
      json body = json::parse(req.body, nullptr, false);
      if (body.is_discarded() || !body.is_object()) {
        label = routeLabel(route, name, op);
        sendJson(res, 400, errorBody("BadRequest", "the body must be a JSON object"));
      } else {
        std::string session = req.get_header_value(kSessionHeader);
        json reply;
        try {
          if (route.lock) {
            std::lock_guard lock(*route.lock);
            reply = route.core->handle(op, body, session);
          } else {
            reply = route.core->handle(op, body, session);
          }
        } catch (const std::exception& e) {
          spdlog::error("http: {} /{}/{} threw: {}", req.method, name, op, e.what());
          reply = errorBody("InternalError", "internal error");
          res.status = 500;
        }
        bool ok = reply.is_object() && reply.contains("ok") && reply.at("ok") == true;
        if (ok) {
          std::lock_guard lock(route.opsMu);
          if (route.seenOps.size() < kMaxOpLabels) route.seenOps[op] = true;
        }
        label = routeLabel(route, name, op);
        failed = !ok || res.status == 500;
        if (ok && op.rfind("login", 0) == 0) {
          if (metrics_) metrics_->add("parvani_logins_total", Metrics::label("service", name));
          // Account IDs only: the reply also holds the session, which never reaches a log.
          spdlog::info("{}: {} succeeded for account {}", name, op, reply.value("playFabId", "-"));
        } else if (!ok) {
          spdlog::info("{}: {} refused: {}", name, op, errorCode(reply));
        }
        sendJson(res, res.status == 500 ? 500 : 200, reply);
      }
    }
    if (res.status >= 400) spdlog::warn("http: {} {} -> {}", req.method, req.path, res.status);
    if (metrics_) {
      auto l = Metrics::label("route", label);
      metrics_->add("parvani_http_requests_total", l);
      if (failed) metrics_->add("parvani_http_errors_total", l);
      metrics_->observe("parvani_http_request_seconds", Metrics::label("service", it == routes_.end() ? "other" : name),
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  });

  s.Get(R"(/pictures/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    auto start = std::chrono::steady_clock::now();
    std::optional<std::vector<uint8_t>> png;
    if (pictures_) png = pictures_(req.target.empty() ? req.path : req.target);
    if (png) {
      res.status = 200;
      res.set_content(std::string(png->begin(), png->end()), "image/png");
    } else {
      sendJson(res, 404, errorBody("NotFound", "no such picture"));
    }
    if (metrics_) {
      auto l = Metrics::label("route", "/pictures");
      metrics_->add("parvani_http_requests_total", l);
      if (!png) metrics_->add("parvani_http_errors_total", l);
      metrics_->observe("parvani_http_request_seconds", Metrics::label("service", "pictures"),
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  });

  s.Get("/services", [this](const httplib::Request&, httplib::Response& res) {
    if (!services_) {
      res.status = 404;
      res.set_content(R"({"ok":false,"error":{"code":"NotFound","message":"no service list","details":{}}})", "application/json");
      return;
    }
    res.set_content(services_(), "application/json");
  });
  s.Get("/healthz", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok\n", "text/plain"); });

  s.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(metrics_ ? metrics_->prometheus() : std::string(), "text/plain; version=0.0.4");
  });

  // The library listens with a backlog of 5, which drops connection attempts under load (each
  // then waits a second for the retry); the listening socket is caught here and given a proper
  // backlog after binding. Only SO_REUSEADDR: a second server must not share the port.
  int listenFd = -1;
  s.set_socket_options([&listenFd](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listenFd = sock;
  });
  int port = options_.port;
  if (port == 0) {
    port = s.bind_to_any_port(options_.bindAddress);
    if (port <= 0) port = 0;
  } else if (!s.bind_to_port(options_.bindAddress, port)) {
    port = 0;
  }
  if (port == 0) {
    std::string why = "cannot bind TCP " + options_.bindAddress + ":" + std::to_string(options_.port);
    spdlog::error("http: cannot start: {}", why);
    if (error) *error = why;
    return false;
  }
  port_ = uint16_t(port);
  if (listenFd >= 0) ::listen(listenFd, kListenBacklog);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // listen_after_bind gives no ready signal; stop() before it runs could hang.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_->is_running() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  running_ = server_->is_running();
  if (!running_) {
    if (error) *error = "the HTTP server did not start";
    return false;
  }
  spdlog::info("http: listening on TCP {}:{} ({} handler threads)", options_.bindAddress, port_, threads);
  return true;
}

void HttpFront::stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
  running_ = false;
  spdlog::info("http: stopped");
}

}  // namespace srv
