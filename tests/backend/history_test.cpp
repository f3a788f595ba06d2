// An account's match history and dice statistics from the referees' records, on both stores:
// whose matches are listed and in which order, the place and the coins of each, the bounds of a
// request, one match's record by its ID, the rolls counted (the account's own seat's, not the
// bots', the newest 1 000), the interval of the rate of sixes, and the index's migration.
#include "server/backend/match_history.h"
#include "tests/backend/backend_fixture.h"

namespace backend_test {
namespace {

BACKEND_STORE_SUITE(BackendHistory);

std::string code(const json& reply) { return reply.value("ok", false) ? "ok" : reply.at("error").value("code", ""); }

struct Accounts {
  World& w;
  std::map<std::string, std::string> session, id;
  explicit Accounts(World& world) : w(world) {}
  void guest(const std::string& name) {
    auto r = w.core->handle("loginWithCustomId", {{"titleId", kTitle}, {"customId", "guid-" + name}, {"createAccount", true}}, "");
    ASSERT_TRUE(r.value("ok", false)) << r.dump();
    session[name] = r.value("sessionTicket", "");
    id[name] = r.value("playFabId", "");
  }
  json call(const std::string& name, const std::string& op, const json& body = json::object()) {
    return w.core->handle(op, body, session.at(name));
  }
};

// A record as the referee writes it: seats by ID ("bot" for a bot), every seat's rolls in turn,
// the places by ID.
json Record(const std::string& match, const std::vector<std::string>& seats, const std::vector<std::vector<int>>& rollsBySeat,
            const std::vector<std::string>& places, int64_t ended, std::vector<std::string> left = {}) {
  json s = json::array(), rolls = json::array();
  for (size_t i = 0; i < seats.size(); ++i)
    s.push_back({{"seat", i}, {"id", seats[i] == "bot" ? "_BOT" + std::to_string(i) : seats[i]}, {"bot", seats[i] == "bot"}});
  for (size_t turn = 0, k = 0;; ++turn) {
    bool any = false;
    for (size_t seat = 0; seat < rollsBySeat.size(); ++seat)
      if (turn < rollsBySeat[seat].size()) {
        rolls.push_back({{"k", k++}, {"seat", seat}, {"value", rollsBySeat[seat][turn]}});
        any = true;
      }
    if (!any) break;
  }
  return {{"room", "room-" + match}, {"match", match}, {"variant", "Classic"}, {"kind", seats.size() == 2 ? "TwoPlayer" : "FourPlayer"},
          {"bid", 500}, {"seats", s}, {"rolls", rolls}, {"places", places}, {"left", left}, {"ended", ended}};
}

TEST_P(BackendHistory, ListsTheAccountsOwnMatchesNewestFirstWithPlaceAndCoins) {
  World w(GetParam());
  Accounts p(w);
  for (auto n : {"a", "b", "c"}) p.guest(n);
  const auto a = p.id["a"], b = p.id["b"], c = p.id["c"];
  auto none = p.call("a", "getMatchHistory");
  ASSERT_EQ(code(none), "ok") << none.dump();
  EXPECT_TRUE(none.at("rows").empty());
  EXPECT_EQ(none.at("keptDays"), 30);

  // m1: a against a bot, a wins and is paid; m2: a and b, b wins, a's bid is gone; m3: c alone
  // with bots; m4: a leaves early (a place of none).
  ASSERT_TRUE(w.core->takeMatchBids({"m1", "TwoPlayer", 500, {a}}).taken);
  ASSERT_TRUE(w.core->settleMatch({"m1", "TwoPlayer", {a}, {}, {{a, 1000}}}));
  ASSERT_TRUE(w.core->saveMatchRecord("r1", "m1", {a}, Record("m1", {a, "bot"}, {{6, 1}, {2}}, {a, "_BOT1"}, 100)));
  ASSERT_TRUE(w.core->takeMatchBids({"m2", "TwoPlayer", 500, {a, b}}).taken);
  ASSERT_TRUE(w.core->settleMatch({"m2", "TwoPlayer", {b, a}, {}, {{b, 1000}}}));
  ASSERT_TRUE(w.core->saveMatchRecord("r2", "m2", {a, b}, Record("m2", {a, b}, {{3}, {4}}, {b, a}, 200)));
  ASSERT_TRUE(w.core->saveMatchRecord("r3", "m3", {c}, Record("m3", {"bot", c, "bot", "bot"}, {{1}, {2}}, {"_BOT0", c}, 300)));
  ASSERT_TRUE(w.core->saveMatchRecord("r4", "m4", {a, c}, Record("m4", {a, c}, {{5}, {5}}, {c}, 400, {a})));

  struct Case {
    std::string who;
    std::vector<std::string> matches;  // newest first
  };
  for (const auto& cs : {Case{"a", {"m4", "m2", "m1"}}, Case{"b", {"m2"}}, Case{"c", {"m4", "m3"}}}) {
    auto r = p.call(cs.who, "getMatchHistory");
    ASSERT_EQ(code(r), "ok") << r.dump();
    std::vector<std::string> got;
    for (auto& row : r.at("rows")) got.push_back(row.at("match"));
    EXPECT_EQ(got, cs.matches) << cs.who;
  }
  auto rows = p.call("a", "getMatchHistory").at("rows");
  EXPECT_EQ(rows[0].at("place"), 0);
  EXPECT_EQ(rows[0].at("left"), true);
  EXPECT_EQ(rows[1].at("place"), 2);
  EXPECT_EQ(rows[1].at("coins"), -500);
  EXPECT_EQ(rows[2].at("place"), 1);
  EXPECT_EQ(rows[2].at("coins"), 500);
  EXPECT_EQ(rows[2].at("at"), 100);
  EXPECT_EQ(rows[2].at("seats"), 2);
  EXPECT_EQ(rows[2].at("variant"), "Classic");
  EXPECT_EQ(rows[2].at("room"), "r1");
  EXPECT_EQ(p.call("c", "getMatchHistory").at("rows")[1].at("seats"), 4);

  // Bounds of the request.
  EXPECT_EQ(p.call("a", "getMatchHistory", {{"limit", 1}}).at("rows").size(), 1u);
  EXPECT_EQ(code(p.call("a", "getMatchHistory", {{"limit", 0}})), "InvalidParams");
  EXPECT_EQ(code(p.call("a", "getMatchHistory", {{"limit", 51}})), "InvalidParams");
  EXPECT_EQ(code(p.call("a", "getMatchHistory", {{"limit", "5"}})), "InvalidRequest");

  // A row opens its own record, for the match's accounts only.
  auto rec = p.call("a", "getMatchRecord", {{"match", "m1"}});
  ASSERT_EQ(code(rec), "ok") << rec.dump();
  EXPECT_EQ(rec.at("room"), "r1");
  EXPECT_EQ(rec.at("record").at("match"), "m1");
  EXPECT_EQ(code(p.call("b", "getMatchRecord", {{"match", "m1"}})), "NotFound");
  EXPECT_EQ(code(p.call("a", "getMatchRecord", {{"match", "nope"}})), "NotFound");
  EXPECT_EQ(code(p.call("a", "getMatchRecord", {{"match", 7}})), "InvalidRequest");

  // The game's client reads the same rows.
  Phone phone(w);
  ASSERT_TRUE(phone.guest("guid-a").result);
  auto viaClient = phone.run<svc::MatchHistoryResult>([&](auto ok, auto fail) { phone.backend->GetMatchHistory({20}, ok, fail); });
  ASSERT_TRUE(viaClient.result);
  ASSERT_EQ(viaClient.result->Rows.size(), 3u);
  EXPECT_EQ(viaClient.result->Rows[2].Match, "m1");
  EXPECT_EQ(viaClient.result->Rows[2].Coins, 500);
  EXPECT_EQ(viaClient.result->Rows[2].Place, 1);
  EXPECT_TRUE(viaClient.result->Rows[0].Left);
  auto byMatch = phone.run<svc::MatchRecordResult>([&](auto ok, auto fail) { phone.backend->GetMatchRecord({"", "m2"}, ok, fail); });
  ASSERT_TRUE(byMatch.result);
  EXPECT_EQ(byMatch.result->Match, "m2");
}

TEST_P(BackendHistory, DiceStatsCountTheAccountsOwnNewestRolls) {
  World w(GetParam());
  Accounts p(w);
  for (auto n : {"a", "b"}) p.guest(n);
  const auto a = p.id["a"], b = p.id["b"];
  auto empty = p.call("a", "getDiceStats");
  ASSERT_EQ(code(empty), "ok") << empty.dump();
  EXPECT_EQ(empty.at("rolls"), 0);
  EXPECT_EQ(empty.at("faces"), json({0, 0, 0, 0, 0, 0}));

  // A few rolls: the bot's sixes and b's rolls are not a's.
  ASSERT_TRUE(w.core->saveMatchRecord("r1", "m1", {a, b},
                                      Record("m1", {a, "bot", b}, {{6, 1, 2, 2, 6, 3}, {6, 6, 6, 6}, {1, 1}}, {}, 10)));
  auto few = p.call("a", "getDiceStats");
  EXPECT_EQ(few.at("rolls"), 6);
  EXPECT_EQ(few.at("faces"), json({1, 2, 1, 0, 0, 2}));
  EXPECT_EQ(few.at("sixes"), 2);
  EXPECT_EQ(few.at("longestWithoutSix"), 3);
  EXPECT_EQ(few.at("matches"), 1);
  EXPECT_EQ(p.call("b", "getDiceStats").at("faces"), json({2, 0, 0, 0, 0, 0}));

  // More than 1 000: only the newest count. The oldest record's rolls (all ones) fall out, and
  // the longest run without a six spans two matches.
  std::vector<int> old(300, 1), middle(600, 5), newest(600, 2);
  middle.front() = 6;
  newest.back() = 6;
  w.clock += 10;
  ASSERT_TRUE(w.core->saveMatchRecord("r2", "m2", {a}, Record("m2", {a, "bot"}, {old, {}}, {}, 20)));
  ASSERT_TRUE(w.core->saveMatchRecord("r3", "m3", {a}, Record("m3", {"bot", a}, {{}, middle}, {}, 30)));
  ASSERT_TRUE(w.core->saveMatchRecord("r4", "m4", {a}, Record("m4", {a, "bot"}, {newest, {}}, {}, 40)));
  auto many = p.call("a", "getDiceStats");
  EXPECT_EQ(many.at("rolls"), 1000);
  // The newest 1 000: 400 of m3 (the last ones: no six) and m4's 600.
  EXPECT_EQ(many.at("faces"), json({0, 599, 0, 0, 400, 1}));
  EXPECT_EQ(many.at("longestWithoutSix"), 999);
  EXPECT_EQ(many.at("matches"), 2);
  EXPECT_EQ(many.at("interval"), "wilson95");

  Phone phone(w);
  ASSERT_TRUE(phone.guest("guid-a").result);
  auto viaClient = phone.run<svc::DiceStatsResult>([&](auto ok, auto fail) { phone.backend->GetDiceStats(ok, fail); });
  ASSERT_TRUE(viaClient.result);
  EXPECT_EQ(viaClient.result->Rolls, 1000);
  EXPECT_EQ(viaClient.result->Faces[1], 599);
  EXPECT_NEAR(viaClient.result->SixRate, 0.001, 1e-12);
}

// Published values of the Wilson score interval at 95%.
TEST(DiceStatsInterval, WilsonScoreIntervalMatchesPublishedValues) {
  struct Case {
    int64_t k, n;
    double low, high;
  };
  for (auto c : {Case{0, 10, 0.0, 0.2775}, Case{5, 10, 0.2366, 0.7634}, Case{10, 10, 0.7225, 1.0}, Case{167, 1000, 0.1450, 0.1915},
                 Case{0, 0, 0.0, 1.0}}) {
    auto [low, high] = srv::WilsonInterval(c.k, c.n);
    EXPECT_NEAR(low, c.low, 5e-4) << c.k << "/" << c.n;
    EXPECT_NEAR(high, c.high, 5e-4) << c.k << "/" << c.n;
  }
}

TEST_P(BackendHistory, AVersion3DatabaseGainsTheAccountIndexAndKeepsItsRecords) {
  World w(GetParam());
  Accounts p(w);
  p.guest("a");
  ASSERT_TRUE(w.core->saveMatchRecord("r1", "m1", {p.id["a"]}, Record("m1", {p.id["a"], "bot"}, {{6}, {}}, {p.id["a"]}, 5)));
  w.core.reset();
  w.sql("DROP INDEX match_record_accounts_by_account");
  w.sql("DROP TABLE matches_in_play");  // came with the version after
  w.sql("UPDATE schema_version SET version = 3");
  w.start();
  EXPECT_EQ(w.sql("SELECT version FROM schema_version"), std::vector<std::string>{std::to_string(srv::kBackendSchemaVersion)});
  auto index = GetParam() == Store::Sqlite
                   ? w.sql("SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'match_record_accounts_by_account'")
                   : w.sql("SELECT indexname FROM pg_indexes WHERE schemaname = '" + w.schema +
                           "' AND indexname = 'match_record_accounts_by_account'");
  EXPECT_EQ(index, std::vector<std::string>{"match_record_accounts_by_account"});
  auto rows = p.call("a", "getMatchHistory").at("rows");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("match"), "m1");
}

}  // namespace
}  // namespace backend_test

