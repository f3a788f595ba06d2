// The replay of a record: a whole match of bots, drawn with the fair dice's formula, played
// again step by step reaches the record's final board (places and every pawn as the model that
// played it had them, as session::Replay gives them); the speeds, pause and steps by hand on a
// virtual clock; a record the rules refuse stops where it is refused; malformed records are
// refused with a reason; the "Fair dice" check of a record and of a tampered one; the texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>

#include "history/HistoryText.h"
#include "history/ReplayPlayer.h"
#include "session/Fairness.h"

namespace {

using nlohmann::json;
using session::MatchStep;
using K = MatchStep::Kind;

struct Played {
  json record;
  std::unique_ptr<model::MatchModel> model;  // the model that played the match
  std::vector<MatchStep> steps;
};

// A match of bots alone, as a referee keeps it: every roll from the formula, every move the
// bot's choice, until the model says it is over.
Played PlayMatch(model::Variant variant, int seats, int first) {
  const std::string seed(32, '\x07'), room = "room42", seeds = "abc,,";
  Played out;
  out.model = std::make_unique<model::MatchModel>(variant, seats, first);
  auto& m = *out.model;
  json rolls = json::array(), steps = json::array();
  auto apply = [&](MatchStep s) {
    EXPECT_FALSE(session::Apply(m, s).empty()) << session::ToString(s.kind);
    out.steps.push_back(s);
    steps.push_back({{"op", session::ToString(s.kind)}, {"seat", s.seat}, {"value", s.value}});
  };
  apply({K::Start, -1, 0});
  for (int guard = 0; !m.over() && guard < 20000; ++guard) {
    if (m.phase() == model::Phase::AwaitRoll) {
      int v = session::fair::Roll(seed, room, rolls.size(), seeds);
      rolls.push_back({{"k", rolls.size()}, {"seat", m.current()}, {"value", v}});
      apply({K::Roll, m.current(), v});
    } else if (m.phase() == model::Phase::AwaitMove) {
      apply({K::Move, m.current(), m.botChoice()});
    }
  }
  EXPECT_TRUE(m.over());
  json seatList = json::array(), places = json::array();
  for (int s = 0; s < seats; ++s) seatList.push_back({{"seat", s}, {"id", "_BOT" + std::to_string(s)}, {"bot", true}});
  for (int s : m.ranking()) places.push_back("_BOT" + std::to_string(s));
  static const char* names[] = {"Classic", "Master", "Quick"};
  out.record = {{"room", room},        {"match", "node/room42:abc"}, {"variant", names[int(variant)]}, {"kind", "FourPlayer"},
                {"bid", 500},          {"first_seat", first},        {"seats", seatList},           {"commitment", session::fair::Commitment(seed)},
                {"client_seeds", seeds}, {"server_seed", session::fair::Hex(seed)}, {"rolls", rolls},   {"steps", steps},
                {"places", places},    {"left", json::array()},      {"began", 1}, {"ended", 2}};
  return out;
}

history::ReplayPlayer PlayerOf(const json& record) {
  auto read = history::ReadReplayRecord(record.dump());
  EXPECT_TRUE(read.record) << read.error;
  return history::ReplayPlayer(*read.record);
}

TEST(Replay, StepsOfARecordReachItsFinalBoard) {
  struct Case {
    model::Variant variant;
    int seats, first;
  };
  for (auto c : {Case{model::Variant::Classic, 2, 1}, Case{model::Variant::Master, 4, 2}, Case{model::Variant::Quick, 4, 0}}) {
    auto played = PlayMatch(c.variant, c.seats, c.first);
    auto player = PlayerOf(played.record);
    while (player.Step()) {
    }
    ASSERT_TRUE(player.atEnd());
    EXPECT_FALSE(player.refused()) << player.refusal();
    EXPECT_EQ(player.done(), played.steps.size());
    EXPECT_EQ(player.rollsShown(), played.record["rolls"].size());
    auto replayed = session::Replay(c.variant, c.seats, c.first, played.steps);
    ASSERT_TRUE(replayed.ok) << replayed.error;
    EXPECT_EQ(player.model().ranking(), replayed.ranking);
    EXPECT_TRUE(player.model().over());
    for (int s = 0; s < c.seats; ++s)
      for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(player.model().squareOf(s, p), played.model->squareOf(s, p)) << "seat " << s << " pawn " << p;
        EXPECT_EQ(player.model().pawn(s, p).position, played.model->pawn(s, p).position);
      }
  }
}

// The time a record's steps take at normal speed.
double Seconds(const history::ReplayPlayer& p, size_t from, size_t to) {
  double t = 0;
  for (size_t i = from; i < to; ++i) t += history::ReplayPlayer::StepSeconds(p.record().steps[i].kind);
  return t;
}

TEST(Replay, SpeedPauseAndStepOnAVirtualClock) {
  auto played = PlayMatch(model::Variant::Classic, 2, 0);
  const double frame = 1.0 / 60;
  for (int speed : {1, 2, 4}) {
    auto player = PlayerOf(played.record);
    player.SetSpeed(speed);
    const double whole = Seconds(player, 0, player.total());
    // Frames of the device's clock until the end: the whole match's time over the speed.
    double t = 0;
    while (!player.atEnd() && t < whole) {
      player.Advance(frame);
      t += frame;
    }
    EXPECT_TRUE(player.atEnd()) << speed;
    EXPECT_NEAR(t, whole / speed, 2 * frame + history::ReplayPlayer::StepSeconds(K::Roll) / speed) << speed;
    EXPECT_FALSE(player.refused());
  }
  auto player = PlayerOf(played.record);
  player.SetSpeed(3);  // not a speed of the replay: left as it was
  EXPECT_EQ(player.speed(), 1);
  player.Advance(Seconds(player, 0, 3) + 0.01);
  EXPECT_EQ(player.done(), 3u);
  player.SetPaused(true);
  player.Advance(100);
  EXPECT_EQ(player.done(), 3u) << "no time passes while paused";
  ASSERT_TRUE(player.Step());
  EXPECT_EQ(player.done(), 4u) << "a step by hand while paused";
  player.SetPaused(false);
  player.Advance(-5);
  EXPECT_EQ(player.done(), 4u);
}

