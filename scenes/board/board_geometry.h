// The Ludo board's geometry: a 15 x 15 grid of cells, the 52 track squares, four home columns
// of six squares ending in the centre, four bases of four places, and each colour's path.
//
// Units are board units: one cell is `kCell` units, the board `kBoardSize` units wide, and
// positions are offsets of a square's centre from the board's centre (y up). Colour slots
// 0 to 3 sit bottom-left, top-left, top-right and bottom-right, and pawns travel clockwise.
// Everything is made by rotating slot 0's quarter of the board, so the four colours' layouts
// are the same up to a quarter turn.
#pragma once

#include <array>
#include <cassert>

#include "services/engine.h"

namespace board_scene {

inline constexpr int kSeats = 4;
inline constexpr int kTrackSquares = 52;
inline constexpr int kHomeSquares = 6;                         // the home column, final square included
inline constexpr int kPathLength = kTrackSquares - 1 + kHomeSquares;  // 57
inline constexpr int kSquareCount = kTrackSquares + kSeats * kHomeSquares;  // 76
inline constexpr int kStepPerSeat = kTrackSquares / kSeats;  // 13 track squares between start squares
inline constexpr int kStarOffset = 8;                        // a star 8 squares after each start square
inline constexpr float kCell = 40.f;
inline constexpr int kGrid = 15;
inline constexpr float kBoardSize = kCell * kGrid;

// A grid cell: column from the left, row from the bottom. Half cells are used for base places
// and centre marks.
struct Cell {
  float col = 0, row = 0;
};

namespace detail {
// Slot 0's quarter of the track, from its start square on: up the bottom arm's left column,
// left along the left arm's lower row, and the left arm's two outer squares.
inline constexpr std::array<Cell, kStepPerSeat> kQuarter = {{{6, 1}, {6, 2}, {6, 3}, {6, 4}, {6, 5}, {5, 6}, {4, 6},
                                                              {3, 6}, {2, 6}, {1, 6}, {0, 6}, {0, 7}, {0, 8}}};
// Slot 0's home column (up the bottom arm's middle column) and its final square in the centre.
inline constexpr std::array<Cell, kHomeSquares> kHome = {{{7, 1}, {7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 6.2f}}};
inline constexpr std::array<Cell, 4> kBase = {{{1.5f, 1.5f}, {3.5f, 1.5f}, {1.5f, 3.5f}, {3.5f, 3.5f}}};

// A quarter turn clockwise about the board's centre, `turns` times.
constexpr Cell Rotate(Cell c, int turns) {
  float x = c.col - 7, y = c.row - 7;
  for (int i = 0; i < ((turns % 4) + 4) % 4; ++i) {
    float nx = y, ny = -x;
    x = nx;
    y = ny;
  }
  return {x + 7, y + 7};
}
}  // namespace detail

// Square numbers: 0 to 51 the track clockwise from slot 0's start square, then slot s's home
// squares 52 + 6 s ... 57 + 6 s, the last of them its final square.
constexpr bool IsTrackSquare(int square) { return square >= 0 && square < kTrackSquares; }
constexpr int HomeSquare(int seat, int k) { return kTrackSquares + seat * kHomeSquares + k; }
constexpr int StartSquare(int seat) { return seat * kStepPerSeat; }
constexpr int StarSquare(int seat) { return seat * kStepPerSeat + kStarOffset; }
constexpr int FinalSquare(int seat) { return HomeSquare(seat, kHomeSquares - 1); }

constexpr Cell SquareCell(int square) {
  if (IsTrackSquare(square)) return detail::Rotate(detail::kQuarter[square % kStepPerSeat], square / kStepPerSeat);
  int h = square - kTrackSquares;
  return detail::Rotate(detail::kHome[h % kHomeSquares], h / kHomeSquares);
}

constexpr eng::Vector2 CellPosition(Cell c) { return {(c.col - 7) * kCell, (c.row - 7) * kCell}; }

// The square's anchored position in board units.
constexpr eng::Vector2 SquarePosition(int square) { return CellPosition(SquareCell(square)); }

// The colour slot whose home column holds the square, or -1 for a track square.
constexpr int HomeSeatOf(int square) {
  return IsTrackSquare(square) ? -1 : (square - kTrackSquares) / kHomeSquares;
}

// Start squares, stars and final squares are protected: nobody is captured there and no joint
// stands there (so a joint can never block a colour's last pawns at home).
constexpr bool IsProtected(int square) {
  if (IsTrackSquare(square)) {
    int k = square % kStepPerSeat;
    return k == 0 || k == kStarOffset;
  }
  return (square - kTrackSquares) % kHomeSquares == kHomeSquares - 1;
}

// A colour's route: 51 track squares from its start square, then its six home squares.
constexpr std::array<int, kPathLength> ColourPath(int seat) {
  std::array<int, kPathLength> path{};
  for (int i = 0; i < kTrackSquares - 1; ++i) path[i] = (StartSquare(seat) + i) % kTrackSquares;
  for (int k = 0; k < kHomeSquares; ++k) path[kTrackSquares - 1 + k] = HomeSquare(seat, k);
  return path;
}

// Place 0 to 3 of a colour's base, in board units.
constexpr eng::Vector2 BasePlace(int seat, int place) {
  return CellPosition(detail::Rotate(detail::kBase[place], seat));
}

// The centre of a colour's base area (6 x 6 cells), in grid cells.
constexpr Cell BaseCentre(int seat) { return detail::Rotate({2.5f, 2.5f}, seat); }

}  // namespace board_scene
