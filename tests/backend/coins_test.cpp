// Coins on the server: what a client may no longer write, the ledger, the bids of refereed
// matches in escrow, store receipts, reward notices, the wheel and the match records, on both
// stores.
#include <atomic>
#include <set>
#include <thread>

#include "server/backend/server_keys.h"
#include "server/common/signed_notes.h"
#include "server/monetization/store_server.h"
#include "tests/backend/backend_fixture.h"

namespace backend_test {
namespace {

BACKEND_STORE_SUITE(BackendCoins);

constexpr const char* kAdSecret = "ad-network-secret";

// Players of one world by name: their sessions and accounts, and what the server keeps of them.
struct Players {
  World& w;
  std::map<std::string, std::string> session, id;

  explicit Players(World& world) : w(world) {}

  std::string guest(const std::string& name) {
    auto r = w.core->handle("loginWithCustomId", {{"titleId", kTitle}, {"customId", "guid-" + name}, {"createAccount", true}}, "");
    EXPECT_TRUE(r.value("ok", false)) << r.dump();
    session[name] = r.value("sessionTicket", "");
    return id[name] = r.value("playFabId", "");
  }
  json call(const std::string& name, const std::string& op, const json& body = json::object()) {
    return w.core->handle(op, body, session.at(name));
  }
  std::string value(const std::string& name, const std::string& key) {
    auto r = call(name, "getUserData", {{"keys", {key}}});
    EXPECT_TRUE(r.contains("data")) << r.dump();
    auto d = r.value("data", json::object());
    return d.contains(key) ? d.at(key).at("value").get<std::string>() : "<none>";
  }
  int64_t coins(const std::string& name) { return std::stoll(value(name, "Coins")); }
  // The sum of the account's ledger: every account's coins must equal it.
  int64_t ledgerSum(const std::string& name) {
    auto rows = w.sql("SELECT COALESCE(SUM(amount), 0) FROM ledger WHERE account_id = '" + id.at(name) + "'");
    return rows.empty() ? -1 : std::stoll(rows[0]);
  }
  std::vector<std::string> reasons(const std::string& name) {
    std::vector<std::string> out;
    auto r = call(name, "getLedger", {{"limit", 100}});
    EXPECT_TRUE(r.value("ok", false)) << r.dump();
    for (const auto& e : r.at("entries")) out.push_back(e.at("reason"));
    return out;
  }
};

std::string code(const json& reply) { return reply.value("ok", false) ? "ok" : reply.at("error").value("code", ""); }

TEST_P(BackendCoins, ClientWritesOfServerKeysAreRefusedAndChangeNothing) {
  World w(GetParam());
  Players p(w);
  p.guest("a");
  const std::string before = w.dump();
  for (const auto& key : srv::ServerOwnedKeys())
    for (const std::string value : {"999999999", "99999999999999999999", "-5000000", "lots", "", "0"}) {
      // A cosmetic key beside it is not applied either.
      auto r = p.call("a", "updateUserData", {{"data", {{key, value}, {"AvatarIndex", "3"}}}, {"permission", "Public"}});
      ASSERT_EQ(code(r), "NotAllowed") << key << " = " << value;
      EXPECT_TRUE(r.at("error").at("details").contains(key)) << r.dump();
    }
  // Values that are no text at all are refused before anything else.
  for (const json& value : {json(999999999), json(-5), json(nullptr), json::array({1}), json::object()})
    EXPECT_EQ(code(p.call("a", "updateUserData", {{"data", {{"Coins", value}}}})), "InvalidRequest") << value.dump();
  EXPECT_EQ(w.dump(), before);

  struct Case {
    const char* key;
    std::string value;
    const char* expected;
  };
  const Case cosmetic[] = {
      {"AvatarIndex", "7", "ok"},    {"AvatarIndex", "fb", "ok"},         {"AvatarIndex", "-1", "InvalidParams"},
      {"AvatarIndex", "", "InvalidParams"}, {"AvatarIndex", "12345", "InvalidParams"},
      {"PlayerName", "Anna", "ok"},  {"PlayerName", "   ", "InvalidParams"}, {"PlayerName", std::string(40, 'x'), "InvalidParams"},
      {"Settings", "{\"music\":0}", "ok"},
  };
  for (const auto& c : cosmetic)
    EXPECT_EQ(code(p.call("a", "updateUserData", {{"data", {{c.key, c.value}}}})), c.expected) << c.key << " = " << c.value;
  EXPECT_EQ(p.coins("a"), 5000);
}

TEST_P(BackendCoins, EveryAccountOpensItsLedgerOnceWithItsStartingPurse) {
  World w(GetParam());
  w.social.tokens["tok-s"] = {"S1", "Sam"};
  Players p(w);
  p.guest("a");
  auto r = w.core->handle("loginWithSocial", {{"titleId", kTitle}, {"accessToken", "tok-s"}, {"createAccount", true}}, "");
  p.session["s"] = r.at("sessionTicket");
  p.id["s"] = r.at("playFabId");
  EXPECT_EQ(p.coins("a"), 5000);
  EXPECT_EQ(p.coins("s"), 20000);
  p.guest("a");  // a second login opens nothing more
  EXPECT_EQ(p.reasons("a"), std::vector<std::string>{"start"});
  auto ledger = p.call("a", "getLedger");
  EXPECT_EQ(ledger.at("coins"), 5000);
  EXPECT_EQ(ledger.at("entries").at(0).at("balance"), 5000);
  // A player reads only its own ledger: the request names nobody else.
  EXPECT_EQ(p.call("s", "getLedger").at("entries").size(), 1u);
  EXPECT_EQ(code(p.call("a", "getLedger", {{"limit", 0}})), "InvalidParams");
  EXPECT_EQ(code(p.call("a", "getLedger", {{"limit", "5"}})), "InvalidRequest");
}

TEST_P(BackendCoins, BidsGoIntoEscrowAndPrizesComeFromThePlaces) {
  for (int seats : {2, 4}) {
    World w(GetParam());
    Players p(w);
    std::vector<std::string> names = {"a", "b", "c", "d"};
    names.resize(size_t(seats));
    srv::MatchStakes stakes{"room-1#c1", seats == 2 ? "TwoPlayer" : "FourPlayer", 500, {}};
    for (const auto& n : names) stakes.accounts.push_back(p.guest(n));
    auto taken = w.core->takeMatchBids(stakes);
    ASSERT_TRUE(taken.taken);
    for (const auto& n : names) EXPECT_EQ(p.coins(n), 4500) << n;
    // Taken again (a repeated call of the referee): nothing more is taken.
    const std::string held = w.dump();
    EXPECT_TRUE(w.core->takeMatchBids(stakes).taken);
    EXPECT_EQ(w.dump(), held);

    // Two seats: the winner gets twice the bid; four: the first 2 B... as the referee computes.
    srv::MatchResult result{stakes.match, stakes.kind, stakes.accounts, {}, {}};
    result.payouts.push_back({p.id["a"], seats == 2 ? 1000 : 1500});
    if (seats == 4) result.payouts.push_back({p.id["b"], 500});
    ASSERT_TRUE(w.core->settleMatch(result));
    const std::string settled = w.dump();
    EXPECT_TRUE(w.core->settleMatch(result));
    EXPECT_TRUE(w.core->refundMatch(stakes.match));  // settled: nothing comes back
    EXPECT_EQ(w.dump(), settled);

    EXPECT_EQ(p.coins("a"), seats == 2 ? 5500 : 6000);
    EXPECT_EQ(p.value("a", "TotalEarnings"), seats == 2 ? "1000" : "1500");
    EXPECT_EQ(p.value("a", seats == 2 ? "TwoPlayerWins" : "FourPlayerWins"), "1");
    EXPECT_EQ(p.value("a", seats == 2 ? "FourPlayerWins" : "TwoPlayerWins"), "0");
    EXPECT_EQ(p.coins("b"), seats == 2 ? 4500 : 5000);
    EXPECT_EQ(p.value("b", "TwoPlayerWins"), "0");
    for (const auto& n : names) {
      EXPECT_EQ(p.value(n, "GamesPlayed"), "1") << n;
      EXPECT_EQ(p.coins(n), p.ledgerSum(n)) << n;
    }
    EXPECT_EQ(p.reasons("a"), (std::vector<std::string>{"prize", "bid", "start"}));
  }
}

TEST_P(BackendCoins, AMemberShortOfCoinsStopsTheMatchBeforeAnyBidIsTaken) {
  World w(GetParam());
  Players p(w);
  p.guest("a");
  p.guest("b");
  const std::string before = w.dump();
  auto taken = w.core->takeMatchBids({"room-2#c", "TwoPlayer", 5001, {p.id["a"], p.id["b"]}});
  EXPECT_FALSE(taken.taken);
  EXPECT_EQ(taken.short_, (std::vector<std::string>{p.id["a"], p.id["b"]}));
  EXPECT_FALSE(w.core->takeMatchBids({"room-2#d", "TwoPlayer", 100, {p.id["a"], "0000000000000000"}}).taken);
  EXPECT_FALSE(w.core->takeMatchBids({"room-2#e", "TwoPlayer", -1, {p.id["a"], p.id["b"]}}).taken);
  EXPECT_FALSE(w.core->takeMatchBids({"room-2#f", "TwoPlayer", 100, {p.id["a"], p.id["a"]}}).taken);
  EXPECT_EQ(w.dump(), before);
  // A bid of the whole purse is taken, and the purse is then empty, never below.
  EXPECT_TRUE(w.core->takeMatchBids({"room-2#g", "Private", 5000, {p.id["a"], p.id["b"]}}).taken);
  EXPECT_EQ(p.coins("a"), 0);
  EXPECT_FALSE(w.core->takeMatchBids({"room-2#h", "Private", 1, {p.id["a"], p.id["b"]}}).taken);
}

// A node that starts again gives back what its unfinished matches held, and only its own: another
// node's match, a settled one and a node whose name only begins the same stay as they are.
TEST_P(BackendCoins, ANodeStartedAgainRefundsTheMatchesItHeldAndNoOthers) {
  World w(GetParam());
  Players p(w);
  for (auto n : {"a", "b", "c", "d"}) p.guest(n);
  ASSERT_TRUE(w.core->takeMatchBids({"n_1/room-a:01", "TwoPlayer", 300, {p.id["a"], p.id["b"]}}).taken);
  ASSERT_TRUE(w.core->takeMatchBids({"n_1/room-b:02", "TwoPlayer", 200, {p.id["c"], p.id["d"]}}).taken);
  ASSERT_TRUE(w.core->takeMatchBids({"n_1/room-c:03", "TwoPlayer", 100, {p.id["a"], p.id["c"]}}).taken);
  ASSERT_TRUE(w.core->settleMatch({"n_1/room-c:03", "TwoPlayer", {p.id["a"], p.id["c"]}, {}, {{p.id["a"], 200}}}));
  ASSERT_TRUE(w.core->takeMatchBids({"n_2/room-d:04", "TwoPlayer", 400, {p.id["b"], p.id["d"]}}).taken);
  ASSERT_TRUE(w.core->takeMatchBids({"n_10/room-e:05", "TwoPlayer", 50, {p.id["a"], p.id["d"]}}).taken);
  EXPECT_EQ(w.core->refundHeldMatches("n_1/"), 2u);
  EXPECT_EQ(p.coins("a"), 5000 + 100 - 50);        // room-a back; room-c won; n_10's held
  EXPECT_EQ(p.coins("b"), 5000 - 400);             // room-a back; n_2's held
  EXPECT_EQ(p.coins("c"), 5000 - 100);             // room-b back; room-c lost
  EXPECT_EQ(p.coins("d"), 5000 - 400 - 50);        // room-b back; n_2's and n_10's held
  for (auto n : {"a", "b", "c", "d"}) EXPECT_EQ(p.coins(n), p.ledgerSum(n)) << n;
  EXPECT_EQ(w.core->refundHeldMatches("n_1/"), 0u) << "given back once";
  EXPECT_EQ(w.core->refundHeldMatches(""), 0u);
}

// Matches in play are kept per node, replaced at each save, and gone once settled, refunded or
// ended; a node that takes some up again refunds only the others.
TEST_P(BackendCoins, MatchesInPlayAreKeptUntilTheyEndAndANodeTakesItsOwnUp) {
  World w(GetParam());
  Players p(w);
  for (auto n : {"a", "b"}) p.guest(n);
  for (auto m : {"n_1/r1:01", "n_1/r2:02", "n_1/r3:03", "n_1/r4:04"})
    ASSERT_TRUE(w.core->takeMatchBids({m, "TwoPlayer", 100, {p.id["a"], p.id["b"]}}).taken);
  for (auto m : {"n_1/r1:01", "n_1/r2:02", "n_1/r3:03", "n_1/r4:04", "n_2/r5:05", "n_10/r6:06"})
    ASSERT_TRUE(w.core->saveMatchInPlay("r", m, {{"k", 1}}));
  ASSERT_TRUE(w.core->saveMatchInPlay("r", "n_1/r1:01", {{"k", 2}})) << "a save replaces the last";
  ASSERT_TRUE(w.core->saveMatchInPlay("r", "n_1/r9:09", {{"k", 1}}));
  EXPECT_FALSE(w.core->saveMatchInPlay("r", "n_1/r9:09", {{"big", std::string(2 * 256 * 1024, 'x')}}))
      << "too large: and its older state is gone";
  EXPECT_FALSE(w.core->saveMatchInPlay("r", "n_1/r9:09", json::array()));
  ASSERT_TRUE(w.core->settleMatch({"n_1/r2:02", "TwoPlayer", {p.id["a"], p.id["b"]}, {}, {{p.id["a"], 200}}}));
  ASSERT_TRUE(w.core->refundMatch("n_1/r3:03"));
  w.core->endMatchInPlay("n_2/r5:05");
  auto kept = w.core->matchesInPlay("n_1/");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].matchId, "n_1/r1:01");
  EXPECT_EQ(json::parse(kept[0].state), json({{"k", 2}}));
  EXPECT_EQ(kept[1].matchId, "n_1/r4:04");
  EXPECT_TRUE(w.core->matchesInPlay("n_2/").empty());
  EXPECT_TRUE(w.core->matchesInPlay("").empty());
  // The node takes r1 up again: only r4's bids go back (and its state with them).
  EXPECT_EQ(w.core->refundHeldMatches("n_1/", {"n_1/r1:01"}), 1u);
  EXPECT_EQ(w.core->matchesInPlay("n_1/").size(), 1u);
  EXPECT_EQ(p.coins("a"), 5000 - 100 + 200 - 100);  // r1 held, r2 won, r3 and r4 back
}

