// Emoji set 3: coloured monsters.
#include "art/emoji_sets.h"
#include "art/kit.h"

namespace art::emoji {

using namespace raster;
using kit::Sdf;

namespace {

// Paints one monster per index as a stack of layers. Parts that should look attached from behind,
// such as horns, feelers and arms, come first; the body with its shadow and shading then hides
// their roots, and the face goes on top. Body shapes are distance functions, where the smaller of
// two distances joins shapes and the larger keeps only their overlap. Left and right features
// often come from one loop over s = -1 and 1, mirrored about x = 50. An index without a case
// leaves the canvas as it was.
const eng::Color kInk = Rgb(0x1B1026);
const eng::Color kMouth = Rgb(0x4A0E1E);

// A body of any shape with a shadow, a darker rim and a radial shade.
void Body(Canvas& c, Box box, const Sdf& sdf, uint32_t light, uint32_t dark) {
  kit::Shadow(c, box, sdf, 2.5f, 0.25f, 6);
  c.Fill(box, sdf, Solid(Shade(Rgb(dark), 0.8f)));
  c.Fill(box, [&](P p) { return sdf(p) + 1.5f; }, Radial({box.x0 + (box.x1 - box.x0) * 0.38f, box.y0 + (box.y1 - box.y0) * 0.28f},
                                                           (box.x1 - box.x0) * 0.8f, Rgb(light), Rgb(dark)));
}

// A white eye with a pupil looking towards `look` (unit offsets).
void Eye(Canvas& c, P o, float r, P look = {0, 0}, eng::Color iris = Rgb(0x1B1026)) {
  c.Circle(o, r + 1.2f, Solid(kInk));
  c.Circle(o, r, Solid(0xFFFFFF));
  P q{o.x + look.x * r * 0.35f, o.y + look.y * r * 0.35f};
  c.Circle(q, r * 0.55f, Solid(iris));
  // A coloured iris gets a dark pupil of its own. Only red is compared, so an iris sharing the
  // ink's red value of 0x1B is drawn as a plain dark pupil.
  if (iris.r != kInk.r) c.Circle(q, r * 0.28f, Solid(kInk));
  c.Circle({q.x - r * 0.2f, q.y - r * 0.22f}, r * 0.16f, Solid(0xFFFFFF));
}

// Teeth along a line at `y`, pointing down (or up), kept inside `clip` when given.
void Teeth(Canvas& c, float x0, float x1, float y, int n, float h, bool up = false, const Sdf& clip = {}) {
  float w = (x1 - x0) / float(n);
  for (int i = 0; i < n; ++i) {
    float a = x0 + w * float(i);
    std::vector<P> tooth{{a, y}, {a + w, y}, {a + w * 0.5f, up ? y - h : y + h}};
    c.Fill(Box::Of(tooth), [&](P p) { return clip ? std::max(SdPolygon(p, tooth), clip(p)) : SdPolygon(p, tooth); },
           Solid(0xFFFFFF));
  }
}

// The lower half of an ellipse (an open mouth).
Sdf HalfEllipse(P c0, float rx, float ry) {
  // With y pointing down, c0.y - p.y is negative below the centre line, so the larger distance
  // cuts off the upper half. A centre at y 66 with ry 13 leaves a mouth from y 66 to 79. The
  // values are copied because the lambda outlives this call.
  return [=](P p) { return std::max(SdEllipse(p, c0, rx, ry), c0.y - p.y); };
}

}  // namespace

void DrawMonster(Canvas& c, int index) {
  switch (index) {
    case 0: {  // cyclops with horns
      // The horns come before the body so that it covers their inner corners.
      for (float s : {-1.f, 1.f})
        c.Polygon({{50 + s * 14, 24}, {50 + s * 30, 4}, {50 + s * 28, 28}}, Vertical(4, Rgb(0xFFF8E1), 28, Rgb(0xD7CCC8)));
      Body(c, Box::Around({50, 56}, 38, 38), [](P p) { return SdCircle(p, {50, 56}, 38); }, 0xCE93D8, 0x6A1B9A);
      Eye(c, {50, 46}, 16, {0.3f, 0.2f}, Rgb(0x66BB6A));
      c.Fill(Box{30, 66, 70, 86}, HalfEllipse({50, 66}, 18, 13), Solid(kMouth));
      Teeth(c, 38, 62, 66, 3, 6);
      break;
    }
    case 1:  // three eyes and antennae
      for (float s : {-1.f, 1.f}) {
        c.Line({50 + s * 14, 26}, {50 + s * 24, 8}, 3, Solid(0x33691E));
        c.Circle({50 + s * 24, 8}, 5.5f, Solid(0xFF4081));
      }
      Body(c, Box::Around({50, 58}, 40, 36), [](P p) { return SdRoundBox(p, {50, 58}, 40, 36, 28); }, 0xCCFF90, 0x558B2F);
      Eye(c, {30, 52}, 8, {0.5f, 0});
      Eye(c, {50, 42}, 9.5f, {0, 0.5f});
      Eye(c, {70, 52}, 8, {-0.5f, 0});
      c.Ellipse({50, 74}, 11, 9, Solid(kMouth));
      c.Ellipse({50, 79}, 7, 4, Solid(0xFF6F91));
      break;
    case 2:  // blue furball
      Body(c, Box::Around({50, 54}, 46, 46), [](P p) {
        return SdPolygon(p, StarPoints({50, 54}, 46, 38, 22, 90));
      }, 0x81D4FA, 0x0277BD);
      Eye(c, {36, 44}, 11, {0.6f, 0});
      Eye(c, {64, 44}, 11, {0.6f, 0});
      c.Fill(Box{24, 60, 76, 90}, HalfEllipse({50, 61}, 25, 22), Solid(kMouth));
      Teeth(c, 29, 71, 61, 6, 7);
      break;
    case 3:  // orange square with fangs
      Body(c, Box::Around({50, 54}, 41, 39), [](P p) { return SdRoundBox(p, {50, 54}, 41, 39, 14); }, 0xFFCC80, 0xE65100);
      for (float s : {-1.f, 1.f}) {
        c.Fill(Box::Around({50 + s * 16, 44}, 11, 11), [s](P p) {
          // The second term is a slanted lid line: the white starts at y 38 above the eye's
          // centre, at 42.5 ten units outward and at 33.5 ten units inward. Multiplying by `s`
          // mirrors the slant for the other eye.
          return std::max(SdCircle(p, {50 + s * 16, 44}, 10), 38.f - p.y + s * (p.x - 50.f - s * 16.f) * 0.45f);
        }, Solid(0xFFFFFF));
        c.Circle({50 + s * 15, 47}, 4, Solid(kInk));
        c.Line({50 + s * 27, 33}, {50 + s * 7, 41}, 4.5f, Solid(kInk));
      }
      c.Line({26, 68}, {74, 68}, 4, Solid(kMouth));
      c.Polygon({{33, 67}, {41, 67}, {37, 81}}, Solid(0xFFFFFF));
      c.Polygon({{59, 67}, {67, 67}, {63, 81}}, Solid(0xFFFFFF));
      break;
    case 4: {  // pink ghost
      // The outline runs over the dome from (16, 42) to (84, 42), down the right side, then back
      // left along a hem of four 17 unit waves. These end at x 84 - 68 = 16, right below the
      // start, so the closing edge is a straight left side.
      std::vector<P> ghost = ArcPoints({50, 42}, 34, 34, 180, 0, 24);
      ghost.push_back({84, 88});
      for (int i = 0; i < 4; ++i) {
        float x = 84 - 17.f * float(i);
        ghost.push_back({x - 8.5f, 80});
        ghost.push_back({x - 17, 88});
      }
      Body(c, Box::Of(ghost), [ghost](P p) { return SdPolygon(p, ghost); }, 0xFCE4EC, 0xEC407A);
      c.Ellipse({38, 42}, 5.5f, 8, Solid(kInk));
      c.Ellipse({62, 42}, 5.5f, 8, Solid(kInk));
      c.Ellipse({50, 62}, 7, 8, Solid(kMouth));
      c.RoundBox({50, 70}, 5, 6, 5, Solid(0xFF4F7B));
      kit::Cheeks(c, 54, 24, 5, Rgb(0xFF4081), 0.5f);
      break;
    }
    case 5:  // red devil
      for (float s : {-1.f, 1.f})
        c.Polygon({{50 + s * 18, 26}, {50 + s * 38, 2}, {50 + s * 34, 20}, {50 + s * 30, 34}}, Solid(0x5D0000));
      Body(c, Box::Around({50, 56}, 38, 38), [](P p) { return SdCircle(p, {50, 56}, 38); }, 0xFF8A80, 0xB71C1C);
      for (float s : {-1.f, 1.f}) {
        c.Line({50 + s * 26, 38}, {50 + s * 8, 46}, 4.5f, Solid(kInk));
        c.Ellipse({50 + s * 15, 51}, 4.5f, 5.5f, Solid(0xFFEB3B));
        c.Ellipse({50 + s * 15, 52}, 2, 4, Solid(kInk));
      }
      c.Arc({50, 50}, 26, 200, 340, 8, Solid(kMouth));
      c.Polygon({{40, 73}, {46, 74.5f}, {43, 80}}, Solid(0xFFFFFF));
      c.Polygon({{54, 74.5f}, {60, 73}, {57, 80}}, Solid(0xFFFFFF));
      break;
    case 6:  // octopus
      // Each arm is drawn twice, 10 wide in the dark colour and 7 wide in the light one, leaving a
      // 1.5 unit edge on both sides. Adding `i` to the sine's phase makes the arms wave
      // differently. The head comes later and hides their tops at y 56.
      for (int i = 0; i < 5; ++i) {
        float x = 22 + 14.f * float(i);
        std::vector<P> arm;
        for (int k = 0; k <= 8; ++k) {
          float t = float(k) / 8.f;
          arm.push_back({x + std::sin(t * 5.f + float(i)) * 4.f, 56 + t * 38});
        }
        c.Polyline(arm, 10, Solid(0x00838F));
        c.Polyline(arm, 7, Solid(0x26C6DA));
      }
      Body(c, Box::Around({50, 42}, 34, 32), [](P p) { return SdEllipse(p, {50, 42}, 34, 32); }, 0x84FFFF, 0x00838F);
      Eye(c, {38, 40}, 9, {0, 0.4f});
      Eye(c, {62, 40}, 9, {0, 0.4f});
      c.Ellipse({50, 60}, 5, 4, Solid(kMouth));
      kit::Cheeks(c, 55, 22, 5, Rgb(0xFF4081), 0.4f);
      break;
    case 7: {  // lime slime
      Sdf slime = [](P p) {
        // The ellipse would reach down to y 90 but is cut flat at 78; the drips then hang below
        // that cut, to y 90, 95 and 87.
        float dome = std::max(SdEllipse(p, {50, 52}, 40, 38), p.y - 78.f);
        float drips = std::min({SdRoundBox(p, {26, 78}, 6, 12, 6), SdRoundBox(p, {48, 82}, 7, 13, 7),
                                SdRoundBox(p, {70, 77}, 5.5f, 10, 5.5f)});
        return std::min(dome, drips);
      };
      c.Ellipse({50, 92}, 40, 6, Solid(Rgb(0x9E9D24, 0.7f)));
      Body(c, Box{8, 12, 92, 96}, slime, 0xF0F4C3, 0x9E9D24);
      for (float s : {-1.f, 1.f}) {
        c.Circle({50 + s * 15, 46}, 9, Solid(0xFFFFFF));
        c.Circle({50 + s * 15, 48}, 4.5f, Solid(kInk));
        // Heavy lids: the top of each eye covered in slime colour.
        c.Fill(Box::Around({50 + s * 15, 46}, 10, 10), [s](P p) {
          // Keeps the part of a circle above y 45. Its radius of 10 is one more than the eye's 9,
          // so no white shows around the lid, and it must follow the pupil, whose top at 43.5 it
          // hides.
          return std::max(SdCircle(p, {50 + s * 15, 46}, 10), p.y - 45.f);
        }, Solid(0xB8C22A));
      }
      c.Arc({50, 56}, 10, 210, 330, 3.5f, Solid(kMouth));
      c.Circle({30, 30}, 3.5f, Solid(Rgb(0xFFFFFF, 0.7f)));
      c.Circle({36, 24}, 2, Solid(Rgb(0xFFFFFF, 0.7f)));
      break;
    }
    case 8:  // night monster with glowing eyes
      Body(c, Box::Around({50, 52}, 42, 42), [](P p) { return SdCircle(p, {50, 52}, 42); }, 0x5C6BC0, 0x1A1F5E);
      for (P s : {P{26, 30}, P{74, 28}, P{78, 68}, P{22, 70}})
        c.Polygon(StarPoints(s, 4, 1.6f, 4, 90), Solid(Rgb(0xFFFFFF, 0.85f)));
      for (float s : {-1.f, 1.f}) {
        c.Ellipse({50 + s * 16, 44}, 12, 9, Solid(Rgb(0xFFEB3B, 0.5f)), 8);
        c.Ellipse({50 + s * 16, 44}, 8, 6, Solid(0xFFF176));
        c.Ellipse({50 + s * 16, 44}, 2, 5, Solid(kInk));
      }
      c.Fill(Box{26, 62, 74, 84}, HalfEllipse({50, 62}, 22, 16), Solid(0x0B0B24));
      Teeth(c, 30, 70, 62, 5, 6);
      // The lower tips reach y 72 and the upper ones 68, so the rows stay 4 units apart.
      Teeth(c, 36, 64, 77, 3, 5, true);
      break;
    case 9: {  // rock golem
      std::vector<P> rock{{22, 14}, {58, 8}, {86, 22}, {94, 56}, {80, 90}, {44, 94}, {12, 80}, {8, 42}};
      Body(c, Box::Of(rock), [rock](P p) { return SdPolygon(p, rock); }, 0xCFD8DC, 0x546E7A);
      c.Polygon({{24, 14}, {58, 9}, {76, 16}, {60, 22}, {36, 22}}, Solid(0x7CB342));
      c.Polyline({{70, 60}, {80, 66}, {78, 76}}, 2.2f, Solid(0x455A64));
      c.Polyline({{20, 52}, {28, 58}}, 2.2f, Solid(0x455A64));
      for (float s : {-1.f, 1.f}) {
        c.Polygon({{50 + s * 24, 40}, {50 + s * 8, 46}, {50 + s * 22, 50}}, Solid(0xFF9800));
        c.Line({50 + s * 28, 34}, {50 + s * 6, 42}, 5, Solid(0x37474F));
      }
      c.RoundBox({50, 70}, 16, 4, 2, Solid(0x37474F));
      break;
    }
    case 10: {  // alien
      Sdf head = [](P p) {
        float top = SdEllipse(p, {50, 42}, 38, 32);
        // The chin's top edge at y 50 is 32 units to each side, while the skull ellipse is about
        // 36.8 there, so the joint lies hidden inside the skull.
        float chin = SdPolygon(p, {{18, 50}, {82, 50}, {56, 92}, {44, 92}});
        return std::min(top, chin);
      };
      Body(c, Box{10, 8, 90, 94}, head, 0xF3B8FF, 0x8E24AA);
      for (float s : {-1.f, 1.f}) {
        c.Fill(Box::Around({50 + s * 17, 52}, 15, 15), [s](P p) {
          // The sample point is turned rather than the ellipse, so the eye appears tilted the
          // opposite way; `s` mirrors the tilt.
          return SdEllipse(Rotate(p, {50 + s * 17, 52}, s * 28), {50 + s * 17, 52}, 13, 7.5f);
        }, Solid(0x120A1A));
        c.Circle({50 + s * 17 - 3, 49}, 2.2f, Solid(0xFFFFFF));
      }
      c.Line({46, 76}, {54, 76}, 2.6f, Solid(kMouth));
      break;
    }
    case 11:  // big mouth
      Body(c, Box::Around({50, 54}, 42, 42), [](P p) { return SdCircle(p, {50, 54}, 42); }, 0xFFAB91, 0xBF360C);
      Eye(c, {38, 24}, 6.5f, {0.4f, -0.3f});
      Eye(c, {62, 24}, 6.5f, {-0.4f, -0.3f});
    {
      Sdf mouth = [](P p) { return SdEllipse(p, {50, 62}, 34, 24); };
      c.Fill(Box{14, 36, 86, 92}, mouth, Solid(kMouth));
      // Adding 1 to the mouth's distance keeps the tongue a unit inside it, leaving a dark rim.
      c.Fill(Box{14, 60, 86, 92}, [&](P p) { return std::max(mouth(p) + 1, SdEllipse(p, {50, 86}, 20, 10)); },
             Solid(0xFF5C7F));
      // The row starts at the very top of the mouth's curve, where the ellipse has no width yet,
      // so its outer teeth would lie on the face without the clip.
      Teeth(c, 16, 84, 38, 8, 9, false, mouth);
      Teeth(c, 22, 78, 86, 6, 7, true, mouth);
    }
      break;
  }
}

}  // namespace art::emoji
