// Drawing helpers shared by the art files: shadows, outlines, unions of shapes, and a few parts
// used in more than one picture (a coin, a face's base, a button's base).
#pragma once

#include <functional>
#include <vector>

#include "art/raster.h"

namespace art::kit {

using raster::Box;
using raster::Canvas;
using raster::P;
using raster::Paint;
using Sdf = std::function<float(P)>;

// A soft dark copy of a shape, moved down by `dy` units.
void Shadow(Canvas& c, Box box, const Sdf& sdf, float dy = 2.5f, float alpha = 0.28f, float softPx = 5.f);
// The shape grown by `width` units in `outline`, then the shape itself in `fill`.
void Outlined(Canvas& c, Box box, const Sdf& sdf, const Paint& fill, eng::Color outline, float width);
Sdf Union(std::vector<Sdf> parts);
// Fill a shape through a transform of the plane (the shape is drawn rotated by `deg` about `pivot`).
Sdf Rotated(Sdf sdf, P pivot, float deg);

// A gold coin with a star, radius r.
void Coin(Canvas& c, P centre, float r);
// A coin seen from the side at an angle, for stacks: an ellipse with its rim below.
void FlatCoin(Canvas& c, P centre, float rx, float ry, bool top);

// A round emoji face of radius 45 in a 100-unit canvas, from a light top colour to a darker
// lower colour, with a soft shadow and rim.
void FaceBase(Canvas& c, eng::Color light, eng::Color dark);
// The round coloured base of a button icon (radius 46 in a 100-unit canvas).
void ButtonBase(Canvas& c, eng::Color colour);

// Common facial parts, in face units (a face of radius 45 centred on 50, 50).
void OvalEyes(Canvas& c, float y, float dx, float rx, float ry, eng::Color colour);
void Smile(Canvas& c, P centre, float r, float deg0, float deg1, float thickness, eng::Color colour);
void Cheeks(Canvas& c, float y, float dx, float r, eng::Color colour, float alpha = 0.45f);
// A tear or water drop, point up, of radius r at its round bottom.
std::vector<P> DropPoints(P bottomCentre, float r, float height);

}  // namespace art::kit
