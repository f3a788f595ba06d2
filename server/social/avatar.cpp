/*
 * Turns an account ID into a picture without storing anything: the ID is hashed to 64 bits, the
 * low bits choose the cells of the pattern, and higher ones choose its colour. Equal arguments
 * therefore give equal pictures, which lets callers cache or redraw them freely.
 */
#include "server/social/avatar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace srv {

namespace {

uint64_t hashId(const std::string& id) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a, then a final mix so nearby IDs differ widely
  for (unsigned char c : id) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// Expects hue in [0, 360) and s and v in [0, 1]. Hue 120, s 0.55, v 0.75 gives c = 0.4125, x = 0,
// m = 0.3375, so the bytes are 86, 191, 86.
void hsvToRgb(float hue, float s, float v, uint8_t out[3]) {
  float c = v * s, x = c * (1 - std::fabs(std::fmod(hue / 60.f, 2.f) - 1)), m = v - c;
  float r = 0, g = 0, b = 0;
  if (hue < 60) r = c, g = x;
  else if (hue < 120) r = x, g = c;
  else if (hue < 180) g = c, b = x;
  else if (hue < 240) g = x, b = c;
  else if (hue < 300) r = x, b = c;
  else r = c, b = x;
  out[0] = uint8_t((r + m) * 255);
  out[1] = uint8_t((g + m) * 255);
  out[2] = uint8_t((b + m) * 255);
}

}  // namespace

eng::Picture DrawAvatar(const std::string& id, int width, int height) {
  uint64_t h = hashId(id);
  bool cells[5][5] = {};
  int filled = 0;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 3; ++c) {
      // Bits 0 to 14 fill three columns; the middle one mirrors onto itself.
      bool on = (h >> (r * 3 + c)) & 1;
      cells[r][c] = cells[r][4 - c] = on;
      filled += on;
    }
  if (filled == 0) cells[2][2] = true;
  uint8_t fg[3], bg[3] = {240, 240, 236};
  hsvToRgb(float((h >> 16) % 360), 0.55f + float((h >> 26) % 30) / 100.f, 0.75f, fg);

  eng::Picture pic;
  pic.width = width;
  pic.height = height;
  pic.name = "avatar-" + id;
  pic.rgba.resize(size_t(width) * size_t(height) * 4);
  float side = float(std::min(width, height)) * 0.8f;
  float x0 = (float(width) - side) / 2, y0 = (float(height) - side) / 2, cell = side / 5;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Floor keeps the left margin out of column 0: at 50 x 50, pixel 4 gives -0.06, which a
      // plain cast would turn into 0.
      int cx = int(std::floor((float(x) + 0.5f - x0) / cell)), cy = int(std::floor((float(y) + 0.5f - y0) / cell));
      bool on = cx >= 0 && cx < 5 && cy >= 0 && cy < 5 && cells[cy][cx];
      uint8_t* p = &pic.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
      const uint8_t* col = on ? fg : bg;
      p[0] = col[0];
      p[1] = col[1];
      p[2] = col[2];
      p[3] = 255;
    }
  return pic;
}

}  // namespace srv
