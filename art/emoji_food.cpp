// Emoji set 4: food and objects.
#include "art/detail.h"
#include "art/emoji_sets.h"
#include "art/kit.h"

namespace art::emoji {

using namespace raster;
using kit::Sdf;

namespace {

// The shadow comes first so that the shape covers all but its offset edge. Both steps get the same
// box and distance function, so a shape made of several parts gets one shadow and one outline
// around the whole.
void Shadowed(Canvas& c, Box box, const Sdf& sdf, const Paint& fill, eng::Color edge, float width = 1.8f) {
  kit::Shadow(c, box, sdf, 2.5f, 0.25f, 6);
  kit::Outlined(c, box, sdf, fill, edge, width);
}

// Fixed to canvas heights 8 to 70 rather than to a shape. The trophy's cup, from the top down,
// therefore takes the pale tones, and the plate at y = 66 to 78 the dark end.
const Paint kGold = Vertical(8, Rgb(0xFFF176), 70, Rgb(0xF9A825));

}  // namespace

// Shapes are built by combining signed distances: min joins them, max keeps their overlap, and
// adding a number shrinks the result. A box passed along with a distance function must enclose the
// shape, so change the two together.
void DrawFood(Canvas& c, int index) {
  switch (index) {
    case 0: {  // pizza slice
      std::vector<P> slice{{12, 20}, {88, 20}, {50, 96}};
      Shadowed(c, Box::Of(slice), [&](P p) { return SdPolygon(p, slice); }, Vertical(20, Rgb(0xFFE082), 96, Rgb(0xFFB300)),
               Rgb(0xE08600));
      for (P q : {P{38, 36}, P{62, 38}, P{50, 60}, P{44, 78}}) {
        // Slices of sausage below y = 70 are smaller because the pizza narrows towards its tip: at
        // y = 78 it is only 18 wide.
        c.Circle(q, q.y > 70 ? 4.5f : 7, Solid(0xB71C1C));
        c.Circle({q.x - 1, q.y - 1}, q.y > 70 ? 3.5f : 5.5f, Solid(0xE53935));
      }
      c.Circle({60, 58}, 3, Solid(0x33691E));
      // The crust comes last and covers the straight top edge of the slice together with its
      // outline.
      c.RoundBox({50, 18}, 41, 8, 8, Vertical(10, Rgb(0xE6A15C), 26, Rgb(0xB86B2B)));
      break;
    }
    case 1: {  // burger
      // The term p.y - 46 is negative above y = 46, so max cuts the ellipse to its upper half, a
      // dome with a flat underside.
      Sdf bun = [](P p) { return std::max(SdEllipse(p, {50, 46}, 40, 32), p.y - 46.f); };
      // Dome and lower bun together give the shadow and the outline. The black fill is a base
      // coat: the bun, the patty and the lower bun drawn afterwards cover nearly all of it.
      Shadowed(c, Box{10, 12, 90, 88}, [&](P p) { return std::min(bun(p), SdRoundBox(p, {50, 76}, 38, 9, 9)); },
               Solid(0x000000), Rgb(0xA0521D), 1.5f);
      c.Fill(Box{10, 12, 90, 48}, bun, Vertical(14, Rgb(0xFFC46B), 46, Rgb(0xE08A2E)));
      for (P s : {P{34, 26}, P{50, 20}, P{64, 28}, P{42, 36}, P{58, 38}, P{74, 38}, P{26, 38}})
        c.Ellipse(s, 2.6f, 1.6f, Solid(0xFFF8E1));
      std::vector<P> lettuce;
      // A zigzag of 17 points, 4.75 apart from x = 12 to 88, with y switching between 49 and 53.
      for (int i = 0; i <= 16; ++i) lettuce.push_back({12 + 76.f * float(i) / 16.f, 50 + (i % 2 ? 3.f : -1.f)});
      c.Polyline(lettuce, 7, Solid(0x7CB342));
      c.Polygon({{14, 54}, {86, 54}, {80, 62}, {66, 56}, {52, 64}, {40, 56}, {26, 62}}, Solid(0xFFCA28));
      c.RoundBox({50, 64}, 39, 7, 7, Vertical(57, Rgb(0x8D5B4C), 71, Rgb(0x4E342E)));
      c.RoundBox({50, 78}, 37, 8, 8, Vertical(70, Rgb(0xF5B461), 86, Rgb(0xD98A34)));
      break;
    }
    case 2: {  // ice cream cone
      std::vector<P> cone{{30, 48}, {70, 48}, {50, 97}};
      Shadowed(c, Box::Of(cone), [&](P p) { return SdPolygon(p, cone); }, Solid(0xE3A857), Rgb(0xA8672A));
      for (int i = 0; i < 5; ++i) {
        // Each pass moves one slanted line right by 9 and its mirror image left by 9, which builds
        // up the waffle pattern.
        float t = float(i) * 9.f;
        c.Fill(Box::Of(cone), [&, t](P p) {
          // Subtracting 1.2 turns the segments into bars 2.4 wide, and the 1.5 added to the cone
          // keeps them off its outline.
          return std::max(SdPolygon(p, cone) + 1.5f,
                          std::min(SdSegment(p, {22 + t, 40}, {62 + t, 100}), SdSegment(p, {78 - t, 40}, {38 - t, 100})) - 1.2f);
        }, Solid(0xB8742F));
      }
      c.Circle({50, 36}, 22, Solid(0xD81B60));
      c.Circle({50, 35}, 20.5f, Radial({44, 26}, 28, Rgb(0xF8BBD0), Rgb(0xEC407A)));
      // Four overlapping circles form the melted edge and hide the seam between the scoop and the
      // cone's flat top.
      c.Fill(Box{28, 40, 72, 58}, [](P p) {
        return std::min({SdCircle(p, {34, 48}, 6), SdCircle(p, {46, 50}, 7), SdCircle(p, {58, 49}, 6.5f), SdCircle(p, {68, 46}, 5)});
      }, Solid(0xEC407A));
      c.Line({50, 14}, {56, 4}, 2, Solid(0x33691E));
      c.Circle({50, 16}, 6, Radial({48, 14}, 7, Rgb(0xFF8A80), Rgb(0xC62828)));
      break;
    }
    case 3: {  // donut
      Shadowed(c, Box::Around({50, 52}, 42, 42), [](P p) { return SdCircle(p, {50, 52}, 42); },
               Radial({40, 40}, 55, Rgb(0xF2C27E), Rgb(0xC7853C)), Rgb(0x9A5B22));
      std::vector<P> icing;
      for (int i = 0; i < 96; ++i) {
        float a = 360.f * float(i) / 96.f;
        // The icing's edge swings between radius 32 and 38 in nine waves around the ring. With 96
        // points, each wave gets more than ten, enough to look smooth.
        float r = 35 + 3.f * std::sin(a * 3.14159f / 180.f * 9.f);
        icing.push_back(Polar({50, 52}, r, r, a));
      }
      c.Polygon(icing, Radial({40, 38}, 50, Rgb(0xF8A5C8), Rgb(0xE0457B)));
      const uint32_t sprinkle[5] = {0xFFFFFF, 0xFFEB3B, 0x42A5F5, 0x66BB6A, 0xAB47BC};
      for (int i = 0; i < 14; ++i) {
        // Steps of 51 degrees go almost twice around without landing on the same angle. Radii
        // repeat every 3 sprinkles and colours every 5, so no pairing of the two recurs before the
        // 15th, and there are only 14.
        float a = float(i) * 51.f, r = 22 + float(i % 3) * 4.5f;
        c.RoundBox(Polar({50, 52}, r, r, a), 3.2f, 1.2f, 1.2f, Solid(sprinkle[i % 5]), a * 1.7f);
      }
      // This disc, larger than the hole by 2.5, remains as the inner wall of the ring. Erasing has
      // to come last, or the disc would fill the hole again.
      c.Circle({50, 52}, 15, Solid(0xB7732F));
      c.EraseCircle({50, 52}, 12.5f);
      break;
    }
    case 4: {  // apple
      Sdf apple = [](P p) { return std::min({SdCircle(p, {37, 58}, 27), SdCircle(p, {63, 58}, 27), SdEllipse(p, {50, 70}, 30, 24)}); };
      Shadowed(c, Box{8, 30, 92, 96}, apple, Radial({36, 46}, 60, Rgb(0xFF6F61), Rgb(0xB71C1C)), Rgb(0x8E0000));
      c.Line({50, 36}, {54, 16}, 4.5f, Solid(0x6D4C41));
      // The sampled point is rotated, not the ellipse: the distance function only knows upright
      // ellipses, so the point is brought into the leaf's own frame.
      c.Fill(Box::Around({67, 20}, 16, 16), [](P p) { return SdEllipse(Rotate(p, {67, 20}, -25), {67, 20}, 14, 6.5f); },
             Vertical(12, Rgb(0x9CCC65), 28, Rgb(0x558B2F)));
      c.Ellipse({32, 50}, 6, 9, Solid(Rgb(0xFFFFFF, 0.45f)), 3);
      break;
    }
    case 5: {  // watermelon slice
      // Three half discs share the centre (50, 30) and the flat cut at y = 30. Their radii 46, 41
      // and 37.5 leave 5 of green rind and 3.5 of white around the red.
      Sdf half = [](P p) { return std::max(SdCircle(p, {50, 30}, 46), 30.f - p.y); };
      Shadowed(c, Box{4, 30, 96, 78}, half, Solid(0x2E7D32), Rgb(0x1B5E20));
      c.Fill(Box{4, 30, 96, 78}, [](P p) { return std::max(SdCircle(p, {50, 30}, 41), 30.f - p.y); }, Solid(0xE8F5E9));
      c.Fill(Box{4, 30, 96, 78}, [](P p) { return std::max(SdCircle(p, {50, 30}, 37.5f), 30.f - p.y); },
             Radial({50, 30}, 40, Rgb(0xFF6B6B), Rgb(0xE53935)));
      for (P s : {P{30, 40}, P{44, 48}, P{58, 48}, P{72, 40}, P{38, 58}, P{62, 58}, P{50, 38}})
        c.Fill(Box::Around(s, 4, 4), [s](P p) { return SdEllipse(p, s, 2, 3.2f); }, Solid(0x212121));
      break;
    }
    case 6: {  // cherries
      // The stems come before the cherries. Their lower ends, (32, 64) and (56, 66), fall within
      // 17 of the cherries' centres and so are covered.
      c.Polyline(ArcPoints({70, 64}, 38, 48, 180, 112, 16), 3.5f, Solid(0x558B2F));
      c.Polyline(ArcPoints({22, 66}, 34, 50, 0, 62, 16), 3.5f, Solid(0x558B2F));
      c.Fill(Box::Around({66, 14}, 18, 18), [](P p) { return SdEllipse(Rotate(p, {66, 14}, 20), {66, 14}, 15, 6); },
             Vertical(8, Rgb(0x9CCC65), 20, Rgb(0x558B2F)));
      for (P o : {P{31, 72}, P{66, 74}}) {
        Shadowed(c, Box::Around(o, 18, 18), [o](P p) { return SdCircle(p, o, 17); },
                 Radial({o.x - 6, o.y - 6}, 24, Rgb(0xFF6F61), Rgb(0xB71C1C)), Rgb(0x7F0000));
        c.Ellipse({o.x - 6, o.y - 6}, 4, 5, Solid(Rgb(0xFFFFFF, 0.55f)), 2);
      }
      break;
    }
    case 7: {  // coffee
      c.Ellipse({50, 88}, 42, 8, Solid(0x9E9E9E));
      c.Ellipse({50, 86}, 40, 7, Solid(0xFAFAFA));
      // Drawn before the cup, whose right side at x = 73 then covers the inner part of the ring
      // and leaves a handle.
      c.Ring({76, 60}, 10, 6, Solid(0xE0E0E0));
      Shadowed(c, Box{20, 36, 74, 88}, [](P p) { return SdRoundBox(p, {47, 62}, 26, 24, 10); },
               Linear({21, 0}, Rgb(0xFFFFFF), {73, 0}, Rgb(0xD6D6D6)), Rgb(0x9E9E9E));
      c.Ellipse({47, 42}, 23, 5.5f, Solid(0x6D4C41));
      c.Ellipse({47, 42}, 17, 3.5f, Solid(0x8D6E63));
      for (float x : {38.f, 50.f, 62.f}) {
        std::vector<P> steam;
        // Nine points climb from y = 32 to 8 while the sine moves them up to 3 sideways, a little
        // more than one full wave.
        for (int k = 0; k <= 8; ++k) steam.push_back({x + std::sin(float(k) * 0.9f) * 3.f, 32 - float(k) * 3.f});
        c.Polyline(steam, 3, Solid(Rgb(0xBDBDBD, 0.9f)));
      }
      c.Polygon(HeartPoints({47, 64}, 8), Solid(0xE57373));
      break;
    }
    case 8: {  // trophy
      Sdf cup = [](P p) {
        // The lower half of a circle, cut off at y = 20, is joined below to a flat lip that spans
        // y = 11 to 21 and hides the cut.
        float bowl = std::max(SdCircle(p, {50, 20}, 27), 20.f - p.y);
        return std::min(bowl, SdRoundBox(p, {50, 16}, 27, 5, 2));
      };
      // The left handle uses the left half of a circle (90 to 270) and the right one the right
      // half (-90 to 90). The cup drawn next covers their inner ends.
      for (float s : {-1.f, 1.f}) c.Arc({50 + s * 24, 28}, 10, s < 0 ? 90 : -90, s < 0 ? 270 : 90, 5, Solid(0xE0A000));
      Shadowed(c, Box{20, 8, 80, 50}, cup, kGold, Rgb(0xB07800));
      c.RoundBox({50, 56}, 5, 10, 2, Solid(0xE0A000));
      c.RoundBox({50, 72}, 18, 6, 3, kGold);
      Shadowed(c, Box{22, 78, 78, 94}, [](P p) { return SdRoundBox(p, {50, 86}, 26, 7, 3); },
               Vertical(79, Rgb(0x8D6E63), 93, Rgb(0x4E342E)), Rgb(0x3E2723));
      c.Polygon(StarPoints({50, 28}, 10, 4.2f), Solid(0xFFF9C4));
      c.RoundBox({50, 86}, 12, 2.5f, 1, Solid(0xFFD54F));
      break;
    }
    case 9:  // bomb
      c.Polyline(ArcPoints({80, 40}, 16, 22, 180, 100, 10), 3.5f, Solid(0x8D6E63));
      Shadowed(c, Box::Around({44, 60}, 34, 34), [](P p) { return SdCircle(p, {44, 60}, 34); },
               Radial({34, 48}, 45, Rgb(0x6B6B7A), Rgb(0x121218)), Rgb(0x000000));
      c.RoundBox({64, 30}, 9, 6, 2, Solid(0x424242), -40);
      c.Polygon(StarPoints({78, 16}, 14, 5, 8, 90), Solid(0xFF9800));
      // Turned by 22 degrees, about half of the 45 between the points of an eight-pointed star, so
      // its points fall between those of the orange star.
      c.Polygon(StarPoints({78, 16}, 8, 3, 8, 112), Solid(0xFFEB3B));
      c.Ellipse({32, 48}, 7, 10, Solid(Rgb(0xFFFFFF, 0.3f)), 3);
      break;
    case 10: {  // rocket
      const P o{50, 50};
      const float tilt = -40;
      // W takes a point of the upright rocket to its tilted place on the canvas, and L undoes
      // that. Corners and gradient ends go through W; distance functions receive canvas points and
      // need L first. Mixing them up would tilt a part the wrong way.
      auto W = [&](P q) { return Rotate(q, o, tilt); };
      auto L = [&](P p) { return Rotate(p, o, -tilt); };
      c.Polygon({W({42, 78}), W({58, 78}), W({50, 100})}, Solid(0xFF9800));
      c.Polygon({W({45, 78}), W({55, 78}), W({50, 92})}, Solid(0xFFEB3B));
      for (float s : {-1.f, 1.f})
        c.Polygon({W({50 + s * 12, 52}), W({50 + s * 26, 78}), W({50 + s * 10, 74})}, Solid(0xD32F2F));
      // In the upright frame this is an ellipse from y = 10 to 86, cut flat at 78, where the
      // flames begin. It is drawn after the fins and covers their inner corners.
      Sdf body = [&](P p) { return std::max(SdEllipse(L(p), {50, 48}, 14, 38), L(p).y - 78.f); };
      Shadowed(c, Box{8, 4, 96, 96}, body, Linear(W({36, 0}), Rgb(0xFFFFFF), W({64, 0}), Rgb(0xB0BEC5)), Rgb(0x607D8B));
      // Reuses the body, shrunk by 1 to spare the outline, and keeps what lies above y = 26 in the
      // rocket's own frame, so the red nose tilts with it.
      c.Fill(Box{8, 4, 96, 96}, [&](P p) { return std::max(body(p) + 1, L(p).y - 26.f); }, Solid(0xE53935));
      c.Circle(W({50, 46}), 7, Solid(0x607D8B));
      c.Circle(W({50, 46}), 5, Radial(W({48, 44}), 7, Rgb(0x81D4FA), Rgb(0x0277BD)));
      break;
    }
    case 11: {  // money bag
      Sdf bag = [](P p) {
        // A round bag joined to a neck that widens from 20 at y = 26 to 32 at y = 44, where it is
        // already inside the circle.
        return std::min({SdCircle(p, {50, 64}, 30), SdPolygon(p, {{40, 26}, {60, 26}, {66, 44}, {34, 44}})});
      };
      Shadowed(c, Box{18, 22, 82, 96}, bag, Radial({42, 56}, 45, Rgb(0xE9D3A8), Rgb(0xB8935A)), Rgb(0x7A5A2E));
      c.Polygon({{38, 28}, {30, 12}, {44, 18}, {50, 8}, {56, 18}, {70, 12}, {62, 28}}, Solid(0xB8935A));
      c.RoundBox({50, 29}, 14, 3.5f, 3, Solid(0x8D6E63));
      // The letter and the bar drawn next make a dollar sign. The letter is 30 high around y = 66,
      // from 51 to 81, and the bar runs from 46 to 86, so it sticks out by 5 at either end.
      detail::DrawTextCentered(c, "S", {50, 66}, 30, 6, Solid(0x2E7D32));
      c.Line({50, 46}, {50, 86}, 4, Solid(0x2E7D32));
      break;
    }
  }
}

}  // namespace art::emoji
