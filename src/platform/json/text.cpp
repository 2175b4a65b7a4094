#include "platform/json/text.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/json/errors.hpp"

namespace kal::platform::json {
namespace {

// The DOM builder of nlohmann, plus a set of seen keys per open object. With
// `outer_keys` set, only those keys of the outermost object are watched.
class StrictBuilder {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<Json>;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  StrictBuilder(Json& root, std::optional<std::span<const std::string_view>> outer_keys)
      : dom_(root, true), outer_keys_(outer_keys) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
  bool string(string_t& v) { return dom_.string(v); }
  bool binary(binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) {
    ++depth_;
    keys_.emplace_back();
    return dom_.start_object(n);
  }
  bool key(string_t& k) {
    if (watched(k) && !keys_.back().insert(k).second) {
      duplicate_ = k;
      return false;
    }
    return dom_.key(k);
  }
  bool end_object() {
    --depth_;
    keys_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    ++depth_;
    return dom_.start_array(n);
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    return dom_.parse_error(position, token, e);
  }

  const std::optional<std::string>& duplicate() const { return duplicate_; }

 private:
  // A key at depth 1 can only be one of the outermost object.
  bool watched(const string_t& k) const {
    if (!outer_keys_) return true;
    return depth_ == 1 && std::find(outer_keys_->begin(), outer_keys_->end(), k) != outer_keys_->end();
  }

  Dom dom_;
  std::optional<std::span<const std::string_view>> outer_keys_;
  int depth_ = 0;  // open objects and arrays
  std::vector<std::unordered_set<std::string>> keys_;
  std::optional<std::string> duplicate_;
};

Result<Json> parse_with(std::string_view text, std::optional<std::span<const std::string_view>> outer_keys) {
  Json root;
  StrictBuilder builder(root, outer_keys);
  try {
    if (!Json::sax_parse(text, &builder)) {
      if (builder.duplicate()) return fail(duplicate_field(*builder.duplicate()));
      return fail("invalid JSON");
    }
  } catch (const Json::exception& e) {
    return fail(exception_text(e));
  }
  return root;
}

}  // namespace

Result<Json> parse(std::string_view text) {
  return parse_with(text, std::nullopt);
}

Result<Json> parse(std::string_view text, std::span<const std::string_view> outer_keys) {
  return parse_with(text, outer_keys);
}

Result<std::string> dump(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception& e) {
    return fail(exception_text(e));
  }
}

std::string exception_text(const std::exception& error) {
  std::string_view text = error.what();
  if (dynamic_cast<const Json::exception*>(&error) != nullptr && text.starts_with("[json.exception.")) {
    if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace kal::platform::json
