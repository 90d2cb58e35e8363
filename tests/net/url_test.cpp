/*
 * Checks the URL and header helpers against tables of inputs and expected bytes: header_value,
 * url_host in its authority and label modes, url_port, url_path, encode_query_value and verb_name.
 * Each table test runs its rows under SCOPED_TRACE, so a failure names its row, and compares raw
 * bytes rather than Text values. The literal_steps namespace rebuilds host, port and path one text
 * primitive at a time. A seeded random test then feeds thousands of composed URLs to both, so the
 * one-pass helpers must agree with that stepwise reference byte for byte.
 */
#include "net/url.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <random>
#include <string>

#include "base/cut.h"
#include "base/literal.h"
#include "net/verb.h"

namespace {

// The value starts after the first colon and is trimmed of ordinary and full-width spaces at both
// ends, but a tab is not trimmed; a line without a colon gives an empty value.
TEST(HeaderValue, Cases) {
  struct Row {
    const char* name;
    Text line, want;
  } rows[] = {
      {"trimmed value", "User-Agent: abc ", "abc"},
      {"no colon", "abc", ""},
      {"first colon only", "A: b: z", "b: z"},
      {"colon at the end", "A:", ""},
      {"full-width spaces trimmed", concat_text("K:", ZH("\u3000"), "v ", ZH("\u3000")), "v"},
      {"tab kept", "K:\tv", "\tv"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(header_value(r.line).bytes(), r.want.bytes());
  }
}

// In authority mode the scheme is dropped, letters are lowered and the host ends at the first
// slash, so a query with no slash before it stays in the host, as the last row shows. domain_only
// keeps the last two labels, and since the port rides on the last label, keep_port still gives
// bb.cc:8080.
TEST(UrlHost, AuthorityMode) {
  struct Row {
    const char* name;
    Text url;
    bool domain_only, keep_port;
    Text want;
  } rows[] = {
      {"lower case, no port", "HTTP://Aa.Bb.CC:8080/A/b?x", false, false, "aa.bb.cc"},
      {"port kept", "HTTP://Aa.Bb.CC:8080/A/b?x", false, true, "aa.bb.cc:8080"},
      {"domain only", "HTTP://Aa.Bb.CC:8080/A/b?x", true, false, "bb.cc"},
      {"domain only with port", "http://aa.bb.cc:8080/", true, true, "bb.cc:8080"},
      {"domain only, one label", "http://localhost:8012/x", true, false, "localhost"},
      {"no scheme", "bb.cc", false, false, "bb.cc"},
      {"no scheme, with path", "bb.cc:999/pay.jsp", false, true, "bb.cc:999"},
      {"https", "https://a.b", false, false, "a.b"},
      {"HTTPS in capitals", "HTTPS://A.B:443/x", false, true, "a.b:443"},
      {"empty", "", false, false, ""},
      {"query right after the host", "http://bb.cc?x=1", false, false, "bb.cc?x=1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(url_host(r.url, r.domain_only, r.keep_port).bytes(), r.want.bytes());
  }
}

// With a level count the result keeps levels + 2 labels from the right, one fewer with
// domain_only: for a.b.bb.cc, 0 gives bb.cc, 1 gives b.bb.cc, and domain_only with 0 gives cc.
// Negative counts act as 0, and a count above the number of labels returns the whole host.
TEST(UrlHost, LabelMode) {
  struct Row {
    const char* name;
    Text url;
    bool domain_only, keep_port;
    int levels;
    Text want;
  } rows[] = {
      {"levels 0", "http://a.b.bb.cc/x", false, false, 0, "bb.cc"},
      {"levels 1", "http://a.b.bb.cc/x", false, false, 1, "b.bb.cc"},
      {"levels 2 keeps a host of four labels whole", "http://a.b.bb.cc/x", false, false, 2,
       "a.b.bb.cc"},
      {"domain only, levels 0", "http://a.b.bb.cc/x", true, false, 0, "cc"},
      {"domain only, levels 1", "http://a.b.bb.cc/x", true, false, 1, "bb.cc"},
      {"negative levels count as 0", "http://a.b.bb.cc/x", false, false, -3, "bb.cc"},
      {"huge levels", "http://a.b.bb.cc/x", true, false, INT_MAX, "a.b.bb.cc"},
      {"single label, levels 0", "http://localhost/", false, false, 0, "localhost"},
      {"single label, levels 5", "http://localhost/", false, false, 5, "localhost"},
      {"single label, domain only", "http://localhost/", true, false, 0, "localhost"},
      {"https removed, letter case lowered", "HTTPS://WWW.Bb.CC/x", false, false, 0, "bb.cc"},
      {"port removed", "http://a.bb.cc:8012/", false, false, 0, "bb.cc"},
      {"port kept", "http://a.bb.cc:8012/", false, true, 0, "bb.cc:8012"},
      {"a final dot is no separator", "http://a.bb.cc./", true, false, 0, "cc."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(url_host(r.url, r.domain_only, r.keep_port, r.levels).bytes(), r.want.bytes());
  }
}

// The worked example beside url_host's contract, one row per line of it.
TEST(UrlHost, ContractExample) {
  // A missing level count selects authority mode, where www is kept; a count of 0, or domain_only
  // alone, trims to example.com. domain_only with a count of 1 also lands on example.com, because
  // it takes one label off the three that 1 keeps.
  const Text url = "HTTP://www.Shop.Example.com:8080/a.b/c";
  struct Row {
    bool domain_only, keep_port;
    std::optional<int> levels;
    const char* want;
  } rows[] = {
      {false, false, std::nullopt, "www.shop.example.com"},
      {false, true, std::nullopt, "www.shop.example.com:8080"},
      {true, false, std::nullopt, "example.com"},
      {false, false, 0, "example.com"},
      {false, false, 1, "shop.example.com"},
      {true, false, 1, "example.com"},
      {false, true, 1, "shop.example.com:8080"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(url_host(url, r.domain_only, r.keep_port, r.levels).bytes(), r.want);
  }
}

// The port comes from the digits after the colon in the host, so an empty port gives 0. Without a
// colon, a URL starting with https in any letter case gives 443, and anything else, no scheme
// included, gives 80.
TEST(UrlPort, Cases) {
  struct Row {
    const char* name;
    Text url;
    int want;
  } rows[] = {
      {"explicit", "http://bb.cc:8012/x", 8012},
      {"https default", "https://bb.cc/x", 443},
      {"HTTPS default", "HTTPS://bb.cc", 443},
      {"http default", "http://bb.cc/x", 80},
      {"no scheme", "bb.cc/x", 80},
      {"explicit on https", "https://bb.cc:999/pay.jsp", 999},
      {"empty port", "http://bb.cc:/x", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(url_port(r.url), r.want);
  }
}

// The path starts at the first slash after the host, so it keeps its letter case and query; a URL
// with no such slash, including one with a query straight after the host, yields /.
TEST(UrlPath, Cases) {
  struct Row {
    const char* name;
    Text url, want;
  } rows[] = {
      {"path and query", "http://bb.cc:999/pay.jsp?uid=1", "/pay.jsp?uid=1"},
      {"no path", "http://bb.cc", "/"},
      {"query without a slash is dropped", "http://bb.cc?x=1", "/"},
      {"letter case kept", "HTTP://BB.cc/A/B?X=Y", "/A/B?X=Y"},
      {"no scheme", "bb.cc/x/y", "/x/y"},
      {"empty", "", "/"},
      // Hosts that also occur inside the scheme must not be found there.
      {"host t", "http://t/a", "/a"},
      {"host p with port", "http://p:8012/a?b", "/a?b"},
      {"host s over https", "https://s/x", "/x"},
      {"host tp", "HTTP://TP/x", "/x"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(url_path(r.url).bytes(), r.want.bytes());
  }
}

// Authority mode, url_port and url_path spelled out step by step with the text primitives, as
// the reference for the helpers, which take the URL apart in one pass.
namespace literal_steps {

// Reference for the authority mode of url_host, built from the text primitives one step at a time.
Text host(const Text& url, bool domain_only, bool keep_port) {
  Text u = lower_text(url);
  // The closing slash gives text_between an end marker when the URL has no path.
  if (text_right(u, 1) != Text("/")) u = concat_text(u, "/");
  Text h;
  if (text_left(u, 8) == Text("https://")) {
    h = text_between(u, "https://", "/");
  } else {
    if (find_text(u, "http://") == -1) u = concat_text("http://", u);
    h = text_between(u, "http://", "/");
  }
  if (domain_only) {
    const TextArray labels = split_text(h, ".");
    const int n = array_count(labels);
    // labels[n - 1] and labels[n] are the last two of the n labels. They are joined before the
    // port is cut, so aa.bb.cc:8080 gives bb.cc:8080 when keep_port is set.
    if (n > 1) h = concat_text(labels[n - 1], ".", labels[n]);
  }
  if (keep_port) return h;
  const int colon = find_text(h, ":");
  // Only the first colon counts, and text_left keeps colon - 1 characters because find_text
  // positions count from 1: in aa.bb.cc:8080 the colon is at 9 and aa.bb.cc is kept.
  return colon == -1 ? h : text_left(h, colon - 1);
}

int port(const Text& url) {
  const Text h = host(url, false, true);
  const int k = find_text_reverse(h, ":");
  // text_right takes the length - k characters after the last colon, so bb.cc: yields an empty
  // string and text_to_int turns it into 0.
  if (k != -1) return text_to_int(text_right(h, text_length(h) - k));
  // Only the first five letters are tested, so any URL starting with https in any letter case
  // defaults to 443.
  return text_left(lower_text(url), 5) == Text("https") ? 443 : 80;
}

Text path(const Text& url) {
  const Text h = host(url, false, false);
  const Text scheme = lower_text(text_left(url, 8));
  const int after_scheme = scheme == Text("https://")                ? 9
                           : text_left(scheme, 7) == Text("http://") ? 8
                                                                     : 1;
  const int a = find_text(url, h, after_scheme, LetterCase::ignore);
  const int b = find_text(url, "/", a, LetterCase::ignore);
  if (b == -1) return "/";
  return text_right(url, text_length(url) - b + 1);
}

}  // namespace literal_steps

// URLs put together from pieces that move the markers around: schemes in any letter case and
// place, ports, slashes, and double-byte characters whose second byte is "/", ":" or a capital.
TEST(UrlHelpers, RandomUrlsAgainstTheLiteralSteps) {
  const std::string pieces[] = {
      "http://", "https://", "HTTP://", "HttpS://", "https:/", "h",     "t",     "P",
      ":",       "/",        "//",      ".",        "a",       "B",     "8012",  "-3",
      "?x=1",    "#",        " ",       "\x81",     "\x81/",   "\x81:", "\x81Q", "\xD6\xD0"};
  // A fixed seed makes every run draw the same 20000 URLs, so a failure repeats. Each URL has 0 to
  // 8 pieces, and 0 pieces gives the empty URL.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> count(0, 8);
  for (int i = 0; i < 20000; ++i) {
    std::string bytes;
    for (int n = count(random); n > 0; --n) bytes += pieces[piece(random)];
    const Text url(bytes);
    SCOPED_TRACE(testing::PrintToString(bytes));
    for (const bool domain_only : {false, true}) {
      for (const bool keep_port : {false, true}) {
        // All four flag combinations are checked per URL. ASSERT stops at the first disagreement,
        // and the trace prints that URL's bytes escaped.
        ASSERT_EQ(url_host(url, domain_only, keep_port).bytes(),
                  literal_steps::host(url, domain_only, keep_port).bytes())
            << domain_only << keep_port;
      }
    }
    ASSERT_EQ(url_port(url), literal_steps::port(url));
    ASSERT_EQ(url_path(url).bytes(), literal_steps::path(url).bytes());
  }
}

TEST(EncodeQueryValue, ReservedAndNonAsciiBytesAreEscaped) {
  // Only letters, digits and -._~ pass through. Every other byte, control bytes and bytes from
  // 0x7F up included, becomes % and two upper-case hex digits, and the empty string stays empty.
  EXPECT_EQ(encode_query_value(concat_text("a&b#c%d+e f\r\n", ZH("中"), "=?/")).bytes(),
            "a%26b%23c%25d%2Be%20f%0D%0A%D6%D0%3D%3F%2F");
  EXPECT_EQ(encode_query_value("AZaz09-._~").bytes(), "AZaz09-._~");
  EXPECT_EQ(encode_query_value("\x7F\x80\xFF").bytes(), "%7F%80%FF");
  EXPECT_TRUE(encode_query_value("").empty());
}

TEST(VerbName, TableAndOutOfRange) {
  const std::string names[] = {"GET",     "POST",   "HEAD",  "PUT",
                               "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  // Each index below kVerbCount must name the verb at the same place in names.
  for (int i = 0; i < kVerbCount; ++i) EXPECT_EQ(verb_name(static_cast<Verb>(i)), names[i]) << i;
  EXPECT_STREQ(verb_name(Verb::delete_), "DELETE");
  // An index from outside the program converts as it is and selects GET.
  for (int i : {-1, 8, INT_MIN, INT_MAX}) {
    // The values lie just outside the table on both sides and at both ends of int, so the fallback
    // is checked for negative, small and extreme indexes alike.
    EXPECT_STREQ(verb_name(static_cast<Verb>(i)), "GET") << i;
    EXPECT_EQ(known_verb(static_cast<Verb>(i)), Verb::get) << i;
  }
}

}  // namespace
