// Writes a contact sheet of every generated picture to a PNG file, for looking the art over.
//
//   parvani-art-sheet sheet.png                 every section
//   parvani-art-sheet emoji.png --only emoji    sections whose name starts so (dice, markers,
//                                               avatars, emoji0..emoji5, ui, icons, wheel, coins)
//   parvani-art-sheet big.png --cell 256 --zoom larger cells, pictures enlarged to fill them
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "art/art.h"
#include "services/engine.h"

namespace {

// A canvas of three floats per pixel, row by row from the top. Pictures are blended in with Paste,
// in call order, and ToPicture converts the result to bytes at the end, so rounding happens once.
struct Sheet {
  int width, height;
  std::vector<float> rgb;  // opaque sheet
  Sheet(int w, int h) : width(w), height(h), rgb(size_t(w) * size_t(h) * 3) {
    // Squares are 16 pixels wide: pixel (20, 5) sums to 1 + 0, odd, and gets the lighter tone;
    // (20, 20) sums to 1 + 1, even, and gets the darker one.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // A two-tone check so that white and dark pictures both show.
        float v = ((x / 16 + y / 16) % 2) ? 0.62f : 0.55f;
        float* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        p[0] = v; p[1] = v; p[2] = v + 0.04f;
      }
  }

  // Pastes `pic` scaled to fit a box of `box` pixels centred at (cx, cy), bilinear.
  void Paste(const eng::Picture& pic, int cx, int cy, int box, bool zoom = false) {
    // The longer side decides the scale, so the shape is kept: 280 x 140 in a box of 140 gives 0.5
    // and is drawn as 140 x 70. A picture with no pixels must not be passed, as this divides by
    // its size.
    float s = float(box) / float(std::max(pic.width, pic.height));
    // Without zoom, small pictures keep their own size and only large ones shrink.
    if (!zoom) s = std::min(1.f, s);
    // A very thin picture still gets one pixel after rounding down.
    int w = std::max(1, int(pic.width * s)), h = std::max(1, int(pic.height * s));
    int x0 = cx - w / 2, y0 = cy - h / 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int sx = x0 + x, sy = y0 + y;
        // Whatever falls outside the sheet is clipped, which also keeps the index into rgb within
        // range.
        if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
        // Maps the centre of a sheet pixel back to the source. At scale 0.5, x = 0 gives 0.5 / 0.5
        // - 0.5 = 0.5, midway between source pixels 0 and 1.
        float u = (float(x) + 0.5f) / s - 0.5f, v = (float(y) + 0.5f) / s - 0.5f;
        // Enlarging reaches past the edge: at scale 2, x = 0 gives u = -0.25, whose floor of -1 is
        // clamped to 0. The weight fu is clamped to 0 as well, so the edge pixel is repeated.
        int iu = std::clamp(int(std::floor(u)), 0, pic.width - 1), iv = std::clamp(int(std::floor(v)), 0, pic.height - 1);
        int iu1 = std::min(iu + 1, pic.width - 1), iv1 = std::min(iv + 1, pic.height - 1);
        float fu = std::clamp(u - float(iu), 0.f, 1.f), fv = std::clamp(v - float(iv), 0.f, 1.f);
        float c[4] = {0, 0, 0, 0};
        auto at = [&](int px, int py, int k) { return float(pic.rgba[(size_t(py) * size_t(pic.width) + size_t(px)) * 4 + size_t(k)]) / 255.f; };
        for (int k = 0; k < 4; ++k) {
          // Premultiply before filtering so transparent edges do not darken.
          auto pm = [&](int px, int py) { return k == 3 ? at(px, py, 3) : at(px, py, k) * at(px, py, 3); };
          c[k] = (pm(iu, iv) * (1 - fu) + pm(iu1, iv) * fu) * (1 - fv) + (pm(iu, iv1) * (1 - fu) + pm(iu1, iv1) * fu) * fv;
        }
        float* d = &rgb[(size_t(sy) * size_t(width) + size_t(sx)) * 3];
        // The colour is already multiplied by its alpha, so it is added as it is and only the
        // background is scaled. White at alpha 0.5 over 0.6 gives 0.5 + 0.6 * 0.5 = 0.8.
        for (int k = 0; k < 3; ++k) d[k] = c[k] + d[k] * (1 - c[3]);
      }
  }

  eng::Picture ToPicture() const {
    eng::Picture p;
    p.width = width;
    p.height = height;
    p.rgba.resize(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
      // Clamped before the conversion, since a value outside 0 to 255 would wrap around in a byte.
      for (int k = 0; k < 3; ++k) p.rgba[i * 4 + size_t(k)] = uint8_t(std::lround(std::clamp(rgb[i * 3 + size_t(k)], 0.f, 1.f) * 255.f));
      p.rgba[i * 4 + 3] = 255;
    }
    return p;
  }
};

