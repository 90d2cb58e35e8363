/*
 * Byte-level operations on Text treated as double-byte text. A byte for which `is_lead` holds
 * starts a two-byte character; any other byte is a character on its own. Find, reverse find,
 * replace and split all go through `scan_forward`, which accepts only occurrences that start on a
 * character boundary. Public positions are 1-based, and results built with `Text::result` turn an
 * empty result into the absent Text.
 */
#include "base/text.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/bytes/bytes.h"

namespace {

using platform::bytes::ascii_lower;
using platform::bytes::is_lead;

// With `case_blind` the platform's case-blind equality decides; otherwise the `n` bytes must match
// exactly.
bool equal_bytes(const char* a, const char* b, std::size_t n, bool case_blind) {
  if (!case_blind) return std::memcmp(a, b, n) == 0;
  return platform::bytes::equal_case_blind(std::string_view(a, n), std::string_view(b, n));
}

// Position of the first byte of 0x80 or more in [from, to), or `to`. Reads eight bytes at a time
// so that ASCII runs pass quickly.
std::size_t next_high_byte(const char* s, std::size_t from, std::size_t to) {
  // A set bit under this mask means one of the eight bytes is 0x80 or more. `memcpy` reads the
  // word without alignment needs, and the byte loop then finds the exact byte, stopping only on a
  // lead byte.
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  while (from + 8 <= to) {
    std::uint64_t word;
    std::memcpy(&word, s + from, 8);
    if (word & kHigh) break;
    from += 8;
  }
  while (from < to && !is_lead(s[from])) ++from;
  return from;
}

// The first character boundary at or after `target`, walking from the boundary `from`.
std::size_t boundary_from(const char* s, std::size_t from, std::size_t target) {
  // Each lead byte is taken together with its following byte, so the result is `target + 1` when
  // `target` is a trail byte. Example: in the bytes 81 7C 78, from 0 with target 1, the lead at 0
  // moves `from` to 2, so position 1 is no boundary.
  while (from < target) {
    from = next_high_byte(s, from, target);
    if (from < target) from += 2;
  }
  return from;
}

// The shared forward scan: the 0-based position of the first occurrence of `sub` (m >= 1) that
// starts on a character boundary at or after the boundary `from` and ends within `end` bytes,
// or npos.
std::size_t scan_forward(std::string_view text, std::size_t end, std::size_t from,
                         std::string_view sub, bool case_blind) {
  const std::size_t m = sub.size();
  const char* s = text.data();
  if (case_blind) {
    for (std::size_t p = from; p + m <= end; p += is_lead(s[p]) ? 2 : 1) {
      if (equal_bytes(s + p, sub.data(), m, true)) return p;
    }
    return std::string_view::npos;
  }
  const std::string_view range = text.substr(0, end);
  std::size_t p = from;
  while (p + m <= end) {
    const std::size_t c = range.find(sub, p);
    if (c == std::string_view::npos) return c;
    // The walk resumes from the previous boundary `p`, so no byte is walked twice. Landing exactly
    // on `c` proves it a boundary; otherwise `p` is the boundary just past `c`, and the next
    // `find` starts there.
    p = boundary_from(s, p, c);
    if (p == c) return c;
    // The occurrence starts at the second byte of a character; go on after that character.
  }
  return std::string_view::npos;
}

constexpr std::size_t npos = std::string_view::npos;

// Reports whether a space starts at `p`: a 0x20 byte, or the two bytes A1 A1. It always sets
// `width` to the size of the character there. A lead byte as the last byte counts as one byte, so
// a walk never passes the end.
bool is_space_at(std::string_view s, std::size_t p, std::size_t* width) {
  const unsigned char c = static_cast<unsigned char>(s[p]);
  if (c == 0x20) {
    *width = 1;
    return true;
  }
  if (c == 0xA1 && p + 1 < s.size() && static_cast<unsigned char>(s[p + 1]) == 0xA1) {
    *width = 2;
    return true;
  }
  *width = (is_lead(c) && p + 1 < s.size()) ? 2 : 1;
  return false;
}

}  // namespace

// ---- Text ----

