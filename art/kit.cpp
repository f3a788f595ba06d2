/*
 * Builds reusable picture parts by stacking fills on a Canvas, where a later fill covers an
 * earlier one, so the order of calls is the order of depth. Shapes travel as Sdf functions,
 * negative inside, which Shadow and Outlined sample and which Union and Rotated wrap into new
 * ones. The face and button parts are centred on x = 50 of a 100-unit canvas, and a base has to be
 * drawn before the features that lie on it.
 */
#include "art/kit.h"

namespace art::kit {

using raster::Rgb;
using raster::Shade;
using raster::Solid;

void Shadow(Canvas& c, Box box, const Sdf& sdf, float dy, float alpha, float softPx) {
  Box b{box.x0, box.y0 + dy, box.x1, box.y1 + dy};
  // Sampling at y - dy moves the shape down by dy. The blur is in pixels but the box is in units:
  // 6 px at 1.28 pixels per unit is about 4.7 units.
  c.Fill(b.Grow(softPx / c.scale()), [&](P p) { return sdf({p.x, p.y - dy}); }, Solid(Rgb(0x000000, alpha)), softPx);
}

void Outlined(Canvas& c, Box box, const Sdf& sdf, const Paint& fill, eng::Color outline, float width) {
  // Subtracting width from the distance pushes the edge outward; the second fill then hides all
  // but that border.
  c.Fill(box.Grow(width), [&](P p) { return sdf(p) - width; }, Solid(outline));
  c.Fill(box, sdf, fill);
}

Sdf Union(std::vector<Sdf> parts) {
  return [parts = std::move(parts)](P p) {
    // The large start value makes an empty list count as outside everywhere.
    float d = 1e9f;
    for (auto& s : parts) d = std::min(d, s(p));
    return d;
  };
}

Sdf Rotated(Sdf sdf, P pivot, float deg) {
  // The sample point is turned by -deg, which makes the shape appear turned by +deg.
  return [sdf = std::move(sdf), pivot, deg](P p) { return sdf(raster::Rotate(p, pivot, -deg)); };
}

void Coin(Canvas& c, P o, float r) {
  c.Circle({o.x, o.y + r * 0.06f}, r, Solid(0xB8860B));
  c.Circle(o, r, raster::Vertical(o.y - r, Rgb(0xFFD54F), o.y + r, Rgb(0xE6A100)));
  c.Circle(o, r * 0.8f, raster::Vertical(o.y - r, Rgb(0xFFB300), o.y + r, Rgb(0xFFE082)));
  c.Ring(o, r * 0.8f, r * 0.06f, Solid(0xC98A00));
  c.Polygon(raster::StarPoints({o.x, o.y + r * 0.04f}, r * 0.5f, r * 0.22f), Solid(0xC98A00));
  c.Polygon(raster::StarPoints(o, r * 0.5f, r * 0.22f), Solid(0xFFF3C4));
  // A glint on the upper left.
  c.Arc(o, r * 0.9f, 110, 160, r * 0.08f, Solid(Rgb(0xFFFFFF, 0.8f)));
}

void FlatCoin(Canvas& c, P o, float rx, float ry, bool top) {
  float t = ry * 0.55f;
  c.Ellipse({o.x, o.y + t}, rx, ry, Solid(0xB8860B));
  // The box spans o.y to o.y + t, joining the widest lines of the two ellipses into a
  // straight-sided rim.
  c.RoundBox({o.x, o.y + t * 0.5f}, rx, t * 0.5f, 0, Solid(0xC99200));
  c.Ellipse(o, rx, ry, raster::Linear({o.x - rx, o.y}, Rgb(0xFFE082), {o.x + rx, o.y}, Rgb(0xFFB300)));
  if (top) {
    c.Ellipse(o, rx * 0.72f, ry * 0.66f, Solid(0xF2A900));
    c.Ellipse({o.x, o.y - ry * 0.05f}, rx * 0.55f, ry * 0.45f, Solid(0xFFD54F));
  }
}

void FaceBase(Canvas& c, eng::Color light, eng::Color dark) {
  P o{50, 50};
  Shadow(c, Box::Around(o, 45, 45), [o](P p) { return raster::SdCircle(p, o, 45); }, 3.f, 0.25f, 6.f);
  c.Circle(o, 45, Solid(Shade(dark, 0.82f)));
  c.Circle(o, 43.5f, raster::Radial({42, 34}, 60, light, dark));
  // A soft highlight on the upper left.
  c.Ellipse({36, 24}, 14, 7, Solid(Rgb(0xFFFFFF, 0.28f)), 4.f);
}

void ButtonBase(Canvas& c, eng::Color colour) {
  P o{50, 50};
  Shadow(c, Box::Around(o, 46, 46), [o](P p) { return raster::SdCircle(p, o, 46); }, 3.f, 0.3f, 6.f);
  c.Circle(o, 46, Solid(Shade(colour, 0.7f)));
  c.Circle({50, 48.5f}, 43, raster::Vertical(6, Shade(colour, 1.25f), 92, colour));
  c.Ellipse({50, 24}, 28, 12, Solid(Rgb(0xFFFFFF, 0.16f)), 4.f);
}

void OvalEyes(Canvas& c, float y, float dx, float rx, float ry, eng::Color colour) {
  for (float s : {-1.f, 1.f}) {
    c.Ellipse({50 + s * dx, y}, rx, ry, Solid(colour));
    c.Circle({50 + s * dx - rx * 0.3f, y - ry * 0.4f}, rx * 0.32f, Solid(Rgb(0xFFFFFF, 0.9f)));
  }
}

void Smile(Canvas& c, P centre, float r, float deg0, float deg1, float thickness, eng::Color colour) {
  c.Arc(centre, r, deg0, deg1, thickness, Solid(colour));
}

void Cheeks(Canvas& c, float y, float dx, float r, eng::Color colour, float alpha) {
  for (float s : {-1.f, 1.f}) c.Ellipse({50 + s * dx, y}, r, r * 0.6f, Solid(eng::Color{colour.r, colour.g, colour.b, alpha}), 3.f);
}

std::vector<P> DropPoints(P b, float r, float height) {
  // The arc runs from 150 through 270 (the bottom) to 390, which is 30 degrees. The tip added
  // after it closes the polygon with two straight sides.
  auto pts = raster::ArcPoints(b, r, r, 150, 390, 20);
  pts.push_back({b.x, b.y - height});
  return pts;
}

}  // namespace art::kit