TEST_P(BackendCoins, LeavingBeforeTheFirstRollOrADroppedRoomRefundsAfterItTheBidStays) {
  World w(GetParam());
  Players p(w);
  for (auto n : {"a", "b", "c", "d"}) p.guest(n);
  // Left before the first roll, or the room dropped: the referee refunds.
  ASSERT_TRUE(w.core->takeMatchBids({"early", "FourPlayer", 1000, {p.id["a"], p.id["b"], p.id["c"], p.id["d"]}}).taken);
  ASSERT_TRUE(w.core->refundMatch("early"));
  const std::string refunded = w.dump();
  EXPECT_TRUE(w.core->refundMatch("early"));
  EXPECT_TRUE(w.core->settleMatch({"early", "FourPlayer", {p.id["a"]}, {}, {{p.id["a"], 4000}}}));  // refunded: no prize
  EXPECT_EQ(w.dump(), refunded);
  for (auto n : {"a", "b", "c", "d"}) {
    EXPECT_EQ(p.coins(n), 5000) << n;
    EXPECT_EQ(p.value(n, "GamesPlayed"), "0") << n;
  }
  EXPECT_EQ(p.reasons("a"), (std::vector<std::string>{"refund", "bid", "start"}));
  // A refunded match's ID is spent: taking its bids again takes nothing.
  EXPECT_FALSE(w.core->takeMatchBids({"early", "FourPlayer", 1000, {p.id["a"], p.id["b"]}}).taken);
  EXPECT_EQ(p.coins("a"), 5000);

  // b leaves after the first roll: its bid stays, the others play on; a wins.
  ASSERT_TRUE(w.core->takeMatchBids({"late", "TwoPlayer", 700, {p.id["a"], p.id["b"]}}).taken);
  ASSERT_TRUE(w.core->settleMatch({"late", "TwoPlayer", {p.id["a"], p.id["b"]}, {p.id["b"]}, {{p.id["a"], 1400}}}));
  EXPECT_EQ(p.coins("a"), 5700);
  EXPECT_EQ(p.coins("b"), 4300);
  EXPECT_EQ(p.value("b", "GamesPlayed"), "1");
  EXPECT_EQ(p.value("b", "TwoPlayerWins"), "0");
  // A payout to someone who was not in the match, or twice to one member, pays nothing.
  ASSERT_TRUE(w.core->takeMatchBids({"odd", "TwoPlayer", 100, {p.id["c"], p.id["d"]}}).taken);
  ASSERT_TRUE(w.core->settleMatch({"odd", "TwoPlayer", {p.id["c"], p.id["d"]}, {}, {{p.id["a"], 200}, {p.id["c"], 200}, {p.id["c"], 200}}}));
  EXPECT_EQ(p.coins("a"), 5700);
  EXPECT_EQ(p.coins("c"), 5100);
  // A match whose bids were never taken counts the game and pays no prize: prizes come out of bids.
  ASSERT_TRUE(w.core->settleMatch({"never-taken", "TwoPlayer", {p.id["d"]}, {}, {{p.id["d"], 5000}}}));
  EXPECT_EQ(p.coins("d"), 5100 - 200);
  EXPECT_EQ(p.value("d", "GamesPlayed"), "2");
  for (auto n : {"a", "b", "c", "d"}) EXPECT_EQ(p.coins(n), p.ledgerSum(n)) << n;
}

