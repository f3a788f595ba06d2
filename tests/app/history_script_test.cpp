// Match history, replay and dice statistics in the game client, by the labels a player reads: a
// new guest's profile says there are no rolls and no matches yet; after an online table played
// to the end against bots the profile counts that match's rolls, the history lists it with its
// place and coins, and its replay plays at 4x (with a pause and a step by hand) to the record's
// end, with its "Fair dice" check; a four-seat table after it comes first in the history, adds
// its rolls and replays to its four places. Screenshots of each screen are kept in the build
// folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/client_run.h"

namespace {

using apptest::ClientHome;

// The number at the start of `text` after `prefix` ("Your last 57 rolls" -> 57); -1 if none.
int NumberAfter(const std::string& text, const std::string& prefix) {
  auto at = text.find(prefix);
  if (at == std::string::npos) return -1;
  std::string digits;
  for (size_t i = at + prefix.size(); i < text.size() && (isdigit(static_cast<unsigned char>(text[i])) || text[i] == ' '); ++i)
    if (text[i] != ' ') digits += text[i];
  return digits.empty() ? -1 : std::stoi(digits);
}

// The first object of a dump with this name (an empty object when there is none).
const nlohmann::json* FindNamed(const nlohmann::json& node, const std::string& name) {
  static const nlohmann::json none = nlohmann::json::object();
  if (node.is_object() && node.value("name", "") == name) return &node;
  for (const char* k : {"objects", "children"})
    if (node.is_object() && node.contains(k))
      for (auto& c : node[k])
        if (auto* f = FindNamed(c, name); f != &none) return f;
  return &none;
}

TEST(HistoryScript, AnOnlineMatchShowsInTheHistoryReplaysToItsEndAndCountsItsRolls) {
  ClientHome home("history");
  if (!home.built()) GTEST_SKIP() << "the parvani program is not built";
  auto run = home.Script(R"(
click Play as Guest
wait-scene MenuScene
wait-text "5 000"
wait 2
click PlayerInfoButton
wait-text "No rolls yet: play an online match!" 10
wait 0.5
shot stats_empty.png
click Match history
wait-text "No online matches yet" 10
shot history_empty.png
click Close
wait 0.3
click Close
wait 0.3
click Tables
wait-text Online: bots
click 2 Players
click 500
wait-scene GameScene 30
wait-text Results 3000
wait-scene MenuScene 60
wait-text "Simulated ad" 10
click Close
wait 2
dump menu.json
click PlayerInfoButton
wait-text "Your last" 10
expect-text Longest run without a six:
expect-text Sixes:
wait 0.5
shot stats.png
dump stats.json
click Match history
wait-text "Classic, 2 players" 10
wait 0.5
shot history.png
dump history.json
click Classic, 2 players
wait-text "rolls verified" 10
expect-text Step 0 of
wait 0.5
shot replay_start.png
click 4x
wait 20
click Pause
dump paused.json
click Step
dump stepped.json
shot replay_mid.png
click Play
wait-text "Replay over" 900
wait 0.5
shot replay_end.png
dump replay.json
click Close
wait 0.3
click Close
wait 0.3
click Close
wait 0.3
click Tables
wait-text Online: bots
click 4 Players
click 500
wait-scene GameScene 30
wait-text Results 4000
wait-scene MenuScene 60
wait-text "Simulated ad" 10
click Close
wait 2
click PlayerInfoButton
wait-text "in 2 matches" 10
dump stats2.json
click Match history
wait-text "Classic, 4 players" 10
dump history2.json
click Classic, 4 players
wait-text "rolls verified" 10
click 4x
wait 60
shot replay_four_mid.png
wait-text "Replay over" 1800
wait 0.5
shot replay_four_end.png
dump replay2.json
)", "--autoplay --log log.txt");
  // Keep the screenshots where a person can look at them.
  const auto shots = std::filesystem::path(PARVANI_BINARY_DIR) / "screenshots" / "history";
  std::filesystem::create_directories(shots);
  for (auto& e : std::filesystem::directory_iterator(home.path))
    if (e.path().extension() == ".png")
      std::filesystem::copy_file(e.path(), shots / e.path().filename(), std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(run.status, 0) << run.output;

  // The purse after the match says whether the guest won: the history's row says the same.
  const int coins = apptest::CoinsIn(apptest::TextOf(home.path / "menu.json", "CoinsText"));
  ASSERT_TRUE(coins == 4500 || coins == 5500) << coins;
  const bool won = coins == 5500;
  EXPECT_EQ(apptest::TextOf(home.path / "history.json", "Place"), won ? "1st" : "2nd");
  EXPECT_EQ(apptest::TextOf(home.path / "history.json", "Coins"), won ? "+500" : "-500");

  // A match lost to a bot is no win.
  EXPECT_EQ(apptest::TextOf(home.path / "stats.json", "Games wonValue"), won ? "1" : "0");

  // The statistics count the guest's rolls of that match: the bars' counts add up to them.
  const auto summary = apptest::TextOf(home.path / "stats.json", "DiceSummary");
  const int rolls = NumberAfter(summary, "Your last ");
  EXPECT_GT(rolls, 0) << summary;
  EXPECT_NE(summary.find("in 1 match"), std::string::npos) << summary;
  int counted = 0;
  for (int f = 1; f <= 6; ++f) counted += std::stoi(apptest::TextOf(home.path / "stats.json", "Count" + std::to_string(f)));
  EXPECT_EQ(counted, rolls);

  // A step by hand while paused is exactly one step.
  const int paused = NumberAfter(apptest::TextOf(home.path / "paused.json", "Status"), "Step ");
  const int stepped = NumberAfter(apptest::TextOf(home.path / "stepped.json", "Status"), "Step ");
  EXPECT_GT(paused, 0);
  EXPECT_EQ(stepped, paused + 1);

  // At the end every step is done, and the places are the match's: the winner is the one the
  // purse says.
  const auto status = apptest::TextOf(home.path / "replay.json", "Status");
  const int done = NumberAfter(status, "Step ");
  EXPECT_EQ(NumberAfter(status, " of "), done) << status;
  const auto result = apptest::TextOf(home.path / "replay.json", "Result");
  EXPECT_EQ(result.rfind(won ? "Replay over: 1st You" : "Replay over: 1st Bot", 0), 0u) << result;
  EXPECT_NE(apptest::TextOf(home.path / "replay.json", "FairDiceText").find("rolls verified"), std::string::npos);

  // A second match: the newest row comes first, the statistics count both matches' rolls, and
  // its replay ends with its four places.
  auto history2 = nlohmann::json::parse(apptest::ReadAll(home.path / "history2.json"), nullptr, false);
  EXPECT_EQ(apptest::TextOf(*FindNamed(history2, "Match0"), "Mode"), "Classic, 4 players");
  EXPECT_EQ(apptest::TextOf(*FindNamed(history2, "Match1"), "Mode"), "Classic, 2 players");
  EXPECT_GT(NumberAfter(apptest::TextOf(home.path / "stats2.json", "DiceSummary"), "Your last "), rolls);
  const auto result2 = apptest::TextOf(home.path / "replay2.json", "Result");
  for (const char* place : {"1st", "2nd", "3rd", "4th"}) EXPECT_NE(result2.find(place), std::string::npos) << result2;
  EXPECT_NE(result2.find("You"), std::string::npos) << result2;
}

}  // namespace
