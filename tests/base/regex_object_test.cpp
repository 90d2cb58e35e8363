#include "base/regex_object.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "base/literal.h"
#include "platform/automation/automation.h"
#include "platform/automation/automation_testing.h"
#include "tests/test_system.h"

namespace {

using platform::automation::testing::co_initialize_count;

constexpr LetterCase kExact = LetterCase::exact;
constexpr LetterCase kIgnore = LetterCase::ignore;

const char* const kMetaPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";

// Every match of the last search, joined by "|".
std::string all_matches(const RegexObject& re) {
  std::string out;
  for (int i = 1; i <= re.match_count(); ++i) {
    if (i > 1) out += '|';
    out += re.match_text(i).bytes();
  }
  return out;
}

TEST(RegexObject, MetaCharsetDeclaration) {
  RegexObject re;
  ASSERT_TRUE(re.create(kMetaPattern, "<html><head><META content=text/html;charset=UTF-8></head>"));
  EXPECT_EQ(re.match_count(), 1);
  EXPECT_EQ(re.submatch_text(1, 1), Text("UTF-8"));
  EXPECT_EQ(re.submatch_count(), 1);

  // A search that finds nothing still ran.
  ASSERT_TRUE(re.create(kMetaPattern, "<html><head><title>x</title></head>"));
  EXPECT_EQ(re.match_count(), 0);
  EXPECT_TRUE(re.submatch_text(1, 1).empty());
  EXPECT_EQ(re.submatch_count(), 0);

  // The declaration may sit on a later line, but '.' does not cross a line end.
  ASSERT_TRUE(re.create(kMetaPattern, "<p>\n<meta charset=\"gbk\">"));
  EXPECT_EQ(re.submatch_text(1, 1), Text("gbk"));
  ASSERT_TRUE(re.create(kMetaPattern, "<meta\ncharset=utf-8>"));
  EXPECT_EQ(re.match_count(), 0);
}

TEST(RegexObject, RejectedPatternLeavesNoMatches) {
  RegexObject re;
  ASSERT_TRUE(re.create("a", "a"));
  EXPECT_FALSE(re.create("(", "(abc"));
  EXPECT_EQ(re.match_count(), 0);
  EXPECT_TRUE(re.match_text(1).empty());
  EXPECT_EQ(re.pattern(), Text("("));
  // A later search works again.
  EXPECT_TRUE(re.create("b", "abc"));
  EXPECT_EQ(re.match_count(), 1);
}

TEST(RegexObject, Options) {
  struct Row {
    const char* name;
    Text pattern;
    Text subject;
    RegexOptions options;
    std::string want;  // the matches, joined by "|"
  } rows[] = {
      {"letter case ignored by default", "META", "<meta>", {}, "meta"},
      {"letter case exact", "META", "<meta>", {.letter_case = LetterCase::exact}, ""},
      {"quotes expanded", ZH("a#引号b"), "a\"b", {.expand_quotes = true}, "a\"b"},
      {"quotes not expanded", ZH("a#引号b"), "a\"b", {}, ""},
      {"global", "a", "banana", {}, "a|a|a"},
      {"not global", "a", "banana", {.global = false}, "a"},
      {"multiline: ^ after a line end", "^\\w", "ab\ncd\r\nef\rgh", {}, "a|c|e|g"},
      {"multiline: $ before CR LF, CR and LF", "\\w$", "ab\ncd\r\nef\rgh", {}, "b|d|f|h"},
      {"not multiline: ^ only at the start", "^\\w", "ab\ncd", {.multiline = false}, "a"},
      {"multiline: $ before a line end", "a$", "a\n", {}, "a"},
      {"not multiline: $ only at the very end", "a$", "a\n", {.multiline = false}, ""},
      // CR and LF are each a line end, so both ^ and $ match between the two of a CR LF.
      {"multiline: ^ between CR and LF", "^\\n\\w", "a\r\nb", {}, "\nb"},
      {"multiline: $ between CR and LF", "\\r$", "a\r\nb", {}, "\r"},
      {"multiline: ^ and $ in a class are characters", "[$^]+", "a$^b", {}, "$^"},
      {"not multiline: ^ not after CR", "^\\w", "a\rb", {.multiline = false}, "a"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RegexObject re;
    ASSERT_TRUE(re.create(r.pattern, r.subject, r.options));
    EXPECT_EQ(all_matches(re), r.want);
  }
}

// What Windows's real class gives where it differs from the Linux build's engine, and why.
struct OnWindows {
  const char* why = nullptr;  // null: the same on both systems
  std::string want;           // the matches, "<rejected>" for a pattern it refuses, or kHangs
};
// A row the real class never finishes: not run on Windows, its reason on record in the table.
const std::string kHangs = "<hangs>";
constexpr const char* kEmptyMatchHangs = "Wine's class: a global search stops at no empty match";

// The dialect the patterns are written in: JavaScript-style, ASCII classes, CP936 subjects.
TEST(RegexObject, Dialect) {
  const std::string long_line = "a" + std::string(200000, 'x') + "z";
  struct Row {
    const char* name;
    Text pattern;
    Text subject;
    std::string want;
    OnWindows windows = {};
  } rows[] = {
      {"\\w is ASCII only", "\\w+", ZH("中a文b"), "a|b"},
      {"\\d is ASCII only", "\\d", ZH("１2"), "2"},
      {"\\s is ASCII only",
       "\\s",
       ZH("a　b c"),
       " ",
       {"Wine's class: \\s takes U+3000 as well", ZH("　").bytes() + "| "}},
      {"a Chinese character is one character", ZH("中.文"), ZH("中国文"), ZH("中国文").bytes()},
      // '.' refuses LF alone, as the dialect does; a CR, alone or before LF, is a character.
      {"'.' matches anything but LF",
       "a.b",
       "a\nb a\rb a-b",
       "a\rb|a-b",
       {"Wine's class: '.' refuses CR too", "a-b"}},
      {"'.' takes the CR of CR LF", "a.", "a\r\n", "a\r", {"Wine's class: '.' refuses CR too", ""}},
      {"'.' repeats as one character over a long line", "a.*z", Text(long_line), long_line},
      {"a dot in a class, escaped or quoted is a dot", "[.]|\\.|\\Q.\\E", ".\r.\r.", ".|.|."},
      {"'.' in extended mode",
       "(?x) a . b # a comment.",
       "a\rb",
       "a\rb",
       {"the real class has no (?x)", "<rejected>"}},
      {"a comment's dot is no character",
       "a(?#.)b",
       "ab",
       "ab",
       {"the real class has no (?#...)", "<rejected>"}},
      {"[^] matches anything", "a[^]b", "a\nb", "a\nb"},
      {"[] matches nothing", "a[]|b", "ab", "b"},
      {"\\uhhhh", "\\u4E2D", ZH("x中"), ZH("中").bytes()},
      {"\\xhh", "\\x41", "xA", "A"},
      {"\\u without digits is a letter",
       "\\u",
       "u",
       "u",
       {"Wine's class: \\u without digits matches nothing", ""}},
      {"unknown escape is the letter", "\\q", "q", "q"},
      {"back reference to a group that took no part", "(x)?b\\1", "b", "b"},
      {"empty matches step one character", "x*", "axb", "|x||", {kEmptyMatchHangs, kHangs}},
      {"lazy quantifier", "<.+?>", "<a><b>", "<a>|<b>"},
      {"a match may start at the LF of CR LF", "\\W\\w", "\r\nx", "\nx"},
      {"\\v is the vertical tab alone", "\\v", "\n\r\f\x0B", "\x0B"},
      {"\\v in a class", "[\\v]", "\n\x0B", "\x0B"},
      {"\\c and a letter is a control character", "\\cj|\\cI", "q\n\t", "\n|\t"},
      {"\\c and a digit is a backslash and c", "\\c1", "q\\c1", "\\c1"},
      {"\\c in a class and a digit",
       "[\\c1]+",
       "q\\c1",
       "\\c1",
       {"Wine's class: \\c and a digit in a class is a control character", ""}},
      {"\\c and a dot", "\\c.", "\\c\n\\cx", "\\cx"},
      {"\\c at the end", "a\\c", "a\\c", "a\\c"},
      {"[]* matches the empty string", "a[]*b", "ab", "ab"},
      {"[]? matches the empty string", "a[]?b", "ab", "ab"},
      {"[]+ matches nothing", "a[]+b|c", "abc", "c"},
      {"[^]* takes every character", "a[^]*b", "a\r\nb", "a\r\nb"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const bool differs = test_system::kWindows && r.windows.why;
    SCOPED_TRACE(differs ? r.windows.why : "the same on both systems");
    if (differs && r.windows.want == kHangs) continue;
    RegexObject re;
    const bool created = re.create(r.pattern, r.subject);
    EXPECT_EQ(created ? all_matches(re) : "<rejected>", differs ? r.windows.want : r.want);
  }
  RegexObject re;
  EXPECT_FALSE(re.create("(*UTF)a", "a")) << "no switching the engine to UTF mode";
}

// The real class of Windows has no bound on backtracking: under Wine the first search of each
// of the two tests below ran past ctest's limit of 300 seconds.
constexpr const char* kUnboundedOnWindows = "Wine's class backtracks without a bound";

TEST(RegexObject, CatastrophicBacktrackingEndsWithNoMatch) {
  if (test_system::kWindows) GTEST_SKIP() << kUnboundedOnWindows;
  RegexObject re;
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(re.create("(a+)+$", std::string(30, 'a') + "b"));
  EXPECT_EQ(re.match_count(), 0);
  // A hang check, not a speed check: unbounded backtracking would take far longer than this.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));

  // Matches found before the limit is reached stand.
  ASSERT_TRUE(re.create("x|(a+)+$", "x" + std::string(30, 'a') + "b"));
  EXPECT_EQ(all_matches(re), "x");
}

// One budget of steps for every match of a global search: a pattern that backtracks hard at
// each of 1,024 positions runs out of it instead of spending a full limit at each (which took
// seconds), while an ordinary global search over the same subject finds every match.
TEST(RegexObject, GlobalSearchSharesOneStepBudget) {
  if (test_system::kWindows) GTEST_SKIP() << kUnboundedOnWindows;
  const std::string subject(1024, 'a');
  RegexObject re;
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(re.create("(?:(a|a){18}x)?.", subject));
  EXPECT_GT(re.match_count(), 0);
  EXPECT_LT(re.match_count(), 1024);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60)) << "hang check";

  ASSERT_TRUE(re.create("a", subject));
  EXPECT_EQ(re.match_count(), 1024);
}

TEST(RegexObject, Replace) {
  struct Row {
    const char* name;
    Text pattern;
    Text subject;
    bool global;
    Text replacement;
    Text want;
    const char* hangs_on_windows = nullptr;  // why the row is not run there
  } rows[] = {
      {"first match only", "a", "banana", false, "o", "bonana"},
      {"every match", "a", "banana", true, "o", "bonono"},
      {"omitted replacement removes", "a", "banana", true, Text(), "bnn"},
      {"groups", "(\\w+)@(\\w+)", "x me@host y", true, "$2 at $1", "x host at me y"},
      {"whole match, before, after", "b", "abc", true, "[$&|$`|$']", "a[b|a|c]c"},
      {"dollar sign", "b", "abc", true, "$$1", "a$1c"},
      {"missing group is literal", "(b)", "abc", true, "$2$0$", "a$2$0$c"},
      {"one-digit group then a digit", "(b)", "abc", true, "$10", "ab0c"},
      {"group that took no part", "(x)?b", "abc", true, "<$1>", "a<>c"},
      {"Chinese", ZH("文"), ZH("中文字"), true, ZH("国"), ZH("中国字")},
      {"empty matches", "x*", "ab", true, "-", "-a-b-", kEmptyMatchHangs},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (test_system::kWindows && r.hangs_on_windows) continue;
    RegexObject re;
    ASSERT_TRUE(re.create(r.pattern, r.subject, {.global = r.global}));
    EXPECT_EQ(re.replace(r.replacement), r.want);
  }
}

TEST(RegexObject, MatchAndGroupTexts) {
  RegexObject re;
  ASSERT_TRUE(re.create("(\\d)(x)?", "a1 b2x"));
  struct Row {
    const char* name;
    int match;
    std::optional<int> group;  // none: match_text
    Text want;
  } rows[] = {
      {"match 1", 1, {}, "1"},
      {"match 2", 2, {}, "2x"},
      {"match 0", 0, {}, Text()},
      {"match past the last", 3, {}, Text()},
      {"negative match", -1, {}, Text()},
      {"group 1", 2, 1, "2"},
      {"group 2", 2, 2, "x"},
      {"group that took no part", 1, 2, Text()},
      {"group 0", 1, 0, Text()},
      {"group past the last", 1, 3, Text()},
      {"group of a missing match", 5, 1, Text()},
      {"extreme indices", -2147483647 - 1, -2147483647 - 1, Text()},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Text got = r.group ? re.submatch_text(r.match, *r.group) : re.match_text(r.match);
    EXPECT_EQ(got, r.want);
  }
  EXPECT_EQ(re.submatch_count(), 2);
}

// Positions are 0-based byte offsets in the subject, while the component counts characters.
TEST(RegexObject, Positions) {
  struct Row {
    const char* name;
    Text pattern;
    Text subject;
    LetterCase letter_case;
    int match, group;  // group 0: match_text
    Text want_text;
    int want_position;
    const char* hangs_on_windows = nullptr;  // why the row is not run there
  } rows[] = {
      {"plain", "abc", "xyz abc", kIgnore, 1, 0, "abc", 4},
      {"after Chinese text", "abc", ZH("中文abc"), kIgnore, 1, 0, "abc", 4},
      {"second match after Chinese text", "abc", ZH("中文abc中文abc"), kIgnore, 2, 0, "abc", 11},
      {"same text earlier in another case", "abc", ZH("中中ABCabc"), kExact, 1, 0, "abc", 7},
      {"Chinese match", ZH("文."), ZH("中文字"), kIgnore, 1, 0, ZH("文字"), 2},
      {"euro sign counts one byte", "b",
       "\x80"
       "b",
       kIgnore, 1, 0, "b", 1},
      {"byte FF counts one byte", "b",
       "\xFF"
       "b",
       kIgnore, 1, 0, "b", 1},
      {"group", "x(b+)", ZH("中xbb"), kIgnore, 1, 1, "bb", 3},
      {"group, letter case significant", "a(A)", "aA", kExact, 1, 1, "A", 1},
      {"group text also earlier in its match", "a(a)", "aa", kIgnore, 1, 1, "a", 0},
      {"missing match: empty text", "abc", "xyz abc", kIgnore, 2, 0, Text(), 0},
      {"missing group: empty text", "abc", "xyz abc", kIgnore, 1, 1, Text(), 0},
      {"empty text in an empty subject", "x*", "", kIgnore, 1, 0, Text(), -2, kEmptyMatchHangs},
      {"empty match at the very end", "x*", "ab", kIgnore, 3, 0, Text(), 0, kEmptyMatchHangs},
      {"empty match of $ after Chinese text", "$", ZH("中文"), kIgnore, 1, 0, Text(), 0,
       kEmptyMatchHangs},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (test_system::kWindows && r.hangs_on_windows) continue;
    RegexObject re;
    ASSERT_TRUE(re.create(r.pattern, r.subject, {.letter_case = r.letter_case}));
    int position = 12345;
    const Text got = r.group == 0 ? re.match_text(r.match, &position)
                                  : re.submatch_text(r.match, r.group, &position);
    EXPECT_EQ(got, r.want_text);
    EXPECT_EQ(position, r.want_position);
  }
}

TEST(RegexObject, BeforeFirstCreate) {
  RegexObject re;
  int position = 12345;
  EXPECT_EQ(re.match_count(), 0);
  EXPECT_EQ(re.submatch_count(), 0);
  EXPECT_TRUE(re.match_text(1, &position).empty());
  EXPECT_EQ(position, 0);  // the empty text, searched in the subject "0"
  EXPECT_TRUE(re.submatch_text(1, 1).empty());
  EXPECT_TRUE(re.pattern().empty());
  EXPECT_TRUE(re.replace("x").empty());
}

TEST(RegexObject, ApartmentBalancedOncePerObject) {
  const int base = co_initialize_count();
  {
    RegexObject a;
    EXPECT_EQ(co_initialize_count(), base + 1);
    {
      RegexObject b = a.copy();
      EXPECT_EQ(co_initialize_count(), base + 2);
      b.destroy();
      EXPECT_EQ(co_initialize_count(), base + 1);
      b.destroy();
      EXPECT_EQ(co_initialize_count(), base + 1);
    }  // b's destructor: already destroyed
    EXPECT_EQ(co_initialize_count(), base + 1);

    RegexObject moved = std::move(a);  // the source gives up its release
    EXPECT_EQ(co_initialize_count(), base + 1);
    moved = RegexObject();  // the replaced object is released, the new one takes its place
    EXPECT_EQ(co_initialize_count(), base + 1);
  }
  EXPECT_EQ(co_initialize_count(), base);
}

TEST(RegexObject, CopySharesTheSearch) {
  RegexObject original;
  ASSERT_TRUE(original.create("a", "banana"));
  RegexObject copy = original.copy();
  original.destroy();
  EXPECT_EQ(original.match_count(), 0);
  EXPECT_EQ(copy.match_count(), 3);
  int position = -1;
  EXPECT_EQ(copy.match_text(3, &position), Text("a"));
  EXPECT_EQ(position, 5);
  EXPECT_EQ(copy.replace("o"), Text("bonono"));
  EXPECT_EQ(copy.pattern(), Text("a"));

  // A new search on the copy leaves the original's objects alone and vice versa.
  RegexObject second = copy.copy();
  ASSERT_TRUE(second.create("n", "banana"));
  EXPECT_EQ(second.match_count(), 2);
  EXPECT_EQ(copy.match_count(), 3);
}

}  // namespace
