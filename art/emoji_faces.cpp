// Emoji set 0: classic yellow faces.
#include "art/detail.h"
#include "art/emoji_sets.h"
#include "art/kit.h"

namespace art::emoji {

using namespace raster;

namespace {

const eng::Color kInk = Rgb(0x4A2C0B);
const eng::Color kMouth = Rgb(0x6B1D1D);
const eng::Color kTongue = Rgb(0xFF6F7F);
const eng::Color kTear = Rgb(0x4FC3F7);
const eng::Color kBlush = Rgb(0xFF6F7F);

// An open mouth: the lower half of an ellipse below `top`, with teeth and a tongue.
void OpenMouth(Canvas& c, P centre, float rx, float ry, bool teeth, bool tongue) {
  float top = centre.y;
  // The distance is negative inside a shape, and max keeps only what is inside both: the ellipse
  // and the half-plane below `top`. The teeth and the tongue reuse this function to stay within
  // the mouth.
  auto mouth = [=](P p) { return std::max(SdEllipse(p, centre, rx, ry), top - p.y); };
  Box box{centre.x - rx, top, centre.x + rx, centre.y + ry};
  c.Fill(box, mouth, Solid(kMouth));
  // Adding 0.8 shrinks the mouth shape, leaving a dark edge around the teeth. The strip ends at
  // 28% of ry: for the laugh, with top 55 and ry 27, at about y = 62.6.
  if (teeth) c.Fill(box, [=](P p) { return std::max(mouth(p) + 0.8f, p.y - (top + ry * 0.28f)); }, Solid(0xFFFFFF));
  if (tongue) {
    // The circle's centre lies just below the mouth's lowest point, so only its upper part shows.
    // With centre.y 55 and ry 27 it is centred near y = 83.4 with radius 14.9, and the tongue
    // rises to about y = 68.5.
    P tc{centre.x, centre.y + ry * 1.05f};
    c.Fill(box, [=](P p) { return std::max(mouth(p) + 0.8f, SdCircle(p, tc, ry * 0.55f)); }, Solid(kTongue));
  }
}

// The arc's centre is moved 4 against a radius of 8, so the lid's peak lies 4 above `centre`, or
// its lowest point 4 below, and the lid stays level with an open eye at the same height.
void ClosedEye(Canvas& c, P centre, bool up) {
  // up: a lid curved like a hill (smiling eyes); otherwise like a bowl (sleeping, crying).
  if (up) c.Arc({centre.x, centre.y + 4}, 8, 25, 155, 4.5f, Solid(kInk));
  else c.Arc({centre.x, centre.y - 4}, 8, 205, 335, 4.5f, Solid(kInk));
}

// Takes the left brow only; the right one is its reflection about x = 50. An inner end lower than
// the outer one looks angry, a higher one looks sad.
void Brows(Canvas& c, P l0, P l1, float thickness) {
  c.Line(l0, l1, thickness, Solid(kInk));
  c.Line({100 - l0.x, l0.y}, {100 - l1.x, l1.y}, thickness, Solid(kInk));
}

// The gradient is tied to the drop's own position, from 2.6 r above `bottom` to r below it, so
// drops of different sizes are shaded alike.
void Drop(Canvas& c, P bottom, float r) {
  c.Polygon(kit::DropPoints(bottom, r, r * 2.6f), Vertical(bottom.y - r * 2.6f, Rgb(0xB3E5FC), bottom.y + r, kTear));
}

}  // namespace

// The base is painted first and everything else goes on top of it. Only the angry face changes the
// base colours, so `angry` must follow its case number if the order changes.
void DrawFace(Canvas& c, int index) {
  bool angry = index == 6;
  kit::FaceBase(c, angry ? Rgb(0xFF8A65) : Rgb(0xFFE66D), angry ? Rgb(0xD83A2A) : Rgb(0xF5A623));
  switch (index) {
    case 0:  // smile
      kit::OvalEyes(c, 40, 14, 4.5f, 7, kInk);
      kit::Smile(c, {50, 48}, 24, 212, 328, 5, kInk);
      kit::Cheeks(c, 60, 27, 7, kBlush);
      break;
    case 1:  // laugh
      for (float s : {-1.f, 1.f})
        c.Polyline({{50 + s * 23, 44}, {50 + s * 15, 35}, {50 + s * 7, 44}}, 5, Solid(kInk));
      OpenMouth(c, {50, 55}, 28, 27, true, true);
      Drop(c, {13, 52}, 6);
      Drop(c, {87, 52}, 6);
      break;
    case 2:  // wink
      c.Ellipse({36, 40}, 4.5f, 7, Solid(kInk));
      c.Circle({34.6f, 37.2f}, 1.4f, Solid(Rgb(0xFFFFFF, 0.9f)));
      ClosedEye(c, {64, 40}, true);
      OpenMouth(c, {53, 58}, 22, 18, true, false);
      kit::Cheeks(c, 60, 28, 6, kBlush);
      break;
    case 3:  // tongue out
      kit::OvalEyes(c, 38, 14, 4.5f, 7, kInk);
      c.RoundBox({58, 79}, 10, 12, 9.5f, Solid(kTongue));
      c.Line({58, 71}, {58, 83}, 2, Solid(Rgb(0xD84315, 0.6f)));
      // Drawn after the tongue: the curve passes x = 58 at about y = 69, and its stroke hides the
      // tongue's upper edge at y = 67.
      kit::Smile(c, {50, 36}, 34, 238, 302, 5, kInk);
      break;
    case 4: {  // cool, sunglasses
      const Paint lens = Vertical(30, Rgb(0x3A3F4A), 52, Rgb(0x0D0F14));
      for (float s : {-1.f, 1.f}) {
        c.RoundBox({50 + s * 15, 40}, 13, 9.5f, 6, lens);
        c.Line({50 + s * 21, 34}, {50 + s * 11, 44}, 2.2f, Solid(Rgb(0xFFFFFF, 0.35f)));
        c.Line({50 + s * 27, 36}, {50 + s * 41, 32}, 3.5f, Solid(0x0D0F14));
      }
      c.Line({38, 35}, {62, 35}, 4, Solid(0x0D0F14));
      kit::Smile(c, {58, 50}, 20, 228, 318, 5, kInk);
      break;
    }
    case 5:  // cry
      Brows(c, {24, 30}, {42, 25}, 4);
      ClosedEye(c, {35, 42}, false);
      ClosedEye(c, {65, 42}, false);
      // Centred at x = 35 and 65 like the closed eyes, and reaching from y = 46 to 90, so the
      // streams start right under the lids.
      for (float s : {-1.f, 1.f}) c.RoundBox({50 + s * 15, 68}, 5, 22, 5, Solid(Rgb(0x64B5F6, 0.9f)));
      c.Ellipse({50, 72}, 13, 10, Solid(kMouth));
      c.Ellipse({50, 78}, 8, 4, Solid(kTongue));
      break;
    case 6:  // angry
      Brows(c, {22, 27}, {43, 38}, 6);
      c.Ellipse({37, 47}, 4, 5, Solid(Rgb(0x3B0A0A)));
      c.Ellipse({63, 47}, 4, 5, Solid(Rgb(0x3B0A0A)));
      c.Arc({50, 86}, 16, 40, 140, 5, Solid(Rgb(0x3B0A0A)));
      // The anger mark: four curved pieces bulging towards a common centre.
      for (float sx : {-1.f, 1.f})
        for (float sy : {-1.f, 1.f}) {
          // The angle from this piece towards the mark's centre. y grows downwards but angles
          // count upwards, hence sy rather than -sy. The lower right piece (1, 1) gives 135
          // degrees, up and to the left, so its arc runs from 85 to 185.
          float towards = std::atan2(sy, -sx) * 180.f / 3.14159265f;
          // The wider white stroke lies under the red one and leaves a pale edge that sets the
          // mark off from the face.
          c.Arc({78 + sx * 8, 22 + sy * 8}, 6, towards - 50, towards + 50, 6, Solid(0xFFFFFF));
          c.Arc({78 + sx * 8, 22 + sy * 8}, 6, towards - 50, towards + 50, 3, Solid(0xB71C1C));
        }
      break;
    case 7:  // love, heart eyes
      for (float s : {-1.f, 1.f}) {
        P e{50 + s * 16, 40};
        c.Polygon(HeartPoints(e, 12.5f), Vertical(30, Rgb(0xFF5C7A), 52, Rgb(0xD50032)));
        c.Circle({e.x - 5, e.y - 4}, 2.2f, Solid(Rgb(0xFFFFFF, 0.8f)));
      }
      OpenMouth(c, {50, 60}, 19, 16, false, true);
      break;
    case 8:  // surprise
      c.Arc({36, 28}, 9, 35, 145, 3.5f, Solid(kInk));
      c.Arc({64, 28}, 9, 35, 145, 3.5f, Solid(kInk));
      for (float s : {-1.f, 1.f}) {
        c.Circle({50 + s * 14, 42}, 8.5f, Solid(0xFFFFFF));
        c.Circle({50 + s * 14, 43}, 4.5f, Solid(kInk));
      }
      c.Ellipse({50, 72}, 9, 12, Solid(kMouth));
      break;
    case 9: {  // sleep
      ClosedEye(c, {35, 46}, false);
      ClosedEye(c, {65, 46}, false);
      c.Ellipse({50, 70}, 5, 6, Solid(kMouth));
      const Paint white = Solid(0xFFFFFF), blue = Solid(0x3949AB);
      struct Z { P at; float h; };
      for (Z z : {Z{{62, 26}, 10}, Z{{72, 15}, 12}, Z{{83, 5}, 14}}) {
        detail::DrawText(c, "Z", z.at, z.h, 6.5f, white);
        detail::DrawText(c, "Z", z.at, z.h, 3.2f, blue);
      }
      break;
    }
    case 10:  // sad
      Brows(c, {25, 31}, {41, 27}, 3.5f);
      kit::OvalEyes(c, 45, 14, 4, 5.5f, kInk);
      // The centre is far below the mouth, so only the top of the circle is drawn: a frown that
      // peaks at y = 68 and falls to about y = 72 at its ends.
      c.Arc({50, 88}, 20, 52, 128, 5, Solid(kInk));
      Drop(c, {30, 63}, 4.5f);
      break;
    case 11:  // kiss
      c.Ellipse({36, 40}, 4.5f, 7, Solid(kInk));
      ClosedEye(c, {64, 40}, true);
      // Two right-hand half circles of radius 5, centred 10 apart, meet at y = 68 and form a "3",
      // the puckered lips.
      c.Arc({48, 63}, 5, -90, 90, 4.5f, Solid(kInk));
      c.Arc({48, 73}, 5, -90, 90, 4.5f, Solid(kInk));
      c.Polygon(HeartPoints({75, 72}, 10, -15), Vertical(62, Rgb(0xFF5C7A), 82, Rgb(0xD50032)));
      kit::Cheeks(c, 58, 27, 6, kBlush);
      break;
  }
}

}  // namespace art::emoji
