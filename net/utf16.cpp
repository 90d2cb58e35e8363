#include "net/utf16.h"

#include <cstring>
#include <optional>
#include <string>

#include "platform/bytes/bytes.h"
#include "platform/codepage/codepage.h"

ByteSet to_utf16_bytes(const Text& text, bool drop_terminator) {
  if (text.empty()) return ByteSet();
  // ASCII text (URLs, header lines) widens byte by byte; anything else goes through CP936.
  std::optional<std::string> bytes = platform::bytes::utf16le_of_ascii(text.view());
  if (!bytes) {
    const std::u16string units = platform::codepage::cp936_to_utf16(text.view());
    bytes.emplace(units.size() * 2, '\0');
    std::memcpy(bytes->data(), units.data(), units.size() * 2);
  }
  if (!drop_terminator) bytes->append(2, '\0');
  return ByteSet(std::move(*bytes));
}

Text from_utf16_bytes(const ByteSet& bytes) {
  // ASCII units (the usual raw headers) narrow unit by unit; anything else goes through CP936.
  if (std::optional<std::string> ascii = platform::bytes::ascii_of_utf16le(bytes.view())) {
    return Text::result(std::move(*ascii));
  }
  std::u16string units(static_cast<std::size_t>(bytes_length(bytes) / 2), u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  // Only the units before the first zero unit can reach the text: every other unit converts to
  // non-zero bytes, and the zero unit to the zero byte that ends it.
  const std::size_t zero = units.find(u'\0');
  if (zero != std::u16string::npos) units.resize(zero);
  return Text::result(platform::codepage::utf16_to_cp936(units));
}
