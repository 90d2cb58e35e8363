#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/platform/codepage_oracle.h"
#include "tests/test_system.h"

namespace {

namespace cp = platform::codepage;

std::string bytes_of(const std::u16string& units) {
  return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

const std::string kReplacementUnit("\xFD\xFF", 2);  // U+FFFD, little-endian

// The pairs of code page 936 that Windows maps onto the Private Use Area, walked in order:
// the user-defined areas, rows AA-AF then F8-FE with trail bytes A1-FE, then rows A1-A7 with
// trail bytes 40-7E and 80-A0, from U+E000 on; then every further pair that the system's CP936
// refuses (iconv) or reads as a Private Use Area character itself (Windows), from U+E766 on in
// the order of the pairs. Where the system's GB18030 reads one of those as a Private Use Area
// character, it is the same one.
std::map<std::pair<int, int>, char16_t> private_use_pairs() {
  std::map<std::pair<int, int>, char16_t> areas;
  char16_t next = 0xE000;
  const auto walk = [&](int first_lead, int last_lead, auto trail_ok) {
    for (int lead = first_lead; lead <= last_lead; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail_ok(trail)) areas[{lead, trail}] = next++;
      }
    }
  };
  const auto high = [](int t) { return t >= 0xA1; };
  walk(0xAA, 0xAF, high);
  walk(0xF8, 0xFE, high);
  walk(0xA1, 0xA7, [](int t) { return t <= 0xA0 && t != 0x7F; });
  EXPECT_EQ(next, 0xE766);

  // One UTF-16LE unit in the Private Use Area (U+E000..U+F8FF).
  const auto private_use = [](const std::optional<std::string>& units) {
    return units && units->size() == 2 && (*units)[1] >= '\xE0' && (*units)[1] <= '\xF8';
  };
  std::map<std::pair<int, int>, char16_t> refused;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      if (trail == 0x7F || areas.count({lead, trail})) continue;
      const std::optional<std::string> own = codepage_oracle::cp936_to_utf16({pair, 2});
      if (own && !private_use(own)) continue;
      const char16_t pua = next++;
      refused[{lead, trail}] = pua;
      const std::optional<std::string> other = codepage_oracle::gb18030_to_utf16({pair, 2});
      if (private_use(other)) {
        EXPECT_EQ(*other, bytes_of(std::u16string(1, pua))) << std::hex << lead << " " << trail;
      }
    }
  }
  EXPECT_EQ(refused.size(), 255u);
  EXPECT_EQ(next, 0xE865);
  areas.merge(refused);
  return areas;
}

constexpr char16_t kByteFF = 0xF8F5;  // what Windows reads the single byte FF as

// Every two-byte sequence through CP936 -> UTF-16 -> CP936, against the system's converter as
// the oracle under the stated replacement rules: a sequence the oracle refuses becomes one U+FFFD
// and conversion goes on with the next byte; a unit CP936 lacks becomes "?". The pairs iconv
// leaves out, and the single byte FF, map to and from the Private Use Area instead.
TEST(Codepage, AllTwoByteSequencesAgainstTheSystem) {
  const auto to_utf16 = codepage_oracle::cp936_to_utf16;
  const auto to_cp936 = codepage_oracle::utf16_to_cp936;
  auto single = [&](char b) {
    if (b == '\xFF') return bytes_of(std::u16string(1, kByteFF));
    return to_utf16(std::string_view(&b, 1)).value_or(kReplacementUnit);
  };
  const auto areas = private_use_pairs();
  std::map<char16_t, std::string> area_bytes{{kByteFF, "\xFF"}};
  for (const auto& [pair, unit] : areas) {
    area_bytes[unit] = {static_cast<char>(pair.first), static_cast<char>(pair.second)};
  }

  int round_trips = 0;
  int user_defined = 0;
  for (int b1 = 0; b1 < 256; ++b1) {
    for (int b2 = 0; b2 < 256; ++b2) {
      const char in[2] = {static_cast<char>(b1), static_cast<char>(b2)};
      const std::string_view pair(in, 2);
      const auto area = areas.find({b1, b2});
      std::string want;
      if (area != areas.end()) {
        want = bytes_of(std::u16string(1, area->second));
      } else if (auto whole = to_utf16(pair)) {
        want = *whole;
      } else {
        want = single(in[0]) + single(in[1]);
      }
      const std::u16string units = cp::cp936_to_utf16(pair);
      ASSERT_EQ(bytes_of(units), want) << std::hex << "bytes " << b1 << " " << b2;

      std::string back_want;
      if (area != areas.end()) ++user_defined;
      for (char16_t u : units) {
        const auto known = area_bytes.find(u);
        back_want +=
            known != area_bytes.end()
                ? known->second
                : to_cp936(std::string_view(reinterpret_cast<const char*>(&u), 2)).value_or("?");
      }
      const std::string back = cp::utf16_to_cp936(units);
      ASSERT_EQ(back, back_want) << std::hex << "bytes " << b1 << " " << b2;
      if (units.size() == 1 && units[0] != u'\uFFFD' && back == pair) ++round_trips;
    }
  }
  EXPECT_EQ(user_defined, 1894 + 255);
  // GBK's double-byte area: far more than 20,000 characters come back unchanged.
  EXPECT_GT(round_trips, 20000);
}