TEST_P(BackendCoins, APackIsCreditedOnlyForAValidReceiptOfItsOwnAccountOnce) {
  World w(GetParam());
  srv::StoreServer store({"store-secret", {"iap.parvani.coin.pack.five", "not.a.pack"}, {}});
  w.core->setPurchaseVerifier(&store);
  Players p(w);
  p.guest("a");
  p.guest("b");
  auto buy = [&](const std::string& product, const std::string& account) {
    return store.handle("purchase", {{"productId", product}, {"accountId", account}}, "").at("receipt").get<std::string>();
  };
  std::string receipt = buy("iap.parvani.coin.pack.five", p.id["a"]);
  auto r = p.call("a", "creditPurchase", {{"receipt", receipt}});
  ASSERT_EQ(code(r), "ok") << r.dump();
  EXPECT_EQ(r.at("credited"), true);
  EXPECT_EQ(r.at("data").at("Coins"), "205000");
  const std::string once = w.dump();
  auto again = p.call("a", "creditPurchase", {{"receipt", receipt}});
  EXPECT_EQ(again.at("credited"), false);  // the device may confirm it to the store now
  EXPECT_EQ(code(p.call("b", "creditPurchase", {{"receipt", receipt}})), "NotAllowed");
  // Forged: another secret, a changed payload, a signature of nothing, not a receipt at all.
  srv::StoreServer forger({"another-secret", {"iap.parvani.coin.pack.five"}, {}});
  std::string forged = forger.handle("purchase", {{"productId", "iap.parvani.coin.pack.five"}, {"accountId", p.id["a"]}}, "").at("receipt");
  std::string tampered = receipt;
  tampered[5] = tampered[5] == 'A' ? 'B' : 'A';
  for (const std::string& bad : {forged, tampered, receipt.substr(0, receipt.find('.') + 1), std::string("junk")})
    EXPECT_EQ(code(p.call("a", "creditPurchase", {{"receipt", bad}})), "InvalidReceipt") << bad;
  EXPECT_EQ(code(p.call("a", "creditPurchase", {{"receipt", buy("not.a.pack", p.id["a"])}})), "InvalidParams");
  EXPECT_EQ(code(p.call("a", "creditPurchase", {{"receipt", 5}})), "InvalidRequest");
  EXPECT_EQ(w.dump(), once);
  // Another account's receipt of its own is its own.
  EXPECT_EQ(p.call("b", "creditPurchase", {{"receipt", buy("iap.parvani.coin.pack.five", p.id["b"])}}).at("credited"), true);
  EXPECT_EQ(p.reasons("a"), (std::vector<std::string>{"purchase", "start"}));
  EXPECT_EQ(p.coins("a"), p.ledgerSum("a"));
}

