#include "server/cluster/chat_relay.h"

#include <hiredis/hiredis.h>

#include <charconv>

namespace srv {

namespace {

const std::string kPrefix = "parvani:chat:";
constexpr size_t kMaxKnownNodes = 1024;
constexpr size_t kMaxUserBytes = 256;

// The status of a user on whichever node has it. KEYS: where:<user>. ARGV: the presence prefix,
// the user. Returns {node, entry} or nil.
const char* const kLookup = R"lua(
local node = redis.call('GET', KEYS[1])
if not node then return false end
local entry = redis.call('HGET', ARGV[1] .. node, ARGV[2])
if not entry then return false end
return {node, entry}
)lua";

// A private message to the node that has the user: into that node's inbox, and told on its
// channel with the entry's ID. KEYS: where:<user>. ARGV: the presence prefix, the user, the node
// channel prefix, the message (a JSON object), the inbox prefix, the inbox's length, how long
// it keeps (ms). Returns 1, or 0 when no live node has the user.
const char* const kSend = R"lua(
local node = redis.call('GET', KEYS[1])
if not node or redis.call('HEXISTS', ARGV[1] .. node, ARGV[2]) == 0 then return 0 end
local inbox = ARGV[5] .. node
local id = redis.call('XADD', inbox, 'MAXLEN', '~', ARGV[6], '*', 'm', ARGV[4])
redis.call('PEXPIRE', inbox, ARGV[7])
redis.call('PUBLISH', ARGV[3] .. node, '{"id":"' .. id .. '",' .. string.sub(ARGV[4], 2))
return 1
)lua";

// A status change to the nodes that follow the user (but this one). KEYS: followers:<user>.
// ARGV: the status channel prefix, this node, the news, at most this many nodes.
const char* const kTell = R"lua(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
redis.call('ZREMRANGEBYSCORE', KEYS[1], '-inf', now)
local nodes = redis.call('ZRANGE', KEYS[1], 0, tonumber(ARGV[4]) - 1)
for _, node in ipairs(nodes) do
  if node ~= ARGV[2] then redis.call('PUBLISH', ARGV[1] .. node, ARGV[3]) end
end
return #nodes
)lua";

// This node follows the user for the next ARGV[2] ms. KEYS: followers:<user>. ARGV: the node.
const char* const kFollow = R"lua(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
redis.call('ZADD', KEYS[1], now + tonumber(ARGV[2]), ARGV[1])
redis.call('PEXPIRE', KEYS[1], ARGV[2])
return 1
)lua";

constexpr size_t kRenewBatch = 500;  // follows or users said again in one pipeline

// The entries of an inbox from ARGV[1] on ("(ID": after it), at most ARGV[3], none older than
// ARGV[2] ms (those are dropped first). KEYS: the inbox.
const char* const kDrain = R"lua(
local t = redis.call('TIME')
local oldest = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000) - tonumber(ARGV[2])
if oldest > 0 then redis.call('XTRIM', KEYS[1], 'MINID', oldest) end
return redis.call('XRANGE', KEYS[1], ARGV[1], '+', 'COUNT', ARGV[3])
)lua";

constexpr int kDrainPage = 200;
constexpr int kDrainPages = 10;  // more than the inbox keeps, with the slack of its trimming
// The largest news that could be ours: the largest text, escaped, with its fields.
constexpr size_t kMaxRelayedMessage = 8 * ChatRelay::kMaxRelayedText;

// "<milliseconds>-<sequence>", as Redis writes a stream entry's ID.
std::optional<std::pair<uint64_t, uint64_t>> ParseEntryId(const std::string& s) {
  size_t dash = s.find('-');
  if (dash == std::string::npos || s.size() > 41) return std::nullopt;
  uint64_t ms = 0, seq = 0;
  auto [p1, e1] = std::from_chars(s.data(), s.data() + dash, ms);
  auto [p2, e2] = std::from_chars(s.data() + dash + 1, s.data() + s.size(), seq);
  if (e1 != std::errc() || p1 != s.data() + dash || dash == 0 || e2 != std::errc() || p2 != s.data() + s.size() ||
      dash + 1 == s.size())
    return std::nullopt;
  return std::make_pair(ms, seq);
}

std::optional<RelayedStatus> ReadEntry(const std::string& node, const std::string& text) {
  json e = json::parse(text, nullptr, false);
  if (!e.is_object()) return std::nullopt;
  RelayedStatus s;
  s.node = node;
  auto gen = e.find("gen");
  auto status = e.find("status");
  auto has = e.find("hasMessage");
  auto message = e.find("message");
  if (gen == e.end() || !gen->is_number_unsigned() || status == e.end() || !status->is_number_integer() ||
      has == e.end() || !has->is_boolean() || message == e.end() || !message->is_string())
    return std::nullopt;
  s.gen = gen->get<uint64_t>();
  int64_t st = status->get<int64_t>();
  if (st < 0 || st > 127) return std::nullopt;
  s.status = int(st);
  s.hasMessage = has->get<bool>();
  s.message = message->get<std::string>();
  if (s.message.size() > ChatRelay::kMaxRelayedText) return std::nullopt;
  return s;
}

