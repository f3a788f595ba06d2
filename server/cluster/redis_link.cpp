#include "server/cluster/redis_link.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <charconv>

namespace srv {

namespace {

bool ParseInt(const std::string& s, int& out, int lo, int hi) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

std::optional<RedisAddress> ParseRedisAddress(const std::string& url) {
  const std::string scheme = "redis://";
  if (url.rfind(scheme, 0) != 0) return std::nullopt;
  std::string rest = url.substr(scheme.size());
  RedisAddress a;
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos) {
    std::string db = rest.substr(slash + 1);
    if (!db.empty() && !ParseInt(db, a.db, 0, 1000)) return std::nullopt;
  }
  if (size_t at = authority.rfind('@'); at != std::string::npos) {
    std::string credentials = authority.substr(0, at);
    size_t colon = credentials.find(':');
    a.password = colon == std::string::npos ? credentials : credentials.substr(colon + 1);
    authority = authority.substr(at + 1);
  }
  if (size_t colon = authority.rfind(':'); colon != std::string::npos) {
    if (!ParseInt(authority.substr(colon + 1), a.port, 1, 65535)) return std::nullopt;
    authority = authority.substr(0, colon);
  }
  if (!authority.empty()) a.host = authority;
  return a;
}

void RedisReplyFree::operator()(redisReply* r) const { freeReplyObject(r); }

std::string RedisText(const redisReply* r) {
  return r && (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS) ? std::string(r->str, r->len) : std::string();
}

RedisLink::RedisLink(RedisAddress address, int timeoutMs) : address_(std::move(address)), timeoutMs_(timeoutMs) {}

RedisLink::~RedisLink() {
  if (c_) redisFree(c_);
}

constexpr auto kFirstBackoff = std::chrono::milliseconds(100);
constexpr auto kMaxBackoff = std::chrono::milliseconds(2000);

void RedisLink::dropLocked(const std::string& why) {
  lastError_ = why;
  if (c_) redisFree(c_);
  c_ = nullptr;
  backoff_ = backoff_.count() == 0 ? kFirstBackoff : std::min(backoff_ * 2, kMaxBackoff);
  retryAt_ = std::chrono::steady_clock::now() + backoff_;
}

bool RedisLink::connectLocked() {
  if (c_) return true;
  if (std::chrono::steady_clock::now() < retryAt_) return false;  // lastError_ still says why
  timeval tv{timeoutMs_ / 1000, (timeoutMs_ % 1000) * 1000};
  c_ = redisConnectWithTimeout(address_.host.c_str(), address_.port, tv);
  if (!c_ || c_->err) {
    dropLocked(c_ ? std::string("cannot reach Redis: ") + c_->errstr : "cannot reach Redis: out of memory");
    return false;
  }
  redisSetTimeout(c_, tv);  // a Redis that stops answering holds no thread for long
  auto setUp = [&](std::vector<std::string> args) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (auto& s : args) argv.push_back(s.data()), lens.push_back(s.size());
    RedisReplyPtr r(static_cast<redisReply*>(redisCommandArgv(c_, int(argv.size()), argv.data(), lens.data())));
    if (!r || r->type == REDIS_REPLY_ERROR) {
      dropLocked(std::string("Redis refused ") + args[0] + (r ? std::string(": ") + r->str : ""));
      return false;
    }
    return true;
  };
  if (!address_.password.empty() && !setUp({"AUTH", address_.password})) return false;
  if (address_.db != 0 && !setUp({"SELECT", std::to_string(address_.db)})) return false;
  return true;
}

RedisReplyPtr RedisLink::command(const std::vector<std::string>& args) {
  auto replies = pipeline({args});
  return replies.empty() ? nullptr : std::move(replies.front());
}

std::vector<RedisReplyPtr> RedisLink::pipeline(const std::vector<std::vector<std::string>>& commands) {
  std::lock_guard lock(mu_);
  std::vector<RedisReplyPtr> out;
  if (!connectLocked()) return out;
  for (const auto& args : commands) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (auto& s : args) argv.push_back(s.data()), lens.push_back(s.size());
    if (redisAppendCommandArgv(c_, int(argv.size()), argv.data(), lens.data()) != REDIS_OK) {
      dropLocked(std::string("Redis: ") + c_->errstr);
      return {};
    }
  }
  for (size_t i = 0; i < commands.size(); ++i) {
    void* reply = nullptr;
    if (redisGetReply(c_, &reply) != REDIS_OK || !reply) {
      dropLocked(std::string("Redis: ") + (c_->errstr[0] ? c_->errstr : "connection lost"));
      return {};
    }
    out.emplace_back(static_cast<redisReply*>(reply));
  }
  backoff_ = std::chrono::milliseconds(0);
  return out;
}

bool RedisLink::ping() {
  auto r = command({"PING"});
  return r && r->type == REDIS_REPLY_STATUS;
}

std::string RedisLink::lastError() const {
  std::lock_guard lock(mu_);
  return lastError_;
}

}  // namespace srv
