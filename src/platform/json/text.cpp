#include "platform/json/text.hpp"

#include <unordered_set>
#include <vector>

#include "platform/json/errors.hpp"

namespace kal::platform::json {
namespace {

// The DOM builder of nlohmann, plus a set of seen keys per open object.
class StrictBuilder {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<Json>;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit StrictBuilder(Json& root) : dom_(root, true) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
  bool string(string_t& v) { return dom_.string(v); }
  bool binary(binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) {
    keys_.emplace_back();
    return dom_.start_object(n);
  }
  bool key(string_t& k) {
    if (!keys_.back().insert(k).second) {
      duplicate_ = k;
      return false;
    }
    return dom_.key(k);
  }
  bool end_object() {
    keys_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return dom_.start_array(n); }
  bool end_array() { return dom_.end_array(); }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    return dom_.parse_error(position, token, e);
  }

  const std::optional<std::string>& duplicate() const { return duplicate_; }

 private:
  Dom dom_;
  std::vector<std::unordered_set<std::string>> keys_;
  std::optional<std::string> duplicate_;
};

}  // namespace

Result<Json> parse(std::string_view text) {
  Json root;
  StrictBuilder builder(root);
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
