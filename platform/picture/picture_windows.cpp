// PNG decoding on Windows: the Windows Imaging Component's PNG decoder over a memory stream, its
// frame converted to 32-bit BGRA and copied out as RGBA.
//
// The limits of picture.h are checked before the decoder sees the bytes: the signature, and the
// width and height of the header chunk, so that a picture over the side limit is refused before
// any pixel memory is allocated. The decoder then reads the picture as a whole; whatever it
// refuses (a cut-off or corrupt stream) gives no picture.
#include <objbase.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <cstdint>
#include <cstring>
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

std::uint32_t big_endian_32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The signature and a header chunk whose sides are within the limit.
bool header_within_limits(std::string_view bytes) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Signature, then length (4), "IHDR" (4), width (4), height (4).
  if (bytes.size() < 8 + 16 || std::memcmp(bytes.data(), kSignature, 8) != 0) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 8;
  if (std::memcmp(p + 4, "IHDR", 4) != 0) return false;
  const std::uint32_t width = big_endian_32(p + 8);
  const std::uint32_t height = big_endian_32(p + 12);
  return width > 0 && height > 0 && width <= max_side && height <= max_side;
}

}  // namespace

std::optional<Image> decode_png_rgba8(std::string_view bytes) {
  if (!header_within_limits(bytes)) return std::nullopt;
  ComScope com;

  Ref<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put())))) {
    return std::nullopt;
  }
  Ref<IStream> stream;
  *stream.put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                    static_cast<UINT>(bytes.size()));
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
