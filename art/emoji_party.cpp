// Emoji set 5: hearts and celebration.
#include "art/detail.h"
#include "art/emoji_sets.h"
#include "art/kit.h"

namespace art::emoji {

using namespace raster;
using kit::Sdf;

namespace {

// Draws hearts and celebration pictures, mostly by turning a point list into a polygon distance
// and passing it through one helper that lays a shadow under an outlined fill. Flat details and
// highlights go on afterwards, so the order within a case decides what covers what. Gradients are
// given in canvas units and do not follow a shape that is moved, which is why this shared red
// looks different on a large centred heart and a small one in the corner. An index without a case
// draws nothing.
const Paint kRed = Radial({38, 32}, 60, Rgb(0xFF6B81), Rgb(0xC2002F));

void Shadowed(Canvas& c, Box box, const Sdf& sdf, const Paint& fill, eng::Color edge, float width = 1.8f) {
  kit::Shadow(c, box, sdf, 2.5f, 0.25f, 6);
  kit::Outlined(c, box, sdf, fill, edge, width);
}

void Heart(Canvas& c, P o, float r, float deg, const Paint& fill) {
  auto pts = HeartPoints(o, r, deg);
  Shadowed(c, Box::Of(pts), [pts](P p) { return SdPolygon(p, pts); }, fill, Rgb(0x8E0024));
  // The highlight's centre is turned about `o` by the heart's own angle, so it stays on the same
  // lobe. For o = (50, 52), r = 41 and no turn it lands at (31.55, 37.65).
  c.Ellipse(Rotate({o.x - r * 0.45f, o.y - r * 0.35f}, o, deg), r * 0.16f, r * 0.22f, Solid(Rgb(0xFFFFFF, 0.6f)), 3);
}

void Sparkle(Canvas& c, P o, float r, eng::Color colour) {
  c.Polygon(StarPoints(o, r, r * 0.3f, 4, 90), Solid(colour));
}

// A flame drawn around `base` (the middle of its round bottom), `k` its size.
std::vector<P> Flame(P base, float k) {
  const P outline[] = {{-28, -4}, {-24, -22}, {-14, -36}, {-12, -22}, {-4, -44}, {4, -60}, {8, -40},
                       {16, -30}, {20, -38}, {28, -20}, {30, -2}};
  std::vector<P> pts;
  for (P q : outline) pts.push_back({base.x + q.x * k, base.y + q.y * k});
  for (P q : ArcPoints({0, 0}, 29, 29, -4, -176, 16)) pts.push_back({base.x + q.x * k, base.y + q.y * k});
  return pts;
}

}  // namespace

void DrawParty(Canvas& c, int index) {
  switch (index) {
    case 0: Heart(c, {50, 52}, 41, 0, kRed); break;
    case 1: {  // broken heart
      auto heart = HeartPoints({50, 52}, 37);
      // Both cut shapes contain the same zigzag from (54, 0) to (52, 100), in opposite directions.
      // Change its points in both lists together, or the halves will no longer fit each other.
      std::vector<P> left{{0, 0}, {54, 0}, {44, 30}, {56, 50}, {46, 70}, {52, 100}, {0, 100}};
      std::vector<P> right{{54, 0}, {100, 0}, {100, 100}, {52, 100}, {46, 70}, {56, 50}, {44, 30}};
      for (int side = 0; side < 2; ++side) {
        const auto& cut = side ? right : left;
        float dx = side ? 4.f : -4.f, deg = side ? -8.f : 8.f;
        Sdf half = [&](P p) {
          // Moves the sample point backwards, undoing the shift and then the turn, to ask where it
          // lay in the whole heart. With the pivot at y 90, near the heart's tip, the turn moves
          // the lobes much further than the tip.
          P q = Rotate({p.x - dx, p.y}, {50, 90}, -deg);
          return std::max(SdPolygon(q, heart), SdPolygon(q, cut));
        };
        Shadowed(c, Box{0, 0, 100, 100}, half, kRed, Rgb(0x8E0024));
      }
      break;
    }
    case 2:  // two hearts
      Heart(c, {40, 60}, 32, 12, Radial({30, 44}, 50, Rgb(0xFF9EC7), Rgb(0xE0287A)));
      Heart(c, {72, 28}, 20, -14, kRed);
      break;
    case 3: {  // star
      auto star = StarPoints({50, 54}, 46, 21);
      // Taking 2.5 off the distance grows the star and rounds its points.
      Shadowed(c, Box::Of(star), [star](P p) { return SdPolygon(p, star) - 2.5f; },
               Radial({42, 40}, 55, Rgb(0xFFF59D), Rgb(0xFFA000)), Rgb(0xC77800));
      c.Polygon({{50, 14}, {55, 42}, {50, 46}, {45, 42}}, Solid(Rgb(0xFFFFFF, 0.45f)));
      Sparkle(c, {86, 14}, 8, Rgb(0xFFD54F));
      Sparkle(c, {14, 84}, 6, Rgb(0xFFD54F));
      break;
    }
    case 4: {  // fire
      auto outer = Flame({50, 65}, 1.f);
      Shadowed(c, Box::Of(outer), [outer](P p) { return SdPolygon(p, outer); },
               Vertical(4, Rgb(0xFF7043), 96, Rgb(0xD32F2F)), Rgb(0xB71C1C), 1.5f);
      // Smaller flames get a lower base so that the bottoms nearly meet: 65 + 29 = 94, 72 + 19.7 =
      // 91.7 and 80 + 11 = 91.
      auto mid = Flame({50, 72}, 0.68f);
      c.Polygon(mid, Vertical(20, Rgb(0xFFB300), 96, Rgb(0xFF6F00)));
      auto inner = Flame({50, 80}, 0.38f);
      c.Polygon(inner, Solid(0xFFF176));
      break;
    }
    case 5: {  // party popper
      std::vector<P> cone{{10, 92}, {30, 44}, {58, 72}};
      Shadowed(c, Box::Of(cone), [cone](P p) { return SdPolygon(p, cone); }, Solid(0xFFB300), Rgb(0xB26A00));
      for (int i = 0; i < 3; ++i) {
        float t = 0.25f + 0.22f * float(i);
        c.Fill(Box::Of(cone), [&, t](P p) {
          // The stripe joins points at the same fraction, t * 1.9, along the two cone edges that
          // leave (10, 92), so it runs parallel to the open end. For t = 0.25 the fraction is
          // 0.475 and the ends are (19.5, 69.2) and (32.8, 82.5).
          float band = SdSegment(p, {10 + (30 - 10) * t * 1.9f, 92 - 48 * t * 1.9f}, {10 + 48 * t * 1.9f, 92 - 20 * t * 1.9f}) - 2.6f;
          return std::max(SdPolygon(p, cone) + 1, band);
        }, Solid(0x8E24AA));
      }
      c.Ellipse({44, 58}, 6, 20, Solid(0x6A1B9A), 1.f);
      c.Polyline({{48, 50}, {58, 36}, {54, 26}, {64, 14}}, 3.5f, Solid(0x29B6F6));
      c.Polyline({{54, 60}, {70, 56}, {76, 46}, {90, 44}}, 3.5f, Solid(0xEC407A));
      const uint32_t confetti[4] = {0xE53935, 0x43A047, 0x1E88E5, 0xFDD835};
      const P spots[] = {{40, 22}, {74, 24}, {86, 62}, {68, 72}, {82, 30}, {30, 30}, {90, 80}, {56, 8}};
      // The bound must match the number of spots; the four colours repeat, so spot 5 takes colour
      // 1.
      for (int i = 0; i < 8; ++i) c.RoundBox(spots[i], 4, 2, 1, Solid(confetti[i % 4]), float(i) * 40.f);
      Sparkle(c, {70, 8}, 6, Rgb(0xFFD54F));
      break;
    }
    case 6: {  // balloon
      std::vector<P> string;
      for (int k = 0; k <= 12; ++k) string.push_back({52 + std::sin(float(k) * 0.8f) * 3.f, 76 + float(k) * 2.f});
      c.Polyline(string, 1.8f, Solid(0x616161));
      // The knot's tip at y 70 lies above the balloon's lower end at 74 and is covered when the
      // balloon is painted next.
      c.Polygon({{46, 76}, {58, 76}, {52, 70}}, Solid(0xB71C1C));
      Shadowed(c, Box::Around({52, 40}, 30, 36), [](P p) { return SdEllipse(p, {52, 40}, 29, 34); },
               Radial({42, 26}, 50, Rgb(0x64B5F6), Rgb(0x1565C0)), Rgb(0x0D47A1));
      c.Ellipse({40, 26}, 5, 9, Solid(Rgb(0xFFFFFF, 0.55f)), 3);
      break;
    }
    case 7: {  // gift
      Shadowed(c, Box{12, 40, 88, 94}, [](P p) { return SdRoundBox(p, {50, 66}, 34, 27, 4); },
               Vertical(40, Rgb(0xEF5350), 94, Rgb(0xC62828)), Rgb(0x8E0000));
      Shadowed(c, Box{6, 28, 94, 50}, [](P p) { return SdRoundBox(p, {50, 39}, 40, 10, 4); },
               Vertical(29, Rgb(0xFF6F6F), 49, Rgb(0xD32F2F)), Rgb(0x8E0000));
      c.RoundBox({50, 66}, 7, 27, 0, Solid(0xFFD54F));
      c.RoundBox({50, 39}, 8, 10, 0, Solid(0xFFCA28));
      for (float s : {-1.f, 1.f})
        c.Fill(Box::Around({50 + s * 13, 20}, 16, 16), [s](P p) {
          // The absolute distance turns the ellipse into a loop 6.4 units thick. Both loops reach
          // in to about x 50, where the knot painted after them hides the crossing.
          return std::abs(SdEllipse(Rotate(p, {50 + s * 13, 20}, -s * 25), {50 + s * 13, 20}, 13, 8)) - 3.2f;
        }, Solid(0xFFC107));
      c.Circle({50, 26}, 6, Solid(0xFFB300));
      break;
    }
    case 8: {  // fireworks over a night sky
      c.Circle({50, 50}, 46, Solid(0x0D1440));
      c.Circle({50, 50}, 44, Radial({50, 30}, 60, Rgb(0x283593), Rgb(0x0D1440)));
      struct Burst { P o; float r; uint32_t colour; };
      for (Burst b : {Burst{{38, 38}, 20, 0xFFD54F}, Burst{{66, 58}, 16, 0xFF4081}, Burst{{34, 72}, 11, 0x69F0AE}}) {
        for (int i = 0; i < 12; ++i) {
          float a = 30.f * float(i);
          c.Line(Polar(b.o, b.r * 0.35f, b.r * 0.35f, a), Polar(b.o, b.r, b.r, a), 2.6f, Solid(b.colour));
          // Twelve rays stand 30 degrees apart, so adding 15 puts each dot midway between two
          // rays. For r = 20 the rays run from 7 to 20 and the dots sit at 23.
          c.Circle(Polar(b.o, b.r + 3, b.r + 3, a + 15), 1.5f, Solid(b.colour));
        }
        c.Circle(b.o, 2.5f, Solid(0xFFFFFF));
      }
      break;
    }
    case 9: {  // hundred points
      const Paint red = Solid(0xE53935);
      // A faint black copy one unit right and down must come first to act as a shadow.
      detail::DrawTextCentered(c, "100", {51, 43}, 40, 9, Solid(Rgb(0x000000, 0.2f)));
      detail::DrawTextCentered(c, "100", {50, 42}, 40, 9, red);
      c.Line({14, 72}, {86, 70}, 6, red);
      c.Line({22, 84}, {80, 82}, 6, red);
      break;
    }
    case 10:  // GG
      Shadowed(c, Box{6, 22, 94, 80}, [](P p) { return SdRoundBox(p, {50, 50}, 44, 28, 14); },
               Vertical(22, Rgb(0x66BB6A), 78, Rgb(0x2E7D32)), Rgb(0x1B5E20), 2);
      // The tail starts at y 74, inside the bubble that ends at 78, and uses the gradient's bottom
      // colour so that the two blend.
      c.Polygon({{22, 74}, {36, 74}, {20, 92}}, Solid(0x2E7D32));
      detail::DrawTextCentered(c, "GG", {50, 50}, 34, 8.5f, Solid(0xFFFFFF));
      Sparkle(c, {88, 16}, 8, Rgb(0xFFD54F));
      break;
    case 11: {  // rainbow
      const uint32_t bands[6] = {0xE53935, 0xFB8C00, 0xFDD835, 0x43A047, 0x1E88E5, 0x8E24AA};
      // Radii step by 5.5 while the bands are 5.8 wide, so neighbours overlap by 0.3 and no gap
      // shows between them.
      for (int i = 0; i < 6; ++i) c.Arc({50, 70}, 42.f - 5.5f * float(i), 0, 180, 5.8f, Solid(bands[i]));
      for (float x : {18.f, 82.f}) {
        // Painted after the arcs so that the clouds lie over their ends at y 70.
        c.Fill(Box::Around({x, 72}, 20, 14), [x](P p) {
          return std::min({SdCircle(p, {x - 9, 74}, 8), SdCircle(p, {x + 9, 74}, 8), SdCircle(p, {x, 68}, 10),
                           SdRoundBox(p, {x, 78}, 16, 5, 5)});
        }, Solid(0xFFFFFF));
      }
      break;
    }
  }
}

}  // namespace art::emoji