// Encoding never puts a look-alike in place of a character CP936 lacks: each UTF-16 unit other
// than a surrogate becomes "?" or bytes that read back as that very unit.
TEST(Codepage, EveryUnitEncodesExactlyOrAsReplacement) {
  int exact = 0;
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::u16string unit(1, static_cast<char16_t>(c));
    const std::string bytes = cp::utf16_to_cp936(unit);
    if (bytes == "?") continue;
    ASSERT_EQ(cp::cp936_to_utf16(bytes), unit) << std::hex << "U+" << static_cast<int>(c);
    ++exact;
  }
  EXPECT_GT(exact, 20000);
}

// The Private Use Area characters through the other conversions that touch CP936 too: inside a
// text, from UTF-8, and into UTF-8; one past the last area character stays unknown.
TEST(Codepage, UserDefinedAreasInText) {
  EXPECT_EQ(cp::cp936_to_utf16("a\xAA\xA1\xFE\xFE\xA1\x40\xA7\xA0z"),
            u"a\uE000\uE4C5\uE4C6\uE765z");
  EXPECT_EQ(cp::utf16_to_cp936(u"a\uE000\uE233\uE234\uE765z"),
            "a\xAA\xA1\xAF\xFE\xF8\xA1\xA7\xA0z");
  // The further pairs from U+E766 on, across trail byte 7F in row FE, and the byte FF.
  EXPECT_EQ(cp::cp936_to_utf16("\xA2\xAB\xA2\xE3\xFE\x7E\xFE\x80\xFE\xA0\xFF"),
            u"\uE766\uE76C\uE843\uE844\uE864\uF8F5");
  EXPECT_EQ(cp::utf16_to_cp936(u"\uE766\uE76C\uE843\uE844\uE864\uE865\uF8F5z"),
            "\xA2\xAB\xA2\xE3\xFE\x7E\xFE\x80\xFE\xA0?\xFFz");
  EXPECT_EQ(cp::utf8_to_cp936("\uE05E"), "\xAB\xA1");
  EXPECT_EQ(cp::cp936_to_utf8("\xAB\xA1"), "\uE05E");
}

