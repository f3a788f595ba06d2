// The rooms service with its match referee, driven by raw members speaking the messages
// themselves, on a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

#include "platform/transport/inprocess.h"
#include "server/common/token.h"
#include "server/referee/match_referee.h"
#include "server/rooms/rooms_core.h"
#include "session/Fairness.h"

namespace refereetest {

using json = nlohmann::json;
inline const std::string kSecret = "test-secret";
inline const std::string kApp = "11111111-2222-3333-4444-555555555555";

// A member speaking the messages itself.
struct Member {
  std::unique_ptr<net::MessageLink> link;
  std::vector<json> events;   // pushed events, in order
  std::vector<json> errors;   // failure replies
  std::vector<json> replies;  // successful replies
  std::vector<std::string> pushes;  // the names of every push, in order
  bool closed = false;
  int actor = 0;
  void take() {
    for (auto& ev : link->poll()) {
      if (ev.kind == net::MessageLink::Event::Kind::Closed) closed = true;
      if (ev.kind != net::MessageLink::Event::Kind::Message) continue;
      const json& m = ev.message;
      if (m.contains("push")) pushes.push_back(m.at("push"));
      if (m.value("push", "") == "event") events.push_back(m);
      if (m.contains("ok") && !m.at("ok").get<bool>()) errors.push_back(m);
      if (m.contains("ok") && m.at("ok").get<bool>()) replies.push_back(m);
      if (m.contains("actor") && m.contains("room")) actor = m.at("actor");
    }
  }
  // Sends one event; the refusal's error code, or nothing when the referee took it.
  std::optional<std::string> raise(int code, const json& content, int rid = 7) {
    size_t before = errors.size();
    link->send({{"op", "raiseEvent"}, {"rid", rid}, {"code", code}, {"content", content}});
    take();
    if (errors.size() > before) return errors.back().at("error").at("code").get<std::string>();
    return std::nullopt;
  }
  std::vector<json> eventsOf(int code) const {
    std::vector<json> out;
    for (auto& e : events)
      if (e.at("code") == code) out.push_back(e);
    return out;
  }
};

class Refereed : public ::testing::Test {
 protected:
  double clock = 1000;
  std::string seedBytes = [] {
    std::string s;
    for (int i = 0; i < 32; ++i) s += char(i);
    return s;
  }();
  std::vector<json> records;
  std::vector<srv::MatchStakes> stakes;
  std::vector<srv::MatchResult> results;
  std::vector<std::string> refunds;
  std::set<std::string> broke;  // accounts that cannot pay
  double grace = 90;            // a dropped member's seat waits this long
  // The referees' settings: the fixture's random bytes, coins and records.
  srv::RefereeSettings refereeSettings() {
    srv::RefereeSettings r;
    // The first four bytes choose the first seat (0 here); every seed is 00 01 02 ... 1f.
    r.randomBytes = [this](size_t n) { return n == 32 ? seedBytes : std::string(n, '\0'); };
    r.saveRecord = [this](const std::string&, const std::string&, const std::vector<std::string>&, const json& rec) {
      records.push_back(rec);
    };
    r.takeBids = [this](const srv::MatchStakes& st) {
      stakes.push_back(st);
      srv::StakesTaken t;
      for (auto& a : st.accounts)
        if (broke.count(a)) t.short_.push_back(a);
      t.taken = t.short_.empty();
      return t;
    };
    r.settle = [this](const srv::MatchResult& res) { results.push_back(res); };
    r.refund = [this](const std::string& match) { refunds.push_back(match); };
    return r;
  }
  srv::RoomsConfig roomsConfig(std::shared_ptr<srv::RefereeFactory> referees) {
    srv::RoomsConfig c;
    c.tokenSecret = kSecret;
    c.appId = kApp;
    c.referees = std::move(referees);
    c.steadyClock = [this] { return clock; };
    c.rejoinGraceSeconds = grace;
    return c;
  }
  std::shared_ptr<srv::MatchRefereeFactory> factory = std::make_shared<srv::MatchRefereeFactory>(refereeSettings());
  srv::RoomsCore core{roomsConfig(factory)};
  net::InProcessConnectionHost host{core};
  Member a, b;

  Member connect(const std::string& user) { return connect(user, host); }
  Member connect(const std::string& user, net::InProcessConnectionHost& via) {
    Member m;
    m.link = via.connect();
    m.link->open();
    m.link->send({{"op", "auth"}, {"rid", 1}, {"userId", user},
                  {"params", {{"username", user}, {"Token", srv::SignToken(kSecret, {user, kApp, 2'000'000'000})}}},
                  {"appId", kApp}, {"appVersion", "1.0"}});
    m.take();
    return m;
  }
  // `creator` makes `room` (its properties `props`) and `joiner` joins it.
  static void makeRoom(Member& creator, Member& joiner, const std::string& room, const json& props, int maxPlayers = 2) {
    creator.link->send({{"op", "createRoom"}, {"rid", 2}, {"name", room}, {"options", {{"maxPlayers", maxPlayers}, {"props", props}}}});
    creator.take();
    joiner.link->send({{"op", "joinRoom"}, {"rid", 2}, {"name", room}});
    joiner.take();
  }
  // "A" (seat 0, first) and "B" (seat 1) in a two-seat Classic room, ready, with their seeds.
  void SetUp() override {
    a = connect("A");
    b = connect("B");
    makeRoom(a, b, "room1", {{"m", "ClassicTwoPlayer0"}, {"fp", 1}});
    ASSERT_EQ(a.actor, 1);
    ASSERT_EQ(b.actor, 2);
    ASSERT_FALSE(a.raise(181, "seedA"));
    ASSERT_FALSE(b.raise(181, "seedB"));
    ASSERT_FALSE(a.raise(179, 0));
    ASSERT_FALSE(b.raise(179, 0));
    a.take();
  }
  int drawn(uint64_t k) const { return session::fair::Roll(seedBytes, "room1", k, "seedA,seedB"); }
  // The last value the referee sent for a roll.
  static int lastRoll(const Member& m) {
    auto rolls = m.eventsOf(50);
    return rolls.empty() ? 0 : std::stoi(rolls.back().at("content").get<std::string>());
  }
};

// One turn of `seat` ("A" or "B"): the roll, the first pawn it may move, its finish and its turn
// end (what the model did not give is refused). False when the roll was refused.
inline bool PlayTurn(Member& m, int seat, const std::vector<json>& records) {
  const size_t before = records.size();
  if (m.raise(50, "1;" + std::to_string(seat))) return false;
  auto rolls = m.eventsOf(50);
  int v = std::stoi(rolls.back().at("content").get<std::string>());
  bool moved = false;
  for (int pawn = 0; pawn < 4 && !moved; ++pawn)
    moved = !m.raise(51, std::to_string(pawn) + ";" + std::to_string(seat) + ";" + std::to_string(v));
  if (records.size() == before) m.raise(178, seat == 0 ? "A" : "B");
  if (records.size() == before) m.raise(172, seat);
  return true;
}

// Both play every turn (the first pawn they may move) until the match is over: each asks for a
// roll whenever it may (the referee refuses the one whose turn it is not).
// `stop`: play on only until it says so.
inline void PlayToTheEnd(Member& first, Member& second, const std::vector<json>& records,
                         const std::function<bool()>& stop = {}) {
  const size_t before = records.size();
  for (int guard = 0; records.size() == before && guard < 20000 && !(stop && stop()); ++guard) {
    first.take();
    second.take();
    for (int seat = 0; seat < 2 && records.size() == before; ++seat) PlayTurn(seat == 0 ? first : second, seat, records);
  }
}

}  // namespace refereetest
