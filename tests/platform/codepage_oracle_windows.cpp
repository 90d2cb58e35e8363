/*
 * Converts with the Windows code page functions, each in two passes: a first call with no buffer
 * returns the length, and a second fills a buffer of exactly that size.
 */
#include <windows.h>

#include "tests/platform/codepage_oracle.h"

namespace codepage_oracle {

namespace {

std::optional<std::string> to_utf16(UINT code_page, std::string_view bytes) {
  const int length = static_cast<int>(bytes.size());
  const int n =
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  // Zero means the conversion failed, which with MB_ERR_INVALID_CHARS includes any invalid
  // sequence in the input.
  if (n <= 0) return std::nullopt;
  std::wstring units(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, units.data(), n);
  return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

}  // namespace

std::optional<std::string> cp936_to_utf16(std::string_view bytes) {
  return to_utf16(936, bytes);
}

std::optional<std::string> gb18030_to_utf16(std::string_view bytes) {
  return to_utf16(54936, bytes);
}

std::optional<std::string> utf16_to_cp936(std::string_view utf16le) {
  const auto* units = reinterpret_cast<const wchar_t*>(utf16le.data());
  const int length = static_cast<int>(utf16le.size() / 2);
  BOOL used_default = FALSE;
  const int n = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, units, length, nullptr, 0, nullptr,
                                    &used_default);
  // used_default is set when some unit had no CP936 form and took the default character; with
  // best-fit mapping turned off, that counts as a refusal.
  if (n <= 0 || used_default) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, units, length, bytes.data(), n, nullptr, nullptr);
  return bytes;
}

}  // namespace codepage_oracle
