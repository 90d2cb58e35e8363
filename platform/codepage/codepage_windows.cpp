// Code pages on Windows: MultiByteToWideChar and WideCharToMultiByte, with the replacement rules
// of codepage.h laid over them where Windows has rules of its own. Every conversion goes through
// UTF-16: the input is decoded into units, the units are encoded into the target.
//
// Windows decodes a malformed sequence in its own way (code page 936 turns "81 20" into one "?"
// and loses the space) and encodes a character outside the Basic Multilingual Plane as one
// default character per surrogate. Each conversion therefore first runs whole, with
// MB_ERR_INVALID_CHARS or a used-default-character check; only a text that fails it is converted
// again character by character, where each refused sequence becomes one replacement. There the
// single byte FF of code page 936 and U+F8F5 stay each other's, as Windows maps them and Wine
// does not.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/bytes/bytes.h"
#include "platform/codepage/codepage.h"

namespace platform::codepage {

using bytes::all_ascii;
namespace {

constexpr char16_t kReplacementUnit = 0xFFFD;
constexpr UINT kUtf16Le = 1200;
constexpr UINT kUtf16Be = 1201;
constexpr UINT kCp936 = 936;
// The single byte FF of code page 936, which Windows reads as U+F8F5 and Wine refuses.
constexpr char kLastByte = '\xFF';
constexpr char16_t kLastBytePua = 0xF8F5;

// The encoding names of codepage.h (those iconv knows them by, as the charset labels give them)
// and the Windows code pages of the same encodings. Windows has no code page for ISO-8859-10,
// ISO-8859-14 and ISO-8859-16: those names are unknown here. UTF-16 is converted here, not by
// Windows (its code pages 1200 and 1201 are for managed code only).
struct CodePageName {
  const char* name;
  UINT number;
};
constexpr CodePageName kCodePages[] = {
    {"BIG5-HKSCS", 950},     {"CP1250", 1250},       {"CP1251", 1251},      {"CP1252", 1252},
    {"CP1253", 1253},        {"CP1254", 1254},       {"CP1255", 1255},      {"CP1256", 1256},
    {"CP1257", 1257},        {"CP1258", 1258},       {"CP932", 932},        {"CP936", 936},
    {"CP949", 949},          {"EUC-JP", 20932},      {"GB18030", 54936},    {"IBM866", 866},
    {"ISO-2022-JP", 50220},  {"ISO-8859-2", 28592},  {"ISO-8859-3", 28593}, {"ISO-8859-4", 28594},
    {"ISO-8859-5", 28595},   {"ISO-8859-6", 28596},  {"ISO-8859-7", 28597}, {"ISO-8859-8", 28598},
    {"ISO-8859-13", 28603},  {"ISO-8859-15", 28605}, {"KOI8-R", 20866},     {"KOI8-RU", 21866},
    {"MAC-CYRILLIC", 10007}, {"MACINTOSH", 10000},   {"UTF-8", CP_UTF8},    {"WINDOWS-874", 874},
    {"UTF-16LE", kUtf16Le},  {"UTF-16BE", kUtf16Be},
};

// The code page of `name`; 0 when Windows offers none for it.
UINT code_page_of(std::string_view name) {
  for (const CodePageName& entry : kCodePages) {
    if (!bytes::equal_case_blind(name, entry.name)) continue;
    if (entry.number == kUtf16Le || entry.number == kUtf16Be) return entry.number;
    return IsValidCodePage(entry.number) ? entry.number : 0;
  }
  return 0;
}

bool is_high_surrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// The units of `bytes` in the byte order of `code_page`; a lone surrogate, and an odd last byte,
// become U+FFFD.
std::u16string decode_utf16(std::string_view bytes, UINT code_page) {
  std::u16string units;
  units.reserve(bytes.size() / 2 + 1);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units += code_page == kUtf16Le ? static_cast<char16_t>(p[i] | p[i + 1] << 8)
                                   : static_cast<char16_t>(p[i] << 8 | p[i + 1]);
  }
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (is_high_surrogate(units[i]) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      ++i;
    } else if (is_high_surrogate(units[i]) || is_low_surrogate(units[i])) {
      units[i] = kReplacementUnit;
    }
  }
  if (bytes.size() % 2 != 0) units += kReplacementUnit;
  return units;
}

std::string encode_utf16(std::u16string_view units, UINT code_page) {
  std::string out(units.size() * 2, '\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char low = static_cast<char>(units[i] & 0xFF);
    const char high = static_cast<char>(units[i] >> 8);
    out[2 * i] = code_page == kUtf16Le ? low : high;
    out[2 * i + 1] = code_page == kUtf16Le ? high : low;
  }
  return out;
}

// MultiByteToWideChar over the whole of `bytes` with `flags`; false when Windows refuses it.
bool decode_whole(UINT code_page, DWORD flags, std::string_view bytes, std::u16string& out) {
  const int length = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(code_page, flags, bytes.data(), length, nullptr, 0);
  if (n <= 0) return false;
  std::u16string units(static_cast<std::size_t>(n), u'\0');
  if (MultiByteToWideChar(code_page, flags, bytes.data(), length,
                          reinterpret_cast<wchar_t*>(units.data()), n) != n) {
    return false;
  }
  out.append(units);
  return true;
}

