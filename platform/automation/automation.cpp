/*
 * Implements the public automation operations on top of Dispatch objects. com_create looks the
 * ProgID up in a fixed table of factories. Every property read and method call goes through one
 * template, member, which asks the object for a Variant (or for text via get_text) and coerces it
 * to the wanted kind. The coercions that the classes share also live here, as does variant_text,
 * which renders a value as CP936 text. Objects can be created only while the calling thread's
 * apartment count is above zero.
 */
#include "platform/automation/automation.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "platform/automation/apartment.h"
#include "platform/automation/dispatch.h"
#include "platform/codepage/codepage.h"

namespace platform::automation {

using internal::apartment_count;

namespace {

// One creatable class: its ProgID, matched by com_create with ASCII letter case ignored, and the
// factory that makes a fresh object.
struct ClassEntry {
  std::string_view progid;
  std::shared_ptr<Dispatch> (*make)();
};

const ClassEntry kClasses[] = {
    {"VBScript.RegExp", make_regexp},
    {"Adodb.Stream", make_stream},
};

// %.15G drops trailing zeros and uses an exponent only when the decimal exponent is below -4 or at
// least 15: 0.5 gives "0.5", 0.0001 gives "0.0001", and 1e15 gives "1E+15".
std::string format_double(double d) {
  if (d == 0) return "0";  // also for -0
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.15G", d);
  return buffer;
}

// Widens each byte to one code unit. It is used only on the ASCII text that variant_text makes for
// empty, bool and number values.
std::u16string ascii_to_utf16(std::string_view s) {
  return std::u16string(s.begin(), s.end());
}

// The initializer_list's array lives for the full expression of the call, so the span stays valid
// while the object handles the request.
ArgSpan span_of(Args args) {
  return ArgSpan(args.begin(), args.size());
}

// Member `name` of `object` as the kind `Want`, or the empty value of that kind. Reading a
// property and calling a method are one request to the object (Dispatch::get).
template <typename Want>
Want member(const ComObject& object, std::string_view name, Args args) {
  if (object.empty()) return Want();
  if constexpr (std::is_same_v<Want, std::string>) {
    return object.dispatch()->get_text(name, span_of(args)).value_or(std::string());
  } else {
    const std::optional<Variant> v = object.dispatch()->get(name, span_of(args));
    if constexpr (std::is_same_v<Want, double>) {
      return v ? to_number(*v).value_or(0) : 0;
    } else if constexpr (std::is_same_v<Want, ComObject>) {
      // A result that is not an object, such as a number, gives an empty handle rather than a
      // failure.
      return v && v->object() ? *v->object() : ComObject();
    } else if constexpr (std::is_same_v<Want, Variant>) {
      return v.value_or(Variant());
    } else {
      // Reached for void (com_call<void>): the request is made and its result dropped. Any other
      // kind fails to compile.
      static_assert(std::is_void_v<Want>, "no such kind of result");
    }
  }
}

}  // namespace

// ---- Dispatch defaults and shared helpers ----

std::optional<std::string> Dispatch::get_text(std::string_view name, ArgSpan args) {
  std::optional<Variant> v = get(name, args);
  if (!v) return std::nullopt;
  return variant_text(*v);
}

// Strings, byte arrays and objects give nullopt. 0.5 is true because only zero is false.
std::optional<bool> to_bool(const Variant& v) {
  switch (v.kind()) {
    case Variant::Kind::kEmpty:
      return false;
    case Variant::Kind::kBool:
      return *v.boolean();
    case Variant::Kind::kInteger:
      return *v.integer() != 0;
    case Variant::Kind::kDouble:
      return *v.real() != 0;
    default:
      return std::nullopt;
  }
}

std::optional<double> to_number(const Variant& v) {
  switch (v.kind()) {
    case Variant::Kind::kEmpty:
      return 0.0;
    case Variant::Kind::kBool:
      // Booleans follow the automation convention of true as -1, so to_int(true) is -1 as well.
      return *v.boolean() ? -1.0 : 0.0;
    case Variant::Kind::kInteger:
      return static_cast<double>(*v.integer());
    case Variant::Kind::kDouble:
      return *v.real();
    default:
      return std::nullopt;
  }
}

std::optional<std::int32_t> to_int(const Variant& v) {
  std::optional<double> d = to_number(v);
  if (!d || !std::isfinite(*d)) return std::nullopt;
  const double r = std::nearbyint(*d);  // the default rounding mode: half to even
  // The range is checked after rounding: 2147483647.4 rounds to 2147483647 and passes, while
  // 2147483647.5 rounds to 2147483648 and gives nullopt. Likewise 2.5 gives 2 and 3.5 gives 4.
  if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(r);
}

std::optional<std::u16string> to_string16(const Variant& v) {
  switch (v.kind()) {
    case Variant::Kind::kString:
      return *v.string();
    case Variant::Kind::kEmpty:
    case Variant::Kind::kBool:
    case Variant::Kind::kInteger:
    case Variant::Kind::kDouble:
      // The value goes through variant_text, so true becomes "-1" and empty becomes "". That text
      // is ASCII, so the widening is exact.
      return ascii_to_utf16(variant_text(v));
    default:
      return std::nullopt;
  }
}

// ---- Variant ----

Variant Variant::byte_array(std::string bytes) {
  Variant v;
  // The bytes sit behind a shared pointer to const, so copies of the Variant share them rather
  // than copy them.
  v.value_ = Bytes{std::make_shared<const std::string>(std::move(bytes))};
  return v;
}

std::shared_ptr<const std::string> Variant::bytes() const {
  const Bytes* b = std::get_if<Bytes>(&value_);
  return b ? b->data : nullptr;
}

// ---- operations ----

bool com_create(ComObject& target, std::string_view progid) {
  // A count of zero means this thread has no co_initialize that is still in force. In that case
  // target is left as it was.
  if (apartment_count <= 0) return false;
  for (const ClassEntry& entry : kClasses) {
    if (!same_name(entry.progid, progid)) continue;
    std::shared_ptr<Dispatch> object = entry.make();
    // A failed factory also leaves target unchanged. Target is replaced only on success, which
    // releases its old object.
    if (!object) return false;
    target = ComObject(std::move(object));
    return true;
  }
  return false;
}

bool com_set_property(const ComObject& object, std::string_view name, const Variant& value) {
  // An empty handle counts as a failed write and never reaches a null object.
  return !object.empty() && object.dispatch()->put(name, value);
}

template <typename Want>
Want com_get_property(const ComObject& object, std::string_view name, Args args) {
  return member<Want>(object, name, args);
}
// Only these four kinds are instantiated. Any other Want compiles against the header's declaration
// but fails to link.
template std::string com_get_property(const ComObject&, std::string_view, Args);
template double com_get_property(const ComObject&, std::string_view, Args);
template ComObject com_get_property(const ComObject&, std::string_view, Args);
template Variant com_get_property(const ComObject&, std::string_view, Args);

template <typename Want>
Want com_call(const ComObject& object, std::string_view method, Args args) {
  return member<Want>(object, method, args);
}
// com_call offers void where com_get_property offers double.
template void com_call(const ComObject&, std::string_view, Args);
template std::string com_call(const ComObject&, std::string_view, Args);
template ComObject com_call(const ComObject&, std::string_view, Args);
template Variant com_call(const ComObject&, std::string_view, Args);

void com_clear(ComObject& object) {
  object = ComObject();
}

bool com_is_empty(const ComObject& object) {
  return object.empty();
}

void com_copy(ComObject& target, const ComObject& source) {
  target = source;
}

void variant_assign(Variant& v, std::string_view cp936) {
  v = Variant(codepage::cp936_to_utf16(cp936));
}

void variant_assign(Variant& v, std::span<const unsigned char> bytes) {
  // The string is built from pointer and size, so zero bytes inside the span are kept.
  v = Variant::byte_array(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string variant_text(const Variant& v) {
  switch (v.kind()) {
    case Variant::Kind::kBool:
      return *v.boolean() ? "-1" : "0";
    case Variant::Kind::kInteger:
      return std::to_string(*v.integer());
    case Variant::Kind::kDouble:
      return format_double(*v.real());
    case Variant::Kind::kString:
      return codepage::utf16_to_cp936(*v.string());
    default:
      // Empty values, byte arrays and objects all render as the empty string.
      return {};
  }
}

void variant_clear(Variant& v) {
  v = Variant();
}

void variant_copy(Variant& target, const Variant& source) {
  target = source;
}

}  // namespace platform::automation