std::optional<std::string> text(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

json EntryOf(const RelayedStatus& s) {
  return {{"gen", s.gen}, {"status", s.status}, {"hasMessage", s.hasMessage}, {"message", s.message}};
}

}  // namespace

ChatRelay::ChatRelay(RedisLink& link, std::string node, int64_t ttlMs, Deliver deliver)
    : link_(link), node_(std::move(node)), ttlMs_(ttlMs), deliver_(std::move(deliver)) {}

std::vector<std::string> ChatRelay::channels() const {
  return {kStatusChannel, kPrefix + "status:" + node_, kPrefix + "to:" + node_};
}

void ChatRelay::publish(const std::string& user, const RelayedStatus& status, bool announce) {
  {
    std::lock_guard lock(mu_);
    mine_[user] = status;
  }
  link_.pipeline(presenceSteps(user, status, announce, false));
}

// The user's entry in this node's presence, its node, and the news to its followers' nodes.
// `again`: the same once more after a lost subscription, where the user's node is written
// only when Redis has none (it may have moved on since).
std::vector<std::vector<std::string>> ChatRelay::presenceSteps(const std::string& user, const RelayedStatus& status,
                                                               bool announce, bool again) const {
  json entry = EntryOf(status);
  json told = entry;
  told["node"] = node_;
  told["user"] = user;
  told["announce"] = announce;
  std::string presence = kPrefix + "presence:" + node_, ttl = std::to_string(ttlMs_);
  std::vector<std::string> where{"SET", kPrefix + "where:" + user, node_, "EX", "86400"};
  if (again) where.push_back("NX");
  return {{"HSET", presence, user, entry.dump()}, {"PEXPIRE", presence, ttl}, where, tell(user, told)};
}

void ChatRelay::republish() {
  std::vector<std::pair<std::string, RelayedStatus>> users;
  {
    std::lock_guard lock(mu_);
    if (!republishDue_) return;
    users.assign(mine_.begin(), mine_.end());
  }
  for (size_t from = 0; from < users.size(); from += kRenewBatch) {
    std::vector<std::vector<std::string>> commands;
    for (size_t i = from; i < users.size() && i < from + kRenewBatch; ++i)
      for (auto& c : presenceSteps(users[i].first, users[i].second, false, true)) commands.push_back(std::move(c));
    if (link_.pipeline(commands).empty()) return;  // Redis away: the next beat tries again
  }
  std::lock_guard lock(mu_);
  republishDue_ = false;
}

std::vector<std::string> ChatRelay::tell(const std::string& user, const json& news) const {
  return {"EVAL", kTell, "1", kPrefix + "followers:" + user, kPrefix + "status:", node_, news.dump(),
          std::to_string(kMaxFollowerNodes)};
}

void ChatRelay::follow(const std::vector<std::string>& users, bool followed) {
  std::vector<std::string> due;
  {
    std::lock_guard lock(mu_);
    for (auto& u : users) followed ? (void)followed_.insert(u) : (void)followed_.erase(u);
    if (followed) due = dueLocked(users);
  }
  say(due);
}

// Users said within the renewal are not said again (a follow dropped and taken up again costs
// nothing); the rest, within the budget of the second, are marked as said now.
std::vector<std::string> ChatRelay::dueLocked(const std::vector<std::string>& users) {
  auto now = std::chrono::steady_clock::now();
  if (now - budgetSince_ >= std::chrono::seconds(1)) {
    budgetSince_ = now;
    saidThisSecond_ = 0;
  }
  std::vector<std::string> due;
  for (auto& u : users) {
    if (saidThisSecond_ >= kMaxFollowsSaidPerSecond) break;  // the beats say the rest
    auto it = saidAt_.find(u);
    if (it != saidAt_.end() && now - it->second < std::chrono::milliseconds(kFollowRenewMs)) continue;
    saidAt_[u] = now;
    ++saidThisSecond_;
    due.push_back(u);
  }
  return due;
}

void ChatRelay::say(const std::vector<std::string>& users) {
  for (size_t from = 0; from < users.size(); from += kRenewBatch) {
    std::vector<std::vector<std::string>> commands;
    for (size_t i = from; i < users.size() && i < from + kRenewBatch; ++i)
      commands.push_back({"EVAL", kFollow, "1", kPrefix + "followers:" + users[i], node_, std::to_string(kFollowKeepMs)});
    if (!link_.pipeline(commands).empty()) continue;
    // Redis away: these are said again at a later beat.
    std::lock_guard lock(mu_);
    for (size_t i = from; i < users.size(); ++i) saidAt_.erase(users[i]);
    return;
  }
}