Text::Text(const char* s) : present_(s != nullptr) {
  // A null pointer leaves the Text absent, while an empty string gives a present but empty Text.
  if (s) bytes_ = s;
}

// Only the bytes before the first zero byte are kept. With no zero byte, `find` gives npos and
// `substr` keeps everything.
Text::Text(std::string_view s) : bytes_(s.substr(0, s.find('\0'))), present_(true) {}

Text::Text(std::string s) : bytes_(std::move(s)), present_(true) {
  const auto zero = bytes_.find('\0');
  if (zero != std::string::npos) bytes_.resize(zero);
}

// Empty bytes give the absent Text, which is how the cutting and transforming functions here mark
// an empty result.
Text Text::result(std::string bytes) {
  if (bytes.empty()) return Text();
  return Text(std::move(bytes));
}

const Text& TextArray::operator[](int i) const {
  assert(i >= 1 && i <= count());
  return items_[static_cast<std::size_t>(i - 1)];
}

Text& TextArray::operator[](int i) {
  assert(i >= 1 && i <= count());
  return items_[static_cast<std::size_t>(i - 1)];
}

// ---- measuring and cutting ----

int text_length(const Text& text) {
  return text.length();
}

Text text_left(const Text& text, int n) {
  if (n <= 0) return Text();
  return Text::result(text.bytes().substr(0, static_cast<std::size_t>(n)));
}

Text text_right(const Text& text, int n) {
  if (n <= 0) return Text();
  const std::size_t len = text.bytes().size();
  const std::size_t k = std::min(len, static_cast<std::size_t>(n));
  return Text::result(text.bytes().substr(len - k));
}

Text text_mid(const Text& text, int start, int n) {
  // A `start` outside 1..length or a non-positive `n` gives the empty text, and `substr` clips an
  // `n` that runs past the end. Example: text_mid("abcde", 4, 10) is "de".
  if (start < 1 || start > text.length() || n <= 0) return Text();
  return Text::result(
      text.bytes().substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n)));
}

// ---- searching and comparing ----

int find_text(const Text& text, const Text& sub, int start, LetterCase letter_case) {
  const bool case_blind = letter_case == LetterCase::ignore;
  const int len = text.length();
  const int from = start <= 1 ? 1 : start;
  if (from > len) return -1;
  if (sub.empty()) return 1;
  const std::size_t p = scan_forward(text.view(), text.view().size(),
                                     static_cast<std::size_t>(from - 1), sub.view(), case_blind);
  return p == npos ? -1 : static_cast<int>(p) + 1;
}

int find_text_reverse(const Text& text, const Text& sub, int start, LetterCase letter_case) {
  const bool case_blind = letter_case == LetterCase::ignore;
  const int len = text.length();
  if (start <= 1) return -1;
  // Only occurrences lying wholly within the first `start - 1` bytes count. Example: "a|b|c" with
  // start 4 keeps 3 bytes, so the "|" at position 2 is the result.
  const int end = std::min(start - 1, len);
  if (end < 1) return -1;
  if (sub.empty()) return 1;
  const std::string_view s = text.view();
  const std::size_t limit = static_cast<std::size_t>(end);
  std::size_t last = npos;
  std::size_t from = 0;
  while (true) {
    const std::size_t p = scan_forward(s, limit, from, sub.view(), case_blind);
    if (p == npos) break;
    last = p;
    // The next scan starts one character after the last hit, so overlapping occurrences are found
    // too and the last one wins.
    from = p + (is_lead(s[p]) ? 2 : 1);
  }
  return last == npos ? -1 : static_cast<int>(last) + 1;
}

