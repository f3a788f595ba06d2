// Dice, place badges, crown, lock and the left-room marker.
#include "art/art.h"
#include "art/detail.h"
#include "art/kit.h"

namespace art {

using namespace raster;
using kit::Sdf;

namespace {

// Reference size of a die in design units. DrawDice scales the corner radius, pip spacing and pip
// size from it, so a die keeps its proportions at any half size.
constexpr float kDiceHalf = 44, kDiceRadius = 16;

// Pip centres of a face, as offsets from the centre in units of the pip spacing.
std::vector<P> PipLayout(int value) {
  // The y axis points down, so -1 in y is the top row.
  const P tl{-1, -1}, tr{1, -1}, ml{-1, 0}, mr{1, 0}, bl{-1, 1}, br{1, 1}, c{0, 0};
  switch (value) {
    case 1: return {c};
    case 2: return {tr, bl};
    case 3: return {tr, c, bl};
    case 4: return {tl, tr, bl, br};
    case 5: return {tl, tr, c, bl, br};
    case 6: return {tl, tr, ml, mr, bl, br};
  }
  // Any other value gives a die without pips.
  return {};
}

// A dice of half size `half` centred on `o`, turned by `deg`; `soft` blurs its edges.
void DrawDice(Canvas& c, P o, float half, int value, float deg, float soft, float opacity, float squash = 1.f) {
  // Only the height is squashed. The corner radius follows the half size: 34 gives 34 * 16 / 44,
  // about 12.4.
  float hw = half, hh = half * squash, r = half * kDiceRadius / kDiceHalf;
  // Half the diagonal reaches the corners at any rotation, so one square box serves every angle;
  // the 2 is spare margin.
  float e = std::sqrt(hw * hw + hh * hh) + 2;
  Box box = Box::Around(o, e, e);
  // Only an opaque die casts a shadow. The fading ghosts of RollingDice pass a lower opacity and
  // skip it, or their shadows would pile up under the main die.
  if (opacity >= 1.f)
    kit::Shadow(c, box, [&](P p) { return SdRoundBox(p, o, hw, hh, r, deg); }, half * 0.08f, 0.3f, 6.f);
  // A grey body at full size, then a lighter one inset by 4.5% of the half size, leaves a thin
  // grey rim: about 2 units for a half size of 44.
  c.Fill(box, [&](P p) { return SdRoundBox(p, o, hw, hh, r, deg); }, Solid(0xA9A9B3), soft, opacity);
  float in = half * 0.045f;
  c.Fill(box, [&](P p) { return SdRoundBox(p, o, hw - in, hh - in, r - in, deg); },
         Radial({o.x - half * 0.35f, o.y - half * 0.45f}, half * 2.1f, Rgb(0xFFFFFF), Rgb(0xD9D9E0)), soft, opacity);
  float step = half * 24.f / kDiceHalf, pr = half * 8.5f / kDiceHalf;
  for (P q : PipLayout(value)) {
    // The offset is squashed before it is rotated, the same order in which the body is formed, so
    // the pips stay in place on a flattened die. The pips themselves stay round.
    P centre = Rotate({o.x + q.x * step, o.y + q.y * step * squash}, o, deg);
    c.Circle(centre, pr, Radial({centre.x - pr * 0.3f, centre.y - pr * 0.3f}, pr * 1.4f, Rgb(0x3A3A44), Rgb(0x0E0E12)), soft, opacity);
  }
}

}  // namespace

eng::PicturePtr DiceFace(int value) {
  // Rejected before the cache is asked, so no key is formed for a value outside 1 to 6.
  if (value < 1 || value > 6) return nullptr;
  return detail::Cached("dice/" + std::to_string(value), [value] {
    Canvas c(128, 128);
    DrawDice(c, {50, 49}, kDiceHalf, value, 0, 1, 1);
    return c.Finish("dice_" + std::to_string(value));
  });
}

eng::PicturePtr RollingDice(int frame) {
  if (frame < 0 || frame >= kRollingDiceFrames) return nullptr;
  return detail::Cached("dice/rolling/" + std::to_string(frame), [frame] {
    Canvas c(128, 128);
    P o{50, 50};
    // Each frame turns the die 57 degrees further: 25, 82, 139 and so on.
    float deg = 25.f + 57.f * float(frame);
    // One face per frame. If kRollingDiceFrames grew, the added entries would be 0 and draw no
    // pips, so extend this list together with it.
    static constexpr int kFaces[kRollingDiceFrames] = {3, 6, 2, 5, 1, 4};
    int face = kFaces[frame];
    float squash = frame % 2 ? 0.88f : 1.f;
    // Speed marks round the dice, then two fading ghosts of its earlier turns.
    for (int k = 0; k < 2; ++k)
      c.Arc(o, 46.f - float(k) * 4.f, deg + 120.f + float(k) * 180.f, deg + 190.f + float(k) * 180.f, 3.f,
            Solid(Rgb(0x9EA7B8, 0.8f)));
    // Drawn from faintest to clearest so that the sharp die ends on top. The oldest ghost, 34
    // degrees behind, shows another face: face % 6 + 1 turns 3 into 4 and 6 into 1.
    DrawDice(c, o, 34, (face % 6) + 1, deg - 34, 5.f, 0.25f, squash);
    DrawDice(c, o, 34, face, deg - 16, 3.f, 0.45f, squash);
    DrawDice(c, o, 34, face, deg, 1.8f, 1.f, squash);
    return c.Finish("dice_rolling_" + std::to_string(frame));
  });
}

eng::PicturePtr DiceArrow() {
  return detail::Cached("dice/arrow", [] {
    Canvas c(96, 128);
    std::vector<P> head{{14, 66}, {86, 66}, {50, 122}};
    // Shaft and head are joined into one distance function so that the outline follows the whole
    // silhouette and does not cut across where they meet.
    Sdf arrow = kit::Union({[](P p) { return SdRoundBox(p, {50, 38}, 13, 32, 6); },
                            [head](P p) { return SdPolygon(p, head); }});
    Box box{8, 2, 92, 128};
    kit::Shadow(c, box, arrow, 3, 0.3f, 6);
    kit::Outlined(c, box, arrow, Vertical(6, Rgb(0xFFE066), 122, Rgb(0xFF8F1F)), Rgb(0xFFFFFF), 4.5f);
    c.Fill(box, [](P p) { return SdRoundBox(p, {44, 36}, 3, 24, 3); }, Solid(Rgb(0xFFFFFF, 0.55f)));
    return c.Finish("dice_arrow");
  });
}

eng::PicturePtr DiceShadow() {
  return detail::Cached("dice/shadow", [] {
    Canvas c(128, 128);
    // One unit larger on each side than the die of DiceFace and on the same centre, so a rim of it
    // shows when the two are drawn in register.
    c.RoundBox({50, 49}, kDiceHalf + 1, kDiceHalf + 1, kDiceRadius, Solid(Rgb(0x101018, 0.55f)));
    return c.Finish("dice_shadow");
  });
}

eng::PicturePtr PlaceBadge(int place) {
  // This check guards both the index into metals and the single digit character built below.
  if (place < 1 || place > 4) return nullptr;
  return detail::Cached("badge/" + std::to_string(place), [place] {
    struct Metal { uint32_t light, dark, rim, ribbon, text; };
    static const Metal metals[4] = {
        {0xFFF176, 0xF9A825, 0xB57F00, 0xE53935, 0x7A4F00},  // gold
        {0xFFFFFF, 0xB0BEC5, 0x6F8691, 0x1E88E5, 0x37474F},  // silver
        {0xFFD3A1, 0xCD7F32, 0x80471C, 0x43A047, 0x5A2E0E},  // bronze
        {0xB0BEC5, 0x607D8B, 0x37474F, 0x8E24AA, 0xFFFFFF},  // fourth: plain steel
    };
    const Metal& m = metals[place - 1];
    Canvas c(128, 128);
    // Ribbon tails behind the medal.
    for (float s : {-1.f, 1.f}) {
      // s mirrors the tail about x = 50. The fourth point lies higher than its neighbours (86
      // against 94 and 96), which cuts the notch in the ribbon's end.
      std::vector<P> tail{{50 + s * 4, 56}, {50 + s * 24, 50}, {50 + s * 30, 94}, {50 + s * 21, 86}, {50 + s * 12, 96}};
      c.Polygon(tail, Solid(Shade(Rgb(m.ribbon), 0.75f)));
      std::vector<P> inner{{50 + s * 8, 58}, {50 + s * 22, 54}, {50 + s * 26, 88}, {50 + s * 21, 82}, {50 + s * 15, 88}};
      c.Polygon(inner, Solid(m.ribbon));
    }
    P o{50, 42};
    kit::Shadow(c, Box::Around(o, 40, 40), [o](P p) { return SdCircle(p, o, 38); }, 2.5f, 0.3f, 5);
    // Eighteen shallow tips, 20 degrees apart and between radius 35 and 40, give the medal a
    // scalloped edge.
    c.Polygon(StarPoints(o, 40, 35, 18, 90), Solid(m.rim));
    c.Circle(o, 33, Vertical(10, Rgb(m.light), 75, Rgb(m.dark)));
    c.Ring(o, 27, 2.2f, Solid(Shade(Rgb(m.rim), 1.15f)));
    // The gradient runs from dark to light, opposite to the disc around it, so the centre looks
    // sunken.
    c.Circle(o, 25.5f, Vertical(18, Rgb(m.dark), 68, Rgb(m.light)));
    std::string digit(1, char('0' + place));
    // The faint offset copy goes first so that the real digit covers it and only a shadow remains.
    detail::DrawTextCentered(c, digit, {o.x + 1, o.y + 1.5f}, 28, 7.5f, Solid(Rgb(0x000000, 0.25f)));
    detail::DrawTextCentered(c, digit, o, 28, 7.5f, Solid(m.text));
    c.Arc(o, 30, 105, 165, 3, Solid(Rgb(0xFFFFFF, 0.7f)));
    return c.Finish("place_" + std::to_string(place));
  });
}

eng::PicturePtr Crown() {
  return detail::Cached("crown", [] {
    Canvas c(128, 96);
    std::vector<P> body{{10, 24}, {31, 44}, {50, 12}, {69, 44}, {90, 24}, {85, 64}, {15, 64}};
    Box box = Box::Of(body);
    Sdf sdf = [body](P p) { return SdPolygon(p, body); };
    kit::Shadow(c, box, sdf, 3, 0.3f, 5);
    kit::Outlined(c, box, sdf, Vertical(12, Rgb(0xFFE45C), 64, Rgb(0xF2A000)), Rgb(0xA86B00), 2.5f);
    // The balls sit 2 units above the three upper points of the body and are drawn after it to
    // cover those points.
    for (P tip : {P{10, 22}, P{50, 10}, P{90, 22}}) {
      c.Circle(tip, 6.5f, Solid(0xA86B00));
      c.Circle(tip, 4.5f, Radial({tip.x - 1.5f, tip.y - 1.5f}, 6, Rgb(0xFFF6C0), Rgb(0xFFC107)));
    }
    c.RoundBox({50, 63}, 38, 7.5f, 3, Solid(0xA86B00));
    c.RoundBox({50, 62.5f}, 36, 5.5f, 2.5f, Vertical(57, Rgb(0xFFD54F), 68, Rgb(0xE69500)));
    c.Circle({50, 62.5f}, 4.5f, Radial({49, 61}, 5, Rgb(0xFF8A80), Rgb(0xD50000)));
    c.Circle({30, 62.5f}, 3.5f, Radial({29, 61}, 4, Rgb(0x82B1FF), Rgb(0x1565C0)));
    c.Circle({70, 62.5f}, 3.5f, Radial({69, 61}, 4, Rgb(0xB9F6CA), Rgb(0x2E7D32)));
    c.Polygon({{46, 26}, {50, 18}, {54, 26}, {50, 44}}, Solid(Rgb(0xFFFFFF, 0.35f)));
    return c.Finish("crown");
  });
}

eng::PicturePtr Lock() {
  return detail::Cached("lock", [] {
    Canvas c(96, 120);
    const Paint steel = Linear({20, 0}, Rgb(0xECEFF1), {80, 0}, Rgb(0x78909C));
    Sdf shackle = [](P p) {
      // The upper half circle ends at x = 50 - 24 = 26 and 50 + 24 = 74, exactly where the legs
      // begin. All three are centre lines; taking 5.5 off the smallest distance makes a bar 11
      // units thick with no seam.
      float arc = SdArc(p, {50, 48}, 24, 0, 180);
      float legs = std::min(SdSegment(p, {26, 48}, {26, 66}), SdSegment(p, {74, 48}, {74, 66}));
      return std::min(arc, legs) - 5.5f;
    };
    Box sbox{18, 16, 82, 70};
    kit::Outlined(c, sbox, shackle, steel, Rgb(0x455A64), 2);
    // The body starts at y = 60, above the legs' ends at 66, and is drawn after the shackle so
    // that it hides them.
    Sdf body = [](P p) { return SdRoundBox(p, {50, 90}, 38, 30, 9); };
    Box bbox{12, 60, 88, 120};
    kit::Shadow(c, bbox, body, 3, 0.3f, 6);
    kit::Outlined(c, bbox, body, Vertical(60, Rgb(0xFFD54F), 120, Rgb(0xF08C00)), Rgb(0x9A5B00), 2.5f);
    c.RoundBox({50, 66}, 34, 2, 1, Solid(Rgb(0xFFFFFF, 0.45f)));
    c.Circle({50, 84}, 7.5f, Solid(0x4E342E));
    c.Polygon({{45.5f, 85}, {54.5f, 85}, {57, 104}, {43, 104}}, Solid(0x4E342E));
    return c.Finish("lock");
  });
}

eng::PicturePtr LeftRoom() {
  return detail::Cached("left_room", [] {
    Canvas c(128, 128);
    P o{50, 50};
    kit::Shadow(c, Box::Around(o, 46, 46), [o](P p) { return SdCircle(p, o, 46); }, 3, 0.3f, 6);
    c.Circle(o, 46, Solid(0x424242));
    c.Circle(o, 43, Vertical(6, Rgb(0x8A8A8A), 94, Rgb(0x555555)));
    const Paint white = Solid(0xFFFFFF);
    // An open door with an arrow walking out of it.
    c.Polyline({{56, 34}, {56, 22}, {24, 22}, {24, 78}, {56, 78}, {56, 66}}, 7, white);
    c.Polygon({{24, 22}, {44, 30}, {44, 86}, {24, 78}}, Solid(0xE0E0E0));
    c.Circle({39, 56}, 2.6f, Solid(0x555555));
    // The shaft runs to x = 74, past the head's base at 68, so no gap shows between them.
    c.Line({48, 50}, {74, 50}, 9, Solid(0xFF5252));
    c.Polygon({{68, 35}, {86, 50}, {68, 65}}, Solid(0xFF5252));
    return c.Finish("left_room");
  });
}

}  // namespace art