TEST_P(BackendCoins, RewardNoticesArePaidWhenSignedOncePerNoticeWithinTheDailyCap) {
  World w(GetParam());
  w.config.adNoticeSecret = kAdSecret;
  w.config.economy.videoRewardsPerDay = 3;
  w.restart();
  Players p(w);
  p.guest("a");
  auto notice = [&](const std::string& id, const std::string& secret = kAdSecret) {
    return srv::SignNote(secret, {{"id", id}, {"account", p.id["a"]}, {"network", "classic"}, {"time", w.clock}});
  };
  EXPECT_EQ(w.core->adRewardNotice(notice("v1")).at("paid"), true);
  EXPECT_EQ(w.core->adRewardNotice(notice("v1")).at("paid"), false);  // replayed
  EXPECT_EQ(code(w.core->adRewardNotice(notice("v2", "wrong"))), "InvalidNotice");
  EXPECT_EQ(code(w.core->adRewardNotice("x.y")), "InvalidNotice");
  EXPECT_EQ(code(w.core->adRewardNotice(srv::SignNote(kAdSecret, {{"id", "v9"}, {"account", "0000000000000000"}}))), "AccountNotFound");
  EXPECT_EQ(w.core->adRewardNotice(notice("v2")).at("paid"), true);
  EXPECT_EQ(w.core->adRewardNotice(notice("v3")).at("paid"), true);
  EXPECT_EQ(code(w.core->adRewardNotice(notice("v4"))), "LimitExceeded");
  EXPECT_EQ(p.coins("a"), 5000 + 3 * 250);
  w.clock += 24 * 3600;  // the next day
  EXPECT_EQ(w.core->adRewardNotice(notice("v4")).at("paid"), true);
  p.guest("a");
  EXPECT_EQ(p.coins("a"), p.ledgerSum("a"));
}

