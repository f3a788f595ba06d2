// Limits on how often one client (one network address, one account) may do something: token
// buckets, and a back-off that grows with each failure (password attempts). Thread safe; memory
// is bounded however many keys come (an attacker with many addresses cannot grow the tables).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace srv {

class SharedBuckets;

// `count` at once, refilled at `count` per `seconds`. Off when count or seconds is 0.
struct RateLimit {
  double count = 0;
  double seconds = 0;
  // The buckets of this limit are kept in `shared` (under `scope`, which tells this limit's
  // buckets from another's), the same for every node of the game; null: in this process.
  std::shared_ptr<SharedBuckets> shared;
  std::string scope;
  bool enabled() const { return count >= 1 && seconds > 0; }
  static RateLimit Of(double count, double seconds) {
    RateLimit l;
    l.count = count;
    l.seconds = seconds;
    return l;
  }
};

// What one step does to a bucket: take one if there is one (else nothing), only look, or spend
// one whether or not it is there (the bucket may go below empty: a debt that refills first).
enum class BucketStep { Take, Peek, Spend };

// Buckets that several processes take from (the nodes of one game). A store that cannot be
// reached answers nothing, and the caller's own bucket holds meanwhile.
class SharedBuckets {
 public:
  virtual ~SharedBuckets() = default;
  // As RateLimiter's steps, on the store's own clock: 0 when one was there (after a Spend:
  // is still there), else the seconds until one will be.
  virtual std::optional<double> take(const std::string& scope, const std::string& key, const RateLimit& limit,
                                     BucketStep step = BucketStep::Take) = 0;
};

// "10/min": 10 at once and 10 a minute. Periods: s, min, h, d, or seconds ("5/30s"); "0" or
// "off": no limit. Nothing when the text does not read.
std::optional<RateLimit> ParseRateLimit(std::string_view text);
std::string DescribeRateLimit(const RateLimit& limit);

class RateLimiter {
 public:
  explicit RateLimiter(RateLimit limit = {}, size_t maxKeys = 65536);

  // Takes one from `key`'s bucket at `now` (seconds on any clock that does not go back): 0 when
  // it was there, else the seconds until one will be (nothing taken). An empty key (a client
  // the transport cannot name, such as an in-process one) and a limit that is off always pass.
  // A shared limit takes from the shared bucket, and from this one only while the store is away.
  double take(const std::string& key, double now) { return step(key, now, BucketStep::Take); }
  // For limits that count failures only: `wait` says how long `key` must still wait (nothing
  // taken), `spend` takes one after a failure even from an empty bucket (a debt: the next
  // ones wait longer) and says how long the next one waits.
  double wait(const std::string& key, double now) { return step(key, now, BucketStep::Peek); }
  double spend(const std::string& key, double now) { return step(key, now, BucketStep::Spend); }
  const RateLimit& limit() const { return limit_; }
  size_t keys() const;

 private:
  struct Bucket {
    double tokens = 0;
    double at = 0;
  };
  double step(const std::string& key, double now, BucketStep step);
  void prune(double now);  // under mu_

  RateLimit limit_;
  size_t maxKeys_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Bucket> buckets_;
};

// Failures of one key make it wait before the next try: `first` seconds after the first
// failure, twice as long after each further one, at most `max`. A success forgets the key.
class Backoff {
 public:
  Backoff(double first = 1, double max = 900, size_t maxKeys = 65536);
  // Seconds `key` must still wait at `now` (0: it may try).
  double wait(const std::string& key, double now) const;
  void failed(const std::string& key, double now);
  void succeeded(const std::string& key);
  bool enabled() const { return max_ > 0; }

 private:
  struct Entry {
    int failures = 0;
    double until = 0;
  };
  double first_, max_;
  size_t maxKeys_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
};

// Whole seconds to wait, at least 1.
int64_t RetryAfterSeconds(double wait);

// The refusal of a request over a limit: code "RateLimited", details {"limit": name,
// "retryAfterSeconds": n}. `what` says what was done too often ("logins from this address").
nlohmann::json RateLimitedBody(const std::string& limit, const std::string& what, double wait);

}  // namespace srv
