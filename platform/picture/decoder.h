// Inside the picture service: the decoder each system provides (picture_linux.cpp: libpng,
// picture_windows.cpp: the Windows Imaging Component), under the contract of picture.h, always
// to the rgba8 layout. picture.cpp turns its result into the layout asked for.
#pragma once

#include <optional>
#include <string_view>

#include "platform/picture/picture.h"

namespace platform::picture {

[[nodiscard]] std::optional<Image> decode_png_rgba8(std::string_view bytes);

}  // namespace platform::picture
