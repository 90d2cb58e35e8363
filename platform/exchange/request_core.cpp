/*
 * Checks and splits the header blocks that the request stacks pass on, matches header names, and
 * builds the request target. Each function works on the bytes it is given and keeps no state
 * between calls.
 */
#include "platform/exchange/request_core.h"

#include <algorithm>

#include "platform/bytes/bytes.h"

namespace platform::exchange {

std::optional<std::vector<std::string_view>> header_lines(std::string_view block) {
  std::vector<std::string_view> lines;
  lines.reserve(16);
  // One pass over the bytes: a line ends at CR LF, and a CR or LF anywhere else spoils the
  // block.
  const std::size_t size = block.size();
  for (std::size_t at = 0; at < size;) {
    std::size_t end = at;
    for (; end < size; ++end) {
      const char c = block[end];
      if (c == '\r' && end + 1 < size && block[end + 1] == '\n') break;
      if (c == '\r' || c == '\n') return std::nullopt;
    }
    const std::string_view line = block.substr(at, end - at);
    // The +2 skips the CR LF. A last line without CR LF leaves end == size: for "A: b", at becomes
    // 6, past the size of 4, and the loop ends.
    at = end + 2;
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    for (const unsigned char c : line.substr(0, colon)) {
      if (c <= 0x20 || c == 0x7F) return std::nullopt;
    }
    lines.push_back(line);
  }
  return lines;
}

bool header_named(std::string_view line, std::string_view name) {
  const std::size_t colon = line.find(':');
  return colon != std::string_view::npos && bytes::equal_case_blind(line.substr(0, colon), name);
}

bool blank(std::string_view value) {
  return value.find_first_not_of(" \t") == std::string_view::npos;
}

std::string request_target(std::string_view path) {
  // With no '#', find gives npos, and substr keeps the whole path.
  path = path.substr(0, path.find('#'));
  std::string target =
      bytes::percent_escaped(path, [](unsigned char byte) { return byte <= 0x20 || byte >= 0x7F; });
  // An empty path becomes "/", and "a" becomes "/a".
  if (target.empty() || target.front() != '/') target.insert(0, 1, '/');
  return target;
}

}  // namespace platform::exchange
