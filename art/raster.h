// A small anti-aliased rasteriser for the generated art: shapes are signed distance functions
// (negative inside) evaluated per pixel inside their bounding box, and painted "over" into a
// premultiplied float canvas.
//
// Shapes are given in design units: a canvas spans `units` units across its width, so one
// drawing renders at any pixel size. The y axis points down, as in the finished picture; angles
// are in degrees, 0 pointing right and 90 pointing up.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "services/engine.h"

namespace art::raster {

struct P {
  float x = 0, y = 0;
  friend P operator+(P a, P b) { return {a.x + b.x, a.y + b.y}; }
  friend P operator-(P a, P b) { return {a.x - b.x, a.y - b.y}; }
  friend P operator*(P a, float s) { return {a.x * s, a.y * s}; }
};
inline float Dot(P a, P b) { return a.x * b.x + a.y * b.y; }
inline float Len(P a) { return std::sqrt(a.x * a.x + a.y * a.y); }
// Point on a circle or ellipse at `deg` degrees (90 is up on the screen).
inline P Polar(P c, float rx, float ry, float deg) {
  float a = deg * 3.14159265f / 180.f;
  return {c.x + rx * std::cos(a), c.y - ry * std::sin(a)};
}
// Rotates `p` about `c` by `deg` degrees (counter-clockwise on the screen).
inline P Rotate(P p, P c, float deg) {
  float a = deg * 3.14159265f / 180.f, s = std::sin(a), co = std::cos(a);
  P d = p - c;
  return {c.x + d.x * co + d.y * s, c.y - d.x * s + d.y * co};
}

inline eng::Color Rgb(uint32_t rgb, float a = 1.f) { return eng::Color::RGB(rgb, a); }
eng::Color Mix(eng::Color a, eng::Color b, float t);
eng::Color Shade(eng::Color c, float f);  // f < 1 darker, > 1 lighter (towards white)

struct Paint {
  enum class Kind { Solid, Linear, Radial } kind = Kind::Solid;
  eng::Color a{1, 1, 1, 1}, b{1, 1, 1, 1};
  P p0, p1;
  float radius = 1;
  eng::Color at(P p) const;
};
inline Paint Solid(eng::Color c) { return {Paint::Kind::Solid, c, c, {}, {}, 1}; }
inline Paint Solid(uint32_t rgb, float a = 1.f) { return Solid(Rgb(rgb, a)); }
// Colour `a` at p0 blending to `b` at p1.
inline Paint Linear(P p0, eng::Color a, P p1, eng::Color b) { return {Paint::Kind::Linear, a, b, p0, p1, 1}; }
inline Paint Vertical(float y0, eng::Color a, float y1, eng::Color b) { return Linear({0, y0}, a, {0, y1}, b); }
inline Paint Radial(P c, float r, eng::Color inner, eng::Color outer) { return {Paint::Kind::Radial, inner, outer, c, c, r}; }

struct Box {
  float x0, y0, x1, y1;
  Box Grow(float m) const { return {x0 - m, y0 - m, x1 + m, y1 + m}; }
  static Box Around(P c, float rx, float ry) { return {c.x - rx, c.y - ry, c.x + rx, c.y + ry}; }
  static Box Of(const std::vector<P>& pts);
};

// Signed distances (design units).
float SdCircle(P p, P c, float r);
float SdEllipse(P p, P c, float rx, float ry);
float SdRoundBox(P p, P c, float hw, float hh, float r, float deg = 0);
float SdSegment(P p, P a, P b);
float SdPolyline(P p, const std::vector<P>& pts);  // distance to the line itself
float SdPolygon(P p, const std::vector<P>& pts);   // closed, either winding
// Distance to an arc of a circle from deg0 to deg1 (counter-clockwise, deg1 > deg0).
float SdArc(P p, P c, float r, float deg0, float deg1);

// Points of an elliptical arc from deg0 to deg1 (either direction), `n` segments.
std::vector<P> ArcPoints(P c, float rx, float ry, float deg0, float deg1, int n = 24);
// A star of `points` tips, first tip at `deg`.
std::vector<P> StarPoints(P c, float rOuter, float rInner, int points = 5, float deg = 90);
// A heart of total width about 2 * r, its centre at c (a curve sampled as a polygon).
std::vector<P> HeartPoints(P c, float r, float deg = 0);

class Canvas {
 public:
  Canvas(int width, int height, float units = 100.f);

  int width() const { return w_; }
  int height() const { return h_; }
  float scale() const { return scale_; }     // pixels per unit
  float unitsHigh() const { return h_ / scale_; }

  // Paints the inside of `sdf` (design units) within `box`. `soft` widens the edge to that many
  // pixels (1 is a crisp anti-aliased edge; larger values blur, for shadows and motion).
  template <class Sdf>
  void Fill(Box box, Sdf&& sdf, const Paint& paint, float soft = 1.f, float opacity = 1.f) {
    Rasterise(box, soft, [&](int x, int y, float cov) { Blend(x, y, paint.at(PixelPoint(x, y)), cov * opacity); }, sdf);
  }
  // Clears the inside of `sdf` to transparent (holes).
  template <class Sdf>
  void Erase(Box box, Sdf&& sdf, float soft = 1.f) {
    Rasterise(box, soft, [&](int x, int y, float cov) { Cut(x, y, cov); }, sdf);
  }

  // Shapes.
  void Circle(P c, float r, const Paint& paint, float soft = 1.f, float opacity = 1.f);
  void Ellipse(P c, float rx, float ry, const Paint& paint, float soft = 1.f, float opacity = 1.f);
  void RoundBox(P c, float hw, float hh, float r, const Paint& paint, float deg = 0, float soft = 1.f, float opacity = 1.f);
  void Ring(P c, float r, float thickness, const Paint& paint, float soft = 1.f);
  void Line(P a, P b, float thickness, const Paint& paint, float soft = 1.f);
  void Polyline(const std::vector<P>& pts, float thickness, const Paint& paint, float soft = 1.f);
  void Polygon(const std::vector<P>& pts, const Paint& paint, float soft = 1.f, float opacity = 1.f);
  void Arc(P c, float r, float deg0, float deg1, float thickness, const Paint& paint, float soft = 1.f);
  void EraseCircle(P c, float r);
  void ErasePolygon(const std::vector<P>& pts);

  eng::PicturePtr Finish(std::string name) const;

 private:
  P PixelPoint(int x, int y) const { return {(x + 0.5f) / scale_, (y + 0.5f) / scale_}; }
  void Blend(int x, int y, eng::Color c, float cov);
  void Cut(int x, int y, float cov);
  template <class Put, class Sdf>
  void Rasterise(Box box, float soft, Put&& put, Sdf&& sdf) {
    soft = std::max(soft, 0.5f);
    float m = (soft * 0.5f + 1.f) / scale_;
    int x0 = std::max(0, int(std::floor((box.x0 - m) * scale_)));
    int y0 = std::max(0, int(std::floor((box.y0 - m) * scale_)));
    int x1 = std::min(w_ - 1, int(std::ceil((box.x1 + m) * scale_)));
    int y1 = std::min(h_ - 1, int(std::ceil((box.y1 + m) * scale_)));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        float d = sdf(PixelPoint(x, y)) * scale_;
        float cov = std::clamp(0.5f - d / soft, 0.f, 1.f);
        if (cov > 0.f) put(x, y, cov);
      }
  }

  int w_, h_;
  float scale_;
  std::vector<float> px_;  // premultiplied RGBA
};

}  // namespace art::raster