struct Section {
  std::string name;
  std::vector<eng::PicturePtr> pictures;
  int perRow;
};

// Builds the sections in the order they appear on the sheet. Their names are what --only is
// matched against, and "wheel" also selects the larger cells in main.
std::vector<Section> Sections() {
  std::vector<Section> out;
  {
    // Six faces, the arrow and the shadow fill the first row of eight, so the rolling frames start
    // on a row of their own.
    Section s{"dice", {}, 8};
    for (int v = 1; v <= 6; ++v) s.pictures.push_back(art::DiceFace(v));
    s.pictures.push_back(art::DiceArrow());
    s.pictures.push_back(art::DiceShadow());
    for (int f = 0; f < art::kRollingDiceFrames; ++f) s.pictures.push_back(art::RollingDice(f));
    out.push_back(s);
  }
  {
    Section s{"markers", {}, 8};
    for (int p = 1; p <= 4; ++p) s.pictures.push_back(art::PlaceBadge(p));
    s.pictures.push_back(art::Crown());
    s.pictures.push_back(art::Lock());
    s.pictures.push_back(art::LeftRoom());
    out.push_back(s);
  }
  {
    Section s{"avatars", art::Avatars(), 7};
    // Added to the section's own vector, so the art library's avatar list is not changed.
    s.pictures.push_back(art::BotAvatar());
    out.push_back(s);
  }
  for (int set = 0; set < art::kEmojiSets; ++set) {
    // By default each set takes exactly one row.
    Section s{"emoji" + std::to_string(set), {}, art::kEmojisPerSet};
    for (int i = 0; i < art::kEmojisPerSet; ++i) s.pictures.push_back(art::Emoji(set, i));
    out.push_back(s);
  }
  {
    Section s{"ui", {}, 6};
    s.pictures.push_back(art::RoundedRect(240, 140, 28, eng::Color::RGB(0x1565C0)));
    s.pictures.push_back(art::RoundedRectOutline(240, 140, 28, eng::Color::RGB(0xFFFFFF), eng::Color::RGB(0xFF8F00), 8));
    s.pictures.push_back(art::Circle(120, eng::Color::RGB(0x43A047)));
    s.pictures.push_back(art::Ring(120, 14, eng::Color::RGB(0xFFEB3B)));
    s.pictures.push_back(art::RoundButton(120, eng::Color::RGB(0xE53935)));
    s.pictures.push_back(art::RoundButton(120, eng::Color::RGB(0x8E24AA)));
    for (auto t : {art::BubbleTail::BottomLeft, art::BubbleTail::BottomRight, art::BubbleTail::TopLeft, art::BubbleTail::TopRight})
      s.pictures.push_back(art::ChatBubble(220, 120, eng::Color::RGB(0xFFFFFF), t));
    s.pictures.push_back(art::DrawLabel("1ST 2ND 3RD 4TH", 40, eng::Color::RGB(0xFFFFFF)));
    s.pictures.push_back(art::DrawLabel("ABCDEFGHIJKLM", 40, eng::Color::RGB(0x000000)));
    s.pictures.push_back(art::DrawLabel("NOPQRSTUVWXYZ", 40, eng::Color::RGB(0x000000)));
    s.pictures.push_back(art::DrawLabel("0123456789 +-.,:!?/'", 40, eng::Color::RGB(0xFFEB3B)));
    out.push_back(s);
  }
  {
    Section s{"icons", {}, 10};
    // Count marks the end of the enumeration, so a new kind placed before it shows up here by
    // itself, as long as the values stay consecutive from 0.
    for (int k = 0; k < int(art::IconKind::Count); ++k) s.pictures.push_back(art::Icon(art::IconKind(k)));
    out.push_back(s);
  }
  {
    Section s{"wheel", {}, 3};
    std::vector<eng::Color> colours;
    for (uint32_t rgb : {0xE53935u, 0xFDD835u, 0x43A047u, 0x1E88E5u, 0x8E24AAu, 0xFB8C00u, 0x00ACC1u, 0xD81B60u})
      colours.push_back(eng::Color::RGB(rgb));
    s.pictures.push_back(art::Wheel(colours));
    s.pictures.push_back(art::WheelPointer());
    s.pictures.push_back(art::Wheel({eng::Color::RGB(0xFFFFFF), eng::Color::RGB(0x263238), eng::Color::RGB(0xFFB300)}, 400, 30));
    out.push_back(s);
  }
  {
    Section s{"coins", {}, 5};
    for (int t = 0; t < art::kCoinPackTiers; ++t) s.pictures.push_back(art::CoinPack(t));
    out.push_back(s);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes a contact sheet of the generated art"};
  std::string path, only;
  int cell = 140;
  bool zoom = false;
  int perRow = 0;
  app.add_option("path", path, "PNG file to write")->required();
  app.add_option("--only", only, "sections starting with this: dice, markers, avatars, emoji0..5, ui, icons, wheel, coins");
  app.add_option("--cell", cell, "cell size in pixels")->check(CLI::Range(32, 1024));
  app.add_flag("--zoom", zoom, "enlarge pictures to fill their cells");
  app.add_option("--cols", perRow, "pictures per row (default: per section)")->check(CLI::Range(1, 64));
  CLI11_PARSE(app, argc, argv);

  auto t0 = std::chrono::steady_clock::now();
  art::Preload();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("drew every picture and sound in %.1f ms\n", ms);

  auto sections = Sections();
  // Without --only the prefix is empty and every section stays. "emoji" keeps all the sets,
  // "emoji3" just one.
  std::erase_if(sections, [&](const Section& s) { return !s.name.starts_with(only); });
  if (sections.empty()) {
    std::fprintf(stderr, "no section named %s\n", only.c_str());
    return 1;
  }
  // Zero means --cols was not given, as the range check applies only to values typed in.
  if (perRow > 0)
    for (auto& s : sections) s.perRow = perRow;
  const int pad = 8, title = 36;
  // This pass measures the sheet before anything is drawn, so its row and cell sizes must match
  // those of the drawing loop below, or pictures would be clipped.
  int cols = 0, height = pad;
  for (auto& s : sections) {
    cols = std::max(cols, s.perRow);
    // Rounds up, so a part-filled row counts: 20 pictures at 8 per row give 27 / 8 = 3 rows. With
    // cells of 140 that section takes 36 + 3 * 148 + 8 = 488 pixels.
    int rows = (int(s.pictures.size()) + s.perRow - 1) / s.perRow;
    int cellH = s.name == "wheel" ? cell * 3 : cell;
    height += title + rows * (cellH + pad) + pad;
  }
  int cellW = cell;
  int width = pad + cols * (cellW + pad);
  // Wheel cells are three times as wide, so few columns can still need the widest sheet: three at
  // cell 140 take 8 + 3 * 428 = 1292 pixels.
  for (auto& s : sections)
    if (s.name == "wheel") width = std::max(width, pad + s.perRow * (cell * 3 + pad));
  Sheet sheet(width, height);
  int y = pad;
  for (auto& s : sections) {
    if (auto label = art::DrawLabel(s.name, 28, eng::Color::RGB(0xFFFFFF)))
      sheet.Paste(*label, pad + label->width / 2, y + title / 2, 2000);
    y += title;
    int cw = s.name == "wheel" ? cell * 3 : cell;
    for (size_t i = 0; i < s.pictures.size(); ++i) {
      // Picture 10 at 8 per row goes to column 2 of row 1, both counted from 0.
      int col = int(i) % s.perRow, row = int(i) / s.perRow;
      // A missing picture leaves its cell blank, so the others keep their places.
      if (!s.pictures[i]) {
        std::fprintf(stderr, "missing picture %zu in %s\n", i, s.name.c_str());
        continue;
      }
      sheet.Paste(*s.pictures[i], pad + col * (cw + pad) + cw / 2, y + row * (cw + pad) + cw / 2, cw, zoom);
    }
    int rows = (int(s.pictures.size()) + s.perRow - 1) / s.perRow;
    y += rows * (cw + pad) + pad;
  }
  auto png = eng::EncodePNG(sheet.ToPicture());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  // A failed open leaves the stream in a failed state that the write does not clear, so a path
  // that can't be opened is reported here.
  if (!out) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    return 1;
  }
  std::printf("wrote %s (%d x %d)\n", path.c_str(), width, height);
  return 0;
}
