/*
 * Splits a named-proxy list into scheme and host:port entries in their order, and picks the server
 * for a scheme, preferring an entry that names it over one that names none.
 */
#include "platform/stack/proxy_list.h"

#include <algorithm>

#include "platform/bytes/bytes.h"

namespace platform::stack {

std::vector<ProxyEntry> parse_proxy_list(std::string_view list) {
  std::vector<ProxyEntry> entries;
  for (std::size_t at = 0; at < list.size();) {
    // A separator that is not found gives npos, clamped to the end, so at then passes the end and
    // the loop stops.
    const std::size_t end = std::min(list.find_first_of("; \t", at), list.size());
    std::string_view entry = list.substr(at, end - at);
    at = end + 1;
    if (entry.empty()) continue;
    ProxyEntry parsed;
    if (const std::size_t equals = entry.find('='); equals != std::string_view::npos) {
      parsed.scheme = entry.substr(0, equals);
      for (char& c : parsed.scheme) c = bytes::ascii_lower(c);
      entry.remove_prefix(equals + 1);
    }
    if (const std::size_t slashes = entry.find("://"); slashes != std::string_view::npos) {
      entry.remove_prefix(slashes + 3);
    }
    if (entry.empty()) continue;
    const std::size_t colon = entry.rfind(':');
    // A colon counts as the port's only when no ']' follows it, so "[::1]" gets ":80" while
    // "[::1]:8080" keeps its port.
    const bool has_port =
        colon != std::string_view::npos && entry.find(']', colon) == std::string_view::npos;
    parsed.server = entry;
    if (!has_port) parsed.server.append(":80");
    entries.push_back(std::move(parsed));
  }
  return entries;
}

std::string proxy_for(const std::vector<ProxyEntry>& entries, std::string_view scheme) {
  for (const ProxyEntry& entry : entries) {
    if (entry.scheme == scheme) return entry.server;
  }
  for (const ProxyEntry& entry : entries) {
    if (entry.scheme.empty()) return entry.server;
  }
  return {};
}

}  // namespace platform::stack
