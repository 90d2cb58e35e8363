// Conversion between byte encodings and UTF-16: iconv on Linux (codepage_linux.cpp), the code
// page functions of Windows there (codepage_windows.cpp).
//
// Every conversion here is total: a malformed or incomplete input sequence becomes one
// replacement and the conversion goes on with the next byte; a character the target encoding
// cannot hold becomes one replacement too. The replacement is U+FFFD when the target is UTF-16
// and "?" when it is a byte encoding; nothing is replaced by a look-alike, and a tag character
// (U+E0000-U+E007F) that the target lacks is replaced too. CP936 is Windows code page 936: GBK
// with 0x80 as the euro sign, and the pairs GBK leaves unassigned (U+E000-U+E864) and the byte
// 0xFF (U+F8F5) read as the Private Use Area characters Windows gives them, both ways.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::codepage {

// CP936 bytes to UTF-16 code units, in the role of MultiByteToWideChar for code page 936.
[[nodiscard]] std::u16string cp936_to_utf16(std::string_view bytes);
// UTF-16 code units to CP936 bytes, in the role of WideCharToMultiByte for code page 936.
[[nodiscard]] std::string utf16_to_cp936(std::u16string_view units);
// True when CP936 holds every character of `units` as itself: the text converts to CP936 and
// back unchanged, so no replacement stands in for a character and no two texts meet in the same
// bytes. Example: "中文?" is held; "a😀" is not (it would arrive as "a?").
[[nodiscard]] bool cp936_holds(std::u16string_view units);
// UTF-8 to CP936; used for the program's own literals.
[[nodiscard]] std::string utf8_to_cp936(std::string_view utf8);
[[nodiscard]] std::string cp936_to_utf8(std::string_view bytes);

// Bytes in `from` to bytes in `to`, both encodings by the names iconv knows them by (those the
// charset labels give). Empty optional when the system has no conversion for one of the two: on
// Windows, a name without a Windows code page (ISO-8859-10, -14 and -16 among the labels' names).
[[nodiscard]] std::optional<std::string> convert(std::string_view bytes, const char* from,
                                                 const char* to);

}  // namespace platform::codepage
