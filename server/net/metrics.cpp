#include "server/net/metrics.h"

#include <cmath>
#include <fmt/format.h>

namespace srv {

namespace {
// Seconds; the last bucket is +Inf.
const std::vector<double> kBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5};

// Whole numbers print without a fraction: 3.0 gives "3", 0.0025 stays "0.0025". The 1e15 limit
// keeps huge values and infinity away from the integer cast, which would be undefined for them.
std::string number(double v) {
  if (std::floor(v) == v && std::fabs(v) < 1e15) return fmt::format("{}", int64_t(v));
  return fmt::format("{}", v);
}

// Labels route="x" with the extra le="0.5" give name{route="x",le="0.5"}; with neither, the bare
// name has no braces.
std::string withLabels(const std::string& name, const std::string& labels, const std::string& extra = {}) {
  std::string all = labels;
  if (!extra.empty()) all += (all.empty() ? "" : ",") + extra;
  return all.empty() ? name : name + "{" + all + "}";
}
}  // namespace

Metrics::Metrics() {
  describe("parvani_connected_peers", Kind::Gauge, "Open connections of a realtime or chat host.");
  describe("parvani_connections_total", Kind::Counter, "Connections accepted by a host.");
  describe("parvani_disconnects_total", Kind::Counter, "Connections ended, by cause.");
  describe("parvani_messages_in_total", Kind::Counter, "Messages received from clients.");
  describe("parvani_messages_out_total", Kind::Counter, "Messages sent to clients.");
  describe("parvani_dropped_packets_total", Kind::Counter, "Packets dropped before reaching a service, by reason.");
  describe("parvani_events_relayed_total", Kind::Counter, "Room events delivered to members.");
  describe("parvani_logins_total", Kind::Counter, "Successful logins and authentications, by service.");
  describe("parvani_rooms", Kind::Gauge, "Rooms open on the realtime host.");
  describe("parvani_room_members", Kind::Gauge, "Members in rooms on the realtime host.");
  describe("parvani_http_requests_total", Kind::Counter, "HTTP requests, by route.");
  describe("parvani_http_errors_total", Kind::Counter, "HTTP requests answered with an error, by route.");
  describe("parvani_http_request_seconds", Kind::Histogram, "HTTP request handling time.");
  describe("parvani_refused_connections_total", Kind::Counter, "Connections refused or closed by a limit, by reason.");
  describe("parvani_rate_limited_total", Kind::Counter, "Requests refused as over a client's rate limit, by limit.");
  describe("parvani_referee_refused_total", Kind::Counter, "Members' room events the match referee refused.");
  describe("parvani_referee_rolls_total", Kind::Counter, "Rolls the match referee drew.");
  describe("parvani_referee_timeouts_total", Kind::Counter, "Turns the match referee's clock ended.");
  describe("parvani_referee_matches_total", Kind::Counter, "Refereed matches, by stage (begun, ended).");
  describe("parvani_referee_away_seats", Kind::Gauge, "Seats in matches whose player's connection dropped, waiting for it.");
  describe("parvani_referee_away_total", Kind::Counter, "Seats that went away (their connection dropped mid-match).");
  describe("parvani_referee_rejoins_total", Kind::Counter, "Players who came back into their match.");
  describe("parvani_referee_graces_expired_total", Kind::Counter, "Away seats whose grace period ended without their player.");
}

void Metrics::describe(const std::string& name, Kind kind, const std::string& help) {
  auto& f = families_[name];
  f.kind = kind;
  f.help = help;
}

// Call with mu_ held. The kind applies only to a new family; a described one keeps its own.
Metrics::Family& Metrics::family(const std::string& name, Kind kind) {
  auto [it, fresh] = families_.try_emplace(name);
  if (fresh) it->second.kind = kind;
  return it->second;
}

void Metrics::add(const std::string& name, const std::string& labels, double amount) {
  std::lock_guard lock(mu_);
  family(name, Kind::Counter).values[labels] += amount;
}

void Metrics::set(const std::string& name, const std::string& labels, double value) {
  std::lock_guard lock(mu_);
  family(name, Kind::Gauge).values[labels] = value;
}

void Metrics::observe(const std::string& name, const std::string& labels, double seconds) {
  std::lock_guard lock(mu_);
  auto& h = family(name, Kind::Histogram).hists[labels];
  if (h.buckets.empty()) h.buckets.assign(kBounds.size(), 0);
  // Buckets are cumulative, as the format requires: 0.003 s skips the first three bounds and
  // raises the other ten. 7 s raises none and shows only in the count, which is printed as +Inf.
  for (size_t i = 0; i < kBounds.size(); ++i)
    if (seconds <= kBounds[i]) ++h.buckets[i];
  ++h.count;
  h.sum += seconds;
}

// A histogram yields its number of observations, not their sum. Unknown names or labels yield 0,
// the same as an untouched counter.
double Metrics::value(const std::string& name, const std::string& labels) const {
  std::lock_guard lock(mu_);
  auto f = families_.find(name);
  if (f == families_.end()) return 0;
  if (auto h = f->second.hists.find(labels); h != f->second.hists.end()) return double(h->second.count);
  auto v = f->second.values.find(labels);
  return v == f->second.values.end() ? 0 : v->second;
}

std::string Metrics::label(const std::string& key, const std::string& value) {
  std::string out = key + "=\"";
  for (char c : value) {
    // Backslash, quote and newline would break the quoted value or the line, so they are escaped
    // here; withLabels() inserts the result unchanged.
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string Metrics::prometheus() const {
  // Held for the whole rendering, so a histogram's buckets, sum and count agree; recording threads
  // wait meanwhile.
  std::lock_guard lock(mu_);
  std::string out;
  for (auto& [name, f] : families_) {
    const char* type = f.kind == Kind::Counter ? "counter" : f.kind == Kind::Gauge ? "gauge" : "histogram";
    if (!f.help.empty()) out += "# HELP " + name + " " + f.help + "\n";
    out += "# TYPE " + name + " " + type + "\n";
    for (auto& [labels, v] : f.values) out += withLabels(name, labels) + " " + number(v) + "\n";
    for (auto& [labels, h] : f.hists) {
      // Indexing by kBounds relies on observe() having sized the buckets when it created the
      // entry.
      for (size_t i = 0; i < kBounds.size(); ++i)
        out += withLabels(name + "_bucket", labels, "le=\"" + number(kBounds[i]) + "\"") + " " + number(double(h.buckets[i])) + "\n";
      out += withLabels(name + "_bucket", labels, "le=\"+Inf\"") + " " + number(double(h.count)) + "\n";
      out += withLabels(name + "_sum", labels) + " " + number(h.sum) + "\n";
      out += withLabels(name + "_count", labels) + " " + number(double(h.count)) + "\n";
    }
  }
  return out;
}

}  // namespace srv
