/*
 * Builds PNG files for tests from a Picture. scanlines() unpacks the stored rows into filtered
 * scanlines, as one pass or as the seven Adam7 passes. zlib_stored() wraps those scanlines in
 * stored deflate blocks with an Adler-32 trailer, and append_chunk() frames each chunk with its
 * length and CRC-32. encode() calls these in chunk order. zlib_zeros() builds a compressed stream
 * through a BitWriter instead, and fix_crcs() rewrites the CRCs after a test has edited chunk
 * bytes.
 */
#include "tests/support/png_writer.h"

#include <algorithm>
#include <array>
#include <span>

namespace test_png {
namespace {

// Both sums are reduced modulo 65521 after every byte, so neither can overflow. For the single
// byte 'a' (97), a becomes 98 and b becomes 98, giving 0x00620062.
std::uint32_t adler32(std::string_view bytes) {
  constexpr std::uint32_t kMod = 65521;
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const char c : bytes) {
    a = (a + static_cast<unsigned char>(c)) % kMod;
    b = (b + a) % kMod;
  }
  return b << 16 | a;
}

int channels(Color color) {
  switch (color) {
    case Color::gray:
    case Color::palette:
      return 1;
    case Color::gray_alpha:
      return 2;
    case Color::rgb:
      return 3;
    case Color::rgba:
      return 4;
  }
  return 0;
}

// Copies the pixel at `from_x` of `from` to `to_x` of `to`, both packed rows of `bits` per pixel.
void copy_pixel(const std::uint8_t* from, std::size_t from_x, std::uint8_t* to, std::size_t to_x,
                int bits) {
  // A pixel of 8 or more bits is whole bytes and is copied as is. Below 8 bits, the depth must be
  // 1, 2 or 4 so that a pixel never straddles two bytes.
  if (bits >= 8) {
    const std::size_t bytes = static_cast<std::size_t>(bits) / 8;
    std::copy_n(from + from_x * bytes, bytes, to + to_x * bytes);
    return;
  }
  const std::size_t from_bit = from_x * static_cast<std::size_t>(bits);
  const std::size_t to_bit = to_x * static_cast<std::size_t>(bits);
  const unsigned mask = (1u << bits) - 1;
  // Pixels sit from the most significant bit down. With 2 bits and from_x 5, from_bit is 10, so
  // the value is byte 1 shifted right by 8 - 2 - 2 = 4 and masked to 2 bits.
  const unsigned value = from[from_bit / 8] >> (8 - bits - from_bit % 8) & mask;
  // The value is ORed in, so the destination byte must start at zero; scanlines clears each row
  // before filling it.
  to[to_bit / 8] = static_cast<std::uint8_t>(to[to_bit / 8] | value << (8 - bits - to_bit % 8));
}

// The filtered image data: each row (of each interlace pass) behind a filter-type byte of 0.
std::string scanlines(const Picture& p) {
  const int bits = p.bit_depth * channels(p.color);
  auto row_bytes = [bits](std::size_t width) { return (width * bits + 7) / 8; };
  const std::size_t stored_row = row_bytes(p.width);
  struct Pass {
    std::size_t x0, y0, dx, dy;
  };
  static constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static constexpr Pass kWhole[] = {{0, 0, 1, 1}};
  std::string out;
  for (const Pass& pass :
       p.interlaced ? std::span<const Pass>(kAdam7) : std::span<const Pass>(kWhole)) {
    if (pass.x0 >= p.width || pass.y0 >= p.height) continue;  // an empty pass has no rows
    // The number of columns in this pass, rounded up. With width 10, the pass starting at column 1
    // with step 2 takes 5 pixels (1, 3, 5, 7, 9), and the pass at column 4 with step 8 takes only
    // column 4.
    const std::size_t width = (p.width - pass.x0 + pass.dx - 1) / pass.dx;
    std::vector<std::uint8_t> row(row_bytes(width));
    for (std::size_t y = pass.y0; y < p.height; y += pass.dy) {
      std::fill(row.begin(), row.end(), 0);
      // Source rows are always full-width stored rows, whatever the pass, so p.rows must hold at
      // least height of them.
      const std::uint8_t* stored = p.rows.data() + y * stored_row;
      for (std::size_t i = 0; i < width; ++i) {
        copy_pixel(stored, pass.x0 + i * pass.dx, row.data(), i, bits);
      }
      out.push_back('\0');
      out.append(row.begin(), row.end());
    }
  }
  return out;
}

void append_be16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value));
}

// Deflate's bit order: values least significant bit first, Huffman codes most significant first.
class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) put((value >> i) & 1);
  }
  void code(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) put((code >> i) & 1);
  }
  void flush() {
    if (used_ > 0) out_.push_back(static_cast<char>(byte_));
    byte_ = 0;
    used_ = 0;
  }

 private:
  void put(std::uint32_t bit) {
    // Bits fill each byte from bit 0 upward, and a full byte is written out through flush().
    byte_ = static_cast<std::uint8_t>(byte_ | bit << used_);
    if (++used_ == 8) flush();
  }
  std::string& out_;
  std::uint8_t byte_ = 0;
  int used_ = 0;
};

}  // namespace

