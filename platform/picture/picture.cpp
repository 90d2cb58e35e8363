/*
 * Decodes to rgba8 through the system's decoder and, only when argb32_premultiplied is asked for,
 * rewrites each pixel in place as one premultiplied native-endian word.
 */
#include "platform/picture/picture.h"

#include <cstdint>
#include <cstring>

#include "platform/picture/decoder.h"

namespace platform::picture {
namespace {

void premultiply_to_argb32(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    std::uint8_t* p = &pixels[i];
    const std::uint32_t alpha = p[3];
    // Rounds to the nearest value: red 200 at alpha 128 gives (25600 + 127) / 255 = 100.
    auto scale = [alpha](std::uint32_t c) { return (c * alpha + 127) / 255; };
    const std::uint32_t word = alpha << 24 | scale(p[0]) << 16 | scale(p[1]) << 8 | scale(p[2]);
    std::memcpy(p, &word, sizeof word);
  }
}

}  // namespace

std::optional<Image> decode_png(std::string_view bytes, PixelLayout layout) {
  std::optional<Image> image = decode_png_rgba8(bytes);
  if (image && layout == PixelLayout::argb32_premultiplied) premultiply_to_argb32(image->pixels);
  return image;
}

}  // namespace platform::picture
