#include "server/chat/chat_core.h"

#include "server/common/token.h"
#include "server/common/text.h"

namespace srv {

namespace {
// Both look the same to other users: visible() turns kInvisible into kOffline before a status
// leaves the core.
constexpr int kOffline = 0;
constexpr int kInvisible = 1;
constexpr int kStatusMax = 127;

// The limit counts bytes, so a name in non-ASCII UTF-8 reaches it with fewer characters.
bool validName(const std::string& s, size_t maxBytes) { return !s.empty() && s.size() <= maxBytes; }
}  // namespace

ChatCore::ChatCore(ChatConfig config)
    : config_(std::move(config)),
      messagesByAccount_(config_.messagesPerAccount),
      messagesByAddress_(config_.messagesPerAddress),
      lookupsByAccount_(config_.elsewhereLookupsPerAccount) {}

int64_t ChatCore::now() const { return config_.now ? config_.now() : UnixNow(); }

// An entry in users_ always names a connection still in conns_, because detach removes it before
// the connection is erased; at() relies on that.
std::optional<int> ChatCore::visibleStatus(const std::string& userId) const {
  auto it = users_.find(userId);
  if (it == users_.end()) return std::nullopt;
  return visible(conns_.at(it->second));
}

std::vector<std::string> ChatCore::following(const std::string& userId) const {
  auto it = users_.find(userId);
  if (it == users_.end()) return {};
  const auto& f = conns_.at(it->second).follows;
  return {f.begin(), f.end()};
}

int ChatCore::visible(const Conn& c) { return c.status == kInvisible ? kOffline : c.status; }

// The request's rid comes back as "re", which lets a client match answers to requests; it is null
// when the request had no integer rid.
void ChatCore::reply(ConnId conn, const json& rid, json body) {
  body["re"] = rid;
  body["ok"] = true;
  send(conn, body);
}

void ChatCore::fail(ConnId conn, const json& rid, const std::string& code, const std::string& message) {
  json body = errorBody(code, message);
  body["re"] = rid;
  send(conn, body);
}

void ChatCore::fail(ConnId conn, const json& rid, json body) {
  body["re"] = rid;
  send(conn, body);
}

void ChatCore::push(ConnId conn, json body) { send(conn, body); }

void ChatCore::onConnect(ConnId conn) { conns_[conn] = Conn{}; }

// detach looks the connection up in conns_, so it has to run before the erase. A connection in
// another state has no links left to remove.
void ChatCore::onDisconnect(ConnId conn) {
  auto it = conns_.find(conn);
  if (it == conns_.end()) return;
  if (it->second.state == Conn::State::Authenticated) detach(conn);
  conns_.erase(conn);
}

// Messages still arriving after the core has closed a connection are dropped without an answer.
void ChatCore::onMessage(ConnId conn, const json& m) {
  auto it = conns_.find(conn);
  if (it == conns_.end() || it->second.state == Conn::State::Closing) return;
  Conn& c = it->second;

  // Read before the checks below so that even their errors can carry it. A rid of another type
  // counts as missing: "rid": "7" is answered with "re": null.
  json rid = nullptr;
  if (m.is_object() && m.contains("rid") && m.at("rid").is_number_integer()) rid = m.at("rid");
  if (!m.is_object() || !m.contains("op") || !m.at("op").is_string())
    return fail(conn, rid, "BadRequest", "a request is an object with a text \"op\"");
  const std::string op = m.at("op").get<std::string>();

  // Has to come before the state check, being the one operation an unauthenticated connection may
  // use.
  if (op == "auth") return handleAuth(conn, c, rid, m);
  if (c.state != Conn::State::Authenticated) return fail(conn, rid, "NotAuthenticated", "authenticate first");
  if (op == "setStatus") return handleSetStatus(conn, c, rid, m);
  if (op == "addFriends") return handleAddFriends(conn, c, rid, m);
  if (op == "removeFriends") return handleRemoveFriends(conn, c, rid, m);
  if (op == "privateMessage") return handlePrivateMessage(conn, c, rid, m);
  if (op == "subscribe") return handleSubscribe(conn, c, rid, m);
  if (op == "unsubscribe") return handleUnsubscribe(conn, c, rid, m);
  if (op == "publish") return handlePublish(conn, c, rid, m);
  // The name comes from the client at any length, so it is cut before being echoed.
  fail(conn, rid, "UnknownOperation", "no operation \"" + CutText(op, 64) + "\"");
}

void ChatCore::handleAuth(ConnId id, Conn& c, const json& rid, const json& m) {
  if (c.state == Conn::State::Authenticated) return fail(id, rid, "AlreadyAuthenticated", "this connection is authenticated");

  // A refused authentication ends the connection: the client must start over.
  auto refuse = [&](const std::string& code, const std::string& message) {
    fail(id, rid, code, message);
    c.state = Conn::State::Closing;
    close(id, code + ": " + message);
  };

  if (!m.contains("userId") || !m.at("userId").is_string()) return refuse("BadRequest", "\"userId\" must be a text");
  const std::string user = m.at("userId").get<std::string>();
  if (!validName(user, config_.maxUserIdBytes)) return refuse("BadRequest", "\"userId\" is empty or too long");
  if (!m.contains("appId") || !m.at("appId").is_string() || m.at("appId").get<std::string>() != config_.appId)
    return refuse("WrongApp", "unknown application ID");
  if (!m.contains("params") || !m.at("params").is_object()) return refuse("BadRequest", "\"params\" must be an object");
  const json& params = m.at("params");
  if (!params.contains("Token") || !params.at("Token").is_string()) return refuse("InvalidToken", "no \"Token\"");
  if (params.contains("username") && (!params.at("username").is_string() || params.at("username").get<std::string>() != user))
    return refuse("BadRequest", "\"username\" differs from \"userId\"");

  TokenCheck check = VerifyToken(config_.tokenSecret, params.at("Token").get<std::string>(), config_.appId, now(), user);
  if (check != TokenCheck::Valid) return refuse("InvalidToken", TokenCheckName(check));

  // A newer connection of the same user wins: reconnects must not wait for the old one to time out.
  if (auto old = users_.find(user); old != users_.end()) {
    ConnId oldId = old->second;
    detach(oldId);
    conns_.at(oldId).state = Conn::State::Closing;
    close(oldId, "LoggedInElsewhere: the user connected again");
  }
  Conn& me = conns_.at(id);  // close() may have changed the table
  me.state = Conn::State::Authenticated;
  me.user = user;
  users_[user] = id;
  authenticated(id, user);
  reply(id, rid, {{"userId", user}});
  // After the answer: the claim ends this connection at once when a later login of the user on
  // another node was heard first.
  if (config_.sessionStarted) config_.sessionStarted(user, id);
}

void ChatCore::handleSetStatus(ConnId id, Conn& c, const json& rid, const json& m) {
  if (!m.contains("status") || !m.at("status").is_number_integer()) return fail(id, rid, "BadRequest", "\"status\" must be an integer");
  int64_t status = m.at("status").get<int64_t>();
  if (status < 0 || status > kStatusMax) return fail(id, rid, "BadRequest", "\"status\" is out of range");
  bool hasMessage = m.contains("message");
  std::string message;
  if (hasMessage) {
    if (!m.at("message").is_string()) return fail(id, rid, "BadRequest", "\"message\" must be a text");
    message = m.at("message").get<std::string>();
    if (message.size() > config_.maxStatusMessageBytes) return fail(id, rid, "TooLarge", "the status message is too long");
  }

  int before = visible(c);
  c.status = int(status);
  if (hasMessage) {
    c.hasMessage = true;
    c.statusMessage = message;
  }
  int after = visible(c);
  reply(id, rid, {{"status", c.status}});
  bool sendMessage = hasMessage && after != kOffline;
  if (after != before || sendMessage) {
    notifyFollowers(c.user, after, sendMessage, message);
    tellElsewhere(c, id, sendMessage);
  }
}

void ChatCore::tellElsewhere(const Conn& c, ConnId id, bool announce) {
  if (!config_.statusChanged) return;
  ChatPresence p;
  p.status = visible(c);
  p.hasMessage = c.hasMessage && p.status != kOffline;
  if (p.hasMessage) p.message = c.statusMessage;
  config_.statusChanged(c.user, id, p, announce);
}

// Appends the distinct names in the order they first appear: ["a","b","a"] gives a, b. An empty
// list is accepted. One bad entry refuses the whole list, and as the error is already sent,
// callers just return; out may then be partly filled.
bool ChatCore::readNames(ConnId id, const json& rid, const json& m, const char* field, size_t maxBytes,
                         std::vector<std::string>& out) {
  if (!m.contains(field) || !m.at(field).is_array()) {
    fail(id, rid, "BadRequest", std::string("\"") + field + "\" must be a list");
    return false;
  }
  std::set<std::string> seen;
  for (const auto& v : m.at(field)) {
    if (!v.is_string() || !validName(v.get<std::string>(), maxBytes)) {
      fail(id, rid, "BadRequest", std::string("every entry of \"") + field + "\" must be a non-empty text of at most " +
                                      std::to_string(maxBytes) + " bytes");
      return false;
    }
    if (seen.insert(v.get<std::string>()).second) out.push_back(v.get<std::string>());
  }
  return true;
}

void ChatCore::handleAddFriends(ConnId id, Conn& c, const json& rid, const json& m) {
  std::vector<std::string> users;
  if (!readNames(id, rid, m, "users", config_.maxUserIdBytes, users)) return;
  std::vector<std::string> added;
  for (auto& u : users)
    if (!c.follows.count(u)) added.push_back(u);
  if (c.follows.size() + added.size() > config_.maxFriends)
    return fail(id, rid, "TooManyFriends", "at most " + std::to_string(config_.maxFriends) + " friends can be followed");
  std::vector<std::string> unknown, followed;
  for (auto& u : added) {
    c.follows.insert(u);
    followers_[u].insert(id);
    if (!config_.statusElsewhere || !elsewhere_.emplace(u, ChatPresence{}).second) continue;
    followed.push_back(u);
    if (!users_.count(u)) unknown.push_back(u);
  }
  // Followed before asked: a change between the two is told to this node.
  if (config_.followedElsewhere && !followed.empty()) config_.followedElsewhere(followed, true);
  // Each user looked up costs the other nodes' store a step: a client that follows and drops
  // the same users over and over gets no more than its share; the rest show offline until
  // their nodes tell of a change.
  const double t = double(now());
  size_t asked = 0;
  while (asked < unknown.size() && lookupsByAccount_.take(c.user, t) <= 0) ++asked;
  unknown.resize(asked);
  learnElsewhere(unknown);
  reply(id, rid, {{"following", c.follows.size()}});
  for (auto& u : added) pushStatusTo(id, u);
}

void ChatCore::handleRemoveFriends(ConnId id, Conn& c, const json& rid, const json& m) {
  std::vector<std::string> users;
  if (!readNames(id, rid, m, "users", config_.maxUserIdBytes, users)) return;
  for (auto& u : users) {
    if (!c.follows.erase(u)) continue;
    auto f = followers_.find(u);
    f->second.erase(id);
    if (f->second.empty()) unfollowed(u);
  }
  reply(id, rid, {{"following", c.follows.size()}});
}

void ChatCore::handlePrivateMessage(ConnId id, Conn& c, const json& rid, const json& m) {
  if (!m.contains("to") || !m.at("to").is_string() || !validName(m.at("to").get<std::string>(), config_.maxUserIdBytes))
    return fail(id, rid, "BadRequest", "\"to\" must be a user ID");
  if (!m.contains("message") || !m.at("message").is_string()) return fail(id, rid, "BadRequest", "\"message\" must be a text");
  const std::string to = m.at("to").get<std::string>();
  const std::string text = m.at("message").get<std::string>();
  if (text.size() > config_.maxMessageBytes) return fail(id, rid, "TooLarge", "the message is too long");
  const double t = double(now());
  if (double wait = messagesByAccount_.take(c.user, t); wait > 0)
    return fail(id, rid, RateLimitedBody("messagesPerAccount", "private messages from this account", wait));
  if (double wait = messagesByAddress_.take(addressOf(id), t); wait > 0)
    return fail(id, rid, RateLimitedBody("messagesPerAddress", "private messages from this address", wait));
  // Asked before whether the user is online, so that a stranger learns neither.
  if (to != c.user && !lists(to, c.user)) return fail(id, rid, "NotAFriend", "the user does not list you as a friend");
  // The sender is always the authenticated user of this connection.
  json msg = {{"push", "privateMessage"}, {"sender", c.user}, {"message", text}, {"channel", c.user + ":" + to}};
  auto target = users_.find(to);
  if (target == users_.end()) {
    if (!config_.deliverElsewhere || !config_.deliverElsewhere(to, msg))
      return fail(id, rid, "UserOffline", "the user is not connected");
    reply(id, rid, {{"to", to}});
    return push(id, msg);
  }
  reply(id, rid, {{"to", to}});
  push(target->second, msg);
  if (target->second != id) push(id, msg);
}

void ChatCore::handleSubscribe(ConnId id, Conn& c, const json& rid, const json& m) {
  if (!config_.channels) return fail(id, rid, "ChannelsOff", "this chat has no public channels");
  std::vector<std::string> channels;
  if (!readNames(id, rid, m, "channels", config_.maxChannelNameBytes, channels)) return;
  std::vector<std::string> added;
  for (auto& ch : channels)
    if (!c.channels.count(ch)) added.push_back(ch);
  if (c.channels.size() + added.size() > config_.maxChannels)
    return fail(id, rid, "TooManyChannels", "at most " + std::to_string(config_.maxChannels) + " channels");
  for (auto& ch : added) {
    c.channels.insert(ch);
    subscribers_[ch].insert(id);
  }
  reply(id, rid, {{"channels", channels}, {"results", std::vector<bool>(channels.size(), true)}});
  for (auto& ch : added)
    for (ConnId other : subscribers_[ch])
      if (other != id) push(other, {{"push", "userSubscribed"}, {"channel", ch}, {"user", c.user}});
}

void ChatCore::handleUnsubscribe(ConnId id, Conn& c, const json& rid, const json& m) {
  std::vector<std::string> channels;
  if (!readNames(id, rid, m, "channels", config_.maxChannelNameBytes, channels)) return;
  // Only channels really left are announced, though the reply repeats all the names requested.
  std::vector<std::string> removed;
  for (auto& ch : channels) {
    if (!c.channels.erase(ch)) continue;
    removed.push_back(ch);
    auto s = subscribers_.find(ch);
    s->second.erase(id);
    if (s->second.empty()) subscribers_.erase(s);
  }
  reply(id, rid, {{"channels", channels}});
  // Looked up again because a channel whose last subscriber just left has been erased. The leaving
  // connection is already out of the set and gets no push.
  for (auto& ch : removed)
    if (auto s = subscribers_.find(ch); s != subscribers_.end())
      for (ConnId other : s->second) push(other, {{"push", "userUnsubscribed"}, {"channel", ch}, {"user", c.user}});
}

void ChatCore::handlePublish(ConnId id, Conn& c, const json& rid, const json& m) {
  if (!config_.channels) return fail(id, rid, "ChannelsOff", "this chat has no public channels");
  if (!m.contains("channel") || !m.at("channel").is_string()) return fail(id, rid, "BadRequest", "\"channel\" must be a text");
  if (!m.contains("message") || !m.at("message").is_string()) return fail(id, rid, "BadRequest", "\"message\" must be a text");
  const std::string ch = m.at("channel").get<std::string>();
  const std::string text = m.at("message").get<std::string>();
  if (text.size() > config_.maxMessageBytes) return fail(id, rid, "TooLarge", "the message is too long");
  if (!c.channels.count(ch)) return fail(id, rid, "NotSubscribed", "subscribe to the channel first");
  reply(id, rid, {{"channel", ch}});
  json msg = {{"push", "messages"}, {"channel", ch}, {"senders", {c.user}}, {"messages", {text}}};
  for (ConnId s : subscribers_[ch]) push(s, msg);
}

bool ChatCore::lists(const std::string& owner, const std::string& other) const {
  return !config_.listsAsFriend || config_.listsAsFriend(owner, other);
}

// A user the follower may not see shows as offline, as one not connected does.
void ChatCore::pushStatusTo(ConnId follower, const std::string& user) {
  json msg = {{"push", "status"}, {"user", user}, {"status", kOffline}, {"gotMessage", false}};
  auto it = users_.find(user);
  if (it != users_.end() && lists(user, conns_.at(follower).user)) {
    const Conn& u = conns_.at(it->second);
    msg["status"] = visible(u);
    if (u.hasMessage && visible(u) != kOffline) {
      msg["gotMessage"] = true;
      msg["message"] = u.statusMessage;
    }
  } else if (auto e = elsewhere_.find(user);
             it == users_.end() && e != elsewhere_.end() && e->second.status != kOffline && lists(user, conns_.at(follower).user)) {
    msg["status"] = e->second.status;
    if (e->second.hasMessage) {
      msg["gotMessage"] = true;
      msg["message"] = e->second.message;
    }
  }
  push(follower, msg);
}

void ChatCore::learnElsewhere(const std::vector<std::string>& users) {
  if (users.empty() || !config_.statusElsewhere) return;
  for (auto& [user, p] : config_.statusElsewhere(users))
    if (auto e = elsewhere_.find(user); e != elsewhere_.end() && p.gen >= e->second.gen) e->second = p;
}

void ChatCore::unfollowed(const std::string& user) {
  followers_.erase(user);
  if (elsewhere_.erase(user) && config_.followedElsewhere) config_.followedElsewhere({user}, false);
}

void ChatCore::statusFromElsewhere(const std::string& user, const ChatPresence& p, bool announce) {
  auto e = elsewhere_.find(user);
  if (e == elsewhere_.end() || p.gen < e->second.gen) return;  // nobody here follows, or old news
  int before = e->second.status;
  e->second = p;
  if (users_.count(user)) return;  // connected here: followers see this node's own
  bool gotMessage = announce && p.status != kOffline && p.hasMessage;
  if (p.status != before || gotMessage) notifyFollowers(user, p.status, gotMessage, p.message);
}

void ChatCore::nodeGone(const std::string& node) {
  for (auto& [user, p] : elsewhere_) {
    if (p.node != node || p.status == kOffline) continue;
    p.status = kOffline;
    p.hasMessage = false;
    p.message.clear();
    if (!users_.count(user)) notifyFollowers(user, kOffline, false, {});
  }
}

void ChatCore::recheckElsewhere() {
  if (!config_.statusElsewhere) return;
  std::vector<std::string> users;
  for (auto& [user, p] : elsewhere_)
    if (!users_.count(user)) users.push_back(user);
  if (users.empty()) return;
  auto found = config_.statusElsewhere(users);
  for (auto& user : users) {
    if (auto f = found.find(user); f != found.end()) {
      statusFromElsewhere(user, f->second, false);
      continue;
    }
    auto& p = elsewhere_.at(user);
    if (p.status == kOffline) continue;
    p.status = kOffline;
    p.hasMessage = false;
    p.message.clear();
    notifyFollowers(user, kOffline, false, {});
  }
}

void ChatCore::messageFromElsewhere(const std::string& to, const json& msg) {
  if (auto target = users_.find(to); target != users_.end()) push(target->second, msg);
}

void ChatCore::endSession(ConnId id, const std::string& user) {
  auto it = conns_.find(id);
  if (it == conns_.end() || it->second.state != Conn::State::Authenticated || it->second.user != user) return;
  detach(id);
  conns_.at(id).state = Conn::State::Closing;
  close(id, "LoggedInElsewhere: the user connected on another node");
}

void ChatCore::notifyFollowers(const std::string& user, int status, bool gotMessage, const std::string& message) {
  auto it = followers_.find(user);
  if (it == followers_.end()) return;
  json msg = {{"push", "status"}, {"user", user}, {"status", status}, {"gotMessage", gotMessage}};
  if (gotMessage) msg["message"] = message;
  // Asked at every change, so that a friendship made or ended since the follow counts.
  for (ConnId f : it->second)
    if (lists(user, conns_.at(f).user)) push(f, msg);
}

void ChatCore::detach(ConnId id) {
  auto it = conns_.find(id);
  if (it == conns_.end() || it->second.state != Conn::State::Authenticated) return;
  Conn& c = it->second;
  for (auto& u : c.follows) {
    auto f = followers_.find(u);
    f->second.erase(id);
    if (f->second.empty()) unfollowed(u);
  }
  c.follows.clear();
  for (auto& ch : c.channels) {
    auto s = subscribers_.find(ch);
    s->second.erase(id);
    if (s->second.empty()) {
      subscribers_.erase(s);
      continue;
    }
    for (ConnId other : s->second) push(other, {{"push", "userUnsubscribed"}, {"channel", ch}, {"user", c.user}});
  }
  c.channels.clear();
  if (auto u = users_.find(c.user); u != users_.end() && u->second == id) {
    users_.erase(u);
    if (visible(c) != kOffline) notifyFollowers(c.user, kOffline, false, {});
    if (config_.sessionEnded) config_.sessionEnded(c.user, id);
    // Gone from here while a newer session of the user runs on another node: that one shows.
    if (auto e = elsewhere_.find(c.user); e != elsewhere_.end() && e->second.status != kOffline)
      notifyFollowers(c.user, e->second.status, false, {});
  }
  c.state = Conn::State::Open;
  c.status = kOffline;
  c.hasMessage = false;
  c.statusMessage.clear();
}

}  // namespace srv