void ChatRelay::sayDue() {
  std::vector<std::string> due;
  {
    std::lock_guard lock(mu_);
    auto now = std::chrono::steady_clock::now();
    std::erase_if(saidAt_, [&](const auto& e) {
      return !followed_.count(e.first) && now - e.second >= std::chrono::milliseconds(kFollowRenewMs);
    });
    due = dueLocked(std::vector<std::string>(followed_.begin(), followed_.end()));
  }
  say(due);
}

void ChatRelay::leave(const std::string& user, uint64_t gen) {
  {
    std::lock_guard lock(mu_);
    if (auto it = mine_.find(user); it != mine_.end() && it->second.gen <= gen) mine_.erase(it);
  }
  json told = {{"node", node_}, {"user", user}, {"gen", gen}, {"status", 0}, {"hasMessage", false},
               {"message", ""}, {"announce", false}};
  link_.pipeline({{"HDEL", kPrefix + "presence:" + node_, user}, tell(user, told)});
}

std::map<std::string, RelayedStatus> ChatRelay::lookup(const std::vector<std::string>& users) {
  std::map<std::string, RelayedStatus> out;
  if (users.empty()) return out;
  std::vector<std::vector<std::string>> commands;
  for (auto& u : users) commands.push_back({"EVAL", kLookup, "1", kPrefix + "where:" + u, kPrefix + "presence:", u});
  auto replies = link_.pipeline(commands);
  for (size_t i = 0; i < replies.size(); ++i) {
    const redisReply* r = replies[i].get();
    if (r->type != REDIS_REPLY_ARRAY || r->elements != 2) continue;
    std::string node = RedisText(r->element[0]);
    if (node == node_) continue;  // a stale entry of this node: the core knows its own users
    if (auto s = ReadEntry(node, RedisText(r->element[1]))) {
      know(node);
      out[users[i]] = *s;
    }
  }
  return out;
}

bool ChatRelay::send(const std::string& to, const json& push) {
  json m = {{"to", to}, {"push", push}};
  auto r = link_.command({"EVAL", kSend, "1", kPrefix + "where:" + to, kPrefix + "presence:", to, kPrefix + "to:", m.dump(),
                          kPrefix + "inbox:", std::to_string(kInboxLength), std::to_string(kInboxKeepMs)});
  return r && r->type == REDIS_REPLY_INTEGER && r->integer > 0;
}

void ChatRelay::know(const std::string& node) {
  std::lock_guard lock(mu_);
  if (known_.size() < kMaxKnownNodes) known_.insert(node);
}

// What comes from Redis is checked like anything else that comes in: a bad message is dropped.
void ChatRelay::heard(const std::string& channel, const std::string& message) {
  if (message.size() > kMaxRelayedMessage) return;
  json m = json::parse(message, nullptr, false);
  if (!m.is_object()) return;
  if (channel == kStatusChannel || channel == kPrefix + "status:" + node_) {
    auto node = text(m, "node"), user = text(m, "user");
    auto announce = m.find("announce");
    if (!node || !user || user->empty() || user->size() > kMaxUserBytes || *node == node_ || announce == m.end() ||
        !announce->is_boolean())
      return;
    auto status = ReadEntry(*node, message);
    if (!status) return;
    know(*node);
    if (deliver_.status) deliver_.status(*user, *status, announce->get<bool>());
    return;
  }
  if (channel != kPrefix + "to:" + node_) return;
  std::optional<EntryId> id;
  if (auto it = m.find("id"); it != m.end()) {  // a node before the inboxes sends none
    if (!it->is_string() || !(id = ParseEntryId(it->get<std::string>()))) return;
  }
  take(m, id);
}

void ChatRelay::take(const json& m, std::optional<EntryId> id) {
  auto to = text(m, "to");
  auto push = m.find("push");
  if (!to || to->empty() || to->size() > kMaxUserBytes || push == m.end() || !push->is_object()) return;
  auto kind = text(*push, "push"), sender = text(*push, "sender"), body = text(*push, "message"), ch = text(*push, "channel");
  if (kind != "privateMessage" || !sender || !body || !ch || body->size() > kMaxRelayedText || sender->size() > kMaxUserBytes ||
      *ch != *sender + ":" + *to)
    return;
  json clean = {{"push", "privateMessage"}, {"sender", *sender}, {"message", *body}, {"channel", *ch}};
  if (id) {
    std::lock_guard lock(mu_);
    if (drainDue_) return;  // in the inbox: delivered with what was missed, in order
    if (delivered_ && *id <= *delivered_) return;  // read from the inbox already
    delivered_ = id;
  }
  if (deliver_.message) deliver_.message(*to, clean);
}

