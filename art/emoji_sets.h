// The six emoji sets; each draws emoji `index` (0..11) of its set into a 100-unit canvas.
#pragma once

#include "art/raster.h"

namespace art::emoji {

void DrawFace(raster::Canvas& c, int index);     // set 0: yellow faces
void DrawAnimal(raster::Canvas& c, int index);   // set 1: round animals
void DrawHand(raster::Canvas& c, int index);     // set 2: hand signs and symbols
void DrawMonster(raster::Canvas& c, int index);  // set 3: coloured monsters
void DrawFood(raster::Canvas& c, int index);     // set 4: food and objects
void DrawParty(raster::Canvas& c, int index);    // set 5: hearts and celebration

}  // namespace art::emoji