int compare_text(const Text& a, const Text& b, LetterCase letter_case) {
  const std::string_view x = a.view();
  const std::string_view y = b.view();
  if (letter_case == LetterCase::exact) {
    const int c = x.compare(y);  // char_traits<char>::compare orders bytes as unsigned
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Letter case ignored: only single-byte characters fold; double-byte characters compare as
  // units, which orders the same as their two bytes.
  std::size_t i = 0;
  const std::size_t n = std::min(x.size(), y.size());
  bool x_trail = false;
  while (i < n) {
    const unsigned char cx = static_cast<unsigned char>(x[i]);
    const unsigned char cy = static_cast<unsigned char>(y[i]);
    // A byte following a lead byte is compared as it is, so a trail byte in 'A'..'Z' is never
    // folded. Example: "ABC" against "abd" gives -1 at the third byte.
    const unsigned char fx = x_trail ? cx : ascii_lower(cx);
    const unsigned char fy = x_trail ? cy : ascii_lower(cy);
    if (fx != fy) return fx < fy ? -1 : 1;
    // Equal bytes so far, so both texts share their character boundaries up to here.
    x_trail = !x_trail && is_lead(cx);
    ++i;
  }
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

// ---- building and transforming ----

Text blank_text(int n) {
  if (n < 1) return Text();
  return Text(std::string(static_cast<std::size_t>(n), ' '));
}

Text char_text(int code) {
  // Only the low byte of `code` counts: 0x141 gives "A", and any multiple of 256 gives the empty
  // text.
  const char c = static_cast<char>(code & 0xFF);
  if (c == 0) return Text();
  return Text(std::string(1, c));
}

Text lower_text(const Text& text) {
  std::string out = text.bytes();
  for (std::size_t p = 0; p < out.size();) {
    const unsigned char c = static_cast<unsigned char>(out[p]);
    // A lead byte and the byte after it stay unchanged, so only single-byte letters are lowered.
    if (is_lead(c)) {
      p += 2;
    } else {
      out[p] = static_cast<char>(ascii_lower(c));
      ++p;
    }
  }
  return Text::result(std::move(out));
}

Text trim_text(const Text& text) {
  const std::string_view s = text.view();
  std::size_t begin = 0;
  std::size_t width = 0;
  while (begin < s.size() && is_space_at(s, begin, &width)) begin += width;
  // `run_start` marks where the current run of spaces began, and each non-space resets it, so
  // after the loop it holds the start of the trailing run. Example: "  ab  " gives begin 2 and end
  // 4, so the result is "ab".
  std::size_t run_start = npos;
  for (std::size_t p = begin; p < s.size(); p += width) {
    if (is_space_at(s, p, &width)) {
      if (run_start == npos) run_start = p;
    } else {
      run_start = npos;
    }
  }
  const std::size_t end = run_start == npos ? s.size() : run_start;
  return Text::result(std::string(s.substr(begin, end - begin)));
}

Text remove_spaces(const Text& text) {
  const std::string_view s = text.view();
  std::string out;
  out.reserve(s.size());
  std::size_t width = 0;
  for (std::size_t p = 0; p < s.size(); p += width) {
    if (!is_space_at(s, p, &width)) out.append(s.substr(p, width));
  }
  return Text::result(std::move(out));
}

Text replace_text(const Text& text, const Text& sub, const Text& replacement, int start, int count,
                  LetterCase letter_case) {
  const std::string_view s = text.view();
  const std::size_t m = sub.view().size();
  // An empty text, an empty `sub`, a `count` of 0, or a `start` past the last byte gives the text
  // unchanged.
  if (s.empty() || m == 0 || count == 0 ||
      static_cast<long long>(start) - 1 >= static_cast<long long>(s.size())) {
    return Text::result(std::string(s));
  }
  const std::size_t from = start <= 1 ? 0 : static_cast<std::size_t>(start - 1);
  std::string out;
  out.reserve(s.size());
  out.append(s.substr(0, from));
  std::size_t p = from;
  int done = 0;
  while (true) {
    const std::size_t hit =
        scan_forward(s, s.size(), p, sub.view(), letter_case == LetterCase::ignore);
    if (hit == npos) break;
    out.append(s.substr(p, hit - p));
    out.append(replacement.view());
    // Scanning resumes after the replaced occurrence, so occurrences never overlap. A negative
    // `count` never equals `done`, so then every occurrence is replaced. Example: "a.a.a" with
    // ".", "-", start 1 and count 1 gives "a-a.a".
    p = hit + m;
    if (++done == count) break;
  }
  out.append(s.substr(p));
  return Text::result(std::move(out));
}

TextArray split_text(const Text& text, const Text& delimiter, std::optional<int> max_members) {
  TextArray out;
  const std::string_view s = text.view();
  if (s.empty() || (max_members && *max_members <= 0)) return out;
  if (delimiter.empty()) {
    out.push_back(text);
    return out;
  }
  const std::size_t m = delimiter.view().size();
  std::size_t member = 0;
  while (true) {
    // Cuts at each delimiter with letter case significant. Empty pieces between adjacent
    // delimiters stay as absent members, but an empty last piece is not added: "a,,b," gives "a",
    // an absent member, and "b".
    const std::size_t hit = scan_forward(s, s.size(), member, delimiter.view(), false);
    if (hit == npos) break;
    out.push_back(Text::result(std::string(s.substr(member, hit - member))));
    member = hit + m;
    // Once `max_members` pieces exist, the rest of the text is dropped.
    if (max_members && out.count() >= *max_members) return out;
  }
  if (member < s.size() && (!max_members || out.count() < *max_members)) {
    out.push_back(Text(s.substr(member)));
  }
  return out;
}

int text_to_int(const Text& text) {
  // Full-width forms folded to single bytes first.
  const std::string_view s = text.view();
  std::string folded;
  folded.reserve(s.size());
  for (std::size_t p = 0; p < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[p]);
    if (!is_lead(c) || p + 1 >= s.size()) {
      folded.push_back(static_cast<char>(c));
      ++p;
      continue;
    }
    const unsigned char d = static_cast<unsigned char>(s[p + 1]);
    // A3 followed by A1..FE folds to that second byte minus 0x80. For example, A3 B1 becomes 0x31,
    // the digit "1".
    if (c == 0xA3 && d >= 0xA1 && d <= 0xFE) {
      folded.push_back(static_cast<char>(d - 0x80));
    } else if (c == 0xA1 && d == 0xA1) {
      folded.push_back(' ');
    } else if (c == 0xA1 && d == 0xAB) {
      folded.push_back('~');
    } else if (c == 0xA1 && (d == 0xEE || d == 0xEF)) {
      folded.push_back('*');
    } else {
      folded.append(s.substr(p, 2));
    }
    p += 2;
  }
  std::size_t p = 0;
  while (p < folded.size() && (folded[p] == ' ' || (folded[p] >= '\t' && folded[p] <= '\r'))) ++p;
  bool negative = false;
  if (p < folded.size() && (folded[p] == '+' || folded[p] == '-')) negative = folded[p++] == '-';
  // Digits accumulate in 32-bit unsigned arithmetic, so an over-long number wraps modulo 2^32
  // instead of overflowing. "4294967297" gives 1, and "-12x" gives -12, stopping at the first
  // non-digit.
  std::uint32_t value = 0;
  for (; p < folded.size() && folded[p] >= '0' && folded[p] <= '9'; ++p) {
    value = value * 10u + static_cast<std::uint32_t>(folded[p] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// ---- byte sets ----

ByteSet text_to_bytes(const Text& text) {
  return ByteSet(text.bytes());
}

Text bytes_to_text(const ByteSet& bytes) {
  Text text(bytes.view());  // up to the first zero byte, found in one pass
  if (text.empty()) return Text();
  return text;
}

int bytes_length(const ByteSet& bytes) {
  return bytes.length();
}

ByteSet bytes_left(const ByteSet& bytes, int n) {
  if (n <= 0) return ByteSet();
  return ByteSet(bytes.storage().substr(0, static_cast<std::size_t>(n)));
}

ByteSet blank_bytes(int n) {
  if (n <= 0) return ByteSet();
  return ByteSet(std::string(static_cast<std::size_t>(n), '\0'));
}

ByteSet bytes_at_address(const void* address, int length) {
  if (length <= 0 || address == nullptr) return ByteSet();
  return ByteSet(address, static_cast<std::size_t>(length));
}

bool bytes_equal(const ByteSet& a, const ByteSet& b) {
  return a == b;
}

// ---- arrays ----

int array_count(const TextArray& array) {
  return array.count();
}

void array_append(TextArray& array, const Text& text) {
  array.push_back(text);
}
