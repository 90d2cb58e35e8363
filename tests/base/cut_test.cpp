/*
 * Checks text_between and text_after_last against tables of inputs and expected results. Each row
 * is run under SCOPED_TRACE, so a failure names its row. The rows cover a missing marker, which
 * gives an empty result, a 1-based start position, letter case, and a double-byte character whose
 * trail byte equals a marker byte without counting as a marker.
 */
#include "base/cut.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "base/literal.h"

namespace {

constexpr LetterCase kExact = LetterCase::exact;
constexpr LetterCase kIgnore = LetterCase::ignore;

TEST(TextBetween, Cases) {
  struct Row {
    const char* name;
    Text text, left, right;
    // 1-based: in "<a><b>" a start of 3 skips the "<" at byte 1 and gives "b", while -4 acts like
    // 1 and gives "a".
    int start;
    LetterCase letter_case;
    Text want;
  };
  const Row rows[] = {
      {"plain", "a<b>c", "<", ">", 1, kExact, "b"},
      {"adjacent markers", "a<>c", "<", ">", 1, kExact, ""},
      {"no left marker", "abc>", "<", ">", 1, kExact, ""},
      {"no right marker", "a<bc", "<", ">", 1, kExact, ""},
      {"right marker only before the left", "a>b<c", "<", ">", 1, kExact, ""},
      {"first right marker after the left", "x>a<b>c>", "<", ">", 1, kExact, "b"},
      {"multi-byte markers", "<b>x</b>y</b>", "<b>", "</b>", 1, kExact, "x"},
      {"start skips an earlier left marker", "<a><b>", "<", ">", 3, kExact, "b"},
      {"start below 1 is the beginning", "<a><b>", "<", ">", -4, kExact, "a"},
      {"letter case significant", "<A>x</A>", "<a>", "</a>", 1, kExact, ""},
      {"letter case ignored", "<A>x</A>", "<a>", "</a>", 1, kIgnore, "x"},
      // 81 7C is one character; its second byte is not a "|".
      {"marker byte inside a double-byte character", "\x81|x|y|", "|", "|", 1, kExact, "y"},
      {"reply amount", concat_text(ZH("<b>￥"), "20.00</b>"), ZH("<b>￥"), "</b>", 1, kExact,
       "20.00"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(text_between(r.text, r.left, r.right, r.start, r.letter_case).bytes(),
              r.want.bytes());
  }
}

TEST(TextBetween, QuoteMarkerStandsForADoubleQuote) {
  // Only in the markers does "#引号" stand for a double quote, so both markers match the quotes in
  // "a\"b\"z".
  const Text& quote = ZH("#引号");
  EXPECT_EQ(text_between("a\"b\"z", quote, quote).bytes(), "b");
  EXPECT_EQ(text_between("id=\"42\">", concat_text("id=", quote), concat_text(quote, ">")).bytes(),
            "42");
  // The text itself is taken literally: "#引号" in it is no quote.
  EXPECT_EQ(text_between(concat_text("a", quote, "b\"z"), quote, quote).bytes(), "");
}

TEST(TextAfterLast, Cases) {
  struct Row {
    const char* name;
    Text text;
    Text marker;
    Text expected;
  };
  const std::vector<Row> rows = {
      {"last of several", "a|b|c", "|", "c"},
      {"no marker", "abc", "|", Text()},
      {"marker ends the text", "abc|", "|", Text()},
      {"trail byte is not a marker", "a\x81|b", "|", Text()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(text_after_last(row.text, row.marker), row.expected);
  }
  // With start 4, the marker at byte 4 is passed over and the one at byte 2 is used, which leaves
  // "b|c".
  EXPECT_EQ(text_after_last("a|b|c", "|", 4), Text("b|c"));
  EXPECT_EQ(text_after_last("aXbXc", "x"), Text());
  // std::nullopt keeps the default start, and kIgnore lets "x" match "X", so the last "X" yields
  // "c".
  EXPECT_EQ(text_after_last("aXbXc", "x", std::nullopt, kIgnore), Text("c"));
}

}  // namespace
