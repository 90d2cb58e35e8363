// "VBScript.RegExp" on Windows: the real class, made by ProgID, and every object it hands out
// (match collections, matches, submatches), each behind an IDispatch, called late-bound by
// member name (GetIDsOfNames, then Invoke).
//
// Values cross as VARIANTs: empty, VT_BOOL, VT_I4, VT_R8, VT_BSTR, a VT_UI1 array, VT_DISPATCH
// (an object made here). A result of another integer or floating type is read as a number; any
// other kind of result, and an argument object that is not a COM object (the stream class), is a
// failure like any other.
//
// Each object holds the thread's COM initialised while it lives (one CoInitializeEx, paired with
// a CoUninitialize after its last Release), so that it keeps working after the apartment count
// of automation.h has dropped to zero, as the header promises. Objects are used on the thread
// that made them, as a single-threaded apartment requires.
#include <objbase.h>
#include <oleauto.h>

#include <cstring>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/codepage/codepage.h"

namespace platform::automation {
namespace {

// A VARIANT owned here: cleared (its string, array or reference released) when it goes.
class OwnedVariant {
 public:
  OwnedVariant() { VariantInit(&v_); }
  ~OwnedVariant() { VariantClear(&v_); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
  OwnedVariant(OwnedVariant&& other) noexcept : OwnedVariant() { std::swap(v_, other.v_); }

  VARIANT* get() { return &v_; }
  const VARIANT& operator*() const { return v_; }

 private:
  VARIANT v_;
};

class ComDispatch final : public Dispatch {
 public:
  // Takes over the reference of `object` (not null).
  explicit ComDispatch(IDispatch* object)
      : com_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))), object_(object) {}
  ~ComDispatch() override {
    object_->Release();
    if (com_) CoUninitialize();
  }
  ComDispatch(const ComDispatch&) = delete;
  ComDispatch& operator=(const ComDispatch&) = delete;

  IDispatch* object() const { return object_; }

