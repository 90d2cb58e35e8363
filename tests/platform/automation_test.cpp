/*
 * Tests the automation layer: creating scripting objects by ProgID inside an apartment, writing
 * and reading their properties and calling their methods through the com_* helpers, counting
 * references, turning Variants into CP936 text, and resolving charset labels to iconv names. The
 * Automation fixture holds an ApartmentScope for the whole of each test, so com_create can succeed
 * there; plain TESTs either open their own scope or check what happens without one. The text and
 * bytes helpers build the Variants that every call takes. execute and stream_with issue their
 * calls in the order the objects need. Several expectations depend on test_system::kWindows,
 * because the real system classes or Wine behave differently there.
 */
#include "platform/automation/automation.h"
#include "platform/automation/automation_testing.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include "platform/automation/encoding_labels.h"
#include "platform/codepage/codepage.h"
#include "tests/test_system.h"

namespace {

using namespace platform::automation;
using platform::automation::testing::co_initialize_count;
using platform::automation::testing::reference_count;

// Builds a string Variant from CP936 bytes; every pattern, subject and charset below is passed
// this way.
Variant text(std::string_view cp936) {
  Variant v;
  variant_assign(v, cp936);
  return v;
}

// Builds a byte-array Variant whose size comes from the string_view, so zero bytes inside the data
// are kept rather than ending it.
Variant bytes(std::string_view b) {
  Variant v;
  variant_assign(v, std::span(reinterpret_cast<const unsigned char*>(b.data()), b.size()));
  return v;
}

// apartment_ is constructed before each test body runs and destroyed after it, so every object
// made with make is created inside an initialised apartment.
class Automation : public ::testing::Test {
 protected:
  ApartmentScope apartment_;

  // A failed creation is reported with its ProgID, but the empty object is still returned, so the
  // test goes on and later calls on it fail silently.
  ComObject make(std::string_view progid) {
    ComObject object;
    EXPECT_TRUE(com_create(object, progid)) << progid;
    return object;
  }

  // A RegExp that has searched `subject` for `pattern` (global), and its match collection.
  ComObject execute(std::string_view pattern, std::string_view subject) {
    ComObject re = make("VBScript.RegExp");
    com_set_property(re, "Global", Variant(true));
    com_set_property(re, "Pattern", text(pattern));
    // Execute returns the match collection, and the RegExp goes out of scope here; the collection
    // stays usable, as MatchCollectionOutlivesItsRegExp shows.
    return com_call<ComObject>(re, "Execute", {text(subject)});
  }

