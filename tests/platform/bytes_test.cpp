// The byte-level text rules every layer shares: ASCII letter case against the C library's in
// the "C" locale for every byte, case-blind comparison, the converter's double-byte pairs
// against the conversion itself for every two bytes, %XX escaping, and ASCII to and from UTF-16LE
// against a unit-by-unit reading at every length and position around the blocks done at once,
// and UTF-16LE bytes read as code units.
#include "platform/bytes/bytes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "platform/codepage/codepage.h"

namespace {

namespace pb = platform::bytes;

TEST(Bytes, AsciiCaseOfEveryByte) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto byte = static_cast<unsigned char>(b);
    EXPECT_EQ(pb::ascii_lower(byte), std::tolower(b));
    EXPECT_EQ(pb::ascii_upper(byte), std::toupper(b));
    EXPECT_EQ(static_cast<unsigned char>(pb::ascii_lower(static_cast<char>(b))), std::tolower(b));
    EXPECT_EQ(pb::ascii_lower(static_cast<char16_t>(b)), std::tolower(b));
    EXPECT_EQ(pb::is_lead(byte), b >= 0x80);
  }
  EXPECT_EQ(pb::ascii_lower(u'\u0130'), u'\u0130');  // no letter beyond ASCII folds
}

// Every two bytes that convert without a replacement character: one character exactly when the
// rule calls them a pair (a pair the code page leaves unassigned shows a replacement, after which
// the converter may read the trail byte afresh, so those say nothing here).
TEST(Bytes, ConverterPairsOfEveryTwoBytes) {
  int pairs = 0;
  for (int lead = 0; lead < 256; ++lead) {
    for (int trail = 0; trail < 256; ++trail) {
      const char bytes[] = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string units = platform::codepage::cp936_to_utf16({bytes, 2});
      if (units.find(u'\uFFFD') != std::u16string::npos) continue;
      const bool pair = pb::is_converter_pair(static_cast<unsigned char>(lead),
                                              static_cast<unsigned char>(trail));
      ASSERT_EQ(units.size() == 1, pair) << std::hex << lead << " " << trail;
      pairs += pair;
    }
  }
  EXPECT_GT(pairs, 20000);  // the assigned double-byte characters, GBK's some 21,000
  EXPECT_FALSE(pb::is_converter_pair(0x80, 0x41)) << "the euro sign stands alone";
  EXPECT_TRUE(pb::is_converter_pair(0x81, 0x5C)) << "a backslash as the trail byte";
}

TEST(Bytes, CaseBlindComparison) {
  struct Row {
    const char* a;
    const char* b;
    bool equal;
    bool a_starts_with_b;
  };
  const Row rows[] = {
      {"Content-Length", "content-length", true, true},
      {"Content-Length", "content-", false, true},
      {"content", "Content-Length", false, false},
      {"", "", true, true},
      {"x", "", false, true},
      {"[", "{", false, false},  // 5B and 7B sit 0x20 apart but are no letters
      {"\xC4\xE3", "\xC4\xE3", true, true},
      {"\xC4\xE3", "\xE4\xE3", false, false},  // bytes of 0x80 and above stay as they are
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " | " + row.b);
    EXPECT_EQ(pb::equal_case_blind(row.a, row.b), row.equal);
    EXPECT_EQ(pb::starts_with_case_blind(row.a, row.b), row.a_starts_with_b);
  }
}

TEST(Bytes, PercentEscaping) {
  const auto space = [](unsigned char b) { return b == ' '; };
  EXPECT_EQ(pb::percent_escaped("a b", space), "a%20b");
  EXPECT_EQ(pb::percent_escaped("", space), "");
  std::string every;
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
  const std::string all = pb::percent_escaped(every, [](unsigned char) { return true; });
  ASSERT_EQ(all.size(), 3u * 256);
  EXPECT_EQ(all.substr(0, 9), "%00%01%02");
  EXPECT_EQ(all.substr(3 * 0x5C, 3), "%5C");
  EXPECT_EQ(all.substr(3 * 0xAB, 3), "%AB");
  EXPECT_EQ(all.substr(3 * 255), "%FF");
}

// ASCII text widened to UTF-16LE, and UTF-16LE units narrowed to ASCII up to a zero unit, each
// against its unit-by-unit reading: every length up to 40 (the blocks done at once are 8 and 16
// long), with one odd unit at every position.
TEST(Bytes, AsciiToAndFromUtf16le) {
  const auto widened = [](const std::string& bytes) -> std::optional<std::string> {
    std::string units;
    for (const char c : bytes) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      units += c;
      units += '\0';
    }
    return units;
  };
  const auto narrowed = [](const std::string& units) -> std::optional<std::string> {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
      const auto low = static_cast<unsigned char>(units[i]);
      if (units[i + 1] != 0 || low >= 0x80) return std::nullopt;
      if (low == 0) break;
      bytes += static_cast<char>(low);
    }
    return bytes;
  };
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string ascii;
    for (std::size_t i = 0; i < length; ++i) ascii += static_cast<char>('!' + i % 90);
    SCOPED_TRACE(length);
    EXPECT_EQ(pb::utf16le_of_ascii(ascii), widened(ascii));
    EXPECT_EQ(pb::ascii_of_utf16le(*widened(ascii)), ascii);
    EXPECT_EQ(pb::ascii_of_utf16le(*widened(ascii) + "x"), ascii);  // an odd last byte
    for (std::size_t at = 0; at < length; ++at) {
      SCOPED_TRACE(at);
      for (const char odd : {'\x80', '\xFF'}) {
        std::string bytes = ascii;
        bytes[at] = odd;
        EXPECT_EQ(pb::utf16le_of_ascii(bytes), widened(bytes));
      }
      // A unit past ASCII in its low byte, in its high byte, and a zero unit.
      for (const auto& [low, high] : {std::pair{'\xE9', '\0'}, {'a', '\x01'}, {'\0', '\0'}}) {
        std::string units = *widened(ascii);
        units[2 * at] = low;
        units[2 * at + 1] = high;
        EXPECT_EQ(pb::ascii_of_utf16le(units), narrowed(units));
      }
    }
  }
}

// UTF-16LE bytes read as code units: up to the first zero unit, at most as many as asked for, an
// odd last byte ignored, units past ASCII kept whole.
TEST(Bytes, Utf16leUnits) {
  using std::string_literals::operator""s;
  const std::string units = "a\0\xE9\0\x2D\x4E\0\0z\0"s;  // a é 中, a zero unit, z
  EXPECT_EQ(pb::utf16le_units<char16_t>(units), u"a\u00E9\u4E2D");
  EXPECT_EQ(pb::utf16le_units<char16_t>(units, 2), u"a\u00E9");
  EXPECT_EQ(pb::utf16le_units<char16_t>("a\0b"s), u"a");
  EXPECT_EQ(pb::utf16le_units<char16_t>(""), u"");
  EXPECT_EQ(pb::utf16le_units<wchar_t>("a\0\x2D\x4E"s), std::wstring({L'a', wchar_t{0x4E2D}}));
}

}  // namespace
