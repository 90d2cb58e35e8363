/*
 * Tests the cookie helpers: collecting Set-Cookie values from response headers, merging an old and
 * a new cookie string with both written back, reading and looking up cookie names, and dropping
 * repeated list members. Table rows pin the exact rules byte by byte, Chinese text included.
 * Randomized rounds compare merge_cookies and join_unique with the reference loops from
 * cookie_reference on the same inputs. Large inputs check results built straight from the rules,
 * which the reference loops would take too long to produce.
 */
#include "net/cookies.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/literal.h"
#include "tests/net/cookie_reference.h"

namespace {

// Only lines whose header name is exactly "Set-Cookie" count; each value is cut at the first ';',
// trimmed, and the values are joined with "; ".
TEST(CollectSetCookies, Cases) {
  struct Row {
    const char* name;
    Text headers, want;
  } rows[] = {
      {"attributes dropped, other lines skipped",
       "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\nContent-Length: 3",
       "a=1; b=2"},
      {"no Set-Cookie line", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n", ""},
      {"empty headers", "", ""},
      {"value trimmed", "Set-Cookie:  c=3 ", "c=3"},
      {"value with = and attributes", "Set-Cookie: k=v=w; expires=x; domain=y", "k=v=w"},
      {"header name letter case significant", "set-cookie: a=1\r\nSet-Cookie: b=2", "b=2"},
      {"trailing CR LF", "Set-Cookie: a=1\r\n\r\n", "a=1"},
      {"Chinese value", concat_text("Set-Cookie: n=", ZH("中文"), "; path=/"),
       concat_text("n=", ZH("中文"))},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(collect_set_cookies(r.headers).bytes(), r.want.bytes());
    // The per-line step, driven by a caller that walks the lines itself, gives the same.
    std::string collected;
    // collect_set_cookie_line appends each value with a trailing separator, as in "a=1; b=2; ",
    // and finish_set_cookies removes that last "; ".
    for (const Text& line : split_text(r.headers, "\r\n")) collect_set_cookie_line(line, collected);
    EXPECT_EQ(finish_set_cookies(collected).bytes(), r.want.bytes());
  }
}

TEST(FinishSetCookies, CutsTheLastSeparator) {
  EXPECT_EQ(finish_set_cookies("a=1; b=2; ").bytes(), "a=1; b=2");
  // A lone separator and an empty string both finish as empty text.
  EXPECT_TRUE(finish_set_cookies("; ").empty());
  EXPECT_TRUE(finish_set_cookies("").empty());
}

TEST(MergeCookies, Matrix) {
  struct Row {
    const char* name;
    // new_after is what merge_cookies leaves in its second argument: its pairs with spaces
    // removed, joined by a bare ";", as "c=3; a=1" becoming "c=3;a=1"; exact repeats stay there,
    // though the merged result drops them.
    Text old_in, new_in, want, new_after;
  } rows[] = {
      {"both empty", "", "", "", ""},
      {"old only", "a=1; b=2", "", "a=1; b=2", ""},
      {"new only", "", "a=1", "a=1", "a=1"},
      {"new value replaces old", "a=1", "a=2", "a=2", "a=2"},
      {"new pairs first, then old ones", "a=1; b=2", "c=3", "c=3; a=1; b=2", "c=3"},
      {"new order kept", "z=0", "c=3; a=1", "c=3; a=1; z=0", "c=3;a=1"},
      {"deleted removes the old pair", "a=1; b=2", "b=deleted", "a=1", "b=deleted"},
      {"deleted old pair dropped", "b=deleted", "", "", ""},
      {"deletion mark is case-sensitive", "", "b=DELETED", "b=DELETED", "b=DELETED"},
      {"spaces removed inside values", "a = 1", "", "a=1", ""},
      {"full-width spaces removed", concat_text("a=", ZH("\u3000"), "1"), "", "a=1", ""},
      {"spaces removed from new", "", " a = 1 2 ", "a=12", "a=12"},
      {"first of two old pairs kept", "a=1;a=2", "", "a=1", ""},
      {"exact repeat dropped", "", "a=1; a=1", "a=1", "a=1;a=1"},
      {"same name, other value kept", "", "a=1; a=2", "a=1; a=2", "a=1;a=2"},
      {"names case-sensitive", "x=1", "X=2", "X=2; x=1", "X=2"},
      {"separator without space", "a=1;b=2", "", "a=1; b=2", ""},
      {"trailing separator", "a=1;", "", "a=1", ""},
      {"empty pair between separators stays", "a=1;;b=2", "", "a=1; ; b=2", ""},
      {"value holding =", "k=v=w", "k=x", "k=x", "k=x"},
      {"pair without =", "flag; a=1", "flag", "flag; a=1", "flag"},
      {"Chinese values", concat_text("n=", ZH("中")), concat_text("m=", ZH("文")),
       concat_text("m=", ZH("文"), "; n=", ZH("中")), concat_text("m=", ZH("文"))},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Copies, since merge_cookies writes the merged result back into the old argument and the
    // cleaned pairs into the new one.
    Text old_cookies = r.old_in;
    Text new_cookies = r.new_in;
    const Text merged = merge_cookies(old_cookies, new_cookies);
    EXPECT_EQ(merged.bytes(), r.want.bytes());
    EXPECT_EQ(old_cookies.bytes(), r.want.bytes()) << "old written back";
    EXPECT_EQ(new_cookies.bytes(), r.new_after.bytes()) << "new written back";
  }
}

TEST(CookieName, Cases) {
  struct Row {
    // The name is the trimmed text before the first '=', the whole trimmed pair when there is no
    // '=', and empty for "=v".
    Text pair, want;
  } rows[] = {
      {" sid = 5", "sid"}, {"flag", "flag"}, {"k=v=w", "k"}, {"=v", ""}, {"", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pair.bytes());
    EXPECT_EQ(cookie_name(r.pair).bytes(), r.want.bytes());
  }
}

TEST(CookieNameListed, ComparesNamesExactly) {
  const TextArray list = {"a=1", " B =2", "flag"};
  // Names are compared after trimming, so "B" matches " B =2"; letter case counts, and a whole
  // pair never matches as a name.
  EXPECT_TRUE(cookie_name_listed(list, "a"));
  EXPECT_TRUE(cookie_name_listed(list, "B"));
  EXPECT_TRUE(cookie_name_listed(list, "flag"));
  EXPECT_FALSE(cookie_name_listed(list, "b"));
  EXPECT_FALSE(cookie_name_listed(list, "a=1"));
  EXPECT_FALSE(cookie_name_listed(TextArray(), ""));
}

TEST(JoinUnique, Cases) {
  struct Row {
    const char* name;
    // Splits on the separator, keeps each member's first occurrence in order and rejoins:
    // "a,,b,,c" has members a, empty, b, empty and c, so the second empty one goes and "a,,b,c"
    // remains.
    Text text, separator, want;
  } rows[] = {
      {"repeat dropped", "a; b; a", "; ", "a; b"},
      {"empty", "", "; ", ""},
      {"letter case significant", "a,A,a", ",", "a,A"},
      {"empty members collapse to the first", "a,,b,,c", ",", "a,,b,c"},
      {"trailing separator dropped", "a,b,", ",", "a,b"},
      {"empty separator keeps the text", "aab", "", "aab"},
      {"multi-byte separator", "xSEPySEPx", "SEP", "xSEPy"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(join_unique(r.text, r.separator).bytes(), r.want.bytes());
  }
}

TEST(FindInList, Cases) {
  const TextArray list = {"x", "y", Text(), "y"};
  // The result is the 1-based position of the first match, -1 when none: "y" sits at index 1 and
  // gives 2, the empty member at index 2 gives 3.
  EXPECT_EQ(find_in_list(list, "y"), 2);
  EXPECT_EQ(find_in_list(list, "z"), -1);
  EXPECT_EQ(find_in_list(list, "Y"), -1);
  EXPECT_EQ(find_in_list(list, ""), 3);
  EXPECT_EQ(find_in_list(TextArray(), "x"), -1);
}

using namespace cookie_reference;

// A random cookie string over few names and values, so that names and pairs repeat, with
// spaces, full-width spaces, empty pairs, stray separators and Chinese text.
Text random_cookies(std::mt19937& rng) {
  // "\x81" swallows the byte after it, a space or a ";" included.
  static const Text names[] = {"a", "A", "b", "sid", "", " a", ZH("名"), "\x81", "b\x81"};
  // Small pools make names and whole pairs repeat often within a single string.
  static const Text values[] = {
      "1",     "2", "deleted", "DELETED", "", "x=y", " 1 ", "v 2", concat_text(ZH("\u3000"), "3"),
      ZH("值")};
  static const char* separators[] = {"; ", ";", ";;", " ; "};
  std::string out;
  // Zero to six pairs; one string in eight starts with a stray ';', one in eight ends with one,
  // and one pair in six has no '=' and no value.
  const int pairs = static_cast<int>(rng() % 7);
  if (rng() % 8 == 0) out += ";";
  for (int i = 0; i < pairs; ++i) {
    if (i > 0) out += separators[rng() % 4];
    out += names[rng() % std::size(names)].bytes();
    if (rng() % 6 != 0) {
      out += "=";
      out += values[rng() % std::size(values)].bytes();
    }
  }
  if (rng() % 8 == 0) out += ";";
  return Text::result(out);
}

TEST(MergeCookies, MatchesTheDescribedLoopsOnRandomStrings) {
  // A fixed seed makes the rounds repeatable, and a failure message prints both inputs.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 20000; ++round) {
    const Text old_in = random_cookies(rng);
    const Text new_in = random_cookies(rng);
    // Four copies, because both implementations write back into both arguments and those
    // write-backs are compared too.
    Text old_ours = old_in, new_ours = new_in, old_ref = old_in, new_ref = new_in;
    const Text ours = merge_cookies(old_ours, new_ours);
    const Text ref = ref_merge_cookies(old_ref, new_ref);
    ASSERT_EQ(ours.bytes(), ref.bytes())
        << "old '" << old_in.bytes() << "' new '" << new_in.bytes() << "'";
    ASSERT_EQ(old_ours.bytes(), old_ref.bytes());
    ASSERT_EQ(new_ours.bytes(), new_ref.bytes());
  }
}

TEST(JoinUnique, MatchesTheDescribedLoopOnRandomTexts) {
  std::mt19937 rng(7);
  const Text separators[] = {"; ", ",", "ab", "", ZH("中")};
  // Pieces include separator fragments, so members can straddle a separator or form one across two
  // pieces.
  const Text pieces[] = {"a", "b", "ab", ",", "; ", " ", ZH("中"), "\x81"};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 10);
    for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)].bytes();
    const Text& separator = separators[rng() % std::size(separators)];
    ASSERT_EQ(join_unique(text, separator).bytes(), ref_join_unique(text, separator).bytes())
        << "text '" << text << "' separator '" << separator.bytes() << "'";
  }
}

