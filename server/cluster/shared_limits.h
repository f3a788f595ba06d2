// The buckets of rate limits kept in Redis, so that a limit holds for all the nodes of one game
// together (a client that spreads its tries over the nodes gets no more of them).
//
// What Redis holds (keys under "parvani:"):
//   limit:<scope>:<key>  hash {"tokens", "at"} of one bucket, on Redis's clock (seconds;
//                        tokens below 0 after failures spent from an empty bucket); expires
//                        once it would be full again
// While Redis does not answer (and while the link waits before trying again, RedisLink),
// `take` answers nothing and the caller's own bucket holds (the whole limit on this node).
#pragma once

#include <memory>

#include "server/cluster/redis_link.h"
#include "server/common/rate_limit.h"

namespace srv {

class RedisBuckets : public SharedBuckets {
 public:
  explicit RedisBuckets(std::unique_ptr<RedisLink> link);
  std::optional<double> take(const std::string& scope, const std::string& key, const RateLimit& limit,
                             BucketStep step) override;

 private:
  std::unique_ptr<RedisLink> link_;
};

}  // namespace srv
