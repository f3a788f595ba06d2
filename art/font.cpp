// The stroke font: each glyph is a few polylines on a 4 x 6 grid (y down), drawn as round-capped
// strokes, so it stays smooth at any size.
#include <cctype>
#include <map>
#include <mutex>

#include "art/art.h"
#include "art/detail.h"
#include "art/disk_cache.h"

namespace art::detail {

using raster::ArcPoints;
using raster::P;

namespace {

using Strokes = std::vector<std::vector<P>>;

// Holds the stroke font and the caches that keep finished art. Glyph strokes are built once on a
// grid and measured for their left and right extents, which give each letter its own width;
// measuring and drawing use the same advance rules, so centred text and label sizes agree with
// what is painted. A label is drawn only when its key is found neither in memory nor in the kept
// store. The picture and sound maps share one mutex, which is not held while art is being made.
struct Glyph {
  Strokes strokes;
  float minX = 0, maxX = 0;
};

// Makes one continuous stroke: the last point of `a` is linked to the first of `b` by a straight
// line, which letters such as D rely on.
std::vector<P> Join(std::vector<P> a, const std::vector<P>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::map<char, Glyph> BuildGlyphs() {
  std::map<char, Strokes> s;
  // Angles run counter-clockwise as seen on screen although y points down: the arc of U, 180 to
  // 360, goes from (0, 4) through the bottom (2, 6) to (4, 4).
  auto arc = [](float cx, float cy, float rx, float ry, float d0, float d1) { return ArcPoints({cx, cy}, rx, ry, d0, d1, 20); };
  // Digits.
  s['0'] = {arc(2, 3, 2, 3, 0, 360)};
  s['1'] = {{{0.9f, 1.2f}, {2.2f, 0}, {2.2f, 6}}};
  s['2'] = {Join(arc(2, 1.9f, 1.9f, 1.9f, 160, -30), {{0, 6}, {4, 6}})};
  s['3'] = {arc(2, 1.5f, 1.8f, 1.5f, 150, -90), arc(2, 4.5f, 2, 1.5f, 90, -150)};
  s['4'] = {{{3, 6}, {3, 0}, {0, 4.2f}, {4, 4.2f}}};
  s['5'] = {Join({{3.7f, 0}, {0.6f, 0}, {0.35f, 2.75f}}, arc(1.9f, 4, 2, 2, 140, -145))};
  s['6'] = {arc(2, 4, 2, 2, 0, 360), arc(4, 4, 4, 4, 100, 180)};
  s['7'] = {{{0, 0}, {4, 0}, {1.4f, 6}}};
  s['8'] = {arc(2, 1.5f, 1.7f, 1.5f, 0, 360), arc(2, 4.45f, 2, 1.55f, 0, 360)};
  s['9'] = {arc(2, 2, 2, 2, 0, 360), arc(0, 2, 4, 4, 0, -80)};
  // Letters.
  s['A'] = {{{0, 6}, {2, 0}, {4, 6}}, {{0.7f, 4}, {3.3f, 4}}};
  s['B'] = {{{0, 0}, {0, 6}},
            Join(Join({{0, 0}, {2.4f, 0}}, arc(2.4f, 1.5f, 1.5f, 1.5f, 90, -90)), {{0, 3}}),
            Join(Join({{0, 3}, {2.6f, 3}}, arc(2.6f, 4.5f, 1.4f, 1.5f, 90, -90)), {{0, 6}})};
  s['C'] = {arc(2.2f, 3, 2.2f, 3, 50, 310)};
  s['D'] = {Join(Join({{0, 0}, {0, 6}, {1.6f, 6}}, arc(1.6f, 3, 2.4f, 3, -90, 90)), {{0, 0}})};
  s['E'] = {{{4, 0}, {0, 0}, {0, 6}, {4, 6}}, {{0, 3}, {3, 3}}};
  s['F'] = {{{4, 0}, {0, 0}, {0, 6}}, {{0, 3}, {3, 3}}};
  s['G'] = {Join(arc(2.2f, 3, 2.2f, 3, 40, 320), {{3.9f, 3.4f}, {2.3f, 3.4f}})};
  s['H'] = {{{0, 0}, {0, 6}}, {{4, 0}, {4, 6}}, {{0, 3}, {4, 3}}};
  s['I'] = {{{1, 0}, {3, 0}}, {{2, 0}, {2, 6}}, {{1, 6}, {3, 6}}};
  s['J'] = {Join({{4, 0}}, arc(2, 4, 2, 2, 0, -180))};
  s['K'] = {{{0, 0}, {0, 6}}, {{4, 0}, {0, 3.6f}}, {{1.4f, 2.6f}, {4, 6}}};
  s['L'] = {{{0, 0}, {0, 6}, {4, 6}}};
  s['M'] = {{{0, 6}, {0, 0}, {2, 3.6f}, {4, 0}, {4, 6}}};
  s['N'] = {{{0, 6}, {0, 0}, {4, 6}, {4, 0}}};
  s['O'] = {arc(2, 3, 2, 3, 0, 360)};
  s['P'] = {Join(Join({{0, 6}, {0, 0}, {2.3f, 0}}, arc(2.3f, 1.6f, 1.7f, 1.6f, 90, -90)), {{0, 3.2f}})};
  s['Q'] = {arc(2, 3, 2, 3, 0, 360), {{2.6f, 4.4f}, {4.2f, 6.4f}}};
  s['R'] = {Join(Join({{0, 6}, {0, 0}, {2.3f, 0}}, arc(2.3f, 1.6f, 1.7f, 1.6f, 90, -90)), {{0, 3.2f}}),
            {{2.0f, 3.2f}, {4, 6}}};
  s['S'] = {arc(2, 1.5f, 1.9f, 1.5f, 20, 270), arc(2, 4.5f, 2, 1.5f, 90, -160)};
  s['T'] = {{{0, 0}, {4, 0}}, {{2, 0}, {2, 6}}};
  s['U'] = {Join(Join({{0, 0}}, arc(2, 4, 2, 2, 180, 360)), {{4, 0}})};
  s['V'] = {{{0, 0}, {2, 6}, {4, 0}}};
  s['W'] = {{{0, 0}, {1, 6}, {2, 2}, {3, 6}, {4, 0}}};
  s['X'] = {{{0, 0}, {4, 6}}, {{4, 0}, {0, 6}}};
  s['Y'] = {{{0, 0}, {2, 3}, {4, 0}}, {{2, 3}, {2, 6}}};
  s['Z'] = {{{0, 0}, {4, 0}, {0, 6}, {4, 6}}};
  // Signs.
  s['+'] = {{{2, 1.5f}, {2, 4.5f}}, {{0.5f, 3}, {3.5f, 3}}};
  s['-'] = {{{0.5f, 3}, {3.5f, 3}}};
  // A stroke of a single point shows as a dot because of the round caps. Its extent is zero, so a
  // full stop adds only the gap to the text's width.
  s['.'] = {{{0.5f, 5.8f}}};
  s[','] = {{{0.7f, 5.6f}, {0.3f, 6.6f}}};
  s[':'] = {{{0.5f, 1.8f}}, {{0.5f, 5.8f}}};
  s['!'] = {{{0.5f, 0}, {0.5f, 4}}, {{0.5f, 5.8f}}};
  s['?'] = {Join(arc(2, 1.7f, 1.8f, 1.7f, 160, -60), {{2, 4.0f}}), {{2, 5.8f}}};
  s['/'] = {{{4, 0}, {0, 6}}};
  s['\''] = {{{0.5f, 0}, {0.5f, 1.6f}}};

  std::map<char, Glyph> out;
  for (auto& [c, strokes] : s) {
    // The extents start inverted so that the first point replaces both; a glyph therefore needs at
    // least one point.
    Glyph g{strokes, 1e9f, -1e9f};
    for (auto& st : strokes)
      for (P p : st) {
        g.minX = std::min(g.minX, p.x);
        g.maxX = std::max(g.maxX, p.x);
      }
    out[c] = std::move(g);
  }
  return out;
}

const std::map<char, Glyph>& Glyphs() {
  // Built on the first call, which C++ guarantees happens once even with several threads, and only
  // read afterwards.
  static const auto glyphs = BuildGlyphs();
  return glyphs;
}

constexpr float kGap = 1.5f;    // between glyphs, grid units
constexpr float kSpace = 2.5f;  // width of a space

const Glyph* Find(char c) {
  auto& g = Glyphs();
  // Lower case shares the capitals' glyphs. The cast matters because toupper is undefined for
  // negative values, which a plain char above 127 may have.
  auto it = g.find(char(std::toupper(static_cast<unsigned char>(c))));
  return it == g.end() ? nullptr : &it->second;
}

}  // namespace

// Gaps count only between characters, and a character without a glyph takes the width of a space.
// "1 1" is 1.3 + 1.5 + 2.5 + 1.5 + 1.3 = 8.1 grid units, or 16.2 at height 12. The stroke's
// thickness is not included.
float TextWidth(std::string_view text, float height) {
  float k = height / 6.f, w = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const Glyph* g = Find(text[i]);
    w += g ? g->maxX - g->minX : kSpace;
    if (i + 1 < text.size()) w += kGap;
  }
  return w * k;
}

void DrawText(raster::Canvas& canvas, std::string_view text, P origin, float height, float thickness,
              const raster::Paint& paint) {
  float k = height / 6.f, x = origin.x;
  for (char ch : text) {
    const Glyph* g = Find(ch);
    if (!g) {
      x += (kSpace + kGap) * k;
      continue;
    }
    for (auto& st : g->strokes) {
      std::vector<P> pts;
      // Subtracting minX puts the glyph's leftmost point exactly at `x`, matching the width used
      // for the advance.
      for (P p : st) pts.push_back({x + (p.x - g->minX) * k, origin.y + p.y * k});
      canvas.Polyline(pts, thickness, paint);
    }
    x += (g->maxX - g->minX + kGap) * k;
  }
}

void DrawTextCentered(raster::Canvas& canvas, std::string_view text, P center, float height, float thickness,
                      const raster::Paint& paint) {
  DrawText(canvas, text, {center.x - TextWidth(text, height) * 0.5f, center.y - height * 0.5f}, height, thickness, paint);
}

std::string ColorKey(eng::Color c) {
  // Clamping before rounding keeps each part in 0 to 255, so 0.5 becomes 128; colours closer than
  // one such step can share a key.
  auto q = [](float v) { return std::to_string(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
  return q(c.r) + "," + q(c.g) + "," + q(c.b) + "," + q(c.a);
}

namespace {
std::mutex& CacheMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

// A hit skips `draw`, so the key must name everything that affects the picture. The lock is
// released while loading and drawing, which lets other threads go on and lets `draw` call back in
// here without deadlock. Two threads may then draw the same key; emplace keeps the first result
// and both return it. A null result is not kept on disk but is remembered in memory, so it is not
// tried again.
eng::PicturePtr Cached(const std::string& key, const std::function<eng::PicturePtr()>& draw) {
  static std::map<std::string, eng::PicturePtr> pictures;
  {
    std::lock_guard lock(CacheMutex());
    if (auto it = pictures.find(key); it != pictures.end()) return it->second;
  }
  auto pic = LoadKept(key);
  if (!pic) {
    pic = draw();
    if (pic) Keep(key, *pic);
  }
  std::lock_guard lock(CacheMutex());
  return pictures.emplace(key, std::move(pic)).first->second;
}

// Works like the picture cache but in memory only, so sounds are made anew in each run.
eng::SoundPtr CachedSound(const std::string& key, const std::function<eng::SoundPtr()>& draw) {
  static std::map<std::string, eng::SoundPtr> sounds;
  {
    std::lock_guard lock(CacheMutex());
    if (auto it = sounds.find(key); it != sounds.end()) return it->second;
  }
  auto snd = draw();
  std::lock_guard lock(CacheMutex());
  return sounds.emplace(key, std::move(snd)).first->second;
}

}  // namespace art::detail

namespace art {

eng::PicturePtr DrawLabel(std::string_view text, int height, eng::Color color) {
  if (height <= 0 || height > 1024 || text.size() > 256) return nullptr;
  // The text goes last, so a slash inside it cannot be mistaken for a field separator.
  std::string key = "label/" + std::to_string(height) + "/" + detail::ColorKey(color) + "/" + std::string(text);
  return detail::Cached(key, [&] {
    // Pixel units; the stroke width and padding keep round caps inside the picture.
    float th = std::max(1.5f, height * 0.15f), pad = th;
    float glyphH = height - 2 * pad;
    // Padding is added on both sides of the measured text. At height 40 the stroke and padding are
    // 6 and the glyphs 28 high, so "1 1" needs 37.8 + 12 = 49.8, rounded up to 50 pixels. Empty
    // text gives a blank picture as wide as the padding.
    int w = std::max(1, int(std::ceil(detail::TextWidth(text, glyphH) + 2 * pad)));
    raster::Canvas c(w, height, float(w));
    detail::DrawText(c, text, {pad, pad}, glyphH, th, raster::Solid(color));
    return c.Finish("label_" + std::string(text));
  });
}

}  // namespace art
