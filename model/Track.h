// The shape of the board as the rules see it: 52 track squares numbered clockwise from the first
// colour's start square, then each colour's six home squares (the last one its final square).
// A seat's route runs 51 track squares from its own start square, then up its home column.
#pragma once

#include <array>

namespace model {

inline constexpr int kColours = 4;
inline constexpr int kPawns = 4;
inline constexpr int kTrackSquares = 52;
inline constexpr int kHomeSquares = 6;                                      // final square included
inline constexpr int kPathLength = kTrackSquares - 1 + kHomeSquares;          // 57
inline constexpr int kSquareCount = kTrackSquares + kColours * kHomeSquares;  // 76
inline constexpr int kStepPerColour = kTrackSquares / kColours;              // 13
inline constexpr int kStarOffset = 8;  // a star 8 squares after each start square

constexpr bool IsTrackSquare(int square) { return square >= 0 && square < kTrackSquares; }
constexpr int HomeSquare(int colour, int k) { return kTrackSquares + colour * kHomeSquares + k; }
constexpr int StartSquare(int colour) { return colour * kStepPerColour; }
constexpr int StarSquare(int colour) { return colour * kStepPerColour + kStarOffset; }
constexpr int FinalSquare(int colour) { return HomeSquare(colour, kHomeSquares - 1); }

// Start squares, stars and final squares are protected: nobody is captured there and no joint
// stands there (so a joint can never block a colour's last pawns at home).
constexpr bool IsProtected(int square) {
  if (IsTrackSquare(square)) {
    int k = square % kStepPerColour;
    return k == 0 || k == kStarOffset;
  }
  return (square - kTrackSquares) % kHomeSquares == kHomeSquares - 1;
}

// The square at route index `i` (0 to kPathLength - 1) of a colour.
constexpr int PathSquare(int colour, int i) {
  return i < kTrackSquares - 1 ? (StartSquare(colour) + i) % kTrackSquares : HomeSquare(colour, i - (kTrackSquares - 1));
}

// A colour's whole route.
constexpr std::array<int, kPathLength> ColourPath(int colour) {
  std::array<int, kPathLength> path{};
  for (int i = 0; i < kPathLength; ++i) path[size_t(i)] = PathSquare(colour, i);
  return path;
}

// The colour (quarter of the board) of a seat in turn order: two seats sit across the board,
// otherwise they follow each other clockwise.
constexpr int ColourOfSeat(int seat, int seats) { return seats == 2 ? 2 * seat : seat; }

}  // namespace model