TEST_P(BackendCoins, TheWheelsFreeSpinIsTimedAndItsSectorDrawnByTheServer) {
  World w(GetParam());
  w.config.economy.wheel = {{100, 0}, {777, 5}, {5000, 0}};
  w.restart();
  Players p(w);
  p.guest("a");
  // A new account's free spin comes after the interval.
  auto early = p.call("a", "spinWheel", {{"paid", false}});
  EXPECT_EQ(code(early), "TooEarly");
  w.clock += 598;
  EXPECT_EQ(code(p.call("a", "spinWheel", {{"paid", false}})), "TooEarly");
  w.clock += 2;
  auto free = p.call("a", "spinWheel", {{"paid", false}});
  ASSERT_EQ(code(free), "ok") << free.dump();
  EXPECT_EQ(free.at("sector"), 1);  // the only sector with a weight
  EXPECT_EQ(free.at("data").at("Coins"), "5777");
  EXPECT_EQ(code(p.call("a", "spinWheel", {{"paid", false}})), "TooEarly");
  // Writing the time of the last free spin is refused, so it cannot be made to come sooner.
  EXPECT_EQ(code(p.call("a", "updateUserData", {{"data", {{"FortuneWheelLastFreeTime", "0"}}}})), "NotAllowed");
  auto paid = p.call("a", "spinWheel", {{"paid", true}});
  EXPECT_EQ(paid.at("data").at("Coins"), std::to_string(5777 - 300 + 777));
  // A time in the future (an older client wrote it) counts as now from the first look on.
  std::string future = std::to_string(srv::TicksOfUnix(w.clock + 24 * 3600));
  w.sql("UPDATE user_data SET value = " + (GetParam() == Store::Postgres ? "convert_to('" + future + "', 'UTF8')" : "'" + future + "'") +
        " WHERE key = 'FortuneWheelLastFreeTime'");
  EXPECT_EQ(code(p.call("a", "spinWheel", {{"paid", false}})), "TooEarly");
  w.clock += 600;
  p.guest("a");
  EXPECT_EQ(code(p.call("a", "spinWheel", {{"paid", false}})), "ok");
  EXPECT_EQ(code(p.call("a", "spinWheel", {{"paid", "yes"}})), "InvalidRequest");
  EXPECT_EQ(p.reasons("a"), (std::vector<std::string>{"spin", "spin", "spin", "start"}));
  EXPECT_EQ(p.coins("a"), p.ledgerSum("a"));
}

