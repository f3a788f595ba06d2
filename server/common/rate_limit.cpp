#include "server/common/rate_limit.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/core/core.h"

namespace srv {

namespace {

std::optional<double> number(std::string_view s) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || v < 0) return std::nullopt;
  return v;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string plain(double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::to_string(v);
}

}  // namespace

std::optional<RateLimit> ParseRateLimit(std::string_view text) {
  text = trim(text);
  if (text == "0" || text == "off") return RateLimit{};
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto count = number(trim(text.substr(0, slash)));
  std::string_view period = trim(text.substr(slash + 1));
  std::optional<double> seconds;
  if (period == "s") seconds = 1;
  else if (period == "min") seconds = 60;
  else if (period == "h") seconds = 3600;
  else if (period == "d") seconds = 86400;
  else if (!period.empty() && period.back() == 's') seconds = number(period.substr(0, period.size() - 1));
  if (!count || !seconds || *seconds <= 0 || *count > 1e9) return std::nullopt;
  if (*count < 1) return RateLimit{};  // "0/min" is off, as "0" is
  return RateLimit::Of(*count, *seconds);
}

std::string DescribeRateLimit(const RateLimit& limit) {
  if (!limit.enabled()) return "off";
  std::string n = plain(limit.count);
  if (limit.seconds == 1) return n + "/s";
  if (limit.seconds == 60) return n + "/min";
  if (limit.seconds == 3600) return n + "/h";
  if (limit.seconds == 86400) return n + "/d";
  return n + "/" + plain(limit.seconds) + "s";
}

RateLimiter::RateLimiter(RateLimit limit, size_t maxKeys) : limit_(limit), maxKeys_(std::max<size_t>(maxKeys, 16)) {}

size_t RateLimiter::keys() const {
  std::lock_guard lock(mu_);
  return buckets_.size();
}

double RateLimiter::step(const std::string& key, double now, BucketStep step) {
  if (!limit_.enabled() || key.empty()) return 0;
  if (limit_.shared)
    if (auto wait = limit_.shared->take(limit_.scope, key, limit_, step)) return *wait;
  const double rate = limit_.count / limit_.seconds;
  std::lock_guard lock(mu_);
  auto it = buckets_.find(key);
  if (it == buckets_.end()) {
    if (step == BucketStep::Peek) return 0;  // a bucket not kept is full
    if (buckets_.size() >= maxKeys_) prune(now);
    it = buckets_.emplace(key, Bucket{limit_.count, now}).first;
  }
  Bucket& b = it->second;
  double tokens = b.tokens;
  if (now > b.at) tokens = std::min(limit_.count, tokens + (now - b.at) * rate);
  if (step == BucketStep::Peek) return tokens >= 1 ? 0 : (1 - tokens) / rate;
  b.tokens = tokens;
  b.at = std::max(b.at, now);
  if (step == BucketStep::Spend) b.tokens -= 1;
  else if (b.tokens >= 1) {
    b.tokens -= 1;
    return 0;
  }
  return b.tokens >= 1 ? 0 : (1 - b.tokens) / rate;
}

// A full bucket is the same as none: those go first. If every bucket is in use (many keys at
// once, as from a spread attack), the table is emptied: the keys get a fresh burst, the memory
// stays bounded.
void RateLimiter::prune(double now) {
  const double rate = limit_.count / limit_.seconds;
  std::erase_if(buckets_, [&](const auto& e) { return e.second.tokens + (now - e.second.at) * rate >= limit_.count; });
  if (buckets_.size() >= maxKeys_) buckets_.clear();
}

Backoff::Backoff(double first, double max, size_t maxKeys) : first_(first), max_(max), maxKeys_(std::max<size_t>(maxKeys, 16)) {}

double Backoff::wait(const std::string& key, double now) const {
  if (!enabled() || key.empty()) return 0;
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  return it == entries_.end() ? 0 : std::max(0.0, it->second.until - now);
}

void Backoff::failed(const std::string& key, double now) {
  if (!enabled() || key.empty()) return;
  std::lock_guard lock(mu_);
  if (entries_.size() >= maxKeys_ && !entries_.count(key)) {
    // Entries whose wait is over and that have not failed for the longest wait go first.
    std::erase_if(entries_, [&](const auto& e) { return e.second.until + max_ <= now; });
    if (entries_.size() >= maxKeys_) entries_.clear();
  }
  Entry& e = entries_[key];
  e.failures = std::min(e.failures + 1, 64);
  double wait = std::min(max_, first_ * std::pow(2.0, e.failures - 1));
  e.until = now + wait;
}

void Backoff::succeeded(const std::string& key) {
  if (key.empty()) return;
  std::lock_guard lock(mu_);
  entries_.erase(key);
}

int64_t RetryAfterSeconds(double wait) { return std::max<int64_t>(1, int64_t(std::ceil(wait))); }

nlohmann::json RateLimitedBody(const std::string& limit, const std::string& what, double wait) {
  int64_t after = RetryAfterSeconds(wait);
  return errorBody("RateLimited", "too many " + what + ": try again in " + std::to_string(after) + " s",
                   {{"limit", limit}, {"retryAfterSeconds", after}});
}

}  // namespace srv
