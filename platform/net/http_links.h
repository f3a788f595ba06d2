// Request and picture links over HTTP to the server's HTTP front end. A worker thread per link
// makes the requests one after another, so replies come in the order asked, as on the in-process
// link; completions wait until poll() runs them on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/transport/link.h"

namespace net {

struct HttpLinkOptions {
  int connectTimeoutMs = 3000;
  int readTimeoutMs = 10000;
  // Requests in a row share one connection. The server gives a connection a handler thread for
  // as long as it is open, so the link closes it after `idleCloseMs` without a request.
  bool keepAlive = true;
  int idleCloseMs = 500;
  size_t maxResponseBytes = 8 << 20; // longer answers count as failures
};

// Runs jobs on its own thread and keeps their completions for poll().
class HttpWorker {
 public:
  HttpWorker();
  ~HttpWorker();
  HttpWorker(const HttpWorker&) = delete;
  HttpWorker& operator=(const HttpWorker&) = delete;
  // `job` runs on the worker and returns the completion that poll() will run.
  void submit(std::function<std::function<void()>()> job);
  // Runs `hook` on the worker once no job came for `ms` after the last one.
  void setIdle(int ms, std::function<void()> hook);
  void poll();
  size_t pending() const;

 private:
  void run();
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<std::function<void()>()>> jobs_;
  std::vector<std::function<void()>> done_;
  int idleMs_ = 0;
  std::function<void()> idle_;
  size_t running_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

class HttpRequestLink : public RequestLink {
 public:
  // `baseUrl` as "http://host:port"; requests go to POST <baseUrl>/<route>/<op>.
  HttpRequestLink(std::string baseUrl, std::string route, HttpLinkOptions options = {});
  ~HttpRequestLink() override;
  void request(const std::string& op, json body, std::string session, std::function<void(json)> done) override;
  void poll() override { worker_.poll(); }
  // Requests not yet completed by poll().
  size_t pending() const { return worker_.pending(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  HttpWorker worker_;
};

class HttpFetchLink : public FetchLink {
 public:
  // Relative addresses ("/pictures/...") are read against `baseUrl`; absolute http(s) addresses
  // go where they say.
  explicit HttpFetchLink(std::string baseUrl, HttpLinkOptions options = {});
  ~HttpFetchLink() override;
  void fetch(const std::string& url, std::function<void(std::vector<uint8_t>, std::string)> done) override;
  void poll() override { worker_.poll(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  HttpWorker worker_;
};

// The body of a transport failure, as RequestLink promises it.
json ConnectionErrorReply(const std::string& message);

}  // namespace net
