// The byte-level rules of the program's text, shared by every layer: ASCII letter case, the
// double-byte characters of CP936, and %XX escaping. Header-only; it depends on nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The code units of the UTF-16LE bytes `units` (an odd last byte ignored) up to the first zero
// unit, `most` of them at most. The bytes may lie at any address: they are read unit by unit.
// `Unit` is char16_t, or wchar_t where it is 2 bytes (Windows).
// Example: utf16le_units<char16_t>("a\0b\0\0\0c\0") is u"ab".
template <typename Unit>
[[nodiscard]] std::basic_string<Unit> utf16le_units(std::string_view units,
                                                    std::size_t most = std::string_view::npos) {
  const std::size_t count = std::min(units.size() / 2, most);
  std::basic_string<Unit> read;
  read.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto unit = static_cast<Unit>(static_cast<unsigned char>(units[2 * i]) |
                                        static_cast<unsigned char>(units[2 * i + 1]) << 8);
    if (unit == 0) break;
    read.push_back(unit);
  }
  return read;
}

// ASCII `bytes` as UTF-16LE, each byte followed by a zero byte; nothing when a byte is 0x80 or
// above. Sixteen bytes at a time where the processor has SSE2 (every x86-64 one).
// Example: utf16le_of_ascii("ab") is "a\0b\0".
[[nodiscard]] inline std::optional<std::string> utf16le_of_ascii(std::string_view bytes) {
  std::string units;
  units.reserve(bytes.size() * 2 + 2);  // room for a terminator the caller may add
  units.resize(bytes.size() * 2);
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= bytes.size(); i += 16) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    if (_mm_movemask_epi8(sixteen) != 0) return std::nullopt;  // a byte with bit 7 set
    auto* out = reinterpret_cast<__m128i*>(units.data() + 2 * i);
    _mm_storeu_si128(out, _mm_unpacklo_epi8(sixteen, zero));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(sixteen, zero));
  }
#endif
  for (; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return std::nullopt;
    units[2 * i] = bytes[i];
  }
  return units;
}

// The bytes of the UTF-16LE units in `units` (an odd last byte ignored) up to the first zero
// unit, when every unit before it is ASCII; nothing otherwise. Eight units at a time where the
// processor has SSE2.
// Example: ascii_of_utf16le("a\0b\0\0\0c\0") is "ab"; ascii_of_utf16le("a\0\xE9\0") is nothing.
[[nodiscard]] inline std::optional<std::string> ascii_of_utf16le(std::string_view units) {
  const std::size_t count = units.size() / 2;
  std::string bytes(count, '\0');
  std::size_t n = 0;
#if defined(__SSE2__)
  // While each of eight units is ASCII and none is zero; the units after go one by one.
  const __m128i not_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; n + 8 <= count; n += 8) {
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units.data() + 2 * n));
    // Each unit all ones when it is ASCII (no bit above the seventh) and not zero.
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(eight, not_ascii), zero);
    const __m128i wanted = _mm_andnot_si128(_mm_cmpeq_epi16(eight, zero), ascii);
    if (_mm_movemask_epi8(wanted) != 0xFFFF) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes.data() + n), _mm_packus_epi16(eight, eight));
  }
#endif
  for (; n < count; ++n) {
    const char low = units[2 * n];
    const char high = units[2 * n + 1];
    if (high != 0 || static_cast<unsigned char>(low) >= 0x80) return std::nullopt;
    if (low == 0) break;
    bytes[n] = low;
  }
  bytes.resize(n);
  return bytes;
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
