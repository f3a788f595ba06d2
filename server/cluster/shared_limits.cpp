#include "server/cluster/shared_limits.h"

#include <hiredis/hiredis.h>

#include <charconv>
#include <cmath>

namespace srv {

namespace {

// The same bucket as RateLimiter's. KEYS: the bucket. ARGV: count, seconds, step ("take",
// "peek" or "spend"). Returns the wait in seconds as text (a Lua number would come back cut to
// an integer). A bucket expires once it would be full again.
const char* const kTake = R"lua(
local count, seconds, step = tonumber(ARGV[1]), tonumber(ARGV[2]), ARGV[3]
local rate = count / seconds
local t = redis.call('TIME')
local now = tonumber(t[1]) + tonumber(t[2]) / 1000000
local b = redis.call('HMGET', KEYS[1], 'tokens', 'at')
local tokens, at = tonumber(b[1]) or count, tonumber(b[2]) or now
if now > at then
  tokens = math.min(count, tokens + (now - at) * rate)
  at = now
end
local function waitFor(n) if n >= 1 then return 0 end return (1 - n) / rate end
if step == 'peek' then return string.format('%.17g', waitFor(tokens)) end
local wait = 0
if step == 'spend' then
  tokens = tokens - 1
  wait = waitFor(tokens)
elseif tokens >= 1 then tokens = tokens - 1 else wait = waitFor(tokens) end
redis.call('HSET', KEYS[1], 'tokens', string.format('%.17g', tokens), 'at', string.format('%.17g', at))
redis.call('PEXPIRE', KEYS[1], math.ceil((count - tokens) / rate * 1000) + 1000)
return string.format('%.17g', wait)
)lua";

const char* StepName(BucketStep step) {
  switch (step) {
    case BucketStep::Peek: return "peek";
    case BucketStep::Spend: return "spend";
    default: return "take";
  }
}

}  // namespace

RedisBuckets::RedisBuckets(std::unique_ptr<RedisLink> link) : link_(std::move(link)) {}

std::optional<double> RedisBuckets::take(const std::string& scope, const std::string& key, const RateLimit& limit,
                                         BucketStep step) {
  auto r = link_->command({"EVAL", kTake, "1", "parvani:limit:" + scope + ":" + key, std::to_string(limit.count),
                           std::to_string(limit.seconds), StepName(step)});
  double wait = -1;
  if (r && r->type == REDIS_REPLY_STRING) {
    auto [end, ec] = std::from_chars(r->str, r->str + r->len, wait);
    if (ec != std::errc() || !std::isfinite(wait)) wait = -1;
  }
  if (wait < 0) return std::nullopt;
  return wait;
}

}  // namespace srv
