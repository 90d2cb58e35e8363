// A small PNG writer for test fixtures, with no library below it: chunks with their CRC-32, and
// zlib streams of stored deflate blocks (any data) or of fixed-code blocks (long runs of zeros,
// small on the wire however far they inflate). Every row is written with filter type 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_png {

// The colour types of the header chunk, by their stored values.
enum class Color : std::uint8_t { gray = 0, rgb = 2, palette = 3, gray_alpha = 4, rgba = 6 };

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// The transparent colour of a grey or RGB picture; only the samples its colour type has are
// written.
struct TransColor {
  std::uint16_t red = 0;
  std::uint16_t green = 0;
  std::uint16_t blue = 0;
  std::uint16_t gray = 0;
};

struct Picture {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int bit_depth = 8;
  Color color = Color::rgb;
  bool interlaced = false;  // Adam7
  std::vector<Rgb> palette;
  std::vector<std::uint8_t> palette_alpha;  // tRNS of a palette picture
  std::optional<TransColor> trans_color;    // tRNS of a grey or RGB picture
  // The rows as stored, top to bottom: samples packed into bytes (most significant bits first),
  // 16-bit samples big-endian, each row starting on a byte.
  std::vector<std::uint8_t> rows;
};

// Signature, IHDR, PLTE and tRNS where the picture has them, one IDAT, IEND.
[[nodiscard]] std::string encode(const Picture& picture);

[[nodiscard]] std::string signature();
void append_be32(std::string& out, std::uint32_t value);
// Length, type, data and the CRC-32 of type and data.
void append_chunk(std::string& out, const char type[5], std::string_view data);
// The data of a header chunk (compression and filter methods 0).
[[nodiscard]] std::string ihdr(std::uint32_t width, std::uint32_t height, int bit_depth,
                               Color color, bool interlaced = false);

[[nodiscard]] std::uint32_t crc32(std::string_view bytes);
// Writes the right CRC into every whole chunk after the signature; a cut-off last chunk stays as
// it is.
void fix_crcs(std::string& png);
// A zlib stream holding `raw` in stored blocks.
[[nodiscard]] std::string zlib_stored(std::string_view raw);
// A zlib stream that inflates to `count` zero bytes: about 13 bits for every 258 of them, and
// built without ever holding the inflated bytes.
[[nodiscard]] std::string zlib_zeros(std::size_t count);

}  // namespace test_png