TEST_P(BackendCoins, APaidSpinNeedsItsCostAndNeverTakesThePurseBelowZero) {
  World w(GetParam());
  w.config.economy.wheelCost = 5000;
  w.config.economy.wheel = {{0, 1}, {1, 1}};
  w.restart();
  Players p(w);
  p.guest("a");
  std::map<int, int> drawn;
  for (int i = 0; i < 40; ++i) {
    auto r = p.call("a", "spinWheel", {{"paid", true}});
    if (code(r) != "ok") break;
    drawn[r.at("sector").get<int>()]++;
  }
  // 5000 coins pay one spin, which pays back 0 or 1: the purse can never pay a second.
  EXPECT_EQ(drawn[0] + drawn[1], 1);
  EXPECT_EQ(code(p.call("a", "spinWheel", {{"paid", true}})), "NotEnoughCoins");
  EXPECT_LE(p.coins("a"), 1);
  EXPECT_EQ(p.coins("a"), p.ledgerSum("a"));
}

TEST_P(BackendCoins, ShopLinkAndInviteRewardsArePaidOnceByTheServer) {
  World w(GetParam());
  w.social.tokens["tok-s"] = {"S1", "Sam"};
  Players p(w);
  p.guest("a");
  auto chat = p.call("a", "buyItem", {{"item", "Chats"}, {"index", 1}});
  ASSERT_EQ(code(chat), "ok") << chat.dump();
  EXPECT_EQ(chat.at("data").at("Chats"), ";'1'");
  EXPECT_EQ(chat.at("data").at("Coins"), "0");
  EXPECT_EQ(code(p.call("a", "buyItem", {{"item", "Chats"}, {"index", 1}})), "AlreadyOwned");
  EXPECT_EQ(code(p.call("a", "buyItem", {{"item", "Emoji"}, {"index", 0}})), "NotEnoughCoins");
  EXPECT_EQ(code(p.call("a", "buyItem", {{"item", "Emoji"}, {"index", 5}})), "InvalidParams");
  EXPECT_EQ(code(p.call("a", "buyItem", {{"item", "Coins"}, {"index", 0}})), "InvalidParams");

  // The link bonus: once per social account, even when it moves to fresh guests in turn.
  EXPECT_EQ(code(p.call("a", "claimLinkBonus")), "NotAllowed");  // nothing linked
  ASSERT_EQ(code(p.call("a", "linkSocial", {{"accessToken", "tok-s"}})), "ok");
  EXPECT_EQ(p.call("a", "claimLinkBonus").at("paid"), true);
  EXPECT_EQ(p.call("a", "claimLinkBonus").at("paid"), false);
  p.guest("fresh");
  ASSERT_EQ(code(p.call("fresh", "linkSocial", {{"accessToken", "tok-s"}, {"forceLink", true}})), "ok");
  EXPECT_EQ(p.call("fresh", "claimLinkBonus").at("paid"), false);
  EXPECT_EQ(p.coins("a"), 15000);
  EXPECT_EQ(p.coins("fresh"), 5000);

  // The invite reward: for an app request the network sent, once per invited friend.
  w.social.appRequests.insert("r1:S1:F7");
  EXPECT_EQ(code(p.call("fresh", "claimInviteReward", {{"requestId", "r2"}, {"to", "F7"}})), "NotAllowed");
  auto invited = p.call("fresh", "claimInviteReward", {{"requestId", "r1"}, {"to", "F7"}});
  EXPECT_EQ(invited.at("paid"), true);
  EXPECT_EQ(invited.at("data").at("InvitedFriends"), "F7");
  EXPECT_EQ(p.call("fresh", "claimInviteReward", {{"requestId", "r1"}, {"to", "F7"}}).at("paid"), false);
  EXPECT_EQ(p.coins("fresh"), 5250);
  for (auto n : {"a", "fresh"}) EXPECT_EQ(p.coins(n), p.ledgerSum(n)) << n;
}

