// Many random legal games of every variant and seat count: the model never reaches a stuck or
// inconsistent state, and every match ends with each remaining seat in one place.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "model/HeadlessGame.h"

namespace {

using namespace model;

// Everything that must hold between any two operations; empty when it does.
std::string Inconsistency(const MatchModel& m) {
  // Counts how often each pawn appears in the square lists, at index seat * kPawns + pawn. The
  // squares are compared with the pawns first and the pawns with these counts afterwards, so a
  // pawn that is missing, listed twice or on the wrong square is found from one side or the other.
  std::vector<int> listed(size_t(m.seatCount() * kPawns), 0);
  for (int sq = 0; sq < kSquareCount; ++sq)
    for (auto& r : m.square(sq)) {
      if (m.squareOf(r.seat, r.pawn) != sq) return "pawn listed on a square it does not stand on";
      ++listed[size_t(r.seat * kPawns + r.pawn)];
    }
  for (int s = 0; s < m.seatCount(); ++s)
    for (int p = 0; p < kPawns; ++p) {
      const Pawn& pw = m.pawn(s, p);
      int times = listed[size_t(s * kPawns + p)];
      if (pw.position >= 0 && times != 1) return "a pawn on the board is listed " + std::to_string(times) + " times";
      if (pw.position < 0 && times != 0) return "a pawn in its base is listed on a square";
      // A negative partner means no joint. Both members must name each other, share one position
      // on the board and stand off the protected squares, where a joint has to split.
      if (pw.partner >= 0) {
        if (pw.partner == p || m.pawn(s, pw.partner).partner != p) return "a joint that is not mutual";
        if (m.pawn(s, pw.partner).position != pw.position || pw.position < 0) return "joint members apart";
        if (IsProtected(m.squareOf(s, p))) return "a joint on a protected square";
        if (m.variant() != Variant::Master) return "a joint outside Master";
      }
    }
  std::set<int> places;
  // Place 0 means that the seat has no place yet, so any number of seats may share it. Above 0, a
  // failed insert reveals a duplicate.
  for (int s = 0; s < m.seatCount(); ++s)
    if (int place = m.seat(s).place; place > 0 && !places.insert(place).second) return "two seats in one place";
  for (size_t i = 0; i < m.ranking().size(); ++i)
    if (m.seat(m.ranking()[i]).place != int(i) + 1) return "places are not 1..n in finishing order";
  if (!m.over() && m.playingCount() > 0 && !m.seat(m.current()).playing()) return "the turn is with a seat not in play";
  // A roll that moves nothing has to pass the turn itself. Waiting here with no candidate would
  // leave the match stuck.
  if (m.phase() == Phase::AwaitMove && m.movable().empty()) return "a move is awaited with nothing to move";
  return {};
}

struct Table {
  Variant variant;
  int seats;
};

std::string Name(const Table& t) {
  // Indexed by the enum's value, so the names must follow the order of `Variant`. The result, such
  // as Master_3seats, has only characters that gtest accepts in a test name.
  static const char* variants[] = {"Classic", "Master", "Quick"};
  return std::string(variants[int(t.variant)]) + "_" + std::to_string(t.seats) + "seats";
}

class RandomGames : public ::testing::TestWithParam<Table> {};

TEST_P(RandomGames, StayConsistentAndEnd) {
  const auto t = GetParam();
  // The options depend on what divides the seed, which mixes them: seed 1 has none of the extras,
  // seed 30 has bot choices, time-outs and leaving, and seed 105 has time-outs, leaving and
  // removals.
  for (uint64_t seed = 1; seed <= 150; ++seed) {
    HeadlessOptions o;
    o.variant = t.variant;
    o.seats = t.seats;
    o.seed = seed;
    o.botChoices = seed % 2 == 0;
    o.timeoutChance = seed % 3 == 0 ? 0.05 : 0;
    o.leaveChance = seed % 5 == 0 ? 0.002 : 0;
    o.removeChance = seed % 7 == 0 ? 0.02 : 0;
    std::string fault;
    int operations = 0;
    bool everyoneWhoStayedHasAPlace = false;
    auto r = PlayHeadless(o, [&](const MatchModel& m, const Events& events) {
      ++operations;
      // Only the first fault is kept, since later ones may just follow from it.
      if (!fault.empty()) return;
      // The model answers a refused operation with no events, so an empty list means that the
      // driver tried something illegal.
      fault = events.empty() ? "an operation of the driver was refused" : Inconsistency(m);
      if (!fault.empty()) fault += " after operation " + std::to_string(operations);
      if (m.over()) {
        // Worked out once the match is over. Seats that left are exempt, as they may end without a
        // place.
        everyoneWhoStayedHasAPlace = true;
        for (int s = 0; s < m.seatCount(); ++s)
          if (!m.seat(s).left && m.seat(s).place == 0) everyoneWhoStayedHasAPlace = false;
      }
    });
    // Checked before the end of the match, so that a broken state is reported as such and not as a
    // game that ran too long.
    ASSERT_TRUE(fault.empty()) << "seed " << seed << ": " << fault;
    ASSERT_TRUE(r.over) << "seed " << seed << " did not end in " << r.operations << " operations";
    EXPECT_TRUE(everyoneWhoStayedHasAPlace) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, RandomGames,
                         ::testing::Values(Table{Variant::Classic, 2}, Table{Variant::Classic, 4},
                                           Table{Variant::Master, 2}, Table{Variant::Master, 4},
                                           Table{Variant::Quick, 2}, Table{Variant::Quick, 4},
                                           Table{Variant::Master, 3}),
                         [](const auto& info) { return Name(info.param); });

TEST(RandomGames, TheSameSeedPlaysTheSameGame) {
  HeadlessOptions o;
  o.variant = Variant::Master;
  o.seed = 42;
  std::vector<std::string> a, b;
  PlayHeadless(o, [&](const MatchModel&, const Events& e) {
    for (auto& ev : e) a.push_back(Describe(ev));
  });
  PlayHeadless(o, [&](const MatchModel&, const Events& e) {
    for (auto& ev : e) b.push_back(Describe(ev));
  });
  EXPECT_EQ(a, b);
  // Two empty logs would be equal as well, so the length shows that a real game was compared.
  EXPECT_GT(a.size(), 100u);
}

}  // namespace
