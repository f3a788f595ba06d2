// A headless screenshot of the board shows the colours where the squares are.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/sdl/presenter.h"
#include "scenes/board/board_art.h"
#include "scenes/board/board_geometry.h"
#include "scenes/board/board_layout.h"

namespace {

struct Rgb {
  int r, g, b;
};

Rgb PixelAt(const eng::Picture& p, eng::Vector2 canvas) {
  int x = int(canvas.x), y = p.height - 1 - int(canvas.y);  // canvas y points up
  size_t i = (size_t(y) * size_t(p.width) + size_t(x)) * 4;
  return {p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]};
}

// Which of the four seat colours (or white/other) a pixel is closest to.
int NearestSeatColour(Rgb px) {
  auto colours = board_scene::SlotColours();
  int best = -1;
  double bestD = 1e9;
  for (int s = 0; s < 4; ++s) {
    double dr = px.r - colours[s].r * 255, dg = px.g - colours[s].g * 255, db = px.b - colours[s].b * 255;
    double d = dr * dr + dg * dg + db * db;
    if (d < bestD) bestD = d, best = s;
  }
  double dw = (255 - px.r) * (255 - px.r) + (255 - px.g) * (255 - px.g) + (255 - px.b) * (255 - px.b);
  return dw < bestD ? -1 : best;
}

class BoardShot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  eng::Device device;
  board_scene::BoardObjects objs;
  eng::PicturePtr shot;
  void SetUp() override {
    eng::DeviceScope scope(device);
    device.beginBuild();
    auto* canvas = device.CreateObject("Canvas");
    canvas->transform().Stretch();
    objs = board_scene::BuildBoard(device, canvas);
    device.endBuild();
    device.Frame(0.016f);
    shot = eng::sdl::RenderFrameToPicture(device);
    ASSERT_TRUE(shot);
  }
  eng::Vector2 canvasPointOf(eng::GameObject* go, eng::Vector2 local = {0, 0}) { return go->worldMatrix().apply(local); }
  eng::Vector2 squarePoint(int square, eng::Vector2 offset = {0, 0}) {
    // A square's own object sits at its centre; look a little off-centre so a pawn does not hide it.
    return objs.board->worldMatrix().apply(board_scene::SquarePosition(square) + offset);
  }
};

TEST_F(BoardShot, HomeColumnsAndStartSquaresShowTheirSeatColour) {
  for (int seat = 0; seat < 4; ++seat) {
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(NearestSeatColour(PixelAt(*shot, squarePoint(board_scene::HomeSquare(seat, k), {12, 12}))), seat)
          << "seat " << seat << " home square " << k;
    EXPECT_EQ(NearestSeatColour(PixelAt(*shot, squarePoint(board_scene::StartSquare(seat), {14, -14}))), seat)
        << "start square of seat " << seat;
  }
}

TEST_F(BoardShot, PlainTrackSquaresAreLightAndBasesCarryTheirColourAndPawns) {
  for (int square : {2, 15, 30, 45})
    EXPECT_EQ(NearestSeatColour(PixelAt(*shot, squarePoint(square, {12, 12}))), -1) << "track square " << square;
  for (int seat = 0; seat < 4; ++seat) {
    auto c = board_scene::BaseCentre(seat);
    // The rim of the base area is drawn in the seat's colour.
    eng::Vector2 rim = board_scene::CellPosition({c.col - 2.8f, c.row});
    EXPECT_EQ(NearestSeatColour(PixelAt(*shot, objs.board->worldMatrix().apply(rim))), seat) << "base of seat " << seat;
    // Every pawn stands at its base place and is drawn in its colour.
    for (int i = 0; i < 4; ++i) {
      auto* pawn = objs.pawnObjects[seat][i];
      EXPECT_EQ(pawn->transform().anchoredPosition, board_scene::BasePlace(seat, i));
      EXPECT_EQ(NearestSeatColour(PixelAt(*shot, canvasPointOf(pawn))), seat) << "pawn " << seat << "/" << i;
    }
  }
}

}  // namespace
