// What the two request stacks (platform/winhttp, platform/wininet) share on their way to the
// exchange engine: the objects behind their handles and the count of them, the checks of a
// header block, the request target, and the failures tests inject (request_core_testing.h).
// Internal to the stacks.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/exchange/stack_handle.h"

namespace platform::exchange {

// ---- handles ----

template <typename Object>
void Close<Object>::operator()(Object* object) const {
  delete object;
}

// Every session, connection and request object of a stack derives from Counted<Stack> (`Stack`
// a tag of the stack's own), so the stack's open handles are its objects alive.
template <typename Stack>
class Counted {
 public:
  static int alive() { return count_.load(); }

 protected:
  Counted() { ++count_; }
  Counted(const Counted&) : Counted() {}
  Counted& operator=(const Counted&) = default;
  ~Counted() { --count_; }

 private:
  static inline std::atomic<int> count_{0};
};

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

// ---- injected failures ----

namespace faults {
// True while a test has a failure pending; all that a call reads while none is.
extern std::atomic<bool> g_armed;
// Counts this call of `role` of `stack` down in every pending failure; true when one of them
// ends here. Spent failures are forgotten.
bool take(std::type_index stack, int role);
}  // namespace faults

// True when this call of `role` (an operation of the stack that the enum `Role` belongs to) is
// one a test asked to fail.
template <typename Role>
[[nodiscard]] bool injected(Role role) {
  return faults::g_armed.load(std::memory_order_relaxed) &&
         faults::take(typeid(Role), static_cast<int>(role));
}

}  // namespace platform::exchange
