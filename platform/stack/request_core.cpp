/*
 * Checks header blocks line by line, builds %-escaped request targets and resolves a redirect's
 * Location against the target it came from, all on byte strings.
 */
#include "platform/stack/request_core.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/bytes/bytes.h"

namespace platform::stack {

bool copy_with_size(std::string_view bytes, std::size_t terminator, void* buffer,
                    std::uint32_t& size) {
  const std::size_t needed = bytes.size() + terminator;
  if (needed > std::numeric_limits<std::uint32_t>::max()) return false;
  if (!buffer || size < needed) {
    size = static_cast<std::uint32_t>(needed);
    return false;
  }
  auto* out = static_cast<char*>(buffer);
  std::copy(bytes.begin(), bytes.end(), out);
  std::fill_n(out + bytes.size(), terminator, '\0');
  // The terminator is written but not counted: 5 bytes with terminator 1 need 6, and size then
  // reads 5.
  size = static_cast<std::uint32_t>(bytes.size());
  return true;
}

std::optional<std::vector<std::string_view>> header_lines(std::string_view block) {
  std::vector<std::string_view> lines;
  lines.reserve(16);
  // A line ends at CR LF, and a CR or LF anywhere else spoils the block: each line is the run
  // up to the next CR, which must be followed by LF, and must hold no LF of its own.
  const char* const begin = block.data();
  const std::size_t size = block.size();
  for (std::size_t at = 0; at < size;) {
    const void* cr = std::memchr(begin + at, '\r', size - at);
    const std::size_t end =
        cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - begin) : size;
    // A CR as the block's last byte, or one not followed by LF, is a lone CR; with no CR left, the
    // last line runs to the end of the block.
    if (cr && (end + 1 == size || begin[end + 1] != '\n')) return std::nullopt;
    if (std::memchr(begin + at, '\n', end - at)) return std::nullopt;
    const std::string_view line = block.substr(at, end - at);
    // Skips the CR LF; after a last line without one, at passes size and the loop stops.
    at = end + 2;
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    for (const unsigned char c : line.substr(0, colon)) {
      // Only the name is checked here; the value may hold any byte but CR and LF.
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

std::string without_dot_segments(std::string_view path) {
  std::vector<std::string_view> kept;
  // Starts past the leading '/'; "/" alone gives one empty segment and so "/" again.
  for (std::size_t start = 1;;) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    const bool last = end == path.size();
    if (segment == "..") {
      // A ".." at the root drops nothing: "/../a" gives "/a".
      if (!kept.empty()) kept.pop_back();
    } else if (segment != ".") {
      kept.push_back(segment);
    }
    // A path ending in a dot segment names a directory: it keeps its last '/'.
    if (last && (segment == "." || segment == "..")) kept.emplace_back();
    if (last) break;
    start = end + 1;
  }
  std::string out;
  for (const std::string_view segment : kept) out.append("/").append(segment);
  return out.empty() ? "/" : out;
}

std::string redirect_target(std::string_view base_target, std::string_view location,
                            bool has_authority) {
  // Location "x?y" splits into path "x" and query "?y"; without a '?', the query is empty.
  const std::size_t question = std::min(location.find('?'), location.size());
  std::string path(location.substr(0, question));
  std::string query(location.substr(question));  // with its '?'
  const std::string_view base_path = base_target.substr(0, base_target.find('?'));
  if (has_authority || (!path.empty() && path.front() == '/')) {
    path = without_dot_segments(path.empty() ? "/" : path);
  } else if (path.empty()) {
    path = base_path;
    if (query.empty()) query = base_target.substr(base_path.size());
  } else {
    // Cut after the base's last '/': base "/dir/page" and path "../up" give "/dir/../up", then
    // "/up".
    path = without_dot_segments(std::string(base_path.substr(0, base_path.rfind('/') + 1)) + path);
  }
  // The joined path and query go through request_target, which drops any fragment, escapes the
  // bytes a request line cannot hold and puts a '/' in front when missing.
  return request_target(path + query);
}

}  // namespace platform::stack
