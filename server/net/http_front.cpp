#include "server/net/http_front.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <sched.h>
#include <sys/socket.h>

#include <algorithm>

#include "server/common/text.h"
#include "server/net/request_body.h"

namespace srv {

namespace {
constexpr size_t kMaxOpLabels = 64;  // distinct op names per route with a metrics label of their own
constexpr int kKeepAliveSeconds = 2;
// Requests on one connection before the server closes it, so that a busy client cannot keep a
// handler thread from the connections queued behind it for long.
constexpr size_t kKeepAliveMaxRequests = 100;
constexpr int kListenBacklog = 1024;  // an idle keep-alive connection holds a handler thread

// Invalid UTF-8 in a reply becomes U+FFFD instead of an exception.
void sendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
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

enum class BodyRead { Ok, TooLarge, Broken };

// The library checks its payload limit only against Content-Length; a chunked body (or one that
// runs until the connection closes) is counted here as it arrives.
BodyRead readBody(const httplib::ContentReader& reader, size_t maxBytes, std::string& body, const httplib::Response& res) {
  bool tooLarge = false;
  bool ok = reader([&](const char* data, size_t size) {
    if (size > maxBytes - body.size()) {
      tooLarge = true;
      return false;
    }
    body.append(data, size);
    return true;
  });
  // The library's own refusal of a Content-Length over the limit shows as 413.
  if (tooLarge || (!ok && res.status == 413)) return BodyRead::TooLarge;
  return ok ? BodyRead::Ok : BodyRead::Broken;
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
  configureServer();
  addErrorHandlers();
  addServiceRoutes();
  addPictureRoute();
  addInfoRoutes();
  return bindAndListen(error);
}

void HttpFront::configureServer() {
  auto& s = *server_;
  size_t threads = handlerThreads();
  s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  s.set_payload_max_length(options_.maxBodyBytes);
  s.set_read_timeout(options_.readTimeoutSeconds, 0);
  s.set_keep_alive_timeout(kKeepAliveSeconds);
  s.set_keep_alive_max_count(kKeepAliveMaxRequests);
  s.set_tcp_nodelay(true);
}

void HttpFront::addErrorHandlers() {
  // Refusals made before any handler ran (no route, bad request line) get their error body here.
  server_->set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    spdlog::warn("http: {} {} -> {}", LogText(req.method, 16), LogText(req.path), res.status);
    if (metrics_) {
      auto l = Metrics::label("route", "other");
      metrics_->add("parvani_http_requests_total", l);
      metrics_->add("parvani_http_errors_total", l);
    }
    std::string code = codeForStatus(res.status);
    sendJson(res, res.status, errorBody(code, code == "TooLarge" ? "request body too large" : "request refused"));
    return httplib::Server::HandlerResponse::Handled;
  }));
  // Whatever escapes a handler still gets a proper error body.
  server_->set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown exception";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    spdlog::error("http: {} {} threw: {}", LogText(req.method, 16), LogText(req.path), LogText(what, 200));
    sendJson(res, 500, errorBody("InternalError", "internal error"));
  });
}

void HttpFront::addServiceRoutes() {
  server_->Post(R"(/([A-Za-z0-9_]{1,32})/([A-Za-z0-9_]{1,64}))",
                [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                  servePost(req, res, reader);
                });
}

