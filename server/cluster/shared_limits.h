// The buckets of rate limits kept in Redis, so that a limit holds for all the nodes of one game
// together (a client that spreads its tries over the nodes gets no more of them).
//
// What Redis holds (keys under "parvani:"):
//   limit:<scope>:<key>  hash {"tokens", "at"} of one bucket, on Redis's clock (seconds);
//                        expires once it would be full again
// While Redis does not answer, and for a second after each failure, `take` answers nothing
// and the caller's own bucket holds (this node's share of the limit only).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "server/cluster/redis_link.h"
#include "server/common/rate_limit.h"

namespace srv {

class RedisBuckets : public SharedBuckets {
 public:
  explicit RedisBuckets(std::unique_ptr<RedisLink> link);
  std::optional<double> take(const std::string& scope, const std::string& key, const RateLimit& limit) override;

 private:
  std::unique_ptr<RedisLink> link_;
  std::atomic<int64_t> awayUntil_{0};  // steady clock, ms: Redis failed; ask again after this
};

}  // namespace srv
