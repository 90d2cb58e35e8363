// One owner of a C library's handle: copy deleted, move leaves the source empty, the handle
// closed with its owner. Header-only, below every library that holds such handles (and free of
// their headers: each names its own handle type and close function).
#pragma once

#include <utility>

namespace platform::handle {

// `Traits` names the handle type (Traits::Handle), its empty value (Traits::none()) and how to
// close one (Traits::close(h)); see ClosedBy for the common case of a pointer and a function.
template <typename Traits>
class Owned {
 public:
  using Handle = typename Traits::Handle;

  Owned() = default;
  explicit Owned(Handle handle) : handle_(handle) {}
  ~Owned() { reset(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, Traits::none())) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, Traits::none());
    }
    return *this;
  }

  Handle get() const { return handle_; }
  explicit operator bool() const { return !(handle_ == Traits::none()); }
  // Closes the handle held, if any, and holds `handle`.
  void reset(Handle handle = Traits::none()) {
    const Handle old = std::exchange(handle_, handle);
    if (!(old == Traits::none())) Traits::close(old);
  }
  // Gives the handle up without closing it.
  [[nodiscard]] Handle release() { return std::exchange(handle_, Traits::none()); }

 private:
  Handle handle_ = Traits::none();
};

// A `T*` handle, null when empty, closed by the function `Close`. Also a deleter, for a handle
// that several owners share (std::shared_ptr).
template <typename T, auto Close>
struct ClosedBy {
  using Handle = T*;
  static constexpr T* none() { return nullptr; }
  static void close(T* handle) { Close(handle); }
  void operator()(T* handle) const { Close(handle); }
};

template <typename T, auto Close>
using OwnedPtr = Owned<ClosedBy<T, Close>>;

}  // namespace platform::handle
