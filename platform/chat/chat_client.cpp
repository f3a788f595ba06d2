/*
 * Runs one chat connection as a state machine: Connect() opens the link, onOpened() sends the
 * authentication request, and its accepted reply makes the state Connected. Other requests are let
 * through only then. pump() takes events from the link and hands them on; replies find their
 * operation by request id in pending_, while pushes go straight to the listener. Listener
 * callbacks may connect or disconnect in the middle of a batch, which epoch_ makes visible to
 * pump().
 */
#include "platform/chat/chat_client.h"

#include "common/core/fields.h"

namespace plat {

using net::json;
using svc::ChatState;

namespace {
// Copies a callback before calling it, so that a callback may replace the listener.
template <class F, class... A>
void call(const F& f, A&&... args) {
  if (!f) return;
  F copy = f;
  copy(std::forward<A>(args)...);
}

std::vector<std::string> texts(const json& m, const char* field) { return msg::TextsField(m, field); }
std::string text(const json& m, const char* field) { return msg::TextField(m, field); }
}  // namespace

ChatClient::ChatClient(eng::Device& device, std::unique_ptr<net::MessageLink> link)
    : device_(device), link_(std::move(link)) {
  pumpId_ = device_.AddPump([this] { pump(); }, [this] { return Idle() ? eng::Device::kNothingDue : eng::Device::kDueNow; });
}

// The pump goes first because its functions use this. Closing here reports nothing to the
// listener.
ChatClient::~ChatClient() {
  device_.RemovePump(pumpId_);
  if (link_) link_->close();
}

// The state is stored before the callback, so a listener that asks State() sees the new value.
// Setting the same state again is silent.
void ChatClient::setState(ChatState s) {
  if (s == state_) return;
  state_ = s;
  call(listener_.OnChatStateChange, s);
}

// True means only that connecting has begun; the outcome comes later through OnConnected or
// OnDisconnected.
bool ChatClient::Connect(const std::string& appId, const std::string& appVersion, const svc::ChatAuthValues& auth) {
  if (state_ == ChatState::Connecting || state_ == ChatState::Authenticating || state_ == ChatState::Connected)
    return false;
  appId_ = appId;
  appVersion_ = appVersion;
  auth_ = auth;
  userId_ = auth.userId;
  // onClosed() keeps a cause that is already set, so an old one would hide why the new connection
  // ended.
  cause_.clear();
  // nextRid_ is not reset with it: if ids 1 to 3 were used before, the next request is 4, and a
  // late reply to 2 matches nothing.
  pending_.clear();
  disconnectNotice_ = false;  // an older Disconnect() is no news once a new connection starts
  ++epoch_;
  setState(ChatState::Connecting);
  link_->open();
  return true;
}

// State changes are reported at once, but OnDisconnected waits for the next pump(). Does nothing
// unless a connection is up or being made.
void ChatClient::Disconnect() {
  if (state_ != ChatState::Connecting && state_ != ChatState::Authenticating && state_ != ChatState::Connected) return;
  ++epoch_;
  setState(ChatState::Disconnecting);
  link_->close();
  (void)link_->poll();  // what the closed connection still had queued is no longer ours
  pending_.clear();
  cause_ = "DisconnectByClient";
  setState(ChatState::Disconnected);
  disconnectNotice_ = true;  // reported from the frame loop, as every callback is
}

// The waiting notice counts as work; otherwise a quiet link would let the device skip the pump and
// OnDisconnected would be held back.
bool ChatClient::Idle() const { return !disconnectNotice_ && link_->idle(); }

// Lets a caller send and receive right away instead of waiting for the device's pump.
void ChatClient::Service() {
  link_->flush();
  pump();
}

void ChatClient::pump() {
  if (disconnectNotice_) {
    // Cleared before the call, so a callback that runs Service() does not get the same notice
    // twice.
    disconnectNotice_ = false;
    call(listener_.OnDisconnected, cause_);
  }
  // Read after the notice, whose callback may itself connect. If the epoch is 3 and the first
  // event's callback calls Disconnect(), it becomes 4 and the remaining events are skipped.
  const uint64_t epoch = epoch_;
  for (auto& ev : link_->poll()) {
    // A callback that connected or disconnected makes the rest of this batch stale.
    if (epoch_ != epoch) break;
    switch (ev.kind) {
      case net::MessageLink::Event::Kind::Opened: onOpened(); break;
      case net::MessageLink::Event::Kind::Message: onMessage(ev.message); break;
      case net::MessageLink::Event::Kind::Closed: onClosed(ev.reason); break;
    }
  }
}

// Only "auth" may go out before the state is Connected. True means handed to the link, not
// accepted by the service.
bool ChatClient::request(const std::string& op, json body) {
  if (state_ != ChatState::Connected && op != "auth") return false;
  int64_t rid = ++nextRid_;
  body["op"] = op;
  body["rid"] = rid;
  // Noted before sending, so the entry is there whenever the reply comes. A reply {"re": 7} is
  // matched to the operation stored under 7.
  pending_[rid] = op;
  link_->send(body);
  return true;
}

void ChatClient::onOpened() {
  if (state_ != ChatState::Connecting) return;
  setState(ChatState::Authenticating);
  json params = json::object();
  for (auto& [k, v] : auth_.params) params[k] = v;
  request("auth", {{"appId", appId_}, {"appVersion", appVersion_}, {"userId", auth_.userId}, {"params", params}});
}

void ChatClient::onMessage(const json& m) {
  if (!m.is_object()) return;
  if (m.contains("re")) {
    if (!m.at("re").is_number_integer()) return;
    auto it = pending_.find(m.at("re").get<int64_t>());
    if (it == pending_.end()) return;
    // Copied and erased before onReply(), because a callback there may call Disconnect(), which
    // empties pending_.
    std::string op = it->second;
    pending_.erase(it);
    onReply(op, m);
    return;
  }
  if (m.contains("push") && m.at("push").is_string()) onPush(m);
}

// Failures of any operation reach OnError, but only the three operations below report success; for
// the others an ok reply passes silently.
void ChatClient::onReply(const std::string& op, const json& m) {
  bool ok = m.contains("ok") && m.at("ok").is_boolean() && m.at("ok").get<bool>();
  if (!ok) {
    std::string code = "Error", message;
    if (m.contains("error") && m.at("error").is_object()) {
      code = text(m.at("error"), "code");
      message = text(m.at("error"), "message");
    }
    // A refused authentication: the service closes the connection next, and that is reported
    // with this cause.
    if (op == "auth") cause_ = code + ": " + message;
    call(listener_.OnError, op, code, message);
    return;
  }
  if (op == "auth") {
    if (state_ != ChatState::Authenticating) return;
    setState(ChatState::Connected);
    call(listener_.OnConnected);
  } else if (op == "subscribe") {
    auto channels = texts(m, "channels");
    std::vector<bool> results;
    if (m.contains("results") && m.at("results").is_array())
      for (const auto& r : m.at("results")) results.push_back(r.is_boolean() && r.get<bool>());
    // Keeps both lists the same length for the listener: three channels with results [true] become
    // true, false, false, and surplus results are dropped.
    results.resize(channels.size(), false);
    call(listener_.OnSubscribed, channels, results);
  } else if (op == "unsubscribe") {
    call(listener_.OnUnsubscribed, texts(m, "channels"));
  }
}

// onMessage() has already checked that "push" is a string. Unknown kinds are ignored.
void ChatClient::onPush(const json& m) {
  const std::string kind = m.at("push").get<std::string>();
  if (kind == "status") {
    int status = m.contains("status") && m.at("status").is_number_integer() ? m.at("status").get<int>() : 0;
    bool got = m.contains("gotMessage") && m.at("gotMessage").is_boolean() && m.at("gotMessage").get<bool>();
    call(listener_.OnStatusUpdate, text(m, "user"), status, got, text(m, "message"));
  } else if (kind == "privateMessage") {
    call(listener_.OnPrivateMessage, text(m, "sender"), text(m, "message"), text(m, "channel"));
  } else if (kind == "messages") {
    call(listener_.OnGetMessages, text(m, "channel"), texts(m, "senders"), texts(m, "messages"));
  } else if (kind == "userSubscribed") {
    call(listener_.OnUserSubscribed, text(m, "channel"), text(m, "user"));
  } else if (kind == "userUnsubscribed") {
    call(listener_.OnUserUnsubscribed, text(m, "channel"), text(m, "user"));
  }
}

// The state check stops a second report for a connection already ended. A refused authentication
// has set cause_ before this, and that text wins over the link's reason.
void ChatClient::onClosed(const std::string& reason) {
  if (state_ == ChatState::Disconnected || state_ == ChatState::Uninitialized) return;
  if (cause_.empty()) cause_ = reason.empty() ? "ConnectionClosed" : reason;
  pending_.clear();
  setState(ChatState::Disconnected);
  call(listener_.OnDisconnected, cause_);
}

bool ChatClient::SetOnlineStatus(int status) { return request("setStatus", {{"status", status}}); }

// Without a message the other overload omits the field altogether, so the service can tell that
// from an empty message.
bool ChatClient::SetOnlineStatus(int status, const std::string& message) {
  return request("setStatus", {{"status", status}, {"message", message}});
}

bool ChatClient::AddFriends(const std::vector<std::string>& userIds) { return request("addFriends", {{"users", userIds}}); }

bool ChatClient::RemoveFriends(const std::vector<std::string>& userIds) {
  return request("removeFriends", {{"users", userIds}});
}

bool ChatClient::SendPrivateMessage(const std::string& target, const std::string& message) {
  return request("privateMessage", {{"to", target}, {"message", message}});
}

// The result for each channel arrives later in OnSubscribed.
bool ChatClient::Subscribe(const std::vector<std::string>& channels) { return request("subscribe", {{"channels", channels}}); }

bool ChatClient::Unsubscribe(const std::vector<std::string>& channels) {
  return request("unsubscribe", {{"channels", channels}});
}

bool ChatClient::PublishMessage(const std::string& channel, const std::string& message) {
  return request("publish", {{"channel", channel}, {"message", message}});
}

}  // namespace plat
