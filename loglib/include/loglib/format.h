// Type-safe printf-style formatting for Comment and Strf.
//
// Verbs: %v (a value in its default form), %s, %q (quoted string), %d,
// %x, %X, %o, %b, %c, %e, %E, %f, %F, %g, %G, %t (bool), %p, %T (type name)
// and %%; flags "-", "+", " ", "0", "#", a width and a precision, also as
// "*". Arguments are converted to FormatArg at the call site, so a wrong
// argument can never crash: a verb that does not fit its argument prints
// "%!d(string=abc)", a missing argument "%!d(MISSING)", surplus ones
// "%!(EXTRA int=1)".
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace loglib {

class FormatArg {
 public:
  enum class Kind : std::uint8_t { nil, boolean, signedInt, unsignedInt, floating, string, pointer };

  FormatArg() = default;
  static FormatArg nil(const char* type) { return FormatArg(Kind::nil, type); }
  static FormatArg boolean(bool v) {
    FormatArg a(Kind::boolean, "bool");
    a.u_ = v ? 1 : 0;
    return a;
  }
  static FormatArg signedInt(std::int64_t v, const char* type) {
    FormatArg a(Kind::signedInt, type);
    a.i_ = v;
    return a;
  }
  static FormatArg unsignedInt(std::uint64_t v, const char* type) {
    FormatArg a(Kind::unsignedInt, type);
    a.u_ = v;
    return a;
  }
  static FormatArg floating(double v, const char* type) {
    FormatArg a(Kind::floating, type);
    a.f_ = v;
    return a;
  }
  // `s` must outlive the format call.
  static FormatArg string(std::string_view s, const char* type = "string") {
    FormatArg a(Kind::string, type);
    a.s_ = s;
    return a;
  }
  static FormatArg ownedString(std::string s, const char* type) {
    FormatArg a(Kind::string, type);
    a.owned_ = std::move(s);
    a.s_ = {};
    a.useOwned_ = true;
    return a;
  }
  static FormatArg pointer(const void* p, const char* type) {
    FormatArg a(Kind::pointer, type);
    a.p_ = p;
    return a;
  }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const char* type() const { return type_; }
  [[nodiscard]] bool boolValue() const { return u_ != 0; }
  [[nodiscard]] std::int64_t intValue() const { return i_; }
  [[nodiscard]] std::uint64_t uintValue() const { return u_; }
  [[nodiscard]] double floatValue() const { return f_; }
  [[nodiscard]] std::string_view stringValue() const { return useOwned_ ? std::string_view(owned_) : s_; }
  [[nodiscard]] const void* pointerValue() const { return p_; }

 private:
  FormatArg(Kind k, const char* type) : kind_(k), type_(type) {}
  Kind kind_ = Kind::nil;
  const char* type_ = "nil";
  std::int64_t i_ = 0;
  std::uint64_t u_ = 0;
  double f_ = 0;
  const void* p_ = nullptr;
  std::string_view s_;
  std::string owned_;
  bool useOwned_ = false;
};

// Appends `format` with `args` formatted into it.
void formatPrintf(std::string& out, std::string_view format, std::span<const FormatArg> args);

// A duration in the form 1h2m3.5s, 1.5ms, 250ns, 0s.
[[nodiscard]] std::string humanDuration(std::chrono::nanoseconds d);

namespace detail {
template <typename T>
concept Streamable = requires(std::ostream& os, const T& v) {
  os << v;
};
template <typename T>
concept HasMessage = requires(const T& v) {
  { v.message() } -> std::convertible_to<std::string_view>;
};
template <typename T>
struct IsDuration : std::false_type {};
template <typename R, typename P>
struct IsDuration<std::chrono::duration<R, P>> : std::true_type {};

template <typename T>
constexpr const char* intTypeName() {
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return "int8";
    if constexpr (sizeof(T) == 2) return "int16";
    if constexpr (sizeof(T) == 4) return "int32";
    return "int64";
  } else {
    if constexpr (sizeof(T) == 1) return "uint8";
    if constexpr (sizeof(T) == 2) return "uint16";
    if constexpr (sizeof(T) == 4) return "uint32";
    return "uint64";
  }
}
}  // namespace detail

// Converts one argument. Accepts bools, characters, integers, floating-point
// values, strings, null pointers and pointers, durations, enums (by their
// underlying value), errors (anything with message()), and anything that
// can be written to an ostream; anything else does not compile.
template <typename T>
FormatArg makeFormatArg(const T& v) {
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<D, bool>) {
    return FormatArg::boolean(v);
  } else if constexpr (std::is_same_v<D, char>) {
    return FormatArg::signedInt(static_cast<unsigned char>(v), "int32");
  } else if constexpr (std::is_integral_v<D>) {
    if constexpr (std::is_signed_v<D>) {
      return FormatArg::signedInt(static_cast<std::int64_t>(v), detail::intTypeName<D>());
    } else {
      return FormatArg::unsignedInt(static_cast<std::uint64_t>(v), detail::intTypeName<D>());
    }
  } else if constexpr (std::is_floating_point_v<D>) {
    return FormatArg::floating(static_cast<double>(v), sizeof(D) == 4 ? "float32" : "float64");
  } else if constexpr (std::is_enum_v<D>) {
    return makeFormatArg(static_cast<std::underlying_type_t<D>>(v));
  } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
    return FormatArg::nil("nil");
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    if constexpr (std::is_pointer_v<D>) {
      if (v == nullptr) return FormatArg::nil("string");
    }
    return FormatArg::string(std::string_view(v));
  } else if constexpr (std::is_pointer_v<D>) {
    return FormatArg::pointer(static_cast<const void*>(v), "pointer");
  } else if constexpr (detail::IsDuration<D>::value) {
    return FormatArg::ownedString(humanDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(v)), "duration");
  } else if constexpr (detail::HasMessage<D>) {
    return FormatArg::ownedString(std::string(v.message()), "error");
  } else if constexpr (detail::Streamable<D>) {
    std::ostringstream os;
    os << v;
    return FormatArg::ownedString(os.str(), "value");
  } else {
    static_assert(detail::Streamable<D>, "loglib: this type cannot be formatted; give it an operator<<");
    return {};
  }
}

}  // namespace loglib
