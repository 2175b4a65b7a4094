#pragma once
// The program's JSON value: nlohmann's ordered_json, so records keep their
// field order. Include this header, never <nlohmann/json.hpp> directly: it
// adds the float and optional conversions every serialiser must agree on.
#include <nlohmann/json.hpp>

#include <optional>

namespace kal::platform::json {

using Json = nlohmann::ordered_json;

// The double whose shortest form is the shortest form of `value`, so a float
// dumps as "215.4", not as its widened digits. Non-finite values pass through.
double widen_shortest(float value) noexcept;

// The member `name` of `object`; null when `object` is null, not an object,
// or has no such member.
inline const Json* member(const Json* object, const char* name) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto it = object->find(name);
  return it == object->end() ? nullptr : &*it;
}
inline const Json* member(const Json& object, const char* name) {
  return member(&object, name);
}

}  // namespace kal::platform::json

namespace nlohmann {

template <>
struct adl_serializer<float> {
  template <class BasicJson>
  static void to_json(BasicJson& j, float value) {
    j = kal::platform::json::widen_shortest(value);
  }
  template <class BasicJson>
  static void from_json(const BasicJson& j, float& value) {
    value = static_cast<float>(j.template get<double>());
  }
};

// An absent optional is null.
template <class T>
struct adl_serializer<std::optional<T>> {
  template <class BasicJson>
  static void to_json(BasicJson& j, const std::optional<T>& value) {
    if (value)
      j = *value;
    else
      j = nullptr;
  }
  template <class BasicJson>
  static void from_json(const BasicJson& j, std::optional<T>& value) {
    if (j.is_null())
      value.reset();
    else
      value = j.template get<T>();
  }
};

}  // namespace nlohmann
