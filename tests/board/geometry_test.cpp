// The board layout: routes, shared track squares, protected squares, home columns and places.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "board/BoardSquare.h"
#include "board/BoardPawn.h"
#include "scenes/board/board_geometry.h"
#include "scenes/board/board_layout.h"

namespace bs = board_scene;

namespace {

float dist(eng::Vector2 a, eng::Vector2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(BoardGeometry, EveryRouteWalksNeighbouringSquaresFromItsStartToItsOwnFinalSquare) {
  for (int seat = 0; seat < bs::kSeats; ++seat) {
    SCOPED_TRACE(seat);
    auto path = bs::ColourPath(seat);
    // 57 entries are 51 shared track squares (0 to 50) plus six home squares (51 to 56), the last
    // being the final square. The ASSERT protects the fixed indices below.
    ASSERT_EQ(path.size(), 57u);
    EXPECT_EQ(path.front(), bs::StartSquare(seat));
    EXPECT_EQ(path.back(), bs::FinalSquare(seat));
    EXPECT_EQ(std::set<int>(path.begin(), path.end()).size(), path.size()) << "a route visits a square twice";
    for (int i = 0; i < 51; ++i) EXPECT_TRUE(bs::IsTrackSquare(path[size_t(i)])) << i;
    for (int i = 51; i < 57; ++i) EXPECT_EQ(bs::HomeSeatOf(path[size_t(i)]), seat) << i;
    // One cell per step: straight, diagonal round the four inner corners, and a little more
    // into the centre for the final square.
    int diagonals = 0;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      float d = dist(bs::SquarePosition(path[i]), bs::SquarePosition(path[i + 1]));
      EXPECT_GE(d, bs::kCell * 0.99f) << i;
      // A diagonal step is about 1.414 cells, just under the 1.42 limit. The 1.3 threshold below
      // separates those from straight steps and from the slightly longer last one.
      EXPECT_LE(d, bs::kCell * 1.42f) << i;
      diagonals += d > bs::kCell * 1.3f;
    }
    EXPECT_EQ(diagonals, 4);
  }
  // The track is one closed loop: its last square neighbours the first.
  EXPECT_NEAR(dist(bs::SquarePosition(51), bs::SquarePosition(0)), bs::kCell, 1e-3);
}

TEST(BoardGeometry, ProtectedSquaresAreStartsStarsAndFinalsOnly) {
  std::set<int> expected;
  for (int seat = 0; seat < bs::kSeats; ++seat) {
    expected.insert(bs::StartSquare(seat));
    expected.insert(bs::StarSquare(seat));
    expected.insert(bs::FinalSquare(seat));
  }
  // Three kinds for four seats make 12 only if no start, star or final square coincides with
  // another.
  ASSERT_EQ(expected.size(), 12u);
  std::set<int> found;
  // Scanning every square also catches one that is protected but should not be, which checking the
  // expected ones alone would miss.
  for (int sq = 0; sq < bs::kSquareCount; ++sq)
    if (bs::IsProtected(sq)) found.insert(sq);
  EXPECT_EQ(found, expected);
  for (int seat = 0; seat < bs::kSeats; ++seat) EXPECT_TRUE(bs::IsTrackSquare(bs::StarSquare(seat)));
}

TEST(BoardGeometry, SquaresAndBasePlacesAreDistinctAndOnTheBoard) {
  std::vector<eng::Vector2> spots;
  for (int sq = 0; sq < bs::kSquareCount; ++sq) spots.push_back(bs::SquarePosition(sq));
  for (int seat = 0; seat < bs::kSeats; ++seat)
    for (int place = 0; place < 4; ++place) spots.push_back(bs::BasePlace(seat, place));
  for (size_t i = 0; i < spots.size(); ++i) {
    // Positions are measured from the board's centre, so half the size is the limit in either
    // direction.
    EXPECT_LT(std::abs(spots[i].x), bs::kBoardSize / 2) << i;
    EXPECT_LT(std::abs(spots[i].y), bs::kBoardSize / 2) << i;
    // Starting j at i + 1 compares each pair once and never a spot with itself.
    for (size_t j = i + 1; j < spots.size(); ++j) EXPECT_GT(dist(spots[i], spots[j]), bs::kCell * 0.5f) << i << " " << j;
  }
}

class BuiltBoard : public ::testing::Test {
 protected:
  // The build scope ends with this constructor, so the tests see the board after building has
  // finished.
  BuiltBoard() : scope(device) {
    eng::BuildScope build(device);
    objects = bs::BuildBoard(device, device.CreateObject("Canvas"));
  }
  // Members are constructed in declaration order, and `scope` takes `device`, so the device must
  // stay above it.
  eng::Device device;
  eng::DeviceScope scope;
  bs::BoardObjects objects;
};

TEST_F(BuiltBoard, ColoursShareOneObjectPerTrackSquareAndOwnTheirHomeColumns) {
  ASSERT_EQ(objects.squares.size(), size_t(bs::kSquareCount));
  std::set<BoardSquare*> homeSquares;
  for (int seat = 0; seat < bs::kSeats; ++seat) {
    auto* pawn = objects.pawns[size_t(seat)][0];
    ASSERT_EQ(pawn->path.size(), 57u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(objects.pawns[size_t(seat)][size_t(i)]->path, pawn->path);
    for (int i = 51; i < 57; ++i) EXPECT_TRUE(homeSquares.insert(pawn->path[size_t(i)]).second);
    // 13 squares on, the next colour's route is the very same objects.
    auto* next = objects.pawns[size_t((seat + 1) % 4)][0];
    for (int i = 0; i + 13 < 51; ++i) EXPECT_EQ(pawn->path[size_t(i + 13)], next->path[size_t(i)]) << seat << " " << i;
  }
  int protectedCount = 0;
  for (auto* sq : objects.squares) protectedCount += sq->isProtectedPlace;
  EXPECT_EQ(protectedCount, 12);
  for (int seat = 0; seat < bs::kSeats; ++seat) {
    auto& path = objects.pawns[size_t(seat)][0]->path;
    EXPECT_TRUE(path.front()->isProtectedPlace);
    EXPECT_TRUE(path.back()->isProtectedPlace);
    EXPECT_TRUE(path[8]->isProtectedPlace);
  }
}

TEST_F(BuiltBoard, PawnsWakeInTheirBasesWithMarkersHidden) {
  for (int seat = 0; seat < bs::kSeats; ++seat)
    for (int i = 0; i < 4; ++i) {
      auto* p = objects.pawns[size_t(seat)][size_t(i)];
      // -1 stands for the base; entry 0 is already the start square.
      EXPECT_EQ(p->currentPosition, -1);
      EXPECT_FALSE(p->isOnBoard);
      EXPECT_EQ(p->initPosition, bs::BasePlace(seat, i));
      EXPECT_EQ(p->index, i);
      EXPECT_FALSE(p->button()->interactable);
      EXPECT_FALSE(p->highlight->activeSelf());
      EXPECT_TRUE(p->pawnTop->activeSelf());
      EXPECT_FALSE(p->pawnTopMultiple->activeSelf());
    }
  for (auto* sq : objects.squares) EXPECT_FALSE(sq->GetComponent<eng::Image>()->enabled());
}

}  // namespace