void HttpFront::servePost(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
  auto start = std::chrono::steady_clock::now();
  std::string name = req.matches[1], op = req.matches[2];
  auto refuse = [&](int status, const std::string& label, const std::string& code, const std::string& message) {
    sendJson(res, status, errorBody(code, message));
    spdlog::warn("http: {} {} -> {}", LogText(req.method, 16), LogText(req.path), status);
    countRequest(label, label == "other" ? "other" : name, true, start);
  };
  try {
    auto it = routes_.find(name);
    if (it == routes_.end()) return refuse(404, "other", "NotFound", "no such service");
    Route& route = *it->second;
    if (req.is_multipart_form_data())
      return refuse(400, routeLabel(route, name, op), "BadRequest", "the body must be a JSON object");
    std::string text;
    switch (readBody(reader, options_.maxBodyBytes, text, res)) {
      case BodyRead::TooLarge: return refuse(413, "other", "TooLarge", "request body too large");
      case BodyRead::Broken: return refuse(400, routeLabel(route, name, op), "BadRequest", "the body could not be read");
      case BodyRead::Ok: break;
    }
    std::string why;
    auto body = ParseRequestBody(text, &why);
    if (!body) return refuse(400, routeLabel(route, name, op), "BadRequest", why);

    json reply = callCore(route, name, op, *body, req, res);
    bool ok = reply.is_object() && reply.contains("ok") && reply.at("ok") == true;
    if (ok) {
      std::lock_guard lock(route.opsMu);
      if (route.seenOps.size() < kMaxOpLabels) route.seenOps[op] = true;
    }
    bool threw = res.status == 500;
    if (ok && op.rfind("login", 0) == 0) {
      if (metrics_) metrics_->add("parvani_logins_total", Metrics::label("service", name));
      // Account IDs only: the reply also holds the session, which never reaches a log.
      std::string account = reply.contains("playFabId") && reply.at("playFabId").is_string() ? reply.at("playFabId").get<std::string>() : "-";
      spdlog::info("{}: {} succeeded for account {}", name, op, LogText(account));
    } else if (!ok) {
      spdlog::info("{}: {} refused: {}", name, op, LogText(errorCode(reply)));
    }
    sendJson(res, threw ? 500 : 200, reply);
    if (threw) spdlog::warn("http: {} {} -> 500", LogText(req.method, 16), LogText(req.path));
    countRequest(routeLabel(route, name, op), name, !ok || threw, start);
  } catch (const std::exception& e) {
    spdlog::error("http: {} /{}/{} failed: {}", req.method, name, op, LogText(e.what(), 200));
    sendJson(res, 500, errorBody("InternalError", "internal error"));
    countRequest("other", "other", true, start);
  }
}

json HttpFront::callCore(Route& route, const std::string& name, const std::string& op, const json& body,
                         const httplib::Request& req, httplib::Response& res) {
  std::string session = req.get_header_value(kSessionHeader);
  try {
    if (route.lock) {
      std::lock_guard lock(*route.lock);
      return route.core->handle(op, body, session);
    }
    return route.core->handle(op, body, session);
  } catch (const std::exception& e) {
    spdlog::error("http: {} /{}/{} threw: {}", req.method, name, op, LogText(e.what(), 200));
    res.status = 500;
    return errorBody("InternalError", "internal error");
  }
}

void HttpFront::countRequest(const std::string& label, const std::string& service, bool failed,
                             std::chrono::steady_clock::time_point start) {
  if (!metrics_) return;
  auto l = Metrics::label("route", label);
  metrics_->add("parvani_http_requests_total", l);
  if (failed) metrics_->add("parvani_http_errors_total", l);
  metrics_->observe("parvani_http_request_seconds", Metrics::label("service", service),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void HttpFront::addPictureRoute() {
  server_->Get(R"(/pictures/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    auto start = std::chrono::steady_clock::now();
    std::optional<std::vector<uint8_t>> png;
    if (pictures_) png = pictures_(req.target.empty() ? req.path : req.target);
    if (png) {
      res.status = 200;
      res.set_content(std::string(png->begin(), png->end()), "image/png");
    } else {
      sendJson(res, 404, errorBody("NotFound", "no such picture"));
    }
    countRequest("/pictures", "pictures", !png, start);
  });
}

void HttpFront::addInfoRoutes() {
  auto& s = *server_;
  s.Get("/services", [this](const httplib::Request&, httplib::Response& res) {
    if (!services_) return sendJson(res, 404, errorBody("NotFound", "no service list"));
    res.set_content(services_(), "application/json");
  });
  s.Get("/healthz", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok\n", "text/plain"); });
  s.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(metrics_ ? metrics_->prometheus() : std::string(), "text/plain; version=0.0.4");
  });
}

// The library listens with a backlog of 5, which drops connection attempts under load (each then
// waits a second for the retry); the listening socket is caught here and given a proper backlog
// after binding. Only SO_REUSEADDR: a second server must not share the port.
bool HttpFront::bindAndListen(std::string* error) {
  auto& s = *server_;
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
  spdlog::info("http: listening on TCP {}:{} ({} handler threads)", options_.bindAddress, port_, handlerThreads());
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