namespace backend_test {
namespace {

// Answers every request with the reply it holds: a backend that sends what it should not.
struct CannedCore : srv::RequestCore {
  json reply;
  json handle(const std::string&, const json&, const std::string&) override { return reply; }
};

TEST(HistoryClient, RepliesOfAWrongShapeAreRefused) {
  World w;
  CannedCore canned;
  w.slot.target = &canned;
  Phone phone(w);
  json row = {{"match", "m"}, {"room", "r"}, {"at", 5}, {"variant", "Classic"}, {"kind", "TwoPlayer"},
              {"bid", 500}, {"seats", 2}, {"place", 1}, {"left", false}, {"coins", 500}};
  auto history = [&](json rows) {
    canned.reply = {{"ok", true}, {"rows", rows}, {"keptDays", 30}};
    return phone.run<svc::MatchHistoryResult>([&](auto ok, auto fail) { phone.backend->GetMatchHistory({20}, ok, fail); });
  };
  auto with = [&](const char* key, json value) {
    json r = row;
    r[key] = value;
    return json::array({r});
  };
  ASSERT_TRUE(history(json::array({row})).result);
  for (const auto& [what, rows] : std::vector<std::pair<std::string, json>>{
           {"rows no list", json::object()},
           {"51 rows", json(std::vector<json>(51, row))},
           {"no match", with("match", nullptr)},
           {"five seats", with("seats", 5)},
           {"place past the seats", with("place", 3)},
           {"coins as text", with("coins", "500")}})
    EXPECT_EQ(history(rows).code(), "InvalidReply") << what;

  json stats = {{"ok", true}, {"rolls", 3}, {"faces", {1, 0, 0, 0, 1, 1}}, {"sixes", 1}, {"sixRate", 0.33}, {"low", 0.06},
                {"high", 0.79}, {"longestWithoutSix", 2}, {"matches", 1}};
  auto dice = [&](const char* key, json value) {
    canned.reply = stats;
    if (key) canned.reply[key] = value;
    return phone.run<svc::DiceStatsResult>([&](auto ok, auto fail) { phone.backend->GetDiceStats(ok, fail); });
  };
  ASSERT_TRUE(dice(nullptr, nullptr).result);
  for (const auto& [key, value] : std::vector<std::pair<const char*, json>>{{"faces", {1, 0, 0, 0, 1}},
                                                                          {"faces", {1, 0, 0, 0, 2, 1}},
                                                                          {"faces", {-1, 0, 0, 0, 3, 1}},
                                                                          {"sixes", 2},
                                                                          {"low", 0.9},
                                                                          {"high", 1.5},
                                                                          {"rolls", "3"}})
    EXPECT_EQ(dice(key, value).code(), "InvalidReply") << key << " " << value.dump();
}

}  // namespace
}  // namespace backend_test
