// The byte-level rules of the program's text, shared by every layer: ASCII letter case, the
// double-byte characters of CP936, and %XX escaping. Header-only; it depends on nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::bytes {

// ---- ASCII letter case ----
// Only the letters A-Z and a-z change; every other unit, bytes of 0x80 and above included,
// stays as it is. `Unit` is char, unsigned char or char16_t.

template <typename Unit>
[[nodiscard]] constexpr Unit ascii_lower(Unit c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Unit>(c - 'A' + 'a') : c;
}

template <typename Unit>
[[nodiscard]] constexpr Unit ascii_upper(Unit c) {
  return c >= 'a' && c <= 'z' ? static_cast<Unit>(c - 'a' + 'A') : c;
}

// Byte by byte, ASCII letter case ignored. Callers compare names and keywords that are ASCII;
// on CP936 text it may match a trail byte, which the searching primitives of base/ avoid.
[[nodiscard]] constexpr bool equal_case_blind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

[[nodiscard]] constexpr bool starts_with_case_blind(std::string_view text,
                                                    std::string_view prefix) {
  return text.size() >= prefix.size() && equal_case_blind(text.substr(0, prefix.size()), prefix);
}

// ---- ASCII ----
// True when every byte (or UTF-16 unit) is below 0x80: such a text is the same in CP936, UTF-8
// and UTF-16, unit for unit, so it converts without a converter.
[[nodiscard]] constexpr bool all_ascii(std::string_view bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

[[nodiscard]] constexpr bool all_ascii(std::u16string_view units) {
  for (const char16_t u : units) {
    if (u >= 0x80) return false;
  }
  return true;
}

// ---- CP936 double-byte characters ----
// A byte of 0x80 or more starts a double-byte character, and the byte after it belongs to that
// character whatever its value. Trail bytes run from 0x40 up, so they include ASCII letters,
// '\' (5C) and '|' (7C): text is searched, split and cased character by character, stepping 2
// bytes from a lead byte and 1 from any other.
// Example: "\x81\x5C" is one character and holds no backslash; "\xC4\x41" holds no 'A' to fold.
[[nodiscard]] constexpr bool is_lead(unsigned char byte) {
  return byte >= 0x80;
}

// How the code-page converter reads CP936, which is narrower than the rule above: a byte from
// 0x81 to 0xFE followed by a byte from 0x40 to 0x7E or 0x80 to 0xFE is one double-byte
// character; any other byte (0x80, the euro sign, among them) is a character of its own. Text
// cut where this rule ends a character converts on each side as it does whole.
// Example: "\x80\xD6\xD0" ("€中") is read as 80 | D6 D0: a cut may follow 80 or D0, never D6.
[[nodiscard]] constexpr bool is_converter_pair(unsigned char lead, unsigned char trail) {
  return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail != 0x7F && trail != 0xFF;
}

// ---- %XX escaping ----
// `text` with every byte for which `escaped(byte)` holds written as '%' and two upper-case hex
// digits; the other bytes are copied as they are.
// Example: percent_escaped("a b", [](unsigned char b) { return b == ' '; }) is "a%20b".
template <typename Escaped>
[[nodiscard]] std::string percent_escaped(std::string_view text, Escaped escaped) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (escaped(byte)) {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace platform::bytes
