// One connection to Redis (through hiredis), shared by the threads of one node: commands go one
// at a time, and a connection that failed is made again at the next command. After a failure
// the link waits a while before it tries again (100 ms, doubling with each failure in a row up
// to 2 s), answering at once meanwhile: a Redis that stopped answering costs a thread the
// timeout once in such a while, not at every command.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct redisContext;
struct redisReply;

namespace srv {

struct RedisAddress {
  std::string host = "127.0.0.1";
  int port = 6379;
  std::string password;
  int db = 0;
};

// redis://[[user]:password@]host[:port][/db]; nothing for anything else.
std::optional<RedisAddress> ParseRedisAddress(const std::string& url);

struct RedisReplyFree {
  void operator()(redisReply* r) const;
};
using RedisReplyPtr = std::unique_ptr<redisReply, RedisReplyFree>;

// A string or status reply's text; empty for anything else (a null reply too).
std::string RedisText(const redisReply* r);

class RedisLink {
 public:
  explicit RedisLink(RedisAddress address, int timeoutMs = 1000);
  ~RedisLink();
  RedisLink(const RedisLink&) = delete;
  RedisLink& operator=(const RedisLink&) = delete;

  // The reply (Redis's own errors included, as REDIS_REPLY_ERROR); null when Redis could not
  // be reached, which `lastError` then says.
  RedisReplyPtr command(const std::vector<std::string>& args);
  // Several commands sent at once (a MULTI ... EXEC block, say); their replies in order, or
  // none at all when the connection failed.
  std::vector<RedisReplyPtr> pipeline(const std::vector<std::vector<std::string>>& commands);
  bool ping();
  std::string lastError() const;

 private:
  bool connectLocked();
  void dropLocked(const std::string& why);

  RedisAddress address_;
  int timeoutMs_;
  mutable std::mutex mu_;
  redisContext* c_ = nullptr;
  std::string lastError_;
  std::chrono::steady_clock::time_point retryAt_{};  // no try before this after a failure
  std::chrono::milliseconds backoff_{0};
};

}  // namespace srv
