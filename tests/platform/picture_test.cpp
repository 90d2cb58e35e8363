/*
 * Tests decode_png on pictures built by the test_png writer: every colour type and bit depth must
 * come out as 8-bit RGBA, or as premultiplied ARGB words when asked, a side over 4096 fails, and
 * of the chunks beside the image data only tRNS changes pixels. Broken, truncated, random and
 * mutated input must fail, or give a consistent image, without crashing. The memory tests read a
 * peak-memory figure before and after one decode and bound its growth, so a huge declared size, a
 * huge chunk length or a decompression bomb must not make the decoder allocate in proportion.
 */
#include "platform/picture/picture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/peak_memory.h"
#include "tests/support/png_writer.h"

// GCC warns about every member a designated initializer leaves out; the fixtures below leave out
// the defaulted ones on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using platform::picture::decode_png;
using platform::picture::Image;
using platform::picture::PixelLayout;
using test_png::append_be32;
using test_png::append_chunk;
using test_png::Color;
using test_png::encode;
using test_png::ihdr;
using test_png::signature;
using Fixture = test_png::Picture;
using Bytes = std::vector<std::uint8_t>;

// A one-pixel grey picture built chunk by chunk; `before_idat` is inserted after IHDR.
std::string tiny_grey_png(const std::string& before_idat = {}) {
  std::string png = signature();
  append_chunk(png, "IHDR", ihdr(1, 1, 8, Color::gray));
  png += before_idat;
  // Both bytes are zero, so the pixel decodes as opaque black, the value opaque_black(1) gives.
  append_chunk(png, "IDAT", test_png::zlib_zeros(2));  // filter byte + one sample
  append_chunk(png, "IEND", "");
  return png;
}

// A failed decode reads as no pixels, so rows can expect {} for input that must be rejected.
Bytes pixels_of(const std::optional<Image>& image) {
  return image ? image->pixels : Bytes{};
}

// What a grey picture of zero samples decodes to: 0, 0, 0, 255 for each pixel.
Bytes opaque_black(std::size_t pixels) {
  Bytes rgba;
  for (std::size_t i = 0; i < pixels; ++i) rgba.insert(rgba.end(), {0, 0, 0, 255});
  return rgba;
}

// ---- Decoding ----

