#include "server/net/watch.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>

#include "common/core/fields.h"
#include "server/common/text.h"
#include "server/common/token.h"

namespace srv {

namespace {
constexpr size_t kMaxPending = 64;  // a client flooding requests must not grow this table

using msg::TextField;

// Ops left out here are not remembered, yet their refusals are still logged, with the op taken
// from the error details.
bool worthWatching(const std::string& op) {
  return op == "auth" || op == "createRoom" || op == "joinRoom" || op == "joinRandom" || op == "leaveRoom";
}
}  // namespace

void CountRateLimited(Metrics* metrics, const std::string& service, const json& reply) {
  if (!metrics || !reply.is_object()) return;
  auto e = reply.find("error");
  if (e == reply.end() || !e->is_object() || TextField(*e, "code") != "RateLimited") return;
  std::string limit = TextField(msg::ObjectField(*e, "details"), "limit");
  // The name comes from a core, but a label's values must stay few and plain.
  bool plain = !limit.empty() && limit.size() <= 40 &&
               std::all_of(limit.begin(), limit.end(), [](unsigned char ch) { return std::isalpha(ch); });
  metrics->add("parvani_rate_limited_total", Metrics::label("service", service) + "," + Metrics::label("limit", plain ? limit : "other"));
}

void ProtocolWatch::setInRoom(Conn& c, bool in) {
  // Needs mu_ held. Only a real change moves the counter, so a leave followed by a close takes the
  // connection off once.
  if (c.inRoom == in) return;
  c.inRoom = in;
  in ? ++inRooms_ : --inRooms_;
}

void ProtocolWatch::inbound(ConnId id, const json& m) {
  if (!m.is_object()) return;
  std::string op = TextField(m, "op");
  auto rid = m.find("rid");
  bool hasRid = rid != m.end() && rid->is_number_integer();
  // A leave without a request ID succeeds exactly when the connection is in a room.
  if (op == "leaveRoom" && !hasRid) {
    std::lock_guard lock(mu_);
    // find() rather than [], so that a leave from an unknown connection adds no entry.
    if (auto c = conns_.find(id); c != conns_.end()) setInRoom(c->second, false);
    return;
  }
  if (!worthWatching(op) || !hasRid) return;
  std::lock_guard lock(mu_);
  auto& c = conns_[id];
  // The map is ordered by request ID, so the lowest one goes, which is the oldest if the client
  // counts upwards. A successful reply to it then passes without a log line.
  if (c.pending.size() >= kMaxPending) c.pending.erase(c.pending.begin());
  c.pending[rid->get<int64_t>()] = op;
}

// Pushes only count: one count for all the recipients of a room event.
void ProtocolWatch::outboundMany(const std::vector<ConnId>& ids, const json& m) {
  if (!m.is_object()) return;
  if (auto push = m.find("push"); push != m.end()) {
    if (*push == "event" && metrics_) metrics_->add("parvani_events_relayed_total", {}, double(ids.size()));
    return;
  }
  for (ConnId id : ids) outbound(id, m);
}

void ProtocolWatch::outbound(ConnId id, const json& m) {
  if (!m.is_object()) return;
  if (m.contains("push")) return outboundMany({id}, m);
  auto re = m.find("re");
  if (re == m.end()) return;
  std::lock_guard lock(mu_);
  bool ok = m.contains("ok") && m.at("ok") == true;
  auto conn = conns_.find(id);
  std::string op;
  if (re->is_number_integer() && conn != conns_.end()) {
    auto p = conn->second.pending.find(re->get<int64_t>());
    if (p != conn->second.pending.end()) {
      op = p->second;
      conn->second.pending.erase(p);
    }
  }
  std::string who = conn != conns_.end() && !conn->second.user.empty() ? conn->second.user : "-";
  if (!ok) {
    CountRateLimited(metrics_, service_, m);
    std::string code, message;
    if (auto e = m.find("error"); e != m.end() && e->is_object()) {
      code = TextField(*e, "code");
      message = TextField(*e, "message");
    }
    if (op.empty() && m.contains("error") && m.at("error").is_object()) {
      auto& d = m.at("error");
      if (auto det = d.find("details"); det != d.end() && det->is_object()) op = TextField(*det, "op");
    }
    spdlog::info("{}: conn {} ({} from {}) {} refused: {} {}", service_, id, LogText(who), addressOf(id),
                 op.empty() ? "request" : LogText(op), LogText(code), LogText(message, 200));
    return;
  }
  if (op == "auth") {
    std::string user = TextField(m, "userId");
    if (conn == conns_.end()) conn = conns_.try_emplace(id).first;
    conn->second.user = user;
    if (metrics_) metrics_->add("parvani_logins_total", Metrics::label("service", service_));
    spdlog::info("{}: conn {} logged in as {} from {}", service_, id, LogText(user), addressOf(id));
  } else if (op == "createRoom" || op == "joinRoom" || op == "joinRandom") {
    std::string room;
    int actor = 0;
    if (auto r = m.find("room"); r != m.end() && r->is_object()) room = TextField(*r, "name");
    if (auto a = m.find("actor"); a != m.end() && a->is_number_integer()) actor = a->get<int>();
    spdlog::info("{}: conn {} ({}) {} room {} as actor {}", service_, id, LogText(who), op == "createRoom" ? "created" : "joined",
                 LogTag(room), actor);  // a private room's name is its code
    setInRoom(conn->second, true);
  } else if (op == "leaveRoom") {
    setInRoom(conn->second, false);
    spdlog::info("{}: conn {} ({}) left its room", service_, id, LogText(who));
  }
}

void ProtocolWatch::closed(ConnId id) {
  std::lock_guard lock(mu_);
  auto c = conns_.find(id);
  if (c == conns_.end()) return;
  // Must come before the erase, or a connection that dropped while in a room would stay in the
  // count.
  setInRoom(c->second, false);
  conns_.erase(c);
}

}  // namespace srv
