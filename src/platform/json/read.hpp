/*
 * Picks a reader for a C++ type at compile time and turns a JSON value into that type or an error
 * text. read<T> goes to Reader<T>: the specialisations cover scalars, strings, raw JSON, optionals
 * and vectors, and other types fall to the primary template, which calls their read_json. The
 * optional and vector readers call Reader for their inner type, so nested types combine, and the
 * first inner error travels up unchanged.
 */
#pragma once
// Typed reading of JSON values with the wording of errors.hpp. Numbers are
// range-checked; a float accepts a JSON integer; an optional accepts null.
// A record type R gets a reader by declaring, in its own namespace,
//   Result<R> read_json(const Json&, std::type_identity<R>);
// (usually written with RecordReader, record.hpp).
#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json/errors.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace kal::platform::json {

template <class T>
struct Reader {
  // The type_identity argument carries no data: it lets argument-dependent lookup find read_json
  // in T's own namespace and tells the overloads apart, as they can't differ by return type alone.
  static Result<T> read(const Json& value) { return read_json(value, std::type_identity<T>{}); }
};

template <class T>
Result<T> read(const Json& value) {
  return Reader<T>::read(value);
}

template <>
struct Reader<bool> {
  static Result<bool> read(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    return fail(invalid_type(value, "a boolean"));
  }
};

template <class T>
  requires(std::integral<T> && !std::same_as<T, bool>)
struct Reader<T> {
  static constexpr std::string_view name() {
    constexpr bool s = std::is_signed_v<T>;
    switch (sizeof(T)) {
      case 1: return s ? "i8" : "u8";
      case 2: return s ? "i16" : "u16";
      case 4: return s ? "i32" : "u32";
      default: return s ? "i64" : "u64";
    }
  }
  static Result<T> read(const Json& value) {
    // Must come before the is_number_integer test, which is true for unsigned values as well;
    // reading those as std::int64_t would turn numbers above its maximum negative. For u8, 300
    // exceeds 255 and is refused as an invalid value, not as an invalid type.
    if (value.is_number_unsigned()) {
      auto v = value.get<std::uint64_t>();
      if (v <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(v);
      return fail(invalid_value(value, name()));
    }
    if (value.is_number_integer()) {
      auto v = value.get<std::int64_t>();
      if (std::in_range<T>(v)) return static_cast<T>(v);
      return fail(invalid_value(value, name()));
    }
    // Floating-point numbers end here too, so 1.0 is refused for an integer type although it is
    // whole.
    return fail(invalid_type(value, name()));
  }
};

template <class T>
  requires std::floating_point<T>
struct Reader<T> {
  static Result<T> read(const Json& value) {
    if (value.is_number()) return static_cast<T>(value.get<double>());
    return fail(invalid_type(value, sizeof(T) == 4 ? "f32" : "f64"));
  }
};

template <>
struct Reader<std::string> {
  static Result<std::string> read(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return fail(invalid_type(value, "a string"));
  }
};

template <>
struct Reader<Json> {
  // Copies the value as it stands, null included, so this reader has no failing case.
  static Result<Json> read(const Json& value) { return value; }
};

template <class T>
struct Reader<std::optional<T>> {
  static Result<std::optional<T>> read(const Json& value) {
    if (value.is_null()) return std::optional<T>();
    auto inner = Reader<T>::read(value);
    // The error names the inner type as the expected one and doesn't mention that null would do as
    // well.
    if (!inner) return fail(std::move(inner.error()));
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct Reader<std::vector<T>> {
  static Result<std::vector<T>> read(const Json& value) {
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const Json& element : value) {
      auto item = Reader<T>::read(element);
      // The first bad element ends the read, and the items gathered so far are dropped.
      if (!item) return fail(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  }
};

// A text naming one of a closed set of values, e.g.
//   constexpr std::array<std::pair<std::string_view, Kind>, 2> kinds{{{"album", Kind::Album}, ...}};
template <class E, std::size_t N>
Result<E> read_variant(const Json& value, const std::array<std::pair<std::string_view, E>, N>& variants) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  const auto& text = value.get_ref<const std::string&>();
  std::array<std::string_view, N> names;
  for (std::size_t i = 0; i < N; ++i) {
    // The match is exact, case included. Names are gathered along the way, so the list for the
    // error is complete once the loop ends without a match.
    if (variants[i].first == text) return variants[i].second;
    names[i] = variants[i].first;
  }
  return fail(unknown_variant(text, names));
}

}  // namespace kal::platform::json
