#include "platform/exchange/request_core.h"

#include <algorithm>

#include "platform/bytes/bytes.h"

namespace platform::exchange {

std::optional<std::vector<std::string_view>> header_lines(std::string_view block) {
  std::vector<std::string_view> lines;
  lines.reserve(16);
  for (std::size_t at = 0; at < block.size();) {
    const std::size_t end = std::min(block.find("\r\n", at), block.size());
    const std::string_view line = block.substr(at, end - at);
    at = end + 2;
    if (line.empty()) continue;
    if (line.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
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
  path = path.substr(0, path.find('#'));
  std::string target =
      bytes::percent_escaped(path, [](unsigned char byte) { return byte <= 0x20 || byte >= 0x7F; });
  if (target.empty() || target.front() != '/') target.insert(0, 1, '/');
  return target;
}

}  // namespace platform::exchange
