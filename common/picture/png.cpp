// PNG encoding and decoding through stb.
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstring>

#include "common/picture/picture.h"

namespace eng {

std::vector<uint8_t> EncodePNG(const Picture& picture) {
  std::vector<uint8_t> out;
  // The writer reads width * height * 4 bytes straight from rgba, so a buffer of any other size
  // gives an empty result: a 2 by 3 picture needs exactly 24 bytes.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() != size_t(picture.width) * size_t(picture.height) * 4)
    return out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<uint8_t>*>(ctx);
        auto* p = static_cast<uint8_t*>(data);
        v->insert(v->end(), p, p + size);
      },
      &out, picture.width, picture.height, 4, picture.rgba.data(), picture.width * 4);
  return out;
}

PicturePtr DecodePNG(const uint8_t* data, size_t size, std::string name) {
  // The 64 MiB cap also keeps the int cast below from overflowing.
  if (!data || size == 0 || size > (64u << 20)) return nullptr;
  int w = 0, h = 0, n = 0;
  // Asking for 4 channels makes stb expand grey or RGB files to RGBA; n gets the file's own count.
  unsigned char* pixels = stbi_load_from_memory(data, int(size), &w, &h, &n, 4);
  if (!pixels) return nullptr;
  auto pic = std::make_shared<Picture>();
  pic->width = w;
  pic->height = h;
  pic->name = std::move(name);
  pic->rgba.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
  stbi_image_free(pixels);
  return pic;
}

}  // namespace eng
