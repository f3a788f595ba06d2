// A match rebuilt from the referee's snapshot: a fresh session given the steps so far must reach
// the model the match had at that point, and a snapshot that does not replay is refused whole.
#include <gtest/gtest.h>

#include <functional>

#include "session/MatchSession.h"
#include "session/MatchSnapshot.h"

namespace {

using session::MatchSession;
using session::MatchSnapshot;
using session::MatchStep;
using K = session::MatchStep::Kind;

// A match as a referee plays it: every seat rolls from one seeded dice and moves the pawn a bot
// would choose; every step is written down, and the snapshot at each step count is kept.
struct Played {
  MatchSnapshot snap;
  model::MatchModel model;
  std::vector<MatchSnapshot> cuts;    // the snapshot after each step
  std::vector<model::MatchModel> at;  // the model after each step
};

Played Play(model::Variant variant, int seats, int first, int leaver = -1, size_t leaveAt = 0) {
  Played p{{}, model::MatchModel(variant, seats, first), {}, {}};
  p.snap.variant = variant;
  p.snap.firstSeat = first;
  for (int s = 0; s < seats; ++s) p.snap.seats.push_back({"p" + std::to_string(s), s % 2 == 1});
  uint32_t dice = 7;
  auto step = [&](MatchStep st) {
    ASSERT_FALSE(session::Apply(p.model, st).empty());
    p.snap.steps.push_back(st);
    if (st.kind == K::Roll) p.snap.rolls.push_back({st.seat, st.value});
    p.snap.places.clear();
    for (int s : p.model.ranking()) p.snap.places.push_back(p.snap.seats[size_t(s)].id);
    if (st.kind == K::Leave) p.snap.left.push_back(p.snap.seats[size_t(st.seat)].id);
    for (int s : p.model.ranking())
      if (st.kind != K::Leave && std::none_of(p.snap.events.begin(), p.snap.events.end(), [&](auto& e) { return e.seat == s; }))
        p.snap.events.push_back({s, session::Wire(session::Code::FinishedGame), p.snap.seats[size_t(s)].id});
    p.snap.turn = p.model.current();
    p.cuts.push_back(p.snap);
    p.at.push_back(p.model);
  };
  step({K::Start, -1, 0});
  while (!p.model.over() && p.snap.steps.size() < 4000) {
    if (leaver >= 0 && p.snap.steps.size() >= leaveAt && p.model.seat(leaver).playing()) {
      step({K::Leave, leaver, 0});
      continue;
    }
    const int seat = p.model.current();
    dice = dice * 1103515245u + 12345u;
    step({K::Roll, seat, int(1 + (dice >> 16) % 6)});
    if (p.model.phase() == model::Phase::AwaitMove && p.model.current() == seat) step({K::Move, seat, p.model.botChoice()});
  }
  return p;
}

void ExpectSameModel(const model::MatchModel& a, const model::MatchModel& b) {
  ASSERT_EQ(a.seatCount(), b.seatCount());
  EXPECT_EQ(a.phase(), b.phase());
  EXPECT_EQ(a.current(), b.current());
  EXPECT_EQ(a.sixes(), b.sixes());
  EXPECT_EQ(a.lastRoll(), b.lastRoll());
  EXPECT_EQ(a.ranking(), b.ranking());
  for (int s = 0; s < a.seatCount(); ++s) {
    EXPECT_EQ(a.seat(s).place, b.seat(s).place);
    EXPECT_EQ(a.seat(s).left, b.seat(s).left);
    EXPECT_EQ(a.seat(s).canEnterHome, b.seat(s).canEnterHome);
    EXPECT_EQ(a.seat(s).finishedPawns, b.seat(s).finishedPawns);
    for (int k = 0; k < model::kPawns; ++k) {
      EXPECT_EQ(a.pawn(s, k).position, b.pawn(s, k).position) << "seat " << s << " pawn " << k;
      EXPECT_EQ(a.pawn(s, k).partner, b.pawn(s, k).partner) << "seat " << s << " pawn " << k;
    }
  }
}

std::unique_ptr<MatchSession> FreshSession(const MatchSnapshot& snap) {
  std::vector<session::SeatSetup> seats;
  for (auto& s : snap.seats) seats.push_back({s.id, s.bot, 0});
  return std::make_unique<MatchSession>(snap.variant, std::move(seats), snap.firstSeat, 0);
}

TEST(Snapshot, EveryPointOfAMatchIsRebuiltAsItWas) {
  struct Case {
    const char* name;
    model::Variant variant;
    int seats, first, leaver;
    size_t leaveAt;
  };
  const Case cases[] = {
      {"classic, two seats", model::Variant::Classic, 2, 1, -1, 0},
      {"master, four seats, one leaves", model::Variant::Master, 4, 2, 0, 40},
      {"quick, four seats", model::Variant::Quick, 4, 0, -1, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto played = Play(c.variant, c.seats, c.first, c.leaver, c.leaveAt);
    ASSERT_TRUE(played.model.over());
    const size_t n = played.cuts.size();
    for (size_t i : {size_t(0), n / 3, n / 2, n - 2, n - 1}) {
      SCOPED_TRACE("after step " + std::to_string(i));
      auto session = FreshSession(played.cuts[i]);
      auto restored = session::Restore(*session, played.cuts[i]);
      ASSERT_TRUE(restored.ok) << restored.error;
      ExpectSameModel(session->model(), played.at[i]);
    }
  }
}

// A finish the room took before the rebuild is not taken a second time.
TEST(Snapshot, AFinishTakenBeforeTheRebuildIsRefusedAfterIt) {
  auto played = Play(model::Variant::Quick, 4, 0);
  size_t cut = 0;
  while (cut < played.cuts.size() && played.at[cut].ranking().empty()) ++cut;
  ASSERT_LT(cut, played.cuts.size());
  auto snap = played.cuts[cut];
  for (auto& seat : snap.seats) seat.bot = false;  // a person's finish, from its own device
  ASSERT_FALSE(snap.events.empty());
  const int placed = snap.events.front().seat;
  std::vector<session::SeatSetup> seats;
  for (int s = 0; s < 4; ++s) seats.push_back({snap.seats[size_t(s)].id, false, s + 1});
  MatchSession session(snap.variant, std::move(seats), snap.firstSeat, placed == 0 ? 1 : 0);
  ASSERT_TRUE(session::Restore(session, snap).ok);
  auto d = session.Receive(session::Wire(session::Code::FinishedGame), snap.seats[size_t(placed)].id, placed + 1);
  if (d.outcome.verdict != session::Verdict::Refused) {
    auto next = session.Next();
    ASSERT_TRUE(next);
    d = *next;
  }
  EXPECT_EQ(d.outcome.verdict, session::Verdict::Refused);
  EXPECT_EQ(d.outcome.reason, session::Reason::AlreadyShown);
}

TEST(Snapshot, ASnapshotThatDoesNotReplayIsRefusedAndTheSessionKeptFresh) {
  auto played = Play(model::Variant::Classic, 4, 3, 2, 30);
  const MatchSnapshot good = played.cuts[played.cuts.size() - 1];
  auto firstRoll = [](MatchSnapshot& s) -> MatchStep& {
    return *std::find_if(s.steps.begin(), s.steps.end(), [](auto& st) { return st.kind == K::Roll; });
  };
  const std::pair<const char*, std::function<void(MatchSnapshot&)>> tampered[] = {
      {"a roll's value", [](MatchSnapshot& s) { s.rolls[3].value = s.rolls[3].value % 6 + 1; }},
      {"a roll dropped", [](MatchSnapshot& s) { s.rolls.pop_back(); }},
      {"a roll too many", [](MatchSnapshot& s) { s.rolls.push_back({0, 1}); }},
      {"a step's seat past the seats", [&](MatchSnapshot& s) { firstRoll(s).seat = 7; }},
      {"a roll of seven", [&](MatchSnapshot& s) { firstRoll(s).value = 7; s.rolls[0].value = 7; }},
      {"a pawn past four", [](MatchSnapshot& s) {
         for (auto& st : s.steps)
           if (st.kind == K::Move) { st.value = 4; return; }
       }},
      {"no start", [](MatchSnapshot& s) { s.steps.erase(s.steps.begin()); }},
      {"a move the rules refuse", [](MatchSnapshot& s) { s.steps.insert(s.steps.begin() + 1, {K::Move, s.firstSeat, 0}); }},
      {"the places swapped", [](MatchSnapshot& s) { std::swap(s.places[0], s.places[1]); }},
      {"a place missing", [](MatchSnapshot& s) { s.places.pop_back(); }},
      {"a leaver unknown to the steps", [](MatchSnapshot& s) { s.left = {s.seats[1].id}; }},
      {"a leaver missing", [](MatchSnapshot& s) { s.left.clear(); }},
      {"a finish of a seat without a place", [](MatchSnapshot& s) { s.events.push_back({2, 178, s.seats[2].id}); }},
      {"a seat of another player", [](MatchSnapshot& s) { s.seats[0].id = "mallory"; }},
      {"a seat too many", [](MatchSnapshot& s) { s.seats.push_back({"zz", true}); }},
      {"another seat's turn", [](MatchSnapshot& s) { s.turn = (s.turn + 1) % 4; }},
  };
  ASSERT_FALSE(good.places.empty());
  ASSERT_FALSE(good.left.empty());
  for (auto& [what, change] : tampered) {
    SCOPED_TRACE(what);
    MatchSnapshot bad = good;
    change(bad);
    auto session = FreshSession(good);
    auto restored = session::Restore(*session, bad);
    EXPECT_FALSE(restored.ok);
    EXPECT_FALSE(restored.error.empty());
    EXPECT_EQ(session->model().phase(), model::Phase::NotStarted);
  }
}

}  // namespace
