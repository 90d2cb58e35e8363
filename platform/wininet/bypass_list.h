// The bypass list of a WinINet session, on both systems: the hosts that always go direct.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::wininet {

// The entries of `list`, separated by ';', ',' or blanks; empty ones left out.
[[nodiscard]] std::vector<std::string> parse_bypass_list(std::string_view list);

// True when an entry matches `host`: "*" matches any run of characters, letter case is
// ignored, "<local>" matches every host without a '.'.
[[nodiscard]] bool bypassed(const std::vector<std::string>& entries, std::string_view host);

}  // namespace platform::wininet
