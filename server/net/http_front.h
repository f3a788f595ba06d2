// The HTTP front end of the request cores (cpp-httplib):
//   POST /<route>/<op>   JSON object body, session in the "X-Session" header -> the core's reply
//   GET  /pictures/...    PNG bytes from the picture source
//   GET  /healthz         "ok"
//   GET  /metrics         Prometheus text
// A core's reply always comes back with status 200 ({"ok": false, ...} included); the front end's
// own refusals carry an error body too: 400 not a JSON object (or nested too deep), 404 unknown
// route, 413 body too large (with any transfer encoding), 500 a core that threw.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/core/core.h"
#include "server/net/metrics.h"

namespace httplib {
class Server;
class ContentReader;
struct Request;
struct Response;
}

namespace srv {

struct HttpFrontOptions {
  std::string bindAddress = "127.0.0.1";
  uint16_t port = 0;                 // 0: any free port (see HttpFront::port)
  size_t maxBodyBytes = 256 * 1024;
  // Connections served at once: the library gives each open connection a thread of its own.
  // 0: DefaultHttpThreads().
  size_t threads = 0;
  int readTimeoutSeconds = 10;
};

inline constexpr const char* kSessionHeader = "X-Session";

// Eight handler threads per processor this process may run on, at least 16, at most 256.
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
  // Serves GET /pictures/... : the source gets the request target (path and query).
  void setPictures(PictureSource source) { pictures_ = std::move(source); }
  // Serves GET /services: where the other services of this server listen, so that a client
  // needs only this front's address.
  void setServices(std::function<std::string()> describe) { services_ = std::move(describe); }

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

  // The steps of start().
  void configureServer();
  void addErrorHandlers();
  void addServiceRoutes();
  void addPictureRoute();
  void addInfoRoutes();
  bool bindAndListen(std::string* error);

  // One POST /<route>/<op>: reads the body (bounded, whatever its transfer encoding), calls the
  // core, answers. Never throws.
  void servePost(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
  // The core's reply to a parsed body; a core that throws gets an InternalError reply.
  json callCore(Route& route, const std::string& name, const std::string& op, const json& body,
                const httplib::Request& req, httplib::Response& res);
  void countRequest(const std::string& label, const std::string& service, bool failed,
                    std::chrono::steady_clock::time_point start);

  HttpFrontOptions options_;
  Metrics* metrics_;
  std::unique_ptr<httplib::Server> server_;
  std::map<std::string, std::unique_ptr<Route>> routes_;
  PictureSource pictures_;
  std::function<std::string()> services_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  uint16_t port_ = 0;
};

}  // namespace srv