  // An open stream holding `body`, ready to be read as text in `charset`.
  ComObject stream_with(std::string_view body, std::string_view charset) {
    // Order matters: bytes can only be written while Type is binary (1), and Position must be back
    // at 0 before Type is set to text (2) and Charset is set, since StreamWritesAndPositions shows
    // both are refused elsewhere.
    ComObject stream = make("Adodb.Stream");
    com_set_property(stream, "Type", Variant(1));
    com_call<void>(stream, "Open");
    com_call<void>(stream, "Write", {bytes(body)});
    com_set_property(stream, "Position", Variant(0));
    com_set_property(stream, "Type", Variant(2));
    com_set_property(stream, "Charset", text(charset));
    return stream;
  }
};

TEST_F(Automation, CreateByProgId) {
  ComObject object;
  EXPECT_TRUE(com_create(object, "VBScript.RegExp"));
  EXPECT_TRUE(com_create(object, "ADODB.STREAM")) << "letter case of a ProgID is ignored";

  // An unknown class leaves the target as it was.
  ComObject held = make("VBScript.RegExp");
  // The raw dispatch pointer is kept to check that the failed creations below neither replace nor
  // release the object already held.
  Dispatch* before = held.dispatch();
  EXPECT_FALSE(com_create(held, "Scripting.FileSystemObject"));
  EXPECT_FALSE(com_create(held, ""));
  EXPECT_EQ(held.dispatch(), before);
}

// A plain TEST with no fixture, so no apartment is open and the count starts at zero.
TEST(AutomationApartment, CreateNeedsAnInitialisedThread) {
  ASSERT_EQ(co_initialize_count(), 0);
  ComObject object;
  EXPECT_FALSE(com_create(object, "VBScript.RegExp"));
  EXPECT_TRUE(object.empty());
  // An uninitialise with no matching initialise must not take the count below zero, as the next
  // check requires.
  co_uninitialize();  // unbalanced: ignored
  EXPECT_EQ(co_initialize_count(), 0);
  {
    ApartmentScope scope;
    EXPECT_TRUE(com_create(object, "VBScript.RegExp"));
  }
  // The scope's destructor balances its own initialisation and brings the count back to zero.
  EXPECT_EQ(co_initialize_count(), 0);
  // An object outlives the apartment it was made in.
  EXPECT_TRUE(com_set_property(object, "Pattern", text("a")));
}

// Every failure ends with the empty value of the wanted kind, or false for a write.
TEST_F(Automation, FailuresAreSilent) {
  const ComObject none;
  const ComObject re = make("VBScript.RegExp");
  const ComObject stream = make("Adodb.Stream");
  const ComObject matches = execute("(a)", "a");
  const Variant pattern = text("a");

  // failed returns true when the operation gave the empty result; works_on_windows is set only for
  // rows that the real Windows class accepts.
  struct Row {
    const char* name;
    std::function<bool()> failed;
    const char* works_on_windows = nullptr;  // why the real class of Windows takes it
  } rows[] = {
      {"empty object: write", [&] { return !com_set_property(none, "Pattern", pattern); }},
      {"empty object: text",
       [&] { return com_get_property<std::string>(none, "Pattern").empty(); }},
      {"empty object: number", [&] { return com_get_property<double>(none, "Count") == 0; }},
      {"empty object: object", [&] { return com_get_property<ComObject>(none, "Item").empty(); }},
      {"empty object: value",
       [&] { return com_get_property<Variant>(none, "Pattern").is_empty(); }},
      {"empty object: call", [&] { return com_call<std::string>(none, "Replace").empty(); }},
      {"unknown member: write", [&] { return !com_set_property(re, "Singleline", Variant(true)); }},
      {"unknown member: read", [&] { return com_get_property<Variant>(re, "Source").is_empty(); }},
      {"unknown method", [&] { return com_call<ComObject>(re, "Compile", {pattern}).empty(); }},
      {"method without its argument", [&] { return com_call<ComObject>(re, "Execute").empty(); }},
      {"method with one argument too many",
       [&] {
         return com_call<ComObject>(re, "Execute", {pattern, pattern}).empty();
       }},
      {"Replace with one argument",
       [&] { return com_call<std::string>(re, "Replace", {pattern}).empty(); }},
      {"property with an argument",
       [&] { return com_get_property<double>(matches, "Count", {Variant(0)}) == 0; }},
      {"Item without its index",
       [&] { return com_get_property<ComObject>(matches, "Item").empty(); }},
      {"Item past the end",
       [&] { return com_get_property<ComObject>(matches, "Item", {Variant(1.0)}).empty(); }},
      {"negative Item",
       [&] { return com_get_property<ComObject>(matches, "Item", {Variant(-1)}).empty(); }},
      {"Item with a string index",
       [&] { return com_get_property<ComObject>(matches, "Item", {text("0")}).empty(); },
       "the real class coerces the string \"0\" to the index 0"},
      {"wrong kind: a byte array as a flag",
       [&] { return !com_set_property(re, "Global", bytes("1")); }},
      {"wrong kind: an object as the pattern",
       [&] { return !com_set_property(re, "Pattern", Variant(re)); }},
      {"wrong kind: Write of a string",
       [&] { return com_call<Variant>(stream, "Write", {pattern}).is_empty(); }},
      {"object error: a read-only member written",
       [&] { return !com_set_property(matches, "Count", Variant(2)); }},
      {"object error: stream not open",
       [&] { return com_call<std::string>(stream, "ReadText").empty(); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // works is true only on Windows, and only for a row that has a reason, such as the string
    // index; there failed() must be false and the reason is printed on a mismatch, while every
    // other row must fail.
    const bool works = test_system::kWindows && r.works_on_windows;
    EXPECT_EQ(r.failed(), !works) << (works ? r.works_on_windows : "");
  }

  // A pattern the engine rejects: Execute, Test and Replace fail; the object stays usable.
  ComObject bad = make("VBScript.RegExp");
  // An unparsable pattern is accepted when it is set; the error only appears when Execute, Test or
  // Replace compiles it.
  ASSERT_TRUE(com_set_property(bad, "Pattern", text("(")));
  EXPECT_TRUE(com_call<ComObject>(bad, "Execute", {pattern}).empty());
  EXPECT_TRUE(com_call<Variant>(bad, "Test", {pattern}).is_empty());
  EXPECT_TRUE(com_call<Variant>(bad, "Replace", {pattern, pattern}).is_empty());
  ASSERT_TRUE(com_set_property(bad, "Pattern", text("a")));
  // "-1" is the text of true under variant_text's rules.
  EXPECT_EQ(com_call<std::string>(bad, "Test", {pattern}), "-1");
}

TEST_F(Automation, RegExpProperties) {
  ComObject re = make("VBScript.RegExp");
  EXPECT_EQ(com_get_property<std::string>(re, "IgnoreCase"), "0");
  EXPECT_EQ(com_get_property<std::string>(re, "global"), "0") << "member names ignore case";
  EXPECT_TRUE(com_set_property(re, "IgnoreCase", Variant(true)));
  // The number 1 is stored as a flag and reads back as true: -1 as a number and "-1" as text.
  EXPECT_TRUE(com_set_property(re, "Multiline", Variant(1)));  // a number coerces to a flag
  EXPECT_EQ(com_get_property<double>(re, "IgnoreCase"), -1);
  EXPECT_EQ(com_get_property<std::string>(re, "Multiline"), "-1");
  // Round-trips CP936 bytes, including parentheses, unchanged through Pattern.
  const std::string chinese = platform::codepage::utf8_to_cp936("中(文)");
  EXPECT_TRUE(com_set_property(re, "Pattern", text(chinese)));
  EXPECT_EQ(com_get_property<std::string>(re, "Pattern"), chinese);
}

// Compiled patterns are kept between objects by pattern and options: more patterns than are
// kept, in turn, each under both settings of the two options that change the compiled form.
TEST_F(Automation, RegExpObjectsKeepTheirOwnPatternAndOptions) {
  // The second round comes back to each of the 12 patterns after all the others have been used, so
  // a store that mixed up its keys would hand back a wrong compiled form.
  for (int round = 0; round < 2; ++round) {
    for (int n = 0; n < 12; ++n) {
      const std::string pattern = "^b" + std::to_string(n);
      const std::string subject = "a\nB" + std::to_string(n);
      for (const bool ignore_case : {false, true}) {
        for (const bool multiline : {false, true}) {
          ComObject re = make("VBScript.RegExp");
          com_set_property(re, "IgnoreCase", Variant(ignore_case));
          com_set_property(re, "Multiline", Variant(multiline));
          com_set_property(re, "Pattern", text(pattern));
          // For example, "^b3" against "a\nB3": B3 only follows a newline, so the test matches
          // only when Multiline lets ^ match after the newline and IgnoreCase lets b match B; the
          // other three settings give "0".
          EXPECT_EQ(com_call<std::string>(re, "Test", {text(subject)}),
                    ignore_case && multiline ? "-1" : "0")
              << pattern << " " << ignore_case << multiline;
        }
      }
    }
  }
  // A pattern changed on the object is compiled anew.
  ComObject re = make("VBScript.RegExp");
  com_set_property(re, "Pattern", text("x"));
  // If the form compiled for "x" were reused after the pattern changes, this Test and the next
  // would both give "0".
  EXPECT_EQ(com_call<std::string>(re, "Test", {text("y")}), "0");
  com_set_property(re, "Pattern", text("y"));
  EXPECT_EQ(com_call<std::string>(re, "Test", {text("y")}), "-1");
}

TEST_F(Automation, MatchObjects) {
  const std::string subject = platform::codepage::utf8_to_cp936("中文 ab1 cd");
  // In "中文 ab1 cd" the pattern matches "ab1" (groups ab and 1) and "cd" (second group unmatched).
  ComObject matches = execute("([a-z]+)(\\d)?", subject);
  ASSERT_FALSE(matches.empty());
  EXPECT_EQ(com_get_property<double>(matches, "Count"), 2);

  ComObject second = com_get_property<ComObject>(matches, "Item", {Variant(1.0)});
  EXPECT_EQ(com_get_property<std::string>(second, "Value"), "cd");
  // 中 is at 0, 文 at 1, the space at 2, "ab1" at 3 to 5 and the space at 6, so "cd" starts at 7
  // even though each Chinese character takes two bytes in CP936.
  EXPECT_EQ(com_get_property<double>(second, "FirstIndex"), 7) << "characters, not bytes";
  EXPECT_EQ(com_get_property<double>(second, "Length"), 2);
  ComObject groups = com_get_property<ComObject>(second, "SubMatches");
  // Count is the number of capturing groups in the pattern, including the one that took no part.
  EXPECT_EQ(com_get_property<double>(groups, "Count"), 2);
  EXPECT_EQ(com_get_property<std::string>(groups, "Item", {Variant(0)}), "cd");
  EXPECT_TRUE(com_get_property<Variant>(groups, "Item", {Variant(1)}).is_empty())
      << "a group that took no part is the empty value";
  // A fractional index rounds half to even, as the platform coerces numbers.
  ComObject first = com_get_property<ComObject>(matches, "Item", {Variant(0.5)});
  EXPECT_EQ(com_get_property<std::string>(first, "Value"), "ab1");
}

TEST_F(Automation, ReferenceCounting) {
  ComObject a = make("VBScript.RegExp");
  // Creation leaves exactly one reference, the one the handle holds.
  EXPECT_EQ(reference_count(a), 1);
  ComObject b;
  // com_copy shares the object rather than duplicating it: both handles hold the same dispatch and
  // the count rises.
  com_copy(b, a);
  EXPECT_EQ(a.dispatch(), b.dispatch());
  EXPECT_EQ(reference_count(a), 2);

  // A copy onto a handle holding another object releases that object.
  ComObject c = make("Adodb.Stream");
  // c_watch takes its own reference to the stream, so the stream's count can still be read after c
  // is pointed elsewhere.
  ComObject c_watch = c;
  EXPECT_EQ(reference_count(c_watch), 2);
  com_copy(c, a);
  // The stream drops from 2 to 1 because c released it; a's object rises to 3, held by a, b and c.
  EXPECT_EQ(reference_count(c_watch), 1);
  EXPECT_EQ(reference_count(a), 3);
  com_copy(c, c);  // onto itself: no change
  EXPECT_EQ(reference_count(a), 3);

  // Clearing a leaves the RegExp held by b and c, hence 2.
  com_clear(a);
  EXPECT_TRUE(com_is_empty(a));
  EXPECT_EQ(reference_count(b), 2);
  com_clear(c);
  EXPECT_EQ(reference_count(b), 1);
  // A cleared handle reports a count of 0.
  EXPECT_EQ(reference_count(a), 0);

  // A value holding the object is a reference too.
  Variant held(b);
  EXPECT_EQ(reference_count(b), 2);
  variant_clear(held);
  EXPECT_EQ(reference_count(b), 1);
}

TEST_F(Automation, MatchCollectionOutlivesItsRegExp) {
  ComObject re = make("VBScript.RegExp");
  com_set_property(re, "Pattern", text("b+"));
  ComObject matches = com_call<ComObject>(re, "Execute", {text("abbc")});
  ComObject match = com_get_property<ComObject>(matches, "Item", {Variant(0)});
  // Both the RegExp and the collection are released before the match is read, so the match must
  // keep its own value and index.
  com_clear(re);
  com_clear(matches);
  EXPECT_EQ(com_get_property<std::string>(match, "Value"), "bb");
  // "bb" starts after the single "a", at index 1.
  EXPECT_EQ(com_get_property<double>(match, "FirstIndex"), 1);
}

TEST(VariantText, Rules) {
  // A plain TEST needs its own apartment for the object row to be created.
  ApartmentScope apartment;
  ComObject object;
  ASSERT_TRUE(com_create(object, "VBScript.RegExp"));
  struct Row {
    const char* name;
    Variant value;
    std::string want;
  } rows[] = {
      {"empty", Variant(), ""},
      {"true", Variant(true), "-1"},
      {"false", Variant(false), "0"},
      {"integer", Variant(-42), "-42"},
      {"whole double", Variant(3.0), "3"},
      {"fraction", Variant(1.5), "1.5"},
      {"one tenth", Variant(0.1), "0.1"},
      {"negative zero", Variant(-0.0), "0"},
      {"large", Variant(1e20), "1E+20"},
      {"fifteen digits", Variant(123456789012345.0), "123456789012345"},
      {"Chinese string", text(platform::codepage::utf8_to_cp936("中文")),
       platform::codepage::utf8_to_cp936("中文")},
      {"character CP936 lacks", Variant(std::u16string(u"a\U0001F600b")), "a?b"},
      {"byte array", bytes("ab"), ""},
      {"object", Variant(object), ""},
  };
  // The rows show true as "-1", doubles without trailing zeros, 1e20 in exponent form, characters
  // CP936 lacks as "?", and byte arrays and objects as empty text.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(variant_text(r.value), r.want);
  }
}

TEST(VariantText, CopyAndClear) {
  Variant source = text("abc");
  Variant target(true);
  // The copy must hold its own string: clearing the source afterwards leaves the target's text
  // intact.
  variant_copy(target, source);
  variant_clear(source);
  EXPECT_EQ(variant_text(target), "abc");
  EXPECT_TRUE(source.is_empty());

  // The explicit length of 3 keeps the zero byte inside the view; bytes() then exposes all three
  // stored bytes.
  Variant zero_inside = bytes(std::string_view("a\0b", 3));
  ASSERT_NE(zero_inside.bytes(), nullptr);
  EXPECT_EQ(*zero_inside.bytes(), std::string("a\0b", 3));
}

// GCC 12 at -O3 reports that the memcpy std::string inlines for `"literal" + std::string` may
// overlap (-Wrestrict), with sizes past any string's: a false positive of that compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
TEST_F(Automation, StreamDecodesTheWholeBody) {
  const std::string body = std::string("\xEF\xBB\xBF", 3) + "a\xE4\xB8\xAD" + std::string(1, '\0') +
                           "\xE6\x96\x87";  // BOM, "a中", a zero byte, "文"
  // The zero byte in the middle checks that decoding carries on past it, and the expected text has
  // no BOM, so the BOM is dropped.
  ComObject stream = stream_with(body, "UTF-8");
  // Appended piece by piece: at -O3 GCC 12 reports a false -Wrestrict overlap in
  // `"a" + std::string`, which inserts the literal in front.
  std::string want = "a";
  // The expected text is built in CP936, because com_call<std::string> returns CP936 text.
  want += platform::codepage::utf8_to_cp936("中");
  want += '\0';
  want += platform::codepage::utf8_to_cp936("文");
  EXPECT_EQ(com_call<std::string>(stream, "ReadText"), want);
  // EOS reads "-1" (true) once ReadText has consumed the whole body.
  EXPECT_EQ(com_get_property<std::string>(stream, "EOS"), "-1");

  // Read as a value, the text is UTF-16.
  stream = stream_with("a\xE4\xB8\xAD", "utf8");
  // Read as a Variant, the result is a UTF-16 string; the label "utf8" resolves to the same
  // encoding as "UTF-8".
  EXPECT_EQ(*com_call<Variant>(stream, "ReadText", {Variant(-1)}).string(), u"a中");
}
#pragma GCC diagnostic pop

TEST_F(Automation, StreamCharsets) {
  struct Row {
    const char* name;
    std::string body;
    std::string charset;
    std::string want;  // CP936; empty when ReadText fails
  } rows[] = {
      {"latin1 0x93", "\x93q\x94", "latin1", "\xA1\xB0q\xA1\xB1"},
      {"label trimmed, case ignored", "\x93", " Windows-1252\t", "\xA1\xB0"},
      {"GB2312", "\xD6\xD0", "GB2312", "\xD6\xD0"},
      // Wine has no code page 54936 (GB18030): ReadText fails there.
      {"gb18030 four-byte form", "\x81\x30\x81\x30", "gb18030", test_system::kWindows ? "" : "?"},
      {"UTF-16 with its BOM",
       std::string("\xFF\xFE"
                   "a\0",
                   4),
       "utf-16", "a"},
      {"UTF-16BE", std::string("\0a\x4E\x2D", 4), "utf-16be", "a\xD6\xD0"},
      {"big5", "\xA4\xA4", "big5", "\xD6\xD0"},
      {"invalid UTF-8 byte",
       "a\xFF"
       "b",
       "utf-8", "a?b"},
      {"emoji", "\xF0\x9F\x98\x80", "utf-8", "?"},
      {"unknown label", "abc", "x-klingon", ""},
      {"replacement encoding", "abc", "iso-2022-kr", ""},
      {"x-user-defined", "abc", "x-user-defined", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row gets a fresh stream, so a charset that fails in one row cannot affect the next.
    ComObject stream = stream_with(r.body, r.charset);
    EXPECT_EQ(com_call<std::string>(stream, "ReadText"), r.want);
  }
}

TEST_F(Automation, StreamWritesAndPositions) {
  ComObject stream = make("Adodb.Stream");
  // A stream that has not been opened already reports Type 2, text.
  EXPECT_EQ(com_get_property<double>(stream, "Type"), 2);
  com_set_property(stream, "Type", Variant(1));
  // Mode can be set only before Open, as the next refusal shows.
  EXPECT_TRUE(com_set_property(stream, "Mode", Variant(3)));
  com_call<void>(stream, "Open");
  EXPECT_FALSE(com_set_property(stream, "Mode", Variant(1))) << "Mode is fixed while open";

  const Variant first = bytes("abcd");
  com_call<void>(stream, "Write", {first});
  com_call<void>(stream, "Write", {bytes("ef")});
  // The two writes append 4 and 2 bytes, giving 6.
  EXPECT_EQ(com_get_property<double>(stream, "Size"), 6);
  EXPECT_TRUE(com_set_property(stream, "Position", Variant(1)));
  com_call<void>(stream, "Write", {bytes("XY")});  // overwrites in place
  // Writing "XY" at position 1 leaves position 3 and the contents aXYdef.
  EXPECT_EQ(com_get_property<double>(stream, "Position"), 3);
  ASSERT_TRUE(com_set_property(stream, "Position", Variant(0)));
  // Writing "Q" at 0 makes the contents QXYdef, which is what ReadText returns later.
  com_call<void>(stream, "Write", {bytes("Q")});
  EXPECT_EQ(*first.bytes(), "abcd") << "a written byte array is not changed by later writes";

  // The stream holds 6 bytes, so position 7 lies past the end and is refused.
  EXPECT_FALSE(com_set_property(stream, "Position", Variant(7))) << "past the end";
  EXPECT_FALSE(com_set_property(stream, "Type", Variant(2))) << "only at position 0";
  EXPECT_FALSE(com_set_property(stream, "Charset", text("utf-8"))) << "only at position 0";
  EXPECT_TRUE(com_call<std::string>(stream, "ReadText").empty()) << "binary stream";
  ASSERT_TRUE(com_set_property(stream, "Position", Variant(0)));
  ASSERT_TRUE(com_set_property(stream, "Type", Variant(2)));
  ASSERT_TRUE(com_set_property(stream, "Charset", text("ascii")));
  // A text stream refuses byte writes; the call returns the empty value.
  EXPECT_TRUE(com_call<Variant>(stream, "Write", {bytes("z")}).is_empty()) << "text stream";
  // Read as ascii from position 0, the six bytes come back whole; the second read starts at the
  // end.
  EXPECT_EQ(com_call<std::string>(stream, "ReadText"), "QXYdef");
  EXPECT_EQ(com_call<std::string>(stream, "ReadText"), "") << "nothing left";

  com_call<void>(stream, "Close");
  EXPECT_EQ(com_get_property<double>(stream, "State"), 0);
  // After Close, State is 0 and Size reads as the empty value.
  EXPECT_TRUE(com_get_property<Variant>(stream, "Size").is_empty()) << "closed";
}

TEST(CharsetLabels, Resolution) {
  struct Row {
    const char* label;
    const char* want;  // iconv name, or null
  } rows[] = {
      {"gb2312", "CP936"},
      {"x-gbk", "CP936"},
      {"gbk", "CP936"},
      {"chinese", "CP936"},
      {"GB2312", "CP936"},
      {"gb18030", "GB18030"},
      {"iso-8859-1", "CP1252"},
      {"latin1", "CP1252"},
      {"ascii", "CP1252"},
      {"us-ascii", "CP1252"},
      {"windows-1252", "CP1252"},
      {"utf8", "UTF-8"},
      {"UTF-8", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {"utf-16", "UTF-16LE"},
      {"utf-16le", "UTF-16LE"},
      {"unicode", "UTF-16LE"},
      {"utf-16be", "UTF-16BE"},
      {"big5", "BIG5-HKSCS"},
      {"euc-jp", "EUC-JP"},
      {"shift_jis", "CP932"},
      {"euc-kr", "CP949"},
      {"koi8-r", "KOI8-R"},
      {"iso-8859-2", "ISO-8859-2"},
      {"iso-8859-9", "CP1254"},
      {"windows-1251", "CP1251"},
      {"macintosh", "MACINTOSH"},
      {"  utf-8\r\n", "UTF-8"},
      {"\futf-8 ", "UTF-8"},
      // Not labels: white space only at the ends and only ASCII white space; no partial match.
      {"utf 8", nullptr},
      {"\vutf-8", nullptr},
      {"utf-8x", nullptr},
      {"utf", nullptr},
      {"", nullptr},
      {"utf-7", nullptr},
      {"replacement", nullptr},
      {"iso-2022-kr", nullptr},
      {"hz-gb-2312", nullptr},
      {"x-user-defined", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    const char* got = iconv_name_for_label(r.label);
    EXPECT_EQ(got ? std::string(got) : "<none>", r.want ? std::string(r.want) : "<none>");
  }
}

// The encodings of the table that Windows (or Wine) cannot convert: no Windows code page for
// three ISO-8859 parts; Wine lacks code pages 54936 (GB18030) and 50220 (ISO-2022-JP).
bool converts_on_this_system(std::string_view name) {
  // Off Windows, every encoding in the table is expected to convert.
  if (!test_system::kWindows) return true;
  for (std::string_view lacking :
       {"ISO-8859-10", "ISO-8859-14", "ISO-8859-16", "GB18030", "ISO-2022-JP"}) {
    if (name == lacking) return false;
  }
  return true;
}

// Every label of the table is found, and every encoding it names converts (on Windows, those
// the system has).
TEST(CharsetLabels, WholeTable) {
  for (const CharsetLabel& row : charset_labels()) {
    SCOPED_TRACE(std::string(row.label));
    // The pointers are compared directly here, so the lookup must return the table's own name
    // pointer, or null where the row has none.
    EXPECT_EQ(iconv_name_for_label(row.label), row.iconv_name);
    if (row.iconv_name) {
      // Converting "a" from the named encoding to CP936 must succeed exactly when the system has
      // that encoding.
      EXPECT_EQ(platform::codepage::convert("a", row.iconv_name, "CP936").has_value(),
                converts_on_this_system(row.iconv_name));
    }
  }
  EXPECT_EQ(charset_labels().size(), 228u) << "the standard's label count";
}

}  // namespace
