/*
 * Converts UTF-8 text to CP936 with iconv, through a handle that the owning wrapper closes on
 * every return; a failed conversion gives no text.
 */
#include "tools/demo-server/cp936.h"

#include <iconv.h>

#include <cerrno>

#include "platform/handle/owned.h"

namespace demo {
namespace {

struct IconvTraits {
  using Handle = iconv_t;
  // iconv_open reports failure as (iconv_t)-1, so the wrapper treats that value as empty.
  static iconv_t none() { return reinterpret_cast<iconv_t>(-1); }
  static void close(iconv_t cd) { iconv_close(cd); }
};
using IconvHandle = platform::handle::Owned<IconvTraits>;

}  // namespace

std::optional<std::string> to_cp936(std::string_view utf8) {
  IconvHandle cd(iconv_open("CP936", "UTF-8"));
  if (!cd) return std::nullopt;

  // No character takes more bytes in CP936 than in UTF-8.
  std::string out(utf8.size(), '\0');
  char* in_ptr = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  // On unconvertible or invalid input iconv returns (size_t)-1, and no partial text is returned.
  if (iconv(cd.get(), &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1)) {
    return std::nullopt;
  }
  // out_left counts the unused bytes: for example, the 3 UTF-8 bytes of "中" become 2 CP936 bytes,
  // so 1 byte is trimmed.
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace demo
