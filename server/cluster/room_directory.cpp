#include "server/cluster/room_directory.h"

#include <hiredis/hiredis.h>
#include "server/common/token.h"

namespace srv {

namespace {

const std::string kPrefix = "parvani:";

bool IsOk(const RedisReplyPtr& r) { return r && r->type != REDIS_REPLY_ERROR; }

// One seat, atomically: the room's published free seats less the live reservations held in it.
// KEYS: rooms hash, held set, seat key. ARGV: field, token, time to live (ms), reservation JSON.
const char* const kReserve = R"lua(
local entry = redis.call('HGET', KEYS[1], ARGV[1])
if not entry then return 0 end
local room = cjson.decode(entry)
if not room.isOpen then return 0 end
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
redis.call('ZREMRANGEBYSCORE', KEYS[2], '-inf', now)
if room.maxPlayers - room.players - redis.call('ZCARD', KEYS[2]) <= 0 then return 0 end
local ttl = tonumber(ARGV[3])
redis.call('ZADD', KEYS[2], now + ttl, ARGV[2])
redis.call('PEXPIRE', KEYS[2], ttl)
redis.call('SET', KEYS[3], ARGV[4], 'PX', ttl)
return 1
)lua";

// Takes a reservation once, if it is the one expected. KEYS: seat key. ARGV: the prefix of the
// held sets' names, token, node, field, user.
const char* const kClaim = R"lua(
local seat = redis.call('GET', KEYS[1])
if not seat then return 0 end
local s = cjson.decode(seat)
if s.node ~= ARGV[3] or s.field ~= ARGV[4] or s.user ~= ARGV[5] then return 0 end
redis.call('DEL', KEYS[1])
return redis.call('ZREM', ARGV[1] .. s.node .. ':' .. s.field, ARGV[2])
)lua";

// KEYS: the match set. ARGV: prefix, this node, the new room's field, its entry, hold (ms),
// token, user, time to live (ms).
const char* const kMatchOrRegister = R"lua(
local p, self = ARGV[1], ARGV[2]
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
for _, m in ipairs(redis.call('ZRANGE', KEYS[1], 0, -1)) do
  local sep = string.find(m, '|', 1, true)
  local node, field = string.sub(m, 1, sep - 1), string.sub(m, sep + 1)
  local entry = redis.call('HGET', p .. 'rooms:' .. node, field)
  local room = entry and cjson.decode(entry)
  if not room or not room.isOpen then
    redis.call('ZREM', KEYS[1], m)
  elseif node ~= self then
    local held = p .. 'held:' .. node .. ':' .. field
    redis.call('ZREMRANGEBYSCORE', held, '-inf', now)
    if room.maxPlayers - room.players - redis.call('ZCARD', held) > 0 then
      local hold = tonumber(ARGV[5])
      redis.call('ZADD', held, now + hold, ARGV[6])
      redis.call('PEXPIRE', held, hold)
      redis.call('SET', p .. 'seat:' .. ARGV[6], cjson.encode({node = node, field = field, user = ARGV[7]}), 'PX', hold)
      return {'seat', node, field, redis.call('GET', p .. 'node:' .. node) or ''}
    end
  end
end
local ttl = tonumber(ARGV[8])
redis.call('HSET', p .. 'rooms:' .. self, ARGV[3], ARGV[4])
redis.call('PEXPIRE', p .. 'rooms:' .. self, ttl)
redis.call('ZADD', KEYS[1], now, self .. '|' .. ARGV[3])
redis.call('PEXPIRE', KEYS[1], ttl * 10)
return {'registered'}
)lua";

