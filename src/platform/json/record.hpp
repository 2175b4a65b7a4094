#pragma once
// Reads a record (a payload object with snake_case keys) field by field:
//   RecordReader r(value, "struct LibraryPayload");
//   r.field("name", p.name).field("color", p.color);  // color: std::optional
//   return r.finish(std::move(p));
// Unknown keys are ignored; duplicate keys were already refused by parse().
// The first wrong-typed field wins over a missing one. An array holding every
// value in field order (null for an absent optional) is read as well.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/json/errors.hpp"
#include "platform/json/read.hpp"

namespace kal::platform::json {

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

class RecordReader {
 public:
  // `what` names the record for a value that is not an object ("struct X").
  RecordReader(const Json& value, std::string_view what) : what_(what) {
    if (value.is_object())
      object_ = &value;
    else if (value.is_array())
      array_ = &value;
    else
      type_error_ = invalid_type(value, what);
  }

  // Required, unless T is a std::optional (then absent or null is empty).
  template <class T>
  RecordReader& field(std::string_view key, T& out) {
    if (array_ != nullptr) return element(out);
    const Json* member = find(key);
    if (member == nullptr) {
      if constexpr (is_optional_v<T>)
        out.reset();
      else if (object_ != nullptr && !missing_)
        missing_ = missing_field(key);
      return *this;
    }
    store(*member, out);
    return *this;
  }

  // Absent keeps `out` as it is (the record's default value).
  template <class T>
  RecordReader& field_or_default(std::string_view key, T& out) {
    if (array_ != nullptr) return element(out);
    if (const Json* member = find(key)) store(*member, out);
    return *this;
  }

  bool ok() const { return !type_error_ && !missing_ && !wrong_length(); }

  Result<void> finish() const {
    if (type_error_) return fail(*type_error_);
    if (missing_) return fail(*missing_);
    if (wrong_length()) {
      if (array_->size() < fields_)
        return fail(invalid_length(array_->size(),
                                   std::string(what_) + " with " + std::to_string(fields_) + " elements"));
      return fail(invalid_length(array_->size(), "fewer elements in array"));
    }
    return {};
  }

  template <class T>
  Result<T> finish(T value) const {
    if (auto done = finish(); !done) return fail(std::move(done.error()));
    return value;
  }

 private:
  // The array form: the next value in field order.
  template <class T>
  RecordReader& element(T& out) {
    const std::size_t index = fields_++;
    if (type_error_ || index >= array_->size()) return *this;
    store((*array_)[index], out);
    return *this;
  }
  bool wrong_length() const { return array_ != nullptr && array_->size() != fields_; }

  const Json* find(std::string_view key) const {
    if (object_ == nullptr || type_error_) return nullptr;
    auto it = object_->find(key);
    return it == object_->end() ? nullptr : &*it;
  }

  template <class T>
  void store(const Json& member, T& out) {
    auto value = Reader<T>::read(member);
    if (value)
      out = std::move(*value);
    else
      type_error_ = std::move(value.error());
  }

  std::string_view what_;
  const Json* object_ = nullptr;
  const Json* array_ = nullptr;
  std::size_t fields_ = 0;  // array form: the fields asked for so far
  std::optional<std::string> type_error_;
  std::optional<std::string> missing_;
};

}  // namespace kal::platform::json