// GCC 12 at -O3 reports that the memcpy std::string inlines for `"literal" + std::string` may
// overlap (-Wrestrict), with sizes past any string's: a false positive of that compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"

// Inputs large enough to be looked up in many hash partitions, with results built from the
// rules directly (the straightforward loops would take minutes here).
//
// Strings here are built by appending: at -O3 GCC 12 reports a false -Wrestrict overlap in
// `"literal" + std::to_string(i)`, which inserts the literal in front.
std::string numbered(const char* prefix, int i) {
  std::string text(prefix);
  text += std::to_string(i);
  return text;
}

// Gives pairs such as "k3=n3" for pair_text("k", 3, "n3").
std::string pair_text(const char* name, int i, const std::string& value) {
  std::string pair = numbered(name, i);
  pair += '=';
  pair += value;
  return pair;
}

TEST(MergeCookies, ManyPairs) {
  constexpr int kN = 20000;
  std::string new_s, old_half, want;
  auto add = [](std::string& s, const std::string& pair) {
    if (!s.empty()) s += "; ";
    s += pair;
  };
  for (int i = 0; i < kN; ++i) {
    // Every fifth new pair, k0, k5 and so on, is "deleted", so those names are absent from want.
    add(new_s, pair_text("k", i, i % 5 == 0 ? "deleted" : numbered("n", i)));
    if (i % 5 != 0) add(want, pair_text("k", i, numbered("n", i)));
  }
  // Old names run from k10000 to k29999; the new pairs set or delete k10000 to k19999, so only
  // k20000 to k29999 keep their old values in want.
  for (int i = kN / 2; i < kN + kN / 2; ++i) add(old_half, pair_text("k", i, numbered("o", i)));
  // Old names the new pairs do not set follow, each only once although the old string lists
  // them twice.
  for (int i = kN; i < kN + kN / 2; ++i) add(want, pair_text("k", i, numbered("o", i)));

  // The two copies are joined by a bare ';', so the old string repeats every name and mixes both
  // separator forms.
  Text old_cookies(old_half + ";" + old_half);
  Text new_cookies(new_s);
  EXPECT_EQ(merge_cookies(old_cookies, new_cookies).bytes(), want);

  // Repeated new names: exact repeats go, a new value for a name stays after the first pairs.
  std::string repeats = new_s, want_repeats;
  for (int i = 0; i < kN; ++i) {
    // Exact repeats of the kept new pairs, which the merge drops.
    if (i % 5 != 0) add(repeats, pair_text("k", i, numbered("n", i)));
  }
  // Pairs k0, k7, k14 and so on with value "x" are new values for names already set, and they stay
  // after the first pairs.
  for (int i = 0; i < kN; i += 7) add(repeats, pair_text("k", i, "x"));
  for (int i = 0; i < kN; ++i) {
    if (i % 5 != 0) add(want_repeats, pair_text("k", i, numbered("n", i)));
  }
  for (int i = 0; i < kN; i += 7) add(want_repeats, pair_text("k", i, "x"));
  for (int i = kN; i < kN + kN / 2; ++i) {
    add(want_repeats, pair_text("k", i, numbered("o", i)));
  }
  // This time the old string holds each name once.
  old_cookies = Text(old_half);
  new_cookies = Text(repeats);
  EXPECT_EQ(merge_cookies(old_cookies, new_cookies).bytes(), want_repeats);
}

TEST(JoinUnique, ManyMembers) {
  std::string text, want;
  // Fifty thousand members cycle through twenty thousand names, so only the first twenty thousand,
  // each a first occurrence, remain.
  for (int i = 0; i < 50000; ++i) {
    const std::string member = numbered("m", i % 20000);
    if (i > 0) text += "; ";
    text += member;
    if (i < 20000) {
      if (i > 0) want += "; ";
      want += member;
    }
  }
  EXPECT_EQ(join_unique(text, "; ").bytes(), want);
}
#pragma GCC diagnostic pop

}  // namespace
