// A device back in its seat: its match screen is rebuilt from the referee's snapshot of the
// match so far. The snapshots are cut from the record of a whole refereed match, as the referee
// would have sent them at that point; the rebuilt device must show the board, the turn, the
// places and the dice as the match had them, and a snapshot that does not replay sends it to
// the menu.
#include <gtest/gtest.h>

#include "board/BoardPawn.h"
#include "match/SeatClock.h"
#include "match/SnapshotJson.h"
#include "match_rig.h"
#include "session/MatchReplay.h"

namespace matchtest {
namespace {

using json = nlohmann::json;

const MatchOptions kTable{.type = MyGameType::FourPlayer, .bid = 0, .realBoard = true, .refereed = true};

// A whole refereed match of alice and bob with two bots, and its record.
json PlayedRecord() {
  Rig rig;
  rig.Start({"alice", "bob"}, 2, kTable);
  ShareBotLists(rig, 0.5f);
  const float dt = 0.05f;
  auto over = [&] { return rig.records.size() == 1; };
  for (int frame = 0; frame < int(6000 / dt) && !over(); ++frame)
    for (auto& p : rig.players) {
      p->device->Frame(dt);
      Autoplay(*p);
    }
  EXPECT_TRUE(over()) << "the match never ended";
  return over() ? rig.records.front() : json();
}

const json& Record() {
  static const json record = PlayedRecord();
  return record;
}

// The snapshot the referee would send after the first `k` steps: the steps and rolls so far,
// the places and leavers they give, the finishes the room took by then, no seed.
json CutAt(const json& record, size_t k) {
  json cut = record;
  cut.erase("server_seed");
  cut["steps"] = json(std::vector<json>(record["steps"].begin(), record["steps"].begin() + long(k)));
  std::vector<session::MatchStep> steps;
  size_t rolls = 0;
  for (auto& st : cut["steps"]) {
    session::MatchStep s;
    EXPECT_TRUE(session::StepKindOf(st["op"].get<std::string>(), s.kind));
    s.seat = st["seat"];
    s.value = st["value"];
    rolls += s.kind == session::MatchStep::Kind::Roll;
    steps.push_back(s);
  }
  cut["rolls"] = json(std::vector<json>(record["rolls"].begin(), record["rolls"].begin() + long(rolls)));
  auto replayed = session::Replay(model::Variant::Classic, int(record["seats"].size()), record["first_seat"], steps);
  EXPECT_TRUE(replayed.ok) << replayed.error;
  cut["places"] = json::array();
  for (int s : replayed.ranking) cut["places"].push_back(record["seats"][size_t(s)]["id"]);
  cut["left"] = json::array();
  cut["events"] = json::array();
  for (auto& e : record["events"])
    if (e["code"] == 178 && std::find(replayed.ranking.begin(), replayed.ranking.end(), e["seat"].get<int>()) != replayed.ranking.end())
      cut["events"].push_back(e);
  cut["turn_seconds_left"] = 12.5;
  return cut;
}

std::shared_ptr<const session::MatchSnapshot> Decoded(const json& j) {
  std::string error;
  auto snap = match::DecodeSnapshot(j, error);
  EXPECT_TRUE(snap) << error;
  return snap ? std::make_shared<const session::MatchSnapshot>(*snap) : nullptr;
}

// Alice and Bob at a table, Bob's device coming back into the match with `snap`.
void StartRebuilt(Rig& rig, std::shared_ptr<const session::MatchSnapshot> snap) {
  MatchOptions o = kTable;
  o.rejoined["bob"] = std::move(snap);
  rig.Start({"alice", "bob"}, 2, o);
}

TEST(Rejoin, TheRebuiltScreenShowsTheMatchAsItStoodAndPlaysOn) {
  const json& record = Record();
  ASSERT_TRUE(record.is_object());
  const size_t n = record["steps"].size();
  ASSERT_GT(n, 40u);
  for (size_t k : {size_t(1), n / 3, 2 * n / 3, n - 1}) {
    SCOPED_TRACE("after step " + std::to_string(k));
    auto snap = Decoded(CutAt(record, k));
    ASSERT_TRUE(snap);
    Rig rig;
    StartRebuilt(rig, snap);
    ShareBotLists(rig, 0.5f);
    auto& bob = rig[1];
    // What bob's screen showed the moment it was rebuilt, before play went on.
    struct Seen {
      bool rebuilt = false;
      std::vector<int> model, board;
      int turn = -1, shownTurn = -1;
      std::vector<int> ranking;
      std::vector<bool> finishedPanels;
    } seen;
    MatchObserver::Of(*bob.device).onRejoined = [&] {
      auto* gui = bob.gui();
      const auto& m = bob.gm().match.session->model();
      seen.rebuilt = true;
      seen.turn = m.current();
      seen.shownTurn = gui->currentPlayerIndex;
      seen.ranking = m.ranking();
      for (int s = 0; s < 4; ++s) {
        auto* panel = gui->avatarOf(s);
        seen.finishedPanels.push_back(panel && panel->finished);
        for (int p = 0; p < model::kPawns; ++p) {
          seen.model.push_back(m.pawn(s, p).position);
          auto* pawn = BoardPawn::Of(gui->playerObjects[size_t(s)], p);
          seen.board.push_back(pawn ? pawn->currentPosition : -99);
        }
      }
    };
    rig.Run(0.1f);
    ASSERT_TRUE(seen.rebuilt);
    auto* gui = bob.gui();
    ASSERT_TRUE(gui && gui->AllPlayersReady);
    model::MatchModel expected(model::Variant::Classic, 4, snap->firstSeat);
    for (auto& st : snap->steps) ASSERT_FALSE(session::Apply(expected, st).empty());
    std::vector<int> positions;
    for (int s = 0; s < 4; ++s)
      for (int p = 0; p < model::kPawns; ++p) positions.push_back(expected.pawn(s, p).position);
    EXPECT_EQ(seen.model, positions);
    EXPECT_EQ(seen.board, positions);
    EXPECT_EQ(seen.turn, expected.current());
    EXPECT_EQ(seen.shownTurn, expected.current());
    EXPECT_EQ(seen.ranking, expected.ranking());
    for (int s : expected.ranking()) EXPECT_TRUE(seen.finishedPanels[size_t(s)]) << "seat " << s;
    EXPECT_EQ(gui->fairDice().commitment, record["commitment"]);
    EXPECT_GE(gui->fairDice().rolls.size(), snap->rolls.size());
    // Play goes on from there as the model says.
    rig.Run(3);
    EXPECT_TRUE(bob.disagreements.empty()) << bob.disagreements.front();
    // Bob's own readiness and seed are not sent again: his match is under way.
    for (auto& e : bob.realtime->sent) EXPECT_NE(e.code, 179);
  }
}

TEST(Rejoin, ASnapshotThatDoesNotReplayTakesThePlayerToTheMenu) {
  const json& record = Record();
  ASSERT_TRUE(record.is_object());
  json bad = CutAt(record, record["steps"].size() / 2);
  bad["rolls"][2]["value"] = bad["rolls"][2]["value"].get<int>() % 6 + 1;
  Rig rig;
  StartRebuilt(rig, Decoded(bad));
  rig.Run(0.5f);
  EXPECT_EQ(rig[1].device->activeScene(), "MenuScene");
  EXPECT_FALSE(rig[1].realtime->inRoom);
  EXPECT_FALSE(rig[1].disagreements.empty());
}

// Alice's device is away as well when Bob comes back: his rebuilt screen says so on her seat.
TEST(Rejoin, ASeatAwayInTheSnapshotShowsReconnecting) {
  const json& record = Record();
  ASSERT_TRUE(record.is_object());
  json snap = CutAt(record, record["steps"].size() / 2);
  int alice = -1;
  for (size_t s = 0; s < snap["seats"].size(); ++s)
    if (snap["seats"][s]["id"] == "alice") alice = int(s);
  ASSERT_GE(alice, 0);
  for (bool away : {false, true}) {
    SCOPED_TRACE(away ? "away" : "here");
    json j = snap;
    j["seats"][size_t(alice)]["away"] = away;
    Rig rig;
    StartRebuilt(rig, Decoded(j));
    bool rebuilt = false, shown = false;
    MatchObserver::Of(*rig[1].device).onRejoined = [&] {
      rebuilt = true;
      auto* panel = rig[1].gui()->avatarOf(alice);
      shown = panel && panel->away();
    };
    rig.Run(0.1f);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(shown, away);
  }
}

// The rebuilt screen's clock of the turn under way shows what the referee's clock has left of it
// (12.5 of 20 s in these snapshots), not a fresh turn.
TEST(Rejoin, TheTurnsClockGoesOnFromWhatTheRefereeLeft) {
  const json& record = Record();
  ASSERT_TRUE(record.is_object());
  const size_t n = record["steps"].size();
  int checked = 0;
  for (size_t k = n / 4; k < n && checked < 3; k += 7) {
    auto snap = Decoded(CutAt(record, k));
    ASSERT_TRUE(snap);
    Rig rig;
    StartRebuilt(rig, snap);
    bool rebuilt = false;
    MatchObserver::Of(*rig[1].device).onRejoined = [&] { rebuilt = true; };
    rig.Run(0.05f);
    ASSERT_TRUE(rebuilt);
    auto* gui = rig[1].gui();
    ASSERT_TRUE(gui);
    const int seat = gui->currentPlayerIndex;
    if (seat < 0 || gui->playerObjects[size_t(seat)]->isBot || gui->FinishWindowActive) continue;
    auto* clock = gui->playerObjects[size_t(seat)]->timer->GetComponent<SeatClock>();
    ASSERT_TRUE(clock && clock->timer);
    SCOPED_TRACE("after step " + std::to_string(k));
    EXPECT_NEAR(clock->timer->fillAmount, 12.5f / 20.0f, 0.01f);
    ++checked;
  }
  EXPECT_EQ(checked, 3) << "three rebuilt people's turns";
}

TEST(Rejoin, TheSnapshotIsReadOnlyWhenEveryFieldIsSound) {
  const json& record = Record();
  ASSERT_TRUE(record.is_object());
  const json good = CutAt(record, 30);
  ASSERT_TRUE(Decoded(good));
  const std::pair<const char*, std::function<void(json&)>> broken[] = {
      {"not an object", [](json& j) { j = json::array(); }},
      {"no room", [](json& j) { j.erase("room"); }},
      {"a room of a megabyte", [](json& j) { j["room"] = std::string(1 << 20, 'r'); }},
      {"no such variant", [](json& j) { j["variant"] = "Chess"; }},
      {"five seats", [](json& j) { j["seats"].push_back(j["seats"][0]); j["seats"][4]["seat"] = 4; }},
      {"one seat", [](json& j) { j["seats"] = json::array({j["seats"][0]}); }},
      {"seats out of order", [](json& j) { std::swap(j["seats"][0], j["seats"][1]); }},
      {"a seat without bot", [](json& j) { j["seats"][0].erase("bot"); }},
      {"a seat away that is not true or false", [](json& j) { j["seats"][0]["away"] = "yes"; }},
      {"a first seat past the seats", [](json& j) { j["first_seat"] = 9; }},
      {"a roll of seven", [](json& j) { j["rolls"][0]["value"] = 7; }},
      {"rolls out of order", [](json& j) { j["rolls"][0]["k"] = 5; }},
      {"a step of another kind", [](json& j) { j["steps"][1]["op"] = "teleport"; }},
      {"a step of seat nine", [](json& j) { j["steps"][1]["seat"] = 9; }},
      {"a step as a string", [](json& j) { j["steps"][1] = "roll"; }},
      {"more steps than any match", [](json& j) { j["steps"] = json(std::vector<json>(session::MatchSnapshot::kMostSteps + 1, j["steps"][1])); }},
      {"an event with a list", [](json& j) { j["events"] = json::array({{{"seat", 0}, {"code", 175}, {"content", json::array({1})}}}); }},
      {"a place that is a number", [](json& j) { j["places"] = json::array({3}); }},
      {"no turn clock", [](json& j) { j.erase("turn_seconds_left"); }},
      {"a negative turn clock", [](json& j) { j["turn_seconds_left"] = -1; }},
      {"a turn of seat nine", [](json& j) { j["turn"] = 9; }},
  };
  for (auto& [what, change] : broken) {
    SCOPED_TRACE(what);
    json j = good;
    change(j);
    std::string error;
    EXPECT_FALSE(match::DecodeSnapshot(j, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace matchtest
