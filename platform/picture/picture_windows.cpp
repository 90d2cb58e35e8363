// PNG decoding on Windows: the Windows Imaging Component's PNG decoder over a memory stream, its
// frame converted to 32-bit BGRA and copied out as RGBA.
//
// The decoder is not given the input as it came. The chunks are walked first, and the decoder
// gets a stream of its own: the signature, the header within the side limit, then every chunk up
// to the end of the image data that the pixels depend on (PLTE, tRNS, IDAT), each one whole and
// with its CRC checked, and a closing IEND. So a picture over the side limit is refused before
// any pixel memory is allocated; a chunk declaring more bytes than the input holds is refused
// before anything allocates for it; a corrupt critical chunk is refused and a corrupt ancillary
// one left out, as libpng does on Linux; texts, profiles and gamma never reach the decoder (no
// compressed chunk but the image data is inflated, and colours stay as stored); and nothing
// after the image data is read. Whatever the decoder then refuses gives no picture.
#include <objbase.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/picture/decoder.h"

namespace platform::picture {
namespace {

constexpr std::uint64_t max_pixel_bytes = std::uint64_t{max_side} * max_side * 4;

// One reference to a COM interface; the reference goes with it.
template <typename T>
class Ref {
 public:
  Ref() = default;
  ~Ref() {
    if (p_) p_->Release();
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() { return &p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// COM for the calling thread while a decode runs; the decode works whether the thread had COM
// already or not.
class ComScope {
 public:
  ComScope() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (initialised_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialised_;
};

std::uint32_t big_endian_32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t{u[0]} << 24 | std::uint32_t{u[1]} << 16 | std::uint32_t{u[2]} << 8 | u[3];
}

void append_big_endian_32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

std::uint32_t crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> kTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ c >> 1 : c >> 1;
      table[n] = c;
    }
    return table;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) crc = kTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ crc >> 8;
  return crc ^ 0xFFFFFFFFu;
}

// The signature and a 13-byte header chunk whose sides are within the limit.
bool header_within_limits(std::string_view bytes) {
  static constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
  // Signature, then length (4), "IHDR" (4), width (4), height (4).
  if (bytes.size() < 8 + 16 || std::memcmp(bytes.data(), kSignature, 8) != 0) return false;
  const char* p = bytes.data() + 8;
  if (big_endian_32(p) != 13 || std::memcmp(p + 4, "IHDR", 4) != 0) return false;
  const std::uint32_t width = big_endian_32(p + 8);
  const std::uint32_t height = big_endian_32(p + 12);
  return width > 0 && height > 0 && width <= max_side && height <= max_side;
}

// The stream the decoder is given (see the top of this file), or nothing when the input is
// refused: cut off or corrupt before its image data ends, or without image data.
//
// Example: signature, IHDR, tEXt, IDAT, IDAT, IEND cut after 3 bytes gives signature, IHDR,
// IDAT, IDAT and a new IEND.
std::optional<std::string> decoder_input(std::string_view bytes) {
  if (!header_within_limits(bytes)) return std::nullopt;
  std::string out(bytes.substr(0, 8));
  bool image_data = false;
  for (std::size_t at = 8;;) {
    const std::size_t left = bytes.size() - at;
    const std::string_view type = left >= 8 ? bytes.substr(at + 4, 4) : std::string_view();
    const bool is_idat = type == "IDAT";
    // What follows the image data is not read, whole or not.
    if (image_data && !is_idat) break;
    if (left < 12) return std::nullopt;
    const std::uint32_t length = big_endian_32(bytes.data() + at);
    if (length > 0x7FFFFFFF || length > left - 12) {
      if (image_data) break;  // an image data chunk cut off: the decoder has what came before
      return std::nullopt;
    }
    const bool letters = std::all_of(type.begin(), type.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    if (!letters) return std::nullopt;
    const std::string_view chunk = bytes.substr(at, 12 + std::size_t{length});
    at += chunk.size();
    // Bit 5 of the first letter: set in an ancillary chunk, clear in a critical one.
    const bool critical = (static_cast<unsigned char>(type[0]) & 0x20) == 0;
    const bool crc_holds =
        crc32(chunk.substr(4, 4 + std::size_t{length})) == big_endian_32(chunk.data() + 8 + length);
    if (!crc_holds) {
      if (critical) return std::nullopt;
      continue;
    }
    if (type == "IEND") return std::nullopt;  // the end, before any image data
    if (critical && type != "IHDR" && type != "PLTE" && !is_idat) return std::nullopt;
    if (critical || type == "tRNS") out.append(chunk);
    image_data = is_idat;
  }
  append_big_endian_32(out, 0);
  out += "IEND";
  append_big_endian_32(out, crc32("IEND"));
  return out;
}

}  // namespace

std::optional<Image> decode_png_rgba8(std::string_view bytes) {
  const std::optional<std::string> input = decoder_input(bytes);
  if (!input || input->size() > UINT_MAX) return std::nullopt;
  ComScope com;

  Ref<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put())))) {
    return std::nullopt;
  }
  Ref<IStream> stream;
  *stream.put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(input->data()),
                                    static_cast<UINT>(input->size()));
  if (!stream) return std::nullopt;
  Ref<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.put())) ||
      FAILED(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand))) {
    return std::nullopt;
  }
  Ref<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.put()))) return std::nullopt;
  UINT width = 0;
  UINT height = 0;
  if (FAILED(frame->GetSize(&width, &height)) || width == 0 || height == 0 || width > max_side ||
      height > max_side) {
    return std::nullopt;
  }
  Ref<IWICBitmapSource> bgra;
  if (FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(), bgra.put()))) {
    return std::nullopt;
  }

  const std::uint64_t pixel_bytes = std::uint64_t{width} * height * 4;
  if (pixel_bytes > max_pixel_bytes) return std::nullopt;
  Image image;
  image.pixels.resize(pixel_bytes);
  const UINT stride = width * 4;
  if (FAILED(
          bgra->CopyPixels(nullptr, stride, static_cast<UINT>(pixel_bytes), image.pixels.data()))) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i + 4 <= image.pixels.size(); i += 4) {
    std::swap(image.pixels[i], image.pixels[i + 2]);
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  return image;
}

}  // namespace platform::picture
