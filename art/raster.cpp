/*
 * Turns shapes into pixels. A Canvas shape method wraps a distance function and a bounding box and
 * passes them to Fill or Erase, which visit the pixels of the box and hand each one's coverage to
 * Blend or Cut. These update the premultiplied float buffer, and Finish converts it to 8-bit
 * colour with straight alpha. The Points functions only produce outlines, to be filled through
 * Polygon. A box that is too small cuts its shape off, since pixels beyond its margin are not
 * visited.
 */
#include "art/raster.h"

#include <limits>

namespace art::raster {

namespace {
constexpr float kPi = 3.14159265f;
float Clamp01(float v) { return std::clamp(v, 0.f, 1.f); }
}  // namespace

// t is not clamped here; Paint::at clamps it before calling.
eng::Color Mix(eng::Color a, eng::Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

eng::Color Shade(eng::Color c, float f) {
  // Up to 1 the channels are scaled. Above 1 they move towards white by f - 1, so 1.25 goes a
  // quarter of the way and 2 or more gives white. Alpha is kept.
  if (f <= 1.f) return {c.r * f, c.g * f, c.b * f, c.a};
  float t = std::min(f - 1.f, 1.f);
  return {c.r + (1 - c.r) * t, c.g + (1 - c.g) * t, c.b + (1 - c.b) * t, c.a};
}

eng::Color Paint::at(P p) const {
  switch (kind) {
    case Kind::Solid: return a;
    case Kind::Linear: {
      P d = p1 - p0;
      float len2 = Dot(d, d);
      // Projects p onto the line from p0 to p1. Equal end points give t = 0, the colour a, instead
      // of a division by zero.
      float t = len2 > 0 ? Dot(p - p0, d) / len2 : 0.f;
      return Mix(a, b, Clamp01(t));
    }
    case Kind::Radial: return Mix(a, b, Clamp01(Len(p - p0) / radius));
  }
  return a;
}

Box Box::Of(const std::vector<P>& pts) {
  // Starts inside out so that the first point sets all four sides. An empty list would return it
  // that way, so Polyline and Polygon turn such lists away first.
  Box b{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
        std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
  for (P p : pts) {
    b.x0 = std::min(b.x0, p.x); b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x); b.y1 = std::max(b.y1, p.y);
  }
  return b;
}

float SdCircle(P p, P c, float r) { return Len(p - c) - r; }

float SdEllipse(P p, P c, float rx, float ry) {
  // A close approximation that is exact on the curve and good enough near it.
  P d = p - c;
  // k0 is 1 on the curve and k1 turns the excess into units. For rx = ry = 10 and a point 15 away,
  // k0 = 1.5 and k1 = 0.15, giving 1.5 * 0.5 / 0.15 = 5.
  float k0 = std::sqrt((d.x / rx) * (d.x / rx) + (d.y / ry) * (d.y / ry));
  float k1 = std::sqrt((d.x / (rx * rx)) * (d.x / (rx * rx)) + (d.y / (ry * ry)) * (d.y / (ry * ry)));
  // At the centre k1 is zero; the nearest edge is then the shorter radius away.
  if (k1 < 1e-6f) return -std::min(rx, ry);
  return k0 * (k0 - 1.f) / k1;
}

float SdRoundBox(P p, P c, float hw, float hh, float r, float deg) {
  if (deg != 0) p = Rotate(p, c, -deg);
  // Keeps the radius within both half sizes, so the inner box used below cannot get a negative
  // size.
  r = std::min({r, hw, hh});
  float qx = std::abs(p.x - c.x) - (hw - r), qy = std::abs(p.y - c.y) - (hh - r);
  float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
  // The first term measures outside the inner box, the second inside it. With hw = hh = 10, r = 2
  // and a point 13 to the right, qx = 5 and qy = -8, so the result is 5 + 0 - 2 = 3.
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.f) - r;
}

float SdSegment(P p, P a, P b) {
  P pa = p - a, ba = b - a;
  float len2 = Dot(ba, ba);
  // Clamping makes the ends round; a segment of no length acts as a point.
  float h = len2 > 0 ? Clamp01(Dot(pa, ba) / len2) : 0.f;
  return Len(pa - ba * h);
}

float SdPolyline(P p, const std::vector<P>& pts) {
  float d = std::numeric_limits<float>::max();
  if (pts.size() == 1) return Len(p - pts[0]);
  for (size_t i = 1; i < pts.size(); ++i) d = std::min(d, SdSegment(p, pts[i - 1], pts[i]));
  return d;
}

float SdPolygon(P p, const std::vector<P>& v) {
  size_t n = v.size();
  if (n < 3) return SdPolyline(p, v);
  // Distances stay squared through the loop, so only one root is taken at the end.
  float d = Dot(p - v[0], p - v[0]);
  bool inside = false;
  // j trails i and starts at the last vertex, which includes the closing edge.
  for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
    P e = v[j] - v[i], w = p - v[i];
    float len2 = Dot(e, e);
    float h = len2 > 0 ? Clamp01(Dot(w, e) / len2) : 0.f;
    P b = w - e * h;
    d = std::min(d, Dot(b, b));
    // Even-odd crossing test.
    if ((v[i].y > p.y) != (v[j].y > p.y) && p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
      inside = !inside;
  }
  return inside ? -std::sqrt(d) : std::sqrt(d);
}

float SdArc(P p, P c, float r, float deg0, float deg1) {
  if (deg1 < deg0) std::swap(deg0, deg1);
  P d = p - c;
  // y is negated because it points down while angles grow counter-clockwise on the screen.
  float ang = std::atan2(-d.y, d.x) * 180.f / kPi;
  // Measures the angle from deg0 in 0 to 360, so arcs may pass 360. For an arc from 150 to 390, a
  // point at 10 degrees gives -140, then 220, which is within the sweep of 240.
  float rel = std::fmod(ang - deg0, 360.f);
  if (rel < 0) rel += 360.f;
  if (rel <= deg1 - deg0) return std::abs(Len(d) - r);
  return std::min(Len(p - Polar(c, r, r, deg0)), Len(p - Polar(c, r, r, deg1)));
}

std::vector<P> ArcPoints(P c, float rx, float ry, float deg0, float deg1, int n) {
  std::vector<P> out;
  out.reserve(size_t(n) + 1);
  // Both ends are included, giving n + 1 points; n must be above zero because it divides.
  for (int i = 0; i <= n; ++i) out.push_back(Polar(c, rx, ry, deg0 + (deg1 - deg0) * float(i) / float(n)));
  return out;
}

std::vector<P> StarPoints(P c, float rOuter, float rInner, int points, float deg) {
  std::vector<P> out;
  // Even points lie on the outer radius and odd ones on the inner, 180 / points degrees apart: 36
  // for five tips.
  for (int i = 0; i < points * 2; ++i)
    out.push_back(Polar(c, i % 2 ? rInner : rOuter, i % 2 ? rInner : rOuter, deg + 180.f * float(i) / float(points)));
  return out;
}

std::vector<P> HeartPoints(P c, float r, float deg) {
  // The classic heart curve, centred on its bounding box and scaled to a width of 2 r.
  std::vector<P> raw;
  float minY = 1e9f, maxY = -1e9f;
  for (int i = 0; i < 72; ++i) {
    float t = 2 * kPi * float(i) / 72.f;
    float s = std::sin(t);
    float x = 16 * s * s * s;
    float y = -(13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t));
    raw.push_back({x, y});
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  // The curve's x runs from -16 to 16, so r / 16 scales it to a width of 2 r.
  float mid = (minY + maxY) * 0.5f, k = r / 16.f;
  std::vector<P> out;
  for (P q : raw) {
    P s{c.x + q.x * k, c.y + (q.y - mid) * k};
    out.push_back(deg != 0 ? Rotate(s, c, deg) : s);
  }
  return out;
}

Canvas::Canvas(int width, int height, float units)
    : w_(width), h_(height), scale_(float(width) / units), px_(size_t(width) * size_t(height) * 4, 0.f) {}

void Canvas::Blend(int x, int y, eng::Color c, float cov) {
  // The incoming colour has straight alpha and is multiplied by a here. Half-covered white on a
  // clear pixel stores 0.5 in all four channels. x and y are not checked, as Rasterise has already
  // clipped them.
  float a = Clamp01(c.a * cov);
  float* d = &px_[(size_t(y) * size_t(w_) + size_t(x)) * 4];
  d[0] = c.r * a + d[0] * (1 - a);
  d[1] = c.g * a + d[1] * (1 - a);
  d[2] = c.b * a + d[2] * (1 - a);
  d[3] = a + d[3] * (1 - a);
}

void Canvas::Cut(int x, int y, float cov) {
  float* d = &px_[(size_t(y) * size_t(w_) + size_t(x)) * 4];
  // Colour and alpha shrink together, which keeps the pixel premultiplied.
  for (int i = 0; i < 4; ++i) d[i] *= 1 - cov;
}

void Canvas::Circle(P c, float r, const Paint& paint, float soft, float opacity) {
  Fill(Box::Around(c, r, r), [&](P p) { return SdCircle(p, c, r); }, paint, soft, opacity);
}

void Canvas::Ellipse(P c, float rx, float ry, const Paint& paint, float soft, float opacity) {
  Fill(Box::Around(c, rx, ry), [&](P p) { return SdEllipse(p, c, rx, ry); }, paint, soft, opacity);
}

void Canvas::RoundBox(P c, float hw, float hh, float r, const Paint& paint, float deg, float soft, float opacity) {
  // A turned box needs its half diagonal as the extent in both directions.
  float e = deg != 0 ? std::sqrt(hw * hw + hh * hh) : 0.f;
  Box box = deg != 0 ? Box::Around(c, e, e) : Box::Around(c, hw, hh);
  Fill(box, [&](P p) { return SdRoundBox(p, c, hw, hh, r, deg); }, paint, soft, opacity);
}

void Canvas::Ring(P c, float r, float thickness, const Paint& paint, float soft) {
  float h = thickness * 0.5f;
  Fill(Box::Around(c, r + h, r + h), [&](P p) { return std::abs(Len(p - c) - r) - h; }, paint, soft);
}

void Canvas::Line(P a, P b, float thickness, const Paint& paint, float soft) {
  float h = thickness * 0.5f;
  Box box = Box::Of({a, b}).Grow(h);
  Fill(box, [&](P p) { return SdSegment(p, a, b) - h; }, paint, soft);
}

void Canvas::Polyline(const std::vector<P>& pts, float thickness, const Paint& paint, float soft) {
  if (pts.empty()) return;
  float h = thickness * 0.5f;
  Fill(Box::Of(pts).Grow(h), [&](P p) { return SdPolyline(p, pts) - h; }, paint, soft);
}

void Canvas::Polygon(const std::vector<P>& pts, const Paint& paint, float soft, float opacity) {
  if (pts.size() < 3) return;
  Fill(Box::Of(pts), [&](P p) { return SdPolygon(p, pts); }, paint, soft, opacity);
}

void Canvas::Arc(P c, float r, float deg0, float deg1, float thickness, const Paint& paint, float soft) {
  float h = thickness * 0.5f;
  Fill(Box::Around(c, r + h, r + h), [&](P p) { return SdArc(p, c, r, deg0, deg1) - h; }, paint, soft);
}

void Canvas::EraseCircle(P c, float r) {
  Erase(Box::Around(c, r, r), [&](P p) { return SdCircle(p, c, r); });
}

void Canvas::ErasePolygon(const std::vector<P>& pts) {
  if (pts.size() < 3) return;
  Erase(Box::Of(pts), [&](P p) { return SdPolygon(p, pts); });
}

eng::PicturePtr Canvas::Finish(std::string name) const {
  auto pic = std::make_shared<eng::Picture>();
  pic->width = w_;
  pic->height = h_;
  pic->name = std::move(name);
  pic->rgba.resize(px_.size());
  for (size_t i = 0; i < px_.size(); i += 4) {
    float a = Clamp01(px_[i + 3]);
    // Undoes the premultiplication; a nearly clear pixel gets black instead of a huge quotient.
    float inv = a > 1e-6f ? 1.f / a : 0.f;
    for (int k = 0; k < 3; ++k) pic->rgba[i + size_t(k)] = uint8_t(std::lround(Clamp01(px_[i + size_t(k)] * inv) * 255.f));
    pic->rgba[i + 3] = uint8_t(std::lround(a * 255.f));
  }
  return pic;
}

}  // namespace art::raster