TEST(Replay, ARecordTheRulesRefuseStopsWhereItIsRefused) {
  auto played = PlayMatch(model::Variant::Classic, 2, 0);
  // The first seat moves before it rolled.
  played.record["steps"][1] = {{"op", "move"}, {"seat", played.steps[1].seat}, {"value", 0}};
  auto player = PlayerOf(played.record);
  while (player.Step()) {
  }
  EXPECT_TRUE(player.refused());
  EXPECT_TRUE(player.atEnd());
  EXPECT_EQ(player.done(), 1u);
  EXPECT_NE(player.refusal().find("step 2"), std::string::npos) << player.refusal();
}

TEST(Replay, MalformedRecordsAreRefusedWithAReason) {
  auto base = PlayMatch(model::Variant::Classic, 2, 0).record;
  std::vector<std::pair<std::string, std::function<void(json&)>>> cases = {
      {"not an object", [](json& r) { r = json::array(); }},
      {"no variant", [](json& r) { r.erase("variant"); }},
      {"unknown variant", [](json& r) { r["variant"] = "Speedy"; }},
      {"one seat", [](json& r) { r["seats"] = json::array({r["seats"][0]}); }},
      {"five seats", [](json& r) { r["seats"] = json::array({r["seats"][0], r["seats"][0], r["seats"][0], r["seats"][0], r["seats"][0]}); }},
      {"first seat outside", [](json& r) { r["first_seat"] = 2; }},
      {"no steps", [](json& r) { r.erase("steps"); }},
      {"unknown step", [](json& r) { r["steps"][3]["op"] = "teleport"; }},
      {"seat outside", [](json& r) { r["steps"][3]["seat"] = 7; }},
      {"value outside", [](json& r) { r["steps"][3]["value"] = 99; }},
      {"too many steps", [](json& r) { r["steps"] = json::array(); for (size_t i = 0; i <= history::kMostReplaySteps; ++i) r["steps"].push_back({{"op", "start"}, {"seat", -1}, {"value", 0}}); }},
  };
  for (auto& [name, spoil] : cases) {
    json r = base;
    spoil(r);
    auto read = history::ReadReplayRecord(r.dump());
    EXPECT_FALSE(read.record) << name;
    EXPECT_FALSE(read.error.empty()) << name;
  }
  EXPECT_FALSE(history::ReadReplayRecord("{not json").record);
}

TEST(Replay, FairDiceOfTheRecord) {
  auto played = PlayMatch(model::Variant::Classic, 2, 0);
  auto read = history::ReadReplayRecord(played.record.dump());
  ASSERT_TRUE(read.record);
  auto fair = history::CheckDice(*read.record);
  EXPECT_EQ(fair.check, FairDice::Check::Verified) << fair.failure;
  EXPECT_NE(fair.Summary().find(std::to_string(played.record["rolls"].size()) + " rolls verified"), std::string::npos);
  auto tampered = played.record;
  tampered["rolls"][5]["value"] = tampered["rolls"][5]["value"].get<int>() % 6 + 1;
  EXPECT_EQ(history::CheckDice(*history::ReadReplayRecord(tampered.dump()).record).check, FairDice::Check::Failed);
  auto otherSeed = played.record;
  otherSeed["server_seed"] = session::fair::Hex(std::string(32, '\x08'));
  auto failed = history::CheckDice(*history::ReadReplayRecord(otherSeed.dump()).record);
  EXPECT_EQ(failed.check, FairDice::Check::Failed);
  EXPECT_NE(failed.failure.find("commitment"), std::string::npos);
}

TEST(HistoryText, WhatTheScreensSay) {
  struct Place {
    int place;
    bool left;
    const char* text;
  };
  for (auto c : {Place{1, false, "1st"}, Place{2, false, "2nd"}, Place{3, false, "3rd"}, Place{4, false, "4th"},
                 Place{0, true, "Left"}, Place{0, false, "-"}, Place{2, true, "2nd"}})
    EXPECT_EQ(history::PlaceText(c.place, c.left), c.text);
  EXPECT_EQ(history::CoinsChangeText(1500), "+1 500");
  EXPECT_EQ(history::CoinsChangeText(-500), "-500");
  EXPECT_EQ(history::CoinsChangeText(0), "0");
  EXPECT_EQ(history::ModeText("Quick", "Private", 4), "Quick, private, 4 players");
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(history::DateText(1799020800 + 15 * 3600 + 20 * 60), "4 Jan 2027, 15:20");
  svc::DiceStatsResult s;
  s.Rolls = 1000;
  s.Sixes = 172;
  s.SixRate = 0.172;
  s.Low = 0.1500;
  s.High = 0.1964;
  s.LongestWithoutSix = 23;
  s.Matches = 14;
  EXPECT_EQ(history::SixesText(s), "Sixes: 17.2% (expected 16.7%, 95%: 15.0-19.6%)");
  EXPECT_EQ(history::LongestRunText(s), "Longest run without a six: 23");
  EXPECT_EQ(history::RollsCountText(s), "Your last 1 000 rolls in 14 matches");
  EXPECT_EQ(history::RollsCountText({}), "No rolls yet: play an online match!");
}

}  // namespace