TEST_P(BackendCoins, MatchRecordsAreReadOnlyByTheirAccountsAndBounded) {
  World w(GetParam());
  w.config.maxMatchRecords = 2;
  w.config.maxMatchRecordBytes = 200;
  w.restart();
  Players p(w);
  p.guest("a");
  p.guest("b");
  p.guest("c");
  json record = {{"room", "r1"}, {"places", {p.id["a"], p.id["b"]}}, {"rolls", {6, 3}}};
  ASSERT_TRUE(w.core->saveMatchRecord("r1", "r1#m1", {p.id["a"], p.id["b"]}, record));
  auto read = p.call("a", "getMatchRecord", {{"room", "r1"}});
  ASSERT_EQ(code(read), "ok") << read.dump();
  EXPECT_EQ(read.at("record"), record);
  EXPECT_EQ(code(p.call("c", "getMatchRecord", {{"room", "r1"}})), "NotFound");
  EXPECT_EQ(code(p.call("a", "getMatchRecord", {{"room", "r9"}})), "NotFound");
  // The game's backend client reads it the same way.
  Phone phone(w);
  ASSERT_TRUE(phone.guest("guid-b").result);
  auto viaClient = phone.run<svc::MatchRecordResult>([&](auto ok, auto fail) { phone.backend->GetMatchRecord({"r1"}, ok, fail); });
  ASSERT_TRUE(viaClient.result);
  EXPECT_EQ(json::parse(viaClient.result->RecordJson), record);
  EXPECT_EQ(viaClient.result->Match, "r1#m1");
  auto unknown = phone.run<svc::MatchRecordResult>([&](auto ok, auto fail) { phone.backend->GetMatchRecord({"r9"}, ok, fail); });
  EXPECT_EQ(unknown.code(), "NotFound");
  EXPECT_FALSE(w.core->saveMatchRecord("r1", "r1#big", {p.id["a"]}, {{"pad", std::string(300, 'x')}}));
  EXPECT_FALSE(w.core->saveMatchRecord("r1", "r1#arr", {p.id["a"]}, json::array()));
  // The newest record of the room is the one read; beyond the cap the oldest go.
  ASSERT_TRUE(w.core->saveMatchRecord("r1", "r1#m2", {p.id["c"]}, {{"n", 2}}));
  EXPECT_EQ(p.call("c", "getMatchRecord", {{"room", "r1"}}).at("record"), json({{"n", 2}}));
  EXPECT_EQ(code(p.call("a", "getMatchRecord", {{"room", "r1"}})), "NotFound");
  ASSERT_TRUE(w.core->saveMatchRecord("r2", "r2#m1", {p.id["c"]}, {{"n", 3}}));
  ASSERT_TRUE(w.core->saveMatchRecord("r3", "r3#m1", {p.id["c"]}, {{"n", 4}}));
  EXPECT_EQ(w.sql("SELECT COUNT(*) FROM match_records"), std::vector<std::string>{"2"});
  EXPECT_EQ(w.sql("SELECT COUNT(*) FROM match_record_accounts"), std::vector<std::string>{"2"});
  // Past the keeping time a record goes at the next save.
  w.clock += 31 * 24 * 3600;
  ASSERT_TRUE(w.core->saveMatchRecord("r4", "r4#m1", {p.id["c"]}, {{"n", 5}}));
  EXPECT_EQ(w.sql("SELECT COUNT(*) FROM match_records"), std::vector<std::string>{"1"});
}

