/*
 * Converts through iconv: each exported function keeps one descriptor for its pair of encodings,
 * opened on first use, and Iconv converts a whole input in one call, giving nothing on any iconv
 * error.
 */
#include <iconv.h>

#include "tests/platform/codepage_oracle.h"

namespace codepage_oracle {
namespace {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  std::optional<std::string> operator()(std::string_view in) {
    // Resets the descriptor, so nothing an earlier call left behind carries into this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // iconv reports a full output buffer as an error too, so the buffer gets 4 bytes per input
    // byte plus 8; for example, 2 input bytes allow 16 output bytes.
    std::string out(in.size() * 4 + 8, '\0');
    char* inp = const_cast<char*>(in.data());
    std::size_t inleft = in.size();
    char* outp = out.data();
    std::size_t outleft = out.size();
    if (iconv(cd_, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    out.resize(out.size() - outleft);
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::optional<std::string> cp936_to_utf16(std::string_view bytes) {
  static Iconv to_utf16("UTF-16LE", "CP936");
  return to_utf16(bytes);
}

std::optional<std::string> utf16_to_cp936(std::string_view utf16le) {
  static Iconv to_cp936("CP936", "UTF-16LE");
  return to_cp936(utf16le);
}

std::optional<std::string> gb18030_to_utf16(std::string_view bytes) {
  static Iconv to_utf16("UTF-16LE", "GB18030");
  return to_utf16(bytes);
}

}  // namespace codepage_oracle