std::uint32_t crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> kTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      // Each table entry is the CRC register after eight bit-steps of one byte value, so the main
      // loop handles a whole byte per lookup. The table is built once, on the first call.
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ c >> 1 : c >> 1;
      table[n] = c;
    }
    return table;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) crc = kTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ crc >> 8;
  return crc ^ 0xFFFFFFFFu;
}

void fix_crcs(std::string& png) {
  auto big_endian_32 = [&png](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = value << 8 | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  // Chunks start after the 8-byte signature, and each takes 12 bytes beyond its data: length,
  // type, data and CRC.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = big_endian_32(at);
    if (length > png.size() - at - 12) return;
    // The CRC covers the type and the data, starting 4 bytes into the chunk, and is written
    // big-endian into the 4 bytes after the data.
    const std::uint32_t crc = crc32(std::string_view(png).substr(at + 4, 4 + length));
    for (std::size_t i = 0; i < 4; ++i) {
      png[at + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
    }
    at += 12 + length;
  }
}

std::string zlib_stored(std::string_view raw) {
  std::string out = "\x78\x01";  // deflate, 32 KiB window, no dictionary
  std::size_t at = 0;
  do {
    // A stored block carries at most 65535 bytes, so 70000 raw bytes become one block of 65535 and
    // a last block of 4465. The do-while still writes one empty last block when raw is empty.
    const std::size_t take = std::min<std::size_t>(raw.size() - at, 0xFFFF);
    const bool last = at + take == raw.size();
    out.push_back(last ? '\1' : '\0');  // BFINAL, BTYPE 00 (stored)
    out.push_back(static_cast<char>(take & 0xFF));
    out.push_back(static_cast<char>(take >> 8));
    out.push_back(static_cast<char>(~take & 0xFF));
    out.push_back(static_cast<char>(~take >> 8 & 0xFF));
    out.append(raw.substr(at, take));
    at += take;
  } while (at < raw.size());
  append_be32(out, adler32(raw));
  return out;
}

std::string zlib_zeros(std::size_t count) {
  std::string out = "\x78\x01";
  BitWriter bits(out);
  bits.bits(1, 1);  // BFINAL
  bits.bits(1, 2);  // BTYPE 01: the fixed codes
  auto literal_zero = [&bits] { bits.code(0x30, 8); };
  std::size_t left = count;
  // The first zero is a literal, which gives each length/distance pair a byte one back to copy
  // from; each pair then repeats 258 zeros. For count 600 this makes one literal, two pairs (516
  // bytes) and 83 literals, with the trailer 0x02580001.
  if (left > 0) {
    literal_zero();
    --left;
  }
  for (; left >= 258; left -= 258) {
    bits.code(0xC5, 8);  // length code 285: 258 bytes
    bits.code(0, 5);     // distance code 0: 1 byte back
  }
  for (; left > 0; --left) literal_zero();
  bits.code(0, 7);  // end of block
  // flush() pads the last byte with zero bits, because the Adler-32 trailer must start on a byte
  // boundary.
  bits.flush();
  // Adler-32 of zeros: the sum stays 1 and the sum of sums grows by 1 a byte.
  append_be32(out, static_cast<std::uint32_t>(count % 65521) << 16 | 1);
  return out;
}

std::string signature() {
  return std::string("\x89PNG\r\n\x1a\n", 8);
}

void append_be32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void append_chunk(std::string& out, const char type[5], std::string_view data) {
  append_be32(out, static_cast<std::uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, so it is taken from this offset.
  const std::size_t crc_from = out.size();
  out.append(type, 4);
  out.append(data);
  append_be32(out, crc32(std::string_view(out).substr(crc_from)));
}

std::string ihdr(std::uint32_t width, std::uint32_t height, int bit_depth, Color color,
                 bool interlaced) {
  std::string data;
  append_be32(data, width);
  append_be32(data, height);
  // After width and height come bit depth, colour type, compression 0, filter 0 and the interlace
  // flag, 13 bytes in all.
  data += {static_cast<char>(bit_depth), static_cast<char>(color), 0, 0,
           static_cast<char>(interlaced ? 1 : 0)};
  return data;
}

std::string encode(const Picture& p) {
  std::string png = signature();
  append_chunk(png, "IHDR", ihdr(p.width, p.height, p.bit_depth, p.color, p.interlaced));
  if (!p.palette.empty()) {
    std::string plte;
    for (const Rgb& c : p.palette) {
      plte += {static_cast<char>(c.red), static_cast<char>(c.green), static_cast<char>(c.blue)};
    }
    append_chunk(png, "PLTE", plte);
  }
  if (!p.palette_alpha.empty()) {
    append_chunk(png, "tRNS", std::string(p.palette_alpha.begin(), p.palette_alpha.end()));
  }
  if (p.trans_color) {
    std::string trns;
    if (p.color == Color::gray) {
      append_be16(trns, p.trans_color->gray);
    } else {
      append_be16(trns, p.trans_color->red);
      append_be16(trns, p.trans_color->green);
      append_be16(trns, p.trans_color->blue);
    }
    append_chunk(png, "tRNS", trns);
  }
  append_chunk(png, "IDAT", zlib_stored(scanlines(p)));
  append_chunk(png, "IEND", "");
  return png;
}

}  // namespace test_png
