// Built-in avatars: simple portraits on coloured circles, and a robot for bots.
#include "art/art.h"

#include <algorithm>
#include <cmath>

#include "art/detail.h"
#include "art/kit.h"

namespace art {

using namespace raster;
using kit::Sdf;

namespace {

// The style steers more than the hair: HairBack and HairFront draw its two layers, Face picks the
// brow colour by it, and DrawPortrait leaves out the ears for Scarf. A new value needs a case in
// HairFront, which has no default; HairBack draws nothing for styles it doesn't list.
enum class Hair { Short, Long, Bun, Spiky, Bald, Cap, Afro, Pigtails, Mohawk, Bob, SidePart, Scarf };
// Bit flags, so each value must be a power of two: kGlasses | kBeard is 9, and Face tests each bit
// on its own.
enum Extra { kNone = 0, kGlasses = 1, kFreckles = 2, kEarrings = 4, kBeard = 8, kMoustache = 16 };

struct Portrait {
  // Colours as 0xRRGGBB. `hair` is also the cloth colour for Cap and Scarf.
  uint32_t bg, skin, hair, shirt;
  Hair style;
  int extras;
};

// A row's position is the index given to Avatar(), so a row inserted in the middle shifts every
// face after it. kCount follows the table's length.
const Portrait kPortraits[] = {
    {0x42A5F5, 0xF1C27D, 0x3E2723, 0xE53935, Hair::Short, kNone},
    {0xEC407A, 0xFFE0BD, 0xF2C14E, 0x7E57C2, Hair::Long, kEarrings},
    {0x66BB6A, 0x8D5524, 0x1B1B1B, 0xFFB300, Hair::Afro, kNone},
    {0xFFA726, 0xE0AC69, 0x212121, 0x1E88E5, Hair::Spiky, kNone},
    {0x7E57C2, 0xC68642, 0x4E342E, 0x26A69A, Hair::Bald, kGlasses | kBeard},
    {0x26C6DA, 0xFFE0BD, 0xB23A1E, 0xF06292, Hair::Pigtails, kFreckles},
    {0xEF5350, 0xF1C27D, 0x1565C0, 0x263238, Hair::Cap, kNone},
    {0x9CCC65, 0x8D5524, 0x212121, 0xAB47BC, Hair::Bun, kEarrings},
    {0x5C6BC0, 0xE0AC69, 0x00BFA5, 0xFF7043, Hair::Mohawk, kNone},
    {0xFFCA28, 0xFFE0BD, 0x212121, 0x43A047, Hair::Bob, kGlasses},
    {0x8D6E63, 0xC68642, 0xB0B0B0, 0x3949AB, Hair::SidePart, kMoustache},
    {0x26A69A, 0xE0AC69, 0x8E24AA, 0x6A1B9A, Hair::Scarf, kNone},
};
constexpr int kCount = int(sizeof(kPortraits) / sizeof(kPortraits[0]));

// The head's ellipse, x 28 to 72 and y 27 to 77 in the 100 x 100 drawing space. The beard and the
// Mohawk's shading use it too; eyes, ears and the other hair have fixed coordinates and must be
// moved by hand if the head changes.
const P kHead{50, 52};
constexpr float kHeadRx = 22, kHeadRy = 25;

// Hair that frames the face: a cap of hair over the head less the face below the hairline.
Sdf Crescent(P faceCentre, float faceR, float outerRx = 24.5f, float outerRy = 27) {
  // Distances are negative inside a shape, so max(a, -b) is a without b. With the face circle at
  // {50, 61} and radius 21.5, hair on the centre line runs from y 21 to 39.5. The captures are
  // copies because the function outlives this call.
  return [=](P p) { return std::max(SdEllipse(p, {50, 48}, outerRx, outerRy), -SdEllipse(p, faceCentre, faceR, faceR)); };
}

void Background(Canvas& c, eng::Color bg) {
  c.Circle({50, 50}, 49, Solid(Shade(bg, 0.75f)));
  c.Circle({50, 50}, 47, Radial({40, 30}, 70, Shade(bg, 1.25f), bg));
}

// Drawn before shoulders, neck and head, which then cover its middle, so only what sticks out past
// them stays visible.
void HairBack(Canvas& c, const Portrait& a, const Paint& hair) {
  Box all{0, 0, 100, 100};
  switch (a.style) {
    case Hair::Long: c.RoundBox({50, 64}, 29, 32, 16, hair); break;
    case Hair::Bun: c.Circle({50, 21}, 11, hair); break;
    case Hair::Afro: {
      std::vector<P> puff;
      for (int i = 0; i < 72; ++i) {
        float deg = 5.f * float(i);
        // Fourteen waves around the head: the radius swings between 29.5 and 34.5, with about five
        // of the 72 points to a wave.
        float r = 32 + 2.5f * std::cos(deg * 3.14159f / 180.f * 14.f);
        puff.push_back(Polar({50, 44}, r, r * 0.95f, deg));
      }
      c.Polygon(puff, hair);
      break;
    }
    case Hair::Pigtails:
      // Here and below, s is -1 and 1 to mirror a part about the centre line x = 50.
      for (float s : {-1.f, 1.f}) {
        c.Circle({50 + s * 29, 64}, 10, hair);
        c.Circle({50 + s * 25, 56}, 3.5f, Solid(0xFFEB3B));
      }
      break;
    case Hair::Bob: c.RoundBox({50, 58}, 28, 24, 15, hair); break;
    case Hair::Scarf:
      c.Fill(all, [](P p) {
        // min joins the two shapes, the hood around the head and the cloth widening down to the
        // bottom edge.
        return std::min(SdEllipse(p, {50, 54}, 30, 33), SdPolygon(p, {{22, 60}, {78, 60}, {86, 100}, {14, 100}}));
      }, hair);
      break;
    default: break;
  }
}

// Drawn over the finished head but before Face, so brows, glasses and earrings lie on top of the
// hair.
void HairFront(Canvas& c, const Portrait& a, const Paint& hair) {
  Box all{0, 0, 100, 100};
  switch (a.style) {
    case Hair::Short:
    case Hair::Long:
    case Hair::Bun:
    case Hair::Afro:
      c.Fill(all, Crescent({50, 61}, 21.5f), hair);
      break;
    case Hair::Pigtails:
      c.Fill(all, Crescent({53, 61}, 21), hair);
      break;
    case Hair::Spiky:
      c.Fill(all, Crescent({50, 61}, 21.5f), hair);
      for (int i = 0; i < 5; ++i) {
        // Five spikes with bases centred at x 30 to 70, each 14 wide at a spacing of 10, so they
        // overlap without gaps. The outer ones lean outwards and are shorter: tips at x 24, 37,
        // 50, 63, 76 and y 22, 19, 16, 19, 22.
        float x = 30 + 10.f * float(i), lean = (float(i) - 2) * 3.f;
        c.Polygon({{x - 7, 32}, {x + 7, 32}, {x + lean, 16 + std::abs(float(i) - 2) * 3.f}}, hair);
      }
      break;
    case Hair::Cap: {
      Paint cap = Vertical(22, Rgb(0x42A5F5), 44, Rgb(a.hair));
      // The hair under the cap has its own brown, since a.hair colours the cap.
      c.Fill(all, Crescent({50, 62}, 21.5f), Solid(0x4E342E));
      c.Fill(all, [](P p) { return std::max(SdEllipse(p, {50, 44}, 25.5f, 21), p.y - 40.f); }, cap);
      c.Ellipse({60, 40}, 26, 5, Solid(Shade(Rgb(a.hair), 0.7f)));
      c.Circle({50, 23}, 2.5f, Solid(Shade(Rgb(a.hair), 0.7f)));
      break;
    }
    case Hair::Mohawk:
      // A faint shade on the head above y 40, for the shaved sides; the strip of hair goes over
      // it.
      c.Fill(all, [](P p) { return std::max(SdEllipse(p, kHead, kHeadRx, kHeadRy), p.y - 40.f); },
             Solid(Rgb(0x000000, 0.12f)));
      c.Polygon({{44, 40}, {41, 22}, {46, 8}, {50, 16}, {54, 6}, {59, 22}, {56, 40}}, hair);
      break;
    case Hair::Bob:
      c.Fill(all, [](P p) { return std::max(SdEllipse(p, {50, 47}, 25, 24), p.y - 40.f); }, hair);
      break;
    case Hair::SidePart:
      c.Fill(all, Crescent({46, 62}, 22.5f, 24, 26), hair);
      break;
    case Hair::Scarf:
      c.Fill(all, [](P p) { return std::max(SdEllipse(p, {50, 53}, 28, 31), -SdEllipse(p, {50, 57}, 19.5f, 22.5f)); }, hair);
      c.Arc({50, 57}, 22, 20, 160, 2, Solid(Rgb(0xFFFFFF, 0.35f)));
      break;
    case Hair::Bald:
      for (float s : {-1.f, 1.f}) c.Ellipse({50 + s * 21, 44}, 3.5f, 7, hair);
      break;
  }
}

void Face(Canvas& c, const Portrait& a) {
  const eng::Color ink = Rgb(0x2B1B12);
  // For these three styles a.hair is cloth or a bright dye, so the brows take a fixed dark brown
  // instead.
  eng::Color brow = Shade(Rgb(a.style == Hair::Cap || a.style == Hair::Scarf || a.style == Hair::Mohawk ? 0x3E2723 : a.hair), 0.8f);
  for (float s : {-1.f, 1.f}) {
    c.Ellipse({50 + s * 9, 55}, 2.6f, 3.3f, Solid(ink));
    c.Circle({50 + s * 9 - 0.8f, 54}, 0.9f, Solid(0xFFFFFF));
    c.Line({50 + s * 12.5f, 48}, {50 + s * 5.5f, 47.5f}, 2.2f, Solid(brow));
  }
  c.Arc({50, 60}, 3, 200, 340, 1.6f, Solid(Shade(Rgb(a.skin), 0.7f)));
  c.Arc({50, 61}, 9, 215, 325, 2.4f, Solid(Rgb(0x8B2E2E)));
  kit::Cheeks(c, 63, 13, 4, Rgb(0xFF6F6F), 0.3f);
  if (a.extras & kFreckles)
    for (float s : {-1.f, 1.f})
      for (P d : {P{12, 60}, P{15, 62}, P{11, 63.5f}}) c.Circle({50 + s * d.x, d.y}, 0.8f, Solid(Rgb(0x8D5524, 0.8f)));
  if (a.extras & kBeard) {
    Paint beard = Solid(a.hair);
    c.Fill(Box{26, 50, 74, 80}, [](P p) {
      // The jaw is the head's ellipse grown by 0.5, to cover the skin's edge, and cut to the part
      // below y 56.
      float jaw = std::max(SdEllipse(p, kHead, kHeadRx + 0.5f, kHeadRy + 0.5f), 56.f - p.y);
      return std::max(jaw, -SdEllipse(p, {50, 66}, 7, 3.5f));
    }, beard);
    // The opening left in the beard is smaller than the mouth, so the mouth is drawn again on top.
    c.Arc({50, 61}, 9, 215, 325, 2.4f, Solid(Rgb(0x8B2E2E)));
  }
  if (a.extras & kMoustache) {
    for (float s : {-1.f, 1.f})
      c.Fill(Box{36, 58, 64, 68}, [s](P p) { return SdEllipse(Rotate(p, {50 + s * 5, 63}, s * 12), {50 + s * 5, 63}, 6, 2.6f); },
             Solid(a.hair));
  }
  if (a.extras & kGlasses) {
    const Paint frame = Solid(0x263238);
    for (float s : {-1.f, 1.f}) {
      c.Circle({50 + s * 9, 55}, 6.5f, Solid(Rgb(0xFFFFFF, 0.2f)));
      c.Ring({50 + s * 9, 55}, 6.5f, 2, frame);
    }
    c.Line({47.5f, 54}, {52.5f, 54}, 1.8f, frame);
    // The side arms start at the lenses' outer edges (50 - 9 - 6.5 = 34.5) and end at the head's
    // edge, x 28.
    c.Line({40.5f - 6, 53}, {28, 52}, 1.8f, frame);
    c.Line({59.5f + 6, 53}, {72, 52}, 1.8f, frame);
  }
  if (a.extras & kEarrings)
    for (float s : {-1.f, 1.f}) c.Circle({50 + s * 22, 63}, 2.4f, Solid(0xFFC107));
}

// Paints from back to front, so the order of the calls decides what covers what. `index` is not
// checked here; Avatar does that before calling.
eng::PicturePtr DrawPortrait(int index) {
  const Portrait& a = kPortraits[index];
  Canvas c(192, 192);
  Background(c, Rgb(a.bg));
  const Paint hair = Vertical(10, Shade(Rgb(a.hair), 1.2f), 90, Shade(Rgb(a.hair), 0.85f));
  HairBack(c, a, hair);
  const eng::Color skin = Rgb(a.skin);
  c.Ellipse({50, 104}, 38, 30, Vertical(74, Shade(Rgb(a.shirt), 1.15f), 100, Shade(Rgb(a.shirt), 0.85f)));
  c.RoundBox({50, 76}, 8, 10, 4, Solid(Shade(skin, 0.85f)));
  // A half disc of skin over the shirt makes the neckline, so it must follow the shirt.
  c.Fill(Box{38, 80, 62, 92}, [](P p) { return std::max(SdCircle(p, {50, 78}, 9), 78.f - p.y); }, Solid(Shade(skin, 0.85f)));
  // The scarf would cover the ears. Otherwise they go under the head, which hides their inner
  // halves.
  if (a.style != Hair::Scarf)
    for (float s : {-1.f, 1.f}) c.Circle({50 + s * 22, 55}, 5, Solid(Shade(skin, 0.92f)));
  c.Ellipse(kHead, kHeadRx, kHeadRy, Radial({44, 44}, 34, Shade(skin, 1.08f), Shade(skin, 0.93f)));
  HairFront(c, a, hair);
  Face(c, a);
  // Keep everything inside the round frame.
  c.Erase(Box{0, 0, 100, 100}, [](P p) { return -SdCircle(p, {50, 50}, 49); });
  return c.Finish("avatar_" + std::to_string(index));
}

}  // namespace

int AvatarCount() { return kCount; }

eng::PicturePtr Avatar(int index) {
  // Checked before the cache, so a bad index neither reads past the table nor takes up a key.
  if (index < 0 || index >= kCount) return nullptr;
  return detail::Cached("avatar/" + std::to_string(index), [index] { return DrawPortrait(index); });
}

std::vector<eng::PicturePtr> Avatars() {
  std::vector<eng::PicturePtr> all;
  for (int i = 0; i < kCount; ++i) all.push_back(Avatar(i));
  return all;
}

eng::PicturePtr BotAvatar() {
  // The key shares the "avatar/" prefix with the portraits but can't clash with their numbers.
  return detail::Cached("avatar/bot", [] {
    Canvas c(192, 192);
    Background(c, Rgb(0x37474F));
    const Paint metal = Vertical(24, Rgb(0xECEFF1), 80, Rgb(0x90A4AE));
    c.RoundBox({50, 96}, 32, 20, 10, Vertical(76, Rgb(0xB0BEC5), 100, Rgb(0x607D8B)));
    c.RoundBox({50, 80}, 6, 6, 2, Solid(0x78909C));
    c.Line({50, 30}, {50, 16}, 3, Solid(0x90A4AE));
    c.Circle({50, 14}, 4.5f, Radial({49, 13}, 5, Rgb(0xFF8A80), Rgb(0xE53935)));
    for (float s : {-1.f, 1.f}) c.RoundBox({50 + s * 28, 54}, 4, 9, 2, Solid(0x78909C));
    // Slightly larger than the metal plate drawn next, so 1.5 units of it remain as a dark rim at
    // the sides.
    c.RoundBox({50, 54}, 26, 23, 9, Solid(0x546E7A));
    c.RoundBox({50, 53}, 24.5f, 21.5f, 8, metal);
    c.RoundBox({50, 50}, 18, 10, 5, Solid(0x263238));
    for (float s : {-1.f, 1.f}) {
      c.Circle({50 + s * 9, 50}, 7, Solid(Rgb(0x18FFFF, 0.35f)), 6);
      c.Circle({50 + s * 9, 50}, 4, Solid(0x84FFFF));
    }
    c.RoundBox({50, 67}, 11, 3.5f, 1.5f, Solid(0x37474F));
    for (float x : {44.f, 48.f, 52.f, 56.f}) c.Line({x, 64.5f}, {x, 69.5f}, 1, Solid(0x90A4AE));
    c.Erase(Box{0, 0, 100, 100}, [](P p) { return -SdCircle(p, {50, 50}, 49); });
    return c.Finish("avatar_bot");
  });
}

eng::PicturePtr RoundPicture(const eng::PicturePtr& in) {
  if (!in || in->width <= 0 || in->height <= 0) return in;
  auto out = std::make_shared<eng::Picture>(*in);
  const float cx = in->width / 2.f, cy = in->height / 2.f, r = std::min(cx, cy);
  for (int y = 0; y < in->height; ++y)
    for (int x = 0; x < in->width; ++x) {
      float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      float cover = std::clamp(r - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.f, 1.f);  // one pixel of soft edge
      auto& a = out->rgba[(size_t(y) * size_t(in->width) + size_t(x)) * 4 + 3];
      a = uint8_t(std::lround(a * cover));
    }
  return out;
}

}  // namespace art
