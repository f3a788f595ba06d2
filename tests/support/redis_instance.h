// A private Redis 7 server for tests: listening on a free loopback port only, no persistence,
// its folder in the temporary folder, run as the redis user when we are root, stopped by its
// process ID. Nothing of the machine's own Redis is used or touched.
#pragma once

#include <hiredis/hiredis.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/child_process.h"

namespace testsupport {

inline constexpr const char* kRedisServer = "/usr/bin/redis-server";

// Empty when a private server can be started here; else why not (for a skip message).
inline std::string RedisMissing() {
  if (!std::filesystem::exists(kRedisServer))
    return std::string("Redis is not installed (") + kRedisServer + " is missing; scripts/setup.sh installs redis-server)";
  return {};
}

class RedisInstance {
 public:
  RedisInstance() {
    char tmpl[] = "/tmp/parvani-redis-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    port_ = FreePort();
    if (::geteuid() == 0 && RunAs::Exists("redis")) {
      user_ = RunAs::User("redis");
      if (::chown(dir_.c_str(), user_.uid, user_.gid) != 0) throw std::runtime_error("chown of the folder failed");
    }
    start();
  }
  ~RedisInstance() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  RedisInstance(const RedisInstance&) = delete;
  RedisInstance& operator=(const RedisInstance&) = delete;

  std::string url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  // From a thread that outlives the server (see Spawn).
  void start() {
    pid_ = Spawn(user_,
                 {kRedisServer, "--port", std::to_string(port_), "--bind", "127.0.0.1", "--save", "", "--appendonly", "no",
                  "--dir", dir_, "--daemonize", "no", "--protected-mode", "yes"},
                 dir_ + "/server.log");
    for (int i = 0; i < 1500; ++i) {  // up to 30 s on a loaded machine
      timeval tv{0, 200000};
      redisContext* c = redisConnectWithTimeout("127.0.0.1", port_, tv);
      bool up = false;
      if (c && !c->err) {
        auto* r = static_cast<redisReply*>(redisCommand(c, "PING"));
        up = r && r->type == REDIS_REPLY_STATUS;
        if (r) freeReplyObject(r);
      }
      if (c) redisFree(c);
      if (up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("redis-server did not start in time; see " + dir_ + "/server.log");
  }
  void stop() { StopChild(pid_, SIGTERM); }

 private:
  std::string dir_;
  int port_ = 0;
  RunAs user_;
  pid_t pid_ = -1;
};

}  // namespace testsupport
