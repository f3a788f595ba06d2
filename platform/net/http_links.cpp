/*
 * Turns service calls and picture downloads into blocking HTTP exchanges on a background thread.
 * request() and fetch() pack their arguments into a job; run() takes it from the queue, makes the
 * exchange and stores a completion holding the result, which poll() calls later. The worker's
 * mutex guards its queues, counter and stop flag, while the clients in each Impl need no lock
 * because only jobs and the idle hook touch them.
 */
#include "platform/net/http_links.h"

#include <httplib.h>

#include <cctype>
#include <map>

namespace net {

namespace {
constexpr const char* kSessionHeader = "X-Session";

// The operation becomes a path segment, so a slash, dot or question mark in it would change the
// address asked for. isalnum is undefined for negative values, hence the cast.
bool validOp(const std::string& op) {
  if (op.empty() || op.size() > 64) return false;
  for (char c : op)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

std::unique_ptr<httplib::Client> makeClient(const std::string& origin, const HttpLinkOptions& o) {
  auto c = std::make_unique<httplib::Client>(origin);
  c->set_connection_timeout(std::chrono::milliseconds(o.connectTimeoutMs));
  c->set_read_timeout(std::chrono::milliseconds(o.readTimeoutMs));
  c->set_write_timeout(std::chrono::milliseconds(o.readTimeoutMs));
  c->set_keep_alive(o.keepAlive);
  c->set_tcp_nodelay(true);  // headers and body go in two writes; Nagle would hold the second
  return c;
}

// "http://h:p/a/b?q" -> {"http://h:p", "/a/b?q"}; relative addresses use `base`.
bool splitAddress(const std::string& url, const std::string& base, std::string& origin, std::string& target) {
  if (!url.empty() && url[0] == '/') {
    origin = base;
    target = url;
    return true;
  }
  for (const char* scheme : {"http://", "https://"}) {
    std::string s = scheme;
    if (url.rfind(s, 0) != 0) continue;
    auto slash = url.find('/', s.size());
    origin = url.substr(0, slash);
    target = slash == std::string::npos ? "/" : url.substr(slash);
    return origin.size() > s.size();
  }
  return false;
}
}  // namespace

json ConnectionErrorReply(const std::string& message) {
  return {{"ok", false}, {"error", {{"code", "ConnectionError"}, {"message", message}, {"details", json::object()}}}};
}

// --- worker

HttpWorker::HttpWorker() : thread_([this] { run(); }) {}

HttpWorker::~HttpWorker() {
  {
    // Set under the lock, or the worker could test the flag, miss the change and then sleep
    // through the notification. join() waits for a job already running; completions not yet polled
    // never run.
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void HttpWorker::submit(std::function<std::function<void()>()> job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

size_t HttpWorker::pending() const {
  std::lock_guard lock(mu_);
  return jobs_.size() + running_ + done_.size();
}

void HttpWorker::poll() {
  std::vector<std::function<void()>> done;
  {
    std::lock_guard lock(mu_);
    // Taking the list out under the lock lets completions run without it, so they can submit
    // further requests. Jobs that finish meanwhile wait for the next poll().
    done.swap(done_);
  }
  for (auto& d : done) d();
}

void HttpWorker::setIdle(int ms, std::function<void()> hook) {
  std::lock_guard lock(mu_);
  idleMs_ = ms;
  idle_ = std::move(hook);
}

void HttpWorker::run() {
  std::unique_lock lock(mu_);
  bool idleDue = false;  // a job ran since the idle hook last did
  while (true) {
    auto ready = [this] { return stop_ || !jobs_.empty(); };
    if (idleDue && idle_) {
      // False means the time passed with neither a job nor a stop. The hook is copied and run
      // unlocked, since setIdle() may replace it meanwhile, and clearing idleDue keeps it to one
      // run per quiet spell.
      if (!wake_.wait_for(lock, std::chrono::milliseconds(idleMs_), ready)) {
        idleDue = false;
        auto hook = idle_;
        lock.unlock();
        hook();
        lock.lock();
        continue;
      }
    } else {
      wake_.wait(lock, ready);
    }
    if (stop_) return;  // jobs not started are dropped with the link
    idleDue = true;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    ++running_;
    lock.unlock();
    auto completion = job();
    lock.lock();
    --running_;
    done_.push_back(std::move(completion));
  }
}

// --- requests

struct HttpRequestLink::Impl {
  std::string base, route;
  HttpLinkOptions options;
  std::unique_ptr<httplib::Client> client;  // used on the worker thread only
};

HttpRequestLink::HttpRequestLink(std::string baseUrl, std::string route, HttpLinkOptions options)
    : impl_(std::make_unique<Impl>(Impl{std::move(baseUrl), std::move(route), options, nullptr})) {
  // Jobs and the idle hook hold this bare pointer. It stays valid because worker_ is declared
  // after impl_, so it is destroyed, and its thread joined, first.
  Impl* impl = impl_.get();
  if (options.keepAlive) worker_.setIdle(options.idleCloseMs, [impl] { impl->client.reset(); });
}

HttpRequestLink::~HttpRequestLink() = default;

void HttpRequestLink::request(const std::string& op, json body, std::string session, std::function<void(json)> done) {
  Impl* impl = impl_.get();
  worker_.submit([impl, op, body = std::move(body), session = std::move(session), done = std::move(done)]() mutable {
    json reply;
    // Checked on the worker, so a refused name is also answered through poll() and in its turn.
    if (!validOp(op)) {
      reply = {{"ok", false}, {"error", {{"code", "UnknownOperation"}, {"message", "no such operation"}, {"details", json::object()}}}};
    } else {
      if (!impl->client) impl->client = makeClient(impl->base, impl->options);
      httplib::Headers headers;
      if (!session.empty()) headers.emplace(kSessionHeader, session);
      auto res = impl->client->Post("/" + impl->route + "/" + op, headers, body.dump(), "application/json");
      if (!res) {
        reply = ConnectionErrorReply(httplib::to_string(res.error()));
      } else {
        // An oversized body becomes null, which is not an object, and parse() returns a discarded
        // value for bad JSON instead of throwing. Both end as "HTTP <status>" below, even with
        // status 200.
        json j = res->body.size() > impl->options.maxResponseBytes ? json(nullptr) : json::parse(res->body, nullptr, false);
        // Any reply of the service, refusals included, is passed on; anything else failed on the way.
        if (!j.is_discarded() && j.is_object() && j.contains("ok"))
          reply = std::move(j);
        else
          reply = ConnectionErrorReply("HTTP " + std::to_string(res->status));
      }
    }
    return std::function<void()>([done = std::move(done), reply = std::move(reply)]() mutable {
      if (done) done(std::move(reply));
    });
  });
}

// --- pictures

struct HttpFetchLink::Impl {
  std::string base;
  HttpLinkOptions options;
  std::map<std::string, std::unique_ptr<httplib::Client>> clients;  // by origin; worker thread only
};

HttpFetchLink::HttpFetchLink(std::string baseUrl, HttpLinkOptions options)
    : impl_(std::make_unique<Impl>(Impl{std::move(baseUrl), options, {}})) {
  Impl* impl = impl_.get();
  if (options.keepAlive) worker_.setIdle(options.idleCloseMs, [impl] { impl->clients.clear(); });
}

HttpFetchLink::~HttpFetchLink() = default;

void HttpFetchLink::fetch(const std::string& url, std::function<void(std::vector<uint8_t>, std::string)> done) {
  Impl* impl = impl_.get();
  worker_.submit([impl, url, done = std::move(done)]() mutable {
    std::vector<uint8_t> bytes;
    std::string error;
    std::string origin, target;
    if (!splitAddress(url, impl->base, origin, target)) {
      error = "unsupported address";
    } else {
      auto& client = impl->clients[origin];
      if (!client) client = makeClient(origin, impl->options);
      std::string body;
      bool tooLong = false;
      auto res = client->Get(target, [&](const char* data, size_t n) {
        // Checked before appending: with a limit of 100 and 90 bytes held, a piece of 11 stops the
        // download.
        if (body.size() + n > impl->options.maxResponseBytes) {
          tooLong = true;
          return false;
        }
        body.append(data, n);
        return true;
      });
      // Tested first, because stopping the receiver also makes `res` a failure, which would read
      // as a connection error.
      if (tooLong)
        error = "too large";
      else if (!res)
        error = "connection error: " + httplib::to_string(res.error());
      else if (res->status == 404)
        error = "not found";
      else if (res->status != 200)
        error = "HTTP " + std::to_string(res->status);
      else
        bytes.assign(body.begin(), body.end());
    }
    return std::function<void()>([done = std::move(done), bytes = std::move(bytes), error = std::move(error)]() mutable {
      if (done) done(std::move(bytes), std::move(error));
    });
  });
}

}  // namespace net