// The number of bytes a UTF-8 sequence starting with `lead` takes; 0 for a byte that starts none.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Character by character: at each byte the shortest sequence Windows decodes is taken; where
// none is, one U+FFFD stands for the byte and decoding goes on at the next. A UTF-8 character
// cut off by the end of the input is one U+FFFD in all.
std::u16string decode_by_character(std::string_view bytes, UINT code_page) {
  CPINFO info{};
  const std::size_t longest = GetCPInfo(code_page, &info) ? std::max<UINT>(info.MaxCharSize, 1) : 4;
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t left = bytes.size() - i;
    bool decoded = false;
    for (std::size_t n = 1; n <= std::min(longest, left) && !decoded; ++n) {
      if (decode_whole(code_page, MB_ERR_INVALID_CHARS, bytes.substr(i, n), out)) {
        i += n;
        decoded = true;
      }
    }
    if (decoded) continue;
    if (code_page == kCp936 && bytes[i] == kLastByte) {
      out += kLastBytePua;
      ++i;
      continue;
    }
    out += kReplacementUnit;
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t wanted = code_page == CP_UTF8 ? utf8_length(lead) : 0;
    const bool cut_off =
        wanted > left && std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                     bytes.end(), [](char c) { return (c & 0xC0) == 0x80; });
    i = cut_off ? bytes.size() : i + 1;
  }
  return out;
}

std::u16string decode(std::string_view bytes, UINT code_page) {
  if (code_page == kUtf16Le || code_page == kUtf16Be) return decode_utf16(bytes, code_page);
  std::u16string out;
  if (bytes.empty() || decode_whole(code_page, MB_ERR_INVALID_CHARS, bytes, out)) return out;
  return decode_by_character(bytes, code_page);
}

// WideCharToMultiByte over the whole of `units`: false when Windows refuses them or had to put
// its default character for any of them (UTF-8 has no default character: there a lone surrogate
// becomes U+FFFD, the replacement codepage.h wants).
bool encode_whole(UINT code_page, std::u16string_view units, std::string& out) {
  const auto* in = reinterpret_cast<const wchar_t*>(units.data());
  const int length = static_cast<int>(units.size());
  const bool utf8 = code_page == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* used = utf8 ? nullptr : &used_default;
  const int n = WideCharToMultiByte(code_page, flags, in, length, nullptr, 0, nullptr, used);
  if (n <= 0 || used_default) return false;
  std::string bytes(static_cast<std::size_t>(n), '\0');
  if (WideCharToMultiByte(code_page, flags, in, length, bytes.data(), n, nullptr, used) != n ||
      used_default) {
    return false;
  }
  out.append(bytes);
  return true;
}

std::string encode(std::u16string_view units, UINT code_page) {
  if (code_page == kUtf16Le || code_page == kUtf16Be) return encode_utf16(units, code_page);
  std::string out;
  if (units.empty() || encode_whole(code_page, units, out)) return out;
  // Character by character: a surrogate pair is one character, a lone surrogate one too; each
  // that the code page lacks becomes one "?".
  out.clear();
  for (std::size_t i = 0; i < units.size();) {
    const bool pair =
        is_high_surrogate(units[i]) && i + 1 < units.size() && is_low_surrogate(units[i + 1]);
    const std::size_t n = pair ? 2 : 1;
    const bool lone = !pair && (is_high_surrogate(units[i]) || is_low_surrogate(units[i]));
    if (code_page == kCp936 && units[i] == kLastBytePua) {
      out += kLastByte;
    } else if (lone || !encode_whole(code_page, units.substr(i, n), out)) {
      out += '?';
    }
    i += n;
  }
  return out;
}

}  // namespace

std::optional<std::string> convert(std::string_view bytes, const char* from, const char* to) {
  const UINT from_page = code_page_of(from);
  const UINT to_page = code_page_of(to);
  if (from_page == 0 || to_page == 0) return std::nullopt;
  return encode(decode(bytes, from_page), to_page);
}

std::u16string cp936_to_utf16(std::string_view bytes) {
  if (all_ascii(bytes)) return std::u16string(bytes.begin(), bytes.end());
  return decode(bytes, kCp936);
}

std::string utf16_to_cp936(std::u16string_view units) {
  if (all_ascii(units)) {
    std::string bytes(units.size(), '\0');
    std::transform(units.begin(), units.end(), bytes.begin(),
                   [](char16_t u) { return static_cast<char>(u); });
    return bytes;
  }
  return encode(units, kCp936);
}

bool cp936_holds(std::u16string_view units) {
  if (all_ascii(units)) return true;
  return cp936_to_utf16(utf16_to_cp936(units)) == units;
}

std::string utf8_to_cp936(std::string_view utf8) {
  if (all_ascii(utf8)) return std::string(utf8);
  return encode(decode(utf8, CP_UTF8), kCp936);
}

std::string cp936_to_utf8(std::string_view bytes) {
  if (all_ascii(bytes)) return std::string(bytes);
  return encode(decode(bytes, kCp936), CP_UTF8);
}

}  // namespace platform::codepage
