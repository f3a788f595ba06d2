/*
 * Draws the board, pawns, highlight, lock and dice entirely from shapes computed in code. Each
 * Draw function paints onto a Canvas in order, later shapes covering earlier ones, and picture()
 * turns the result into bytes. Shapes are distance formulas, so fills, outlines and grown borders
 * share the same few helpers. The functions at the end put a cache in front of the Draw functions,
 * with a separate range of keys for each picture.
 */
#include "scenes/board/board_art.h"


#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "art/art.h"
#include "scenes/board/board_geometry.h"

namespace board_scene {

namespace {

struct P {
  float x, y;
};

// A small anti-aliased rasteriser: shapes are signed distance functions in pixels (negative
// inside), composited "over" in straight alpha.
class Canvas {
 public:
  // Four floats per pixel, all zero, so whatever is never painted stays fully transparent.
  Canvas(int w, int h) : w_(w), h_(h), px_(size_t(w) * size_t(h) * 4, 0.f) {}

  // Only pixels near the given rectangle are visited, so a rectangle that is too tight cuts the
  // shape off. The two extra pixels leave room for the soft edge, and the clamping keeps the loops
  // inside the canvas.
  template <class D>
  void fill(D&& dist, eng::Color c, float x0, float y0, float x1, float y1) {
    int ix0 = std::max(0, int(std::floor(x0 - 2))), iy0 = std::max(0, int(std::floor(y0 - 2)));
    int ix1 = std::min(w_, int(std::ceil(x1 + 2))), iy1 = std::min(h_, int(std::ceil(y1 + 2)));
    for (int y = iy0; y < iy1; ++y)
      for (int x = ix0; x < ix1; ++x) {
        // Measured at the pixel's centre: a distance of 0 gives half coverage, -0.5 or less full
        // and 0.5 or more none, so an edge fades over one pixel.
        float cov = std::clamp(0.5f - dist(float(x) + 0.5f, float(y) + 0.5f), 0.f, 1.f);
        if (cov > 0) over(x, y, c, cov);
      }
  }
  template <class D>
  void fillAll(D&& dist, eng::Color c) {
    fill(dist, c, 0, 0, float(w_), float(h_));
  }

  eng::PicturePtr picture(std::string name) const {
    auto pic = std::make_shared<eng::Picture>();
    pic->width = w_;
    pic->height = h_;
    pic->name = std::move(name);
    pic->rgba.resize(px_.size());
    // Clamped before the conversion, as rounding errors could otherwise wrap around in a byte. A
    // value of 0.5 becomes 128.
    for (size_t i = 0; i < px_.size(); ++i) pic->rgba[i] = uint8_t(std::lround(std::clamp(px_[i], 0.f, 1.f) * 255.f));
    return pic;
  }

 private:
  void over(int x, int y, eng::Color c, float cov) {
    float a = c.a * cov;
    float* p = &px_[(size_t(y) * size_t(w_) + size_t(x)) * 4];
    float da = p[3];
    float oa = a + da * (1 - a);
    // Two fully transparent layers leave nothing to paint, and the divisions below would be by
    // zero.
    if (oa <= 0) return;
    // Dividing by the new alpha keeps the colour straight. White at half coverage over opaque
    // black gives alpha 1 and a grey of 0.5.
    p[0] = (c.r * a + p[0] * da * (1 - a)) / oa;
    p[1] = (c.g * a + p[1] * da * (1 - a)) / oa;
    p[2] = (c.b * a + p[2] * da * (1 - a)) / oa;
    p[3] = oa;
  }

  int w_, h_;
  std::vector<float> px_;
};

float sdCircle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }

// The box is shrunk by r and the distance then reduced by r, which rounds the corners. With hw 10
// and r 2, a point 10 to the right of the centre has qx 2 and ends at 0, exactly on the edge.
float sdBox(float x, float y, float cx, float cy, float hw, float hh, float r) {
  float qx = std::abs(x - cx) - (hw - r), qy = std::abs(y - cy) - (hh - r);
  float outside = std::hypot(std::max(qx, 0.f), std::max(qy, 0.f));
  return outside + std::min(std::max(qx, qy), 0.f) - r;
}

// Keeps the smallest squared distance to an edge and takes the root once at the end. It needs at
// least one point, and neighbouring points must differ, because the edge's squared length is a
// divisor.
float sdPolygon(float x, float y, const std::vector<P>& v) {
  float d = (x - v[0].x) * (x - v[0].x) + (y - v[0].y) * (y - v[0].y);
  float s = 1;
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
    float ex = v[j].x - v[i].x, ey = v[j].y - v[i].y;
    float wx = x - v[i].x, wy = y - v[i].y;
    // Position of the nearest point along the edge; the clamp makes the corner count once the
    // point lies past either end.
    float t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.f, 1.f);
    float bx = wx - ex * t, by = wy - ey * t;
    d = std::min(d, bx * bx + by * by);
    bool c1 = y >= v[i].y, c2 = y < v[j].y, c3 = ex * wy > ey * wx;
    // Every edge crossed on one side of the point flips the sign. An odd number of crossings means
    // inside, which leaves the result negative.
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
  }
  return s * std::sqrt(d);
}

