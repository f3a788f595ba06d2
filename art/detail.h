// Shared inside the art folder: the picture and sound caches and the stroke font.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "art/raster.h"
#include "services/engine.h"

namespace art::detail {

// The picture stored under `key`, drawn by `draw` on first use. Drawing happens outside the
// lock, so a drawing may itself use other cached pictures; if two threads race, the first
// stored picture wins and both get it.
eng::PicturePtr Cached(const std::string& key, const std::function<eng::PicturePtr()>& draw);
eng::SoundPtr CachedSound(const std::string& key, const std::function<eng::SoundPtr()>& draw);

// Stroke font. Glyphs are 6 units high at height 6; `height` scales them.
float TextWidth(std::string_view text, float height);
// Draws `text` with the top-left corner of its first glyph at `origin`.
void DrawText(raster::Canvas& canvas, std::string_view text, raster::P origin, float height, float thickness,
              const raster::Paint& paint);
// Draws `text` centred on `center`.
void DrawTextCentered(raster::Canvas& canvas, std::string_view text, raster::P center, float height, float thickness,
                      const raster::Paint& paint);

// A key fragment for a colour.
std::string ColorKey(eng::Color c);

}  // namespace art::detail