TEST(Codepage, ReplacementRules) {
  struct Row {
    const char* name;
    std::string in;
    std::u16string want;
  } to_utf16_rows[] = {
      {"byte FF is a Private Use Area character", "\xFF\x41", u"\uF8F5A"},
      {"lead byte with a bad trail byte", "\x81 A", u"\uFFFD A"},
      {"incomplete lead byte at the end", "A\x81", u"A\uFFFD"},
      {"euro sign", "\x80", u"\u20AC"},
      {"valid pair", "\xD6\xD0", u"\u4E2D"},
  };
  for (const Row& r : to_utf16_rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(cp::cp936_to_utf16(r.in), r.want);
  }

  struct BackRow {
    const char* name;
    std::u16string in;
    std::string want;
  } to_cp936_rows[] = {
      {"emoji is one character CP936 lacks", u"a\U0001F600b", "a?b"},
      {"lone high surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"},
      {"lone low surrogate at the end", std::u16string(u"a") + char16_t(0xDC00), "a?"},
      {"Chinese", u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
      // iconv drops tag characters unseen; each is a character CP936 lacks like any other.
      {"tag characters", u"a\U000E0001\U000E0041\U000E007Fb", "a???b"},
      {"lone high surrogate before a tag character",
       std::u16string(u"a") + char16_t(0xD800) + u"\U000E0041b", "a??b"},
      {"no look-alike for a broken bar", u"\u00A6", "?"},
      {"no look-alike for a low quotation mark", u"\u201A\u201C\uFF02", "?\xA1\xB0\xA3\xA2"},
  };
  for (const BackRow& r : to_cp936_rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(cp::utf16_to_cp936(r.in), r.want);
  }
}

TEST(Codepage, Utf8LiteralToCp936) {
  EXPECT_EQ(cp::utf8_to_cp936("登陆成功"), "\xB5\xC7\xC2\xBD\xB3\xC9\xB9\xA6");
  EXPECT_EQ(cp::utf8_to_cp936("a￥b"), "a\xA3\xA4\x62");
  EXPECT_EQ(cp::utf8_to_cp936(""), "");
  EXPECT_EQ(cp::utf8_to_cp936("a\U000E0041b\U000E007F"), "a?b?");
  EXPECT_EQ(cp::utf8_to_cp936("\xF3\xA0\x81\U000E0041"), "????") << "cut short, then a tag";
}

// Descriptors are kept between conversions; each conversion still starts as a fresh one would,
// whatever the one before it left behind: an incomplete last character, a shift into another
// character set, or a byte-order mark that a decoder would otherwise remember.
TEST(Codepage, EachConversionStartsAfresh) {
  struct Row {
    const char* name;
    const char* from;
    std::string first;
    std::string second;
    std::string want;                      // the second, as UTF-8
    const char* not_on_windows = nullptr;  // why Windows has no such conversion
  } rows[] = {
      {"UTF-8 ending inside a character", "UTF-8", "a\xE4\xB8", "b", "b"},
      {"CP936 ending with a lead byte", "CP936", "a\x81", "b", "b"},
      {"UTF-16 after a big-endian byte-order mark", "UTF-16", std::string("\xFE\xFF\0a", 4),
       std::string("b\0", 2), "b", "no encoding that picks its byte order by a mark"},
      {"UTF-32 after a big-endian byte-order mark", "UTF-32", std::string("\0\0\xFE\xFF\0\0\0a", 8),
       std::string("b\0\0\0", 4), "b", "no UTF-32 code page"},
      {"ISO-2022-JP left in JIS X 0208", "ISO-2022-JP", "\x1B$B0!", "ab", "ab",
       "Wine has no code page 50220"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (test_system::kWindows && r.not_on_windows) {
      EXPECT_FALSE(cp::convert(r.second, r.from, "UTF-8")) << r.not_on_windows;
      continue;
    }
    ASSERT_TRUE(cp::convert(r.first, r.from, "UTF-8"));
    EXPECT_EQ(cp::convert(r.second, r.from, "UTF-8"), r.want);
  }
}

// Each thread keeps descriptors of its own and closes them when it ends (the sanitizer build
// reports any left open); threads converting at once get their own results.
TEST(Codepage, ThreadsConvertAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong, t] {
      // 中文 and the thread's digit, long enough for conversions on the threads to overlap.
      std::string text;
      std::u16string units;
      for (int i = 0; i < 200; ++i) {
        text += "\xD6\xD0\xCE\xC4" + std::to_string(t);
        units += u"\u4E2D\u6587" + std::u16string(1, static_cast<char16_t>(u'0' + t));
      }
      for (int i = 0; i < 500; ++i) {
        if (cp::cp936_to_utf16(text) != units || cp::utf16_to_cp936(units) != text) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
