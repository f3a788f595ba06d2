#include "server/cluster/redis_subscriber.h"

#include <hiredis/hiredis.h>
#include <poll.h>
#include <spdlog/spdlog.h>

namespace srv {

namespace {

constexpr int kPollMs = 50;  // how soon stop() is heard
constexpr auto kRetry = std::chrono::milliseconds(200);

struct ContextFree {
  void operator()(redisContext* c) const { redisFree(c); }
};

bool Send(redisContext* c, const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  std::vector<size_t> lens;
  for (auto& s : args) argv.push_back(s.data()), lens.push_back(s.size());
  return redisAppendCommandArgv(c, int(argv.size()), argv.data(), lens.data()) == REDIS_OK;
}

}  // namespace

RedisSubscriber::RedisSubscriber(RedisAddress address, std::vector<std::string> channels, Callbacks callbacks,
                                 std::chrono::milliseconds idlePeriod)
    : address_(std::move(address)),
      channels_(std::move(channels)),
      callbacks_(std::move(callbacks)),
      idlePeriod_(idlePeriod),
      nextIdle_(std::chrono::steady_clock::now() + idlePeriod) {
  thread_ = std::thread([this] { run(); });
}

RedisSubscriber::~RedisSubscriber() { stop(); }

void RedisSubscriber::stop() {
  if (stopping_.exchange(true)) return;
  if (thread_.joinable()) thread_.join();
}

void RedisSubscriber::run() {
  while (!stopping_) {
    listen();
    subscribed_ = false;
    for (auto until = std::chrono::steady_clock::now() + kRetry; !stopping_ && std::chrono::steady_clock::now() < until;) {
      if (callbacks_.idle && std::chrono::steady_clock::now() >= nextIdle_) {
        nextIdle_ = std::chrono::steady_clock::now() + idlePeriod_;
        callbacks_.idle();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
  }
}

void RedisSubscriber::listen() {
  timeval tv{1, 0};
  std::unique_ptr<redisContext, ContextFree> c(redisConnectWithTimeout(address_.host.c_str(), address_.port, tv));
  if (!c || c->err) return;
  redisSetTimeout(c.get(), tv);
  if (!address_.password.empty() && !Send(c.get(), {"AUTH", address_.password})) return;
  if (address_.db != 0 && !Send(c.get(), {"SELECT", std::to_string(address_.db)})) return;
  std::vector<std::string> subscribe{"SUBSCRIBE"};
  subscribe.insert(subscribe.end(), channels_.begin(), channels_.end());
  if (!Send(c.get(), subscribe)) return;
  for (int done = 0; !done;)
    if (redisBufferWrite(c.get(), &done) != REDIS_OK) return;

  size_t confirmed = 0;
  while (!stopping_) {
    void* raw = nullptr;
    if (redisGetReplyFromReader(c.get(), &raw) != REDIS_OK) return;
    if (!raw) {
      if (callbacks_.idle && std::chrono::steady_clock::now() >= nextIdle_) {
        nextIdle_ = std::chrono::steady_clock::now() + idlePeriod_;
        callbacks_.idle();
      }
      pollfd p{c->fd, POLLIN, 0};
      int n = ::poll(&p, 1, kPollMs);
      if (n < 0 && errno != EINTR) return;
      if (n > 0 && redisBufferRead(c.get()) != REDIS_OK) {
        spdlog::warn("redis: subscription lost: {}", c->errstr);
        return;
      }
      continue;
    }
    RedisReplyPtr reply(static_cast<redisReply*>(raw));
    if (reply->type == REDIS_REPLY_ERROR) {
      spdlog::warn("redis: subscription refused: {}", std::string(reply->str, reply->len));
      return;
    }
    if (reply->type != REDIS_REPLY_ARRAY || reply->elements < 3) continue;  // AUTH, SELECT
    std::string kind = RedisText(reply->element[0]);
    if (kind == "subscribe" && ++confirmed == channels_.size()) {
      subscribed_ = true;
      if (callbacks_.subscribed) callbacks_.subscribed();
    } else if (kind == "message" && callbacks_.message) {
      callbacks_.message(RedisText(reply->element[1]), RedisText(reply->element[2]));
    }
  }
}

}  // namespace srv
