// Emoji set 1: round animal faces.
#include "art/emoji_sets.h"
#include "art/kit.h"

namespace art::emoji {

using namespace raster;

namespace {

const eng::Color kDark = Rgb(0x2B1B12);

// Paints the shadow, then a darkened disc of radius r, then a gradient disc 1.5 smaller, so the
// darker disc stays visible as a thin rim. The gradient starts up and to the left of `o`, which
// lights the head from that side. The head hides whatever was drawn beneath it, so ears meant to
// sit behind it must be drawn before this call.
void Head(Canvas& c, P o, float r, uint32_t light, uint32_t dark) {
  kit::Shadow(c, Box::Around(o, r, r), [=](P p) { return SdCircle(p, o, r); }, 2.5f, 0.25f, 6);
  c.Circle(o, r, Solid(Shade(Rgb(dark), 0.85f)));
  c.Circle(o, r - 1.5f, Radial({o.x - r * 0.25f, o.y - r * 0.4f}, r * 1.5f, Rgb(light), Rgb(dark)));
}

// The eyes mirror each other about x = 50, but the highlight offset is not multiplied by s: both
// glints sit at the upper left, matching the light on the head.
void Eyes(Canvas& c, float y, float dx, float r) {
  for (float s : {-1.f, 1.f}) {
    c.Circle({50 + s * dx, y}, r, Solid(kDark));
    c.Circle({50 + s * dx - r * 0.35f, y - r * 0.35f}, r * 0.35f, Solid(0xFFFFFF));
  }
}

// Outer ends are 40 from the middle and inner ends 20. With y = 66 the right pair runs from (90,
// 62) to (70, 66) and from (90, 72) to (70, 69), so the hairs fan outwards.
void Whiskers(Canvas& c, float y, eng::Color colour) {
  for (float s : {-1.f, 1.f}) {
    c.Line({50 + s * 40, y - 4}, {50 + s * 20, y}, 1.8f, Solid(colour));
    c.Line({50 + s * 40, y + 6}, {50 + s * 20, y + 3}, 1.8f, Solid(colour));
  }
}

void Snout(Canvas& c, float y) {  // the small "w" mouth under a nose
  // Angles are in degrees with 90 pointing up, while y grows downwards, so 200 to 340 is a bowl.
  // The two bowls of radius 5 are centred 10 apart and therefore meet at x = 50, under the nose.
  c.Arc({45, y}, 5, 200, 340, 2.6f, Solid(kDark));
  c.Arc({55, y}, 5, 200, 340, 2.6f, Solid(kDark));
}

// Reflects about x = 50, so (14, 44) becomes (86, 44). The order of the points is kept, which
// reverses the direction in which the outline runs.
std::vector<P> Mirror(const std::vector<P>& pts) {
  std::vector<P> out;
  for (P p : pts) out.push_back({100 - p.x, p.y});
  return out;
}

}  // namespace

// Later shapes cover earlier ones, so the order of calls within a case is part of the drawing. An
// index without a case draws nothing. Cases that declare initialised locals need their braces,
// since C++ forbids jumping past such a declaration to a later label.
void DrawAnimal(Canvas& c, int index) {
  switch (index) {
    case 0: {  // cat
      // The ear's two base corners lie about 37.9 and 32.1 from the head's centre (50, 56), within
      // its radius of 38. The head drawn next therefore hides the base edge and leaves only the
      // tip showing.
      std::vector<P> ear{{14, 44}, {20, 6}, {48, 24}}, inner{{21, 36}, {24, 15}, {40, 26}};
      c.Polygon(ear, Solid(0xF57C00));
      c.Polygon(Mirror(ear), Solid(0xF57C00));
      c.Polygon(inner, Solid(0xFFAB91));
      c.Polygon(Mirror(inner), Solid(0xFFAB91));
      Head(c, {50, 56}, 38, 0xFFCC80, 0xF57C00);
      for (float s : {-1.f, 1.f}) {
        c.Ellipse({50 + s * 14, 52}, 6.5f, 7.5f, Solid(0x9CCC65));
        c.Ellipse({50 + s * 14, 52}, 2, 6.5f, Solid(kDark));
      }
      c.Polygon({{45, 63}, {55, 63}, {50, 69}}, Solid(0xF06292));
      Snout(c, 70);
      Whiskers(c, 66, Rgb(0x5D4037));
      break;
    }
    case 1:  // dog
      Head(c, {50, 54}, 37, 0xE8C39E, 0xB0794A);
      // The patch shares its centre with the right eye, which Eyes puts at 50 + 14. Moving the
      // eyes means moving the patch too.
      c.Ellipse({64, 47}, 10, 11, Solid(0x8D5B33));
      // Unlike the other animals' ears, these come after the head, so they hang over its sides.
      for (float s : {-1.f, 1.f})
        c.RoundBox({50 + s * 34, 48}, 10, 24, 10, Vertical(24, Rgb(0x6D4C41), 72, Rgb(0x4E342E)), -s * 18);
      c.Ellipse({50, 69}, 19, 15, Solid(0xFFE9CC));
      Eyes(c, 47, 14, 4.5f);
      c.RoundBox({50, 82}, 5.5f, 7, 5, Solid(0xFF6F7F));
      c.Line({50, 66}, {50, 76}, 2.4f, Solid(kDark));
      c.Arc({45, 72}, 5, 200, 340, 2.4f, Solid(kDark));
      c.Arc({55, 72}, 5, 200, 340, 2.4f, Solid(kDark));
      // The nose goes on after the line, whose upper end at y = 66 lies inside it (58 to 68), so
      // the two join without a gap.
      c.Ellipse({50, 63}, 7, 5, Solid(kDark));
      break;
    case 2: {  // pig
      std::vector<P> ear{{18, 32}, {16, 8}, {40, 20}};
      c.Polygon(ear, Solid(0xEC7FA6));
      c.Polygon(Mirror(ear), Solid(0xEC7FA6));
      Head(c, {50, 55}, 38, 0xFFD6E4, 0xF48FB1);
      Eyes(c, 46, 15, 4.2f);
      c.Ellipse({50, 65}, 15, 11, Solid(0xF06292));
      // Smaller by 2 and raised by 1, so the darker ellipse shows as a rim 1 thick at the top (54
      // to 55) and 3 at the bottom (73 to 76), which makes the snout look raised.
      c.Ellipse({50, 64}, 13, 9, Solid(0xF78AB0));
      c.Ellipse({45, 64}, 2.6f, 4, Solid(0x8E2450));
      c.Ellipse({55, 64}, 2.6f, 4, Solid(0x8E2450));
      kit::Cheeks(c, 60, 28, 5, Rgb(0xE91E63), 0.35f);
      break;
    }
    case 3:  // frog
      // The face is an ellipse, so Head, which draws circles, cannot be used; its shadow, rim and
      // gradient steps are repeated here.
      kit::Shadow(c, Box::Around({50, 60}, 44, 32), [](P p) { return SdEllipse(p, {50, 60}, 44, 32); }, 2.5f, 0.25f, 6);
      for (float s : {-1.f, 1.f}) c.Circle({50 + s * 22, 30}, 16, Solid(0x558B2F));
      c.Ellipse({50, 60}, 44, 32, Solid(0x558B2F));
      c.Ellipse({50, 59}, 42.5f, 30.5f, Radial({40, 44}, 60, Rgb(0xAEDD7A), Rgb(0x5E9C33)));
      for (float s : {-1.f, 1.f}) {
        // These lighter discs come after the face so that they cover its rim where they overlap
        // it, and the eye bumps run into the face without a dark line between them.
        c.Circle({50 + s * 22, 30}, 14.5f, Radial({45 + s * 22, 22}, 20, Rgb(0xAEDD7A), Rgb(0x6FAE3E)));
        c.Circle({50 + s * 22, 30}, 10, Solid(0xFFFFFF));
        c.Circle({50 + s * 22, 31}, 5.5f, Solid(kDark));
      }
      c.Arc({50, 44}, 30, 215, 325, 4, Solid(0x2E5A16));
      kit::Cheeks(c, 64, 30, 6, Rgb(0xFF8A80), 0.5f);
      break;
    case 4:  // bear
      for (float s : {-1.f, 1.f}) {
        c.Circle({50 + s * 28, 24}, 13, Solid(0x6D4C41));
        c.Circle({50 + s * 28, 24}, 7, Solid(0xD7B49E));
      }
      Head(c, {50, 56}, 37, 0xB08D7E, 0x6D4C41);
      c.Ellipse({50, 68}, 17, 13, Solid(0xE6CDBE));
      Eyes(c, 49, 14, 4.5f);
      c.Ellipse({50, 62}, 6.5f, 4.5f, Solid(kDark));
      // The line joins the nose to the point near (50, 72) where the two mouth arcs meet.
      c.Line({50, 64}, {50, 71}, 2.4f, Solid(kDark));
      c.Arc({45, 70}, 5, 200, 340, 2.4f, Solid(kDark));
      c.Arc({55, 70}, 5, 200, 340, 2.4f, Solid(kDark));
      break;
    case 5:  // panda
      for (float s : {-1.f, 1.f}) c.Circle({50 + s * 28, 24}, 13, Solid(0x212121));
      Head(c, {50, 56}, 37, 0xFFFFFF, 0xC9CCD6);
      for (float s : {-1.f, 1.f}) {
        // Eyes is not used here, because its dark discs would hardly show against these dark
        // patches; a white disc with a small pupil takes their place.
        c.Ellipse({50 + s * 15, 51}, 8.5f, 11.5f, Solid(0x212121));
        c.Circle({50 + s * 14, 50}, 3.6f, Solid(0xFFFFFF));
        c.Circle({50 + s * 14, 50.5f}, 2, Solid(kDark));
      }
      c.Ellipse({50, 64}, 5.5f, 4, Solid(0x212121));
      Snout(c, 70);
      break;
    case 6:  // lion
      // The shadow uses a plain circle of radius 44, about midway between the mane's tips at 48
      // and its notches at 39, instead of the star outline itself.
      kit::Shadow(c, Box::Around({50, 52}, 48, 48), [](P p) { return SdCircle(p, {50, 52}, 44); }, 2.5f, 0.25f, 6);
      c.Polygon(StarPoints({50, 52}, 48, 39, 16, 90), Radial({50, 52}, 48, Rgb(0xE65100), Rgb(0xA84300)));
      c.Circle({50, 52}, 38, Solid(0xC05A00));
      for (float s : {-1.f, 1.f}) {
        c.Circle({50 + s * 22, 28}, 8, Solid(0xF9B233));
        c.Circle({50 + s * 22, 28}, 4, Solid(0xC77800));
      }
      c.Circle({50, 55}, 31, Radial({42, 42}, 42, Rgb(0xFFE082), Rgb(0xF6A91C)));
      Eyes(c, 49, 12, 4.2f);
      c.Circle({44, 67}, 8, Solid(0xFFF4D6));
      c.Circle({56, 67}, 8, Solid(0xFFF4D6));
      c.Polygon({{44, 59}, {56, 59}, {50, 66}}, Solid(0x5D3A1A));
      c.Arc({50, 68}, 7, 220, 320, 2.4f, Solid(kDark));
      break;
    case 7:  // monkey
      for (float s : {-1.f, 1.f}) {
        c.Circle({50 + s * 36, 54}, 12, Solid(0x5D4037));
        c.Circle({50 + s * 36, 54}, 7, Solid(0xF2C2A8));
      }
      Head(c, {50, 52}, 36, 0x9C7A6B, 0x5D4037);
      // The smallest of several distances is the distance to their union, so two eye circles and a
      // muzzle are filled as one shape without seams. The box leaves at least 2 units around them;
      // keep it larger than the shape when changing a radius.
      c.Fill(Box{24, 32, 76, 86}, [](P p) {
        return std::min({SdCircle(p, {39, 48}, 13), SdCircle(p, {61, 48}, 13), SdEllipse(p, {50, 67}, 22, 15)});
      }, Solid(0xF2C2A8));
      Eyes(c, 49, 11, 4.2f);
      c.Circle({47, 62}, 1.6f, Solid(kDark));
      c.Circle({53, 62}, 1.6f, Solid(kDark));
      c.Arc({50, 62}, 12, 210, 330, 3, Solid(kDark));
      break;
    case 8:  // rabbit
      for (float s : {-1.f, 1.f}) {
        c.RoundBox({50 + s * 14, 22}, 9, 24, 9, Solid(0xCFD2DA), s * 10);
        c.RoundBox({50 + s * 14, 24}, 4.5f, 17, 4.5f, Solid(0xF8A5C2), s * 10);
      }
      Head(c, {50, 63}, 32, 0xFFFFFF, 0xC9CCD6);
      Eyes(c, 58, 12, 4);
      c.Polygon({{46, 65}, {54, 65}, {50, 70}}, Solid(0xF06292));
      Snout(c, 72);
      for (float s : {-1.f, 1.f}) {
        c.RoundBox({50 + s * 3.2f, 80}, 3.6f, 4.5f, 1, Solid(0x9E9E9E));
        c.RoundBox({50 + s * 3.2f, 79.5f}, 2.8f, 3.8f, 0.8f, Solid(0xFFFFFF));
      }
      kit::Cheeks(c, 68, 20, 5, Rgb(0xF48FB1), 0.5f);
      break;
    case 9:  // mouse
      for (float s : {-1.f, 1.f}) {
        c.Circle({50 + s * 30, 27}, 18, Solid(0x78909C));
        c.Circle({50 + s * 30, 27}, 11, Solid(0xF8BBD0));
      }
      Head(c, {50, 60}, 32, 0xCFD8DC, 0x78909C);
      Eyes(c, 56, 12, 4.2f);
      c.Circle({50, 68}, 4.5f, Solid(0xF06292));
      Whiskers(c, 70, Rgb(0x455A64));
      break;
    case 10: {  // fox
      std::vector<P> ear{{12, 42}, {16, 4}, {44, 24}}, tip{{15, 18}, {16, 4}, {27, 12}};
      c.Polygon(ear, Solid(0xE64A19));
      c.Polygon(Mirror(ear), Solid(0xE64A19));
      c.Polygon(tip, Solid(0x3E2723));
      c.Polygon(Mirror(tip), Solid(0x3E2723));
      Head(c, {50, 56}, 38, 0xFFA270, 0xE64A19);
      std::vector<P> cheeks{{10, 56}, {50, 66}, {90, 56}, {80, 84}, {50, 96}, {20, 84}};
      // The larger of two distances is their intersection. The polygon reaches beyond the head at
      // its lower tip, and the circle of 36.5, which is Head's inner disc (38 - 1.5), trims it so
      // that the rim stays orange.
      c.Fill(Box{12, 50, 88, 94}, [&](P p) { return std::max(SdCircle(p, {50, 56}, 36.5f), SdPolygon(p, cheeks)); },
             Solid(0xFFF3E0));
      for (float s : {-1.f, 1.f}) c.Ellipse({50 + s * 15, 50}, 4, 5.5f, Solid(kDark));
      c.Ellipse({50, 69}, 5.5f, 4, Solid(kDark));
      c.Arc({50, 70}, 8, 230, 310, 2.4f, Solid(kDark));
      break;
    }
    case 11:  // penguin
      Head(c, {50, 53}, 40, 0x546E7A, 0x1C262B);
      c.Fill(Box{16, 30, 84, 92}, [](P p) {
        float face = std::min({SdCircle(p, {37, 52}, 17), SdCircle(p, {63, 52}, 17), SdEllipse(p, {50, 70}, 26, 19)});
        // Keeps the white inside Head's inner disc of 40 - 1.5, so enlarging a patch cannot paint
        // over the dark rim.
        return std::max(face, SdCircle(p, {50, 53}, 38.5f));
      }, Solid(0xFFFFFF));
      Eyes(c, 51, 12, 4.5f);
      c.Polygon({{42, 61}, {58, 61}, {50, 72}}, Vertical(61, Rgb(0xFFB74D), 72, Rgb(0xF57C00)));
      kit::Cheeks(c, 66, 22, 5, Rgb(0xF48FB1), 0.55f);
      break;
  }
}

}  // namespace art::emoji
