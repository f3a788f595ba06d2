// What an account's match records say about it: one row of its match history for a record, and
// the statistics of its dice over its newest rolls. Records are the referee's (docs/FAIRNESS.md
// has their fields); a record read here is still checked field by field, and one that lacks what
// is asked of it gives nothing rather than a wrong row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/core/core.h"

namespace srv {

// A stored record read for a history row (`withRolls` false) or for the dice (true): the long
// lists neither needs (every step and event, and for a row the rolls) are passed over unbuilt.
// A discarded value when the text is no JSON.
json ParseRecord(const std::string& text, bool withRolls);

// The seat the account sat in as a person (not a bot's), or -1.
int SeatOfAccount(const json& record, const std::string& account);

// A row of the account's history, without its coins (those are the ledger's): `match`, `room`,
// `at` (when it ended; `savedAt` when the record does not say), `variant`, `kind`, `bid`,
// `seats`, `place` (1 to 4; 0 when the account has none, as after leaving), `left`.
std::optional<json> HistoryRowOf(const json& record, const std::string& account, int64_t savedAt);

// The account's rolls in the record, in the order they were drawn.
std::vector<int> RollsOfAccount(const json& record, const std::string& account);

struct DiceStats {
  std::array<int64_t, 6> faces{};  // how often 1 to 6 came up
  int64_t rolls = 0;
  int64_t sixes = 0;
  // The 95% Wilson score interval of the rate of sixes (0 to 1; 0 and 1 without rolls).
  double low = 0, high = 1;
  int64_t longestWithoutSix = 0;  // the longest run of rolls in a row without a six
};
// Statistics of rolls given oldest first (values outside 1 to 6 are not counted).
DiceStats DiceStatsOf(const std::vector<int>& rolls);

// The Wilson score interval for `successes` of `n` at the normal quantile `z`.
std::array<double, 2> WilsonInterval(int64_t successes, int64_t n, double z = 1.959963984540054);

}  // namespace srv