  std::optional<Variant> get(std::string_view name, ArgSpan args) override {
    std::vector<OwnedVariant> values(args.size());
    // Invoke takes the arguments last to first.
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (!to_variant(*args[i].value, values[args.size() - 1 - i].get())) return std::nullopt;
    }
    std::vector<VARIANT> raw;
    raw.reserve(values.size());
    for (OwnedVariant& v : values) raw.push_back(*v);
    DISPPARAMS params{raw.data(), nullptr, static_cast<UINT>(raw.size()), 0};
    OwnedVariant result;
    if (!invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, params, result.get())) {
      return std::nullopt;
    }
    return from_variant(*result);
  }

  bool put(std::string_view name, const Variant& value) override {
    OwnedVariant v;
    if (!to_variant(value, v.get())) return false;
    VARIANT raw = *v;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&raw, &named, 1, 1};
    return invoke(name, DISPATCH_PROPERTYPUT, params, nullptr);
  }

 private:
  bool invoke(std::string_view name, WORD flags, DISPPARAMS& params, VARIANT* result) {
    std::u16string wide = codepage::cp936_to_utf16(name);
    LPOLESTR names[] = {reinterpret_cast<LPOLESTR>(wide.data())};
    DISPID id = 0;
    if (FAILED(object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return false;
    EXCEPINFO exception{};
    UINT bad_argument = 0;
    const HRESULT hr = object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result,
                                       &exception, &bad_argument);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return SUCCEEDED(hr);
  }

  static bool to_variant(const Variant& in, VARIANT* out) {
    switch (in.kind()) {
      case Variant::Kind::kEmpty:
        return true;
      case Variant::Kind::kBool:
        out->vt = VT_BOOL;
        out->boolVal = *in.boolean() ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
      case Variant::Kind::kInteger:
        out->vt = VT_I4;
        out->lVal = *in.integer();
        return true;
      case Variant::Kind::kDouble:
        out->vt = VT_R8;
        out->dblVal = *in.real();
        return true;
      case Variant::Kind::kString: {
        const std::u16string& s = *in.string();
        out->bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.data()),
                                         static_cast<UINT>(s.size()));
        if (!out->bstrVal) return false;
        out->vt = VT_BSTR;
        return true;
      }
      case Variant::Kind::kBytes: {
        const std::shared_ptr<const std::string> bytes = in.bytes();
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes->size()));
        if (!array) return false;
        void* data = nullptr;
        if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
          if (!bytes->empty()) std::memcpy(data, bytes->data(), bytes->size());
          SafeArrayUnaccessData(array);
        }
        out->vt = VT_ARRAY | VT_UI1;
        out->parray = array;
        return true;
      }
      case Variant::Kind::kObject: {
        const ComObject& object = *in.object();
        if (object.empty()) {
          out->vt = VT_DISPATCH;
          out->pdispVal = nullptr;
          return true;
        }
        auto* com = dynamic_cast<ComDispatch*>(object.dispatch());
        if (!com) return false;
        com->object()->AddRef();
        out->vt = VT_DISPATCH;
        out->pdispVal = com->object();
        return true;
      }
    }
    return false;
  }

  static std::optional<Variant> from_variant(const VARIANT& in) {
    switch (in.vt) {
      case VT_EMPTY:
      case VT_NULL:
        return Variant();
      case VT_BOOL:
        return Variant(in.boolVal != VARIANT_FALSE);
      case VT_I4:
        return Variant(static_cast<std::int32_t>(in.lVal));
      case VT_R8:
        return Variant(in.dblVal);
      case VT_BSTR:
        return Variant(std::u16string(reinterpret_cast<const char16_t*>(in.bstrVal),
                                      SysStringLen(in.bstrVal)));
      case VT_DISPATCH:
        if (!in.pdispVal) return Variant(ComObject());
        in.pdispVal->AddRef();
        return Variant(ComObject(std::make_shared<ComDispatch>(in.pdispVal)));
      case VT_ARRAY | VT_UI1: {
        void* data = nullptr;
        LONG low = 0;
        LONG high = -1;
        if (SafeArrayGetDim(in.parray) != 1 || FAILED(SafeArrayGetLBound(in.parray, 1, &low)) ||
            FAILED(SafeArrayGetUBound(in.parray, 1, &high)) ||
            FAILED(SafeArrayAccessData(in.parray, &data))) {
          return std::nullopt;
        }
        std::string bytes(static_cast<const char*>(data), static_cast<std::size_t>(high - low + 1));
        SafeArrayUnaccessData(in.parray);
        return Variant::byte_array(std::move(bytes));
      }
      default:
        break;
    }
    // Any other number: as an integer where it is one, else as a double.
    OwnedVariant number;
    if (SUCCEEDED(VariantChangeType(number.get(), const_cast<VARIANT*>(&in), 0, VT_I4)) &&
        (in.vt == VT_I1 || in.vt == VT_UI1 || in.vt == VT_I2 || in.vt == VT_UI2 ||
         in.vt == VT_INT || in.vt == VT_UINT)) {
      return Variant(static_cast<std::int32_t>((*number).lVal));
    }
    OwnedVariant real;
    if ((in.vt == VT_R4 || in.vt == VT_I8 || in.vt == VT_UI4 || in.vt == VT_UI8 || in.vt == VT_CY ||
         in.vt == VT_DECIMAL) &&
        SUCCEEDED(VariantChangeType(real.get(), const_cast<VARIANT*>(&in), 0, VT_R8))) {
      return Variant((*real).dblVal);
    }
    return std::nullopt;
  }

  bool com_;
  IDispatch* object_;
};

}  // namespace

std::shared_ptr<Dispatch> make_regexp() {
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(L"VBScript.RegExp", &clsid))) return nullptr;
  IDispatch* object = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&object)))) {
    return nullptr;
  }
  return std::make_shared<ComDispatch>(object);
}

}  // namespace platform::automation