std::string EntryOf(const PublishedRoom& r) {
  return json{{"version", r.version}, {"players", r.players}, {"maxPlayers", r.maxPlayers}, {"isOpen", r.isOpen}, {"props", r.props}}
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

RoomDirectory::RoomDirectory(RedisLink& link, std::string node, std::string realtime, std::string http, int64_t ttlMs)
    : link_(link), node_(std::move(node)), realtime_(std::move(realtime)), http_(std::move(http)), ttlMs_(ttlMs) {}

std::string RoomDirectory::FieldOf(const std::string& name, bool visible) {
  return visible ? name : "code:" + Sha256Hex(name);
}

bool RoomDirectory::publish(const std::vector<PublishedRoom>& rooms) {
  std::string roomsKey = kPrefix + "rooms:" + node_, ttl = std::to_string(ttlMs_);
  std::vector<std::string> hset = {"HSET", roomsKey};
  for (const auto& r : rooms) {
    hset.push_back(FieldOf(r.name, r.isVisible));
    hset.push_back(EntryOf(r));
  }
  std::vector<std::vector<std::string>> commands = {{"MULTI"}, {"DEL", roomsKey}};
  if (!rooms.empty()) {
    commands.push_back(hset);
    commands.push_back({"PEXPIRE", roomsKey, ttl});
  }
  commands.push_back({"SET", kPrefix + "node:" + node_, json{{"realtime", realtime_}, {"http", http_}}.dump(), "PX", ttl});
  commands.push_back({"SADD", kPrefix + "nodes", node_});
  commands.push_back({"EXEC"});
  auto replies = link_.pipeline(commands);
  return !replies.empty() && replies.back() && replies.back()->type == REDIS_REPLY_ARRAY;
}

void RoomDirectory::withdraw() {
  link_.pipeline({{"DEL", kPrefix + "rooms:" + node_, kPrefix + "node:" + node_}, {"SREM", kPrefix + "nodes", node_}});
}

std::vector<DirectoryRoom> RoomDirectory::rooms() {
  std::vector<DirectoryRoom> out;
  auto nodes = link_.command({"SMEMBERS", kPrefix + "nodes"});
  if (!nodes || nodes->type != REDIS_REPLY_ARRAY) return out;
  for (size_t i = 0; i < nodes->elements; ++i) {
    std::string node = RedisText(nodes->element[i]);
    auto replies = link_.pipeline({{"GET", kPrefix + "node:" + node}, {"HGETALL", kPrefix + "rooms:" + node}});
    if (replies.size() != 2) return {};
    if (replies[0]->type == REDIS_REPLY_NIL) {
      link_.command({"SREM", kPrefix + "nodes", node});  // it stopped publishing: dead
      continue;
    }
    json info = json::parse(RedisText(replies[0].get()), nullptr, false);
    if (!info.is_object() || replies[1]->type != REDIS_REPLY_ARRAY) continue;
    for (size_t k = 0; k + 1 < replies[1]->elements; k += 2) {
      json e = json::parse(RedisText(replies[1]->element[k + 1]), nullptr, false);
      if (!e.is_object()) continue;
      DirectoryRoom r;
      r.node = node;
      r.realtime = info.value("realtime", "");
      r.field = RedisText(replies[1]->element[k]);
      if (r.field.rfind("code:", 0) != 0) r.name = r.field;
      r.version = e.value("version", "");
      r.players = e.value("players", 0);
      r.maxPlayers = e.value("maxPlayers", 0);
      r.isOpen = e.value("isOpen", false);
      r.props = e.value("props", json::object());
      out.push_back(std::move(r));
    }
  }
  return out;
}

std::vector<std::string> RoomDirectory::nodeAddresses() {
  std::vector<std::string> out;
  auto nodes = link_.command({"SMEMBERS", kPrefix + "nodes"});
  if (!nodes || nodes->type != REDIS_REPLY_ARRAY || nodes->elements == 0) return out;
  std::vector<std::vector<std::string>> gets;
  for (size_t i = 0; i < nodes->elements && i < 256; ++i) gets.push_back({"GET", kPrefix + "node:" + RedisText(nodes->element[i])});
  for (auto& r : link_.pipeline(gets)) {
    json info = json::parse(RedisText(r.get()), nullptr, false);
    if (info.is_object() && info.contains("http") && info["http"].is_string()) out.push_back(info["http"].get<std::string>());
  }
  return out;
}

std::optional<DirectoryRoom> RoomDirectory::findByCode(const std::string& code) {
  std::string field = FieldOf(code, false);
  for (auto& r : rooms())
    if (r.field == field) return r;
  return std::nullopt;
}

std::optional<std::string> RoomDirectory::reserveSeat(const DirectoryRoom& room, const std::string& user, int64_t ttlMs) {
  std::string token = RandomHex(16);
  auto r = link_.command({"EVAL", kReserve, "3", kPrefix + "rooms:" + room.node, kPrefix + "held:" + room.node + ":" + room.field,
                          kPrefix + "seat:" + token, room.field, token, std::to_string(ttlMs),
                          json{{"node", room.node}, {"field", room.field}, {"user", user}}.dump()});
  if (!IsOk(r) || r->type != REDIS_REPLY_INTEGER || r->integer != 1) return std::nullopt;
  return token;
}

bool RoomDirectory::claim(const std::string& token, const std::string& field, const std::string& user) {
  auto r = link_.command({"EVAL", kClaim, "1", kPrefix + "seat:" + token, kPrefix + "held:", token, node_, field, user});
  return IsOk(r) && r->type == REDIS_REPLY_INTEGER && r->integer == 1;
}

std::string RoomDirectory::MatchKey(const std::string& version, int64_t maxPlayers, const json& expected) {
  // An object's keys come out sorted, so that equal searches give equal keys.
  return Sha256Hex(json{version, maxPlayers, expected}.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::optional<RoomDirectory::Match> RoomDirectory::matchOrRegister(const std::string& key, const PublishedRoom& created,
                                                                   const std::string& user, int64_t holdMs) {
  std::string token = RandomHex(16);
  auto r = link_.command({"EVAL", kMatchOrRegister, "1", kPrefix + "match:" + key, kPrefix, node_,
                          FieldOf(created.name, true), EntryOf(created), std::to_string(holdMs), token, user,
                          std::to_string(ttlMs_)});
  if (!IsOk(r) || r->type != REDIS_REPLY_ARRAY || r->elements < 1) return std::nullopt;
  Match m;
  if (RedisText(r->element[0]) == "registered") {
    m.registered = true;
    return m;
  }
  if (r->elements != 4) return std::nullopt;
  m.node = RedisText(r->element[1]);
  m.room = RedisText(r->element[2]);
  json info = json::parse(RedisText(r->element[3]), nullptr, false);
  m.realtime = info.is_object() ? info.value("realtime", "") : "";
  m.ticket = token;
  if (m.realtime.empty()) return std::nullopt;  // a node that died: its seat is held for nobody until it expires
  return m;
}

int RoomDirectory::heldSeats(const std::string& field) {
  auto t = link_.command({"TIME"});
  if (!IsOk(t) || t->type != REDIS_REPLY_ARRAY || t->elements != 2) return 0;
  long long now = std::stoll(RedisText(t->element[0])) * 1000 + std::stoll(RedisText(t->element[1])) / 1000;
  auto r = link_.command({"ZCOUNT", kPrefix + "held:" + node_ + ":" + field, std::to_string(now), "+inf"});
  return IsOk(r) && r->type == REDIS_REPLY_INTEGER ? int(r->integer) : 0;
}

}  // namespace srv