struct Box {
  float x0, y0, x1, y1;
};
Box bounds(const std::vector<P>& v) {
  Box b{v[0].x, v[0].y, v[0].x, v[0].y};
  for (auto& p : v) b = {std::min(b.x0, p.x), std::min(b.y0, p.y), std::max(b.x1, p.x), std::max(b.y1, p.y)};
  return b;
}

void circle(Canvas& c, float cx, float cy, float r, eng::Color col) {
  c.fill([=](float x, float y) { return sdCircle(x, y, cx, cy, r); }, col, cx - r, cy - r, cx + r, cy + r);
}
// The width is centred on the radius: radius 40 and width 12 cover 34 to 46.
void ring(Canvas& c, float cx, float cy, float r, float width, eng::Color col) {
  float o = r + width;
  c.fill([=](float x, float y) { return std::abs(sdCircle(x, y, cx, cy, r)) - width / 2; }, col, cx - o, cy - o, cx + o,
         cy + o);
}
// Subtracting grow from the distance widens the box on all sides, so the painted rectangle has to
// widen with it.
void box(Canvas& c, float x0, float y0, float x1, float y1, float radius, eng::Color col, float grow = 0) {
  float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hw = (x1 - x0) / 2, hh = (y1 - y0) / 2;
  c.fill([=](float x, float y) { return sdBox(x, y, cx, cy, hw, hh, radius) - grow; }, col, x0 - grow, y0 - grow,
         x1 + grow, y1 + grow);
}
void boxOutline(Canvas& c, float x0, float y0, float x1, float y1, float radius, float width, eng::Color col) {
  float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hw = (x1 - x0) / 2, hh = (y1 - y0) / 2;
  c.fill([=](float x, float y) { return std::abs(sdBox(x, y, cx, cy, hw, hh, radius)) - width / 2; }, col,
         x0 - width, y0 - width, x1 + width, y1 + width);
}
void polygon(Canvas& c, const std::vector<P>& v, eng::Color col, float grow = 0) {
  Box b = bounds(v);
  c.fill([&](float x, float y) { return sdPolygon(x, y, v) - grow; }, col, b.x0 - grow, b.y0 - grow, b.x1 + grow,
         b.y1 + grow);
}
void polygonOutline(Canvas& c, const std::vector<P>& v, float width, eng::Color col) {
  Box b = bounds(v);
  c.fill([&](float x, float y) { return std::abs(sdPolygon(x, y, v)) - width / 2; }, col, b.x0 - width, b.y0 - width,
         b.x1 + width, b.y1 + width);
}

