// The picture type both ends share: the engine draws it, the social network serves it as PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace eng {

// An RGBA picture (8 bits a channel, rows top to bottom). Pictures are shared and immutable.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4
  std::string name;
};
using PicturePtr = std::shared_ptr<const Picture>;

// PNG encoding and decoding. Decode returns an empty pointer on bad data.
std::vector<uint8_t> EncodePNG(const Picture& picture);
PicturePtr DecodePNG(const uint8_t* data, size_t size, std::string name = {});

}  // namespace eng
