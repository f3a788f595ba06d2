#include "server/cluster/chat_relay.h"

#include <hiredis/hiredis.h>

namespace srv {

namespace {

const std::string kPrefix = "parvani:chat:";
constexpr size_t kMaxKnownNodes = 1024;
constexpr size_t kMaxUserBytes = 256;

std::string Text(const redisReply* r) {
  return r && (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS) ? std::string(r->str, r->len) : std::string();
}

// The status of a user on whichever node has it. KEYS: where:<user>. ARGV: the presence prefix,
// the user. Returns {node, entry} or nil.
const char* const kLookup = R"lua(
local node = redis.call('GET', KEYS[1])
if not node then return false end
local entry = redis.call('HGET', ARGV[1] .. node, ARGV[2])
if not entry then return false end
return {node, entry}
)lua";

// A private message to the node that has the user. KEYS: where:<user>. ARGV: the presence
// prefix, the user, the node channel prefix, the message. Returns the receivers (0: nobody).
const char* const kSend = R"lua(
local node = redis.call('GET', KEYS[1])
if not node or redis.call('HEXISTS', ARGV[1] .. node, ARGV[2]) == 0 then return 0 end
return redis.call('PUBLISH', ARGV[3] .. node, ARGV[4])
)lua";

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

json EntryOf(const RelayedStatus& s) {
  return {{"gen", s.gen}, {"status", s.status}, {"hasMessage", s.hasMessage}, {"message", s.message}};
}

}  // namespace

ChatRelay::ChatRelay(RedisLink& link, std::string node, int64_t ttlMs, Deliver deliver)
    : link_(link), node_(std::move(node)), ttlMs_(ttlMs), deliver_(std::move(deliver)) {}

std::vector<std::string> ChatRelay::channels() const { return {kStatusChannel, kPrefix + "to:" + node_}; }

void ChatRelay::publish(const std::string& user, const RelayedStatus& status, bool announce) {
  json entry = EntryOf(status);
  json told = entry;
  told["node"] = node_;
  told["user"] = user;
  told["announce"] = announce;
  std::string presence = kPrefix + "presence:" + node_, ttl = std::to_string(ttlMs_);
  link_.pipeline({{"HSET", presence, user, entry.dump()},
                  {"PEXPIRE", presence, ttl},
                  {"SET", kPrefix + "where:" + user, node_, "EX", "86400"},
                  {"PUBLISH", kStatusChannel, told.dump()}});
}

void ChatRelay::leave(const std::string& user, uint64_t gen) {
  json told = {{"node", node_}, {"user", user}, {"gen", gen}, {"status", 0}, {"hasMessage", false},
               {"message", ""}, {"announce", false}};
  link_.pipeline({{"HDEL", kPrefix + "presence:" + node_, user}, {"PUBLISH", kStatusChannel, told.dump()}});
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
    std::string node = Text(r->element[0]);
    if (node == node_) continue;  // a stale entry of this node: the core knows its own users
    if (auto s = ReadEntry(node, Text(r->element[1]))) {
      know(node);
      out[users[i]] = *s;
    }
  }
  return out;
}

bool ChatRelay::send(const std::string& to, const json& push) {
  json m = {{"to", to}, {"push", push}};
  auto r = link_.command({"EVAL", kSend, "1", kPrefix + "where:" + to, kPrefix + "presence:", to, kPrefix + "to:", m.dump()});
  return r && r->type == REDIS_REPLY_INTEGER && r->integer > 0;
}

void ChatRelay::know(const std::string& node) {
  std::lock_guard lock(mu_);
  if (known_.size() < kMaxKnownNodes) known_.insert(node);
}

// What comes from Redis is checked like anything else that comes in: a bad message is dropped.
void ChatRelay::heard(const std::string& channel, const std::string& message) {
  json m = json::parse(message, nullptr, false);
  if (!m.is_object()) return;
  auto text = [&](const json& o, const char* key) -> std::optional<std::string> {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  if (channel == kStatusChannel) {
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
  auto to = text(m, "to");
  auto push = m.find("push");
  if (!to || to->empty() || to->size() > kMaxUserBytes || push == m.end() || !push->is_object()) return;
  auto kind = text(*push, "push"), sender = text(*push, "sender"), body = text(*push, "message"), ch = text(*push, "channel");
  if (kind != "privateMessage" || !sender || !body || !ch || body->size() > kMaxRelayedText || sender->size() > kMaxUserBytes ||
      *ch != *sender + ":" + *to)
    return;
  json clean = {{"push", "privateMessage"}, {"sender", *sender}, {"message", *body}, {"channel", *ch}};
  if (deliver_.message) deliver_.message(*to, clean);
}

void ChatRelay::beat() {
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
  if (again && deliver_.missed) deliver_.missed();
}

void ChatRelay::withdraw() {
  link_.pipeline({{"DEL", kPrefix + "presence:" + node_}, {"DEL", kPrefix + "node:" + node_}});
}

}  // namespace srv