TEST_P(BackendCoins, ChangesOfOnePurseAtTheSameMomentLoseNothing) {
  World w(GetParam());
  Players p(w);
  const std::string a = p.guest("a"), b = p.guest("b");
  constexpr int kThreads = 6, kEach = 15;
  std::vector<std::thread> threads;
  std::atomic<int> taken{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(w.core->grantCoins(a, 1, "g" + std::to_string(t) + ":" + std::to_string(i)));
      // Every thread takes the bids of the same match: one of them does.
      if (w.core->takeMatchBids({"same-match", "TwoPlayer", 100, {a, b}}).taken) ++taken;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(taken.load(), kThreads) << "a repeated match ID answers taken, and takes nothing more";
  EXPECT_EQ(p.coins("a"), 5000 + kThreads * kEach - 100);
  EXPECT_EQ(p.coins("b"), 4900);
  EXPECT_EQ(p.coins("a"), p.ledgerSum("a"));
  EXPECT_EQ(p.coins("b"), p.ledgerSum("b"));
}

TEST_P(BackendCoins, AnOlderDatabaseOpensEachLedgerWithThePurseItHad) {
  World w(GetParam());
  Players p(w);
  p.guest("a");
  p.guest("b");
  p.guest("c");
  w.core.reset();
  // Back to version 2 with purses the clients wrote themselves.
  for (const char* t : {"matches_in_play", "match_record_accounts", "match_records", "escrow", "match_stakes", "reward_notices",
                        "credited_receipts", "ledger"})
    w.sql(std::string("DROP TABLE ") + t);
  w.sql("UPDATE schema_version SET version = 2");
  auto set = [&](const std::string& n, const std::string& v) {
    w.sql("UPDATE user_data SET value = " + std::string(GetParam() == Store::Postgres ? "convert_to('" + v + "', 'UTF8')" : "'" + v + "'") +
          " WHERE key = 'Coins' AND account_id = '" + p.id[n] + "'");
  };
  set("a", "700");
  set("b", "lots");
  set("c", "-5");
  w.start();
  EXPECT_EQ(p.coins("a"), 700);
  EXPECT_EQ(p.coins("b"), 0);
  EXPECT_EQ(p.coins("c"), 0);
  for (auto n : {"a", "b", "c"}) EXPECT_EQ(p.ledgerSum(n), p.coins(n)) << n;
}

}  // namespace
}  // namespace backend_test
