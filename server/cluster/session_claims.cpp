#include "server/cluster/session_claims.h"

#include <hiredis/hiredis.h>

#include <charconv>

namespace srv {

namespace {

// KEYS: the account's generation key. ARGV: the channel, the message's head (JSON without its
// "gen" and closing brace), expiry (s). Returns the generation as text.
const char* const kClaim = R"lua(
local t = redis.call('TIME')
local gen = tonumber(t[1]) * 1000000 + tonumber(t[2])
local last = tonumber(redis.call('GET', KEYS[1]) or '0')
if gen <= last then gen = last + 1 end
local g = string.format('%.0f', gen)
redis.call('SET', KEYS[1], g, 'EX', ARGV[3])
redis.call('PUBLISH', ARGV[1], ARGV[2] .. ',"gen":' .. g .. '}')
return g
)lua";

constexpr auto kHeardFor = std::chrono::seconds(30);
constexpr size_t kMaxHeard = 4096;

}  // namespace

SessionClaims::SessionClaims(RedisLink& link, std::string service, std::string node, End end)
    : link_(link), service_(std::move(service)), node_(std::move(node)), end_(std::move(end)) {}

uint64_t SessionClaims::started(const std::string& user, ConnId conn) {
  json head = {{"service", service_}, {"user", user}, {"node", node_}};
  std::string text = head.dump();
  text.pop_back();  // the closing brace: the script adds the generation
  auto r = link_.command({"EVAL", kClaim, "1", "parvani:session:" + service_ + ":" + user, kChannel, text, "86400"});
  uint64_t gen = 0;
  if (!r || r->type != REDIS_REPLY_STRING) return 0;
  std::from_chars(r->str, r->str + r->len, gen);
  std::optional<ConnId> end;
  {
    std::lock_guard lock(mu_);
    auto h = heard_.find(user);
    if (h != heard_.end() && std::chrono::steady_clock::now() - h->second.at > kHeardFor) {
      heard_.erase(h);  // only a race of the last seconds counts
      h = heard_.end();
    }
    if (h != heard_.end() && h->second.gen > gen) {
      end = conn;  // a later login elsewhere came first
    } else {
      held_[user] = {conn, gen};
    }
  }
  if (end && end_) end_(*end, user);
  return gen;
}

void SessionClaims::ended(const std::string& user, ConnId conn) {
  std::lock_guard lock(mu_);
  if (auto h = held_.find(user); h != held_.end() && h->second.conn == conn) held_.erase(h);
}

uint64_t SessionClaims::generation(const std::string& user, ConnId conn) const {
  std::lock_guard lock(mu_);
  auto h = held_.find(user);
  return h != held_.end() && h->second.conn == conn ? h->second.gen : 0;
}

size_t SessionClaims::sessions() const {
  std::lock_guard lock(mu_);
  return held_.size();
}

void SessionClaims::rememberLocked(const std::string& user, uint64_t gen) {
  auto now = std::chrono::steady_clock::now();
  if (heard_.size() >= kMaxHeard && !heard_.count(user)) {
    std::erase_if(heard_, [&](const auto& e) { return now - e.second.at > kHeardFor; });
    if (heard_.size() >= kMaxHeard) heard_.clear();
  }
  Heard& h = heard_[user];
  h.gen = std::max(h.gen, gen);
  h.at = now;
}

void SessionClaims::recheck() {
  std::vector<std::pair<std::string, Held>> held;
  {
    std::lock_guard lock(mu_);
    held.assign(held_.begin(), held_.end());
  }
  if (held.empty()) return;
  std::vector<std::vector<std::string>> gets;
  for (auto& [user, h] : held) gets.push_back({"GET", "parvani:session:" + service_ + ":" + user});
  auto replies = link_.pipeline(gets);
  for (size_t i = 0; i < replies.size(); ++i) {
    const redisReply* r = replies[i].get();
    uint64_t newest = 0;
    if (r->type != REDIS_REPLY_STRING) continue;
    std::from_chars(r->str, r->str + r->len, newest);
    const auto& [user, h] = held[i];
    if (newest <= h.gen) continue;
    {
      std::lock_guard lock(mu_);
      auto now = held_.find(user);
      if (now == held_.end() || now->second.conn != h.conn) continue;
      held_.erase(now);
    }
    if (end_) end_(h.conn, user);
  }
}

void SessionClaims::heard(const std::string& message) {
  json m = json::parse(message, nullptr, false);
  if (!m.is_object()) return;
  auto text = [&](const char* key) {
    auto it = m.find(key);
    return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto g = m.find("gen");
  if (g == m.end() || !g->is_number_unsigned()) return;
  std::string service = text("service"), user = text("user"), node = text("node");
  if (service != service_ || user.empty() || node == node_) return;  // this node's own logins end its connections itself
  uint64_t gen = g->get<uint64_t>();
  std::optional<ConnId> end;
  {
    std::lock_guard lock(mu_);
    rememberLocked(user, gen);
    if (auto h = held_.find(user); h != held_.end() && h->second.gen < gen) {
      end = h->second.conn;
      held_.erase(h);
    }
  }
  if (end && end_) end_(*end, user);
}

}  // namespace srv