TEST(DecodePng, EveryStoredFormatBecomesRgba8) {
  // 9 x 9 covers all seven interlace passes.
  Fixture interlaced{.width = 9, .height = 9, .interlaced = true};
  // The stored RGB triple and the expected RGBA differ only by the 255 alpha; every value fits a
  // byte, at most 8 x 20 = 160 and 8 + 8 = 16.
  Bytes interlaced_rgba;
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) {
      const Bytes rgb{static_cast<std::uint8_t>(x * 20), static_cast<std::uint8_t>(y * 20),
                      static_cast<std::uint8_t>(x + y)};
      interlaced.rows.insert(interlaced.rows.end(), rgb.begin(), rgb.end());
      interlaced_rgba.insert(interlaced_rgba.end(), rgb.begin(), rgb.end());
      interlaced_rgba.push_back(255);
    }
  }

  // Rows that set only a width rely on the fixture's other fields, which these expectations take
  // to be one row of 8-bit RGB.
  struct Row {
    const char* name;
    Fixture fixture;
    Bytes rgba;
  };
  // In the 2-bit palette row, the byte 00 01 10 00 holds indices 0, 1, 2 and then padding; tRNS
  // gives entries 0 and 1 the alphas 255 and 128, and entry 2, beyond it, stays opaque. In the
  // 1-bit row, bits 1, 0, 1 scale to 255, 0, 255. The 16-bit rows keep 0x12 of 0x1234, and
  // likewise for the other samples.
  const Row rows[] = {
      {"rgb 8-bit gains opaque alpha",
       {.width = 2, .rows = {10, 20, 30, 40, 50, 60}},
       {10, 20, 30, 255, 40, 50, 60, 255}},
      {"rgba 8-bit as stored",
       {.width = 2, .color = Color::rgba, .rows = {1, 2, 3, 4, 5, 6, 7, 0}},
       {1, 2, 3, 4, 5, 6, 7, 0}},
      {"2-bit palette with partial tRNS",
       {.width = 3,
        .bit_depth = 2,
        .color = Color::palette,
        .palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
        .palette_alpha = {255, 128},
        .rows = {0b00'01'10'00}},
       {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255}},
      {"palette without tRNS is opaque",
       {.width = 2, .color = Color::palette, .palette = {{9, 8, 7}, {6, 5, 4}}, .rows = {1, 0}},
       {6, 5, 4, 255, 9, 8, 7, 255}},
      {"grey + alpha",
       {.width = 2, .color = Color::gray_alpha, .rows = {100, 200, 0, 0}},
       {100, 100, 100, 200, 0, 0, 0, 0}},
      {"1-bit grey expands to 0 and 255",
       {.width = 3, .bit_depth = 1, .color = Color::gray, .rows = {0b101'00000}},
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey with a tRNS colour",
       {.width = 2,
        .color = Color::gray,
        .trans_color = test_png::TransColor{.gray = 7},
        .rows = {7, 8}},
       {7, 7, 7, 0, 8, 8, 8, 255}},
      {"16-bit rgba keeps the high bytes",
       {.bit_depth = 16,
        .color = Color::rgba,
        .rows = {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00, 0x80, 0x00}},
       {0x12, 0xAB, 0xFF, 0x80}},
      {"16-bit grey",
       {.bit_depth = 16, .color = Color::gray, .rows = {0xC0, 0x01}},
       {0xC0, 0xC0, 0xC0, 255}},
      {"adam7 interlaced rgb", interlaced, interlaced_rgba},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto image = decode_png(encode(row.fixture));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, static_cast<int>(row.fixture.width));
    EXPECT_EQ(image->height, static_cast<int>(row.fixture.height));
    EXPECT_EQ(image->pixels, row.rgba);
  }
}

TEST(DecodePng, PremultipliedArgb32Words) {
  const Fixture f{
      .width = 3, .color = Color::rgba, .rows = {200, 100, 50, 128, 9, 9, 9, 0, 1, 2, 3, 255}};
  const auto image = decode_png(encode(f), PixelLayout::argb32_premultiplied);
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->pixels.size(), 12u);
  // Pixels are read as native 32-bit words with alpha in the top byte; for the first, 200, 100 and
  // 50 times 128 / 255 give 100.4, 50.2 and 25.1, so 0x64, 0x32 and 0x19 under alpha 0x80.
  std::uint32_t words[3];
  std::memcpy(words, image->pixels.data(), sizeof words);
  EXPECT_EQ(words[0], 0x80643219u);  // each colour x 128 / 255, rounded
  EXPECT_EQ(words[1], 0x00000000u);  // fully transparent: colour gone
  EXPECT_EQ(words[2], 0xFF010203u);  // opaque: colour unchanged
}

TEST(DecodePng, SideLimitIsInclusive) {
  struct Row {
    const char* name;
    std::uint32_t width, height;
    bool decodes;
  };
  // 4096 on a side still decodes; one more in either direction fails.
  const Row rows[] = {
      {"4096 wide", 4096, 1, true},
      {"4097 wide", 4097, 1, false},
      {"4097 high", 1, 4097, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f{.width = row.width, .height = row.height, .color = Color::gray};
    // One 0x55 byte for each grey 8-bit pixel; the product is taken in size_t.
    f.rows.assign(std::size_t{row.width} * row.height, 0x55);
    const auto image = decode_png(encode(f));
    EXPECT_EQ(image.has_value(), row.decodes);
  }
}

// What the pixels do not depend on is left alone: chunks after the image data are not read, and
// of the ancillary chunks before it only the transparency counts.
TEST(DecodePng, ChunksBesideTheImageData) {
  const std::string valid = encode({.width = 2, .color = Color::gray, .rows = {7, 8}});
  // An 8-byte signature, then IHDR as 12 bytes of length, type and CRC around 13 of data: offset
  // 33, where IDAT begins.
  const std::size_t header_end = 8 + 12 + 13;
  // IEND carries no data, so it is just its 12 bytes of framing.
  const std::size_t iend = 12;
  auto with_chunk = [&valid](const char type[5], const std::string& data, bool wrong_crc) {
    std::string chunk;
    append_chunk(chunk, type, data);
    // Inverting the last CRC byte makes the chunk's CRC wrong while its length and type stay
    // intact.
    if (wrong_crc) chunk.back() = static_cast<char>(~chunk.back());
    return std::string(valid).insert(header_end, chunk);
  };
  std::string linear_gamma;
  append_be32(linear_gamma, 100000);
  std::string cut_text_after;
  append_chunk(cut_text_after, "tEXt", std::string("Comment\0abc", 11));
  // The picture without IEND, then the first 9 bytes of a tEXt chunk (length, type and one data
  // byte), so the input ends inside a chunk after the image data.
  cut_text_after = valid.substr(0, valid.size() - iend) + cut_text_after.substr(0, 9);

  const Bytes grey_7_8{7, 7, 7, 255, 8, 8, 8, 255};
  struct Row {
    const char* name;
    std::string bytes;
    Bytes rgba;
  };
  // A capital first letter marks CRIT as critical, so the unknown chunk fails the decode; tE1t
  // fails because chunk types must be letters. tRNS data of 0 7 makes grey 7 transparent.
  const Row rows[] = {
      {"closing chunk missing", valid.substr(0, valid.size() - iend), grey_7_8},
      {"closing chunk cut off", valid.substr(0, valid.size() - 5), grey_7_8},
      {"a chunk cut off after the image data", cut_text_after, grey_7_8},
      {"transparency with a wrong CRC is left out",
       with_chunk("tRNS", std::string("\0\7", 2), true), grey_7_8},
      {"transparency with its CRC",
       with_chunk("tRNS", std::string("\0\7", 2), false),
       {7, 7, 7, 0, 8, 8, 8, 255}},
      {"a linear gamma leaves colours as stored", with_chunk("gAMA", linear_gamma, false),
       grey_7_8},
      {"an unknown critical chunk", with_chunk("CRIT", "x", false), {}},
      {"a chunk type that is not letters", with_chunk("tE1t", "x", false), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(pixels_of(decode_png(row.bytes)), row.rgba);
  }
}

// ---- Hostile and broken input ----

TEST(DecodePng, BrokenInputFails) {
  const std::string valid = encode({.width = 2, .rows = {1, 2, 3, 4, 5, 6}});
  std::string bad_idat_crc = valid;
  // IEND fills the last 12 bytes, so the byte just before them ends the IDAT CRC.
  bad_idat_crc[bad_idat_crc.size() - 13] ^= 1;  // the last byte of the IDAT CRC
  std::string no_idat = signature();
  append_chunk(no_idat, "IHDR", ihdr(1, 1, 8, Color::gray));
  append_chunk(no_idat, "IEND", "");
  std::string short_idat = signature();
  append_chunk(short_idat, "IHDR", ihdr(4, 4, 8, Color::gray));
  // Four rows of a filter byte and four samples make 20 bytes; the stream inflates to 5.
  append_chunk(short_idat, "IDAT", test_png::zlib_zeros(5));  // the picture needs 4 x 5 bytes
  append_chunk(short_idat, "IEND", "");

  struct Row {
    const char* name;
    std::string bytes;
  };
  const Row rows[] = {
      {"empty", ""},
      {"signature alone", signature()},
      {"not a PNG", "GIF89a\x01\x00\x01\x00"},
      {"wrong IDAT CRC", bad_idat_crc},
      {"no image data", no_idat},
      {"image data too short", short_idat},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(decode_png(row.bytes).has_value());
  }
}

TEST(DecodePng, EveryTruncationBeforeTheImageEndsFails) {
  const std::string valid = encode({.width = 3, .height = 2, .rows = Bytes(18, 7)});
  ASSERT_TRUE(decode_png(valid).has_value());
  const std::size_t iend = 12;
  // Cuts inside IEND are left out, since a missing or cut IEND still decodes; every shorter prefix
  // must fail.
  for (std::size_t cut = 0; cut < valid.size() - iend; ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(decode_png(valid.substr(0, cut)).has_value());
  }
}

TEST(DecodePng, RandomAndMutatedBytesNeverCrash) {
  std::mt19937 rng(20240611);
  for (int i = 0; i < 200; ++i) {
    std::string noise(rng() % 600, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    // Odd inputs start with a real signature and so get past it to the chunk reader; both kinds
    // must still fail.
    if (i % 2 == 1) noise.replace(0, std::min<std::size_t>(8, noise.size()), signature());
    EXPECT_FALSE(decode_png(noise).has_value()) << "input " << i;
  }
  // Each byte of a valid picture flipped in turn: decoding may succeed or fail, never crash. With
  // the CRCs rewritten, the flipped contents get past the CRC checks into the decoder itself.
  const std::string pictures[] = {
      encode({.width = 3, .height = 3, .color = Color::rgb, .rows = Bytes(27, 40)}),
      encode({.width = 5,
              .height = 5,
              .bit_depth = 4,
              .color = Color::palette,
              .interlaced = true,
              .palette = {{1, 2, 3}, {4, 5, 6}},
              .palette_alpha = {0, 99},
              .rows = Bytes(15, 0x10)}),
  };
  for (const std::string& valid : pictures) {
    ASSERT_TRUE(decode_png(valid).has_value());
    // Without rewritten CRCs, most flips are caught by the CRC checks alone.
    for (bool fix_crcs : {false, true}) {
      for (std::size_t i = 0; i < valid.size(); ++i) {
        std::string mutated = valid;
        mutated[i] = static_cast<char>(~mutated[i]);
        if (fix_crcs) test_png::fix_crcs(mutated);
        const auto image = decode_png(mutated);
        if (image) {
          // A picture that does decode must have 4 bytes for each pixel its sides declare.
          EXPECT_EQ(image->pixels.size(),
                    static_cast<std::size_t>(image->width) * image->height * 4);
        }
      }
    }
  }
}

TEST(DecodePng, HugeDeclaredSizeFailsWithoutAllocating) {
  std::string png = signature();
  // 100000 x 100000 RGBA would need 40,000,000,000 bytes of pixels; growth of under 32 MiB in the
  // peak resident figure shows the size was refused before any such buffer was filled.
  append_chunk(png, "IHDR", ihdr(100000, 100000, 8, Color::rgba));
  append_chunk(png, "IDAT", test_png::zlib_zeros(64));
  append_chunk(png, "IEND", "");
  const long before = test_support::status_kib("VmHWM:");
  EXPECT_FALSE(decode_png(png).has_value());
  EXPECT_LT(test_support::status_kib("VmHWM:") - before, 32 * 1024);
}

// A chunk before the image data declaring far more bytes than the input holds: a decoder may ask
// for a buffer of the declared length before reading it (libpng does).
TEST(DecodePng, HugeDeclaredChunkLengthFailsWithoutAllocating) {
  std::string png = signature();
  append_chunk(png, "IHDR", ihdr(2, 1, 8, Color::gray_alpha));
  append_be32(png, 0x6A000003);  // a tEXt chunk of 1.7 GB, cut off after a few bytes
  png += "tEXtk\0v";
  // A peak of allocated rather than resident memory, so a buffer of the declared length counts
  // even if the decoder never touches its pages.
  const long before = test_support::status_kib("VmPeak:");
  EXPECT_FALSE(decode_png(png).has_value());
  EXPECT_LT(test_support::status_kib("VmPeak:") - before, 64 * 1024);
}

TEST(DecodePng, DecompressionBombsAreBounded) {
  // 128 MiB inflated, against the 272 bytes the picture needs, leaves nearly all of the stream as
  // surplus the decoder must not keep.
  constexpr std::size_t inflated = std::size_t{128} << 20;
  // A 16 x 16 grey picture needs 16 x 17 bytes; its data stream inflates to 128 MiB.
  const std::string stream = test_png::zlib_zeros(inflated);
  std::string idat_bomb = signature();
  append_chunk(idat_bomb, "IHDR", ihdr(16, 16, 8, Color::gray));
  append_chunk(idat_bomb, "IDAT", stream);
  append_chunk(idat_bomb, "IEND", "");
  // A compressed text chunk: keyword, NUL, method 0, then the stream.
  std::string ztxt;
  append_chunk(ztxt, "zTXt", std::string("Comment\0\0", 9) + stream);
  // The zTXt chunk sits before IDAT in the one-pixel picture, so the decoder meets it before the
  // pixels.
  const std::string ztxt_bomb = tiny_grey_png(ztxt);

  struct Row {
    const char* name;
    // A reference, so the rows do not copy the streams; idat_bomb and ztxt_bomb outlive the loop.
    const std::string& bytes;
    Bytes pixels;
  };
  const Row rows[] = {
      {"image data inflating far past the picture", idat_bomb, opaque_black(16 * 16)},
      {"text chunk inflating past the chunk limit", ztxt_bomb, opaque_black(1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_LT(row.bytes.size(), std::size_t{1} << 20);  // small on the wire
    const long before = test_support::status_kib("VmHWM:");
    const auto image = decode_png(row.bytes);
    // The bound of 32 MiB is a quarter of the inflated 128 MiB, so keeping the whole stream would
    // exceed it.
    EXPECT_LT(test_support::status_kib("VmHWM:") - before, 32 * 1024);
    // The pixels are all there; the surplus data is ignored, not decoded.
    EXPECT_EQ(pixels_of(image), row.pixels);
  }
}

}  // namespace
