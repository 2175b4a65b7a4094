#pragma once
// Writes a long JSON array element by element into one text, without building
// the whole array as a value first. Serialisation errors throw (nlohmann's
// type_error); a command handler's wrapper turns them into the call's error.
#include <string>
#include <string_view>
#include <utility>

#include "platform/json/json.hpp"

namespace kal::platform::json {

class ArrayWriter {
 public:
  ArrayWriter() : text_("[") {}

  void reserve(std::size_t bytes) { text_.reserve(bytes); }

  // Appends the compact form of one element.
  void push(const Json& element) {
    if (!empty_) text_ += ',';
    empty_ = false;
    text_ += element.dump();
  }

  // Appends an element that is already JSON text.
  void push_text(std::string_view element) {
    if (!empty_) text_ += ',';
    empty_ = false;
    text_ += element;
  }

  std::string finish() && {
    text_ += ']';
    return std::move(text_);
  }

 private:
  std::string text_;
  bool empty_ = true;
};

}  // namespace kal::platform::json
