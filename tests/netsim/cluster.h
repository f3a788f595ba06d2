// The private stores of a game of several parvani-server nodes (one PostgreSQL, one Redis) and
// the settings that make a `Server` one of its nodes.
#pragma once

#include <string>
#include <vector>

#include "tests/support/postgres_instance.h"
#include "tests/support/redis_instance.h"

namespace netsim {

// Empty when both stores can be started here; else why not (for a skip message).
inline std::string ClusterMissing() {
  for (const std::string& why : {testsupport::PostgresMissing(), testsupport::RedisMissing()})
    if (!why.empty()) return why;
  return {};
}

struct ClusterStores {
  testsupport::PostgresInstance pg;
  testsupport::RedisInstance redis;
  std::vector<std::string> node(const std::string& name) const {
    return {"--database", pg.url(), "--redis", redis.url(), "--node-name", name};
  }
};

}  // namespace netsim
