// An account's match history and the statistics of its dice, both from the referee's match
// records (the rows the per-account index lists) and, for the coins of each match, the ledger.
#include <algorithm>

#include "server/backend/backend_core.h"
#include "server/backend/match_history.h"
#include "server/backend/request_fields.h"

namespace srv {

namespace {
constexpr size_t kDefaultHistoryRows = 20;
constexpr size_t kRecordsPerPage = 20;
}  // namespace

json BackendCore::opGetMatchHistory(const json& body, const std::string& account) {
  json error;
  int64_t limit = int64_t(std::min(kDefaultHistoryRows, config_.maxHistoryListed));
  if (body.contains("limit")) {
    auto l = fields::integerField(body, "limit", 1, int64_t(config_.maxHistoryListed), error);
    if (!l) return error;
    limit = *l;
  }
  json rows = json::array();
  for (const auto& stored : db().matchRecordsOf(account, 0, size_t(limit))) {
    auto record = ParseRecord(stored.record, false);
    auto row = record.is_discarded() ? std::nullopt : HistoryRowOf(record, account, stored.at);
    if (!row) continue;
    // What the match did to the purse: its bid, prize and refund, as the ledger keeps them.
    int64_t coins = 0;
    for (const char* reason : {"bid", "prize", "refund"})
      if (auto e = db().ledgerEntry(std::string(reason) + ":" + stored.matchId + ":" + account)) coins += e->amount;
    (*row)["match"] = stored.matchId;
    (*row)["room"] = stored.room;
    (*row)["coins"] = coins;
    rows.push_back(std::move(*row));
  }
  return fields::ok({{"rows", std::move(rows)}, {"keptDays", config_.matchRecordSeconds / (24 * 3600)}});
}

json BackendCore::opGetDiceStats(const json&, const std::string& account) {
  // Newest records first, a page at a time, until the rolls are enough or the records run out.
  std::vector<std::vector<int>> newestFirst;
  size_t rolls = 0, records = 0, matches = 0;
  int64_t before = 0;
  while (rolls < config_.diceStatsRolls && records < config_.diceStatsRecords) {
    auto page = db().matchRecordsOf(account, before, std::min(kRecordsPerPage, config_.diceStatsRecords - records));
    if (page.empty()) break;
    for (const auto& stored : page) {
      ++records;
      before = stored.seq;
      auto record = ParseRecord(stored.record, true);
      if (record.is_discarded()) continue;
      auto mine = RollsOfAccount(record, account);
      if (mine.empty()) continue;
      ++matches;
      rolls += mine.size();
      newestFirst.push_back(std::move(mine));
      if (rolls >= config_.diceStatsRolls) break;
    }
  }
  std::vector<int> oldestFirst;
  for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) oldestFirst.insert(oldestFirst.end(), it->begin(), it->end());
  if (oldestFirst.size() > config_.diceStatsRolls)
    oldestFirst.erase(oldestFirst.begin(), oldestFirst.end() - std::ptrdiff_t(config_.diceStatsRolls));
  auto st = DiceStatsOf(oldestFirst);
  return fields::ok({{"rolls", st.rolls},
                     {"faces", st.faces},
                     {"sixes", st.sixes},
                     {"sixRate", st.rolls ? double(st.sixes) / double(st.rolls) : 0.0},
                     {"expected", 1.0 / 6.0},
                     {"low", st.low},
                     {"high", st.high},
                     {"interval", "wilson95"},
                     {"longestWithoutSix", st.longestWithoutSix},
                     {"matches", matches}});
}

}  // namespace srv
