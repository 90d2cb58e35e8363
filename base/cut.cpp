/*
 * Implements the marker cuts on top of the searches of text.cpp. The 1-based positions those
 * searches return are turned into lengths for `text_mid` and `text_right`.
 */
#include "base/cut.h"

#include "base/literal.h"

namespace {

Text quote_markers(const Text& marker) {
  return replace_text(marker, ZH("#引号"), "\"", 1, -1, LetterCase::exact);
}

}  // namespace

Text text_between(const Text& text, const Text& left_marker, const Text& right_marker, int start,
                  LetterCase letter_case) {
  const Text left = quote_markers(left_marker);
  const Text right = quote_markers(right_marker);
  int p = find_text(text, left, start, letter_case);
  // `p` moves past the left marker, so the right marker is searched only after it.
  if (p != -1) p += text_length(left);
  const int q = find_text(text, right, p, letter_case);
  if (p == -1 || q == -1) return Text();
  return text_mid(text, p, q - p);
}

Text text_after_last(const Text& text, const Text& marker, std::optional<int> start,
                     LetterCase letter_case) {
  const int s = start ? *start : text_length(text) + 1;
  const int pos = find_text_reverse(text, marker, s, letter_case);
  if (pos == -1) return Text();
  // Counts the bytes after the marker. In "a|b|c" the last "|" is at 4, so 5 - 1 - 4 + 1 = 1 byte
  // remains: "c".
  return text_right(text, text_length(text) - text_length(marker) - pos + 1);
}