std::vector<P> star(float cx, float cy, float outer, float inner) {
  std::vector<P> v;
  for (int i = 0; i < 10; ++i) {
    // Starts at the top, since y runs downward, and turns 36 degrees a step, so outer and inner
    // points alternate into five tips.
    float a = float(M_PI) * (-0.5f + float(i) / 5.f);
    float r = i % 2 == 0 ? outer : inner;
    v.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return v;
}

eng::Color mix(eng::Color a, eng::Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

const eng::Color kInk = eng::Color::RGB(0x2a2a2a);
const eng::Color kWhite{1, 1, 1, 1};
const eng::Color kPaper = eng::Color::RGB(0xf7f4ec);
const eng::Color kLine = eng::Color::RGB(0x8a8478);

// One pawn figure: foot, body and head, scaled about (ox, oy) (the figure's top-left corner).
void pawnFigure(Canvas& c, float ox, float oy, float s, eng::Color fillColour, eng::Color shade) {
  auto X = [&](float v) { return ox + v * s; };
  auto Y = [&](float v) { return oy + v * s; };
  std::vector<P> body = {{X(24), Y(80)}, {X(48), Y(80)}, {X(41), Y(42)}, {X(31), Y(42)}};
  // Scales with the figure, so a smaller pawn keeps the same proportion of outline.
  float outline = 3.5f * s;
  // Outline first (every part grown), then the fills over it.
  box(c, X(11), Y(74), X(61), Y(90), 8 * s, kInk, outline);
  polygon(c, body, kInk, outline);
  circle(c, X(36), Y(29), 16 * s + outline, kInk);
  box(c, X(24), Y(40), X(48), Y(47), 3 * s, kInk, outline);
  box(c, X(11), Y(74), X(61), Y(90), 8 * s, fillColour);
  polygon(c, body, fillColour);
  box(c, X(24), Y(40), X(48), Y(47), 3 * s, shade);
  circle(c, X(36), Y(29), 16 * s, fillColour);
  // Shading: a darker side and a bright spot, so the tinted pawn keeps its shape.
  box(c, X(13), Y(84), X(59), Y(89), 4 * s, shade);
  circle(c, X(30), Y(23), 5 * s, eng::Color{1, 1, 1, 0.9f});
}

}  // namespace

// Indexed by seat, so the order must match the seat numbers used by the board geometry.
std::array<eng::Color, 4> SlotColours() {
  return {eng::Color::RGB(0xffa300), eng::Color::RGB(0x08ae1e), eng::Color::RGB(0xfa0c0c), eng::Color::RGB(0x0056ff)};
}

eng::PicturePtr DrawBoardPicture(int pixels) {
  Canvas c(pixels, pixels);
  // Pixels per cell. Shapes below are sized in multiples of it, while line widths are fixed pixel
  // counts.
  const float p = float(pixels) / float(kGrid);
  auto colours = SlotColours();
  // Cell (col, row from the bottom) to pixel centre (rows of a picture run top to bottom).
  auto centre = [&](Cell cell) { return P{(cell.col + 0.5f) * p, (float(kGrid) - 0.5f - cell.row) * p}; };

  // A distance of -1 everywhere means full coverage. It has to come first, as everything else is
  // painted over it.
  c.fillAll([](float, float) { return -1.f; }, kPaper);

  for (int seat = 0; seat < kSeats; ++seat) {
    auto col = colours[size_t(seat)];
    P b = centre(BaseCentre(seat));
    // The coloured base is 6 cells wide and the white panel on it 4.2.
    box(c, b.x - 3 * p, b.y - 3 * p, b.x + 3 * p, b.y + 3 * p, 0, col);
    box(c, b.x - 2.1f * p, b.y - 2.1f * p, b.x + 2.1f * p, b.y + 2.1f * p, 0.3f * p, kWhite);
    boxOutline(c, b.x - 2.1f * p, b.y - 2.1f * p, b.x + 2.1f * p, b.y + 2.1f * p, 0.3f * p, 2, mix(col, kInk, 0.4f));
    for (int place = 0; place < 4; ++place) {
      eng::Vector2 pos = BasePlace(seat, place);
      // The place is measured from the board's centre with y upward, so y is subtracted to suit
      // picture rows that run down.
      P q{pixels / 2.f + pos.x / kCell * p, pixels / 2.f - pos.y / kCell * p};
      circle(c, q.x, q.y, 0.62f * p, mix(col, kWhite, 0.35f));
      ring(c, q.x, q.y, 0.62f * p, 3, mix(col, kInk, 0.35f));
    }
  }

  auto cellBox = [&](int square, eng::Color fillColour) {
    P q = centre(SquareCell(square));
    box(c, q.x - p / 2, q.y - p / 2, q.x + p / 2, q.y + p / 2, 0, fillColour);
    boxOutline(c, q.x - p / 2, q.y - p / 2, q.x + p / 2, q.y + p / 2, 0, 1.5f, kLine);
  };
  for (int sq = 0; sq < kTrackSquares; ++sq) {
    // The track is divided into runs of kStepPerSeat squares, so the division gives the seat whose
    // start square may lie in this run.
    int seat = sq / kStepPerSeat;
    cellBox(sq, sq == StartSquare(seat) ? colours[size_t(seat)] : kWhite);
  }
  for (int seat = 0; seat < kSeats; ++seat)
    for (int k = 0; k < kHomeSquares - 1; ++k) cellBox(HomeSquare(seat, k), colours[size_t(seat)]);

  // Drawn after the cells, which would otherwise cover the stars.
  for (int seat = 0; seat < kSeats; ++seat) {
    P q = centre(SquareCell(StarSquare(seat)));
    // A star reaches 0.4 of a cell up but only about 0.32 down, so the small downward shift brings
    // it nearer the cell's middle.
    auto s = star(q.x, q.y + 0.03f * p, 0.4f * p, 0.17f * p);
    polygon(c, s, eng::Color::RGB(0xd9d2c3));
    polygonOutline(c, s, 2, kInk);
    // Start squares carry a white star as well: both kinds are safe.
    P st = centre(SquareCell(StartSquare(seat)));
    auto s2 = star(st.x, st.y + 0.03f * p, 0.36f * p, 0.15f * p);
    polygon(c, s2, kWhite);
    polygonOutline(c, s2, 1.5f, mix(colours[size_t(seat)], kInk, 0.5f));
  }

  // The centre: one triangle per colour, pointing from the side its home column comes from.
  float a = 6 * p, b = 9 * p, m = 7.5f * p;
  // In cells, the corners lie at 6 and 9 and the shared tip at 7.5, so the four triangles fill a
  // three by three block. As y runs downward, b is the lower edge. The order must follow the seat
  // numbers.
  std::array<std::vector<P>, 4> tri = {{
      {{a, b}, {b, b}, {m, m}},  // slot 0 comes up from the bottom
      {{a, a}, {a, b}, {m, m}},  // slot 1 from the left
      {{a, a}, {b, a}, {m, m}},  // slot 2 from the top
      {{b, a}, {b, b}, {m, m}},  // slot 3 from the right
  }};
  for (int seat = 0; seat < kSeats; ++seat) {
    polygon(c, tri[size_t(seat)], colours[size_t(seat)]);
    polygonOutline(c, tri[size_t(seat)], 2, kInk);
  }
  // Painted last so that no cell covers it. The line is 4 wide and centred 1 pixel inside the
  // edge, so 3 pixels of it remain visible.
  boxOutline(c, 1, 1, float(pixels) - 1, float(pixels) - 1, 0, 4, kInk);
  return c.picture("board");
}

eng::PicturePtr DrawPawnSingleHead() {
  Canvas c(72, 96);
  pawnFigure(c, 0, 2, 1.f, kWhite, eng::Color::RGB(0xb8b8b8));
  return c.picture("pawn");
}

eng::PicturePtr DrawPawnJointHead() {
  Canvas c(72, 96);
  // The greyer rear pawn goes first, up and to the right, so that the white one in front overlaps
  // it.
  pawnFigure(c, 14, 0, 0.78f, eng::Color::RGB(0xd4d4d4), eng::Color::RGB(0x9a9a9a));
  pawnFigure(c, 2, 22, 0.78f, kWhite, eng::Color::RGB(0xb8b8b8));
  return c.picture("pawn_joint");
}

eng::PicturePtr DrawHighlightRing() {
  Canvas c(96, 96);
  // A faint band from 34 to 46 lies under a solid one from 37 to 43, which leaves a soft glow on
  // both sides.
  ring(c, 48, 48, 40, 12, eng::Color{1, 0.85f, 0.3f, 0.35f});
  ring(c, 48, 48, 40, 6, eng::Color::RGB(0xffd54f));
  return c.picture("highlight");
}

// For the shackle, the larger of two distances keeps only their overlap: the ring's band and the
// half plane above y 28.
eng::PicturePtr DrawHomeLock() {
  Canvas c(64, 64);
  // The shackle: the upper half of a ring.
  c.fill([](float x, float y) { return std::max(std::abs(sdCircle(x, y, 32, 28, 12)) - 3.5f, y - 28); }, kInk, 14, 10,
         50, 30);
  // Painted after the shackle, so the body covers its lower ends.
  box(c, 14, 28, 50, 56, 5, kInk, 2);
  box(c, 14, 28, 50, 56, 5, eng::Color::RGB(0xe0b040));
  circle(c, 32, 39, 4.5f, kInk);
  box(c, 30, 40, 34, 49, 1, kInk);
  return c.picture("home_lock");
}

namespace {
// The value indexes the table and must be 1 to 6. Pips are placed in steps from the centre and
// turned by the angle, given in radians.
void dicePips(Canvas& c, int value, float cx, float cy, float step, float r, float angle) {
  static const std::array<std::vector<P>, 6> pips = {{
      {{0, 0}},
      {{-1, -1}, {1, 1}},
      {{-1, -1}, {0, 0}, {1, 1}},
      {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}},
      {{-1, -1}, {1, -1}, {0, 0}, {-1, 1}, {1, 1}},
      {{-1, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {1, 1}},
  }};
  float ca = std::cos(angle), sa = std::sin(angle);
  for (auto q : pips[size_t(value - 1)]) {
    float x = q.x * step, y = q.y * step;
    circle(c, cx + x * ca - y * sa, cy + x * sa + y * ca, r, kInk);
  }
}
}  // namespace

eng::PicturePtr DrawDiceFace(int value) {
  value = std::clamp(value, 1, 6);
  Canvas c(120, 120);
  box(c, 8, 8, 112, 112, 18, kInk, 3);
  box(c, 8, 8, 112, 112, 18, kWhite);
  box(c, 12, 96, 108, 110, 12, eng::Color::RGB(0xdddddd));
  // The lowest pips are centred at 58 + 28 = 86 and reach 96 with their radius of 10, just where
  // the grey strip begins.
  dicePips(c, value, 60, 58, 28, 10, 0);
  return c.picture("dice_" + std::to_string(value));
}

eng::PicturePtr DrawDiceRolling() {
  Canvas c(120, 120);
  float ang = 0.35f, ca = std::cos(ang), sa = std::sin(ang);
  std::vector<P> sq;
  // The corners are turned by the same angle that dicePips receives, so face and pips stay
  // aligned.
  for (P q : std::vector<P>{{-30, -30}, {30, -30}, {30, 30}, {-30, 30}})
    sq.push_back({60 + q.x * ca - q.y * sa, 60 + q.x * sa + q.y * ca});
  // Growing by 15 and then 12 rounds the corners and leaves a dark rim 3 pixels wide around the
  // white face.
  polygon(c, sq, kInk, 15);
  polygon(c, sq, kWhite, 12);
  dicePips(c, 5, 60, 60, 18, 7, ang);
  for (int i = 0; i < 3; ++i) box(c, 2, 30 + 25 * float(i), 14, 35 + 25 * float(i), 2, eng::Color{0.3f, 0.3f, 0.3f, 0.6f});
  return c.picture("dice_rolling");
}

eng::PicturePtr DrawDiceArrow() {
  Canvas c(60, 60);
  // The third point has the largest y, so the arrow points down.
  std::vector<P> tri = {{8, 10}, {52, 10}, {30, 50}};
  polygon(c, tri, kInk, 3);
  polygon(c, tri, eng::Color::RGB(0xffd54f));
  return c.picture("dice_arrow");
}


// Pictures are drawn once per process and shared (they are immutable), and kept on disk
// where the program asked for it.
namespace {
// The key alone identifies a picture, so two drawings must never share one, and a changed drawing
// under an old key may still be answered from the cache.
template <class F>
eng::PicturePtr Cached(int key, F draw) {
  return art::CachedPicture("board/" + std::to_string(key), draw);
}
}  // namespace

eng::PicturePtr BoardPicture(int pixels) {
  // The size is part of the key, so each size is kept separately. It must stay below 100000, where
  // the pawn's key begins.
  return Cached(0 * 100000 + pixels, [&] { return DrawBoardPicture(pixels); });
}

eng::PicturePtr PawnSingleHead() {
  return Cached(100000, [&] { return DrawPawnSingleHead(); });
}

eng::PicturePtr PawnJointHead() {
  return Cached(200000, [&] { return DrawPawnJointHead(); });
}

eng::PicturePtr HighlightRing() {
  return Cached(300000, [&] { return DrawHighlightRing(); });
}

eng::PicturePtr HomeLock() {
  return Cached(400000, [&] { return DrawHomeLock(); });
}

eng::PicturePtr DiceFace(int value) {
  // Each face has its own key: a three is stored under 500003, well below the rolling die's
  // 600000.
  return Cached(5 * 100000 + value, [&] { return DrawDiceFace(value); });
}

eng::PicturePtr DiceRolling() {
  return Cached(600000, [&] { return DrawDiceRolling(); });
}

eng::PicturePtr DiceArrow() {
  return Cached(700000, [&] { return DrawDiceArrow(); });
}

}  // namespace board_scene
