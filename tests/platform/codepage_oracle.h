// The system's own CP936 converter used directly, without the replacement rules of codepage.h:
// the whole input converted, or nothing when the converter refuses any of it (a malformed
// sequence, a unit CP936 lacks). codepage_oracle_linux.cpp: iconv; codepage_oracle_windows.cpp:
// MultiByteToWideChar and WideCharToMultiByte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace codepage_oracle {

// CP936 bytes to UTF-16LE bytes.
std::optional<std::string> cp936_to_utf16(std::string_view bytes);
// UTF-16LE bytes to CP936 bytes.
std::optional<std::string> utf16_to_cp936(std::string_view utf16le);
// GB18030 bytes to UTF-16LE bytes; nothing where the system has no GB18030 (Wine).
std::optional<std::string> gb18030_to_utf16(std::string_view bytes);

}  // namespace codepage_oracle