std::optional<ChatRelay::EntryId> ChatRelay::inboxEnd() {
  auto r = link_.command({"XREVRANGE", kPrefix + "inbox:" + node_, "+", "-", "COUNT", "1"});
  if (!r || r->type != REDIS_REPLY_ARRAY) return std::nullopt;
  if (r->elements == 0) return EntryId{0, 0};
  const redisReply* e = r->element[0];
  if (e->type != REDIS_REPLY_ARRAY || e->elements < 1) return std::nullopt;
  return ParseEntryId(RedisText(e->element[0]));
}

void ChatRelay::drain() {
  for (int page = 0; page < kDrainPages; ++page) {
    std::string from;
    {
      std::lock_guard lock(mu_);
      if (!drainDue_) return;
      if (!delivered_) {
        drainDue_ = false;
        return;
      }
      from = "(" + std::to_string(delivered_->first) + "-" + std::to_string(delivered_->second);
    }
    auto r = link_.command({"EVAL", kDrain, "1", kPrefix + "inbox:" + node_, from, std::to_string(kInboxKeepMs),
                            std::to_string(kDrainPage)});
    if (!r || r->type != REDIS_REPLY_ARRAY) return;
    for (size_t i = 0; i < r->elements; ++i) {
      const redisReply* e = r->element[i];
      if (e->type != REDIS_REPLY_ARRAY || e->elements != 2 || e->element[1]->type != REDIS_REPLY_ARRAY) continue;
      auto id = ParseEntryId(RedisText(e->element[0]));
      if (!id) continue;
      {
        std::lock_guard lock(mu_);  // even an entry that does not read is passed
        if (*id > *delivered_) delivered_ = id;
      }
      const redisReply* fields = e->element[1];
      for (size_t f = 0; f + 1 < fields->elements; f += 2) {
        if (RedisText(fields->element[f]) != "m" || fields->element[f + 1]->len > kMaxRelayedMessage) continue;
        json m = json::parse(RedisText(fields->element[f + 1]), nullptr, false);
        if (m.is_object()) take(m, std::nullopt);
        break;
      }
    }
    if (r->elements < size_t(kDrainPage)) {
      std::lock_guard lock(mu_);
      drainDue_ = false;
      return;
    }
  }
  // More than the inbox keeps came meanwhile: the next beat reads on.
}

void ChatRelay::beat() {
  bool marked;
  {
    std::lock_guard lock(mu_);
    marked = delivered_.has_value();
  }
  if (!marked) markInbox();
  // What the last subscription could not finish (Redis did not answer this link then).
  republish();
  drain();
  sayDue();
  std::string ttl = std::to_string(ttlMs_);
  link_.pipeline({{"SET", kPrefix + "node:" + node_, "1", "PX", ttl}, {"PEXPIRE", kPrefix + "presence:" + node_, ttl}});
  std::vector<std::string> nodes;
  {
    std::lock_guard lock(mu_);
    nodes.assign(known_.begin(), known_.end());
  }
  if (nodes.empty()) return;
  std::vector<std::vector<std::string>> commands;
  for (auto& n : nodes) commands.push_back({"EXISTS", kPrefix + "node:" + n});
  auto replies = link_.pipeline(commands);
  for (size_t i = 0; i < replies.size(); ++i) {
    if (replies[i]->type != REDIS_REPLY_INTEGER || replies[i]->integer != 0) continue;
    {
      std::lock_guard lock(mu_);
      known_.erase(nodes[i]);
    }
    if (deliver_.nodeGone) deliver_.nodeGone(nodes[i]);
  }
}

void ChatRelay::subscribed() {
  bool again;
  {
    std::lock_guard lock(mu_);
    again = subscribedBefore_;
    subscribedBefore_ = true;
  }
  if (again) {
    // Redis may have started afresh: this node's users and its follows are said again before
    // the statuses are read.
    {
      std::lock_guard lock(mu_);
      republishDue_ = true;
      saidAt_.clear();
    }
    republish();
    sayDue();
    if (deliver_.missed) deliver_.missed();
  }
  // What came while the subscription was away (or, at the start, since the inbox was marked).
  bool marked;
  {
    std::lock_guard lock(mu_);
    marked = delivered_.has_value();
    drainDue_ = marked;
  }
  if (marked) drain();
  else markInbox();
}

void ChatRelay::markInbox() {
  auto end = inboxEnd();
  std::lock_guard lock(mu_);
  if (end && !delivered_) delivered_ = end;
}

void ChatRelay::withdraw() {
  link_.pipeline({{"DEL", kPrefix + "presence:" + node_}, {"DEL", kPrefix + "node:" + node_}, {"DEL", kPrefix + "inbox:" + node_}});
}

}  // namespace srv
