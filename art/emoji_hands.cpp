// Emoji set 2: hand signs and symbols.
#include "art/detail.h"
#include "art/emoji_sets.h"
#include "art/kit.h"

namespace art::emoji {

using namespace raster;
using kit::Sdf;

namespace {

// Draws hand signs from signed distance shapes. A pose holds finger lengths, leans and a thumb
// choice, a frame maps canvas points into the hand's own units, and each part of the hand gets the
// same skin gradient and edge. Thumbs up and down skip poses and share one fist that can be turned
// over, while the last four pictures set white marks on a button base. Later paint covers earlier
// paint, so the order of calls shapes the picture. An index without a case draws nothing.
const Paint kSkin = Vertical(10, Rgb(0xFFD54F), 95, Rgb(0xF5A300));
const eng::Color kLine = Rgb(0xB06F00);
constexpr float kEdge = 2.2f;

// An open or partly closed hand in its own frame (palm centre at 0, 0, fingers pointing up,
// thumb on the +x side), placed by `centre`, `scale`, `deg` and mirrored when `mirror`.
struct HandPose {
  P centre{50, 60};
  float scale = 1.35f;
  float deg = 0;
  bool mirror = false;
  float fingers[4] = {20, 26, 28, 24};  // little to index; 0 is folded
  float spread[4] = {0, 0, 0, 0};       // degrees each finger leans towards the thumb
  int thumb = 1;                        // 0 folded across the palm, 1 out to the side
  bool okRing = false;                  // thumb and index meet in a ring
};

struct Frame {
  const HandPose& h;
  // Undoes the placement step by step: turn back about the centre, move the centre to the origin,
  // divide by the scale, then flip x. Shapes can thus be written once, for an upright and
  // unmirrored hand.
  P Local(P p) const {
    P q = Rotate(p, h.centre, -h.deg) - h.centre;
    q = q * (1.f / h.scale);
    if (h.mirror) q.x = -q.x;
    return q;
  }
  P World(P q) const {
    if (h.mirror) q.x = -q.x;
    return Rotate(h.centre + q * h.scale, h.centre, h.deg);
  }
  // Local shrinks distances along with points, so the result is multiplied back: 2 local units at
  // scale 1.35 are 2.7 canvas units. That keeps the edge equally wide at different scales. The
  // lambda holds `this`, so the Frame must outlive the returned shape.
  Sdf Shape(std::function<float(P)> local) const {
    return [this, local = std::move(local)](P p) { return local(Local(p)) * h.scale; };
  }
  Box Bounds() const { return Box::Around(h.centre, 48 * h.scale, 48 * h.scale); }
};

void Part(Canvas& c, const Frame& f, const Sdf& sdf) { kit::Outlined(c, f.Bounds(), sdf, kSkin, kLine, kEdge); }

void DrawHandPose(Canvas& c, const HandPose& h) {
  Frame f{h};
  const float xs[4] = {-11.5f, -4, 4, 11.5f};
  for (int i = 0; i < 4; ++i) {
    if (h.fingers[i] <= 0) continue;
    P base{xs[i], -6};
    P tip = Rotate({xs[i], -6 - h.fingers[i]}, base, -h.spread[i]);
    Part(c, f, f.Shape([=](P q) { return SdSegment(q, base, tip) - 3.9f; }));
  }
  // The palm is painted over the finger roots, which start at y -6, below its top edge at -9.
  // Knuckles and thumb follow so that they stay in front.
  Part(c, f, f.Shape([](P q) { return SdRoundBox(q, {0, 6}, 16, 15, 8); }));
  for (int i = 0; i < 4; ++i) {
    if (h.fingers[i] > 0) continue;
    // A folded finger shows as a knuckle along the top of the palm.
    P k{xs[i], -7};
    Part(c, f, f.Shape([=](P q) { return SdRoundBox(q, k, 4, 5.5f, 3.8f); }));
  }
  if (h.okRing) {
    // The absolute distance to a circle of radius 8, less 3.6, leaves a ring from radius 4.4 to
    // 11.6. This branch wins over `thumb`.
    Part(c, f, f.Shape([](P q) { return std::abs(SdCircle(q, {14, -12}, 8)) - 3.6f; }));
  } else if (h.thumb == 1) {
    Part(c, f, f.Shape([](P q) { return SdSegment(q, {12, 10}, {25, -4}) - 4.4f; }));
  } else {
    Part(c, f, f.Shape([](P q) { return SdSegment(q, {12, 9}, {-5, 3}) - 4.4f; }));
  }
}

// A fist with the thumb up; `down` turns it upside down.
void DrawThumb(Canvas& c, bool down) {
  // A half turn about (50, 50) is its own inverse, so X can both map sample points into the
  // upright shape and move line ends out of it: (54, 57) becomes (46, 43).
  auto X = [down](P p) { return down ? P{100 - p.x, 100 - p.y} : p; };
  Box all{2, 2, 98, 98};
  kit::Outlined(c, all, [&](P p) { return SdRoundBox(X(p), {22, 64}, 8, 24, 3); }, Solid(0x1E88E5), Rgb(0x0D47A1), kEdge);
  kit::Outlined(c, all, [&](P p) { return SdRoundBox(X(p), {56, 64}, 25, 24, 10); }, kSkin, kLine, kEdge);
  kit::Outlined(c, all, [&](P p) { return SdSegment(X(p), {40, 52}, {45, 12}) - 8.5f; }, kSkin, kLine, kEdge);
  for (float y : {57.f, 68.f, 78.f}) c.Line(X({54, y}), X({80, y}), kEdge, Solid(kLine));
}

void Symbol(Canvas& c, uint32_t colour) { kit::ButtonBase(c, Rgb(colour)); }

void MotionLines(Canvas& c, std::initializer_list<std::pair<P, P>> lines) {
  for (auto& [a, b] : lines) c.Line(a, b, 3.2f, Solid(0xFF9800));
}

}  // namespace

void DrawHand(Canvas& c, int index) {
  switch (index) {
    case 0: DrawThumb(c, false); break;
    case 1: DrawThumb(c, true); break;
    case 2: {  // clap
      HandPose l;
      l.centre = {38, 60};
      l.scale = 1.1f;
      l.deg = 22;
      l.mirror = true;
      // The copy keeps the scale; the values changed below make it the mirror image about x = 50:
      // centre 38 to 62, 22 to -22 degrees.
      HandPose r = l;
      r.centre = {62, 60};
      r.deg = -22;
      r.mirror = false;
      DrawHandPose(c, l);
      DrawHandPose(c, r);
      MotionLines(c, {{{50, 4}, {50, 12}}, {{34, 8}, {38, 14}}, {{66, 8}, {62, 14}}});
      break;
    }
    case 3: {  // ok
      HandPose h;
      // Zero leaves out the straight index finger, as the ring stands in for it; its knuckle is
      // still painted, beneath the ring.
      h.fingers[3] = 0;
      h.okRing = true;
      h.spread[0] = -12;
      h.spread[1] = -5;
      DrawHandPose(c, h);
      break;
    }
    case 4: {  // victory
      HandPose h;
      h.fingers[0] = 0;
      h.fingers[1] = 0;
      h.spread[2] = -12;
      h.spread[3] = 14;
      h.fingers[2] = 30;
      h.fingers[3] = 30;
      h.thumb = 0;
      DrawHandPose(c, h);
      break;
    }
    case 5: {  // wave
      HandPose h;
      h.deg = -18;
      h.spread[0] = -10;
      h.spread[1] = -3;
      h.spread[2] = 3;
      h.spread[3] = 10;
      DrawHandPose(c, h);
      c.Arc({54, 58}, 48, 150, 185, 3.2f, Solid(0xFF9800));
      c.Arc({54, 58}, 42, 155, 180, 3.2f, Solid(0xFF9800));
      break;
    }
    case 6: {  // fist
      HandPose h;
      h.centre = {52, 56};
      h.scale = 1.65f;
      for (float& f : h.fingers) f = 0;
      h.thumb = 0;
      DrawHandPose(c, h);
      MotionLines(c, {{{6, 38}, {14, 40}}, {{4, 54}, {13, 54}}, {{6, 70}, {14, 68}}});
      break;
    }
    case 7: {  // point up
      HandPose h;
      h.centre = {50, 66};
      h.scale = 1.3f;
      h.fingers[0] = 0;
      h.fingers[1] = 0;
      h.fingers[2] = 0;
      h.fingers[3] = 34;
      h.thumb = 0;
      DrawHandPose(c, h);
      break;
    }
    case 8:  // check
      Symbol(c, 0x43A047);
      c.Polyline({{27, 52}, {43, 68}, {74, 34}}, 11, Solid(0xFFFFFF));
      break;
    case 9:  // cross
      Symbol(c, 0xE53935);
      c.Line({32, 32}, {68, 68}, 11, Solid(0xFFFFFF));
      c.Line({68, 32}, {32, 68}, 11, Solid(0xFFFFFF));
      break;
    case 10:  // question
      Symbol(c, 0x7E57C2);
      detail::DrawTextCentered(c, "?", {50, 50}, 50, 10, Solid(0xFFFFFF));
      break;
    case 11:  // exclamation
      Symbol(c, 0xFB8C00);
      detail::DrawTextCentered(c, "!!", {50, 50}, 50, 10, Solid(0xFFFFFF));
      break;
  }
}

}  // namespace art::emoji
