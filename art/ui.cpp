// User-interface pieces: panels, circles, rings, buttons, chat bubbles, icons, the fortune
// wheel and the coin packs.
#include "art/art.h"
#include "art/detail.h"
#include "art/kit.h"

namespace art {

using namespace raster;
using kit::Sdf;

namespace {

// Upper limit in pixels for a side, checked before any canvas is made. ChatBubble checks its body
// against it and then adds the tail, so a 4096 high body gives a picture 4915 high.
constexpr int kMaxSide = 4096;
bool SizeOk(int v) { return v > 0 && v <= kMaxSide; }
std::string Num(int v) { return std::to_string(v); }

const Paint kWhite = Solid(0xFFFFFF);

// A person's head and shoulders, for the friend icons.
void Person(Canvas& c, P head, float k, const Paint& paint) {
  c.Circle(head, 8.5f * k, paint);
  // The shoulders are an ellipse centred 26k below the head. Taking the max with the height below
  // that centre keeps only its upper half and gives a flat base.
  c.Fill(Box::Around({head.x, head.y + 22 * k}, 17 * k, 12 * k), [=](P p) {
    return std::max(SdEllipse(p, {head.x, head.y + 26 * k}, 16 * k, 14 * k), p.y - (head.y + 26 * k));
  }, paint);
}

// s mirrors every x about the middle at 50, so one set of numbers serves both directions. The box
// is symmetric about 50 and fits either way. Subtracting 2.5 from the distance grows the head by
// that much and rounds its corners.
void Arrow(Canvas& c, bool right) {
  float s = right ? 1.f : -1.f;
  c.Line({50 - s * 22, 50}, {50 + s * 10, 50}, 11, kWhite);
  c.Fill(Box{20, 24, 80, 76}, [s](P p) { return SdPolygon(p, {{50 + s * 4, 30}, {50 + s * 26, 50}, {50 + s * 4, 70}}) - 2.5f; }, kWhite);
}

void Speaker(Canvas& c) {
  c.Fill(Box{20, 24, 52, 76}, [](P p) { return SdPolygon(p, {{24, 42}, {34, 42}, {48, 28}, {48, 72}, {34, 58}, {24, 58}}) - 1.5f; },
         kWhite);
}

// Coin and Star draw their whole picture and return from the first switch. The other kinds fall
// through to a coloured button base, with a mostly white glyph laid on top by the second switch.
// Positions assume a space 100 units wide with its centre at 50, 50.
void DrawIcon(Canvas& c, IconKind kind) {
  switch (kind) {
    case IconKind::Coin: kit::Coin(c, {50, 50}, 44); return;
    case IconKind::Star: {
      auto star = StarPoints({50, 53}, 46, 21);
      kit::Shadow(c, Box::Of(star), [star](P p) { return SdPolygon(p, star); }, 2.5f, 0.25f, 6);
      kit::Outlined(c, Box::Of(star), [star](P p) { return SdPolygon(p, star) - 2.5f; },
                    Radial({42, 40}, 55, Rgb(0xFFF59D), Rgb(0xFFA000)), Rgb(0xC77800), 2);
      c.Polygon({{50, 13}, {55, 41}, {50, 45}, {45, 41}}, Solid(Rgb(0xFFFFFF, 0.45f)));
      return;
    }
    default: break;
  }
  // Indexed by the value of the kind, in the same order as kIconNames. The zeros stand at the
  // places of coin and star, which have returned by now. A new kind needs an entry here too, since
  // the static_assert below counts only the names.
  static const uint32_t colours[] = {
      0, 0xE53935, 0x1E88E5, 0xFB8C00, 0x43A047, 0x00897B, 0x3949AB, 0x8E24AA, 0, 0x00ACC1, 0x00ACC1,
      0x546E7A, 0x7CB342, 0x757575, 0xD81B60, 0xF4511E, 0x2E7D32, 0x039BE5, 0xC62828, 0x6A1B9A,
  };
  kit::ButtonBase(c, Rgb(colours[int(kind)]));
  switch (kind) {
    case IconKind::Close:
      c.Line({33, 33}, {67, 67}, 11, kWhite);
      c.Line({67, 33}, {33, 67}, 11, kWhite);
      break;
    case IconKind::Chat:
      c.RoundBox({50, 46}, 26, 18, 9, kWhite);
      c.Polygon({{30, 58}, {44, 60}, {26, 74}}, kWhite);
      // The dots repeat the chat entry of the colour table so that they look like holes in the
      // bubble. Change both together.
      for (float x : {38.f, 50.f, 62.f}) c.Circle({x, 46}, 4, Solid(0x1E88E5));
      break;
    case IconKind::Emoji:
      c.Ring({50, 50}, 25, 6, kWhite);
      c.Ellipse({41, 43}, 3.5f, 5, kWhite);
      c.Ellipse({59, 43}, 3.5f, 5, kWhite);
      c.Arc({50, 50}, 14, 205, 335, 5.5f, kWhite);
      break;
    case IconKind::Share:
      c.Line({34, 50}, {64, 33}, 5, kWhite);
      c.Line({34, 50}, {64, 67}, 5, kWhite);
      for (P o : {P{34, 50}, P{64, 33}, P{64, 67}}) c.Circle(o, 9, kWhite);
      break;
    case IconKind::FriendAdd:
      Person(c, {44, 36}, 1.15f, kWhite);
      c.Line({70, 28}, {70, 48}, 6, kWhite);
      c.Line({60, 38}, {80, 38}, 6, kWhite);
      break;
    case IconKind::Friends:
      // The friend behind is drawn first and fainter, so that the one in front overlaps it.
      Person(c, {62, 36}, 0.95f, Solid(Rgb(0xFFFFFF, 0.75f)));
      Person(c, {42, 38}, 1.1f, kWhite);
      break;
    case IconKind::Tip:
      c.Circle({50, 42}, 21, Solid(Rgb(0xFFF59D, 0.35f)), 10);
      // Taking the min of two distances joins the shapes, so bulb and neck are filled as one piece
      // with a single gradient across both.
      c.Fill(Box{28, 18, 72, 70}, [](P p) {
        return std::min(SdCircle(p, {50, 40}, 17), SdPolygon(p, {{40, 50}, {60, 50}, {57, 64}, {43, 64}}));
      }, Radial({45, 34}, 26, Rgb(0xFFFDE7), Rgb(0xFFD600)));
      c.RoundBox({50, 68}, 8, 3, 1.5f, Solid(0xECEFF1));
      c.RoundBox({50, 75}, 7, 3, 1.5f, Solid(0xCFD8DC));
      c.Polyline({{45, 52}, {48, 44}, {52, 44}, {55, 52}}, 2, Solid(0xF9A825));
      break;
    case IconKind::ArrowLeft: Arrow(c, false); break;
    case IconKind::ArrowRight: Arrow(c, true); break;
    case IconKind::Settings: {
      std::vector<P> gear;
      for (int i = 0; i < 64; ++i) {
        float deg = 360.f * float(i) / 64.f;
        // Points come in runs of four, by turns at radius 27 and 20. With 64 points that makes
        // eight outer and eight inner runs, so a tooth and its gap take 45 degrees together.
        float r = (i / 4) % 2 ? 20.f : 27.f;  // eight teeth
        gear.push_back(Polar({50, 50}, r, r, deg + 11.25f));
      }
      c.Fill(Box{20, 20, 80, 80}, [&](P p) { return SdPolygon(p, gear) - 1.5f; }, kWhite);
      // The hub has the settings button's own colour from the table, which makes it read as a hole
      // through the gear.
      c.Circle({50, 50}, 9, Solid(0x546E7A));
      break;
    }
    case IconKind::SoundOn:
      Speaker(c);
      c.Arc({48, 50}, 12, -50, 50, 5, kWhite);
      c.Arc({48, 50}, 22, -50, 50, 5, kWhite);
      break;
    case IconKind::SoundOff:
      Speaker(c);
      c.Line({58, 40}, {76, 60}, 5.5f, kWhite);
      c.Line({76, 40}, {58, 60}, 5.5f, kWhite);
      break;
    case IconKind::Shop:
      c.Polyline({{20, 30}, {30, 30}, {38, 62}, {70, 62}}, 5, kWhite);
      c.Polygon({{31, 36}, {78, 36}, {72, 56}, {36, 56}}, kWhite);
      c.Circle({42, 72}, 5.5f, kWhite);
      c.Circle({66, 72}, 5.5f, kWhite);
      break;
    case IconKind::Video:
      c.RoundBox({50, 50}, 26, 19, 6, kWhite);
      // The play triangle repeats the video button's colour, as if cut out of the white screen.
      c.Polygon({{44, 39}, {62, 50}, {44, 61}}, Solid(0xF4511E));
      break;
    case IconKind::Check: c.Polyline({{28, 52}, {43, 67}, {73, 35}}, 11, kWhite); break;
    case IconKind::Info:
      c.Circle({50, 29}, 6, kWhite);
      c.RoundBox({50, 57}, 5.5f, 17, 3, kWhite);
      break;
    case IconKind::Exit:
      c.Polyline({{52, 34}, {52, 26}, {28, 26}, {28, 74}, {52, 74}, {52, 66}}, 6, kWhite);
      c.Line({40, 50}, {68, 50}, 7, kWhite);
      c.Polygon({{62, 38}, {78, 50}, {62, 62}}, kWhite);
      break;
    case IconKind::Gift:
      c.RoundBox({50, 60}, 22, 17, 3, kWhite);
      c.RoundBox({50, 40}, 26, 6, 2, kWhite);
      // The ribbon uses the gift button's colour, so it must follow any change to that table
      // entry.
      c.RoundBox({50, 56}, 4, 22, 0, Solid(0x6A1B9A));
      for (float s : {-1.f, 1.f})
        c.Fill(Box::Around({50 + s * 9, 28}, 11, 11), [s](P p) {
          // The abs turns the filled ellipse into a band 2.2 to each side of its edge, which makes
          // a loop of the bow. Rotating the point by an angle that changes sign with s tilts the
          // two loops in opposite ways.
          return std::abs(SdEllipse(Rotate(p, {50 + s * 9, 28}, -s * 25), {50 + s * 9, 28}, 9, 5.5f)) - 2.2f;
        }, kWhite);
      break;
    default: break;
  }
}

// Listed in the order of IconKind, because Icon and IconName index it with the kind's value. The
// names also go into the cache keys and picture names, so two kinds must not share one.
constexpr std::string_view kIconNames[] = {
    "coin", "close", "chat", "emoji", "share", "friend_add", "friends", "tip", "star", "arrow_left", "arrow_right",
    "settings", "sound_on", "sound_off", "shop", "video", "check", "info", "exit", "gift",
};
// Catches a kind added without a name, or the reverse. It compares counts only, so two names in
// the wrong order still compile.
static_assert(std::size(kIconNames) == size_t(IconKind::Count));

// Distance to a wheel sector: a pie slice of radius r about `o`, its middle at `mid` degrees
// clockwise from the top, `half` degrees to each side.
float SdSector(P p, P o, float r, float mid, float half) {
  float m = mid * 3.14159265f / 180.f, h = half * 3.14159265f / 180.f;
  P q = p - o;
  // Turns the point into the sector's own frame: along runs from the centre down the middle line,
  // across is the distance to the side of it. The abs folds both halves together, so one straight
  // edge stands for two.
  float along = q.x * std::sin(m) - q.y * std::cos(m);
  float across = std::abs(q.x * std::cos(m) + q.y * std::sin(m));
  P s{across, along}, cs{std::sin(h), std::cos(h)};
  float l = Len(s) - r;
  // Projects the point on the straight edge, whose direction is cs, and clamps to its length, so
  // that d is the distance to the edge as a segment and not as an endless line.
  float k = std::clamp(Dot(s, cs), 0.f, r);
  float d = Len(s - cs * k);
  // The sign tells on which side of the edge the point lies. For half = 45 and a point 10 out on
  // the middle line, s is (0, 10) and k and d are about 7.07. Side is negative, so the result is
  // -7.07, inside, as long as the arc is farther off than that.
  float side = cs.y * s.x - cs.x * s.y;
  return std::max(l, side > 0 ? d : -d);
}

// Changes the wheel's angles, clockwise from the top, into those Polar takes: 0 becomes 90 and 90
// becomes 0. Separators and bulbs placed this way meet the edges that SdSector computes.
P Clockwise(P o, float r, float deg) { return Polar(o, r, r, 90.f - deg); }

}  // namespace

// Gives nullptr for a side outside 1 to 4096 or a negative radius. The key has to hold every input
// that changes the drawing, or two different pictures would share one cache entry; the same goes
// for the other functions here.
eng::PicturePtr RoundedRect(int width, int height, int radius, eng::Color fill) {
  if (!SizeOk(width) || !SizeOk(height) || radius < 0) return nullptr;
  std::string key = "rrect/" + Num(width) + "x" + Num(height) + "/" + Num(radius) + "/" + detail::ColorKey(fill);
  return detail::Cached(key, [=] {
    // Passing the width as the canvas's own width makes one drawing unit equal one pixel, so the
    // sizes can be used as they are.
    Canvas c(width, height, float(width));
    c.RoundBox({width * 0.5f, height * 0.5f}, width * 0.5f, height * 0.5f, float(radius), Solid(fill));
    return c.Finish("rounded_rect");
  });
}

// The smallest square that holds two slice borders and a plain middle, meant to be stretched.
// Limits are left to RoundedRect, so a negative radius or a side that grows past the maximum comes
// back as nullptr.
eng::PicturePtr RoundedRectSliced(int radius, eng::Color fill) {
  int side = 2 * SliceBorder(radius) + 2;  // two middle pixels of plain colour
  return RoundedRect(side, side, radius, fill);
}

eng::PicturePtr RoundedRectOutline(int width, int height, int radius, eng::Color fill, eng::Color border, int borderWidth) {
  // The border must leave some inside on the shorter side: a box 10 high takes a border of 4, but
  // 5 is refused.
  if (!SizeOk(width) || !SizeOk(height) || radius < 0 || borderWidth < 0 || 2 * borderWidth >= std::min(width, height))
    return nullptr;
  std::string key = "rrect_outline/" + Num(width) + "x" + Num(height) + "/" + Num(radius) + "/" + detail::ColorKey(fill) + "/" +
                    detail::ColorKey(border) + "/" + Num(borderWidth);
  return detail::Cached(key, [=] {
    Canvas c(width, height, float(width));
    P o{width * 0.5f, height * 0.5f};
    float b = float(borderWidth);
    c.RoundBox(o, o.x, o.y, float(radius), Solid(border));
    // The middle is cleared before the fill goes in; otherwise a translucent fill would show the
    // border colour beneath it. The inner radius is smaller by the border's width to keep the band
    // even round the corners, and stops at 0 when the border is wider than the radius.
    c.Erase(Box{0, 0, float(width), float(height)}, [&](P p) { return SdRoundBox(p, o, o.x - b, o.y - b, std::max(0.f, radius - b)); });
    c.RoundBox(o, o.x - b, o.y - b, std::max(0.f, radius - b), Solid(fill));
    return c.Finish("rounded_rect_outline");
  });
}

eng::PicturePtr Circle(int diameter, eng::Color fill) {
  if (!SizeOk(diameter)) return nullptr;
  return detail::Cached("circle/" + Num(diameter) + "/" + detail::ColorKey(fill), [=] {
    Canvas c(diameter, diameter, float(diameter));
    float r = diameter * 0.5f;
    c.Circle({r, r}, r, Solid(fill));
    return c.Finish("circle");
  });
}

eng::PicturePtr Ring(int diameter, int thickness, eng::Color colour) {
  if (!SizeOk(diameter) || thickness < 1 || 2 * thickness > diameter) return nullptr;
  return detail::Cached("ring/" + Num(diameter) + "/" + Num(thickness) + "/" + detail::ColorKey(colour), [=] {
    Canvas c(diameter, diameter, float(diameter));
    float r = diameter * 0.5f;
    // Ring takes the radius of the band's middle line, hence the half thickness taken off. With
    // diameter 100 and thickness 10 the band runs from 40 to 50 and just touches the picture's
    // edge. At the greatest thickness allowed, half the diameter, it closes to a full disc.
    c.Ring({r, r}, r - thickness * 0.5f, float(thickness), Solid(colour));
    return c.Finish("ring");
  });
}

eng::PicturePtr RoundButton(int diameter, eng::Color fill) {
  if (!SizeOk(diameter)) return nullptr;
  return detail::Cached("round_button/" + Num(diameter) + "/" + detail::ColorKey(fill), [=] {
    Canvas c(diameter, diameter, 100.f);
    c.Circle({50, 50}, 49.5f, Solid(Shade(fill, 0.65f)));
    // The face is smaller than the dark disc and sits 2 units higher, so the rim shows about 1.5
    // units at the top and 5.5 at the bottom, like a raised button. The gradient's ends, 2 and 94,
    // are the top and bottom of this face.
    c.Circle({50, 48}, 46, Vertical(2, Shade(fill, 1.3f), 94, fill));
    c.Ellipse({50, 24}, 30, 13, Solid(Rgb(0xFFFFFF, 0.18f)), 4.f);
    return c.Finish("round_button");
  });
}

// Width and height are those of the body; the finished picture is higher by the tail, a fifth of
// the height but at least 8 pixels. A body 100 high gives a picture of 120, one 30 high gives 38.
// Bodies under 24 either way give nullptr.
eng::PicturePtr ChatBubble(int width, int height, eng::Color fill, BubbleTail tail) {
  if (!SizeOk(width) || !SizeOk(height) || width < 24 || height < 24) return nullptr;
  std::string key = "bubble/" + Num(width) + "x" + Num(height) + "/" + detail::ColorKey(fill) + "/" + Num(int(tail));
  return detail::Cached(key, [=] {
    int tailH = std::max(8, height / 5);
    Canvas c(width, height + tailH, float(width));
    bool below = tail == BubbleTail::BottomLeft || tail == BubbleTail::BottomRight;
    bool left = tail == BubbleTail::BottomLeft || tail == BubbleTail::TopLeft;
    float w = float(width), h = float(height), t = float(tailH);
    // With the tail on top, the body moves down by the tail's height to make room for it.
    float top = below ? 0.f : t;
    P o{w * 0.5f, top + h * 0.5f};
    float radius = std::min(h * 0.35f, w * 0.25f);
    // The tail leaves the body a little in from the corner and points outwards.
    float inset = std::max(radius, w * 0.2f);
    float x0 = left ? inset : w - inset, dir = left ? -1.f : 1.f;
    // The tail's base lies half a radius inside the body, so the union has no gap where they meet.
    float edge = below ? top + h - radius * 0.5f : top + radius * 0.5f, tip = below ? h + t : 0.f;
    // For a 200 by 100 bubble with the tail at bottom left, t is 20, the radius 35 and x0 40. The
    // corners are then (40, 82.5), (70, 82.5) and the tip (32, 120).
    std::vector<P> tri{{x0, edge}, {x0 - dir * t * 1.5f, edge}, {x0 + dir * t * 0.4f, tip}};
    Sdf shape = [=](P p) { return std::min(SdRoundBox(p, o, w * 0.5f, h * 0.5f, radius), SdPolygon(p, tri)); };
    Box all{0, 0, w, h + t};
    float b = std::max(1.5f, std::min(w, h) * 0.03f);
    c.Fill(all, shape, Solid(Shade(fill, 0.72f)));
    // Adding b to the distance shrinks body and tail together, which leaves a darker outline of
    // that width. Clearing the inside first keeps the outline's colour from showing through a
    // translucent fill.
    c.Erase(all, [&](P p) { return shape(p) + b; });
    c.Fill(all, [&](P p) { return shape(p) + b; }, Solid(fill));
    return c.Finish("chat_bubble");
  });
}

eng::PicturePtr Icon(IconKind kind) {
  // The check also guards the lookup in kIconNames, so it must stay ahead of building the key.
  if (int(kind) < 0 || kind >= IconKind::Count) return nullptr;
  return detail::Cached("icon/" + std::string(kIconNames[int(kind)]), [kind] {
    Canvas c(128, 128);
    DrawIcon(c, kind);
    return c.Finish("icon_" + std::string(kIconNames[int(kind)]));
  });
}

// A kind out of range gives an empty view. Otherwise the view points at a string literal and stays
// valid for the whole run.
std::string_view IconName(IconKind kind) {
  if (int(kind) < 0 || kind >= IconKind::Count) return {};
  return kIconNames[int(kind)];
}

eng::PicturePtr Wheel(const std::vector<eng::Color>& sectorColors, int diameter, float startDegrees) {
  if (sectorColors.empty() || sectorColors.size() > 64 || diameter < 16 || diameter > 2048 || !std::isfinite(startDegrees))
    return nullptr;
  // The angle is written with six decimals and is not wrapped, so 0 and 360 are cached apart
  // although they look alike.
  std::string key = "wheel/" + Num(diameter) + "/" + std::to_string(startDegrees);
  for (auto& col : sectorColors) key += "/" + detail::ColorKey(col);
  // This lambda borrows the arguments instead of copying them, to spare a copy of the colours, so
  // it must run before Wheel returns.
  return detail::Cached(key, [&] {
    Canvas c(diameter, diameter, 100.f);
    const P o{50, 50};
    const int n = int(sectorColors.size());
    const float step = 360.f / float(n), r = 43.f;
    kit::Shadow(c, Box::Around(o, 49, 49), [o](P p) { return SdCircle(p, o, 48.5f); }, 1.2f, 0.35f, std::max(2.f, diameter / 80.f));
    c.Circle(o, 49, Solid(0x8A5A00));
    c.Circle(o, 47.5f, Linear({10, 10}, Rgb(0xFFE27A), {90, 90}, Rgb(0xD99100)));
    c.Circle(o, r + 1.2f, Solid(0x6B4400));
    for (int i = 0; i < n; ++i) {
      eng::Color col = sectorColors[size_t(i)];
      // A lone sector would reach 180 degrees to each side, and its two edges would meet in a
      // visible seam along one radius. A plain disc avoids that.
      if (n == 1) {
        c.Circle(o, r, Solid(col));
        break;
      }
      float mid = startDegrees + step * (float(i) + 0.5f);
      c.Fill(Box::Around(o, r, r), [&](P p) { return SdSector(p, o, r, mid, step * 0.5f); },
             Radial(o, r, Shade(col, 1.15f), Shade(col, 0.9f)));
    }
    // Separators come after all the sectors, so that no later sector paints over half of one.
    if (n > 1)
      for (int i = 0; i < n; ++i) c.Line(o, Clockwise(o, r, startDegrees + step * float(i)), 0.9f, Solid(Rgb(0xFFFFFF, 0.85f)));
    // Bulbs round the rim, one on each sector edge and one between.
    for (int i = 0; i < 2 * n && n <= 32; ++i) {
      P b = Clockwise(o, 46, startDegrees + step * 0.5f * float(i));
      c.Circle(b, 1.4f, Solid(Rgb(0xFFF8E1)));
      c.Circle(b, 2.4f, Solid(Rgb(0xFFFDE7, 0.35f)), 3);
    }
    // The hub goes on last to hide the point where the separators run together.
    c.Circle(o, 8.5f, Solid(0x8A5A00));
    c.Circle(o, 7.5f, Radial({48, 48}, 9, Rgb(0xFFF3B0), Rgb(0xE0A100)));
    c.Circle(o, 3, Solid(0xB77900));
    return c.Finish("wheel");
  });
}

eng::PicturePtr WheelPointer() {
  return detail::Cached("wheel_pointer", [] {
    Canvas c(96, 128);
    // The triangle's upper corners, 25 to each side at y 56, lie just within the circle, which is
    // about 25.4 wide to each side there. The outline therefore passes from one to the other
    // without a step.
    Sdf shape = [](P p) { return std::min(SdCircle(p, {50, 40}, 30), SdPolygon(p, {{25, 56}, {75, 56}, {50, 126}})); };
    Box box{16, 6, 84, 128};
    kit::Shadow(c, box, shape, 3, 0.3f, 6);
    kit::Outlined(c, box, shape, Vertical(10, Rgb(0xFF5252), 126, Rgb(0xB71C1C)), Rgb(0xFFFFFF), 3.5f);
    c.Circle({50, 40}, 12, Solid(0xFFD54F));
    c.Circle({50, 40}, 8, Solid(0xFFFFFF));
    return c.Finish("wheel_pointer");
  });
}

// Each tier has its own case, and the switch has no default: raising kCoinPackTiers without adding
// a case would cache an empty picture.
eng::PicturePtr CoinPack(int tier) {
  if (tier < 0 || tier >= kCoinPackTiers) return nullptr;
  return detail::Cached("coin_pack/" + Num(tier), [tier] {
    Canvas c(192, 160);
    auto stack = [&](P base, int coins) {
      kit::Shadow(c, Box::Around(base, 16, 7), [base](P p) { return SdEllipse(p, base, 15, 5); }, 2, 0.3f, 5);
      // Coins go from the bottom up, each 4.2 higher and covering part of the one below. Only the
      // last is flagged as the top. A stack of 7 on y 70 ends at 44.8.
      for (int k = 0; k < coins; ++k) kit::FlatCoin(c, {base.x, base.y - 4.2f * float(k)}, 14, 5, k == coins - 1);
    };
    switch (tier) {
      case 0:
        stack({42, 64}, 3);
        kit::Coin(c, {62, 56}, 15);
        break;
      case 1:
        stack({34, 66}, 4);
        stack({58, 68}, 3);
        kit::Coin(c, {72, 56}, 15);
        break;
      case 2:
        stack({26, 66}, 5);
        stack({50, 70}, 7);
        stack({72, 66}, 4);
        kit::Coin(c, {82, 60}, 13);
        kit::Coin(c, {38, 62}, 12);
        break;
      case 3:
        stack({20, 68}, 6);
        stack({80, 68}, 6);
        // A pyramid of three, two and one coins, listed from the bottom row so that the upper rows
        // overlap the lower.
        for (P q : {P{36, 62}, P{50, 62}, P{64, 62}, P{43, 48}, P{57, 48}, P{50, 34}}) kit::Coin(c, q, 11);
        break;
      case 4: {
        // An open chest overflowing with coins.
        c.Circle({50, 38}, 34, Solid(Rgb(0xFFF59D, 0.35f)), 18);
        c.Fill(Box{14, 10, 86, 40}, [](P p) { return SdRoundBox(p, {50, 26}, 34, 14, 8, -6); },
               Vertical(10, Rgb(0x8D5524), 40, Rgb(0x5D3A1A)));
        // Drawing order gives the depth: lid, coins, then the front of the chest. The front starts
        // at y 44 and covers the lower part of the front coins, which reach down to about 51, so
        // they seem to lie inside.
        for (P q : {P{30, 42}, P{44, 38}, P{58, 38}, P{72, 42}, P{38, 30}, P{52, 26}, P{64, 30}}) kit::Coin(c, q, 9);
        kit::Shadow(c, Box{12, 44, 88, 80}, [](P p) { return SdRoundBox(p, {50, 62}, 37, 18, 4); }, 2, 0.3f, 6);
        c.RoundBox({50, 62}, 37, 18, 4, Vertical(44, Rgb(0xA0662F), 80, Rgb(0x6D4524)));
        for (float x : {22.f, 78.f}) c.RoundBox({x, 62}, 4, 18, 1, Solid(0xF9A825));
        c.RoundBox({50, 47}, 37, 3, 1, Solid(0xF9A825));
        c.RoundBox({50, 60}, 6, 7, 2, Solid(0xFFD54F));
        c.Circle({50, 59}, 1.8f, Solid(0x5D3A1A));
        break;
      }
    }
    return c.Finish("coin_pack_" + Num(tier));
  });
}

}  // namespace art
