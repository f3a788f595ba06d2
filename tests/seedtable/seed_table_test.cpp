// Recorded outcomes of whole simulated matches: every mode, two and four seats, one human per
// device up to the seat count. A change to the rules, the match flow, the bots or the random
// draws shows here as a changed digest, ranking or coin change. A result may only be updated
// when a fault was fixed on purpose, with the reason in the commit.
//
// PARVANI_SEED_TABLE_PRINT=1 prints every row as it is now, ready to paste into the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "apps/sim/simulation.h"

namespace {

struct Row {
  MyGameMode mode;
  int seats, humans, bid;
  uint64_t seed;
  int match;           // match number within one simulation (the second reuses the cores)
  const char* digest;  // SHA-256 over the board at every turn start and the finishes
  const char* ranking; // account IDs in finishing order, space separated
  const char* coins;   // "ID:change" per human, by ID, space separated
};

std::string RankingText(const sim::MatchResult& r) {
  std::string s;
  for (auto& id : r.ranking) s += (s.empty() ? "" : " ") + id;
  return s;
}

std::string CoinsText(const sim::MatchResult& r) {
  std::string s;
  for (auto& [id, c] : r.coins) s += (s.empty() ? "" : " ") + id + ":" + std::to_string(c);
  return s;
}

std::string ModeName(MyGameMode m) { return "MyGameMode::" + ToString(m); }

// clang-format off
const Row kTable[] = {
#include "seed_table.inc"
};
// clang-format on

class SeedTable : public ::testing::TestWithParam<Row> {};

TEST_P(SeedTable, MatchEndsAsRecorded) {
  const Row& row = GetParam();
  sim::SimOptions o;
  o.mode = row.mode;
  o.seats = row.seats;
  o.humans = row.humans;
  o.bid = row.bid;
  o.seed = row.seed;
  sim::Simulation s(o);
  sim::MatchResult r;
  for (int n = 0; n <= row.match; ++n) r = s.RunMatch(n);
  ASSERT_TRUE(r.failure.empty()) << r.failure;
  ASSERT_TRUE(r.devicesAgree) << sim::ToJsonLine(r);
  EXPECT_TRUE(r.modelDisagreements.empty()) << sim::ToJsonLine(r);
  if (std::getenv("PARVANI_SEED_TABLE_PRINT"))
    std::cout << "    {" << ModeName(row.mode) << ", " << row.seats << ", " << row.humans << ", " << row.bid << ", "
              << row.seed << ", " << row.match << ", \"" << r.digest << "\", \"" << RankingText(r) << "\", \""
              << CoinsText(r) << "\"},\n";
  EXPECT_EQ(r.digest, row.digest);
  EXPECT_EQ(RankingText(r), row.ranking);
  EXPECT_EQ(CoinsText(r), row.coins);
}

INSTANTIATE_TEST_SUITE_P(Recorded, SeedTable, ::testing::ValuesIn(kTable), [](const auto& info) {
  const Row& r = info.param;
  return ToString(r.mode) + "_" + std::to_string(r.seats) + "seats_" + std::to_string(r.humans) + "humans_seed" +
         std::to_string(r.seed) + "_match" + std::to_string(r.match);
});

}  // namespace
