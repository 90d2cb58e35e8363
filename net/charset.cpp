#include "net/charset.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/regex_object.h"
#include "platform/automation/automation.h"
#include "platform/bytes/bytes.h"
#include "platform/events/events.h"

namespace automation = platform::automation;
using automation::ComObject;
using automation::Variant;

namespace {

constexpr const char* kMetaCharsetPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";
constexpr int kSearchedBytes = 1024;

constexpr std::int32_t kTypeBinary = 1;     // adTypeBinary
constexpr std::int32_t kTypeText = 2;       // adTypeText
constexpr std::int32_t kModeReadWrite = 3;  // adModeReadWrite

// The whole body decoded from `charset` through an "Adodb.Stream" object, as CP936 text; an
// empty optional when no stream could be made or it could not decode.
std::optional<Text> decode_through_stream(const ByteSet& body_bytes, const Text& charset) {
  ComObject stream;
  if (!automation::com_create(stream, "Adodb.Stream")) return std::nullopt;
  Variant body;
  automation::variant_assign(
      body, std::span(body_bytes.data(), static_cast<std::size_t>(body_bytes.length())));
  automation::com_set_property(stream, "Type", Variant(kTypeBinary));
  automation::com_set_property(stream, "Mode", Variant(kModeReadWrite));
  automation::com_call<void>(stream, "Open");
  automation::com_call<void>(stream, "Write", {body});
  automation::com_set_property(stream, "Position", Variant(std::int32_t{0}));
  automation::com_set_property(stream, "Type", Variant(kTypeText));
  Variant charset_value;
  automation::variant_assign(charset_value, charset.view());
  automation::com_set_property(stream, "Charset", charset_value);
  std::string text = automation::com_call<std::string>(stream, "ReadText");
  automation::com_call<void>(stream, "Close");
  automation::com_clear(stream);
  automation::variant_clear(body);
  // A stream that cannot decode the charset reads nothing, while a non-empty body always
  // decodes to something: an empty reading of a non-empty body is a failure, and the body is
  // kept as it came rather than lost.
  if (text.empty() && !body_bytes.empty()) return std::nullopt;
  return Text::result(std::move(text));
}

// The position of the first `key` (ASCII, letter case aside) in `text` from `from` on, or npos.
std::size_t find_case_blind(std::string_view text, std::string_view key, std::size_t from) {
  for (std::size_t at = from; at + key.size() <= text.size(); ++at) {
    if (platform::bytes::equal_case_blind(text.substr(at, key.size()), key)) return at;
  }
  return std::string_view::npos;
}

// False when the pattern cannot match `searched`: it needs "<meta" and, after it, "charset="
// (letter case aside). Both are ASCII, and an ASCII character of the text is the same byte in
// its bytes, so a search of the bytes finds every place the pattern could start. Most bodies
// declare nothing, and they are spared the regular-expression object.
bool may_declare_charset(std::string_view searched) {
  const std::size_t meta = find_case_blind(searched, "<meta", 0);
  return meta != std::string_view::npos &&
         find_case_blind(searched, "charset=", meta + 5) != std::string_view::npos;
}

// The body decoded from its declared charset; nothing when it stays as it is.
std::optional<Text> declared_charset_conversion(const Text& body_text, const ByteSet& body_bytes) {
  std::optional<Text> converted;
  if (may_declare_charset(body_text.view().substr(0, kSearchedBytes))) {
    automation::ApartmentScope apartment;
    RegexObject regex;
    if (!regex.create(kMetaCharsetPattern, text_left(body_text, kSearchedBytes))) {
      return std::nullopt;
    }
    const Text charset = regex.submatch_text(1, 1);
    if (!charset.empty() && compare_text(charset, "gbk") != 0 &&
        compare_text(charset, "gb2312") != 0) {
      converted = decode_through_stream(body_bytes, charset);
    }
  }
  platform::process_events();
  return converted;
}

}  // namespace

Text convert_declared_charset(const Text& body_text, const ByteSet& body_bytes) {
  std::optional<Text> converted = declared_charset_conversion(body_text, body_bytes);
  return converted ? std::move(*converted) : body_text;
}

Text convert_declared_charset(Text&& body_text, const ByteSet& body_bytes) {
  std::optional<Text> converted = declared_charset_conversion(body_text, body_bytes);
  return converted ? std::move(*converted) : std::move(body_text);
}
