// What the two request stacks (platform/winhttp, platform/wininet) share on both systems: the
// closing of their handles, the checks of a header block, the request target and the rules of a
// followed redirect. Their test seams are in seams.h. Internal to the stacks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes/bytes.h"
#include "platform/stack/handle.h"

namespace platform::stack {

// ---- handles ----

template <typename Object>
void Close<Object>::operator()(Object* object) const {
  delete object;
}

// ---- queries answered in two calls ----

// Answers a query the way the stacks' header queries do, in two calls: with no buffer, or one
// smaller than `bytes` and `terminator` zero bytes, `size` becomes that need and the answer is
// false; otherwise both are copied, `size` becomes the size of `bytes` alone and the answer is
// true. A need past the 32-bit range is false, `size` unchanged.
[[nodiscard]] bool copy_with_size(std::string_view bytes, std::size_t terminator, void* buffer,
                                  std::uint32_t& size);

// ---- header lines and the request target ----

// The lines of a header block: "Name: value" lines separated by CR LF, empty lines skipped, as
// views into `block`. Nothing for a block that cannot go on the wire as it is: a line without a
// name (no ':' or nothing before it), a name holding a blank, a control or DEL, or a lone CR or
// LF. CP936 trail bytes are never CR or LF, so a block splits safely as bytes.
[[nodiscard]] std::optional<std::vector<std::string_view>> header_lines(std::string_view block);

// True when `line` is a header line of that name, "Name: ..." (ASCII letter case ignored).
[[nodiscard]] bool header_named(std::string_view line, std::string_view name);

// True for a header value of nothing but blanks and tabs, or nothing at all.
[[nodiscard]] bool blank(std::string_view value);

// The request target for a path and query as given: a fragment ('#' on) is dropped, every byte
// that cannot stand on a request line (blank, control, DEL, 0x80 and above) is %-escaped while
// '%' itself and every other byte stay, and a '/' goes in front unless there is one.
// Example: "a b?x=\xC4\xE3#top" gives "/a%20b?x=%C4%E3".
[[nodiscard]] std::string request_target(std::string_view path);

// A path with its "." and ".." segments taken out, as a redirect's target is resolved; `path`
// starts with '/'. A path ending in a dot segment keeps its last '/'.
// Example: "/a/b/../c/." gives "/a/c/".
[[nodiscard]] std::string without_dot_segments(std::string_view path);

// The request target a redirect's Location leads to from `base_target` (the path and query the
// redirected request went to): `location` is the Location's path and query, after any scheme
// and authority, which `has_authority` tells were there (the path then stands as it is). An
// empty path keeps the base's path (and its query when the Location has none); a relative one
// is taken from the base's directory.
// Example: base "/dir/page?x=1", location "next?y=2" gives "/dir/next?y=2".
[[nodiscard]] std::string redirect_target(std::string_view base_target, std::string_view location,
                                          bool has_authority);

// ---- followed redirects ----

// True for the redirects the stacks follow (when a Location comes with them).
[[nodiscard]] constexpr bool is_followed_redirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// True when a followed redirect with `code` sends the request on as GET (a HEAD stays HEAD),
// without its body and the header lines that describe it (describes_content): 303 points at
// another resource to retrieve, and 301 and 302 turn POST into GET, as every user agent has done.
// Otherwise the method and its body go on unchanged.
[[nodiscard]] constexpr bool redirect_drops_body(long code, bool post) {
  return code == 303 || ((code == 301 || code == 302) && post);
}

// True when the header line `line` ("Name: value", of char or wchar_t) describes the request's
// content (RFC 9110, section 15.4), ASCII letter case ignored in the name.
template <typename Char>
[[nodiscard]] bool describes_content(std::basic_string_view<Char> line) {
  constexpr std::string_view kContentHeaders[] = {
      "Content-Encoding", "Content-Language", "Content-Location", "Content-Type",
      "Content-Length",   "Digest",           "Last-Modified"};
  const std::size_t colon = line.find(Char{':'});
  if (colon == std::basic_string_view<Char>::npos) return false;
  const std::basic_string_view<Char> name = line.substr(0, colon);
  return std::any_of(
      std::begin(kContentHeaders), std::end(kContentHeaders), [&](std::string_view wanted) {
        return name.size() == wanted.size() &&
               std::equal(name.begin(), name.end(), wanted.begin(), [](Char have, char want) {
                 return bytes::ascii_lower(have) == static_cast<Char>(bytes::ascii_lower(want));
               });
      });
}

}  // namespace platform::stack
