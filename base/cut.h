// Cutting a piece out of a text by the markers around it.
//
// Markers are found as `find_text` finds them: at character starts only, so a marker byte that
// is the second byte of a double-byte character never counts. Positions are 1-based byte
// positions; every result is a fresh Text, absent when empty.
#pragma once

#include <optional>

#include "base/text.h"

// The text strictly between the first `left_marker` found at or after `start` and the first
// `right_marker` after it; empty when either is missing (a right marker before the left one
// does not count). "#引号" inside a marker stands for a double quote.
//
// Example: `text_between("\x81|x|y|", "|", "|")` is "y": the 7C of the character 81 7C is no
// marker, so the piece runs from the "|" at position 4 to the one at position 6.
[[nodiscard]] Text text_between(const Text& text, const Text& left_marker, const Text& right_marker,
                                int start = 1, LetterCase letter_case = LetterCase::exact);

// The part of `text` after the last occurrence of `marker` lying wholly before `start`
// (omitted: the whole text is searched); the empty Text when there is none.
//
// Example: `text_after_last("a|b|c", "|")` is "c"; with start 4 only the "|" at position 2 lies
// before it, so the result is "b|c".
[[nodiscard]] Text text_after_last(const Text& text, const Text& marker,
                                   std::optional<int> start = std::nullopt,
                                   LetterCase letter_case = LetterCase::exact);
