// A thread of its own that listens to Redis channels (SUBSCRIBE on a connection of its own) and
// hands each message to a handler, on that thread. A lost connection is made again (every
// 200 ms while Redis is away); messages published meanwhile are lost, which `onSubscribed`
// (called each time the subscription stands again) lets the user make up for. `onIdle` runs on
// the same thread every `idlePeriod`, for periodic work that belongs with the messages.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "server/cluster/redis_link.h"

namespace srv {

class RedisSubscriber {
 public:
  using Handler = std::function<void(const std::string& channel, const std::string& message)>;
  struct Callbacks {
    Handler message;
    std::function<void()> subscribed;  // the subscription stands (again)
    std::function<void()> idle;        // every idlePeriod
  };
  RedisSubscriber(RedisAddress address, std::vector<std::string> channels, Callbacks callbacks,
                  std::chrono::milliseconds idlePeriod);
  ~RedisSubscriber();
  RedisSubscriber(const RedisSubscriber&) = delete;
  RedisSubscriber& operator=(const RedisSubscriber&) = delete;

  // Ends the thread; idempotent.
  void stop();
  // Whether every channel is subscribed now.
  bool subscribed() const { return subscribed_.load(); }

 private:
  void run();
  // One connection's life: subscribes, then hands on messages until it fails or we stop.
  void listen();

  RedisAddress address_;
  std::vector<std::string> channels_;
  Callbacks callbacks_;
  std::chrono::milliseconds idlePeriod_;
  std::chrono::steady_clock::time_point nextIdle_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> subscribed_{false};
  std::thread thread_;
};

}  // namespace srv
