/*
 * Splits a session's bypass string into patterns once, then tests each request's host against them
 * with a case-blind glob that backtracks only to the last '*' it met.
 */
#include "platform/wininet/bypass_list.h"

#include <algorithm>

#include "platform/bytes/bytes.h"

namespace platform::wininet {
namespace {

// '*' matches any run of characters; letter case is ignored. Greedy with one backtrack point,
// so linear in practice.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() &&
               bytes::ascii_lower(pattern[p]) == bytes::ascii_lower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a '*', the star takes one more text character and matching restarts
      // just past it, so "*.cn" against "a.b.cn" retries at each later character until ".cn" ends
      // the text.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::vector<std::string> parse_bypass_list(std::string_view list) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = std::min(list.find_first_of(";, \t", at), list.size());
    if (end > at) out.emplace_back(list.substr(at, end - at));
    // With no separator left, end is list.size(), so at passes the end and the loop stops;
    // adjacent separators give empty spans, which are skipped.
    at = end + 1;
  }
  return out;
}

bool bypassed(const std::vector<std::string>& entries, std::string_view host) {
  return std::any_of(entries.begin(), entries.end(), [&](const std::string& pattern) {
    if (pattern == "<local>") return host.find('.') == std::string_view::npos;
    return glob_match(pattern, host);
  });
}

}  // namespace platform::wininet
